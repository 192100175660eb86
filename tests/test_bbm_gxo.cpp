// "BBM GXO": the partitions skip-placed inside themselves, the swaps of the
// swap range for good SBT-area blocks, and the "BBM" table page decoded by
// the test (header and sums, BBT, SBT, tagged spare with the 3-byte code
// from its definition); the failures each socket reports and the settings
// refused; a whole job on the simulated programmer read back from the
// devices.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "flashfx_fixture.h"
#include "hamming512_ref.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

SCHEME_CONFORMANCE_WAIVER(0x12C, scheme_examples::Promise::ReadBack,
                          "page 0 of the table partition's blocks holds each socket's table page, while a "
                          "read job compares the plain image");

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kId = 0x12C;

struct P {
  uint32_t start, end, size, id;
};
using Layout = std::vector<P>;

std::map<std::string, uint32_t> Settings(const Layout& l) {
  std::map<std::string, uint32_t> s;
  for (int n = 0; n < 16; ++n) {
    const std::string k = "GXO Partition " + std::to_string(n + 1) + " ";
    const P p = n < int(l.size()) ? l[n] : P{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
    s[k + "Start"] = p.start;
    s[k + "End"] = p.end;
    s[k + "Size"] = p.size;
    s[k + "ID"] = p.id;
  }
  return s;
}

// Boot 0-9, table 10-26, IPL 27-40, swap 41-289 (the swap range 41-290),
// the 0x524F partition at 290, the SBT area 291-339 (its Start .. End - 1
// counts: 291-338), user blocks from 340 on.
const Layout kLayout = {{0, 9, 2, 1},         {10, 26, 2, 0x4D42},  {27, 40, 2, 3},  {41, 289, 10, 0x534F},
                        {290, 290, 0, 0x524F}, {291, 339, 0, 6},    {340, 1023, 10, 7}};

uint32_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return s;
}
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// The page as the target reads it: every fixed field, the sums and the
// spare; the BBT and SBT are returned for the caller's checks.
struct Decoded {
  bool ok = true;
  std::string why;
  Bytes bbt;
  std::vector<uint32_t> sbt;
};
Decoded Decode(const uint8_t* p) {
  Decoded d;
  auto need = [&](bool c, const char* what) {
    if (!c && d.ok) {
      d.ok = false;
      d.why = what;
    }
  };
  need(Bytes(p, p + 4) == (Bytes{0x42, 0x42, 0x4D, 0x00}), "signature");
  need(Le32(p + 4) == 32 && Le32(p + 8) == 372, "offsets");
  need(Le16(p + 12) == 340 && Le16(p + 14) == 50 && Le16(p + 16) == 260 && Le16(p + 18) == 60, "constants");
  need(Le32(p + 20) == Sum(p + 32, 340), "BBT sum");
  need(Le32(p + 24) == Sum(p + 372, 680), "SBT sum");
  need(Le32(p + 28) == Sum(p, 28), "header sum");
  for (int k = 1052; k < 2048; ++k) need(p[k] == 0xFF, "main fill");
  d.bbt.assign(p + 32, p + 372);
  for (int b = 0; b < 340; ++b) d.sbt.push_back(Le16(p + 372 + 2 * b));
  const uint8_t* s = p + 2048;
  for (int k = 0; k < 4; ++k) {
    uint8_t e[3];
    SlowEcc(p + 512 * k, e);
    need(Bytes(s + 2 + 16 * k, s + 5 + 16 * k) == Bytes(e, e + 3), "sector code");
  }
  need(s[6] == 'B' && s[7] == 'M' && Le16(s + 8) == 0 && Le32(s + 12) == 1052, "spare tag");
  need(Le16(s + 62) == (Sum(s, 62) & 0xFFFF), "spare sum");
  for (int k : {0, 1, 5, 10, 11, 16, 17, 21, 60, 61}) need(s[k] == 0xFF, "spare fill");
  return d;
}

