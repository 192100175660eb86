// "BBM_ReadBack": read and master-loading jobs over a window of chip blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scheme_examples.h"
#include "scheme_unit.h"
#include "skip_job_rig.h"

namespace {

using namespace skiprig;

constexpr uint32_t kReadBack = 0x8C;

class ReadBack : public SchemeTest {
 protected:
  // Image blocks whose pages the scheme stores (of 0 .. n - 1), per page 0.
  std::vector<uint32_t> StoredBlocks(BadBlockMgr* m, uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t b = 0; b < n; ++b) {
      uint8_t* p = nullptr;
      ImagePageInfo w{};
      w.beg_data_p = host_.image.data();
      w.end_data_p = host_.image.data() + host_.image.size() - 1;
      m->PageDataGetRead(b, 0, p, w);
      if (p) v.push_back(b);
    }
    return v;
  }
  BadBlockMgr* WithSettings(std::map<std::string, uint32_t> s) {
    for (const char* n : {"BBM RB: Read Bad Blocks", "BBM RB: Move Read Blocks", "BBM RB: Read Chip Blocks From",
                          "BBM RB: Total Read Blocks", "BBM RB: BB Mark Style", "BBM RB: BB Mark Location"})
      host_.settings.erase(n);
    for (const auto& [k, v] : s) host_.settings[k] = v;
    return Build(kReadBack, Job{});
  }
};

std::vector<uint32_t> Blocks(uint32_t first, uint32_t n, std::vector<uint32_t> without = {}) {
  std::vector<uint32_t> v;
  for (uint32_t b = first; b < first + n; ++b)
    if (std::find(without.begin(), without.end(), b) == without.end()) v.push_back(b);
  return v;
}

TEST_F(ReadBack, WindowOfChipBlocks) {
  host_.image.assign(size_t(kPage) * 64 * 160, 0);
  struct Case {
    const char* what;
    std::map<std::string, uint32_t> settings;
    uint32_t readN;
    std::vector<uint32_t> stored;  // of image blocks 0 .. 159
    uint32_t chipOfBlock0;
  } cases[] = {
      {"defaults", {}, 1024, Blocks(0, 160, {7}), 0},
      {"move 100 + 50", {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}},
       50, Blocks(0, 50), 100},
      {"move 1000 + 50", {{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 1000}, {"BBM RB: Total Read Blocks", 50}},
       24, Blocks(0, 24), 1000},
      {"in place 100 + 50", {{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}}, 1024,
       Blocks(100, 50), 0},
      {"start beyond the image", {{"BBM RB: Read Chip Blocks From", 1024}}, 1024, Blocks(0, 160, {7}), 0},
      {"bad blocks read", {{"BBM RB: Read Bad Blocks", 1}}, 1024, Blocks(0, 160), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = WithSettings(c.settings);
    EXPECT_EQ(PowerUp(m, {{}, {7}, {}, {}}, 1024), 0);
    EXPECT_EQ(host_.failReports.size(), 0u);
    EXPECT_EQ(m->NumBlocksReadGet(), c.readN);
    EXPECT_EQ(StoredBlocks(m, 160), c.stored);
    uint32_t phys[4];
    m->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], c.chipOfBlock0);
    m->BlockNumTranslate(7, phys);
    EXPECT_EQ(phys[1], c.settings.count("BBM RB: Read Bad Blocks") || c.chipOfBlock0 ? 7 + c.chipOfBlock0 : 0u);
    m->DeleteObj();
  }
}

TEST_F(ReadBack, SpecialMarkAndItsSettings) {
  BadBlockMgr* m = WithSettings({{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 5}});
  ASSERT_EQ(m->HasSpecialBBmark(), 1);
  const uint16_t* a = m->GetSpecialBBmark();
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(a[i], i < 5 ? 0 : i == 5 ? 3 : 15) << i;
  m->DeleteObj();
  m = WithSettings({});
  EXPECT_EQ(m->HasSpecialBBmark(), 0);  // a later job starts from the defaults
  m->DeleteObj();
  EXPECT_STREQ(Raised([&] { WithSettings({{"BBM RB: BB Mark Style", 3}}); }).msg, "'BBM RB: BB Mark Location' missed");
  EXPECT_STREQ(Raised([&] { WithSettings({{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 64}}); }).msg,
               "'BBM RB: BB Mark Location' has bad value");
}

