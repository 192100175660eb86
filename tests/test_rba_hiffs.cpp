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
#include "skip_job_rig.h"
#include "test_stdnand_program_rig.h"

namespace {

SCHEME_CONFORMANCE_WAIVER(0xA3, scheme_examples::Promise::ReadBack,
                          "the map copies at the reserve's start hold HiFFS map pages in place of the image's blocks");
// Only page 0 of each map block differs from the image here, as the tests compare later pages with
// the image. Under 0xA3 the pages after the map are 0xFF instead, so that waiver speaks of whole
// blocks.
SCHEME_CONFORMANCE_WAIVER(0xD6, scheme_examples::Promise::ReadBack,
                          "page 0 of the two map logical blocks holds the HiFFS map sector in place of the image's");

using gbbmref::Bytes;
using gbbmref::Geo;

// In order: device blocks, image blocks, pages per block, main bytes, spare bytes, bus width. The
// image count can be smaller than the device, which the small-image cases below use.
constexpr Geo kGeo{1024, 1024, 4, 2048, 64, 8};
// An entry describes one reserved block: free, holding a map copy, or bad. Any other value is the
// number of the user block it replaces. kNone fills the slots past the end of the reserve.
constexpr uint32_t kFree = 0x00FFFFFF, kMap = 0x00FFFFFC, kBad = 0x00FFFFF9, kNone = 0xFFFFFFFF;

// TD reserve D - M - 2 .. D - 1: map copies on its first two good blocks,
// replacements from the top down over good blocks.
struct TdWant {
  uint32_t map2, map1;                  // sequence 1, sequence 0
  std::map<uint32_t, uint32_t> repl;    // bad block -> replacement
  std::vector<uint32_t> entries;        // 120
};
// Independent model of the TD layout, so the tests do not derive their expectations from the
// module. With D = 1024 and M = 20 the reserve starts at 1002. For bad blocks 5 and 1023 the
// copies lie on 1002 and 1003, block 5 moves to 1022, entry 20 holds 5 and entry 21 is kBad. M + 2
// must not exceed 120, or the entry writes would run past the vector.
TdWant TdExpect(const BlockList& bad, uint32_t D, uint32_t M) {
  const uint32_t rs = D - M - 2;
  std::set<uint32_t> b(bad.begin(), bad.end());
  TdWant w{};
  std::vector<uint32_t> good;
  for (uint32_t x = rs; x < D; ++x)
    if (!b.count(x)) good.push_back(x);
  // Needs two good reserved blocks. A list of at most M bad blocks guarantees them, because the
  // reserve has M + 2.
  w.map2 = good[0];
  w.map1 = good[1];
  w.entries.assign(120, kNone);
  for (uint32_t e = 0; e < M + 2; ++e) w.entries[e] = kFree;
  w.entries[w.map1 - rs] = w.entries[w.map2 - rs] = kMap;
  // Replacements are taken from the end of the good list while the copies hold its front. With at
  // most M bad blocks the two cannot meet: each bad reserved block removes one good block but also
  // needs no replacement.
  size_t top = good.size();
  // The set yields ascending order without duplicates, and that order decides the result: the
  // lowest bad user block gets the highest good reserved block. For 3, 9 and 500 with 1021 to 1023
  // bad, they go to 1020, 1019 and 1018.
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
  // Returns an initialized manager that the caller must release with DeleteObj. Only the scheme
  // setting is written, so other settings left by the test stay in force.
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
    Geo geo;
  } kCases[] = {
      {"no bad blocks", {}, kGeo},
      {"block 7", {7}, kGeo},
      {"first reserved block 1002", {1002}, kGeo},
      {"5 and the top block", {5, 1023}, kGeo},
      {"several, with the reserve's top bad", {3, 9, 500, 1003, 1021, 1022, 1023}, kGeo},
      {"512-byte pages", {4, 1020}, Geo{1024, 1024, 4, 512, 16, 8}},
      {"16-bit bus", {6, 1002}, Geo{1024, 1024, 4, 1024, 32, 16}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Shadows the file's kGeo on purpose of scope: everything below in the loop uses the geometry
    // of the current case.
    const Geo& kGeo = c.geo;
    BadBlockMgr* m = Start(0xD6, kGeo, 20);
    // The reserve's logical blocks other than the map blocks are not programmed.
    EXPECT_FALSE(host_.BlockEnabled(1, 1004));
    // With M = 20, logical 1004 to 1023 are the reserve without its two map blocks. 1002 and 1003
    // must stay enabled or the copies would not be written, and 1001 is the last user block.
    EXPECT_FALSE(host_.BlockEnabled(1, 1023));
    EXPECT_TRUE(host_.BlockEnabled(1, 1002));
    EXPECT_TRUE(host_.BlockEnabled(1, 1003));
    EXPECT_TRUE(host_.BlockEnabled(1, 1001));
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, 1024), 0);
    EXPECT_TRUE(host_.failReports.empty());
    const TdWant w = TdExpect(c.bad, 1024, 20);
    Bytes img = gbbmref::MakeImage(kGeo, 1024);
    // The bad user blocks are added to the list because only a programmed logical block shows up
    // at its replacement.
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
    // The two sectors carry the same entries and differ only in sequence, 1 against 0, so their
    // sums differ by exactly one.
    EXPECT_EQ(s1.checksum + 1, s2.checksum);
    EXPECT_EQ(s2.entries, w.entries);
    EXPECT_EQ(s1.entries, w.entries);
    // The rest of the page is 0xFF, spare included; other pages the image's.
    for (size_t i = 512; i < p2.size(); ++i) ASSERT_EQ(p2[i], 0xFF) << i;
    // The map replaces page 0 alone. Page 1 of the block with sequence 1 must still be the image's
    // page 1002 * 4 + 1 = 4009, even when bad blocks have moved the copy away from 1002.
    EXPECT_TRUE(SamePage(dev[0].at({w.map2, 1}),
                         Bytes(img.begin() + (1002 * 4 + 1) * kGeo.PageBytes(), img.begin() + (1002 * 4 + 2) * kGeo.PageBytes())));
    // A socket without bad blocks: copies on 1002 and 1003.
    EXPECT_TRUE(dev[1].count({1002, 0}) && dev[1].count({1003, 0}));
    m->DeleteObj();
  }
}

