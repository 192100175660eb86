// "Skip_MX31" and "Skip_MX51": the boot area in each socket's four highest
// good blocks with its patched boot-structure copy, through the fake host on
// a small device and as whole jobs on the simulated programmer, with the
// expected copies built here from the image and the socket's bad blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/ImxBootArea.h"
#include "bbm/schemes/bbt/ecc/Imx51Bch.h"
#include "imx51_bch_ref.h"
#include "scheme_examples.h"
#include "scheme_unit.h"
#include "sim/stream_host.h"
#include "skip_job_rig.h"

namespace {

constexpr uint32_t kMx31 = 0x86;
constexpr uint32_t kP31 = 2112;
constexpr uint32_t kArea31 = 8 * kP31;  // S

// ---- the NFC Hamming codes from their definition, bit by bit ----

// Column parities CP0..CP5 and line-parity pairs over index bits 0..k - 1,
// every parity starting at 1.
void RefParities(const uint8_t* d, uint32_t n, uint32_t idxBits, int cp[6], int lp[18]) {
  for (int i = 0; i < 6; ++i) cp[i] = 1;
  for (int i = 0; i < 18; ++i) lp[i] = 1;
  for (uint32_t i = 0; i < n; ++i) {
    int b[8], p = 0;
    for (int k = 0; k < 8; ++k) p ^= b[k] = (d[i] >> k) & 1;
    cp[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
    cp[1] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
    cp[2] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
    cp[3] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
    cp[4] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
    cp[5] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
    for (uint32_t k = 0; k < idxBits; ++k) lp[2 * k + ((i >> k) & 1)] ^= p;
  }
}

// Chunk bytes 518..520 the 24-bit code of bytes 0..511, 521..522 the 10-bit
// code of 512..514, least significant byte first.
void RefChunkCode(uint8_t* c) {
  int cp[6], lp[18];
  RefParities(c, 512, 9, cp, lp);
  uint32_t v = 0;
  for (int n = 2; n < 18; ++n) v |= uint32_t(lp[n]) << (n - 2);
  for (int n = 0; n < 6; ++n) v |= uint32_t(cp[n]) << (16 + n);
  v |= uint32_t(lp[0]) << 22 | uint32_t(lp[1]) << 23;
  RefParities(c + 512, 3, 2, cp, lp);
  uint32_t s = uint32_t(lp[2]) | uint32_t(lp[3]) << 1 | uint32_t(lp[0]) << 8 | uint32_t(lp[1]) << 9;
  for (int n = 0; n < 6; ++n) s |= uint32_t(cp[n]) << (2 + n);
  const uint8_t out[5] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(s), uint8_t(s >> 8)};
  std::memcpy(c + 518, out, 5);
}

TEST(ImxBootRef, HammingReferenceGivesTheWorkedValues) {
  std::vector<uint8_t> c(528, 0x00);
  RefChunkCode(c.data());
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 518, c.begin() + 523), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x03}));
  c.assign(528, 0x00);
  c[0] = 0x01;
  std::memcpy(&c[512], "abc", 3);
  RefChunkCode(c.data());
  EXPECT_EQ(std::vector<uint8_t>(c.begin() + 518, c.begin() + 523), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xC3, 0x00}));
}

// ---- boot structures made here ----

uint32_t Offset(uint32_t j, uint32_t shift) { return 96 + 48 * j > 512 ? 96 + 48 * j + shift : 96 + 48 * j; }

struct E {
  uint32_t j, type, block;
};

// The DPS signature and the entries given; the others unused (type 0xFF)
// with a block word of their own that must stay.
void PutStructure(uint8_t* area, const std::vector<E>& entries, uint32_t shift) {
  const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
  std::memcpy(area, sig, 4);
  for (uint32_t j = 0; j < 16; ++j) {
    skiprig::PutLe32(area + Offset(j, shift) + 4, 0xFF);
    skiprig::PutLe32(area + Offset(j, shift) + 8, 0x0BAD0000u + j);
  }
  for (const E& e : entries) {
    skiprig::PutLe32(area + Offset(e.j, shift) + 4, e.type);
    skiprig::PutLe32(area + Offset(e.j, shift) + 8, e.block);
  }
}

