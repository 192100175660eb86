// The MediaTek sector codes and spare layouts against bit-by-bit references,
// and "MTK File Trans format" at scheme level: placement, the rebuilt pages
// read back by the test's own decoder, and the faults a bad image or job
// must not cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/schemes/platform/MtkShared.h"
#include "flashfx_fixture.h"
#include "hex_text.h"
#include "mtk_ref.h"
#include "scheme_examples.h"

SCHEME_CONFORMANCE_WAIVER(0x63, scheme_examples::Promise::ReadBack,
                          "the boot table, block-table and pattern pages carry each socket's physical blocks "
                          "and new spare bytes in place of the image's");
SCHEME_CONFORMANCE_WAIVER(0x9D, scheme_examples::Promise::ReadBack,
                          "the boot table, FOTA super block, block-table and pattern pages carry each socket's "
                          "physical blocks and new spare bytes in place of the image's");

namespace {

std::string Hex(const uint8_t* p, size_t n) { return HexText(p, n); }

uint32_t Rand(uint32_t& x) { return (x = x * 1103515245u + 12345u) >> 16; }

TEST(MtkEcc, CheckValues) {
  uint8_t e[4];
  std::vector<uint8_t> d(512, 0xFF);
  GetECCVal(d.data(), e);
  EXPECT_EQ(Hex(e, 4), "00 00 00 00");
  d.assign(512, 0);
  GetECCVal(d.data(), e);
  EXPECT_EQ(Hex(e, 4), "00 00 00 00");
  make_ecc_256_ECC2(e, d.data());
  EXPECT_EQ(Hex(e, 3), "7F F7 FF");
  make_ecc_8_ECC2(e, d.data());
  EXPECT_EQ(Hex(e, 2), "7F 7F");
  d[0] = 1;
  GetECCVal(d.data(), e);
  EXPECT_EQ(Hex(e, 4), "FF 0F 00 00");
  make_ecc_256_ECC2(e, d.data());
  EXPECT_EQ(Hex(e, 3), "00 07 FF");
  make_ecc_8_ECC2(e, d.data());
  EXPECT_EQ(Hex(e, 2), "00 7F");
  d[0] = 0, d[511] = 0x80;
  GetECCVal(d.data(), e);
  EXPECT_EQ(Hex(e, 4), "00 00 FF 0F");
  d.assign(256, 0xFF);
  d[255] = 0x7F;
  make_ecc_256_ECC2(e, d.data());
  EXPECT_EQ(Hex(e, 3), "7F F0 00");
  const uint8_t abc[8] = {'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  make_ecc_8_ECC2(e, abc);
  EXPECT_EQ(Hex(e, 2), "74 74");
  for (int b = 0; b < 256; ++b) ASSERT_EQ(XORTable[b], mtkref::Par(uint32_t(b))) << b;
}

TEST(MtkEcc, GeneratorsMatchTheBitLoops) {
  uint32_t x = 11;
  std::vector<uint8_t> d(512);
  for (int round = 0; round < 64; ++round) {
    for (auto& b : d) b = uint8_t(Rand(x));
    if (round < 8) {  // single-bit sectors
      d.assign(512, 0);
      d[Rand(x) % 512] = uint8_t(1u << (round % 8));
    }
    uint8_t e[4];
    GetECCVal(d.data(), e);
    ASSERT_EQ(std::vector<uint8_t>(e, e + 4), mtkref::Ecc512(d.data())) << round;
    make_ecc_256_ECC2(e, d.data() + 256);
    ASSERT_EQ(std::vector<uint8_t>(e, e + 3), mtkref::Ecc256(d.data() + 256)) << round;
    make_ecc_8_ECC2(e, d.data() + 8 * (round % 64));
    ASSERT_EQ(std::vector<uint8_t>(e, e + 2), mtkref::Ecc8(d.data() + 8 * (round % 64))) << round;
  }
}

struct LayoutCase {
  uint32_t mainBytes, spareBytes;
  bool large, fs;
  unsigned fsSectors;
  bool two;
};

TEST(MtkSpare, LayoutsTouchOnlyTheirBytes) {
  const LayoutCase cases[] = {
      {2048, 64, true, false, 2, false}, {2048, 64, true, true, 2, false}, {2048, 64, true, true, 4, false},
      {512, 16, false, false, 2, false}, {512, 16, false, true, 2, false}, {2048, 64, true, false, 4, true},
      {2048, 64, true, true, 2, true},   {2048, 64, true, true, 4, true},  {512, 16, false, true, 2, true},
      {2048, 64, false, false, 2, false},  // an x16 page of 1024 words is small for the older pair
  };
  uint32_t x = 3;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mainBytes) + (c.fs ? " fs" : " code") + (c.two ? " layout 2" : " layout 1") +
                 " sectors " + std::to_string(c.fsSectors));
    std::vector<uint8_t> page(c.mainBytes + c.spareBytes);
    for (auto& b : page) b = uint8_t(Rand(x));
    std::vector<uint8_t> want = page;
    const MtkSpareRule rule{c.large, c.fsSectors, true};
    if (c.two) {
      MtkSpareLayout2(page.data(), page.data() + c.mainBytes, rule, c.fs);
      mtkref::Layout2(want, c.mainBytes, c.large, c.fs, c.fsSectors);
    } else {
      MtkSpareLayout1(page.data(), page.data() + c.mainBytes, c.spareBytes, rule, c.fs, 0x12345678);
      mtkref::Layout1(want, c.mainBytes, c.large, c.fs, 0x12345678, c.fsSectors);
    }
    EXPECT_EQ(page, want);
  }
  // Erased code page: the four codes at 44-59, the sum of the 31 words before the last.
  std::vector<uint8_t> page(2112, 0xFF);
  MtkSpareLayout1(page.data(), page.data() + 2048, 64, {true, 2, true}, false, 0);
  EXPECT_EQ(Hex(page.data() + 2048 + 44, 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  const unsigned sum = (23 * 0xFFFF) & 0xFFFF;  // words 0-21 and 30 erased, 22-29 the zero codes
  EXPECT_EQ(page[2048 + 62] | page[2048 + 63] << 8, int(sum));
  // Older pair's file-system page: sector codes 2 and 3 are left alone.
  std::vector<uint8_t> fs(2112, 0xA5);
  MtkSpareLayout1(fs.data(), fs.data() + 2048, 64, {true, 2, true}, true, 7);
  EXPECT_EQ(Hex(fs.data() + 2048 + 40, 4), "A5 A5 A5 A5");
  EXPECT_EQ(Hex(fs.data() + 2048 + 56, 4), "A5 A5 A5 A5");
  EXPECT_EQ(Hex(fs.data() + 2048 + 4, 4), "07 00 00 00");
  // Without the file-system word (the "FMD Version" 0x500 rule).
  std::vector<uint8_t> nw(2112, 0xA5);
  MtkSpareLayout1(nw.data(), nw.data() + 2048, 64, {true, 4, false}, true, 7);
  EXPECT_EQ(Hex(nw.data() + 2048 + 4, 4), "A5 A5 A5 A5");
}

// ---- "MTK File Trans format" ----------------------------------------------------------

constexpr uint32_t kMtk = 0x63;

struct Part {
  uint32_t start, size, code, flag, maxBlocks = 0;
};

// Partitions of the scheme-level tests: boot (3 blocks), a plain code
// partition at 3 (its last page the partition table), a block-table
// partition at 5 (8 blocks), the file system at 16 with two regions and four
// image blocks; image blocks 20, 21 the pattern blocks, 22 the table.
std::vector<Part> Layout() {
  return {{0, 3, 1, 0}, {3, 2, 1, 0}, {5, 8, 1, 1}, {16, 512, 0, 4}};
}

class Mtk : public SchemeRig {
 protected:
  void Settings(const std::vector<Part>& parts) {
    for (int i = 0; i < 16; ++i) {
      const Part p = i < int(parts.size()) ? parts[i] : Part{0xFFFFFFFFu, 0, 1, 0};
      const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
      host_.settings[n + "Start"] = p.start;
      host_.settings[n + "Size"] = p.size;
      host_.settings[n + "CodeFlag"] = p.code;
      host_.settings[n + (fdm_ ? "MRFlag" : "MFlag")] = p.flag;
      if (fdm_) host_.settings[n + "Max blocks"] = p.maxBlocks;
    }
  }
  bool fdm_ = false;
  // An image of `blocks` blocks with the file-system table at block `at`.
  void Image(uint32_t blocks, uint32_t at, const std::vector<uint32_t>& table) {
    ImageWith(blocks);
    const size_t off = size_t(at) * g_.pages * PageBytes();
    for (size_t i = 0; i < table.size(); ++i)
      for (int k = 0; k < 4; ++k)
        if (off + 4 * i + k < image_.size()) image_[off + 4 * i + k] = uint8_t(table[i] >> (8 * k));
    host_.image = image_;
  }
  void Start(const std::vector<Part>& parts, const std::vector<uint32_t>& table, uint32_t blocks = 23) {
    g_ = Geometry();
    g_.pages = 4;
    Settings(parts);
    Image(blocks, 22, table);
    Build(kMtk, g_);
  }
  std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
    const size_t at = (size_t(block) * g_.pages + page) * PageBytes();
    return std::vector<uint8_t>(image_.begin() + at, image_.begin() + at + PageBytes());
  }
  std::vector<uint8_t> Got(uint32_t block, uint32_t page, int dut, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
    const uint8_t* p = Page(block, page, dut, mode);
    return p ? std::vector<uint8_t>(p, p + PageBytes()) : std::vector<uint8_t>();
  }
};

