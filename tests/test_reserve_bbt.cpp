// "BBM_Reserve_BBT": the NR relocation table with replacements by rank from
// the reserved pool, the 6-byte sector code of the table page, the block
// 4015 check and the settings it refuses; and a whole job on the simulated
// programmer read back with the test's own decoder.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "flashfx_fixture.h"
#include "monahans_decode.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

// Tests the reserved-pool scheme 0x11E on two levels. The ReserveBbt cases build the scheme for a
// chosen geometry and settings, hand PowerUp a list of bad blocks per device, then compare the
// block translation with the table page the scheme supplies as the last page of block 0. The
// settings must be in place before the build, and translations and table pages are checked after
// PowerUp, because both depend on the bad blocks found. The final job runs erase, program and
// verify on simulated devices and reads their pages directly, which is needed because the table
// page differs from the image and a plain read-back comparison is waived.
SCHEME_CONFORMANCE_WAIVER(0x11E, scheme_examples::Promise::ReadBack,
                          "the last page of block 0 starts with the NR table, and a read job "
                          "compares it with the plain image page");

namespace {

using namespace nrdecode;
constexpr uint32_t kRes = 0x11E;
const char* const kR = "MON: Number of Reserved blocks";
const char* const kN = "MON: Next Block of Reserved Area";

class ReserveBbt : public SchemeRig {
 protected:
  // Copies the page out, and checks that it is marked as per-device data, since each device has
  // its own bad blocks and so its own table. A null page gives an empty result, which a size check
  // can catch before decoding.
  Bytes TablePage(int dut) {
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* p = Page(0, g_.pages - 1, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return p ? Bytes(p, p + PageBytes()) : Bytes();
  }
};

// Ranks: the smallest bad block takes the topmost good pool block; a bad
// pool block is passed over and has no replacement. x8 and x16.
TEST_F(ReserveBbt, ReplacementsByRankAndTablePage) {
  for (uint8_t width : {8, 16}) {
    SCOPED_TRACE(width);
    host_.settings = {{kR, 16}, {"Spare area", 1}};
    Geometry g;
    g.width = width;
    Build(kRes, g);
    ImageWith(1);
    // 1024 blocks less the 16 reserved leave 0 to 1007 for programming.
    EXPECT_EQ(m_->NumBlocksProgGet(), 1008u);
    for (uint32_t b = 1000; b < 1024; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 1008) << b;
    ASSERT_EQ(PowerUp({{10, 20}, {10, 20, 1023}, {}, {}}), 0);
    EXPECT_EQ(Phys(10, 0), 1023u);
    EXPECT_EQ(Phys(20, 0), 1022u);
    // Block 1023 is itself bad on this device, so block 10 takes 1022 and block 20 takes 1021, one
    // lower than on device 0.
    EXPECT_EQ(Phys(10, 1), 1022u);
    EXPECT_EQ(Phys(20, 1), 1021u);
    EXPECT_EQ(Phys(11, 1), 11u);
    const bool x16 = width == 16;
    const Bytes t = TablePage(1);
    ASSERT_EQ(t.size(), 2112u);
    Nr nr = DecodeNr(t.data(), 16, x16);
    EXPECT_EQ(nr.sig, 0x524Eu);
    ASSERT_EQ(nr.n, 3u);
    EXPECT_EQ(nr.entries[0], std::make_pair(10u, 1022u));
    EXPECT_EQ(nr.entries[1], std::make_pair(20u, 1021u));
    // A bad pool block is still listed, with 0xFFFF in place of a replacement.
    EXPECT_EQ(nr.entries[2], std::make_pair(1023u, 0xFFFFu));
    EXPECT_TRUE(nr.padOk);
    // Raw bytes of the x8 table: little-endian words.
    if (!x16) {
      // The words are signature 0x524E, count 3, bad block 10 and replacement 1022 (0x03FE). On
      // x16 each word has its high byte first.
      EXPECT_EQ(Bytes(t.begin(), t.begin() + 8), (Bytes{0x4E, 0x52, 3, 0, 10, 0, 0xFE, 0x03}));
    } else {
      EXPECT_EQ(Bytes(t.begin(), t.begin() + 8), (Bytes{0x52, 0x4E, 0, 3, 0, 10, 0x03, 0xFE}));
    }
    const uint8_t* img = image_.data() + 63 * 2112;
    // The table takes 4 header bytes plus 16 entries of 4 bytes, 68 in all; the rest of the main
    // area must still be the image's page 63.
    EXPECT_EQ(Bytes(t.begin() + 68, t.begin() + 2048), Bytes(img + 68, img + 2048));
    // The expected code is computed from the page with the table in it, not from the image page.
    EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpareCode(kMon, t.data(), x16));
    // A clean socket: the header with count 0, then 0xFF up to byte 67.
    Nr empty = DecodeNr(TablePage(2).data(), 16, x16);
    EXPECT_EQ(empty.n, 0u);
    EXPECT_TRUE(empty.padOk);
  }
}

TEST_F(ReserveBbt, NextBlockAndForceFill) {
  Geometry g;
  g.imgBlocks = 900;
  // With the next block at 1000 the pool runs down from 999 to 984, yet the blocks left out of
  // programming are still 1008 and up.
  host_.settings = {{kR, 16}, {kN, 1000}, {"MON: Force filling FF to reserved bad block tables", 1}};
  Build(kRes, g);
  ImageWith(1);
  for (uint32_t b = 1000; b < 1024; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 1008) << b;
  ASSERT_EQ(PowerUp({{5, 984, 999}, {}, {}, {}}), 0);
  // 999 is bad, so the first replacement is 998. Both ends of the pool, 984 and 999, get 0xFFFF
  // below.
  EXPECT_EQ(Phys(5, 0), 998u);
  Nr nr = DecodeNr(TablePage(0).data(), 16, false);
  ASSERT_EQ(nr.n, 3u);
  EXPECT_EQ(nr.entries[0], std::make_pair(5u, 998u));
  EXPECT_EQ(nr.entries[1], std::make_pair(984u, 0xFFFFu));
  EXPECT_EQ(nr.entries[2], std::make_pair(999u, 0xFFFFu));
  // Page 39 still points into the image, while the sampled pages 40 and 62 have no image data
  // behind them.
  for (uint32_t p : {39u, 40u, 62u}) {
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* d = Page(0, p, 0, &mode);
    EXPECT_EQ(d, p == 39 ? image_.data() + 39 * 2112 : nullptr) << p;
  }
  // A replacement would land on the image's blocks: refused.
  g.imgBlocks = 990;
  // An image of 990 blocks ends at 989 and overlaps the pool, which starts at 984; the 900 blocks
  // above stayed clear of it.
  host_.settings = {{kR, 16}, {kN, 1000}};
  HostError e = BuildError(kRes, g);
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "the value of 'MON: Next Block of Reserved Area' is over range!");
}

