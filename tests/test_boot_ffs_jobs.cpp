// Whole jobs of the boot-ROM and flash-file-system schemes on the simulated
// programmer, four sockets with different factory bad blocks. The devices
// are read back with the test's own decoders: the block-map pages, the
// dBBM5.00 headers and the OKNFS system blocks must say what their format
// says, and every image block must be found where they say it is.
//
// The user blocks come from a window at the image's start; the reserved
// blocks at the device end (block-map pages, header blocks) from a second
// window there, programmed in the same power-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/platform/Monahans_BCH.h"
#include "bbm/schemes/platform/FlashFxBmp.h"
#include "flashfx_decode.h"
#include "icera_decode.h"
#include "monahans_decode.h"
#include "pantech_decode.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace jobrig;
using ffxdecode::Bytes;

constexpr uint32_t kUserBlocks = 12;
// Under the emulated target the first scheme of each family shows the byte
// order; the others differ only in bytes the scheme-level tests check there.
#if defined(LM_TARGET_BUILD)
constexpr size_t kSchemesPerFamily = 1;
#else
constexpr size_t kSchemesPerFamily = 4;
#endif

struct Scheme {
  uint32_t id;
  const char* name;
  std::map<std::string, long> settings;
};

class BootFfsJob : public ::testing::Test {
 protected:
  // Socket s (1-4) -> factory bad blocks.
  void Start(const Scheme& sc, const std::map<int, std::set<uint32_t>>& bad) {
    rig_.reset();  // one programmer at a time: the module's wrapper is one per process
    bad_.clear();
    rig_ = std::make_unique<Rig>(sim::engines::kAccelerated);
    rig_->Start();
    rig_->Scheme(int(sc.id));
    rig_->Set("Disable Zephyr-Feed", 1);
    for (auto& s : sc.settings) rig_->Set(s.first, s.second);
    img_ = MakeImage(kUserBlocks, sc.id);
    rig_->Image(img_);
    for (auto& b : bad)
      for (uint32_t blk : b.second) {
        rig_->Socket(b.first).FactoryBadSet(blk);
        bad_[b.first].insert(blk);
      }
  }
  sim::JobResult Window(std::vector<sim::Step> steps, uint32_t start, uint32_t blocks) {
    sim::JobSpec spec;
    spec.steps = std::move(steps);
    spec.windowStartBlock = start;
    spec.windowBlocks = blocks;
    return sim::RunJob(rig_->Prog(), spec);
  }
  // The user window, then (when tailBlocks) the window at `tail`.
  void Run(uint32_t tail, uint32_t tailBlocks) {
    using S = sim::Step;
    sim::JobResult a = Window({S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify},
                              0, kUserBlocks);
    ASSERT_TRUE(a.pass) << Describe(a);
    if (tailBlocks) {
      sim::JobResult b = Window({S::Program, S::Verify}, tail, tailBlocks);
      ASSERT_TRUE(b.pass) << Describe(b);
    }
    sim::JobResult c = Window({S::PowerDown}, 0, kUserBlocks);
    ASSERT_TRUE(c.pass) << Describe(c);
  }
  Bytes PageOf(int socket, uint32_t block, uint32_t page) {
    Bytes b(kPage);
    rig_->Socket(socket).PageGet(block, page, b.data());
    return b;
  }
  // Every page of the physical block holds image block `logical`.
  ::testing::AssertionResult Holds(int socket, uint32_t phys, uint32_t logical) {
    for (uint32_t p = 0; p < kPages; ++p) {
      Bytes got = PageOf(socket, phys, p);
      if (std::memcmp(got.data(), ImagePage(img_, logical, p), kPage) != 0)
        return ::testing::AssertionFailure() << "socket " << socket << " block " << phys << " page " << p
                                             << " is not image block " << logical;
    }
    return ::testing::AssertionSuccess();
  }
  bool Bad(int socket, uint32_t b) { return bad_[socket].count(b) != 0; }