// Logical L on the socket's L-th good block from 0.
uint32_t Forward(const std::set<uint32_t>& bad, uint32_t logical) {
  uint32_t good = 0;
  for (uint32_t p = 0;; ++p)
    if (!bad.count(p) && good++ == logical) return p;
}
// Logical N - 1 - i on the i-th good block counted down from N - 1.
uint32_t Down(const std::set<uint32_t>& bad, uint32_t n, uint32_t i) {
  uint32_t good = 0;
  for (uint32_t p = n; p-- > 0;)
    if (!bad.count(p) && good++ == i) return p;
  return ~0u;
}
uint32_t Place(const std::set<uint32_t>& bad, uint32_t n, uint32_t maxBad, uint32_t logical) {
  return logical >= n - 4 ? Down(bad, n, n - 1 - logical) : logical < n - maxBad ? Forward(bad, logical) : ~0u;
}

// The copy an i.MX31 socket should carry: the area as in the image, page 0
// patched, every chunk of pages 0..2 coded.
std::vector<uint8_t> Mx31Copy(const uint8_t* area, const std::vector<E>& entries, const std::set<uint32_t>& bad,
                              uint32_t n, uint32_t maxBad) {
  std::vector<uint8_t> c(area, area + kArea31);
  skiprig::PutLe32(&c[52], Place(bad, n, maxBad, n - maxBad - 4));
  skiprig::PutLe32(&c[68], uint32_t(bad.size()));
  for (const E& e : entries)
    if (e.type != 0xFF) skiprig::PutLe32(&c[Offset(e.j, 16) + 8], Place(bad, n, maxBad, e.block));
  for (uint32_t k = 0; k < 12; ++k) RefChunkCode(&c[528 * k]);
  return c;
}

// ---- i.MX31 on the fake host: a device of 32 blocks, up to 6 bad ----

constexpr uint32_t kN = 32;
constexpr uint32_t kMax = 6;

class Mx31 : public SchemeTest {
 protected:
  Mx31() {
    host_.image = jobrig::MakeImage(kN, 31);
    PutStructure(Area(), entries_, 16);
    host_.workSpace.assign(5 * kArea31, 0);
  }
  uint8_t* Area() { return &host_.image[size_t(kN - 4) * 64 * kP31]; }
  BadBlockMgr* Make() {
    Job j;
    j.devBlocks = j.imgBlocks = kN;
    j.badMax = kMax;
    return Build(kMx31, j);
  }
  uint32_t Phys(BadBlockMgr* m, uint32_t logical, int dut) {
    uint32_t phys[4];
    m->BlockNumTranslate(logical, phys);
    return phys[dut];
  }
  // Entry 9 lies past 512: at 96 + 432 + 16 = 544. Entry 3 names a boot block.
  std::vector<E> entries_ = {{0, 1, 0}, {1, 2, 5}, {3, 4, kN - 2}, {4, 0xFF, 7}, {9, 3, 20}, {15, 0, kN - 5 - kMax}};
};

