// "WSP NAND Training" (0x94): UBA replacement from the top reserve and the
// two table block copies with their spare Hamming code.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/platform/BBMgr_MTK_WSP.h"
#include "scheme_unit.h"
#include "skip_job_rig.h"

namespace {

constexpr uint32_t kId = 0x94;


// Straight from the definition: bit k of the chunk is bit k % 8 of byte k / 8.
void SlowParity(const uint8_t* chunk, uint32_t* p1, uint32_t* p0) {
  *p1 = *p0 = 0;
  for (uint32_t b = 0; b < 11; ++b) {
    uint32_t one = 0, zero = 0;
    for (uint32_t k = 0; k < 2048; ++k) {
      const uint32_t bit = (chunk[k / 8] >> (k % 8)) & 1u;
      if (k >> b & 1u)
        one ^= bit;
      else
        zero ^= bit;
    }
    *p1 |= one << b;
    *p0 |= zero << b;
  }
}

// The spare the target expects of a 2048 + 64 byte page, by the slow code.
void SlowSpare(const uint8_t* page, uint8_t* spare) {
  for (uint32_t j = 0; j < 8; ++j) {
    uint32_t p1, p0;
    SlowParity(page + 256 * j, &p1, &p0);
    const uint32_t o = 8 + 16 * (j / 2) + 4 * (j % 2);
    spare[o] = uint8_t(p1);
    spare[o + 1] = uint8_t(p1 >> 8);
    spare[o + 2] = uint8_t(p0);
    spare[o + 3] = uint8_t(p0 >> 8);
  }
}

TEST(WspHamming, CheckValuesAndSlowReference) {
  struct Vector {
    const char* what;
    uint8_t fill;
    bool bit0;
    uint32_t p1, p0;
  };
  for (const Vector& v : {Vector{"all ones", 0xFF, false, 0, 0}, Vector{"all zeros", 0x00, false, 0, 0},
                          Vector{"bit 0 of byte 0", 0x00, true, 0, 0x7FF}}) {
    std::vector<uint8_t> c(256, v.fill);
    if (v.bit0) c[0] = 1;
    uint32_t p1, p0;
    WspChunkParity(c.data(), &p1, &p0);
    EXPECT_EQ(p1, v.p1) << v.what;
    EXPECT_EQ(p0, v.p0) << v.what;
  }
  std::mt19937 rng(7);
  std::vector<uint8_t> page(2048 + 64), want(64, 0xAB), got(64, 0xAB);
  for (int round = 0; round < 20; ++round) {
    for (auto& b : page) b = uint8_t(rng());
    if (round == 1) std::fill(page.begin(), page.begin() + 2048, 0);
    if (round == 2) page[2047] = 0x80;  // the last bit of the last chunk
    WspUpdateEccLargeBlk(page.data(), got.data());
    SlowSpare(page.data(), want.data());
    ASSERT_EQ(got, want) << round;
  }
}

struct WspJob {
  uint32_t bbt = 20, mask = 128;
};

class Wsp : public SchemeTest {
 protected:
  BadBlockMgr* Start(const WspJob& w = WspJob{}, const Job& job = Job{}) {
    host_.settings["Bad Block Table Size"] = w.bbt;
    host_.settings["Bit Mask Table Size"] = w.mask;
    return Build(kId, job);
  }
  // The two table blocks' pages as a window of the host's image.
  void TableImage(uint32_t pageBytes) {
    host_.image.resize(size_t(2) * 64 * pageBytes);
    for (size_t i = 0; i < host_.image.size(); ++i) host_.image[i] = uint8_t(i * 31 + (i >> 11));
  }
  std::vector<uint8_t> Page(BadBlockMgr* m, uint32_t block, uint32_t page, int dut, uint32_t pageBytes = 2112) {
    ImagePageInfo w{};
    w.beg_addr = 1022u * 64u * pageBytes;
    w.beg_data_p = host_.image.data();
    w.end_data_p = host_.image.data() + host_.image.size() - 1;
    w.num_sectors = 2;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* d[4] = {};
    m->PageDataGet(block, page, mode, d, w);
    const uint8_t* p = mode == BadBlockMgr::DATA_MODE_COMMON ? d[0] : d[dut];
    return std::vector<uint8_t>(p, p + pageBytes);
  }
  std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page, uint32_t pageBytes = 2112) {
    const size_t at = (size_t(block - 1022) * 64 + page) * pageBytes;
    return std::vector<uint8_t>(host_.image.begin() + at, host_.image.begin() + at + pageBytes);
  }
};

