// The HiFFS map-sector schemes: the reserve at the device end, the map
// copies decoded by the test, replacements, the edge cases and errors, and
// whole jobs on the simulated programmer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "gbbm_rig.h"
#include "hiffs_ref.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

SCHEME_CONFORMANCE_WAIVER(0xD6, scheme_examples::Promise::ReadBack,
                          "page 0 of the two map logical blocks holds the HiFFS map sector in place of the image's");

using gbbmref::Bytes;
using gbbmref::Geo;

constexpr Geo kGeo{1024, 1024, 4, 2048, 64, 8};
constexpr uint32_t kFree = 0x00FFFFFF, kMap = 0x00FFFFFC, kBad = 0x00FFFFF9, kNone = 0xFFFFFFFF;

// TD reserve D - M - 2 .. D - 1: map copies on its first two good blocks,
// replacements from the top down over good blocks.
struct TdWant {
  uint32_t map2, map1;                  // sequence 1, sequence 0
  std::map<uint32_t, uint32_t> repl;    // bad block -> replacement
  std::vector<uint32_t> entries;        // 120
};
TdWant TdExpect(const BlockList& bad, uint32_t D, uint32_t M) {
  const uint32_t rs = D - M - 2;
  std::set<uint32_t> b(bad.begin(), bad.end());
  TdWant w{};
  std::vector<uint32_t> good;
  for (uint32_t x = rs; x < D; ++x)
    if (!b.count(x)) good.push_back(x);
  w.map2 = good[0];
  w.map1 = good[1];
  w.entries.assign(120, kNone);
  for (uint32_t e = 0; e < M + 2; ++e) w.entries[e] = kFree;
  w.entries[w.map1 - rs] = w.entries[w.map2 - rs] = kMap;
  size_t top = good.size();
  for (uint32_t x : b) {
    if (x >= rs) {
      w.entries[x - rs] = kBad;
      continue;
    }
    const uint32_t r = good[--top];
    w.repl[x] = r;
    w.entries[r - rs] = x;
  }
  return w;
}

class HiffsTest : public gbbmrig::Rig {
 protected:
  BadBlockMgr* Start(uint32_t id, const Geo& g, uint32_t maxBad) {
    host_.settings["Bad block handling type"] = id;
    BadBlockMgr* m = Make(g, nullptr, maxBad);
    m->Initialize();
    return m;
  }
};

TEST_F(HiffsTest, TdMapCopiesAndReplacements) {
  const struct {
    const char* what;
    BlockList bad;
  } kCases[] = {
      {"no bad blocks", {}},
      {"block 7", {7}},
      {"first reserved block 1002", {1002}},
      {"5 and the top block", {5, 1023}},
      {"several, with the reserve's top bad", {3, 9, 500, 1003, 1021, 1022, 1023}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Start(0xD6, kGeo, 20);
    // The reserve's logical blocks other than the map blocks are not programmed.
    EXPECT_FALSE(host_.BlockEnabled(1, 1004));
    EXPECT_FALSE(host_.BlockEnabled(1, 1023));
    EXPECT_TRUE(host_.BlockEnabled(1, 1002));
    EXPECT_TRUE(host_.BlockEnabled(1, 1003));
    EXPECT_TRUE(host_.BlockEnabled(1, 1001));
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, 1024), 0);
    EXPECT_TRUE(host_.failReports.empty());
    const TdWant w = TdExpect(c.bad, 1024, 20);
    Bytes img = gbbmref::MakeImage(kGeo, 1024);
    std::vector<uint32_t> logicals = {0, 1, 1002, 1003};
    for (const auto& r : w.repl) logicals.push_back(r.first);
    auto dev = Program(m, kGeo, logicals, img);
    for (const auto& r : w.repl) EXPECT_TRUE(dev[0].count({r.second, 0})) << r.first;
    // Logical 1002 (sequence 1) and 1003 (sequence 0).
    ASSERT_TRUE(dev[0].count({w.map2, 0}));
    ASSERT_TRUE(dev[0].count({w.map1, 0}));
    const Bytes& p2 = dev[0].at({w.map2, 0});
    const Bytes& p1 = dev[0].at({w.map1, 0});
    const auto s2 = hiffsref::Decode(p2.data()), s1 = hiffsref::Decode(p1.data());
    EXPECT_TRUE(s2.signature && s1.signature && s2.zeros && s1.zeros);
    EXPECT_EQ(s2.sequence, 1u);
    EXPECT_EQ(s1.sequence, 0u);
    EXPECT_EQ(s2.pageIndex, 0u);
    EXPECT_EQ(s2.checksum, s2.sum);
    EXPECT_EQ(s1.checksum, s1.sum);
    EXPECT_EQ(s1.checksum + 1, s2.checksum);
    EXPECT_EQ(s2.entries, w.entries);
    EXPECT_EQ(s1.entries, w.entries);
    // The rest of the page is 0xFF, spare included; other pages the image's.
    for (size_t i = 512; i < p2.size(); ++i) ASSERT_EQ(p2[i], 0xFF) << i;
    EXPECT_TRUE(SamePage(dev[0].at({w.map2, 1}),
                         Bytes(img.begin() + (1002 * 4 + 1) * kGeo.PageBytes(), img.begin() + (1002 * 4 + 2) * kGeo.PageBytes())));
    // A socket without bad blocks: copies on 1002 and 1003.
    EXPECT_TRUE(dev[1].count({1002, 0}) && dev[1].count({1003, 0}));
    m->DeleteObj();
  }
}