const PerDut kBad = {{}, {2, 16}, {7, 272, 273}, {17, 300}};
const std::vector<uint32_t> kTable = {0, 5, 300, 301};

TEST_F(Mtk, PlacesCodeAndFileSystemBlocks) {
  Start(Layout(), kTable);
  // Gap and tail deselected, the pattern blocks and code partition starts selected.
  for (uint32_t b = 13; b < 16; ++b) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
  for (uint32_t b = 22; b < 1024; ++b) ASSERT_FALSE(host_.BlockEnabled(1, b)) << b;
  EXPECT_TRUE(host_.BlockEnabled(1, 20) && host_.BlockEnabled(1, 21));
  ASSERT_EQ(PowerUp(kBad), 0);
  for (int d = 0; d < 4; ++d) {
    const mtkref::Expect want(kBad[d], 16, 2, kTable);
    for (uint32_t l = 0; l < 22; ++l) {
      if (want.map[l] == 0xFFFFFFFFu) continue;
      EXPECT_EQ(Phys(l, d), want.map[l]) << "dut " << d << " logical " << l;
    }
  }
  // No bad blocks: block l of the file system at 16 + 256 (l / 244) + 1 + l % 244.
  EXPECT_EQ(Phys(16, 0), 17u);
  EXPECT_EQ(Phys(18, 0), 16u + 256 + 1);
  EXPECT_EQ(Phys(20, 0), 16u);
  // A bad region start moves the pattern block; the data follows it.
  EXPECT_EQ(Phys(20, 1), 17u);
  EXPECT_EQ(Phys(16, 1), 18u);
  EXPECT_EQ(Phys(21, 2), 274u);
}