TEST_F(Wsp, ExampleReplacementAndTablePages) {
  BadBlockMgr* m = Start();
  for (uint32_t b : {1002u, 1010u, 1021u}) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
  for (uint32_t b : {1001u, 1022u, 1023u}) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  // DUT 1: bad 7 and 1010; DUT 2: both top blocks bad.
  ASSERT_EQ(PowerUp(m, {{}, {7, 1010}, {1022, 1023}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  uint32_t phys[4];
  m->BlockNumTranslate(7, phys);
  EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{7, 1002, 7, 7}));
  m->BlockNumTranslate(1023, phys);
  EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{1023, 1023, 1021, 1023}));
  m->BlockNumTranslate(1022, phys);
  EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{1022, 1022, 1020, 1022}));
  for (uint32_t l : {1002u, 1021u, 1024u}) EXPECT_EQ(Raised([&] { m->BlockNumTranslate(l, phys); }).code, 40u) << l;

  TableImage(2112);
  for (uint32_t block : {1022u, 1023u})
    for (int dut = 0; dut < 2; ++dut) {
      SCOPED_TRACE(std::to_string(block) + " dut " + std::to_string(dut));
      // Page 0: next free reserve block at 12-13.
      std::vector<uint8_t> want = ImagePage(block, 0);
      want[12] = dut == 1 ? 0xEB : 0xEA;
      want[13] = 0x03;
      SlowSpare(want.data(), want.data() + 2048);
      EXPECT_EQ(Page(m, block, 0, dut), want);
      // Page 3: the bit mask.
      want = ImagePage(block, 3);
      std::fill(want.begin(), want.begin() + 128, 0xFF);
      if (dut == 1) want[0] = 0x7F;
      SlowSpare(want.data(), want.data() + 2048);
      EXPECT_EQ(Page(m, block, 3, dut), want);
      // Page 4: the table's 20 bytes.
      want = ImagePage(block, 4);
      std::fill(want.begin(), want.begin() + 20, 0xFF);
      if (dut == 1) want[0] = 0x07, want[1] = 0x00;
      SlowSpare(want.data(), want.data() + 2048);
      EXPECT_EQ(Page(m, block, 4, dut), want);
      for (uint32_t p : {1u, 2u, 5u, 63u}) EXPECT_EQ(Page(m, block, p, dut), ImagePage(block, p)) << p;
    }
  m->DeleteObj();
}

