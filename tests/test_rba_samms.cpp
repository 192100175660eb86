// "Samsung Windows CE style": the BBFI table built by the test from its
// definition (units, counts, spare template and make_ecc_512 code), the
// one-page image shift, a whole job in-process, the edge cases and errors.
#include <gtest/gtest.h>

#include <set>

#include "gbbm_rig.h"
#include "scheme_examples.h"

namespace {

#define SAMMS_16BIT_ONLY "builds its table for a 16-bit bus only: the module's 8-bit device is refused at Initialize"
SCHEME_CONFORMANCE_WAIVER(0x10, scheme_examples::Promise::Outcome, SAMMS_16BIT_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x10, scheme_examples::Promise::ReadBack, SAMMS_16BIT_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x10, scheme_examples::Promise::NoStateLeak, SAMMS_16BIT_ONLY);

using gbbmref::Bytes;
using gbbmref::Geo;

constexpr Geo kCe{1024, 1024, 8, 256, 8, 16};  // 256 + 8 words, 8 pages
constexpr uint32_t kMax = 20;

// make_ecc_512: the plain code with byte i counted as byte i XOR 3.
std::array<uint8_t, 3> Ecc512(const uint8_t* d) {
  uint8_t c[512];
  for (uint32_t i = 0; i < 512; ++i) c[i ^ 3] = d[i];
  return gbbmref::Ecc3(c);
}

struct Table {
  uint32_t T = 0, K = 0;
  std::map<uint32_t, uint32_t> repl;
  std::vector<Bytes> pages;  // table pages 0 .. ppb - 2
};

// The table of one socket from the definition.
Table Model(const Geo& g, BlockList bad, const Bytes& firstPage) {
  std::set<uint32_t> b(bad.begin(), bad.end());
  const uint32_t D = g.dev, M = kMax, P = g.words, S = g.spareWords;
  Table t;
  t.T = D - 1;
  while (b.count(t.T) && t.T > D - M - 2) {
    ++t.K;
    --t.T;
  }
  Bytes units((g.ppb - 1) * (P + S) * 2, 0xFF);
  uint32_t R = t.T - 1;
  for (uint32_t x = 0; x < D; ++x) {
    if (!b.count(x)) continue;
    ++t.K;
    while (b.count(R) && t.K <= M) {
      --R;
      ++t.K;
    }
    t.repl[x] = R;
    const uint32_t u = 1 + x + S * ((x + 1) / P);
    units[2 * u] = static_cast<uint8_t>(R);
    units[2 * u + 1] = static_cast<uint8_t>(R >> 8);
    --R;
  }
  units[0] = static_cast<uint8_t>(t.K);
  units[1] = static_cast<uint8_t>(t.K >> 8);
  const uint32_t last = 1 + (D - 1) + S * (D / P);
  for (uint32_t p = 0; p < g.ppb - 1; ++p) {
    Bytes page(units.begin() + p * (P + S) * 2, units.begin() + (p + 1) * (P + S) * 2);
    if (p * (P + S) + P - 1 <= last) {
      std::copy(firstPage.begin() + 2 * P, firstPage.end(), page.begin() + 2 * P);
      auto e = Ecc512(page.data());
      std::copy(e.begin(), e.end(), page.begin() + 2 * P + 8);
    }
    t.pages.push_back(page);
  }
  return t;
}

class SamMsTest : public gbbmrig::Rig {
 protected:
  BadBlockMgr* Start(const Geo& g) {
    host_.settings = {{"Bad block handling type", 0x10}};
    host_.image = gbbmref::MakeImage(g, g.img, 6);
    BadBlockMgr* m = Make(g, nullptr, kMax);
    m->Initialize();
    return m;
  }
};

// The whole program walk, every socket against the model: the table
// (pages 1 ..) and the image's first page in the table block, every other
// block's pages one image page on.
TEST_F(SamMsTest, WholeJobAgainstTheTable) {
  const PerDut bad = {{}, {1023}, {100, 1021, 1022}, {5, 6, 600}};
  BadBlockMgr* m = Start(kCe);
  ASSERT_EQ(PowerUp(m, bad, kCe.dev), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(m->NumBlocksProgGet(), 1004u);
  Bytes img = host_.image;
  std::vector<uint32_t> walk;
  for (uint32_t l = 0; l < 1004; ++l) walk.push_back(l);
  auto dev = Program(m, kCe, walk, img);
  const size_t pb = kCe.PageBytes();
  const Bytes first(img.begin(), img.begin() + pb);
  for (int k = 0; k < 4; ++k) {
    Table t = Model(kCe, bad[k], first);
    ASSERT_TRUE(dev[k].count({t.T, 0})) << k;
    EXPECT_EQ(dev[k].at({t.T, 0}), first);
    for (uint32_t p = 1; p < kCe.ppb; ++p) EXPECT_TRUE(SamePage(dev[k].at({t.T, p}), t.pages[p - 1])) << k << " " << p;
    for (uint32_t l = 0; l < 1003; ++l) {
      const uint32_t phys = t.repl.count(l) ? t.repl.at(l) : l;
      for (uint32_t p = 0; p < kCe.ppb; ++p) {
        const size_t n = static_cast<size_t>(l) * kCe.ppb + p + 1;
        auto it = dev[k].find({phys, p});
        ASSERT_NE(it, dev[k].end()) << k << " " << l << " " << p;
        ASSERT_TRUE(std::equal(it->second.begin(), it->second.end(), img.begin() + n * pb)) << k << " " << l << " " << p;
      }
    }
  }
  // The check values: no bad block: T 1023, K 0, pages 0-3 full; block 1023
  // bad: T 1022, K 2, block 1023 -> 1021; block 100 -> 1022 (FE 03).
  Table t0 = Model(kCe, {}, first), t1 = Model(kCe, {1023}, first), t2 = Model(kCe, {100}, first);
  EXPECT_EQ(t0.T, 1023u);
  EXPECT_EQ(t0.K, 0u);
  EXPECT_TRUE(std::equal(first.begin() + 512, first.begin() + 520, t0.pages[3].begin() + 512));
  EXPECT_TRUE(std::all_of(t0.pages[4].begin() + 512, t0.pages[4].end(), [](uint8_t v) { return v == 0xFF; }));
  EXPECT_EQ(t1.T, 1022u);
  EXPECT_EQ(t1.K, 2u);
  EXPECT_EQ(t1.repl.at(1023), 1021u);
  EXPECT_EQ(t2.repl.at(100), 1022u);
  uint32_t phys[4];
  m->BlockNumTranslate(1003, phys);
  EXPECT_EQ(phys[0], 1023u);
  EXPECT_EQ(phys[1], 1022u);
  m->DeleteObj();
}

TEST_F(SamMsTest, EdgesAndErrors) {
  // Too many bad blocks at the top: the socket fails alone.
  BadBlockMgr* m = Start(kCe);
  EXPECT_EQ(PowerUp(m, {Range(1004, 20), {}, {}, {}}, kCe.dev), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.evtLog.back(), "Number of bad blocks exceeds maximum on dut4");
  m->DeleteObj();

  // An image area short of D - M: the last block's last page follows the
  // image area and is FF.
  Geo shortImg = kCe;
  shortImg.img = 40;
  host_.failReports.clear();
  m = Start(shortImg);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, kCe.dev), 0);
  EXPECT_EQ(m->NumBlocksProgGet(), 40u);
  Bytes img = host_.image;
  ImagePageInfo w = Window(img);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4];
  m->PageDataGet(39, 7, mode, data, w);
  EXPECT_TRUE(std::all_of(data[0], data[0] + kCe.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
  // Read ahead past a window of 2 blocks.
  Bytes win(img.begin(), img.begin() + 2 * 8 * kCe.PageBytes());
  ImagePageInfo w2 = Window(win);
  m->PageDataGet(1, 7, mode, data, w2);
  EXPECT_TRUE(std::equal(data[0], data[0] + kCe.PageBytes(), img.begin() + 16 * kCe.PageBytes()));
  host_.image.resize(16 * kCe.PageBytes() + 5);  // the host cannot serve the page
  EXPECT_EQ(RaisedBy([&] { m->PageDataGet(1, 7, mode, data, w2); }).code, 553u);
  m->DeleteObj();

  const struct {
    const char* what;
    Geo geo;
    bool imageMissing;
    uint32_t code;
    const char* text;
  } kCases[] = {
      {"8-bit bus", {1024, 1024, 8, 512, 16, 8}, false, 552, "The BBFI table needs a 16-bit bus, the device has 8 bits"},
      {"table past its pages", {1024, 1024, 4, 256, 8, 16}, false, 552,
       "The BBFI table needs 5 pages, a block has 4 with the image's first page"},
      {"no image page", kCe, true, 553, "The image's first page of 528 bytes could not be read"},
  };
  for (const auto& c : kCases) {
    host_.settings = {{"Bad block handling type", 0x10}};
    host_.image = c.imageMissing ? Bytes(100) : gbbmref::MakeImage(c.geo, 1);
    BadBlockMgr* f = Make(c.geo, nullptr, kMax);
    HostError e = RaisedBy([&] { f->Initialize(); });
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_STREQ(e.msg, c.text) << c.what;
    f->DeleteObj();
  }
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

}  // namespace