  std::unique_ptr<Rig> rig_;
  std::vector<uint8_t> img_;
  std::map<int, std::set<uint32_t>> bad_;
};

const std::map<int, std::set<uint32_t>> kBad = {
    {1, {}}, {2, {3, 1023}}, {3, {5, 9, 1020}}, {4, {1, 7, 1022}}};

// FlashFX 3.0/4.1: the two BMP copies in the RBA, the reserve map, and
// every user block in its replacement.
TEST_F(BootFfsJob, FlashFxBlockMapPagesAndReplacements) {
  const Scheme schemes[] = {
      {0x4C, "3.0", {}},
      {0x8E, "MarvelECC", {}},
      {0xD2, "4.1", {{"ECC1 store from", 20}, {"ECC2 store from", 8}}},
      {0xD4, "4.1 OMAP", {}},
  };
  for (size_t i = 0; i < std::min(std::size(schemes), kSchemesPerFamily); ++i) {
    const Scheme& sc = schemes[i];
    SCOPED_TRACE(sc.name);
    Start(sc, kBad);
    Run(1000, 2);
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      // Find the copies: page 0 of the RBA blocks with the signature.
      std::map<uint32_t, ffxdecode::Bmp> found;
      for (uint32_t b = 1000; b < 1024; ++b) {
        if (Bad(s, b)) continue;
        Bytes p0 = PageOf(s, b, 0);
        ffxdecode::Bmp bmp = ffxdecode::DecodeBmp(p0.data(), 2048, 64, false);
        if (!bmp.signature) continue;
        found[b] = bmp;
        for (uint32_t p = 1; p < kPages; ++p) {
          EXPECT_TRUE(rig_->Socket(s).PageErased(b, p) || PageOf(s, b, p) == Bytes(kPage, 0xFF));
        }
      }
      ASSERT_EQ(found.size(), 2u);
      const uint32_t copy0 = found.begin()->first;
      ASSERT_EQ(std::next(found.begin())->first, copy0 + 1);
      const ffxdecode::Bmp& bmp = found.begin()->second;
      EXPECT_EQ(bmp.copyFlag, 0x0000);
      EXPECT_EQ(found[copy0 + 1].copyFlag, 0xFFFF);
      EXPECT_EQ(found[copy0 + 1].map, bmp.map);
      EXPECT_TRUE(bmp.parityOk && bmp.fillOk);
      EXPECT_EQ(bmp.rbaStart, 1000u);
      EXPECT_EQ(bmp.reserved, 24u);
      EXPECT_EQ(bmp.sizeCode, 17u);
      EXPECT_EQ(bmp.pageClass, 2048);
      // The map, entry k for block 1023 - k.
      std::set<uint32_t> replaced;
      for (uint32_t k = 0; k < bmp.map.size(); ++k) {
        const uint32_t v = bmp.map[k], blk = 1023 - k;
        if (k >= 24) {
          EXPECT_EQ(v, 0xFFFFFFFFu) << k;
          continue;
        }
        if (blk == copy0 || blk == copy0 + 1) {
          EXPECT_EQ(v, 0x7FFFFFFFu) << k;
        } else if (v == 0xFFFFFFFFu) {
          // The 3.0 walk marks every bad reserved block.
          if (sc.id != 0x8E) {
            EXPECT_FALSE(Bad(s, blk)) << blk;
          }
        } else if (v == 0x7FFFFFFEu) {
          EXPECT_TRUE(Bad(s, blk) || (sc.id == 0x8E && blk > copy0 + 1)) << blk;
        } else if (v & 0x80000000u) {
          const uint32_t user = v & 0x7FFFFFFF;
          EXPECT_TRUE(Bad(s, user)) << user;
          EXPECT_FALSE(Bad(s, blk));
          replaced.insert(user);
          if (user < kUserBlocks) {
            EXPECT_TRUE(Holds(s, blk, user));
          }
        } else {
          ADD_FAILURE() << "entry " << k << " holds " << v;
        }
      }
      for (uint32_t b : bad_[s])
        if (b < 1000) {
          EXPECT_TRUE(replaced.count(b)) << b;
        }
      for (uint32_t l = 0; l < kUserBlocks; ++l)
        if (!Bad(s, l)) {
          EXPECT_TRUE(Holds(s, l, l));
        }
      // The spare of the map page as each scheme writes it.
      const Bytes p0 = PageOf(s, copy0, 0);
      const uint8_t* spare = p0.data() + 2048;
      if (sc.id == 0x8E) {
        for (int k = 0; k < 4; ++k) {
          uint8_t e[6];
          ECC_Monahans_6BYTE(p0.data() + 512 * k, e, 1);
          EXPECT_EQ(Bytes(spare + 40 + 6 * k, spare + 46 + 6 * k), Bytes(e, e + 6)) << k;
        }
      } else if (sc.id == 0xD2) {
        EXPECT_EQ(spare[7], 0x0F);
        EXPECT_EQ(Bytes(spare + 20, spare + 32), Bytes(spare + 8, spare + 20));  // the two copies
      } else if (sc.id == 0xD4) {
        EXPECT_EQ(spare[3], 0x00);
      } else {
        EXPECT_EQ(Bytes(spare, spare + 64), Bytes(64, 0xFF));
      }
    }
  }
}