class Gxo : public SchemeRig {
 protected:
  void Use(const Layout& l) {
    host_.settings.clear();
    for (auto& s : Settings(l)) host_.settings[s.first] = s.second;
  }
  Bytes TablePage(uint32_t block, int dut) {
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* p = Page(block, 0, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return p ? Bytes(p, p + 2112) : Bytes();
  }
};

TEST_F(Gxo, TablePageSwapsAndMaps) {
  Use(kLayout);
  Build(kId);
  EXPECT_EQ(m_->NumBlocksProgGet(), 1024u);
  for (uint32_t b : {0u, 1u, 10u, 11u, 27u, 28u, 41u, 50u, 340u, 349u}) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  for (uint32_t b : {2u, 9u, 12u, 26u, 29u, 51u, 290u, 300u, 350u, 1023u}) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
  ImageWith(12);
  // DUT 0 clean; DUT 1: 100 in the swap range takes 291, 300 lies in the
  // SBT area, 400 above the table; DUT 2: two swaps with 291 bad; DUT 3:
  // bad 45 inside the swap partition's data.
  ASSERT_EQ(PowerUp({{}, {100, 300, 400}, {60, 70, 291}, {45}}), 0);
  for (int d = 0; d < 4; ++d) EXPECT_FALSE(Failed(d)) << d;

  const Bytes p0 = TablePage(10, 0);
  Decoded c = Decode(p0.data());
  EXPECT_TRUE(c.ok) << c.why;
  EXPECT_EQ(Le32(p0.data() + 20), 86700u);
  EXPECT_EQ(Le32(p0.data() + 24), 173400u);
  for (int b = 0; b < 340; ++b) ASSERT_TRUE(c.bbt[b] == 0xFF && c.sbt[b] == 0xFFFF) << b;

  const Bytes p1 = TablePage(11, 1);
  Decoded d1 = Decode(p1.data());
  EXPECT_TRUE(d1.ok) << d1.why;
  EXPECT_EQ(d1.bbt[100], 0x01);
  EXPECT_EQ(Bytes(p1.begin() + 372 + 200, p1.begin() + 374 + 200), (Bytes{0x23, 0x01}));
  EXPECT_EQ(Bytes(p1.begin() + 372 + 582, p1.begin() + 374 + 582), (Bytes{0x64, 0x00}));
  EXPECT_EQ(d1.bbt[300], 0x00);
  EXPECT_EQ(d1.sbt[300], 0x0000u);
  EXPECT_EQ(Phys(100, 1), 291u);
  EXPECT_EQ(Phys(100, 0), 100u);
  EXPECT_EQ(Phys(341, 1), 341u);

  Decoded d2 = Decode(TablePage(10, 2).data());
  EXPECT_TRUE(d2.ok) << d2.why;
  EXPECT_EQ(d2.sbt[60], 292u);
  EXPECT_EQ(d2.sbt[70], 293u);
  EXPECT_EQ(d2.sbt[292], 60u);
  EXPECT_EQ(d2.sbt[291], 0x0000u);
  EXPECT_EQ(Phys(70, 2), 293u);

  // Bad 45 inside the swap partition's data: swapped, the rest keep their
  // numbers in the swap range.
  EXPECT_EQ(Phys(45, 3), 291u);
  EXPECT_EQ(Phys(46, 3), 46u);
  // A skip inside the first partition.
  ASSERT_EQ(PowerUp({{1}, {}, {}, {}}), 0);
  EXPECT_EQ(Phys(0, 0), 0u);
  EXPECT_EQ(Phys(1, 0), 2u);
  // Page 0 of every table-partition block, nothing else there.
  BadBlockMgr::DATA_MODE_E mode;
  EXPECT_EQ(Page(11, 1, 0, &mode), nullptr);
  EXPECT_EQ(Page(0, 0, 0, &mode), image_.data());
}

// Each failure is reported for its socket; a refused report ends the job.
TEST_F(Gxo, SocketFailures) {
  Use(kLayout);
  Build(kId);
  ImageWith(12);
  ASSERT_EQ(PowerUp({{28}, {}, {27}, {}}), 0);
  EXPECT_TRUE(Logged("4 socket at least one of blk 27 or 28 is bad!!!\n"));
  EXPECT_TRUE(Logged("2 socket at least one of blk 27 or 28 is bad!!!\n"));
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x5);

  // Nine bad blocks of the ten-block boot partition with two blocks of data.
  ASSERT_EQ(PowerUp({{}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}}), 0);
  EXPECT_TRUE(Failed(1));
  EXPECT_TRUE(Logged("Not enough blocks in partition 0 on SKT 3 \n"));
  for (uint32_t l = 0; l <= 9; ++l) EXPECT_LE(Phys(l, 1), 9u) << l;

  // A small SBT area, all bad but one: the second swap finds none.
  Layout small = kLayout;
  small[4] = {290, 290, 0, 0x524F};
  small[5] = {291, 294, 0, 6};  // area 291-293
  Use(small);
  Build(kId);
  ImageWith(12);
  ASSERT_EQ(PowerUp({{60, 70, 292, 293}, {}, {}, {}}), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].address, 0xDEADu);
  EXPECT_EQ(host_.failReports[0].data, 0x11);
  EXPECT_TRUE(Logged("Fetal error, unable find replacment for block: Dut 0 blk 70 => \n"));
  EXPECT_EQ(Phys(60, 0), 291u);
  EXPECT_EQ(Phys(70, 0), 70u);

  host_.failAnswer = 0;
  Use(kLayout);
  Build(kId);
  EXPECT_EQ(PowerUp({{}, {27}, {}, {}}), 1);
  Build(kId);
  EXPECT_EQ(PowerUp({{}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}}), 1);
  host_.failAnswer = 1;
}