TEST_F(Mtk, RebuildsThePagesThatHoldBlockNumbers) {
  Start(Layout(), kTable);
  ASSERT_EQ(PowerUp(kBad), 0);
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE("dut " + std::to_string(d));
    const mtkref::Expect want(kBad[d], 16, 2, kTable);
    BadBlockMgr::DATA_MODE_E mode;
    // Boot table: logical 1..2 inside partition index 0 (Size 3), 3..6 zero.
    std::vector<uint8_t> boot = ImagePage(0, 0);
    for (int piece = 0; piece < 8; ++piece)
      for (uint32_t l = 1; l <= 6; ++l) {
        const uint32_t v = l < 3 ? want.map[l] : 0;
        boot[64 * piece + 50 + 2 * (l - 1)] = uint8_t(v);
        boot[64 * piece + 51 + 2 * (l - 1)] = uint8_t(v >> 8);
      }
    mtkref::Layout1(boot, 2048, true, false, 0);
    EXPECT_EQ(Got(0, 0, d, &mode), boot);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // Partition table: entries 1 and 2 physical, 3..10 zero, count 2.
    std::vector<uint8_t> pt = ImagePage(3, 3);
    for (uint32_t k = 1; k <= 10; ++k) {
      const uint32_t v = k < 3 ? want.map[Layout()[k].start] : 0;
      for (int b = 0; b < 4; ++b) pt[16 * (k - 1) + 8 + b] = uint8_t(v >> (8 * b));
      if (k == 2) std::memcpy(&pt[16 * (k - 1) + 12], "ENFB", 4);
    }
    pt[160] = 2, pt[161] = 0;
    mtkref::Layout1(pt, 2048, true, false, 0);
    EXPECT_EQ(Got(3, 3, d), pt);
    EXPECT_EQ(Got(3, 2, d), ImagePage(3, 2));
    // Block table of the partition at 5: logical 6..13 (one past the partition).
    std::vector<uint8_t> bt = ImagePage(5, 0);
    for (uint32_t e = 0; e < 8; ++e)
      for (int b = 0; b < 4; ++b) bt[4 * e + b] = uint8_t(want.map[6 + e] >> (8 * b));
    mtkref::Layout1(bt, 2048, true, false, 0);
    EXPECT_EQ(Got(5, 0, d), bt);
    EXPECT_EQ(Got(5, 1, d, &mode), ImagePage(5, 1));
    // Pattern pages: the region's bad blocks + 12 at 64 and 320 and as the file-system word.
    for (uint32_t r = 0; r < 2; ++r) {
      std::vector<uint8_t> pp = ImagePage(20 + r, 0);
      const uint32_t c = want.badIn[r] + 12;
      for (int b = 0; b < 4; ++b) pp[64 + b] = pp[320 + b] = uint8_t(c >> (8 * b));
      mtkref::Layout1(pp, 2048, true, true, c);
      EXPECT_EQ(Got(20 + r, 0, d), pp) << r;
      EXPECT_EQ(Got(20 + r, 1, d), ImagePage(20 + r, 1));
    }
    EXPECT_EQ(Got(17, 2, d), ImagePage(17, 2));
  }
  // Region 1 of DUT 2 has two bad blocks: 0E 00 00 00.
  EXPECT_EQ(Hex(Got(21, 0, 2).data() + 64, 4), "0E 00 00 00");
}