TEST_F(Mx31, EachSocketGetsItsPatchedCodedCopyInEveryBootBlock) {
  BadBlockMgr* m = Make();
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 0u);
  // DUT 1: the last block and the third from the top bad; DUT 2: low blocks.
  const PerDut bad = {{}, {kN - 1, kN - 3}, {1, 5}, {0 + 2, 20, kN - 4}};
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  EXPECT_TRUE(host_.failReports.empty());
  // The reverse skip: N - 1 -> N - 2, N - 2 -> N - 4, N - 3 -> N - 5, N - 4 -> N - 6.
  const uint32_t want1[4] = {kN - 2, kN - 4, kN - 5, kN - 6};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Phys(m, kN - 1 - i, 0), kN - 1 - i);
    EXPECT_EQ(Phys(m, kN - 1 - i, 1), want1[i]);
  }
  EXPECT_EQ(Phys(m, 5, 2), 7u);
  // Between data and boot area: no place; the device's block of the same
  // number, never past the device, and nothing read.
  EXPECT_EQ(Phys(m, kN - kMax, 1), kN - kMax);
  uint8_t* got = host_.image.data();
  ImagePageInfo w{};
  w.beg_data_p = host_.image.data();
  w.end_data_p = host_.image.data() + host_.image.size() - 1;
  m->PageDataGetRead(kN - kMax, 0, got, w);
  EXPECT_EQ(got, nullptr);
  m->PageDataGetRead(kN - kMax - 1, 0, got, w);
  EXPECT_EQ(got, jobrig::ImagePage(host_.image, kN - kMax - 1, 0));
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const std::set<uint32_t> b(bad[s].begin(), bad[s].end());
    const auto want = Mx31Copy(Area(), entries_, b, kN, kMax);
    for (uint32_t blk = kN - 4; blk < kN; ++blk)
      for (uint32_t pg = 0; pg < 8; ++pg) {
        BadBlockMgr::DATA_MODE_E mode;
        auto d = PageData(m, blk, pg, &mode);
        ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        ASSERT_EQ(std::memcmp(d[s], &want[pg * kP31], kP31), 0) << "block " << blk << " page " << pg;
      }
    // The unused entry 4 keeps its image block word; entry 9 sits at 544.
    const uint8_t* p0 = PageData(m, kN - 1, 0)[s];
    EXPECT_EQ(skiprig::Le32(p0 + 96 + 4 * 48 + 8), 7u);
    EXPECT_EQ(skiprig::Le32(p0 + 544 + 8), Place(b, kN, kMax, 20));
  }
  // Page 8 on is the image's, for all sockets.
  BadBlockMgr::DATA_MODE_E mode;
  auto d = PageData(m, kN - 1, 8, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(d[0], jobrig::ImagePage(host_.image, kN - 1, 8));
  // Host selection: data below N - max - 4, the boot area, nothing between.
  for (uint32_t blk = 0; blk < kN; ++blk)
    EXPECT_EQ(host_.BlockEnabled(1, blk), blk < kN - kMax - 4 || blk >= kN - 4) << blk;
  // A new set of devices starts again from the image's area.
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, kN), 0);
  const auto clean = Mx31Copy(Area(), entries_, {}, kN, kMax);
  EXPECT_EQ(std::memcmp(PageData(m, kN - 2, 0)[1], clean.data(), kP31), 0);
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(Mx31, MarkOffsetSetting) {
  host_.settings["Bad Block Marker Offset"] = 1;
  BadBlockMgr* m = Make();
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 48u);
  m->DeleteObj();
  host_.settings["Bad Block Marker Offset"] = 2;
  m = Make();
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 0u);
  m->DeleteObj();
}

// What the image, the host or the job may get wrong: refused before any
// page is handed out.
TEST_F(Mx31, RefusedImagesHostsAndGeometries) {
  struct Case {
    const char* what;
    std::function<void(Job&)> set;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"signature B1 B1 0D 41", [this](Job&) { Area()[3] = 0x41; }, 40},
      {"an entry in the gap below the boot area",
       [this](Job&) { skiprig::PutLe32(Area() + 96 + 48 * 2 + 8, kN - kMax); skiprig::PutLe32(Area() + 96 + 48 * 2 + 4, 1); },
       552},
      {"an entry past the device",
       [this](Job&) { skiprig::PutLe32(Area() + 96 + 48 * 2 + 8, kN); skiprig::PutLe32(Area() + 96 + 48 * 2 + 4, 1); },
       552},
      {"image ending inside the boot area", [this](Job&) { host_.image.resize(size_t(kN - 4) * 64 * kP31 + kArea31 - 1); }, 552},
      {"work space of 5 S - 1 bytes", [this](Job&) { host_.workSpace.assign(5 * kArea31 - 1, 0); }, 545},
      {"no work space", [this](Job&) { host_.workSpace.clear(); }, 545},
      {"no host memory for the maps", [this](Job&) { host_.allocsLeft = 0; }, 553},
      {"4096-byte pages", [](Job& j) { j.pageSize = 4096; j.spareSize = 128; }, 553},
      {"16-byte spare", [](Job& j) { j.spareSize = 16; }, 553},
      {"bad-block maximum leaving no data below the boot area", [](Job& j) { j.badMax = kN - 4; }, 553},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.image = jobrig::MakeImage(kN, 31);
    PutStructure(Area(), entries_, 16);
    host_.workSpace.assign(5 * kArea31, 0);
    host_.allocsLeft = -1;
    Job j;
    j.devBlocks = j.imgBlocks = kN;
    j.badMax = kMax;
    c.set(j);
    EXPECT_EQ(Raised([&] { Build(kMx31, j); }).code, c.code);
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
  // Exactly 5 S of work space is enough; an unused entry may name anything.
  host_.image = jobrig::MakeImage(kN, 31);
  PutStructure(Area(), entries_, 16);
  skiprig::PutLe32(Area() + 96 + 48 * 2 + 8, 0xFFFFFFFFu);
  host_.workSpace.assign(5 * kArea31, 0);
  host_.allocsLeft = -1;
  Make()->DeleteObj();
}


