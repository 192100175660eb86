// "File System style": the replacements from the reserve at the device end,
// the map in page 0 of block 0 decoded by the test, whole jobs in-process and
// on the simulated programmer, the edge cases and errors.
#include <gtest/gtest.h>

#include <set>

#include "gbbm_rig.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

SCHEME_CONFORMANCE_WAIVER(0xB, scheme_examples::Promise::ReadBack,
                          "page 0 of block 0 carries the replacement map from byte 8 in place of the image's bytes");

using gbbmref::Bytes;
using gbbmref::Geo;

constexpr Geo kSmall8{1024, 1024, 4, 512, 16, 8};
constexpr Geo kSmall16{1024, 1024, 4, 512, 16, 16};

// The replacements as the format defines them: the reserve's good blocks in
// ascending order, one per listed block.
std::map<uint32_t, uint32_t> Replacements(const BlockList& bad, uint32_t rbaStart) {
  std::set<uint32_t> b(bad.begin(), bad.end());
  std::map<uint32_t, uint32_t> r;
  uint32_t next = rbaStart;
  for (uint32_t x : b) {
    while (b.count(next)) ++next;
    r[x] = next++;
  }
  return r;
}

class FsTest : public gbbmrig::Rig {
 protected:
  BadBlockMgr* Start(const Geo& g, uint32_t maxBad, uint32_t sys8 = 0) {
    host_.settings = {{"Bad block handling type", 0xB}};
    host_.jobInfo[18] = "4096";
    host_.sysParams[8] = sys8;
    BadBlockMgr* m = Make(g, nullptr, maxBad);
    m->Initialize();
    return m;
  }
};

TEST_F(FsTest, MapPageAndReplacements) {
  const struct {
    const char* what;
    Geo geo;
    uint32_t sys8;
    BlockList bad;
    Bytes map;  // from byte 8
  } kCases[] = {
      {"no bad blocks", kSmall8, 0, {}, {}},
      {"RBA 1000: 5, 1000, 1001, 1003", kSmall8, 0, {5, 1000, 1001, 1003},
       {0x05, 0x00, 0xEA, 0x03, 0xE8, 0x03, 0xEC, 0x03, 0xE9, 0x03, 0xED, 0x03, 0xEB, 0x03, 0xEE, 0x03}},
      {"16-bit, data not in bus order", kSmall16, 0, {5, 1000, 1001, 1003},
       {0x00, 0x05, 0x03, 0xEA, 0x03, 0xE8, 0x03, 0xEC, 0x03, 0xE9, 0x03, 0xED, 0x03, 0xEB, 0x03, 0xEE}},
      {"16-bit, data in bus order", kSmall16, 1, {5}, {0x05, 0x00, 0xE8, 0x03}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Start(c.geo, 24, c.sys8);
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, c.geo.dev), 0);
    EXPECT_TRUE(host_.failReports.empty());
    EXPECT_EQ(m->NumBlocksProgGet(), 1000u);
    Bytes img = gbbmref::MakeImage(c.geo, 1000);
    // Every logical block at its replacement, block 0 page 0 per socket.
    auto dev = Program(m, c.geo, {0, 1, 5, 999}, img);
    const auto repl = Replacements(c.bad, 1000);
    for (uint32_t l : {0u, 1u, 5u, 999u}) {
      const uint32_t phys = repl.count(l) ? repl.at(l) : l;
      EXPECT_TRUE(dev[0].count({phys, 0})) << l;
      EXPECT_TRUE(dev[1].count({l, 0})) << l;
    }
    Bytes want(c.geo.PageBytes(), 0xFF);
    std::copy(img.begin(), img.begin() + 8, want.begin());
    std::copy(c.map.begin(), c.map.end(), want.begin() + 8);
    EXPECT_TRUE(SamePage(dev[0].at({0, 0}), want));
    Bytes clean(c.geo.PageBytes(), 0xFF);
    std::copy(img.begin(), img.begin() + 8, clean.begin());
    EXPECT_TRUE(SamePage(dev[1].at({0, 0}), clean));
    EXPECT_TRUE(SamePage(dev[0].at({0, 1}), Bytes(img.begin() + c.geo.PageBytes(), img.begin() + 2 * c.geo.PageBytes())));
    m->DeleteObj();
  }
}