TEST_F(Mtk, BlockTablePagesFollowTheSize) {
  // 512 + 16 byte pages (N = 128): Size 200 gives 128 entries, then 72, then
  // image pages; Size 128 leaves page 1 without entries but with a new spare.
  for (uint32_t size : {200u, 128u}) {
    SCOPED_TRACE(size);
    g_ = Small512();
    g_.pages = 4;
    Settings({{0, 3, 1, 0}, {3, 1, 1, 0}, {4, size, 1, 1}, {300, 256, 0, 1}});
    Image(303, 302, {0});
    Build(kMtk, g_);
    ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
    for (uint32_t page = 0; page < 3; ++page) {
      std::vector<uint8_t> want = ImagePage(4, page);
      const uint64_t first = uint64_t(page) * 128;
      if (first <= size) {
        for (uint32_t e = 0; e < std::min<uint64_t>(128, size - first); ++e)
          for (int b = 0; b < 4; ++b) want[4 * e + b] = uint8_t((4 + 1 + first + e) >> (8 * b));
        mtkref::Layout1(want, 512, false, false, 0);
      }
      EXPECT_EQ(Got(4, page, 0), want) << page;
    }
  }
}

TEST_F(Mtk, BadJobsAndImagesFailAtInitialize) {
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<uint32_t> table;
    uint32_t blocks;
  };
  const std::vector<uint32_t> t = kTable;
  const Case cases[] = {
      {"start beyond the device", {{0, 3, 1, 0}, {1025, 0, 1, 0}}, t, 23},
      {"partition past the device end", {{0, 3, 1, 0}, {3, 2, 1, 0}, {5, 8, 1, 1}, {1000, 256, 0, 4}}, t, 23},
      {"file-system blocks beyond the regions' room", {{0, 3, 1, 0}, {16, 256, 0, 245}}, t, 23},
      {"table values repeat", Layout(), {0, 5, 5, 301}, 23},
      {"table values fall", Layout(), {0, 5, 4, 301}, 23},
      {"table outside the image", Layout(), t, 22},
      {"code partitions overlap the file system", {{0, 3, 1, 0}, {3, 20, 1, 0}, {16, 512, 0, 4}}, t, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ = Geometry();
    g_.pages = 4;
    Settings(c.parts);
    Image(c.blocks, 22, c.table);
    EXPECT_EQ(BuildError(kMtk, g_).code, 553u);
  }
  host_.settings.erase("MTK Partition 7 MFlag");
  const HostError e = BuildError(kMtk, g_);
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(std::string(e.msg), "Missing parameter: MTK Partition 7 MFlag");
}