// ---- i.MX51 through the scheme rig: pages of 4096 + 224 bytes ----

constexpr uint32_t kMx51 = 0xB1;
constexpr uint32_t kP51 = 4320;
constexpr uint32_t kPages51 = 4;  // pages a block here: the boot area's four
constexpr uint32_t kArea51 = 4 * kP51;

// The first 14 bytes of the t = 8 code over bytes 0..523 at 524..537.
void RefBch8(uint8_t* chunk) {
  const auto code = imx51ref::Code(8, std::vector<uint8_t>(chunk, chunk + 524));
  std::memcpy(chunk + 524, code.data(), 14);
}

std::vector<uint8_t> Mx51Copy(const uint8_t* area, const std::vector<E>& entries, const std::set<uint32_t>& bad,
                              uint32_t n, uint32_t maxBad) {
  std::vector<uint8_t> c(area, area + kArea51);
  const uint8_t words[12] = {0x02, 0x00, 0x00, 0xCB, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(&c[40], words, 4);
  std::memcpy(&c[56], words + 4, 8);
  skiprig::PutLe32(&c[52], Place(bad, n, maxBad, n - maxBad - 4));
  skiprig::PutLe32(&c[68], uint32_t(bad.size()));
  for (const E& e : entries)
    if (e.type != 0xFF) skiprig::PutLe32(&c[Offset(e.j, 26) + 8], Place(bad, n, maxBad, e.block));
  RefBch8(&c[0]);
  RefBch8(&c[538]);
  return c;
}

// The BADT page a socket with bad blocks should get from the image's page.
std::vector<uint8_t> RefBadt(const uint8_t* image, const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> p(image, image + kP51);
  skiprig::PutLe32(&p[4], uint32_t(bad.size()));
  for (size_t i = 0; i < bad.size() && i < 129; ++i) skiprig::PutLe32(&p[8 + 4 * i], bad[i]);
  RefBch8(p.data());
  return p;
}

TEST(ImxBadt, PageOfTwoBadBlocksGivesTheKnownCode) {
  Imx51Bch bch(Imx51Bch::kT8);
  ASSERT_TRUE(bch.Init());
  std::vector<uint8_t> image(kP51, 0xFF), out(kP51, 0);
  std::memcpy(image.data(), "BADT", 4);
  const BadBlockMgr::BB_LIST_ENTRY list[2] = {{100, 0}, {200, 0}};
  EXPECT_TRUE(imxboot::BadtSignature(image.data()));
  imxboot::BuildBadtPage(image.data(), kP51, list, 2, bch, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16),
            (std::vector<uint8_t>{0x42, 0x41, 0x44, 0x54, 2, 0, 0, 0, 0x64, 0, 0, 0, 0xC8, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 524, out.begin() + 538),
            (std::vector<uint8_t>{0xBD, 0xF8, 0x97, 0x7C, 0xA8, 0x23, 0x5F, 0xA9, 0x35, 0x19, 0xEB, 0x46, 0xFF, 0xD2}));
  EXPECT_EQ(out, RefBadt(image.data(), {100, 200}));
  // More than 129 blocks: the list ends at byte 523, the count says all.
  std::vector<BadBlockMgr::BB_LIST_ENTRY> many(140);
  for (uint32_t i = 0; i < 140; ++i) many[i] = {i + 1, 0};
  imxboot::BuildBadtPage(image.data(), kP51, many.data(), 140, bch, out.data());
  EXPECT_EQ(skiprig::Le32(&out[4]), 140u);
  EXPECT_EQ(skiprig::Le32(&out[520]), 129u);
  std::vector<uint32_t> want(140);
  for (uint32_t i = 0; i < 140; ++i) want[i] = i + 1;
  EXPECT_EQ(out, RefBadt(image.data(), want));
}

class Mx51 : public SchemeTest {
 protected:
  Mx51() { Image(kN); }
  void Image(uint32_t n) {
    n_ = n;
    host_.image = jobrig::MakeImage(n * kPages51 * kP51 / jobrig::kBlock + 1, 51);
    host_.image.resize(size_t(n) * kPages51 * kP51);
    PutStructure(Area(), entries_, 26);
    std::memcpy(BlockPage(12), "BADT", 4);
    host_.workSpace.assign(5 * kArea51, 0);
  }
  uint8_t* BlockPage(uint32_t block) { return &host_.image[size_t(block) * kPages51 * kP51]; }
  uint8_t* Area() { return BlockPage(n_ - 4); }
  BadBlockMgr* Make(uint32_t maxBad = kMax, uint32_t pageWords = 4096, uint32_t spareWords = 224, uint8_t width = 8) {
    host_.settings["Bad block handling type"] = kMx51;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = p.img_blocks = n_;
    p.pages_per_blk = kPages51;
    p.blk_bad_max = maxBad;
    p.page_size = pageWords;
    p.spare_size = spareWords;
    p.flashapi_p = &host_;
    p.dev_width = width;
    BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
    try {
      m->Initialize();
    } catch (...) {
      m->DeleteObj();
      throw;
    }
    return m;
  }
  std::vector<const uint8_t*> Page(BadBlockMgr* m, uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E* mode) {
    ImagePageInfo w{};
    w.beg_data_p = host_.image.data();
    w.end_data_p = host_.image.data() + host_.image.size() - 1;
    w.num_sectors = n_;
    uint8_t* d[4] = {};
    m->PageDataGet(block, page, *mode, d, w);
    return {d[0], d[1], d[2], d[3]};
  }
  uint32_t n_ = kN;
  // Blocks 5, 8, 12, 0: the BADT page is page 0 of block 12.
  std::vector<E> entries_ = {{0, 1, 5}, {1, 1, 8}, {2, 2, 12}, {3, 0xFF, 0}, {9, 3, 2}};
};

TEST_F(Mx51, CopiesBadtPagesMarksAndSelection) {
  host_.settings["Bad Block Marker Offset"] = 2;
  host_.settings["Special BB Mark Valid"] = 1;
  BadBlockMgr* m = Make();
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 96u);
  ASSERT_EQ(m->HasSpecialBBmark(), 1);
  const uint16_t* marks = m->GetSpecialBBmark();
  for (uint32_t i = 0; i < 200; ++i)
    EXPECT_EQ(marks[i], i == 0 || i == 2 ? 3 : i == 199 ? 15 : 0) << i;
  const PerDut bad = {{}, {kN - 1, kN - 3}, {3, 7}, {2, 20, kN - 4}};
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  EXPECT_TRUE(host_.failReports.empty());
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const std::set<uint32_t> b(bad[s].begin(), bad[s].end());
    const auto want = Mx51Copy(Area(), entries_, b, kN, kMax);
    BadBlockMgr::DATA_MODE_E mode;
    for (uint32_t blk = kN - 4; blk < kN; ++blk)
      for (uint32_t pg = 0; pg < 4; ++pg) {
        auto d = Page(m, blk, pg, &mode);
        ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        ASSERT_EQ(std::memcmp(d[s], &want[pg * kP51], kP51), 0) << "block " << blk << " page " << pg;
      }
    // Code bytes 14 and 15 are not stored: chunk 1 starts with the image's bytes.
    const uint8_t* p0 = Page(m, kN - 1, 0, &mode)[s];
    EXPECT_EQ(p0[538], Area()[538]);
    EXPECT_EQ(p0[539], Area()[539]);
    const auto badt = Page(m, 12, 0, &mode);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    if (bad[s].empty())
      EXPECT_EQ(badt[s], BlockPage(12));  // the image's page, unchanged
    else
      EXPECT_EQ(std::vector<uint8_t>(badt[s], badt[s] + kP51), RefBadt(BlockPage(12), {b.begin(), b.end()}));
  }
  BadBlockMgr::DATA_MODE_E mode;
  Page(m, 12, 1, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  // Off: N - max - 3 .. N - 5; on: N - 3 on; block N - 4 and the rest as the host had them.
  for (uint32_t blk = 0; blk < kN; ++blk)
    EXPECT_EQ(host_.BlockEnabled(1, blk), blk < kN - kMax - 3 || blk >= kN - 4) << blk;
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// The selection leaves logical N - max - 4 to the host: with all the bad
// blocks a socket may have below it, it would land on a boot block. That
// socket fails rather than get one block programmed twice; without that
// block in the job it passes.
TEST_F(Mx51, DataReachingTheBootAreaFailsTheSocket) {
  BadBlockMgr* m = Make();
  const PerDut bad = {{}, {1, 2, 3, 4, 5, 6}, {}, {}};
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
  ASSERT_FALSE(host_.evtLog.empty());
  EXPECT_EQ(host_.evtLog.back(), "Image block 22 reaches the boot area on SKT3");
  host_.BlockEnableSet(1, kN - kMax - 4, 0);
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  EXPECT_TRUE(host_.failReports.empty());
  m->DeleteObj();
}

// The image's BADT page is checked before anything is programmed: every
// socket with bad blocks fails at the power-up, the others go on.
TEST_F(Mx51, ImageBadtPageWithoutSignature) {
  BlockPage(12)[2] = 'X';
  BadBlockMgr* m = Make();
  const PerDut bad = {{}, {9}, {}, {4}};
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  ASSERT_EQ(host_.failReports.size(), 2u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  EXPECT_EQ(host_.failReports[1].dutMask, 0x08);
  EXPECT_EQ(host_.evtLog[0], "BBT Signature is not correct in SKT3");
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, bad, kN), 0);
  EXPECT_EQ(PowerUp(m, {{}, {}, {}, {}}, kN), 0);
  m->DeleteObj();
}

