// "MTK_MTD_MP" (0xD5): partitions packed in the image, each moved to its own
// physical start and placed by the skip walk from block 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scheme_unit.h"
#include "test_stdnand_program_rig.h"

namespace {

constexpr uint32_t kBlk = 131072;  // main bytes of a block
constexpr uint32_t kId = 0xD5;

using Settings = std::map<std::string, uint32_t>;

// Partition 0: blocks 0-1 at block 0; partition 2: logical block 2 at block 8.
Settings ExampleLayout() {
  return {{"Partition 0 Physical Start", 0},
          {"Partition 0 Data Size", 2 * kBlk},
          {"Partition 2 Physical Start", 8 * kBlk},
          {"Partition 2 Data Size", kBlk}};
}

// The skip walk from block 0: the target-th good block.
uint32_t NthGood(const std::set<uint32_t>& bad, uint32_t target) {
  uint32_t phys = 0;
  for (uint32_t good = 0;; ++phys)
    if (!bad.count(phys) && good++ == target) return phys;
}

class MtdMp : public SchemeTest {
 protected:
  BadBlockMgr* Start(const Settings& s, const Job& job = Job{}) {
    for (const auto& kv : s) host_.settings[kv.first] = kv.second;
    return Build(kId, job);
  }
};

struct GeoCase {
  const char* name;
  Job job;
};

class MtdMpGeometry : public MtdMp, public ::testing::WithParamInterface<GeoCase> {};

TEST_P(MtdMpGeometry, ExampleLayoutSelectsAndTranslates) {
  BadBlockMgr* m = Start(ExampleLayout(), GetParam().job);
  EXPECT_EQ(m->NumBlocksProgGet(), 1024u);
  EXPECT_EQ(m->NumBlocksReadGet(), 3u);  // the partitions' data, every block of it translatable
  for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 3) << b;
  ASSERT_EQ(PowerUp(m, {{}, {5}, {}, {}}, 1024), 0);
  uint32_t phys[4];
  m->BlockNumTranslate(1, phys);
  EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{1, 1, 1, 1}));
  m->BlockNumTranslate(2, phys);
  EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{8, 9, 8, 8}));
  for (uint32_t l : {3u, 100u}) {
    HostError e = Raised([&] { m->BlockNumTranslate(l, phys); });
    EXPECT_EQ(e.code, 40u) << l;
  }
  m->DeleteObj();
}

INSTANTIATE_TEST_SUITE_P(Bus, MtdMpGeometry,
                         ::testing::Values(GeoCase{"x8", Job{}}, GeoCase{"x16", Job{1024, 1024, 20, 1024, 32, 16}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(MtdMp, ImageShorterThanDeviceBoundsTheBlocks) {
  Job job;
  job.imgBlocks = 2;
  BadBlockMgr* m = Start(ExampleLayout(), job);
  EXPECT_EQ(m->NumBlocksProgGet(), 2u);
  EXPECT_EQ(m->NumBlocksReadGet(), 2u);
  m->DeleteObj();
}

struct BadLayout {
  const char* what;
  Settings settings;
};

TEST_F(MtdMp, InconsistentLayoutsAreRefused) {
  const std::vector<BadLayout> cases = {
      {"start not a whole block", {{"Partition 0 Physical Start", kBlk + 2048}, {"Partition 0 Data Size", kBlk}}},
      {"size not a whole block", {{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", kBlk + 1}}},
      {"size without a start",
       {{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", kBlk}, {"Partition 1 Data Size", kBlk}}},
      {"start past the device", {{"Partition 3 Physical Start", 1024u * kBlk}}},
      {"data into the next partition",
       {{"Partition 0 Physical Start", 0},
        {"Partition 0 Data Size", 3 * kBlk},
        {"Partition 1 Physical Start", 2 * kBlk},
        {"Partition 1 Data Size", kBlk}}},
      {"two partitions at one start",
       {{"Partition 0 Physical Start", 4 * kBlk},
        {"Partition 0 Data Size", kBlk},
        {"Partition 5 Physical Start", 4 * kBlk}}},
      {"data past the device", {{"Partition 0 Physical Start", 1020u * kBlk}, {"Partition 0 Data Size", 5 * kBlk}}},
  };
  for (const BadLayout& c : cases) {
    SCOPED_TRACE(c.what);
    host_.settings.clear();
    HostError e = Raised([&] { Start(c.settings)->DeleteObj(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg), "");
  }
}

TEST_F(MtdMp, BadBlocksPushingDataIntoTheNextPartitionFailThatSocket) {
  // Partition 0 (2 blocks at 0) ends right where partition 1 starts; the last
  // partition ends at the device's last block.
  BadBlockMgr* m = Start({{"Partition 0 Physical Start", 0},
                          {"Partition 0 Data Size", 2 * kBlk},
                          {"Partition 1 Physical Start", 2 * kBlk},
                          {"Partition 1 Data Size", kBlk},
                          {"Partition 2 Physical Start", 1022u * kBlk},
                          {"Partition 2 Data Size", 2 * kBlk}});
  ASSERT_EQ(PowerUp(m, {{}, {1}, {}, {600}}, 1024), 0);
  std::set<uint8_t> failed;
  for (const auto& f : host_.failReports) failed.insert(f.dutMask);
  EXPECT_EQ(failed, (std::set<uint8_t>{0x2, 0x8}));
  m->DeleteObj();
}

// Whole jobs: each socket's device holds every partition block on the skip
// walk's block and nothing else.
struct JobCase {
  const char* name;
  Settings settings;
  uint32_t imageBlocks;
  std::map<int, std::set<uint32_t>> bad;  // socket -> factory bad blocks
  std::set<int> failing;
  // logical -> physical start of the partition holding it
  std::map<uint32_t, uint32_t> target;
};

class MtdMpJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(MtdMpJob, DevicesHoldThePartitionsOnTheSkipWalk) {
  using namespace jobrig;
  const JobCase& jc = GetParam();
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(kId);
  for (const auto& kv : jc.settings) rig.Set(kv.first, static_cast<long>(kv.second));
  for (const auto& kv : jc.bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  auto img = MakeImage(jc.imageBlocks, 5);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  for (const auto& st : jr.steps) ASSERT_FALSE(st.raised) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const std::set<uint32_t> bad = jc.bad.count(s) ? jc.bad.at(s) : std::set<uint32_t>{};
    auto r = std::find_if(jr.sockets.begin(), jr.sockets.end(), [s](const sim::SocketResult& x) { return x.socket == s; });
    ASSERT_NE(r, jr.sockets.end());
    EXPECT_EQ(r->pass, !jc.failing.count(s)) << r->reason;
    if (!r->pass) continue;
    Expectation e{&img, {}, bad, {}};
    for (const auto& lt : jc.target) e.placement[NthGood(bad, lt.second)] = lt.first;
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
}

Settings PushedLayout() {
  return {{"Partition 0 Physical Start", 0},
          {"Partition 0 Data Size", 2 * kBlk},
          {"Partition 1 Physical Start", 4 * kBlk},
          {"Partition 1 Data Size", kBlk}};
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MtdMpJob,
    ::testing::Values(JobCase{"example", ExampleLayout(), 5, {{2, {5}}, {3, {1}}, {4, {3, 9}}}, {}, {{0, 0}, {1, 1}, {2, 8}}},
                      // Socket 3 would put partition 0's second block on block 4, partition 1's start.
                      JobCase{"pushed", PushedLayout(), 3, {{1, {2}}, {3, {1, 2, 3}}}, {3}, {{0, 0}, {1, 1}, {2, 4}}}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