TEST_F(FsTest, LimitsAndErrors) {
  // The reserve 1020-1023 with three bad blocks of its own: the fourth
  // replacement would lie past the device; the socket fails alone.
  BadBlockMgr* m = Start(kSmall8, 4);
  EXPECT_EQ(PowerUp(m, {{5, 1020, 1021, 1022}, {5}, {}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x1);
  EXPECT_EQ(host_.evtLog.back(), "Reserved area has no good block left for 4 bad blocks on DUT1.");
  uint32_t phys[4];
  m->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[1], 1020u);
  EXPECT_EQ(RaisedBy([&] { m->BlockNumTranslate(1020, phys); }).code, 40u);
  m->DeleteObj();

  // 126 entries fill a 512-byte main area from byte 8; 127 do not.
  for (uint32_t n : {126u, 127u}) {
    host_.failReports.clear();
    m = Start(kSmall8, 200);
    EXPECT_EQ(PowerUp(m, {{}, Range(10, n), {}, {}}, 1024), 0);
    EXPECT_EQ(host_.failReports.size(), n == 126 ? 0u : 1u) << n;
    m->DeleteObj();
  }

  // Block 0 bad: the base check and the map's own report.
  host_.failReports.clear();
  m = Start(kSmall8, 24);
  EXPECT_EQ(PowerUp(m, {{0}, {}, {}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 2u);
  EXPECT_EQ(host_.evtLog.back(), "Block 0 for map table is bad on DUT1.");
  EXPECT_EQ(host_.failReports[1].data, 0);
  host_.failAnswer = 0;
  EXPECT_EQ(PowerUp(m, {{0}, {}, {}, {}}, 1024), 1);
  host_.failAnswer = 1;
  m->DeleteObj();

  // A maximum of the whole device, and above it.
  for (uint32_t maxBad : {1024u, 1025u}) {
    host_.settings = {{"Bad block handling type", 0xB}};
    BadBlockMgr* f = Make(kSmall8, nullptr, maxBad);
    HostError e = RaisedBy([&] { f->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_STREQ(e.msg, maxBad == 1024 ? "UBA start block is in RBA area."
                                        : "Maximum of 1025 bad blocks exceeds the device's 1024 blocks");
    f->DeleteObj();
  }
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// The module's own device on the simulated programmer: every socket's page 0
// of block 0 and its user blocks at their replacements.
TEST(FsJob, ProgramsTheMapAndTheReplacements) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xB);
  rig.Set("Disable Zephyr-Feed", 1L);
  const std::map<int, BlockList> bad = {{1, {3, 1005}}, {2, {1004, 7}}, {3, {}}, {4, {10}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  const Bytes img = MakeImage(16, 21);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const uint32_t rbaStart = kDevBlocks - 20;  // the core's maximum
  Bytes page(kPage);
  for (const auto& kv : bad) {
    const auto repl = Replacements(kv.second, rbaStart);
    rig.Socket(kv.first).PageGet(0, 0, page.data());
    Bytes want(kPage, 0xFF);
    std::copy(img.begin(), img.begin() + 8, want.begin());
    size_t at = 8;
    for (const auto& r : repl) {
      for (uint32_t v : {r.first, r.second}) {
        want[at++] = static_cast<uint8_t>(v);
        want[at++] = static_cast<uint8_t>(v >> 8);
      }
    }
    EXPECT_TRUE(page == want) << "socket " << kv.first;
    for (uint32_t l = 1; l < 16; ++l) {
      const uint32_t phys = repl.count(l) ? repl.at(l) : l;
      for (uint32_t p = 0; p < kPages; p += 21) {
        rig.Socket(kv.first).PageGet(phys, p, page.data());
        ASSERT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, p))) << kv.first << " " << l << " " << p;
      }
    }
  }
}

}  // namespace