TEST_F(HiffsTest, TdLimitsAndErrors) {
  // 118 is the largest maximum whose M + 2 entries fit a sector.
  for (uint32_t maxBad : {118u, 119u, 121u}) {
    host_.settings = {{"Bad block handling type", 0xD6}};
    BadBlockMgr* m = Make(kGeo, nullptr, maxBad);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, maxBad == 118 ? 0u : 553u) << maxBad;
    if (maxBad != 118) {
      EXPECT_STREQ(e.msg, "Too many bad block allowed");
    }
    m->DeleteObj();
  }
  // At most M listed blocks always leave the reserve room: three bad
  // reserved blocks and one user block.
  BadBlockMgr* m = Start(0xD6, kGeo, 4);
  EXPECT_EQ(PowerUp(m, {{5, 1018, 1019, 1020}, {5}, {}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  uint32_t phys[4];
  m->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[0], 1023u);
  EXPECT_EQ(phys[1], 1023u);
  m->BlockNumTranslate(1019, phys);  // the copy with sequence 0
  EXPECT_EQ(phys[0], 1022u);
  EXPECT_EQ(phys[1], 1019u);
  m->DeleteObj();
  // A small image: the copies go to logical P - M - 2 and P - M - 1.
  host_.failAnswer = 1;
  m = Start(0xD6, Geo{1024, 100, 4, 2048, 64, 8}, 20);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  m->BlockNumTranslate(78, phys);
  EXPECT_EQ(phys[0], 1002u);
  m->BlockNumTranslate(79, phys);
  EXPECT_EQ(phys[0], 1003u);
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST(HiffsRegistry, SelectedById) {
  // Two schemes share the name "MTK_MTD_MP": 0xD6 is the HiFFS one.
  BadBlockMgr::BBQueryFn q = nullptr;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xD6, &q));
  void* file = nullptr;
  ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE, &file));
  EXPECT_EQ(std::string(static_cast<const char*>(file)), "bbm/schemes/rba/BBMgr_TD_HIFFS.cpp");
}

// Whole job: every socket's map copies and its user blocks at their places.
TEST(HiffsJob, TdProgramsMapsAndReplacements) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xD6);
  rig.Set("Disable Zephyr-Feed", 1L);
  const std::map<int, BlockList> bad = {{1, {3, 1023}}, {2, {1002, 7}}, {3, {}}, {4, {10, 1003, 1004}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  // The image spans the map copies at logical 1002 and 1003 (M = 20).
  Bytes img = MakeImage(12, 33);
  img.resize(static_cast<size_t>(1004) * kBlock, 0xFF);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  Bytes page(kPage);
  for (const auto& kv : bad) {
    const TdWant w = TdExpect(kv.second, kDevBlocks, 20);
    for (uint32_t phys : {w.map2, w.map1}) {
      rig.Socket(kv.first).PageGet(phys, 0, page.data());
      const auto s = hiffsref::Decode(page.data());
      EXPECT_TRUE(s.signature) << kv.first;
      EXPECT_EQ(s.sequence, phys == w.map2 ? 1u : 0u);
      EXPECT_EQ(s.entries, w.entries) << kv.first;
      EXPECT_EQ(s.checksum, s.sum);
      rig.Socket(kv.first).PageGet(phys, 5, page.data());
      EXPECT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, phys == w.map2 ? 1002 : 1003, 5)));
    }
    for (uint32_t l : {0u, 1u, 3u, 4u, 7u, 10u, 11u}) {
      const uint32_t phys = w.repl.count(l) ? w.repl.at(l) : l;
      rig.Socket(kv.first).PageGet(phys, 9, page.data());
      EXPECT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, 9))) << kv.first << " " << l;
    }
  }
}

}  // namespace