TEST_F(Gxo, RefusedSettingsAndGeometry) {
  auto with = [](std::initializer_list<std::pair<int, P>> changes) {
    Layout l = kLayout;
    for (auto& c : changes) {
      if (c.first >= int(l.size())) l.resize(c.first + 1, P{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0});
      l[c.first] = c.second;
    }
    return Settings(l);
  };
  Layout noSwap = kLayout;
  noSwap[3].id = 4;
  Layout last16 = kLayout;
  last16.resize(16, P{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0});
  last16[4].id = 5;
  for (int n = 6; n < 16; ++n) last16[n] = {340 + 10 * uint32_t(n - 6), 349 + 10 * uint32_t(n - 6), 1, 7};
  last16[15] = {440, 1023, 0, 0x524F};
  const char* const kRoles = "Error : at least One of partition is incorrect";
  Geometry wide = X16();
  struct Case {
    std::map<std::string, uint32_t> settings;
    Geometry g;
    const char* msg;
  } cases[] = {
      {Settings(kLayout), Geometry(), nullptr},
      {Settings(kLayout), Small512(), "Only 2048+64 byte x8 pages are supported by this BBM"},
      {Settings(kLayout), wide, "Only 2048+64 byte x8 pages are supported by this BBM"},
      {with({{6, {340, 1024, 10, 7}}}), Geometry(), "Partition End Address exceeds device ID."},
      {with({{6, {340, 1025, 10, 7}}}), Geometry(), "Partition End Address exceeds device ID."},
      {with({{6, {340, 349, 11, 7}}}), Geometry(), "GXO Partition 7 Start or Size is invalid"},
      {with({{6, {300, 349, 1, 7}}}), Geometry(),
       "GXO Partition 7 is out of order: used partitions from 1 on, ascending"},
      {with({{6, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}}, {7, {340, 349, 1, 7}}}), Geometry(),
       "GXO Partition 8 is out of order: used partitions from 1 on, ascending"},
      {Settings(noSwap), Geometry(), kRoles},
      {with({{1, {10, 26, 2, 9}}}), Geometry(), kRoles},
      {Settings(last16), Geometry(), kRoles},
      {with({{5, {291, 339, 1, 6}}}), Geometry(), "GXO Partition 6 (the SBT area) must have Size 0"},
      {with({{2, {27, 27, 1, 3}}}), Geometry(), "GXO Partition 3 (the IPL) needs two blocks"},
  };
  for (const Case& c : cases) ExpectBuild(kId, c.settings, c.g, c.msg);
  ExpectBuild(kId, Settings(last16), Geometry(), kRoles);
  EXPECT_TRUE(Logged("Please Add SBT area\n"));
  host_.settings.clear();
  HostError e = BuildError(kId);
  EXPECT_STREQ(e.msg, "Missing parameter: GXO Partition 1 Start");
}

// A whole job: table 0-1, IPL 2-4, swap 5-11 (swap range 5-13), the 0x524F
// partition 12-13, the SBT area 14-19; the devices read back.
TEST(GxoJob, TablesSwapsAndDataOnTheDevices) {
  using namespace jobrig;
  const Layout l = {{0, 1, 2, 0x4D42}, {2, 4, 2, 3}, {5, 11, 4, 0x534F}, {12, 13, 1, 0x524F}, {14, 19, 0, 6}};
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {6}}, {3, {14, 8}}, {4, {12, 600}}};
  // Where each socket's data blocks must be (logical -> physical).
  const std::map<int, std::map<uint32_t, uint32_t>> where = {
      {1, {{2, 2}, {3, 3}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {12, 12}}},
      {2, {{5, 5}, {6, 14}, {7, 7}, {8, 8}, {12, 12}}},
      {3, {{5, 5}, {6, 6}, {7, 7}, {8, 15}, {12, 12}}},
      {4, {{5, 5}, {6, 6}, {7, 7}, {8, 8}, {12, 14}}},
  };
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(int(kId));
  rig.Set("Disable Zephyr-Feed", 1);
  for (auto& s : Settings(l)) rig.Set(s.first, long(s.second));
  const std::vector<uint8_t> img = MakeImage(14, kId);
  rig.Image(img);
  for (auto& b : bad)
    for (uint32_t blk : b.second) rig.Socket(b.first).FactoryBadSet(blk);
  sim::JobResult r = rig.Run(FullJob());
  ASSERT_TRUE(r.pass) << Describe(r);
  auto page = [&](int s, uint32_t b, uint32_t p) {
    Bytes out(kPage);
    rig.Socket(s).PageGet(b, p, out.data());
    return out;
  };
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    for (uint32_t tb : {0u, 1u}) {
      const Bytes t = page(s, tb, 0);
      Decoded d = Decode(t.data());
      EXPECT_TRUE(d.ok) << d.why;
      for (uint32_t b = 0; b < 20; ++b) {
        const bool isBad = bad.at(s).count(b) != 0;
        const bool swapped = isBad && b >= 5 && b <= 13;
        EXPECT_EQ(d.bbt[b], swapped ? 0x01 : isBad ? 0x00 : 0xFF) << b;
      }
      for (uint32_t p = 1; p < kPages; p += 21) EXPECT_TRUE(rig.Socket(s).PageErased(tb, p)) << p;
    }
    for (auto& w : where.at(s))
      for (uint32_t p : {0u, 33u, kPages - 1}) {
        EXPECT_EQ(page(s, w.second, p), Bytes(ImagePage(img, w.first, p), ImagePage(img, w.first, p) + kPage))
            << w.first << " on " << w.second << " page " << p;
      }
  }
}

}  // namespace