TEST_F(Mtk, SocketsThatCannotTakeTheLayoutFail) {
  // DUT 1: table value 487 beyond its room (2 bad blocks in the file system:
  // F = 486). DUT 3: its code partitions pushed into the file system.
  std::vector<Part> parts = Layout();
  parts[2].size = 11;  // code up to block 15
  Start(parts, {0, 1, 2, 487});
  EXPECT_EQ(PowerUp({{}, {20, 30}, {}, {9}}), 0);
  EXPECT_FALSE(Failed(0) || Failed(2));
  EXPECT_TRUE(Failed(1) && Failed(3));
  EXPECT_EQ(Phys(16, 0), 17u);
  // A refused failure ends the job.
  host_.failAnswer = 0;
  EXPECT_EQ(PowerUp({{}, {20, 30}, {}, {}}), 1);
}

TEST_F(Mtk, UnmappedBlocksGetNoData) {
  // No file-system partition: the whole device is code area.
  Start({{0, 3, 1, 0}, {3, 2, 1, 0}}, {});
  ASSERT_EQ(PowerUp({{}, {1}, {}, {}}), 0);
  EXPECT_EQ(Phys(5, 1), 6u);
  // A gap block that lands in the file system gets no data either.
  Start(Layout(), kTable);
  ASSERT_EQ(PowerUp({{}, {1, 2, 3}, {}, {}}), 0);
  EXPECT_EQ(Page(15, 0, 1), nullptr);
  EXPECT_NE(Page(15, 0, 0), nullptr);
  // The file system first: no gap, code partitions none.
  g_ = Geometry();
  g_.pages = 4;
  Settings({{0, 256, 0, 2}});
  Image(4, 3, {0, 1});
  Build(kMtk, g_);
  for (uint32_t b = 0; b < 3; ++b) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  EXPECT_EQ(Phys(0, 0), 1u);
  EXPECT_EQ(Phys(2, 0), 0u);
}

// ---- "MTK NAND FDM 4.5" ----------------------------------------------------------------

constexpr uint32_t kFdm = 0x9D;

class Fdm : public Mtk {
 protected:
  Fdm() { fdm_ = true; }
  // Boot 0-1, the FOTA super block partition at 2, partition 3 at 3 (4
  // blocks, extent 100, block table), partition 4 at 7 (3 blocks), the file
  // system at 300 with two image blocks; pattern block 302, table in 303.
  std::vector<Part> Parts() const {
    return {{0, 2, 1, 0}, {2, 1, 1, 2}, {3, 4, 1, 1, 100}, {7, 3, 1, 0}, {300, 256, 0, 0, 2}};
  }
  void StartFdm(const std::vector<Part>& parts, uint32_t version, uint32_t features) {
    g_ = Geometry();
    g_.pages = 4;
    Settings(parts);
    host_.settings["Version"] = version;
    host_.settings["Feature set"] = features;
    Image(304, 303, {0, 1});
    Build(kFdm, g_);
  }
  // The test's placement of the code area with the extents.
  static std::vector<uint32_t> CodeMap(const std::vector<uint32_t>& bad) {
    auto isBad = [&](uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; };
    auto good = [&](uint32_t p) {
      while (isBad(p)) ++p;
      return p;
    };
    std::vector<uint32_t> m(10);
    uint32_t p = 0;
    for (uint32_t l = 0; l < 3; ++l) m[l] = p = good(l ? p + 1 : 0);
    p = m[2];
    for (uint32_t l = 3; l < 7; ++l) m[l] = p = good(p + 1);
    p = m[3] + 100;
    for (uint32_t l = 7; l < 10; ++l) m[l] = p = good(l == 7 ? p : p + 1);
    return m;
  }
};

