// The PXA3xx relocation-table schemes at scheme level: the NR table page of
// each member read back by the test's own decoder, its spare code computed
// by the slow references, the pool walks and the settings they refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "flashfx_fixture.h"
#include "monahans_decode.h"
#include "scheme_examples.h"

#define NR_READBACK_WAIVER(ID)                                           \
  SCHEME_CONFORMANCE_WAIVER(ID, scheme_examples::Promise::ReadBack,     \
                            "the last page of block 0 starts with the NR table, and a read job " \
                            "compares it with the plain image page")
NR_READBACK_WAIVER(0x6C);
NR_READBACK_WAIVER(0xC9);
NR_READBACK_WAIVER(0xE1);
NR_READBACK_WAIVER(0xE6);
NR_READBACK_WAIVER(0xE9);
NR_READBACK_WAIVER(0xF8);

namespace {

using namespace nrdecode;
const char* const kR = "MON: Number of Reserved blocks";
const char* const kN = "MON: Next Block of Reserved Area";
const char* const kRbaSize = "RBA area: Number of blocks";
const char* const kRbaStart = "RBA area: Start block";
const char* const kDirection = "Reserved block direction";

std::string Groups(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    if (i && i % 4 == 0) s += ' ';
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

class MonahansNr : public SchemeRig {
 protected:
  // Four reserved blocks searched down from the device end, code on.
  void Pool4(uint32_t id) {
    host_.settings = {};
    if (id == kBootRom) {
      host_.settings[kRbaSize] = 4;
    } else {
      host_.settings[kR] = 4;
      host_.settings["Spare area"] = 1;
    }
  }
  Bytes TablePage(int dut) {
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* p = Page(0, g_.pages - 1, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return p ? Bytes(p, p + PageBytes()) : Bytes();
  }
};

const uint32_t kFamily[] = {kMon, kAtmel, kBootRom, kInternal, kInternalV2, kBch};

// The example of bad blocks 5, 9 and the pool blocks 1021, 1023, x8 and x16,
// every member: table bytes, image data after it, the spare code, and the
// data of each bad block in its replacement.
TEST_F(MonahansNr, TablePageCodeAndReplacementsPerMember) {
  for (uint8_t width : {8, 16}) {
#if defined(LM_TARGET_BUILD)
    const uint32_t* members = width == 8 ? kFamily : kFamily + 5;  // one per width under the emulator
    const size_t count = width == 8 ? 3 : 1;
#else
    const uint32_t* members = kFamily;
    const size_t count = std::size(kFamily);
#endif
    for (size_t m = 0; m < count; ++m) {
      const uint32_t id = members[m];
      SCOPED_TRACE(std::to_string(id) + " x" + std::to_string(width));
      Pool4(id);
      Geometry g;
      g.width = width;
      Build(id, g);
      ImageWith(1);
      ASSERT_EQ(PowerUp({{5, 9, 1021, 1023}, {}, {1023}, {}}), 0);
      EXPECT_EQ(m_->NumBlocksProgGet(), 1020u);
      const bool x16 = width == 16;
      Bytes t = TablePage(0);
      ASSERT_EQ(t.size(), 2112u);
      Bytes shown(t.begin(), t.begin() + 20);
      if (x16)
        for (size_t k = 0; k < shown.size(); k += 2) std::swap(shown[k], shown[k + 1]);
      EXPECT_EQ(Groups(shown.data(), 20), "4E520400 0500FE03 0900FC03 FD03FFFF FF03FFFF");
      const Nr nr = DecodeNr(t.data(), 4, x16);
      EXPECT_EQ(nr.sig, 0x524Eu);
      EXPECT_EQ(Phys(5, 0), 1022u);
      EXPECT_EQ(Phys(9, 0), 1020u);
      EXPECT_EQ(Phys(9, 1), 9u);
      const uint8_t* img = image_.data() + 63 * 2112;
      EXPECT_EQ(Bytes(t.begin() + 20, t.begin() + 2048), Bytes(img + 20, img + 2048));
      EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpareCode(id, t.data(), x16));
      // Bytes the code does not cover keep the image's.
      if (id == kMon || id == kAtmel || id == kInternalV2) {
        EXPECT_EQ(Bytes(t.begin() + 2048, t.begin() + 2088), Bytes(img + 2048, img + 2088));
      }
      // A socket with no bad blocks, and one with a bad pool block only.
      Bytes t1 = TablePage(1);
      Nr empty = DecodeNr(t1.data(), 4, x16);
      EXPECT_EQ(empty.n, 0u);
      EXPECT_TRUE(empty.padOk);
      Nr pool = DecodeNr(TablePage(2).data(), 4, x16);
      ASSERT_EQ(pool.n, 1u);
      EXPECT_EQ(pool.entries[0], std::make_pair(1023u, 0xFFFFu));
      // Other pages of block 0 are the image's.
      BadBlockMgr::DATA_MODE_E mode;
      EXPECT_EQ(Page(0, 62, 0, &mode), image_.data() + 62 * 2112);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
      // A read job compares the plain image.
      uint8_t* read = nullptr;
      ImagePageInfo info{};
      info.beg_data_p = image_.data();
      info.end_data_p = image_.data() + image_.size() - 1;
      m_->PageDataGetRead(0, 63, read, info);
      EXPECT_EQ(read, img);
    }
  }
}

TEST_F(MonahansNr, AtmelByteSwapAndOmapBlockCount) {
  Pool4(kAtmel);
  host_.settings["ECC Byte Swap Enable"] = 1;
  Build(kAtmel, X16());
  ImageWith(1);
  ASSERT_EQ(PowerUp({{5}, {}, {}, {}}), 0);
  Bytes t = TablePage(0);
  EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpareCode(kAtmel, t.data(), true, true));

  struct Case {
    long cnt;
    int block, expect;
    bool coded;
  } cases[] = {{0, 0, 15, false}, {1, 0, 0, true}, {1, 1, 15, true}, {3, 2, 0, true}, {-1, 0, 15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cnt);
    Pool4(kInternalV2);
    host_.settings["OMAP ECC Block Cnt"] = uint32_t(c.cnt);
    Build(kInternalV2);
    ImageWith(1);
    ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
    EXPECT_EQ(m_->QueryExpOnChipECCState(c.block), c.expect);
    Bytes p = TablePage(0);
    EXPECT_EQ(Bytes(p.begin() + 2048, p.end()), ExpectedSpareCode(c.coded ? kMon : kInternal, p.data(), false));
  }
  Pool4(kInternal);
  Build(kInternal);
  EXPECT_EQ(m_->QueryExpOnChipECCState(700), 15);
}

TEST_F(MonahansNr, SpareAreaOffLeavesTheImageSpare) {
  host_.settings = {{kR, 4}};
  Build(kMon);
  ImageWith(1);
  ASSERT_EQ(PowerUp({{5}, {}, {}, {}}), 0);
  Bytes t = TablePage(0);
  const uint8_t* img = image_.data() + 63 * 2112;
  EXPECT_EQ(Bytes(t.begin() + 20, t.end()), Bytes(img + 20, img + 2112));
}

// The pool: R bad blocks accepted, R + 1 fail the socket; a dropped socket
// translates to itself; too few good blocks below N fail the socket.
TEST_F(MonahansNr, PoolLimitsFailTheSocketAlone) {
  Pool4(kMon);
  Build(kMon);
  ImageWith(1);
  ASSERT_EQ(PowerUp({{1, 2, 3, 4}, {1, 2, 3, 4, 5}, {}, {}}), 0);
  EXPECT_FALSE(Failed(0));
  EXPECT_TRUE(Failed(1));
  EXPECT_TRUE(Logged("Found too many bad blocks: 5, on DUT3, max allowed is 4 \n"));
  EXPECT_EQ(Phys(4, 0), 1020u);
  EXPECT_EQ(Phys(4, 1), 4u);
  // A refused report ends the job.
  host_.failAnswer = 0;
  Pool4(kMon);
  Build(kMon);
  EXPECT_EQ(PowerUp({{}, {1, 2, 3, 4, 5}, {}, {}}), 1);
  host_.failAnswer = 1;

  // Two image blocks, the pool 2 .. 17 all bad: the third replacement would
  // fall below block 0.
  Geometry g;
  g.imgBlocks = 2;
  host_.settings = {{kR, 16}, {kN, 18}};
  Build(kMon, g);
  ASSERT_EQ(PowerUp({Range(2, 16), {}, {}, {}}), 0);
  EXPECT_TRUE(Failed(0));
  EXPECT_FALSE(Failed(1));
  EXPECT_EQ(Phys(1, 0), 1u);
}

TEST_F(MonahansNr, NextBlockMovesReplacementsOnlyAboveTheWalk) {
  Geometry g;
  g.imgBlocks = 900;
  host_.settings = {{kR, 16}, {kN, 1000}};
  Build(kMon, g);
  ImageWith(1);
  EXPECT_EQ(m_->NumBlocksProgGet(), 900u);
  for (uint32_t b = 1000; b < 1024; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 1008) << b;
  ASSERT_EQ(PowerUp({{5, 9, 999}, {}, {}, {}}), 0);
  EXPECT_EQ(Phys(5, 0), 998u);
  EXPECT_EQ(Phys(9, 0), 997u);
  Nr nr = DecodeNr(TablePage(0).data(), 16, false);
  ASSERT_EQ(nr.n, 3u);
  EXPECT_EQ(nr.entries[2], std::make_pair(999u, 0xFFFFu));
}

TEST_F(MonahansNr, BootRomPoolDirections) {
  struct Case {
    uint32_t direction;
    std::vector<uint32_t> replacements;
  } cases[] = {{0, {1000, 1002, 1004, 1005}}, {1, {1015, 1014, 1013, 1012}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    host_.settings = {{kRbaSize, 16}, {kDirection, c.direction}, {kRbaStart, 1000}};
    Geometry g;
    g.imgBlocks = 1000;  // the image ends where the pool begins
    Build(kBootRom, g);
    ImageWith(1);
    // The walk takes the image, and the last R blocks are kept out of the
    // program whatever the pool's place.
    EXPECT_EQ(m_->NumBlocksProgGet(), 1000u);
    for (uint32_t b = 996; b < 1024; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 1008) << b;
    ASSERT_EQ(PowerUp({{5, 9, 1001, 1003}, {}, {}, {}}), 0);
    const uint32_t bad[] = {5, 9, 1001, 1003};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Phys(bad[k], 0), c.replacements[k]) << bad[k];
    Nr nr = DecodeNr(TablePage(0).data(), 16, false);
    ASSERT_EQ(nr.n, 4u);
    EXPECT_EQ(nr.entries[0].second, c.replacements[0]);
    EXPECT_EQ(nr.entries[1].second, c.replacements[1]);
    EXPECT_EQ(nr.entries[2].second, 0xFFFFu);
    EXPECT_EQ(nr.entries[3].second, 0xFFFFu);
  }
}

// The upward search runs out of good blocks: the line names the block it
// started from.
TEST_F(MonahansNr, BootRomUpwardShortageNamesWhereItsSearchStarts) {
  host_.settings = {{kRbaSize, 16}, {kDirection, 0}, {kRbaStart, 1008}};
  Build(kBootRom);
  ImageWith(1);
  ASSERT_EQ(PowerUp({Range(1008, 16), {}, {}, {}}), 0);
  EXPECT_TRUE(Failed(0));
  EXPECT_TRUE(Logged("Not enough good blocks for 16 bad blocks from block 1008 on DUT4\n"));
}

TEST_F(MonahansNr, ForceFillLeavesPagesBlank) {
  host_.settings = {{kR, 4}, {"MON: Force filling FF to reserved bad block tables", 1}};
  Build(kMon);
  ImageWith(1);
  ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  for (uint32_t p : {39u, 40u, 62u}) {
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* d = Page(0, p, 0, &mode);
    if (p == 39) {
      EXPECT_EQ(d, image_.data() + 39 * 2112);
    } else {
      EXPECT_EQ(d, nullptr) << p;
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    }
  }
}

TEST_F(MonahansNr, RefusedSettingsAndGeometry) {
  Geometry big;
  big.mainBytes = 4096;
  big.spareBytes = 64;
  Geometry smallSpare = Small512();
  struct Case {
    uint32_t id;
    std::map<std::string, uint32_t> settings;
    Geometry g;
    const char* msg;  // null: accepted
  } cases[] = {
      {kMon, {{kR, 510}}, Geometry(), nullptr},
      {kMon, {{kR, 511}}, Geometry(), "No Enough space for the BB table\n"},
      {kMon, {}, Geometry(), "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {kMon, {{kR, 1025}}, Geometry(), "the value of 'MON: Number of Reserved blocks' is over range!"},
      {kMon, {{kR, 4}}, smallSpare, "Only Large page devices supportted by this BBM now"},
      {kBch, {{kR, 4}}, big, "Only Large page devices supportted by this BBM now"},
      {kBootRom, {{kRbaSize, 4}}, big, "Only Large page devices supportted by this BBM now"},
      {kMon, {{kR, 16}, {kN, 1000}}, Geometry(), "the value of 'MON: Next Block of Reserved Area' is over range!"},
      {kMon, {{kR, 16}, {kN, 1025}}, Geometry(), "the value of 'MON: Next Block of Reserved Area' is over range!"},
      {kMon, {{kR, 16}, {kN, 1024}}, Geometry(), nullptr},
      {kBootRom, {}, Geometry(), "Missed Special Feature 'RBA area: Number of blocks'"},
      {kBootRom, {{kRbaSize, 1025}}, Geometry(), "the value of 'RBA area: Number of blocks' is over range!"},
      {kBootRom, {{kRbaSize, 600}}, Geometry(), "No Enough space for the BB table\n"},
      {kBootRom, {{kRbaSize, 16}, {kRbaStart, 1010}}, Geometry(),
       "the value of 'RBA area: Start block' is over range!"},
      {kBootRom, {{kRbaSize, 16}, {kRbaStart, 1008}}, Geometry(), nullptr},
      // A whole image walks blocks 0..1007: a pool below 1008 would take
      // walked blocks, searched upward or down.
      {kBootRom, {{kRbaSize, 16}, {kRbaStart, 1007}}, Geometry(),
       "the RBA area from block 1007 lies under image blocks 1007..1007 that the job programs"},
      {kBootRom, {{kRbaSize, 16}, {kDirection, 1}, {kRbaStart, 1000}}, Geometry(),
       "the RBA area from block 1000 lies under image blocks 1000..1007 that the job programs"},
      {kBootRom, {{kRbaSize, 16}, {kDirection, 0}}, Geometry(),
       "the RBA area from block 1004 lies under image blocks 1004..1007 that the job programs"},
  };
  for (const Case& c : cases) ExpectBuild(c.id, c.settings, c.g, c.msg);
}

// The host's buffers go back to it, on a refused one as well.
TEST_F(MonahansNr, HostMemoryRefusedAndReturned) {
  host_.settings = {{kR, 4}};
  host_.refuse = 2112;
  HostError e = BuildError(kMon);
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "No Enough memory allocated\n");
  host_.refuse = 0;
  if (m_) m_->DeleteObj();
  m_ = nullptr;
  const int before = host_.LiveAllocs();
  Build(kMon);
  m_->DeleteObj();
  m_ = nullptr;
  EXPECT_EQ(host_.LiveAllocs(), before);
}

}  // namespace