// FlashFX 3.3 family: the dBBM5.00 header in its block, the replacement of
// each bad user block, the reserve left unprogrammed.
TEST_F(BootFfsJob, FlashFx33HeadersAndReplacements) {
  const Scheme schemes[] = {
      {0xCE, "3.3", {{"Serial Number", 77}}},
      {0xD0, "BCM5892", {}},
      {0x107, "Tera", {{"ECC store from", 8}}},
  };
  for (size_t i = 0; i < std::min(std::size(schemes), kSchemesPerFamily); ++i) {
    const Scheme& sc = schemes[i];
    SCOPED_TRACE(sc.name);
    const bool tera = sc.id == 0x107;
    const uint32_t reserve = tera ? 22 : 26, hl = tera ? 1023 : 1022;
    Start(sc, kBad);
    Run(hl, 1);
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      uint32_t header = 0;
      int copies = 0;
      for (uint32_t b = 1024 - reserve; b < 1024; ++b) {
        if (Bad(s, b)) continue;
        Bytes p0 = PageOf(s, b, 0);
        if (std::memcmp(p0.data(), "dBBM5.00", 8) == 0) {
          header = b;
          ++copies;
        }
      }
      ASSERT_EQ(copies, 1);
      const Bytes p0 = PageOf(s, header, 0);
      ffxdecode::Header33 h = ffxdecode::DecodeHeader33(Bytes(p0.begin(), p0.begin() + 2048), reserve);
      EXPECT_TRUE(h.crcOk && h.zerosOk);
      EXPECT_EQ(h.serial, sc.id == 0xCE ? 77u : 0u);
      EXPECT_EQ(h.reserveBlocks, reserve);
      EXPECT_EQ(h.firstReserved, 1024 - reserve);
      EXPECT_EQ(h.pagesPerBlock, 64u);
      EXPECT_EQ(h.log2Page, 11u);
      EXPECT_EQ(h.map[1023 - header], header | 0x10000000u);
      EXPECT_EQ(h.map[1023 - h.next], h.next | 0x10000000u);
      EXPECT_FALSE(Bad(s, h.next));
      // The header block is the top good one (Tera) or the good one below
      // the top good one (3.3).
      uint32_t top = 1023;
      while (Bad(s, top)) --top;
      if (tera) {
        if (Bad(s, 1022) && !Bad(s, 1023)) top = 1021;
        EXPECT_EQ(header, top);
      } else {
        EXPECT_EQ(h.next, top);
      }
      // The rest of the header block: the image does not reach it, so it
      // is written at the first pass as blank pages, and the window over it
      // does not write it again.
      for (uint32_t p = 1; p < kPages; ++p) EXPECT_EQ(PageOf(s, header, p), Bytes(kPage, 0xFF)) << p;
      for (uint32_t k = 0; k < reserve; ++k) {
        const uint32_t v = h.map[k], blk = 1023 - k;
        if (v == 0xFFFFFFFFu || (v >> 28) == 1) continue;
        EXPECT_TRUE(Bad(s, v)) << v;
        if (v == blk) continue;  // a bad reserved block
        EXPECT_FALSE(Bad(s, blk));
        if (v < kUserBlocks) {
          EXPECT_TRUE(Holds(s, blk, v));
        }
      }
      for (uint32_t b : bad_[s])
        if (b < kUserBlocks) {
          bool listed = false;
          for (uint32_t v : h.map) listed |= v == b;
          EXPECT_TRUE(listed) << b;
        }
      for (uint32_t l = 0; l < kUserBlocks; ++l)
        if (!Bad(s, l)) {
          EXPECT_TRUE(Holds(s, l, l));
        }
      // Unused reserved blocks stay erased.
      for (uint32_t k = 0; k < reserve; ++k)
        if (h.map[k] == 0xFFFFFFFFu && !Bad(s, 1023 - k)) {
          EXPECT_TRUE(rig_->Socket(s).PageErased(1023 - k, 0)) << k;
        }
      const uint8_t* spare = p0.data() + 2048;
      if (sc.id == 0xD0) {
        EXPECT_EQ(Bytes(spare + 1, spare + 6), (Bytes{0x0F, 0x42, 0x64, 0xD9, 0x12}));
      }
      if (tera) {
        EXPECT_EQ(Bytes(spare + 44, spare + 46), (Bytes{0xC2, 0xC2}));
      }
    }
  }
}