// R bad blocks pass, R + 1 fail the socket alone; block 4015 bad fails the
// socket (logged twice) on a large device; a refused report ends the job.
TEST_F(ReserveBbt, SocketChecks) {
  host_.settings = {{kR, 4}};
  Build(kRes);
  ImageWith(1);
  ASSERT_EQ(PowerUp({{1, 2, 3, 4}, {1, 2, 3, 4, 5}, {}, {}}), 0);
  EXPECT_FALSE(Failed(0));
  EXPECT_TRUE(Failed(1));
  // The log counts devices the other way round: index 1 is DUT3, and index 2 below is Skt2.
  EXPECT_TRUE(Logged("Found too many bad blocks: 5, on DUT3, max allowed is 4 \n"));
  EXPECT_EQ(Phys(4, 0), 1020u);
  // The socket over the limit gets no replacements, so block 4 translates to itself.
  EXPECT_EQ(Phys(4, 1), 4u);

  Geometry big;
  big.devBlocks = 8192;
  big.imgBlocks = 16;
  host_.settings = {{kR, 16}};
  Build(kRes, big);
  ImageWith(1);
  ASSERT_EQ(PowerUp({{}, {}, {7, 4015}, {4014}}), 0);
  EXPECT_TRUE(Failed(2));
  EXPECT_FALSE(Failed(3));
  // Two log lines, but a single failure report. Block 4014 on the other socket is an ordinary bad
  // block and does not fail it.
  EXPECT_EQ(host_.failReports.size(), 1u);
  size_t lines = 0;
  for (auto& l : host_.evtLog) lines += l == "Block 4015 is bad on Skt2 \n";
  EXPECT_EQ(lines, 2u);
  // Unlike the socket with too many bad blocks, this failed one still has its replacements.
  EXPECT_EQ(Phys(7, 2), 8191u);

  host_.failAnswer = 0;
  Build(kRes, big);
  EXPECT_EQ(PowerUp({{4015}, {}, {}, {}}), 1);
  host_.failAnswer = 1;
}