TEST_F(Fdm, ExtentsAndFotaSuperBlock) {
  const PerDut bad = {{}, {1}, {50, 104}, {4, 5}};
  for (uint32_t version : {0u, 2u}) {
    SCOPED_TRACE("Version " + std::to_string(version));
    ose_sim::debug_clear();
    StartFdm(Parts(), version, 0);
    ASSERT_EQ(PowerUp(bad), 0);
    Phys(200, 0);  // between the code partitions and the file system: no place
    // No debug lines but its constructor's, the base's and the unmapped-block line.
    const std::string text = ose_sim::debug_text();
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      const std::string l = text.substr(at, nl - at);
      EXPECT_TRUE(l == "BBMgr_MTK_FDM45: ctor" || l.rfind("BadBlockMgr", 0) == 0 || l == "BBMgr_MTK_FDM45: dtor" ||
                  l == "BBMgr_Qualcomm: dtor" || l == "BBMgr_Skip: dtor" ||
                  (l.rfind("unused ", 0) == 0 && l.find(" blk in ") != std::string::npos))
          << l;
    }
    EXPECT_NE(text.find("BBMgr_MTK_FDM45: ctor\n"), std::string::npos);
    EXPECT_NE(text.find("unused 200 blk in 0 has called\n"), std::string::npos);
    for (int d = 0; d < 4; ++d) {
      SCOPED_TRACE("dut " + std::to_string(d));
      const std::vector<uint32_t> m = CodeMap(bad[d]);
      for (uint32_t l = 0; l < 10; ++l) ASSERT_EQ(Phys(l, d), m[l]) << l;
      auto spare = [&](std::vector<uint8_t>& page, bool fs) {
        if (version == 2)
          mtkref::Layout2(page, 2048, true, fs, 2);
        else
          mtkref::Layout1(page, 2048, true, fs, 0);
      };
      // Page 0: the header text, the image's spare.
      std::vector<uint8_t> p0 = ImagePage(2, 0);
      std::memcpy(p0.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
      EXPECT_EQ(Got(2, 0, d), p0);
      // Page 1: count 2, records of indices 2 and 3, zero records, FF gap, sum.
      std::vector<uint8_t> p1 = ImagePage(2, 1);
      auto le = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int b = 0; b < 4; ++b) v[at + b] = uint8_t(x >> (8 * b));
      };
      le(p1, 4, 2);
      for (int k = 2; k < 16; ++k) {
        const size_t at = k < 12 ? 8 + 12 * (k - 2) : 144 + 12 * (k - 12);
        const uint32_t first = k == 2 ? m[3] : k == 3 ? m[7] : 0;
        const uint32_t last = k == 2 ? m[6] : k == 3 ? m[9] : 0;
        le(p1, at, first);
        le(p1, at + 4, last);
        le(p1, at + 8, k == 2 ? m[3] + 99 : last);
      }
      std::fill(p1.begin() + 128, p1.begin() + 144, 0xFF);
      std::fill(p1.begin() + 192, p1.begin() + 268, 0);
      uint32_t sum = 0;
      for (int w = 0; w < 67; ++w) sum += p1[4 * w] | p1[4 * w + 1] << 8 | p1[4 * w + 2] << 16 | uint32_t(p1[4 * w + 3]) << 24;
      le(p1, 268, sum);
      spare(p1, false);
      EXPECT_EQ(Got(2, 1, d), p1);
      // Page 2: entries of indices 2..11, tags, count 2 at 160.
      std::vector<uint8_t> p2 = ImagePage(2, 2);
      for (int k = 2; k <= 11; ++k) {
        le(p2, 16 * (k - 2) + 8, k == 2 ? m[3] : k == 3 ? m[7] : 0);
        if (k == 2) std::memcpy(&p2[16 * (k - 2) + 12], "ENFB", 4);
      }
      le(p2, 160, 2);
      spare(p2, false);
      EXPECT_EQ(Got(2, 2, d), p2);
      EXPECT_EQ(Got(2, 3, d), ImagePage(2, 3));
      // The block table of partition index 2: logical 4..7.
      std::vector<uint8_t> bt = ImagePage(3, 0);
      for (uint32_t e = 0; e < 4; ++e) le(bt, 4 * e, m[4 + e]);
      spare(bt, false);
      EXPECT_EQ(Got(3, 0, d), bt);
      // Pattern page: with Version 2 the spare codes of groups 0 and 1.
      std::vector<uint8_t> pp = ImagePage(302, 0);
      le(pp, 64, 12);
      le(pp, 320, 12);
      if (version == 2)
        mtkref::Layout2(pp, 2048, true, true, 2);
      else
        mtkref::Layout1(pp, 2048, true, true, 12);
      EXPECT_EQ(Got(302, 0, d), pp);
    }
  }
}