// Pantech: the OKNFS system block in pages 0-7 of block 0 of each socket,
// the area-0 walk and its record.
TEST_F(BootFfsJob, PantechSystemBlocks) {
  const Scheme sc = {0x76,
                     "Pantech",
                     {{"Pantech_Skip: Boot and DMSS Size (in blocks)", 8},
                      {"Pantech_Skip: Data 1 Size (in blocks)", 4},
                      {"Pantech_Skip: Data 2 Size (in blocks)", 0}}};
  Start(sc, {{1, {}}, {2, {3}}, {3, {5, 6}}, {4, {1, 380}}});
  Run(0, 0);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    std::vector<pantech::Bytes> pages;
    for (uint32_t p = 0; p < 8; ++p) pages.push_back(PageOf(s, 0, p));
    pantech::SysBlock sys = pantech::Decode(pages);
    EXPECT_TRUE(sys.parityOk && sys.movedOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sys.bytes.data())), "OKNFS_SYS_FAT_100S");
    bool framed = false;
    std::vector<uint32_t> walked;
    for (uint32_t b : bad_[s])
      if (b < 8 + walked.size()) walked.push_back(b);
    EXPECT_EQ(pantech::Record(sys, 0xA00, &framed), walked);
    EXPECT_TRUE(framed);
    // Area 0 placed by skipping; page 8 on of block 0 is the image's.
    uint32_t phys = 0;
    for (uint32_t l = 0; l < 8; ++l, ++phys) {
      while (Bad(s, phys)) ++phys;
      for (uint32_t p = l == 0 ? 8 : 0; p < kPages; ++p)
        ASSERT_EQ(PageOf(s, phys, p), Bytes(ImagePage(img_, l, p), ImagePage(img_, l, p) + kPage)) << l << " " << p;
    }
    // The rest of area 0 stays erased.
    EXPECT_TRUE(rig_->Socket(s).PageErased(phys + 1, 0));
  }
}