TEST_F(HiffsTest, TdLimitsAndErrors) {
  // Above 120 the scheme's own line and error; 119 and 120 are refused too,
  // as 118 is the largest maximum whose M + 2 entries fit a sector.
  const struct {
    uint32_t maxBad;
    uint32_t code;
    const char* msg;
    std::vector<std::string> log;
  } cases[] = {
      {118, 0, "", {}},
      {120, 553, "Too many bad block allowed: the map sector holds 120 entries, 122 reserved blocks", {}},
      {121, 553, "Too many bad block allowed",
       {"ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #121\n"}},
  };
  for (const auto& c : cases) {
    host_.settings = {{"Bad block handling type", 0xD6}};
    BadBlockMgr* m = Make(kGeo, nullptr, c.maxBad);
    // Cleared after Make, so the comparison below sees only the lines logged by Initialize.
    host_.evtLog.clear();
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, c.code) << c.maxBad;
    // Code 0 stands for no error raised, as with maximum 118, whose 118 + 2 entries fill the
    // sector exactly. There is no message to compare then.
    if (c.code) {
      EXPECT_STREQ(e.msg, c.msg) << c.maxBad;
      EXPECT_EQ(host_.evtLog, c.log) << c.maxBad;
    }
    m->DeleteObj();
  }
  // At most M listed blocks always leave the reserve room: three bad
  // reserved blocks and one user block.
  BadBlockMgr* m = Start(0xD6, kGeo, 4);
  // With M = 4 the reserve is 1018 to 1023. On the first socket only 1021, 1022 and 1023 are good:
  // two for the copies and the last for block 5, so the reserve is used up without a failure.
  EXPECT_EQ(PowerUp(m, {{5, 1018, 1019, 1020}, {5}, {}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  uint32_t phys[4];
  m->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[0], 1023u);
  // The second socket has a good reserve, yet its block 5 also goes to 1023, since replacements
  // start from the top.
  EXPECT_EQ(phys[1], 1023u);
  m->BlockNumTranslate(1019, phys);  // the copy with sequence 0
  EXPECT_EQ(phys[0], 1022u);
  EXPECT_EQ(phys[1], 1019u);
  m->DeleteObj();
  // A small image: the copies go to logical P - M - 2 and P - M - 1.
  host_.failAnswer = 1;
  // The logical reserve is counted from the image's end and the physical one from the device's
  // end: 100 - 20 - 2 = 78 maps to 1024 - 20 - 2 = 1002.
  m = Start(0xD6, Geo{1024, 100, 4, 2048, 64, 8}, 20);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  m->BlockNumTranslate(78, phys);
  EXPECT_EQ(phys[0], 1002u);
  m->BlockNumTranslate(79, phys);
  EXPECT_EQ(phys[0], 1003u);
  m->DeleteObj();
  // Holds only if each manager made above was deleted, including those whose Initialize raised an
  // error.
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// ADI: map copies on the first N good blocks from S = D - E, boot blocks on
// the first good blocks, user blocks below S replaced from the top down.
struct AdiWant {
  // Indexed by copy number, which also sets the order of the sequence numbers. boot is indexed by
  // logical boot block, and entries has one element per reserved block.
  std::vector<uint32_t> maps;
  std::map<uint32_t, uint32_t> repl;
  std::vector<uint32_t> boot;  // 7
  std::vector<uint32_t> entries;
};
// Independent model of the ADI layout. With D = 1024, M = 20, N = 2 and bad blocks 3, 9 and 1023,
// S is 1002, the copies lie on 1002 and 1003, and 9 moves to 1022. Block 3 gets no replacement:
// the boot list skips it and becomes 0, 1, 2, 4, 5, 6, 7.
AdiWant AdiExpect(const BlockList& bad, uint32_t D, uint32_t M, uint32_t N) {
  const uint32_t E = M + N, S = D - E;
  std::set<uint32_t> b(bad.begin(), bad.end());
  AdiWant w;
  w.entries.assign(E, kFree);
  for (uint32_t x : b)
    if (x >= S) w.entries[x - S] = kBad;
  // Runs until N good blocks are found and has no other bound, so the caller must pass a list that
  // leaves that many in the reserve.
  for (uint32_t x = S; w.maps.size() < N; ++x)
    if (!b.count(x)) w.maps.push_back(x), w.entries[x - S] = kMap;
  uint32_t top = D;
  for (uint32_t x : b) {
    // Bad blocks below 8 belong to the boot area, where later blocks shift down instead of using
    // the reserve. Bad reserved blocks are marked above and need no replacement.
    if (x < 8 || x >= S) continue;
    // Steps down before testing, so each pass leaves the block used last. Bad blocks at the top
    // are skipped: with 1023 bad the first replacement is 1022.
    do --top; while (b.count(top));
    w.repl[x] = top;
    w.entries[top - S] = x;
  }
  for (uint32_t x = 0; w.boot.size() < 7; ++x)
    if (!b.count(x)) w.boot.push_back(x);
  return w;
}

TEST_F(HiffsTest, AdiMapPagesBootMapAndReplacements) {
  const struct {
    const char* what;
    Geo geo;
    uint32_t version, maxBad, sys8;
    BlockList bad;
  } kCases[] = {
      {"N = 2, M = 20: one page a copy", kGeo, 2, 20, 0, {}},
      {"version 0 means 2", kGeo, 0, 20, 0, {3, 9, 1023}},
      {"map candidate 1002 bad", kGeo, 2, 20, 0, {1002, 500, 1010}},
      {"three copies, 150 entries: two pages each", kGeo, 3, 147, 0, {2, 1000, 877, 1020, 1021}},
      {"16-bit, bytes swapped", Geo{1024, 1024, 4, 1024, 32, 16}, 2, 20, 0, {11}},
      {"16-bit, in bus order", Geo{1024, 1024, 4, 1024, 32, 16}, 2, 20, 1, {11}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    host_.settings = {{"Bad block handling type", 0xA3}, {"HiFFS Version", c.version}, {"BootCode SizeBlock", 4}};
    host_.sysParams[8] = c.sys8;
    BadBlockMgr* m = Make(c.geo, nullptr, c.maxBad);
    m->Initialize();
    // K is the number of map pages per copy, rounded up at 120 entries a page: 22 entries give 1
    // page, and 147 + 3 = 150 give 2. The reserve then starts at 1024 - 150 = 874.
    const uint32_t N = c.version ? c.version : 2, E = c.maxBad + N, S = 1024 - E, K = (E + 119) / 120;
    // The job ends after the N logical blocks of the copies. The rest of the reserve is reached
    // only through replacement.
    EXPECT_EQ(m->NumBlocksProgGet(), S + N);
    // With 4 boot blocks, logical 4 to 7 are padding up to the user area at 8. They must stay
    // disabled, because their physical blocks may serve as targets for shifted boot blocks.
    for (uint32_t b : {4u, 7u}) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
    EXPECT_TRUE(host_.BlockEnabled(1, 3));
    EXPECT_TRUE(host_.BlockEnabled(1, S) && host_.BlockEnabled(0, S));
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, 1024), 0);
    EXPECT_TRUE(host_.failReports.empty());
    const AdiWant w = AdiExpect(c.bad, 1024, c.maxBad, N);
    Bytes img = gbbmref::MakeImage(c.geo, 1024);
    std::vector<uint32_t> logicals = {0, 1, 2, 3, 8};
    for (uint32_t i = 0; i < N; ++i) logicals.push_back(S + i);
    for (const auto& r : w.repl) logicals.push_back(r.first);
    auto dev = Program(m, c.geo, logicals, img);
    for (uint32_t l = 0; l < 4; ++l) EXPECT_TRUE(dev[0].count({w.boot[l], 2})) << l;
    for (const auto& r : w.repl) EXPECT_TRUE(dev[0].count({r.second, 1})) << r.first;
    const bool wide = c.geo.width == 16;
    for (uint32_t copy = 0; copy < N; ++copy)
      for (uint32_t p = 0; p < c.geo.ppb; ++p) {
        ASSERT_TRUE(dev[0].count({w.maps[copy], p}));
        Bytes page = dev[0].at({w.maps[copy], p});
        // On the 16-bit bus with this parameter at 0 the bytes of each word arrive swapped.
        // Swapping them back lets one decoder and one set of spare offsets serve every case.
        if (wide && !c.sys8)
          for (size_t i = 0; i < page.size(); i += 2) std::swap(page[i], page[i + 1]);
        // Pages after the map are programmed as 0xFF and do not carry the image's data, unlike the
        // TD copies.
        if (p >= K) {
          EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 0xFF; }));
          continue;
        }
        const auto s = hiffsref::Decode(page.data());
        EXPECT_TRUE(s.signature && s.zeros);
        // Sequence numbers run on across the copies. With three copies of two pages, page 1 of the
        // last copy has 1 + 2 * 2 = 5.
        EXPECT_EQ(s.sequence, p + copy * K);
        EXPECT_EQ(s.pageIndex, p);
        EXPECT_EQ(s.checksum, s.sum);
        for (uint32_t e = 0; e < 120; ++e) {
          // Entries continue from page to page. With E = 150, page 1 holds entries 120 to 149 in
          // its first 30 slots and kNone in the other 90.
          const uint32_t at = 120 * p + e;
          ASSERT_EQ(s.entries[e], at < E ? w.entries[at] : kNone) << at;
        }
        const uint32_t MB = c.geo.MainBytes();
        // Expected first 16 spare bytes: eight of 0xFF, the ECC from byte 8, then five bytes whose
        // 0x00 falls at byte 14. The ECC is computed over the page in decoder order and depends on
        // the bus width.
        Bytes spare(page.begin() + MB, page.begin() + MB + 16), want(8, 0xFF);
        const auto ecc = hiffsref::MakeEcc(page.data(), wide);
        want.insert(want.end(), ecc.begin(), ecc.end());
        for (uint8_t v : {0xFF, 0xFF, 0xFF, 0x00, 0xFF}) want.push_back(v);
        EXPECT_EQ(spare, want);
        EXPECT_TRUE(std::all_of(page.begin() + 512, page.begin() + MB, [](uint8_t v) { return v == 0xFF; }));
      }
    m->DeleteObj();
  }
}