TEST_F(ReserveBbt, RefusedSettingsAndGeometry) {
  Geometry wide;
  wide.width = 32;
  Geometry huge;
  huge.devBlocks = 70000;
  huge.imgBlocks = 16;
  Geometry big;
  big.mainBytes = 4096;
  // A null message marks settings that must build. 510 entries need 4 + 510 * 4 = 2044 bytes of
  // the 2048-byte main area and pass; 511 would need all 2048 and are refused.
  struct Case {
    std::map<std::string, uint32_t> settings;
    Geometry g;
    const char* msg;
  } cases[] = {
      {{{kR, 510}}, Geometry(), nullptr},
      {{{kR, 511}}, Geometry(), "No Enough space for the BB table\n"},
      {{}, Geometry(), "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {{{kR, 1025}}, Geometry(), "the value of 'MON: Number of Reserved blocks' is over range!"},
      {{{kR, 4}}, Small512(), "Only Large page devices supportted by this BBM now"},
      {{{kR, 4}}, big, "Only Large page devices supportted by this BBM now"},
      {{{kR, 4}}, wide, "Error constructing BadBlocking Scheme: invalid scheme parameters, bus width 32 (8 or 16)"},
      {{{kR, 4}}, huge, "Too many blocks for the 16-bit entries of the BB table"},
      {{{kR, 16}, {kN, 1025}}, Geometry(), "the value of 'MON: Next Block of Reserved Area' is over range!"},
  };
  for (const Case& c : cases) ExpectBuild(kRes, c.settings, c.g, c.msg);
}

// A whole job: four sockets with different bad blocks, the table page and
// every user block read back from the devices.
TEST(ReserveBbtJob, TablesAndReplacementsOnTheDevices) {
  using namespace jobrig;
  constexpr uint32_t kUser = 12;
  // Covers no bad blocks, a bad block at the top of the pool, one below the replacements in use,
  // and one between two replacements.
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {3, 1023}}, {3, {5, 9, 1020}}, {4, {1, 7, 1022}}};
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(int(kRes));
  rig.Set("Disable Zephyr-Feed", 1);
  rig.Set(kR, 16);
  rig.Set("Spare area", 1);
  const std::vector<uint8_t> img = MakeImage(kUser, kRes);
  rig.Image(img);
  for (auto& b : bad)
    for (uint32_t blk : b.second) rig.Socket(b.first).FactoryBadSet(blk);
  sim::JobSpec spec;
  using S = sim::Step;
  spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
  spec.windowStartBlock = 0;
  spec.windowBlocks = kUser;
  sim::JobResult r = sim::RunJob(rig.Prog(), spec);
  ASSERT_TRUE(r.pass) << Describe(r);
  auto page = [&](int s, uint32_t b, uint32_t p) {
    Bytes out(kPage);
    rig.Socket(s).PageGet(b, p, out.data());
    return out;
  };
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    const std::set<uint32_t>& bs = bad.at(s);
    const Bytes t = page(s, 0, kPages - 1);
    const Nr nr = DecodeNr(t.data(), 16, false);
    EXPECT_EQ(nr.sig, 0x524Eu);
    ASSERT_EQ(nr.n, bs.size());
    EXPECT_TRUE(nr.padOk);
    // Recomputes the expected replacements independently, walking down from the last block and
    // skipping bad ones. On socket 4, block 1 gets 1023 and block 7 gets 1021, because 1022 is
    // bad.
    uint32_t c = 1023;
    size_t j = 0;
    for (uint32_t b : bs) {
      while (bs.count(c)) --c;
      EXPECT_EQ(nr.entries[j].first, b);
      // The set is in ascending order, so bad pool blocks come last and the step down after them
      // cannot shift a real replacement.
      EXPECT_EQ(nr.entries[j].second, b >= 1008 ? 0xFFFFu : c) << b;
      // Only blocks below 12 carry image data, so only their replacements can be compared, here
      // page by page.
      if (b < kUser) {
        for (uint32_t p = 0; p < kPages; ++p)
          ASSERT_EQ(page(s, c, p), Bytes(ImagePage(img, b, p), ImagePage(img, b, p) + kPage)) << b << " " << p;
      }
      --c;
      ++j;
    }
    const uint8_t* ip = ImagePage(img, 0, kPages - 1);
    EXPECT_EQ(Bytes(t.begin() + 68, t.begin() + 2048), Bytes(ip + 68, ip + 2048));
    EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpareCode(kMon, t.data(), false));
    // Starts at 1 because block 0 holds the table page; good blocks must stay in place, and one
    // page of each is sampled.
    for (uint32_t l = 1; l < kUser; ++l)
      if (!bs.count(l)) {
        EXPECT_EQ(page(s, l, 5), Bytes(ImagePage(img, l, 5), ImagePage(img, l, 5) + kPage)) << l;
      }
  }
}

}  // namespace
