// The FlashFX 3.3 header schemes (3.3, BCM5892, Tera) at scheme level: the
// "dBBM5.00" header read back by the test's decoder, the header blocks, the
// replacements, the spare tags and codes, and the faults they must not have.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bbm/ecc/Crc32.h"
#include "bbm/schemes/platform/FlashFxHeader.h"
#include "flashfx_decode.h"
#include "flashfx_fixture.h"

namespace {

using ffxdecode::Bytes;
using ffxdecode::Header33;

constexpr uint32_t kV33 = 0xCE, kBcm = 0xD0, kTera = 0x107;
// Set in the map words of the two header blocks. Other used words hold a bare block number: a bad
// reserved block its own, a replacement the user block it stands in for.
constexpr uint32_t kHdr = 0x10000000;

class FlashFx33 : public SchemeRig {
 protected:
  // The Tera scheme refuses to start without this setting, so the fixture supplies it; a test
  // below clears the settings to see that error.
  void SetUp() override { host_.settings["ECC store from"] = 20; }
  // The header is logical block 1022 of 1024, or 1023 for Tera, which keeps its header in the
  // upper block of the pair and the other one below.
  uint32_t HeaderLogical() const { return g_.imgBlocks - (id_ == kTera ? 1 : 2); }
  BadBlockMgr* Make(uint32_t id, const Geometry& g = Geometry()) {
    // HeaderLogical reads id_, so it has to be set before the image is prepared.
    id_ = id;
    Build(id, g);
    ImageWith(1, HeaderLogical());
    return m_;
  }
  // The pages of the header block that carry the header, as a socket gets them.
  std::vector<Bytes> HeaderPages(int dut, uint32_t reserve) {
    std::vector<Bytes> pages;
    // A header is 48 bytes plus one 4-byte map word per reserved block. For 26 blocks that is 152
    // bytes, one page; for 202 it is 856 bytes, so 512-byte pages 0 and 1 carry it and page 2 must
    // be back to data common to the sockets.
    const uint32_t h = 48 + 4 * reserve;
    for (uint32_t p = 0; p <= h / g_.mainBytes; ++p) {
      BadBlockMgr::DATA_MODE_E mode;
      const uint8_t* d = Page(HeaderLogical(), p, dut, &mode);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      pages.emplace_back(d, d + PageBytes());
    }
    BadBlockMgr::DATA_MODE_E mode;
    Page(HeaderLogical(), h / g_.mainBytes + 1, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    return pages;
  }
  Header33 HeaderOf(int dut, uint32_t reserve) {
    Bytes raw;
    for (const Bytes& p : HeaderPages(dut, reserve)) {
      // Puts 16-bit pages back in byte order and drops the spare, so that a header spanning pages
      // becomes one run of bytes for the decoder.
      Bytes plain = ffxdecode::Unswapped(p.data(), p.size(), g_.width == 16);
      raw.insert(raw.end(), plain.begin(), plain.begin() + g_.mainBytes);
    }
    return ffxdecode::DecodeHeader33(raw, reserve);
  }
  uint32_t id_ = kV33;
};

TEST_F(FlashFx33, HeaderBlocksMapAndFields) {
  Geometry maxed = Geometry();
  maxed.badMax = 40;
  Geometry small = Small512();
  struct Case {
    uint32_t id;
    const char* what;
    Geometry g;
    uint32_t maxAllowed;  // 0: none
    BlockList bad;
    uint32_t reserve, header, next;
    std::map<uint32_t, uint32_t> words;  // map word -> value besides the two header words
    std::map<uint32_t, uint32_t> repl;
  };
  // Map word k stands for block 1023 - k, so a bad 1020 shows as word 3 holding 1020. With 5, 6
  // and 1020 bad, 5 goes to 1021, 1020 is passed over and 6 goes to 1019. Tera takes neighbouring
  // blocks: with 1022 bad it leaves the good 1023 alone and uses 1021 and 1020. A "BB: max
  // allowed" of n gives n + 2 reserved blocks, 32 for 30.
  const Case cases[] = {
      {kV33, "no bad blocks", Geometry(), 0, {}, 26, 1022, 1023, {}, {}},
      {kV33, "x16", X16(), 0, {}, 26, 1022, 1023, {}, {}},
      {kV33, "last block bad", Geometry(), 0, {1023}, 26, 1021, 1022, {{0, 1023}}, {}},
      {kV33, "user block 5", Geometry(), 0, {5}, 26, 1022, 1023, {{2, 5}}, {{5, 1021}}},
      {kV33, "user blocks around a bad reserved one", Geometry(), 0, {5, 6, 1020}, 26, 1022, 1023,
       {{2, 5}, {3, 1020}, {4, 6}}, {{5, 1021}, {6, 1019}}},
      {kV33, "\"BB: max allowed\" 30", maxed, 30, {}, 32, 1022, 1023, {}, {}},
      {kV33, "header over two 512-byte pages", small, 200, {7}, 202, 1022, 1023, {{2, 7}}, {{7, 1021}}},
      {kBcm, "BCM5892", Geometry(), 0, {5}, 26, 1022, 1023, {{2, 5}}, {{5, 1021}}},
      {kTera, "Tera", Geometry(), 0, {}, 22, 1023, 1022, {}, {}},
      {kTera, "Tera, block 1022 bad", Geometry(), 0, {1022}, 22, 1021, 1020, {{1, 1022}}, {}},
      {kTera, "Tera, top bad", Geometry(), 0, {9, 1023}, 22, 1022, 1021, {{0, 1023}, {3, 9}}, {{9, 1020}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left over from an earlier case, this would change the reserve of those that rely on the
    // default.
    host_.settings.erase("BB: max allowed");
    if (c.maxAllowed) host_.settings["BB: max allowed"] = c.maxAllowed;
    host_.settings["Serial Number"] = 0x12345;
    Make(c.id, c.g);
    ASSERT_EQ(PowerUp({c.bad, {}, {}, {}}), 0);
    EXPECT_TRUE(host_.failReports.empty());
    Header33 h = HeaderOf(0, c.reserve);
    const uint32_t dev = c.g.devBlocks;
    EXPECT_TRUE(h.signature && h.crcOk && h.zerosOk);
    EXPECT_EQ(h.serial, 0x12345u);
    EXPECT_EQ(h.twelve, 12u);
    EXPECT_EQ(h.pagesPerBlock, c.g.pages);
    EXPECT_EQ(h.log2Page, c.g.mainBytes == 512 ? 9u : 11u);
    EXPECT_EQ(h.reserveBlocks, c.reserve);
    EXPECT_EQ(h.reserveBlocks2, c.reserve);
    EXPECT_EQ(h.firstReserved, dev - c.reserve);
    EXPECT_EQ(h.one, 1u);
    EXPECT_EQ(h.next, c.next);
    std::map<uint32_t, uint32_t> want = c.words;
    // The header words follow from the block numbers, so they are derived here and not listed per
    // case: block 1022 of 1024 gives word 1.
    want[dev - 1 - c.header] = c.header | kHdr;
    want[dev - 1 - c.next] = c.next | kHdr;
    std::map<uint32_t, uint32_t> got;
    for (uint32_t k = 0; k < h.map.size(); ++k)
      if (h.map[k] != 0xFFFFFFFF) got[k] = h.map[k];
    EXPECT_EQ(got, want);
    EXPECT_EQ(Phys(HeaderLogical(), 0), c.header);
    EXPECT_EQ(Phys(HeaderLogical(), 1), id_ == kTera ? 1023u : 1022u);
    for (auto& r : c.repl) {
      EXPECT_EQ(Phys(r.first, 0), r.second);
      EXPECT_EQ(Phys(r.first, 1), r.first);
    }
    EXPECT_EQ(m_->NumBlocksProgGet(), c.g.imgBlocks);
    // The whole reserve is left unprogrammed but the header block.
    for (uint32_t b = dev - c.reserve; b < dev; ++b)
      EXPECT_EQ(host_.BlockEnabled(1, b), b == HeaderLogical()) << b;
    EXPECT_TRUE(host_.BlockEnabled(1, dev - c.reserve - 1));
    // The rest of each header page is the image's.
    std::vector<Bytes> pages = HeaderPages(0, c.reserve);
    const uint8_t* img = image_.data();
    // Checked for this scheme alone, because the other two write tags and codes into the spare
    // area.
    if (c.id == kV33) {
      EXPECT_TRUE(std::equal(pages[0].begin() + c.g.mainBytes, pages[0].end(), img + c.g.mainBytes));
    }
  }
}

// One bit changed in the header changes its CRC, which is taken with its
// own field zero.
TEST_F(FlashFx33, CrcFollowsTheHeader) {
  Make(kV33);
  PowerUp({{}, {}, {}, {}});
  Bytes raw = HeaderPages(0, 26)[0];
  raw.resize(2048);
  ffxdecode::Header33 h = ffxdecode::DecodeHeader33(raw, 26);
  ASSERT_TRUE(h.crcOk);
  raw[9] ^= 0x10;
  EXPECT_FALSE(ffxdecode::DecodeHeader33(raw, 26).crcOk);
  // The digits 1 to 9 are the usual check input for CRC-32, with CBF43926 as the known result.
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(check, 9), 0xCBF43926u);
}

// Reference for the sector code of these schemes: bits 0-2 and 3-11 take the positions whose bit
// and byte index bits are 1, bits 12-14 and 15-23 those where they are 0. A lone bit 0 in byte 0
// gives FFF000. A byte with an even number of ones leaves the line bits alone.
uint32_t SwEccRef(const uint8_t* d) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < 512; ++i) {
    int h = 0;
    for (int j = 0; j < 8; ++j) {
      const int bit = (d[i] >> j) & 1;
      h ^= bit;
      if (!bit) continue;
      for (int c = 0; c < 3; ++c) r ^= uint32_t(((j >> c) & 1) ? 1u << c : 1u << (12 + c));
    }
    if (!h) continue;
    for (int k = 0; k < 9; ++k) r ^= ((i >> k) & 1) ? 1u << (3 + k) : 1u << (15 + k);
  }
  return r;
}

TEST_F(FlashFx33, SectorCodeMatchesItsDefinition) {
  std::vector<uint8_t> s(512, 0xFF);
  EXPECT_EQ(~NANDCalcSwEcc(s.data(), 512) & 0xFFFFFFu, 0xFFFFFFu);  // stored inverted: FF FF FF
  uint32_t x = 7;
  for (int round = 0; round < 30; ++round) {
    for (auto& b : s) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    // Every fourth round uses a sector with one set bit in place of random data; round 4 sets bit
    // 4 of byte 148. The comma keeps both expressions under the if.
    if (round % 4 == 0) std::fill(s.begin(), s.end(), 0), s[(round * 37) % 512] = uint8_t(1u << (round % 8));
    ASSERT_EQ(NANDCalcSwEcc(s.data(), 512), SwEccRef(s.data())) << round;
  }
}

TEST_F(FlashFx33, SpareTagsAndCodes) {
  struct Case {
    uint32_t id;
    const char* what;
    Geometry g;
    std::map<uint32_t, uint8_t> fixed;  // spare byte -> value, stored order
    uint32_t codesAt;
  };
  const Case cases[] = {
      {kBcm, "BCM5892 2048", Geometry(),
       {{1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}, {44, 0xC2}, {45, 0xC2}}, 32},
      {kBcm, "BCM5892 512", Small512(), {{0, 0x42}, {1, 0x64}, {2, 0xD9}, {3, 0x12}, {4, 0x0F}, {11, 0xE2}, {12, 0xE2}},
       8},
      {kTera, "Tera 2048", Geometry(),
       {{0, 0xFF}, {1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}, {44, 0xC2}, {45, 0xC2}}, 20},
      {kTera, "Tera 512", Small512(),
       {{0, 0x42}, {1, 0x64}, {2, 0xD9}, {3, 0x12}, {4, 0x0F}, {5, 0xFF}, {11, 0xC2}, {12, 0xC2}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.settings["ECC store from"] = c.codesAt;
    // Without the setting BCM5892 falls back to its own position, which codesAt gives as 32 or 8;
    // Tera needs the value set.
    if (c.id == kBcm) host_.settings.erase("ECC store from");
    Make(c.id, c.g);
    // An erased image spare, so that the tag code is the documented one.
    for (size_t p = 0; p < image_.size() / PageBytes(); ++p)
      std::fill_n(image_.begin() + p * PageBytes() + c.g.mainBytes, c.g.spareBytes, 0xFF);
    PowerUp({{}, {}, {}, {}});
    const Bytes page = HeaderPages(3, c.id == kTera ? 22 : 26)[0];
    const uint8_t* spare = page.data() + c.g.mainBytes;
    for (auto& f : c.fixed) {
      EXPECT_EQ(spare[f.first], f.second) << f.first;
    }
    for (uint32_t k = 0; k < c.g.mainBytes / 512; ++k) {
      // The code is stored inverted and lowest byte first, so an all-FF sector leaves FF FF FF.
      const uint32_t e = ~SwEccRef(page.data() + 512 * k);
      for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(spare[c.codesAt + 3 * k + b], uint8_t(e >> (8 * b))) << k;
      }
    }
  }
}

TEST_F(FlashFx33, SettingsAndLayoutsRefused) {
  Geometry tiny;
  // Equal to the default reserve of 26, so no user block remains.
  tiny.imgBlocks = 26;
  Geometry one;
  one.imgBlocks = 1;
  struct Case {
    uint32_t id;
    const char* what;
    Geometry g;
    std::map<std::string, uint32_t> settings;
    uint32_t code;
    const char* msg;
  };
  // Tera at 53 would need 53 + 4 * 3 = 65 bytes of a 64-byte spare.
  const Case cases[] = {
      {kV33, "reserve fills the image", tiny, {}, 553,
       "Reserved area of 26 blocks leaves no user blocks in the 26 image blocks"},
      {kV33, "one image block", one, {}, 553, "Image blks 1 leave no block for the header"},
      {kTera, "Tera without its setting", Geometry(), {}, 545, "<<ECC store from>> missed, check Database !!!"},
      {kTera, "Tera codes past the spare", Geometry(), {{"ECC store from", 53}}, 553,
       "ECC store from 53: the codes of 4 sectors pass the end of the 64-byte spare area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.settings.clear();
    for (auto& s : c.settings) host_.settings[s.first] = s.second;
    HostError e = BuildError(c.id, c.g);
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.msg, c.msg);
  }
  // BCM5892: a position whose codes or tag code would pass the spare end.
  for (uint32_t at : {50u, 51u}) {
    host_.settings.clear();
    host_.settings["ECC store from"] = at;
    Make(kBcm);
    // 50 is the last position accepted. 51 is not fatal here: the scheme warns and uses 32, where
    // Tera raises an error for a position past its limit.
    const bool ok = at == 50;
    EXPECT_EQ(Logged("WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"), !ok);
    EXPECT_TRUE(Logged(ok ? "ECC result store from #50 byte of spare area, 0 based.\n"
                          : "ECC result store from #32 byte of spare area, 0 based.\n"));
  }
}

TEST_F(FlashFx33, SocketsWithoutRoomFailAlone) {
  struct Case {
    uint32_t id;
    const char* what;
    BlockList bad;
    const char* line;
  };
  // Three bad blocks at the bottom of the reserve, which spans 998 to 1023, and 19 bad user
  // blocks.
  BlockList crowded = {998, 999, 1000};
  for (uint32_t b = 100; b < 119; ++b) crowded.push_back(b);
  const Case cases[] = {
      {kV33, "no upper header block", Range(1001, 23), "FAILED to found m_HeaderPhyBlockNext at dut2"},
      {kV33, "no lower header block", Range(1000, 23), "FAILED to found m_HeaderPhyBlock at dut2"},
      {kV33, "replacements past the reserve", crowded, "Reserved area too small for the bad blocks at dut2"},
      {kTera, "Tera without a header block", Range(1004, 20), "FAILED to found m_HeaderPhyBlockNext at dut2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.id);
    ASSERT_EQ(PowerUp({{}, {}, c.bad, {5}}), 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    // Bit 2 is socket 2, which these schemes also call dut2 in the log, counting from 0.
    EXPECT_EQ(host_.failReports[0].dutMask, 4u);
    EXPECT_TRUE(Logged(c.line));
    if (c.bad[0] < 1000) {
      EXPECT_EQ(Phys(c.bad[0], 2), c.bad[0]);
    }
    // Socket 3 is not held back: its block 5 goes to 1021, the first free block under the header
    // pair, and its header is complete, while the failed socket gets no header.
    EXPECT_EQ(Phys(5, 3), 1021u);
    EXPECT_TRUE(HeaderOf(3, id_ == kTera ? 22 : 26).crcOk);
    EXPECT_FALSE(HeaderOf(2, id_ == kTera ? 22 : 26).signature);
  }
  Make(kV33);
  host_.failAnswer = 0;
  EXPECT_EQ(PowerUp({{}, Range(1001, 23), {}, {}}), 1);
}

// Deletion must print the most derived destructor first and BadBlockMgr last, and bring the heap
// count back to the value taken before the first build. The debug text is cleared just before
// DeleteObj so that earlier output is not searched.
TEST_F(FlashFx33, DestructorsFreeEverything) {
  const std::pair<uint32_t, const char*> cases[] = {
      {kV33, "BBMgrDatalight_v33: dtor\nBadBlockMgr: dtor\n"},
      {kBcm, "BBMgrDatalight_v33_BCM5892 Destruct()\nBBMgrDatalight_v33: dtor\nBadBlockMgr: dtor\n"},
      {kTera, "BBMgr_Datalight_FlashFX_Tera: dtor\nBadBlockMgr: dtor\n"},
  };
  long heap = ose_sim::heap_live_blocks();
  for (auto& c : cases) {
    Make(c.first, X16());
    PowerUp({{3}, {}, {}, {}});
    ose_sim::debug_clear();
    m_->DeleteObj();
    m_ = nullptr;
    EXPECT_NE(ose_sim::debug_text().find(c.second), std::string::npos) << c.first;
    EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
  }
}

}  // namespace