TEST_F(Fdm, FileTransTablesWithFeatureBit0) {
  StartFdm(Parts(), 0, 1);
  ASSERT_EQ(PowerUp({{}, {1}, {}, {}}), 0);
  // Skip-mapped as File Trans; the partition table with RESB and a 32-bit count.
  EXPECT_EQ(Phys(7, 1), 8u);
  std::vector<uint8_t> pt = ImagePage(2, 3);
  for (uint32_t k = 1; k <= 10; ++k) {
    const uint32_t v = k < 4 ? Phys(Parts()[k].start, 1) : 0;
    for (int b = 0; b < 4; ++b) pt[16 * (k - 1) + 8 + b] = uint8_t(v >> (8 * b));
  }
  std::memcpy(&pt[12], "RESB", 4);
  std::memcpy(&pt[16 + 12], "ENFB", 4);
  pt[160] = 3, pt[161] = pt[162] = pt[163] = 0;
  mtkref::Layout1(pt, 2048, true, false, 0);
  EXPECT_EQ(Got(2, 3, 1), pt);
  EXPECT_EQ(Got(2, 1, 1), ImagePage(2, 1));
}

TEST_F(Fdm, BadJobsAndSockets) {
  // Fewer than two code partitions with the FOTA super block: 553.
  StartFdm({{0, 2, 1, 0}, {2, 1, 1, 0}}, 0, 1);  // feature bit 0: accepted
  const HostError one = BuildError(kFdm, g_);
  EXPECT_EQ(one.code, 0u) << one.msg;
  Settings({{0, 2, 1, 0}, {300, 256, 0, 0, 2}});
  const HostError withTables = BuildError(kFdm, g_);
  EXPECT_EQ(withTables.code, 0u) << withTables.msg;  // feature bit 0 still set
  host_.settings["Feature set"] = 0;
  HostError e = BuildError(kFdm, g_);
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "The FOTA super block needs two code partitions before the file system, 1 given");
  // Overlapping partitions.
  std::vector<Part> parts = Parts();
  parts[3].start = 5;
  Settings(parts);
  e = BuildError(kFdm, g_);
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "MTK Partition 4 overlaps its neighbours");
  host_.settings.erase("Feature set");
  e = BuildError(kFdm, g_);
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Missing parameter: Feature set");
  // A Start past the device.
  parts = Parts();
  parts[5 - 1].start = 1025;
  Settings(parts);
  host_.settings["Feature set"] = 0;
  e = BuildError(kFdm, g_);
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Partition Address exceeds device size.");
  // A block between partitions placed by extent has no place: unprogrammed.
  parts = Parts();
  parts[3].start = 8;
  StartFdm(parts, 0, 0);
  EXPECT_FALSE(host_.BlockEnabled(1, 7));
  EXPECT_TRUE(host_.BlockEnabled(1, 6) && host_.BlockEnabled(1, 8));
  // A partition whose bad blocks push it past its extent fails its socket
  // alone, with its line; a host that will not drop it stops the power-up.
  parts = Parts();
  parts[2].maxBlocks = 4;
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    StartFdm(parts, 0, 0);
    host_.failAnswer = answer;
    EXPECT_EQ(PowerUp({{}, {5}, {}, {}}), answer ? 0 : 1);
    host_.failAnswer = 1;
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 0x2);
    EXPECT_EQ(host_.failReports[0].data, 1u);
    EXPECT_EQ(host_.evtLog, std::vector<std::string>{"DUT3: a code partition outgrows its Max blocks extent"});
  }
}


}  // namespace
