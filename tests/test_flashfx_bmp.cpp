// The FlashFX 3.0/4.1 block-map schemes at scheme level: reserve maps,
// replacements, BMP headers and spare bytes read back by the test's decoder,
// on x8, x16 and 512-byte-page layouts, and the faults they must not have.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bbm/schemes/platform/Monahans_BCH.h"
#include "flashfx_decode.h"
#include "flashfx_fixture.h"

namespace {

using ffxdecode::Bmp;
using ffxdecode::DecodeBmp;

// Entry k of a block map stands for the k-th block counted down from the device's last, so on 1024
// blocks entry 2 is block 1021. kPair marks the two blocks that hold the map, kBad a reserved
// block out of use, and kRepl | n a replacement for user block n.
constexpr uint32_t kFree = 0xFFFFFFFF, kBad = 0x7FFFFFFE, kPair = 0x7FFFFFFF, kRepl = 0x80000000;
constexpr uint32_t kV3 = 0x4C, kMv = 0x8E, kV41 = 0xD2, kOmap = 0xD4;

class FlashFx : public SchemeRig {
 protected:
  // Reads page 0 of the first or second map block, which follow the readable blocks in logical
  // order. The page must come as per-socket data, since a socket's map depends on its own bad
  // blocks.
  Bmp BmpOf(int dut, int copy) {
    const uint32_t u = m_->NumBlocksReadGet();
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* p = Page(u + copy, 0, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return DecodeBmp(p, g_.mainBytes, g_.spareBytes, g_.width == 16);
  }
  // Map entries other than free, as index -> value.
  std::map<uint32_t, uint32_t> Used(const Bmp& b) {
    std::map<uint32_t, uint32_t> m;
    for (uint32_t k = 0; k < b.map.size(); ++k)
      if (b.map[k] != kFree) m[k] = b.map[k];
    return m;
  }
};

// Where the reserve map puts the pair and the replacements, for the 3.0
// walk and the MarvelECC walk, on DUT 1 of a 1024-block device (R = 24,
// RBA 1000-1023).
TEST_F(FlashFx, ReserveMapsOfBothWalks) {
  struct Case {
    uint32_t id;
    const char* what;
    BlockList bad;
    std::map<uint32_t, uint32_t> used;
    uint32_t copy0;
    std::map<uint32_t, uint32_t> repl;  // bad user block -> replacement
  };
  // Bad user blocks are served in ascending order from the entries below the pair. The kV3 walk
  // marks bad reserved blocks down to the lowest, entry 23 for block 1000. The kMv walk gives up a
  // good block whose lower neighbour is bad: with 1022 bad, entries 0 and 1 both become kBad and
  // the pair moves to 1021 and 1020. It leaves 1005 and 1006 free when it has no need to go down
  // that far.
  const Case cases[] = {
      {kV3, "no bad blocks", {}, {{0, kPair}, {1, kPair}}, 1022, {}},
      {kV3, "last block bad", {1023}, {{0, kBad}, {1, kPair}, {2, kPair}}, 1021, {}},
      {kV3, "user blocks 5 and 9", {5, 9}, {{0, kPair}, {1, kPair}, {2, kRepl | 5}, {3, kRepl | 9}}, 1022,
       {{5, 1021}, {9, 1020}}},
      {kV3, "a bad reserved block between replacements", {5, 9, 1020},
       {{0, kPair}, {1, kPair}, {2, kRepl | 5}, {3, kBad}, {4, kRepl | 9}}, 1022, {{5, 1021}, {9, 1019}}},
      {kV3, "the lowest RBA block bad", {1000}, {{0, kPair}, {1, kPair}, {23, kBad}}, 1022, {}},
      {kMv, "no bad blocks", {}, {{0, kPair}, {1, kPair}}, 1022, {}},
      {kMv, "top good, next bad, user 5 bad", {5, 1022},
       {{0, kBad}, {1, kBad}, {2, kPair}, {3, kPair}, {4, kRepl | 5}}, 1020, {{5, 1019}}},
      {kMv, "a run below the pair", {5, 9, 1021, 1020},
       {{0, kPair}, {1, kPair}, {2, kBad}, {3, kBad}, {4, kRepl | 5}, {5, kRepl | 9}}, 1022, {{5, 1019}, {9, 1018}}},
      {kMv, "bad reserved blocks far below the pair stay free", {1005, 1006}, {{0, kPair}, {1, kPair}}, 1022, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " scheme " + std::to_string(c.id));
    Build(c.id);
    ASSERT_EQ(PowerUp({{}, c.bad, {}, {}}), 0);
    EXPECT_TRUE(host_.failReports.empty());
    for (int copy = 0; copy < 2; ++copy) {
      Bmp b = BmpOf(1, copy);
      EXPECT_TRUE(b.signature);
      EXPECT_EQ(b.copyFlag, copy ? 0xFFFF : 0);
      EXPECT_EQ(Used(b), c.used);
      EXPECT_EQ(b.map.size(), 504u);
    }
    // Other sockets keep the plain layout.
    EXPECT_EQ(Used(BmpOf(0, 0)), (std::map<uint32_t, uint32_t>{{0, kPair}, {1, kPair}}));
    // User blocks are 1024 - 24 = 1000, and the two map copies are programmed behind them as
    // logical 1000 and 1001, which Phys takes to the pair in the reserve.
    const uint32_t u = m_->NumBlocksReadGet();
    EXPECT_EQ(u, 1000u);
    EXPECT_EQ(m_->NumBlocksProgGet(), 1002u);
    EXPECT_EQ(Phys(u, 1), c.copy0);
    EXPECT_EQ(Phys(u + 1, 1), c.copy0 + 1);
    EXPECT_EQ(Phys(u, 0), 1022u);
    for (auto& r : c.repl) {
      EXPECT_EQ(Phys(r.first, 1), r.second);
      EXPECT_EQ(Phys(r.first, 0), r.first);
    }
    EXPECT_EQ(Phys(7, 1), 7u);
  }
}

TEST_F(FlashFx, HeaderFieldsOnEachLayout) {
  struct Case {
    const char* what;
    Geometry g;
    uint32_t rba, r, size, pageClass, mapEntries;
  };
  Geometry big = Geometry();
  big.devBlocks = 2048;
  big.imgBlocks = 2048;
  // The reserve grows with the device, 24 blocks for 1024 and 48 for 2048, and is taken off the
  // top: 2048 - 48 = 2000. The map is bounded by the page: 504 entries of 4 bytes in 2048 bytes,
  // 120 in 512, 32 bytes less than the page in either case.
  const Case cases[] = {
      {"2048-byte pages", Geometry(), 1000, 24, 17, 2048, 504},
      {"x16", X16(), 1000, 24, 17, 2048, 504},
      {"512-byte pages, 32 a block", Small512(), 1000, 24, 0x4000, 512, 120},
      {"2048 blocks", big, 2000, 48, 17, 2048, 504},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t id : {kV3, kMv, kV41, kOmap}) {
      if (id == kMv && c.g.mainBytes == 512) continue;  // no room for its codes
      Build(id, c.g);
      ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
      Bmp b = BmpOf(2, 0);
      EXPECT_TRUE(b.signature && b.parityOk && b.fillOk);
      EXPECT_EQ(b.rbaStart, c.rba);
      EXPECT_EQ(b.rbaStart2, c.rba);
      EXPECT_EQ(b.reserved, c.r);
      EXPECT_EQ(b.reserved2, c.r);
      EXPECT_EQ(b.sizeCode, c.size);
      EXPECT_EQ(b.sizeCode2, c.size);
      EXPECT_EQ(b.pageClass, c.pageClass);
      EXPECT_EQ(b.map.size(), c.mapEntries);
      // Pages 1 and up of the BMP blocks: erased, main and spare, one buffer.
      BadBlockMgr::DATA_MODE_E mode;
      const uint8_t* p = Page(m_->NumBlocksReadGet() + 1, 5, 0, &mode);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
      EXPECT_EQ(std::vector<uint8_t>(p, p + PageBytes()), std::vector<uint8_t>(PageBytes(), 0xFF));
      EXPECT_EQ(m_->NumWordsProgPerPageGet(m_->NumBlocksReadGet(), 0), PageBytes() * 8 / c.g.width);
    }
  }
  // The stored bytes of an x16 page: each 16-bit half high byte first.
  Build(kV3, X16());
  PowerUp({{}, {}, {}, {}});
  const uint8_t* p = Page(1000, 0, 0);
  EXPECT_EQ(ffxdecode::Bytes(p, p + 12), (ffxdecode::Bytes{0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x03, 0xE8,
                                                            0x80, 0x00}));
  // 17 has two 1 bits: stored with its parity bit, 0x8011.
  EXPECT_EQ(p[12], 0x80);
  EXPECT_EQ(p[13], 0x11);
  EXPECT_EQ(m_->HasSpecialBBmark(), 1);
  const uint16_t* mark = m_->GetSpecialBBmark();
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(mark, mark + 7), (std::vector<uint16_t>{3, 0, 3, 0, 0, 0, 15}));
  Build(kV3);
  EXPECT_EQ(m_->HasSpecialBBmark(), 0);
}