TEST_F(Mx51, MoreBadBlocksThanTheBadtPageHoldsFailTheSocket) {
  Image(160);
  BadBlockMgr* m = Make(140);
  PerDut bad(4);
  for (uint32_t b = 1; b <= 130; ++b) bad[0].push_back(b);
  for (uint32_t b = 1; b <= 129; ++b) bad[1].push_back(b);
  ASSERT_EQ(PowerUp(m, bad, 160), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x01);
  EXPECT_EQ(host_.evtLog.back(), "Too many bad blocks (130) for the BADT page on SKT4");
  m->DeleteObj();
}

TEST_F(Mx51, RefusedGeometriesImagesAndSettings) {
  struct Case {
    const char* what;
    std::function<void()> set;
    uint32_t pageWords, spareWords;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"2048 + 64 byte pages", [] {}, 2048, 64, 40},
      {"4096 + 128 byte pages", [] {}, 4096, 128, 40},
      {"signature B1 B1 0D 41", [this] { Area()[3] = 0x41; }, 4096, 224, 40},
      {"no BADT block", [this] { skiprig::PutLe32(Area() + 96 + 3 * 48 + 8, 9); }, 4096, 224, 552},
      {"BADT block between data and boot area",
       [this] { skiprig::PutLe32(Area() + 96 + 2 * 48 + 8, kN - kMax); }, 4096, 224, 552},
      {"mark offset 199 with special marks",
       [this] { host_.settings["Bad Block Marker Offset"] = 199, host_.settings["Special BB Mark Valid"] = 1; }, 4096,
       224, 553},
      {"mark offset setting 2 on a 2048-word page", [this] { host_.settings["Bad Block Marker Offset"] = 2; }, 2048, 64,
       553},
      {"no host memory", [this] { host_.allocsLeft = 4; }, 4096, 224, 553},
      {"work space of 5 S - 1 bytes", [this] { host_.workSpace.assign(5 * kArea51 - 1, 0); }, 4096, 224, 545},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image(kN);
    host_.settings.erase("Bad Block Marker Offset");
    host_.settings.erase("Special BB Mark Valid");
    host_.allocsLeft = -1;
    host_.evtLog.clear();
    c.set();
    EXPECT_EQ(Raised([&] { Make(kMax, c.pageWords, c.spareWords); }).code, c.code);
    EXPECT_EQ(host_.LiveAllocs(), 0);
    if (c.code == 40 && c.pageWords == 4096 && c.spareWords == 224) {
      ASSERT_FALSE(host_.evtLog.empty());
      EXPECT_EQ(host_.evtLog.back(), "Wrong DPS Signature in data file");
    }
  }
  // Offset 198 is the last the array can mark; a 16-bit bus marks words.
  Image(kN);
  host_.allocsLeft = -1;
  host_.settings["Bad Block Marker Offset"] = 198;
  host_.settings["Special BB Mark Valid"] = 1;
  BadBlockMgr* m = Make();
  EXPECT_EQ(m->GetSpecialBBmark()[198], 3);
  m->DeleteObj();
  m = Make(kMax, 2048, 112, 16);
  EXPECT_EQ(m->GetSpecialBBmark()[0], 1);
  EXPECT_EQ(m->GetSpecialBBmark()[198], 1);
  m->DeleteObj();
}