TEST_F(HiffsTest, AdiLimitsAndErrors) {
  // Runs Initialize alone with the given limits and returns what it raised, with code 0 for
  // success. The manager is deleted before returning, even after an error.
  auto init = [&](uint32_t version, uint32_t boot, uint32_t maxBad, const Geo& g) {
    host_.settings = {{"Bad block handling type", 0xA3}, {"HiFFS Version", version}, {"BootCode SizeBlock", boot}};
    BadBlockMgr* m = Make(g, nullptr, maxBad);
    HostError e = RaisedBy([&] { m->Initialize(); });
    m->DeleteObj();
    return e;
  };
  EXPECT_EQ(init(2, 7, 20, kGeo).code, 0u);
  EXPECT_EQ(init(2, 8, 20, kGeo).code, 553u);   // boot block 7 would have no target
  EXPECT_EQ(init(2, 9, 20, kGeo).code, 553u);
  EXPECT_EQ(init(1010, 4, 20, kGeo).code, 553u);  // the reserve would reach the boot area
  // Added to 20 in 32 bits, this version wraps round to 4 and would look like a tiny reserve. It
  // must be refused all the same.
  EXPECT_EQ(init(0xFFFFFFF0u, 4, 20, kGeo).code, 553u);
  // The image has one block more than the device.
  EXPECT_EQ(init(2, 4, 20, Geo{1024, 1025, 4, 2048, 64, 8}).code, 553u);
  host_.settings = {{"Bad block handling type", 0xA3}, {"BootCode SizeBlock", 4}};
  BadBlockMgr* m = Make(kGeo, nullptr, 20);
  HostError e = RaisedBy([&] { m->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Missing parameter: HiFFS Version");
  m->DeleteObj();

  // Boot code of 4 blocks, 5 bad among 1 .. 7: the socket fails.
  host_.settings = {{"Bad block handling type", 0xA3}, {"HiFFS Version", 2}, {"BootCode SizeBlock", 4}};
  m = Make(kGeo, nullptr, 20);
  m->Initialize();
  // The first socket has only 0, 4 and 7 good among blocks 0 to 7, too few for four boot blocks.
  // The second has exactly four, 0, 4, 6 and 7, so it passes and its logical block 3 lands on 7.
  EXPECT_EQ(PowerUp(m, {{1, 2, 3, 5, 6}, {1, 2, 3, 5}, {}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x1);
  EXPECT_EQ(host_.evtLog.back(),
            "There are too many bad blocks in boot partition on the device need:4 blocks of padding on DUT4 \n");
  uint32_t phys[4];
  m->BlockNumTranslate(3, phys);
  EXPECT_EQ(phys[1], 7u);
  m->DeleteObj();

  // A small image: the copies still at S on translation and data.
  host_.failReports.clear();
  // Uses the settings made for the previous manager. The copies stay at S = 1002, so the job
  // covers 1004 blocks although the image has only 100.
  m = Make(Geo{1024, 100, 4, 2048, 64, 8}, nullptr, 20);
  m->Initialize();
  EXPECT_FALSE(host_.BlockEnabled(1, 78));  // the image's reserve stand-ins
  EXPECT_EQ(m->NumBlocksProgGet(), 1004u);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  m->BlockNumTranslate(1002, phys);
  EXPECT_EQ(phys[0], 1002u);
  Bytes img = gbbmref::MakeImage(kGeo, 100);
  ImagePageInfo win = Window(img);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4] = {};
  // Logical 1003 lies far beyond the image window, so the page has to come from the module's own
  // map data. It is the second copy with one page each, hence sequence 1.
  m->PageDataGet(1003, 0, mode, data, win);
  ASSERT_NE(data[0], nullptr);
  EXPECT_EQ(hiffsref::Decode(data[0]).sequence, 1u);
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST(HiffsRegistry, SelectedById) {
  // Two schemes share the name "MTK_MTD_MP": 0xD6 is the HiFFS one.
  BadBlockMgr::BBQueryFn q = nullptr;
  // The name cannot tell the two schemes apart, so the source path returned by the query shows
  // which one the ID selected.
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
  // Each socket moves something different. Socket 1 sends 3 to 1022 because 1023 is bad, socket 2
  // has its copies on 1003 and 1004, socket 3 is the plain case, and socket 4 has its copies on
  // 1002 and 1005.
  const std::map<int, BlockList> bad = {{1, {3, 1023}}, {2, {1002, 7}}, {3, {}}, {4, {10, 1003, 1004}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  // The image spans the map copies at logical 1002 and 1003 (M = 20).
  Bytes img = MakeImage(12, 33);
  // Only 12 blocks carry a pattern. The 0xFF filling makes the image reach logical 1003, so the
  // later pages of both copies can be compared with it.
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
    // The list holds the bad user blocks of all sockets and some neighbours. Every socket is
    // checked for all of them, so a block moved on one socket must stay in place on the others.
    for (uint32_t l : {0u, 1u, 3u, 4u, 7u, 10u, 11u}) {
      const uint32_t phys = w.repl.count(l) ? w.repl.at(l) : l;
      rig.Socket(kv.first).PageGet(phys, 9, page.data());
      EXPECT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, 9))) << kv.first << " " << l;
    }
  }
}

}  // namespace

namespace {

// ADI whole job: boot blocks, user blocks and the map copies per socket.
TEST(HiffsJob, AdiProgramsBootUserAndMapBlocks) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xA3);
  rig.Set("Disable Zephyr-Feed", 1L);
  rig.Set("HiFFS Version", 2L);
  rig.Set("BootCode SizeBlock", 4L);
  // Sockets 1 and 4 shift boot blocks: 0, 1, 3, 4 and 0, 2, 4, 5 are their targets. Socket 2 moves
  // the copies to 1003 and 1004, and socket 4 sends 10 to 1023, past the bad 1022.
  const std::map<int, BlockList> bad = {{1, {2, 1023}}, {2, {1002, 9}}, {3, {}}, {4, {1, 3, 10, 1022}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  // The job's window spans the map copies at 1002 and 1003.
  Bytes img = MakeImage(12, 0xA3);
  img.resize(static_cast<size_t>(1004) * kBlock, 0xFF);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  Bytes page(kPage);
  for (const auto& kv : bad) {
    const AdiWant w = AdiExpect(kv.second, kDevBlocks, 20, 2);
    for (uint32_t copy = 0; copy < 2; ++copy) {
      rig.Socket(kv.first).PageGet(w.maps[copy], 0, page.data());
      const auto s = hiffsref::Decode(page.data());
      EXPECT_TRUE(s.signature) << kv.first;
      EXPECT_EQ(s.sequence, copy);
      // The model has M + N = 20 + 2 = 22 entries, while the decoded sector has 120 slots, so only
      // the used part is compared.
      EXPECT_EQ(std::vector<uint32_t>(s.entries.begin(), s.entries.begin() + 22), w.entries) << kv.first;
      const auto ecc = hiffsref::MakeEcc(page.data(), false);
      EXPECT_TRUE(std::equal(ecc.begin(), ecc.end(), page.begin() + 2048 + 8));
    }
    for (uint32_t l = 0; l < 12; ++l) {
      if (l >= 4 && l < 8) continue;  // boot padding: not programmed
      // Boot blocks follow the shifted list, and blocks from 8 up follow the replacement map or
      // stay in place.
      const uint32_t phys = l < 4 ? w.boot[l] : w.repl.count(l) ? w.repl.at(l) : l;
      rig.Socket(kv.first).PageGet(phys, 40, page.data());
      EXPECT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, 40))) << kv.first << " " << l;
    }
  }
}