// Sockets the reserve cannot serve fail alone: no map is built for them (so
// no 553 ends the job for the others) and their blocks stay where they are.
TEST_F(FlashFx, SocketsTheReserveCannotServeFailAlone) {
  BlockList alternate;  // every other RBA block: no two adjacent free ones
  for (uint32_t b = 1023; b >= 1001; b -= 2) alternate.push_back(b);
  std::sort(alternate.begin(), alternate.end());
  // The eleven bad even blocks and the good ones above them use up 1002 to 1023. The pair would
  // then take 1001 and 1000, and user block 5 is left without a replacement.
  BlockList walkOut = {5};  // MarvelECC: each bad block takes a good one with it
  for (uint32_t b = 1002; b <= 1022; b += 2) walkOut.push_back(b);
  struct Case {
    uint32_t id;
    const char* what;
    BlockList bad;
    const char* line;
  };
  // With R = 24 and two blocks taken by the pair, 22 replacements fit and 23 do not.
  const Case cases[] = {
      {kV3, "R - 2 bad blocks pass", Range(100, 22), nullptr},
      {kV3, "R - 1 fail", Range(100, 23), "Reserved block array too small, need:23 blocks on DUT2 \n"},
      {kMv, "R - 1 fail", Range(100, 23), "Reserved block array too small, need:23 blocks on DUT2 \n"},
      {kV3, "no room for the BMP pair", alternate,
       "No two adjacent good blocks for the block map, 12 bad blocks on DUT2 \n"},
      {kMv, "the walk would leave the RBA", walkOut, "Reserved block array too small, need:12 blocks on DUT2 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.id);
    ASSERT_EQ(PowerUp({{}, c.bad, {}, {7}}), 0);
    if (!c.line) {
      EXPECT_TRUE(host_.failReports.empty());
      // Replacement 21, counted from 0, lands on 1023 - 2 - 21 = 1000, the lowest reserved block,
      // so the reserve is used to its last block.
      EXPECT_EQ(Phys(121, 1), 1023u - 2 - 21);
      continue;
    }
    ASSERT_EQ(host_.failReports.size(), 1u);
    // Bit 1 is the socket with index 1; the log text counts from 1 and calls it DUT2.
    EXPECT_EQ(host_.failReports[0].dutMask, 2u);
    EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
    EXPECT_TRUE(Logged(c.line)) << host_.evtLog.size();
    if (c.bad[0] < 1000) {
      EXPECT_EQ(Phys(c.bad[0], 1), c.bad[0]);  // left where it is
    }
    EXPECT_EQ(Phys(7, 3), 1021u);             // the others go on
    EXPECT_EQ(BmpOf(3, 0).map[2], kRepl | 7);
    EXPECT_FALSE(BmpOf(1, 0).signature);  // nothing built for the failed socket
  }
  // A refused report makes the job fail.
  Build(kV3);
  // PowerUp returns 1, not the 0 seen above, when the host answers a failure report with 0.
  host_.failAnswer = 0;
  EXPECT_EQ(PowerUp({{}, Range(100, 23), {}, {}}), 1);
  host_.failAnswer = 1;
}

TEST_F(FlashFx, InitializeRefusesWhatTheLayoutCannotHold) {
  Geometry tooSmallImage;
  tooSmallImage.imgBlocks = 20;
  Geometry bigImage;
  bigImage.imgBlocks = 1025;
  Geometry hugeReserve = Small512();  // R = 192 entries, the map holds 120
  hugeReserve.devBlocks = 8192;
  hugeReserve.imgBlocks = 8192;
  Geometry smallSpare = Small512();
  struct Case {
    uint32_t id;
    const char* what;
    Geometry g;
    const char* msg;
  };
  const Case cases[] = {
      {kV3, "image beyond the device", bigImage, "Image blks exceed device blks"},
      {kV41, "image smaller than the reserve", tooSmallImage, "Image blks 20 leave no room for the 24 reserved blocks"},
      {kV3, "reserve beyond the map", hugeReserve, "192 reserved blocks do not fit the 120 entries of the block map"},
      {kMv, "spare without room for the codes", smallSpare,
       "Spare area of 16 bytes has no room for the ECC of 1 sectors from byte 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostError e = BuildError(c.id, c.g);
    EXPECT_EQ(e.code, 553u);
    EXPECT_STREQ(e.msg, c.msg);
  }
  // No host memory for the special mark of an x16 device.
  host_.refuse = 18;
  HostError e = BuildError(kV3, X16());
  host_.refuse = 0;
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "No enough memory for the special bad block mark");
  // The map scratch.
  Build(kV3);
  // 504 map entries of 4 bytes. This request comes during PowerUp, so the build before it succeeds
  // and the error is caught around PowerUp.
  host_.refuse = 504 * 4;
  e = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
  host_.refuse = 0;
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Malloc is not successful.");
  // Page 0 of a block behind the two copies.
  Build(kV3);
  PowerUp({{}, {}, {}, {}});
  // Logical 1000 and 1001 are the copies, so 1002 would be copy 2 and trips the range assertion.
  e = RaisedBy([&] { Page(1002, 0, 0); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_STREQ(e.msg, "assert failed: bmp_copy<2 && bmp_copy>=0");
  EXPECT_TRUE(host_.BlockEnabled(1, 1000) && host_.BlockEnabled(1, 1001));
}

// The MarvelECC codes over the page as stored, at spare 40 + 6k.
TEST_F(FlashFx, MarvelEccCodesOverTheStoredPage) {
  for (const Geometry& g : {Geometry(), X16()}) {
    Build(kMv, g);
    PowerUp({{}, {5}, {}, {}});
    const uint8_t* p = Page(1001, 0, 1);
    const bool x16 = g.width == 16;
    for (uint32_t k = 0; k < 4; ++k) {
      uint8_t e[6];
      // The code is taken over the bytes as stored, with the last argument telling the two widths
      // apart. Four 6-byte codes from spare byte 40 end at byte 63, the last of the spare.
      ECC_Monahans_6BYTE(p + 512 * k, e, x16 ? 2 : 1);
      const uint8_t* at = p + 2048 + 40 + 6 * k;
      for (int i = 0; i < 6; ++i) {
        // On a 16-bit device the two bytes of a stored word are exchanged, so code byte 0 is found
        // at position 1 and byte 1 at position 0.
        EXPECT_EQ(at[x16 ? i ^ 1 : i], e[i]) << k << " " << i;
      }
    }
    Bmp b = DecodeBmp(p, 2048, 64, x16);
    EXPECT_EQ(b.map[2], kRepl | 5);
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(b.spare[i], 0xFF);
    }
  }
}

// Bit-by-bit reference for the 4.1 sector code. Because the parities are inverted, a sector of all
// FF gives FFFFFF, and one whose single set bit is bit 0 of byte 0 gives AAAAAA, the even member
// of each pair having dropped to 0.
uint32_t DclRef(const uint8_t* d) {
  // Inverted parities: bits 0-5 columns, 6 + 2k / 7 + 2k lines of index bit k.
  uint32_t col[6] = {}, line[18] = {};
  for (uint32_t i = 0; i < 512; ++i)
    for (int j = 0; j < 8; ++j) {
      if (!((d[i] >> j) & 1)) continue;
      for (int c = 0; c < 3; ++c) col[2 * c + ((j >> c) & 1)] ^= 1;
      for (int k = 0; k < 9; ++k) line[2 * k + ((i >> k) & 1)] ^= 1;
    }
  uint32_t e = 0;
  for (int c = 0; c < 6; ++c) e |= (col[c] ^ 1) << c;
  for (int k = 0; k < 18; ++k) e |= (line[k] ^ 1) << (6 + k);
  return e;
}

// The 4.1 spare: status byte and two copies of the sector code, as the
// settings place them.
TEST_F(FlashFx, FlashFx41SpareLayouts) {
  struct Case {
    const char* what;
    std::map<std::string, uint32_t> settings;
    bool x16;
    int status;  // stored position, -1 none
    uint32_t ecc1, ecc2, sectors;
    std::vector<std::string> log;
  };
  // The distance between the copies decides how many sectors are coded: 4 bytes hold one 3-byte
  // code before the other copy begins, 12 bytes hold four. ECC1 at 62 would need byte 64 of a
  // 64-byte spare, so the defaults 12 and 8 apply.
  const Case cases[] = {
      {"defaults", {}, false, 7, 12, 8, 1,
       {"Two copies of ECC result stored from #12 and #8 of spare area, 0 based.",
        "Block Status is stored at #7th byte of spare area, 0 based. will be updated"}},
      {"copies 12 bytes apart", {{"ECC1 store from", 20}, {"ECC2 store from", 8}}, false, 7, 20, 8, 4, {}},
      {"ECC1 past the spare end", {{"ECC1 store from", 62}}, false, 7, 12, 8, 1, {}},
      {"hardware ECC", {{"Hardware ECC", 1}}, false, 3, 0, 0, 0, {"HW ECC will be used for the header."}},
      {"no header ECC", {{"FlashFX: Header ECC", 0}}, false, -1, 0, 0, 0, {}},
      {"status position beyond the spare", {{"Block Status Position", 200}}, false, -1, 12, 8, 1, {}},
      {"x16, copies apart", {{"ECC1 store from", 20}, {"ECC2 store from", 8}}, true, 7, 20, 8, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.settings.clear();
    for (auto& s : c.settings) host_.settings[s.first] = s.second;
    Build(kV41, c.x16 ? X16() : Geometry());
    for (size_t i = 0; i < c.log.size(); ++i) {
      EXPECT_TRUE(Logged(c.log[i])) << c.log[i];
    }
    PowerUp({{}, {}, {9}, {}});
    for (int repeat = 0; repeat < 2; ++repeat) {
      const uint8_t* p = Page(1000 + repeat, 0, 2);
      // The 4.1 codes are computed over bytes in logical order, so a 16-bit page is put back in
      // order first, unlike the MarvelECC codes above, which take the page as stored.
      ffxdecode::Bytes plain = ffxdecode::Unswapped(p, 2112, c.x16);
      std::vector<uint8_t> want(64, 0xFF);
      for (uint32_t k = 0; k < c.sectors; ++k) {
        const uint32_t e = DclRef(plain.data() + 512 * k);
        // The bytes hold bits 14 to 21, then 6 to 13, then the six column bits above two 1 bits.
        // Bits 22 and 23, the lines of index bit 8, are not stored.
        const uint8_t code[3] = {uint8_t(e >> 14), uint8_t(e >> 6), uint8_t(e << 2 | 3)};
        for (int b = 0; b < 3; ++b) want[c.ecc1 + 3 * k + b] = want[c.ecc2 + 3 * k + b] = code[b];
      }
      std::vector<uint8_t> got(plain.begin() + 2048, plain.end());
      if (c.status >= 0) {
        // The status byte stands at its position of the stored page.
        EXPECT_EQ(p[2048 + c.status], 0x0F);
        // The status byte was checked in stored order; in the reordered copy of a 16-bit page it
        // sits at 7 ^ 1 = 6. It is blanked so that the rest can be compared with the codes alone.
        got[c.x16 ? c.status ^ 1 : c.status] = 0xFF;
      }
      EXPECT_EQ(got, want);
      Bmp b = DecodeBmp(p, 2048, 64, c.x16);
      EXPECT_TRUE(b.signature);
      EXPECT_EQ(b.map[2], kRepl | 9);
    }
  }
}

TEST_F(FlashFx, OmapSpareByteAndOnChipEccBlocks) {
  // 70 is above the limit of 51, so the scheme warns and falls back to byte 2. Further down, 51
  // itself is accepted.
  host_.settings["ECC store from"] = 70;
  Build(kOmap);
  EXPECT_TRUE(Logged("WARNNING! The value 70 of [ECC store from] is invalid, max #51 allowed\n"));
  EXPECT_TRUE(Logged("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
  EXPECT_EQ(m_->QueryExpOnChipECCState(3), 0);
  EXPECT_EQ(m_->QueryExpOnChipECCState(4), 15);
  host_.settings["ECC store from"] = 51;
  // Raises the number of leading blocks that report state 0 from the default 4 to 10; the block
  // checked right behind them reports 15.
  host_.settings["OMAP ECC Block Cnt"] = 10;
  for (const Geometry& g : {Geometry(), X16()}) {
    Build(kOmap, g);
    EXPECT_TRUE(Logged("OMAP ECC result store from #51 byte of spare area, 0 based.\n"));
    EXPECT_EQ(m_->QueryExpOnChipECCState(9), 0);
    EXPECT_EQ(m_->QueryExpOnChipECCState(10), 15);
    PowerUp({{}, {}, {}, {}});
    Bmp b = DecodeBmp(Page(1000, 0, 0), 2048, 64, g.width == 16);
    std::vector<uint8_t> want(64, 0xFF);
    // Spare byte 3 is the one byte that differs from FF; the position from "ECC store from" leaves
    // no trace in the page.
    want[3] = 0;
    EXPECT_EQ(b.spare, want);
  }
}

// Built by ID inside a composite, on the composite's view of the device, the
// 4.1 scheme gives the same pages and raises its own errors.
TEST_F(FlashFx, FlashFx41BuiltByIdBehavesAsWhenSelected) {
  Geometry view;
  view.devBlocks = 1018;
  view.imgBlocks = 1018;
  Build(kV41, view);
  // Block 1017 is the last of the 1018-block view, so the top of the reserve is disturbed as well
  // as a user block.
  PowerUp({{}, {7, 1017}, {}, {}});
  std::vector<ffxdecode::Bytes> direct;
  for (int copy = 0; copy < 2; ++copy) {
    const uint8_t* p = Page(m_->NumBlocksReadGet() + copy, 0, 1);
    direct.emplace_back(p, p + PageBytes());
  }
  const uint32_t u = m_->NumBlocksReadGet(), phys7 = Phys(7, 1);
  m_->DeleteObj();
  m_ = nullptr;

  BadBlockMgr::BBQueryFn q = nullptr;
  // The ID yields a query function, and the name and the object are both obtained through it.
  // Initialize is a separate call, made here by hand once m_ names the new scheme, so that Page,
  // Phys and PowerUp work on it.
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xD2, &q));
  const char* name = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
  EXPECT_STREQ(name, "Datalight FlashFX Pro 4.1");
  BB_SCHEME_PARAMS p{};
  p.dev_blocks = view.devBlocks;
  p.img_blocks = view.imgBlocks;
  p.pages_per_blk = 64;
  p.blk_bad_max = 20;
  p.page_size = 2048;
  p.spare_size = 64;
  p.flashapi_p = &host_;
  p.dev_width = 8;
  BadBlockMgr* inner = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &inner));
  m_ = inner;
  m_->Initialize();
  PowerUp({{}, {7, 1017}, {}, {}});
  EXPECT_EQ(m_->NumBlocksReadGet(), u);
  EXPECT_EQ(m_->NumBlocksProgGet(), u + 2);
  EXPECT_EQ(Phys(7, 1), phys7);
  for (int copy = 0; copy < 2; ++copy) {
    const uint8_t* pg = Page(u + copy, 0, 1);
    EXPECT_EQ(ffxdecode::Bytes(pg, pg + PageBytes()), direct[copy]) << copy;
  }
  m_->DeleteObj();
  m_ = nullptr;
  p.img_blocks = 1019;
  ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &inner));
  m_ = inner;
  HostError e = RaisedBy([&] { m_->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Image blks exceed device blks");
}

// The expected text lists the most derived destructor first and BadBlockMgr last. The heap is
// measured before the first build, and after DeleteObj its block count must be back at that value,
// with no host allocation left.
TEST_F(FlashFx, DestructorsFreeEverything) {
  const std::pair<uint32_t, const char*> cases[] = {
      {kV3, "BBMgrDatalight_v3: dtor\nBadBlockMgr: dtor\n"},
      {kMv, "BBMgrDatalight_v3MVECC: dtor\nBadBlockMgr: dtor\n"},
      {kV41, "BBMgrDatalight_v41 Destruct()\nBBMgrDatalight_v3: dtor\nBadBlockMgr: dtor\n"},
      {kOmap, "BBMgrDatalight_v41_OMAP Destruct()\nBBMgrDatalight_v3: dtor\nBadBlockMgr: dtor\n"},
  };
  long heap = ose_sim::heap_live_blocks();
  for (auto& c : cases) {
    Build(c.first, X16());
    PowerUp({{3}, {}, {}, {}});
    ose_sim::debug_clear();
    m_->DeleteObj();
    m_ = nullptr;
    EXPECT_NE(ose_sim::debug_text().find(c.second), std::string::npos) << c.first;
    EXPECT_EQ(host_.LiveAllocs(), 0);
    EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
  }
}

}  // namespace