SCHEME_CONFORMANCE_WAIVER(kMx51, scheme_examples::Promise::Outcome,
                          "pages of 4096 + 224 bytes only: the module's 2048 + 64 byte device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(kMx51, scheme_examples::Promise::ReadBack, "the module's device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(kMx51, scheme_examples::Promise::NoStateLeak, "the module's device is refused at Initialize");

// ---- whole jobs ----

using namespace skiprig;

constexpr uint32_t kDataBlocks = 3;

// The patterned image with spare byte 48 (the mark the scheme reads) left at
// 0xFF.
std::vector<uint8_t> Mark48Image(uint32_t blocks, uint32_t seed) {
  auto img = MakeImage(blocks, seed);
  for (size_t p = 0; p < img.size() / kPage; ++p) img[p * kPage + kDevMainBytes + 48] = 0xFF;
  return img;
}

SCHEME_CONFORMANCE_WAIVER(kMx31, scheme_examples::Promise::Outcome,
                          "the boot structure comes from image block 1020, which a few-block example image lacks: "
                          "Initialize stops the job with 552");
SCHEME_CONFORMANCE_WAIVER(kMx31, scheme_examples::Promise::ReadBack, "no job runs on a few-block example image");
SCHEME_CONFORMANCE_WAIVER(kMx31, scheme_examples::Promise::NoStateLeak, "no job runs on a few-block example image");

// Image blocks 0..2 and 1020..1023 (held as blocks 3..6 of `img`), in two
// windows of one job: the boot area first (Initialize reads its structure by
// offset), then the data.
sim::JobResult RunBootJob(Rig& rig, const std::vector<uint8_t>& img, uint32_t pagingType = 0) {
  auto run = [&](const Steps& steps, uint32_t start, uint32_t blocks) {
    sim::JobSpec spec;
    spec.steps = steps;
    spec.windowStartBlock = start;
    spec.windowBlocks = blocks;
    spec.pagingType = pagingType;
    return sim::RunJob(rig.Prog(), spec);
  };
  rig.Image(std::vector<uint8_t>(img.begin() + kDataBlocks * kBlock, img.end()));
  rig.Host().ImageBaseSet(uint64_t(kDevBlocks - 4) * kBlock);
  sim::JobResult jr = run(
      {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify},
      kDevBlocks - 4, 4);
  if (!jr.pass) return jr;
  rig.Image(std::vector<uint8_t>(img.begin(), img.begin() + kDataBlocks * kBlock));
  rig.Host().ImageBaseSet(0);
  return run({sim::Step::Program, sim::Step::Verify, sim::Step::PowerDown}, 0, kDataBlocks);
}

// On each road: CPU-driven, FPGA-assisted and, with the Zephyr-Feed engine,
// the job as its example sets it ("Disable Zephyr-Feed": the stream cannot
// carry the per-socket boot pages).
class Mx31Roads : public ::testing::TestWithParam<int> {};

TEST_P(Mx31Roads, EverySocketEndsWithDataAndItsOwnBootCopies) {
  const std::vector<std::vector<uint32_t>> bad = {{}, {1, 2}, {1023, 1021}, {0 + 3, 1022}};  // sockets 1-4
  const sim::EngineId engines[] = {sim::engines::kStandard, sim::engines::kAccelerated, sim::engines::kZephyrFeed};
  bDisable_ZF = false;
  Rig rig(engines[GetParam()]);
  std::unique_ptr<sim::StreamHost> stream;
  if (GetParam() == 2) stream = std::make_unique<sim::StreamHost>(rig.Host(), rig.Board());
  rig.Start();
  rig.Scheme(int(kMx31));
  rig.Set("Bad Block Marker Offset", 1L);
  if (GetParam() == 2) rig.Set("Disable Zephyr-Feed", 1L);
  for (int s = 1; s <= 4; ++s) {
    rig.Socket(s).FactoryMarkOffsetSet(48);
    for (uint32_t b : bad[s - 1]) rig.FactoryBad(s, {b});
  }
  auto img = Mark48Image(kDataBlocks + 4, 86);
  const std::vector<E> entries = {{0, 1, 0}, {1, 1, 2}, {2, 0xFF, 3}, {5, 2, 1021}, {9, 3, 1}};
  uint8_t* area = &img[size_t(kDataBlocks) * kBlock];
  PutStructure(area, entries, 16);
  const sim::JobResult jr = RunBootJob(rig, img, GetParam() == 2 ? 4 : 0);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << "socket " << s);
    const std::set<uint32_t> b(bad[s - 1].begin(), bad[s - 1].end());
    Expectation e;
    e.image = &img;
    e.bad = b;
    e.markOffset = 48;
    e.placement = GoodBlocksFrom(b, 0, 0, kDataBlocks);
    const auto copy = Mx31Copy(area, entries, b, kDevBlocks, kMaxBad);
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t held = kDataBlocks + 3 - i;  // logical 1023 - i
      e.placement[Down(b, kDevBlocks, i)] = held;
      for (uint32_t pg = 0; pg < 8; ++pg)
        e.pages[{held, pg}] = store.Add(std::vector<uint8_t>(&copy[pg * kPage], &copy[pg * kPage] + kPage));
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
  bDisable_ZF = false;
}
INSTANTIATE_TEST_SUITE_P(Roads, Mx31Roads, ::testing::Values(0, 1, 2));

