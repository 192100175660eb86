// "Skip BBT" (the block map in logical block 0), "MTK Android Nand Writer
// 6516" (the marker block on the device's last block) and "Skip With
// ReedSolomonECC" (one extra logical block).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scheme_examples.h"
#include "scheme_unit.h"
#include "skip_job_rig.h"

namespace {

using namespace skiprig;

constexpr uint32_t kBbt = 0xF7, kMtk = 0xEE, kRs = 0xF2;
const char kMark[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

// The map of all 1004 logical blocks, 16-bit big-endian, from page 0 on.
std::vector<uint8_t> MapPage(const std::set<uint32_t>& bad, uint32_t page) {
  std::vector<uint8_t> p(kPage, 0xFF);
  Placement pl = GoodBlocksFrom(bad, 0, 0, 1024 - kMaxBad);
  for (const auto& [phys, logical] : pl) {
    uint32_t at = 2 * logical;
    if (at / kDevMainBytes != page) continue;
    p[at % kDevMainBytes] = uint8_t(phys >> 8);
    p[at % kDevMainBytes + 1] = uint8_t(phys);
  }
  return p;
}

std::vector<uint8_t> MarkerPage(uint32_t markByte) {
  std::vector<uint8_t> p(kPage, 0xFF);
  std::memcpy(p.data(), kMark, sizeof kMark);
  p[markByte] = 0;
  return p;
}

std::vector<uint8_t> MtkListPage(const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> p(kPage, 0);
  for (size_t i = 0; i < bad.size(); ++i)
    for (int k = 0; k < 4; ++k) p[4 * i + k] = uint8_t(bad[i] >> (24 - 8 * k));
  return p;
}

// The MTK marker block (logical 1003) on block 1023: marker pages 0, 1, 60
// and 62 (mark byte at spare 48), the socket's list on page 63, the rest
// blank.
void MtkMarkerBlock(Expectation& e, const std::vector<uint32_t>& bad, PageStore& store) {
  const uint32_t marker = 1024 - kMaxBad - 1;
  e.placement[1023] = marker;
  const uint8_t* markerPage = store.Add(MarkerPage(2048 + 48));
  for (uint32_t p = 0; p < kPages; ++p) e.pages[{marker, p}] = nullptr;
  for (uint32_t p : {0u, 1u, 60u, 62u}) e.pages[{marker, p}] = markerPage;
  e.pages[{marker, 63}] = store.Add(MtkListPage(bad));
}

class BlockMaps : public SchemeTest {};

TEST_F(BlockMaps, SkipBbtMapHoldsEveryLogicalBlock) {
  BadBlockMgr* m = Build(kBbt, Job{});
  ASSERT_EQ(PowerUp(m, {{}, {1, 5}, {}, {}}, 1024), 0);
  host_.image.assign(kPage * 64, 0x33);
  auto d = PageData(m, 0, 0);
  const std::vector<uint8_t> head = {0, 0, 0, 2, 0, 3, 0, 4, 0, 6};
  EXPECT_EQ(std::vector<uint8_t>(d[1], d[1] + 10), head);
  EXPECT_EQ(std::vector<uint8_t>(d[1], d[1] + kPage), MapPage({1, 5}, 0));
  // Entry 1003, the last, is block 1005 on this socket.
  EXPECT_EQ(d[1][2006], 0x03);
  EXPECT_EQ(d[1][2007], 0xED);
  auto d1 = PageData(m, 0, 1);
  EXPECT_EQ(std::vector<uint8_t>(d1[1], d1[1] + kPage), Erased());
  m->DeleteObj();
}

TEST_F(BlockMaps, SkipBbtEndBlockDeselectsTheBlocksFromIt) {
  // The end block is a 16-bit number: 0x10258 is block 600.
  for (uint32_t end : {0u, 600u, 0x10258u}) {
    const bool withEnd = end != 0;
    if (withEnd) host_.settings["Special partition end block"] = end;
    for (uint32_t blk = 0; blk < 1024; ++blk) host_.BlockEnableSet(1, blk, 1);  // the last job's list
    BadBlockMgr* m = Build(kBbt, Job{});
    EXPECT_TRUE(host_.BlockEnabled(1, 0));
    EXPECT_TRUE(host_.BlockEnabled(1, 599));
    EXPECT_EQ(host_.BlockEnabled(1, 600), !withEnd);
    EXPECT_EQ(host_.BlockEnabled(1, 1023), !withEnd);
    m->DeleteObj();
  }
}

TEST_F(BlockMaps, MtkMarkerBlockPages) {
  host_.settings["BB: mark position"] = 0x0FFFFFFF;
  Job job;
  job.imgBlocks = 100;
  BadBlockMgr* m = Build(kMtk, job);
  EXPECT_EQ(m->NumBlocksProgGet(), 101u);
  EXPECT_EQ(m->NeedBBMStyleErase(), 1);
  ASSERT_EQ(PowerUp(m, {{}, {9, 77}, {}, {}}, 1024), 0);
  uint32_t phys[4];
  m->BlockNumTranslate(100, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, 1023u);
  for (uint32_t page = 0; page < 64; ++page) {
    SCOPED_TRACE(page);
    auto d = PageData(m, 100, page);
    std::vector<uint8_t> want = Erased();
    if (page == 0 || page == 1 || page == 60 || page == 62) want = MarkerPage(2096);
    if (page == 63) want = MtkListPage({9, 77});
    EXPECT_EQ(std::vector<uint8_t>(d[1], d[1] + kPage), want);
  }
  m->DeleteObj();
}

TEST_F(BlockMaps, MtkRefusesAMarkOutsideThePageAndABadMarkerBlock) {
  host_.settings["BB: mark position"] = 32;  // byte 2048 + 64: the next page
  HostError e = Raised([&] { Build(kMtk, Job{}); });
  EXPECT_EQ(e.code, 553u);
  host_.settings["BB: mark position"] = 31;
  BadBlockMgr* m = Build(kMtk, Job{});
  EXPECT_EQ(PowerUp(m, {{}, {}, {1023}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 4);
  EXPECT_EQ(host_.evtLog.at(0), "Marker block 1023 is bad on Skt2");
  m->DeleteObj();
}

// MTK's extra block has a good block of its own on a socket with the maximum
// of bad blocks, and its marker never takes an image block.
TEST_F(BlockMaps, MtkExtraBlockFitsOnASocketAtTheBadBlockMaximum) {
  BadBlockMgr* m = Build(kMtk, Job{});
  ASSERT_EQ(PowerUp(m, {Range(3, 20), {}, {}, {}}, 1024), 0);
  const uint32_t n = m->NumBlocksProgGet();
  EXPECT_EQ(n, 1004u);
  uint32_t phys[4];
  std::set<uint32_t> used;
  for (uint32_t l = 0; l < n; ++l) {
    ASSERT_EQ(Raised([&] { m->BlockNumTranslate(l, phys); }).code, 0u) << l;
    EXPECT_TRUE(used.insert(phys[0]).second) << "block " << phys[0] << " twice";
  }
  EXPECT_EQ(*used.rbegin(), 1023u);
  m->DeleteObj();
}

// "Skip With ReedSolomonECC" places the whole room and the extra block on
// top: a socket at the bad-block maximum has no block for the extra one and
// fails at the scan; one bad block fewer holds all 1005.
TEST_F(BlockMaps, RsExtraBlockNeedsOneGoodBlockBeyondTheRoom) {
  BadBlockMgr* m = Build(kRs, Job{});
  ASSERT_EQ(PowerUp(m, {{}, Range(3, 20), {}, {}}, 1024), 0);
  EXPECT_EQ(m->NumBlocksProgGet(), 1005u);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 2);
  EXPECT_EQ(host_.evtLog.at(0), "No good block for logical block 1004 on Skt3");
  m->DeleteObj();

  m = Build(kRs, Job{});
  ASSERT_EQ(PowerUp(m, {Range(3, 19), {}, {}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  const uint32_t n = m->NumBlocksProgGet();
  uint32_t phys[4];
  std::set<uint32_t> used;
  for (uint32_t l = 0; l < n; ++l) {
    ASSERT_EQ(Raised([&] { m->BlockNumTranslate(l, phys); }).code, 0u) << l;
    EXPECT_TRUE(used.insert(phys[0]).second) << "block " << phys[0] << " twice";
  }
  EXPECT_EQ(phys[0], 1023u);
  m->DeleteObj();
}

class BlockMapJobs : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BlockMapJobs, EverySocketEndsWithTheSchemesPages) {
  const uint32_t id = GetParam();
  const std::vector<std::vector<uint32_t>> bad = {{}, {1, 5}, {700}, {2, 3, 4}};
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(id));
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : bad[s - 1]) rig.FactoryBad(s, {b});
  const uint32_t imgBlocks = 3;
  const auto img = MakeImage(imgBlocks, id);
  rig.Image(img);
  const uint32_t marker = 1024 - kMaxBad - 1;
  sim::JobResult jr = RunWindow(
      rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify}, 0,
      imgBlocks);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  if (id == kMtk) {
    rig.Image(MakeImage(1, 5));
    jr = RunWindow(rig, {sim::Step::Program, sim::Step::Verify}, marker, 1);
    ASSERT_TRUE(jr.pass) << Describe(jr);
  }
  PageStore store;
  const uint8_t* erased = store.Add(Erased());
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << std::hex << id << " socket " << s);
    std::set<uint32_t> b(bad[s - 1].begin(), bad[s - 1].end());
    Expectation e;
    e.image = &img;
    e.bad = b;
    e.placement = GoodBlocksFrom(b, 0, 0, imgBlocks);
    if (id == kBbt) {
      e.pages[{0, 0}] = store.Add(MapPage(b, 0));
      for (uint32_t p = 1; p < kPages; ++p) e.pages[{0, p}] = erased;
    }
    if (id == kMtk) MtkMarkerBlock(e, bad[s - 1], store);
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
}

// A two-block image in two windows: the marker block on every socket all
// the same, written once.
TEST(MtkMarkerJob, MarkerBlockWhateverTheWindowsCover) {
  const std::vector<std::vector<uint32_t>> bad = {{}, {1, 5}, {700}, {2, 3, 4}};
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(kMtk));
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : bad[s - 1]) rig.FactoryBad(s, {b});
  const auto img = MakeImage(2, kMtk);
  sim::JobResult jr = TwoWindowJob(rig, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << "socket " << s);
    const std::set<uint32_t> b(bad[s - 1].begin(), bad[s - 1].end());
    Expectation e{&img, GoodBlocksFrom(b, 0, 0, 2), b, {}};
    MtkMarkerBlock(e, bad[s - 1], store);
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
    EXPECT_TRUE(ProgrammedOnce(rig.Socket(s), 3 * kPages));
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, BlockMapJobs, ::testing::Values(kBbt, kMtk, kRs));

// Logical block 0 holds the map instead of the image's block 0.
SCHEME_CONFORMANCE_WAIVER(kBbt, scheme_examples::Promise::ReadBack,
                          "block 0 holds the block map instead of the image's block 0");

}  // namespace