TEST_F(Wsp, X16PagesHoldTheValuesInThePairExchangedView) {
  Job job;
  job.pageSize = 1024;
  job.spareSize = 32;
  job.width = 16;
  BadBlockMgr* m = Start(WspJob{}, job);
  ASSERT_EQ(PowerUp(m, {{7}, {}, {}, {}}, 1024), 0);
  TableImage(2112);
  std::vector<uint8_t> want = ImagePage(1023, 0);
  for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
  want[12] = 0xEB;
  want[13] = 0x03;
  SlowSpare(want.data(), want.data() + 2048);
  for (size_t i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
  EXPECT_EQ(Page(m, 1023, 0, 0), want);
  m->DeleteObj();
}

TEST_F(Wsp, SmallPagesCarryTheImageSpare) {
  Job job;
  job.pageSize = 512;
  job.spareSize = 16;
  BadBlockMgr* m = Start(WspJob{20, 128}, job);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  TableImage(528);
  // 20 table bytes fit page 4; page 5 is the image's.
  std::vector<uint8_t> want = ImagePage(1023, 4, 528);
  std::fill(want.begin(), want.begin() + 20, 0xFF);
  EXPECT_EQ(Page(m, 1023, 4, 0, 528), want);
  EXPECT_EQ(Page(m, 1023, 5, 0, 528), ImagePage(1023, 5, 528));
  m->DeleteObj();
}

TEST_F(Wsp, SettingsThatBreakTheLayoutAreRefused) {
  struct Case {
    const char* what;
    WspJob w;
    Job job;
    bool dropMask;
  };
  Job shortImage;
  shortImage.imgBlocks = 1000;
  const std::vector<Case> cases = {
      {"missing setting", WspJob{}, Job{}, true},
      {"reserve fills the device", WspJob{1022, 128}, Job{}, false},
      {"table size past 16 bits", WspJob{0x10000, 128}, Job{}, false},
      {"mask larger than a page", WspJob{20, 2049}, Job{}, false},
      {"table pages past the block", WspJob{15600, 128}, Job{20000, 20000, 20, 512, 16}, false},
      {"image shorter than the device", WspJob{}, shortImage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.settings.clear();
    HostError e = Raised([&] {
      host_.settings["Bad Block Table Size"] = c.w.bbt;
      if (!c.dropMask) host_.settings["Bit Mask Table Size"] = c.w.mask;
      Build(kId, c.job)->DeleteObj();
    });
    EXPECT_EQ(e.code, 553u);
  }
}

TEST_F(Wsp, SocketsWhoseBadBlocksDoNotFitTheTablesFail) {
  // B = 6: room for 3 table entries; mask of 4 bytes covers blocks 0-31.
  BadBlockMgr* m = Start(WspJob{6, 4});
  ASSERT_EQ(PowerUp(m, {{1, 2, 3}, {1, 2, 3, 4}, {40}, {1016, 1017, 1018, 1019}}, 1024), 0);
  std::set<uint8_t> failed;
  for (const auto& f : host_.failReports) failed.insert(f.dutMask);
  // DUT 1: 4 entries; DUT 2: block 40 past the mask; DUT 3: bad reserve
  // blocks only.
  EXPECT_EQ(failed, (std::set<uint8_t>{0x2, 0x4}));
  m->DeleteObj();
}

}  // namespace

namespace {

using namespace jobrig;

const std::map<int, std::set<uint32_t>> kJobBad = {{1, {}}, {2, {7, 1010}}, {3, {1022, 1023}}, {4, {3, 5, 1002}}};

void WspJobSettings(Rig& rig) {
  rig.Start();
  rig.Scheme(kId);
  rig.Set("Bad Block Table Size", 20L);
  rig.Set("Bit Mask Table Size", 128L);
  rig.Set("Disable Zephyr-Feed", 1L);
  for (const auto& kv : kJobBad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
}

// A socket's layout, worked out here: user blocks on their replacements
// (placement, below 1002), the table copies (t0 logical 1023, t1 1022), the
// next free reserve block and the bad user blocks in list order.
struct WspLayout {
  Placement placement;
  uint32_t next = 1002, t0 = 1023, t1 = 1022;
  std::vector<uint32_t> listed;
};
WspLayout LayoutOf(const std::set<uint32_t>& b) {
  WspLayout w;
  for (uint32_t l = 0; l < 1002; ++l) {
    uint32_t phys = l;
    if (b.count(l)) {
      while (b.count(w.next)) ++w.next;
      phys = w.next++;
      w.listed.push_back(l);
    }
    w.placement[phys] = l;
  }
  while (b.count(w.t0)) --w.t0;
  w.t1 = w.t0 - 1;
  while (b.count(w.t1)) --w.t1;
  w.placement[w.t0] = 1023;
  w.placement[w.t1] = 1022;
  return w;
}

// Table page p (0, 3 or 4) of a copy over the image's page `src`.
std::vector<uint8_t> TablePage(const uint8_t* src, uint32_t p, const WspLayout& w) {
  std::vector<uint8_t> page(src, src + kPage);
  if (p == 0) page[12] = uint8_t(w.next), page[13] = uint8_t(w.next >> 8);
  if (p == 3) {
    std::fill(page.begin(), page.begin() + 128, 0xFF);
    for (uint32_t x : w.listed) page[x / 8] = uint8_t(page[x / 8] & ~(1u << (x % 8)));
  }
  if (p == 4) {
    std::fill(page.begin(), page.begin() + 20, 0xFF);
    for (size_t i = 0; i < w.listed.size(); ++i)
      page[2 * i] = uint8_t(w.listed[i]), page[2 * i + 1] = uint8_t(w.listed[i] >> 8);
  }
  SlowSpare(page.data(), page.data() + 2048);
  return page;
}

// Whole job, four sockets: user blocks on their replacements, the table
// copies on each socket's two highest good blocks, built here by the slow
// code; reserve blocks left erased.
TEST(WspJob, EverySocketsReplacementsAndTableBlocks) {
  Rig rig(sim::engines::kAccelerated);
  WspJobSettings(rig);
  // Data in the first 10 blocks and the table blocks, blank between.
  std::vector<uint8_t> img = MakeImage(10, 3);
  const std::vector<uint8_t> top = MakeImage(2, 9);
  img.resize(size_t(1022) * kBlock, 0xFF);
  img.insert(img.end(), top.begin(), top.end());
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  skiprig::PageStore store;
  for (const auto& kv : kJobBad) {
    SCOPED_TRACE("socket " + std::to_string(kv.first));
    const WspLayout w = LayoutOf(kv.second);
    Expectation e{&img, w.placement, kv.second, {}};
    for (uint32_t l : {1022u, 1023u})
      for (uint32_t p : {0u, 3u, 4u}) e.pages[{l, p}] = store.Add(TablePage(ImagePage(img, l, p), p, w));
    EXPECT_TRUE(DeviceMatches(rig.Socket(kv.first), e));
  }
}

// An image of two blocks in two windows: both table copies on every socket
// all the same, their other pages blank, each written once.
TEST(WspJob, TableBlocksWhateverTheWindowsCover) {
  Rig rig(sim::engines::kAccelerated);
  WspJobSettings(rig);
  const std::vector<uint8_t> img = MakeImage(2, 3);
  sim::JobResult jr = skiprig::TwoWindowJob(rig, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  skiprig::PageStore store;
  const std::vector<uint8_t> blank = skiprig::Erased();
  for (const auto& kv : kJobBad) {
    SCOPED_TRACE("socket " + std::to_string(kv.first));
    const WspLayout w = LayoutOf(kv.second);
    Placement pl;
    for (const auto& pk : w.placement)
      if (pk.second < 2 || pk.second >= 1022) pl[pk.first] = pk.second;
    Expectation e{&img, pl, kv.second, {}};
    for (uint32_t l : {1022u, 1023u})
      for (uint32_t p = 0; p < kPages; ++p)
        e.pages[{l, p}] = p == 0 || p == 3 || p == 4 ? store.Add(TablePage(blank.data(), p, w)) : store.Add(blank);
    EXPECT_TRUE(DeviceMatches(rig.Socket(kv.first), e));
    EXPECT_TRUE(skiprig::ProgrammedOnce(rig.Socket(kv.first), 4 * kPages));
  }
}

}  // namespace