// A read job over the top of the device: the blocks between the data and
// the boot area are not read, nothing is addressed past the device (the
// rig's strict check), and the boot blocks give back the socket's copy and
// the image's other pages.
TEST(Mx31Job, ReadOverTheGapAndTheBootArea) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(kMx31));
  rig.FactoryBad(3, {1023, 1021});
  auto img = Mark48Image(kDataBlocks + 4, 86);
  const std::vector<E> entries = {{0, 1, 0}, {1, 1, 2}};
  PutStructure(&img[size_t(kDataBlocks) * kBlock], entries, 16);
  ASSERT_TRUE(RunBootJob(rig, img).pass);
  // Blocks 1000..1023 in the window; the boot area as blocks 20..23 of it.
  constexpr uint32_t kFrom = 1000;
  std::vector<uint8_t> top(size_t(kDevBlocks - kFrom) * kBlock, 0xFF);
  std::copy(img.begin() + kDataBlocks * kBlock, img.end(), top.begin() + size_t(kDevBlocks - 4 - kFrom) * kBlock);
  rig.Image(top);
  rig.Host().ImageBaseSet(uint64_t(kFrom) * kBlock);
  sim::JobSpec spec;
  spec.steps = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown};
  spec.windowStartBlock = kFrom;
  spec.windowBlocks = kDevBlocks - kFrom;
  spec.beforeStep = [&](sim::Step st) {
    if (st == sim::Step::Read) rig.Host().SelectReadSocket(3);
  };
  const sim::JobResult jr = sim::RunJob(rig.Prog(), spec);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const auto& back = rig.Host().Image();
  const auto copy = Mx31Copy(&img[size_t(kDataBlocks) * kBlock], entries, {1021, 1023}, kDevBlocks, kMaxBad);
  const size_t boot = size_t(kDevBlocks - 4 - kFrom) * kBlock;
  for (uint32_t i = 0; i < 4; ++i) {
    const size_t at = boot + size_t(i) * kBlock;
    EXPECT_EQ(std::memcmp(&back[at], copy.data(), copy.size()), 0) << "logical " << 1020 + i;
    EXPECT_EQ(std::memcmp(&back[at + copy.size()], &top[at + copy.size()], kBlock - copy.size()), 0) << 1020 + i;
  }
}

