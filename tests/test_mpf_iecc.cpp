// "MPF IECC": the multi-partition frame without a table, the devices' on-chip
// ECC on from a configured block. Whole jobs on four sockets against the
// skip placement computed here, the on-chip ECC mask at scheme level, the
// Zephyr-Feed switch and the verify of ECC-on blocks, the mark style, and
// the block-map lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "mpf_rig.h"
#include "sim/stream_host.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace jobrig;
using mpfrig::Part;
using mpfrig::Settings;
constexpr int kId = 0x101;

// Blocks 8 and 9 lie outside every partition; the last partition reaches
// the device's end.
const std::vector<Part> kParts = {{0, 7, 4}, {10, 19, 8}, {20, 1023, 4}};
constexpr uint32_t kImageBlocks = 24;

Settings JobSettings(const std::vector<Part>& parts, long ieccStart = -1) {
  Settings s = mpfrig::QmpSettings(parts, 16, 1);
  if (ieccStart >= 0) s["Internal ECC Starting Block #"] = std::to_string(ieccStart);
  return s;
}

bool Logged(Rig& rig, const std::string& text) {
  const auto& log = rig.Host().EventLog();
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A whole job in Zephyr-Feed paging on a stream-fed engine.
sim::JobResult RunStreamed(Rig& rig, const Settings& settings, const std::vector<uint8_t>& img) {
  rig.Start();
  rig.Scheme(kId);
  for (const auto& kv : settings) rig.Set(kv.first, kv.second);
  rig.Image(img);
  sim::JobSpec spec;
  spec.steps = FullJob();
  spec.pagingType = 4;
  return sim::RunJob(rig.Prog(), spec);
}

// Every socket holds each partition's first Length blocks on its good blocks
// from Start on, the last partition too; the map lines name each listed bad
// block's map entry, its own number where the map leaves it.
TEST(MpfIeccJob, FourSocketsHoldTheSkipPlacement) {
  mpfrig::ZfSwitchReset zf;
  Rig rig(sim::engines::kStandard);
  rig.FactoryBad(1, {});
  rig.FactoryBad(2, {1, 8});        // one in partition 0, one outside every partition
  rig.FactoryBad(3, {10, 12, 20});  // partition 1 twice, the last one's first block
  rig.FactoryBad(4, {21, 22, 23, 1023});
  Settings s = JobSettings(kParts, 10);
  s["Disable Zephyr-Feed"] = "1";
  const auto img = MakeImage(kImageBlocks, kId);
  sim::JobResult jr = mpfrig::RunScheme(rig, kId, s, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int k = 1; k <= 4; ++k)
    EXPECT_TRUE(DeviceMatches(rig.Socket(k), {&img, mpfrig::PartitionPlacement(kParts, rig.Bad(k)), rig.Bad(k), {}}))
        << "socket " << k;
  // Socket number 4 - DUT index: socket 2 is printed as 2 (5 - 2 - 1 + 1).
  for (const char* line : {"SKT:2, Blocks mapped 1 --> 2", "SKT:2, Blocks mapped 8 --> 8", "SKT:3, Blocks mapped 10 --> 11",
                           "SKT:3, Blocks mapped 12 --> 14", "SKT:3, Blocks mapped 20 --> 21",
                           "SKT:4, Blocks mapped 21 --> 24", "SKT:4, Blocks mapped 1023 --> 1023"})
    EXPECT_TRUE(Logged(rig, line)) << line;
  EXPECT_TRUE(Logged(rig, "BBMgr_MPF_IECC was built on ")) << "build line";
  EXPECT_TRUE(Logged(rig, "Int. ECC Block# :10 dbg:1"));
}

// On-chip ECC from partition 1's start on a Zephyr-Feed engine: the stream
// is turned off with its line, the devices hold the image, and the verify
// leaves the spare out on ECC-on blocks only.
TEST(MpfIeccJob, ZephyrFeedOffAndSpareLeftOutOnEccBlocks) {
  mpfrig::ZfSwitchReset zf;
  Rig rig(sim::engines::kZephyrFeed);
  sim::StreamHost stream(rig.Host(), rig.Board());
  rig.FactoryBad(2, {3});
  rig.FactoryBad(3, {15});
  const auto img = MakeImage(kImageBlocks, kId + 1);
  sim::JobResult jr = RunStreamed(rig, JobSettings(kParts, 10), img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  EXPECT_TRUE(Logged(rig, "Disable ZF as On-Chip ECC enabled."));
  for (int k = 1; k <= 4; ++k)
    EXPECT_TRUE(DeviceMatches(rig.Socket(k), {&img, mpfrig::PartitionPlacement(kParts, rig.Bad(k)), rig.Bad(k), {}}))
        << "socket " << k;
  // Spare read errors on socket 1: block 12 (ECC on) passes, block 2 fails.
  rig.Socket(1).ReadFlipsAdd(12, 0, kDevMainBytes + 8, 4, 2);
  sim::JobResult on = rig.Run(VerifyJob());
  EXPECT_TRUE(on.pass) << Describe(on);
  rig.Socket(1).ReadFlipsClear();
  rig.Socket(1).ReadFlipsAdd(2, 0, kDevMainBytes + 8, 4, 2);
  sim::JobResult off = rig.Run(VerifyJob());
  ASSERT_EQ(off.sockets.size(), 4u);
  for (const auto& k : off.sockets) EXPECT_EQ(k.pass, k.socket != 1) << Describe(off);
}

// No block under on-chip ECC when the start lies beyond the job: the
// Zephyr-Feed stream stays on.
TEST(MpfIeccJob, ZephyrFeedStaysOnBelowTheEccStart) {
  mpfrig::ZfSwitchReset zf;
  Rig rig(sim::engines::kZephyrFeed);
  sim::StreamHost stream(rig.Host(), rig.Board());
  const auto img = MakeImage(kImageBlocks, kId + 2);
  sim::JobResult jr = RunStreamed(rig, JobSettings(kParts, 1000), img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  EXPECT_FALSE(Logged(rig, "Disable ZF as On-Chip ECC enabled."));
  for (int k = 1; k <= 4; ++k)
    EXPECT_TRUE(DeviceMatches(rig.Socket(k), {&img, mpfrig::PartitionPlacement(kParts, rig.Bad(k)), rig.Bad(k), {}}));
}

// The scheme reads no table: with "bad block detection" 1 or 2 the factory
// marks are scanned (a table style without table pages would fail every
// socket at 1).
TEST(MpfIeccJob, BadBlockDetectionReadsTheFactoryMarks) {
  for (int detection : {1, 2}) {
    mpfrig::ZfSwitchReset zf;
    Rig rig(sim::engines::kStandard);
    rig.FactoryBad(1, {5});
    rig.FactoryBad(4, {11});
    Settings s = JobSettings(kParts);
    s["Disable Zephyr-Feed"] = "1";
    s["bad block detection"] = std::to_string(detection);
    const auto img = MakeImage(kImageBlocks, kId + 3);
    sim::JobResult jr = mpfrig::RunScheme(rig, kId, s, img);
    ASSERT_TRUE(jr.pass) << "detection " << detection << Describe(jr);
    EXPECT_FALSE(Logged(rig, "BB mark style As error met"));
    for (int k = 1; k <= 4; ++k)
      EXPECT_TRUE(
          DeviceMatches(rig.Socket(k), {&img, mpfrig::PartitionPlacement(kParts, rig.Bad(k)), rig.Bad(k), {}}))
          << "detection " << detection << " socket " << k;
  }
}

class MpfIeccTest : public mpfrig::MpfFixture {};

TEST_F(MpfIeccTest, OnChipEccMaskFromTheStartBlock) {
  BadBlockMgr* m = Build(kId, JobSettings(kParts, 100));
  EXPECT_EQ(m->QueryExpOnChipECCState(0), 0);
  EXPECT_EQ(m->QueryExpOnChipECCState(99), 0);
  EXPECT_EQ(m->QueryExpOnChipECCState(100), 0xF);
  EXPECT_EQ(m->QueryExpOnChipECCState(1023), 0xF);
  m->DeleteObj();
  m = Build(kId, JobSettings(kParts));
  for (int b : {0, 1, 99, 1023}) EXPECT_EQ(m->QueryExpOnChipECCState(b), 0xF) << b;
  EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
  EXPECT_EQ(m->BB_TableGetNumPages(), 0);
  EXPECT_EQ(m->GetNumBlocksPreProg(), 0);
  uint32_t phys[4] = {7, 7, 7, 7};
  EXPECT_EQ(m->GetPreProgBlock(0, phys), 0xFFFFFFFFu) << "no block to program first";
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// Every used partition's first Length blocks are selected, the last one's
// included; nothing else.
TEST_F(MpfIeccTest, SelectsTheFirstLengthBlocksOfEveryPartition) {
  BadBlockMgr* m = Build(kId, JobSettings(kParts));
  std::set<uint32_t> want = {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23};
  for (uint32_t b = 0; b < 1024; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), want.count(b) == 1) << b;
  m->DeleteObj();
}

// The last partition is skip-mapped like the others; overflow past End
// stays unmapped in place; a shortage fails the socket, and the host's
// answer 0 stops the job.
TEST_F(MpfIeccTest, LastPartitionSkipMappedAndShortages) {
  const std::vector<Part> parts = {{0, 7, 4}, {8, 11, 3}};
  BadBlockMgr* m = Build(kId, JobSettings(parts));
  EXPECT_EQ(PowerUp(m, {{}, {9}, {8}, {}}), 0);
  EXPECT_EQ(Phys(m, 8), (std::vector<uint32_t>{8, 8, 9, 8}));
  EXPECT_EQ(Phys(m, 10), (std::vector<uint32_t>{10, 11, 11, 10}));
  EXPECT_EQ(Phys(m, 11), (std::vector<uint32_t>{11, 11, 11, 11})) << "past End: left in place";
  EXPECT_TRUE(host_.failReports.empty());
  // Two bad blocks in a partition of 4 with 3 of data: DUT 2 fails.
  host_.failAnswer = 1;
  EXPECT_EQ(PowerUp(m, {{}, {}, {8, 10}, {}}), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 1u << 2);
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, {{}, {}, {8, 10}, {}}), 0);
  EXPECT_EQ(host_.failReports.size(), 1u);
  m->DeleteObj();
}

// No table page: any page geometry is served, and the frame's partition
// checks refuse as they do for the other members.
TEST_F(MpfIeccTest, AnyGeometryAndThePartitionChecks) {
  BadBlockMgr* m = Build(kId, JobSettings(kParts), 4096, 128);
  EXPECT_EQ(PowerUp(m, {{}, {}, {}, {}}), 0);
  m->DeleteObj();
  ExpectRefused(kId, JobSettings({{0, 1024, 4}}), 553, "Partition End Address exceeds device size.");
  ExpectRefused(kId, JobSettings({{0, 7, 4}, {7, 9, 1}}), 553, "Partition overlap.");
  ExpectRefused(kId, JobSettings({{0, 7, 9}}), 553, "Partition length exceeds partition size.");
  Settings s = JobSettings(kParts);
  s.erase("QMP Partition 16 Length");
  ExpectRefused(kId, s, 553, "Missing parameter: QMP Partition 16 Length");
  // A mark offset on the array's terminator or past it.
  Settings mark = JobSettings(kParts);
  mark["Special BB Mark Valid"] = "1";
  mark["Bad Block Marker Offset"] = "63";
  ExpectRefused(kId, mark, 553, "Bad Block Marker Offset");
}

}  // namespace