// PXA3xx relocation tables: per socket the NR table in the last page of
// block 0 with its spare code, and every bad user block in its replacement.
TEST_F(BootFfsJob, MonahansRelocationTables) {
  using namespace nrdecode;
  const Scheme schemes[] = {
      {kMon, "Monahans BBM", {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}},
      {kBch, "BCH", {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}},
      {kBootRom, "Boot Rom", {{"RBA area: Number of blocks", 16}, {"Reserved block direction", 0},
                              {"RBA area: Start block", 1008}}},
      {kAtmel, "AtmelECC", {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}},
  };
  for (size_t i = 0; i < std::min(std::size(schemes), kSchemesPerFamily); ++i) {
    const Scheme& sc = schemes[i];
    SCOPED_TRACE(sc.name);
    Start(sc, kBad);
    Run(0, 0);
    const bool up = sc.id == kBootRom;
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      const Bytes t = PageOf(s, 0, kPages - 1);
      const Nr nr = DecodeNr(t.data(), 16, false);
      EXPECT_EQ(nr.sig, 0x524Eu);
      ASSERT_EQ(nr.n, bad_[s].size());
      EXPECT_TRUE(nr.padOk);
      // The replacements, walked as the boot ROM's pool says: the last 16
      // blocks, upward for "Boot Rom".
      const uint32_t first = 1008, end = 1024;
      uint32_t c = up ? first : end - 1;
      size_t j = 0;
      for (uint32_t b : bad_[s]) {
        while (Bad(s, c)) c = up ? c + 1 : c - 1;
        const uint32_t repl = c;
        c = up ? c + 1 : c - 1;
        EXPECT_EQ(nr.entries[j].first, b);
        EXPECT_EQ(nr.entries[j].second, b >= first ? 0xFFFFu : repl) << b;
        if (b < kUserBlocks) {
          EXPECT_TRUE(Holds(s, repl, b));
        }
        ++j;
      }
      const uint8_t* img = ImagePage(img_, 0, kPages - 1);
      EXPECT_EQ(Bytes(t.begin() + 68, t.begin() + 2048), Bytes(img + 68, img + 2048));
      EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpareCode(sc.id, t.data(), false));
      for (uint32_t l = 1; l < kUserBlocks; ++l)
        if (!Bad(s, l)) {
          EXPECT_TRUE(Holds(s, l, l));
        }
    }
  }
}

// The relocation table's own example on a device: bad blocks 5 and 9 with
// the pool blocks 1021 and 1023 bad too (R = 4), the other sockets clean.
TEST_F(BootFfsJob, MonahansTableExampleOnTheDevice) {
  using namespace nrdecode;
  Start({kMon, "Monahans BBM", {{"MON: Number of Reserved blocks", 4}, {"Spare area", 1}}},
        {{1, {}}, {2, {5, 9, 1021, 1023}}, {3, {}}, {4, {}}});
  Run(0, 0);
  const Bytes t = PageOf(2, 0, kPages - 1);
  char hex[48];
  int at = 0;
  for (int k = 0; k < 20; ++k)
    at += std::snprintf(hex + at, sizeof hex - at, k % 4 == 3 && k < 19 ? "%02X " : "%02X", t[k]);
  EXPECT_STREQ(hex, "4E520400 0500FE03 0900FC03 FD03FFFF FF03FFFF");
  EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpareCode(kMon, t.data(), false));
  EXPECT_TRUE(Holds(2, 1022, 5));
  EXPECT_TRUE(Holds(2, 1020, 9));
  const Bytes clean = PageOf(1, 0, kPages - 1);
  EXPECT_EQ(Bytes(clean.begin(), clean.begin() + 20),
            (Bytes{0x4E, 0x52, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF}));
}