TEST_F(ReadBack, APageBeforeTheWindowIsOutsideTheImage) {
  BadBlockMgr* m = WithSettings({});
  PowerUp(m, {{}, {}, {}, {}}, 1024);
  host_.image.assign(size_t(kPage) * 64, 0);
  ImagePageInfo w{};
  w.beg_data_p = host_.image.data();
  w.end_data_p = host_.image.data() + host_.image.size() - 1;
  w.beg_addr = 5 * kBlock;  // the window holds block 5
  uint8_t* p = nullptr;
  EXPECT_EQ(Raised([&] { m->PageDataGetRead(4, 63, p, w); }).code, 40u);
  EXPECT_EQ(Raised([&] { m->PageDataGetRead(6, 0, p, w); }).code, 40u);
  m->PageDataGetRead(5, 1, p, w);
  EXPECT_EQ(p, host_.image.data() + kPage);
  m->DeleteObj();
}

// A skip job writes the image; read-back jobs on the same devices (on a
// programmer whose module was started afresh) return the chip blocks, with
// the bad blocks left as the buffer held them.
TEST(ReadBackJob, ReadsWhatASkipJobWrote) {
  const auto img = MakeImage(6, 9);
  Rig writer(sim::engines::kStandard);
  writer.FactoryBad(3, {2, 4});
  SkipJob(writer, img);
  ASSERT_TRUE(writer.Run(FullJob()).pass);
  const auto written = Snapshot(writer.Socket(3));
  const Placement pl = GoodBlocksFrom({2, 4}, 0, 0, 6);
  struct Case {
    std::map<std::string, long> settings;
    uint32_t windowBlocks;
    std::vector<uint32_t> chip;  // chip block of each image block, ~0u: not stored
  } cases[] = {
      {{}, 6, {0, 1, ~0u, 3, ~0u, 5}},
      {{{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 3}, {"BBM RB: Total Read Blocks", 3}},
       3, {3, ~0u, 5}},
  };
  for (const Case& c : cases) {
    Rig reader(sim::engines::kStandard);
    for (const auto& [at, page] : written) reader.Socket(3).PageSet(at / kPages, at % kPages, page.data());
    reader.Start();
    reader.Scheme(int(kReadBack));
    for (const auto& [k, v] : c.settings) reader.Set(k, v);
    reader.Image(std::vector<uint8_t>(size_t(c.windowBlocks) * kBlock, 0x00));
    reader.Host().SelectReadSocket(3);
    sim::JobResult jr =
        RunWindow(reader, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown}, 0,
                  c.windowBlocks);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    const auto& got = reader.Host().Image();
    for (uint32_t i = 0; i < c.windowBlocks; ++i) {
      SCOPED_TRACE(i);
      const uint8_t* blk = got.data() + size_t(i) * kBlock;
      if (c.chip[i] == ~0u) {
        EXPECT_EQ(std::vector<uint8_t>(blk, blk + kBlock), std::vector<uint8_t>(kBlock, 0x00));
        continue;
      }
      const uint8_t* want = ImagePage(img, pl.at(c.chip[i]), 0);
      EXPECT_TRUE(std::equal(blk, blk + kBlock, want));
    }
  }
}

// Blocks listed bad are neither written nor stored by a read: their pages
// stay as the image buffer holds them.
SCHEME_CONFORMANCE_WAIVER(kReadBack, scheme_examples::Promise::ReadBack,
                          "read-back scheme: blocks listed bad are not stored, their pages stay as the buffer holds them");

}  // namespace