// A 2-block image sent in two windows: the map copies lie far past it,
// yet every passing socket ends with both, written once at the first
// pass; a socket whose first map block cannot be programmed fails on it.
TEST(HiffsJob, MapCopiesWrittenWhateverTheWindowsCover) {
  const std::map<int, BlockList> bad = {{1, {1002}}, {2, {}}, {3, {9, 1023}}, {4, {}}};
  // This socket has no listed bad blocks, so both schemes put their first copy on 1002. The
  // programming failure is set separately from the factory marks, so the block still counts as
  // good when the layout is chosen.
  constexpr int kStuck = 4;  // its map block 1002 refuses every program
  for (uint32_t id : {0xA3u, 0xD6u}) {
    SCOPED_TRACE(id == 0xA3 ? "0xA3" : "0xD6");
    skiprig::Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(int(id));
    rig.Set("Disable Zephyr-Feed", 1L);
    if (id == 0xA3) {
      rig.Set("HiFFS Version", 2L);
      rig.Set("BootCode SizeBlock", 4L);
    }
    for (const auto& kv : bad)
      for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
    rig.Socket(kStuck).ProgramFailSet(1002, true);
    const Bytes img = jobrig::MakeImage(2, id);
    int preProgrammed = 0;
    const sim::JobResult jr = skiprig::TwoWindows(rig, img, &preProgrammed);
    ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
    EXPECT_EQ(preProgrammed, 2);
    EXPECT_FALSE(jr.sockets[kStuck - 1].pass);
    EXPECT_EQ(jr.sockets[kStuck - 1].reason, "program failed at block 1002 page 0");
    Bytes page(jobrig::kPage);
    const Bytes blank(jobrig::kPage, 0xFF);
    for (const auto& kv : bad) {
      const int s = kv.first;
      if (s == kStuck) continue;
      SCOPED_TRACE("socket " + std::to_string(s));
      ASSERT_TRUE(jr.sockets[s - 1].pass) << jobrig::Describe(jr);
      sim::NandDevice& dev = rig.Socket(s);
      // Where each copy lies and what its sector says, from the test's model.
      std::vector<uint32_t> where, entries;
      // Physical homes of the image's two blocks. TD leaves them in place because no socket has 0
      // or 1 bad; ADI takes them from the boot list.
      std::vector<uint32_t> home = {0, 1};  // the image's blocks
      if (id == 0xA3) {
        const AdiWant w = AdiExpect(kv.second, kDevBlocks, 20, 2);
        where = w.maps, entries = w.entries, home = {w.boot[0], w.boot[1]};
      } else {
        const TdWant w = TdExpect(kv.second, kDevBlocks, 20);
        where = {w.map2, w.map1}, entries = w.entries;
      }
      for (uint32_t copy = 0; copy < 2; ++copy) {
        dev.PageGet(where[copy], 0, page.data());
        const auto sec = hiffsref::Decode(page.data());
        EXPECT_TRUE(sec.signature && sec.zeros) << where[copy];
        // The order of sequences is reversed between the schemes: the first good reserved block
        // holds 0 under 0xA3 but 1 under 0xD6.
        EXPECT_EQ(sec.sequence, id == 0xA3 ? copy : 1 - copy);
        EXPECT_EQ(sec.checksum, sec.sum);
        EXPECT_EQ(std::vector<uint32_t>(sec.entries.begin(), sec.entries.begin() + entries.size()), entries);
        if (id == 0xA3) {
          const auto ecc = hiffsref::MakeEcc(page.data(), false);
          EXPECT_TRUE(std::equal(ecc.begin(), ecc.end(), page.begin() + 2048 + 8));
          EXPECT_EQ(page[2048 + 14], 0x00);
        }
        // The image does not reach the copies: the rest of them is blank.
        for (uint32_t p = 1; p < jobrig::kPages; ++p) {
          dev.PageGet(where[copy], p, page.data());
          ASSERT_EQ(page, blank) << where[copy] << " page " << p;
        }
      }
      for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t p = 0; p < jobrig::kPages; p += 21) {
          dev.PageGet(home[l], p, page.data());
          EXPECT_TRUE(std::equal(page.begin(), page.end(), jobrig::ImagePage(img, l, p))) << l << " page " << p;
        }
      // The image's two blocks and the two copies, once each.
      EXPECT_EQ(dev.Counters().pagePrograms, 4u * jobrig::kPages);
    }
  }
}

}  // namespace