// The composite: blocks 0-5 under the relocation table (its pool the last 5
// blocks), 6-1018 under FlashFX 4.1; the three objects fit the module's
// aligned buffer beside the algorithm and the engine driver.
TEST_F(BootFfsJob, MonahansFx41MixSplit) {
  using namespace nrdecode;
  Start({0xEC, "mix", {{"MON: Number of Reserved blocks", 5}}}, kBad);
  Run(996, 2);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const Bytes t = PageOf(s, 0, kPages - 1);
    const Nr nr = DecodeNr(t.data(), 5, false);
    EXPECT_EQ(nr.sig, 0x524Eu);
    std::vector<uint32_t> mine;
    for (uint32_t b : bad_[s])
      if (b < 6 || b >= 1019) mine.push_back(b);
    ASSERT_EQ(nr.n, mine.size());
    uint32_t c = 1023;
    for (size_t j = 0; j < mine.size(); ++j) {
      while (Bad(s, c)) --c;
      EXPECT_EQ(nr.entries[j].first, mine[j]);
      EXPECT_EQ(nr.entries[j].second, mine[j] >= 1019 ? 0xFFFFu : c);
      if (mine[j] < 6) {
        EXPECT_TRUE(Holds(s, c, mine[j]));
      }
      --c;
    }
    // "Spare area" is off: the table page keeps the image's spare.
    const uint8_t* img = ImagePage(img_, 0, kPages - 1);
    EXPECT_EQ(Bytes(t.begin() + 24, t.end()), Bytes(img + 24, img + kPage));
    // The two map copies in the file system's reserve, 4.1 numbers + 6.
    std::map<uint32_t, ffxdecode::Bmp> found;
    for (uint32_t b = 996; b < 1019; ++b) {
      if (Bad(s, b)) continue;
      Bytes p0 = PageOf(s, b, 0);
      ffxdecode::Bmp bmp = ffxdecode::DecodeBmp(p0.data(), 2048, 64, false);
      if (!bmp.signature) continue;
      EXPECT_EQ(Bytes(p0.begin() + 2048, p0.begin() + 2056), (Bytes{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB}));
      found[b] = bmp;
    }
    ASSERT_EQ(found.size(), 2u);
    const ffxdecode::Bmp& bmp = found.begin()->second;
    EXPECT_EQ(bmp.rbaStart, 990u);
    std::set<uint32_t> replaced;
    for (uint32_t k = 0; k < bmp.map.size(); ++k) {
      const uint32_t v = bmp.map[k];
      if ((v & 0x80000000u) && (v & 0x7FFFFFFFu) < 990) {
        const uint32_t user = (v & 0x7FFFFFFF) + 6;
        replaced.insert(user);
        if (user < kUserBlocks) {
          EXPECT_TRUE(Holds(s, 1012 - k + 6, user));
        }
      }
    }
    for (uint32_t b : bad_[s])
      if (b >= 6 && b < 996) {
        EXPECT_TRUE(replaced.count(b)) << b;
      }
    for (uint32_t l = 1; l < kUserBlocks; ++l)
      if (!Bad(s, l)) {
        EXPECT_TRUE(Holds(s, l, l));
      }
  }
}