// A boot structure without its signature stops the job before anything is
// written.
TEST(Mx31Job, ImageWithoutSignatureWritesNothing) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(kMx31));
  auto img = Mark48Image(kDataBlocks + 4, 86);
  PutStructure(&img[size_t(kDataBlocks) * kBlock], {{0, 1, 0}}, 16);
  img[size_t(kDataBlocks) * kBlock + 3] = 0x41;
  const sim::JobResult jr = RunBootJob(rig, img);
  EXPECT_FALSE(jr.pass);
  EXPECT_NE(Describe(jr).find("40"), std::string::npos) << Describe(jr);
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(jobrig::Snapshot(rig.Socket(s)).empty()) << s;
}

// The module's own device has 2048 + 64 byte pages: the job stops at
// Initialize with nothing written.
TEST(Mx51Job, RefusedOnTheModulesDevice) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(kMx51));
  auto img = Mark48Image(kDataBlocks + 4, 51);
  PutStructure(&img[size_t(kDataBlocks) * kBlock], {{0, 1, 5}, {1, 0xFF, 0}}, 26);
  const sim::JobResult jr = RunBootJob(rig, img);
  EXPECT_FALSE(jr.pass);
  ASSERT_FALSE(jr.steps.empty());
  EXPECT_TRUE(jr.steps[0].raised && jr.steps[0].error.code == 40) << Describe(jr);
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(jobrig::Snapshot(rig.Socket(s)).empty()) << s;
}

}  // namespace