// ICERA: per socket the header copies (device size, copy index, boot-copy
// blocks, checksum), the bitmaps and both pages' codes; the boot copies
// skipped around bad blocks. A second power-up reads the bitmaps back:
// sound, with one copy damaged, and with every copy of a socket damaged.
TEST_F(BootFfsJob, IceraHeadersBitmapsAndReadBack) {
  using namespace iceradecode;
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {5, 1023}}, {3, {9, 20}}, {4, {4, 6, 700}}};
  const Scheme schemes[] = {{kIcera, "ICERA", {}}, {kIcera4, "ICERA 4bit", {}}};
  for (size_t i = 0; i < std::min(std::size(schemes), kSchemesPerFamily); ++i) {
    const Scheme& sc = schemes[i];
    SCOPED_TRACE(sc.name);
    Start(sc, bad);
    Run(0, 0);
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      std::vector<uint32_t> boot;
      for (uint32_t b = 4; boot.size() < 4; ++b)
        if (!Bad(s, b)) boot.push_back(b);
      for (uint32_t copy = 0; copy < 4; ++copy) {
        const Bytes t = PageOf(s, copy, 0);
        const Header h = DecodeHeader(t);
        EXPECT_TRUE(h.checksumOk);
        EXPECT_EQ(h.blocks, 1024u);
        EXPECT_EQ(h.copy, copy);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(h.boot[k], boot[k]) << k;
        if (sc.id == kIcera4) {
          EXPECT_EQ(h.boot[4], boot[3]);
        }
        EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpare(sc.id, t, 2048));
        const Bytes bm = PageOf(s, copy, 1);
        EXPECT_EQ(DecodeBitmap(bm, 2048, 1024), bad_[s]);
        EXPECT_EQ(Bytes(bm.begin() + 2048, bm.end()), ExpectedSpare(sc.id, bm, 2048));
        EXPECT_EQ(std::memcmp(PageOf(s, copy, 2).data(), ImagePage(img_, copy, 2), kPage), 0);
      }
      for (uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(Holds(s, boot[k], 4 + k));
      for (uint32_t b = boot.back() + 1; b < 16; ++b)
        if (!Bad(s, b)) {
          EXPECT_TRUE(rig_->Socket(s).PageErased(b, 0)) << b;
        }
    }
    using S = sim::Step;
    // The table style, read when the job initialises; a refused table
    // fails the sockets.
    rig_->Set("bad block detection", 1);
    sim::JobResult again = Window({S::Initialize, S::PowerUp, S::Verify, S::PowerDown}, 0, kUserBlocks);
    EXPECT_TRUE(again.pass) << Describe(again);
    // Socket 3's copy 1 damaged: the other copies hold (the verify of that
    // page would fail, so only the power-up runs).
    Bytes p = PageOf(3, 1, 1);
    p[1] ^= 0x40;
    rig_->Socket(3).PageSet(1, 1, p.data());
    again = Window({S::PowerUp}, 0, kUserBlocks);
    EXPECT_TRUE(again.pass) << Describe(again);
    // Every copy of socket 3 damaged: the table is refused.
    for (uint32_t c : {0u, 2u, 3u}) {
      p = PageOf(3, c, 1);
      p[1] ^= 0x40;
      rig_->Socket(3).PageSet(c, 1, p.data());
    }
    again = Window({S::PowerUp}, 0, kUserBlocks);
    EXPECT_FALSE(again.pass) << Describe(again);
    const auto& log = rig_->Host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "BB_TableAnalyzeResult ECC mismatch!\n"), log.end());
    rig_->Set("bad block detection", 0);
  }
}

// TI X-Loader: small windows (image 1 in 0-3, padding 4-5; image 2 in 6-9,
// padding 10-11; file system from 12), bad blocks inside each window and
// at its edges, and the block-map page in the partition's numbers.
TEST_F(BootFfsJob, TiXLoaderWindowsAndFileSystem) {
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {3, 7, 1023}}, {3, {5, 6, 13}}, {4, {4, 11, 14}}};
  Start({0x8D, "TI", {{"TI Partition: 2nd Image Start Block", 6}, {"TI Partition: FS Image Start Block", 12},
                      {"TI Partition: 1st Image Code Size (blocks)", 4}, {"TI Partition: 2nd Image Code Size (blocks)", 4}}},
        bad);
  img_ = MakeImage(16, 0x8D);
  rig_->Image(img_);
  using S = sim::Step;
  sim::JobResult a = Window({S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify}, 0, 16);
  ASSERT_TRUE(a.pass) << Describe(a);
  const uint32_t u = 1024 - 20;  // U: image blocks less the reserve
  sim::JobResult b = Window({S::Program, S::Verify}, u, 2);
  ASSERT_TRUE(b.pass) << Describe(b);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    // Each image from its window's start, past the bad blocks.
    for (uint32_t w : {0u, 6u}) {
      uint32_t p = w;
      for (uint32_t l = w; l < w + 4; ++l, ++p) {
        while (Bad(s, p)) ++p;
        EXPECT_LT(p, w + 6);
        EXPECT_TRUE(Holds(s, p, l));
      }
      for (; p < w + 6; ++p)
        if (!Bad(s, p)) {
          EXPECT_TRUE(rig_->Socket(s).PageErased(p, 0)) << p;
        }
    }
    // The map page, fields counted from block 12: F = 1012, R' = 23.
    std::map<uint32_t, ffxdecode::Bmp> found;
    for (uint32_t blk = 1004; blk < 1024; ++blk) {
      if (Bad(s, blk)) continue;
      const Bytes p0 = PageOf(s, blk, 0);
      ffxdecode::Bmp bmp = ffxdecode::DecodeBmp(p0.data(), 2048, 64, false);
      if (bmp.signature) found[blk] = bmp;
    }
    ASSERT_EQ(found.size(), 2u);
    const ffxdecode::Bmp& bmp = found.begin()->second;
    EXPECT_TRUE(bmp.parityOk);
    EXPECT_EQ(bmp.rbaStart, 989u);
    EXPECT_EQ(bmp.reserved, 23u);
    std::set<uint32_t> replaced;
    for (uint32_t k = 0; k < bmp.map.size(); ++k) {
      const uint32_t v = bmp.map[k];
      if (v == 0xFFFFFFFFu || v == 0x7FFFFFFFu || v == 0x7FFFFFFEu) continue;
      const uint32_t rel = v & 0x7FFFFFFFu;
      EXPECT_EQ(ffx::BitCount(v) & 1u, 1u) << k;  // odd parity
      replaced.insert(rel + 12);
      if (rel + 12 < 16) {
        EXPECT_TRUE(Holds(s, 1023 - k, rel + 12));
      }
    }
    std::set<uint32_t> fsBad;
    for (uint32_t blk : bad_[s])
      if (blk >= 12 && blk < 1004) fsBad.insert(blk);
    EXPECT_EQ(replaced, fsBad);
    for (uint32_t l = 12; l < 16; ++l)
      if (!Bad(s, l)) {
        EXPECT_TRUE(Holds(s, l, l));
      }
  }
}

// ICERA with one bad header block tolerated: the blank check leaves it out
// on that socket, nothing is programmed into it there, the other copies
// carry the socket's bitmap, and a second power-up reads them back.
TEST_F(BootFfsJob, IceraToleratedHeaderBlock) {
  using namespace iceradecode;
  Start({kIcera, "ICERA", {{"ICERA: Max BB in Header Area", 1}}}, {{1, {}}, {2, {2}}, {3, {}}, {4, {}}});
  using S = sim::Step;
  sim::JobResult a =
      Window({S::Initialize, S::PowerUp, S::BlankCheck, S::Erase, S::Program, S::Verify, S::PowerDown}, 0, kUserBlocks);
  ASSERT_TRUE(a.pass) << Describe(a);
  for (int s : {1, 3, 4}) EXPECT_TRUE(DecodeHeader(PageOf(s, 2, 0)).checksumOk) << s;
  // Socket 2's block 2 still holds only its factory mark.
  Bytes marked(kPage, 0xFF);
  marked[2048] = 0x00;
  for (uint32_t p = 0; p < kPages; ++p) {
    if (p <= 1) {
      EXPECT_EQ(PageOf(2, 2, p), marked) << p;
    } else {
      EXPECT_TRUE(rig_->Socket(2).PageErased(2, p)) << p;
    }
  }
  for (uint32_t c : {0u, 1u, 3u}) {
    const Bytes bm = PageOf(2, c, 1);
    EXPECT_EQ(DecodeBitmap(bm, 2048, 1024), (std::set<uint32_t>{2})) << c;
    EXPECT_EQ(Bytes(bm.begin() + 2048, bm.end()), ExpectedSpare(kIcera, bm, 2048)) << c;
  }
  // The copy that was never written counts as absent on its socket.
  rig_->Set("bad block detection", 1);
  sim::JobResult again = Window({S::Initialize, S::PowerUp, S::Verify, S::PowerDown}, 0, kUserBlocks);
  EXPECT_TRUE(again.pass) << Describe(again);
  rig_->Set("bad block detection", 0);
}

}  // namespace
