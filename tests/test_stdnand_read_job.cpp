// Read jobs and blank checks on the simulated programmer.
#include "test_stdnand_erase_rig.h"

using namespace eraserig;
using AlgorithmTypes::BLANK_CHECK;

namespace {

const Steps kReadJob = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown};
const Steps kBlankJob = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::BlankCheck, sim::Step::PowerDown};

// A read job of the given window on `socket`, into a host buffer of `fill`.
sim::JobResult ReadJob(Rig& rig, int socket, uint32_t start, uint32_t blocks, uint8_t fill, Steps steps = kReadJob) {
  rig.Image(std::vector<uint8_t>(static_cast<size_t>(blocks) * kBlock, fill));
  rig.Host().SelectReadSocket(socket);
  sim::JobSpec spec;
  spec.steps = std::move(steps);
  spec.windowStartBlock = start;
  spec.windowBlocks = blocks;
  return sim::RunJob(rig.Prog(), spec);
}

// Only blocks 0 .. n - 1 selected for the job (list 1), to keep blank checks short.
void SelectFirstBlocks(Rig& rig, uint32_t n) {
  for (uint32_t b = n; b < kDevBlocks; ++b) rig.Host().SetBlockEnabled(1, b, false);
}

// ---- read -----------------------------------------------------------------------------

// Programmed through "Skip Bad Blocks", each socket reads back the image it
// was given, around its own bad blocks.
TEST(ReadJob, ReadBackEqualsWhatWasProgrammed) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(6, 3);
  rig.FactoryBad(1, {1});
  rig.FactoryBad(3, {2, 4});
  SkipJob(rig, img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int socket : {1, 3, 4}) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    rig.Host().readPhases.clear();
    jr = ReadJob(rig, socket, 0, 6, 0x00);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    EXPECT_TRUE(rig.Host().Image() == img);
    // Phase 1 before each page's cycles, 2 before its data, and once more
    // around the final reset.
    EXPECT_EQ(rig.Host().readPhases.size(), 2u * (6 * kPages + 1));
  }
}

// The read stops at the scheme's read block count; pages the scheme gives no
// target for are not read.
TEST(ReadJob, StopsAtTheSchemesReadRangeAndSkipsPagesWithoutTarget) {
  Rig rig(sim::engines::kStandard);
  const auto page = PageOf(0x6B);
  for (uint32_t b = 1000; b < 1008; ++b)
    for (uint32_t p : {0u, 3u}) rig.Socket(2).PageSet(b, p, page.data());
  rig.Start();
  rig.Scheme(kSchemeSkip);  // reads logical blocks 0 .. 1003
  SchemeSwap scheme(rig);
  scheme->readTarget = [](uint32_t, uint32_t p, ImagePageInfo&, uint8_t* base) { return p == 3 ? nullptr : base; };
  scheme.Install();
  sim::JobResult jr = ReadJob(rig, 2, 1000, 8, 0x00, Without(kReadJob, sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const auto& got = rig.Host().Image();
  for (uint32_t i = 0; i < 8; ++i) {
    const uint8_t* blk = got.data() + static_cast<size_t>(i) * kBlock;
    const bool read = 1000 + i < 1004;
    EXPECT_EQ(std::vector<uint8_t>(blk, blk + kPage), read ? page : std::vector<uint8_t>(kPage, 0x00)) << i;
    EXPECT_EQ(blk[3 * kPage], 0x00) << i;                          // no target: left alone
    EXPECT_EQ(blk[5 * kPage], read ? 0xFF : 0x00) << i;            // erased page read back
  }
}

// A read target outside the host's window, or too close to its end for the
// page's words, is refused before anything is written.
TEST(ReadJob, ATargetOutsideTheWindowIsRefused) {
  const struct {
    const char* what;
    int64_t fromEnd;  // target = last byte of the window + 1 - fromEnd
    uint32_t code;
  } cases[] = {
      {"past the end", 0, 40},
      {"before the start", -1, 40},
      {"words beyond the end", 100, 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    SchemeSwap scheme(rig);
    const int64_t fromEnd = c.fromEnd;
    scheme->readTarget = [fromEnd](uint32_t b, uint32_t p, ImagePageInfo& info, uint8_t* base) -> uint8_t* {
      if (b != 1 || p != 2) return base;
      if (fromEnd < 0) return info.beg_data_p - 1;
      return info.end_data_p + 1 - fromEnd;
    };
    scheme.Install();
    sim::JobResult jr = ReadJob(rig, 1, 0, 2, 0x00, Without(kReadJob, sim::Step::Initialize));
    ASSERT_EQ(jr.steps.size(), 2u) << Describe(jr);
    EXPECT_TRUE(jr.steps[1].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[1].error.code, c.code) << jr.steps[1].error.msg;
    EXPECT_FALSE(jr.pass);
  }
}

// ---- blank check ------------------------------------------------------------------------

struct BlankRoad {
  const char* name;
  sim::EngineId engine;
  bool perWord;  // the failure address carries the word index
};
const BlankRoad kBlankRoads[] = {{"cpu", sim::engines::kStandard, true},
                                 {"sequencer", sim::engines::kAccelerated, false}};

class BlankCheckJob : public ::testing::TestWithParam<BlankRoad> {};

TEST_P(BlankCheckJob, ErasedDevicesPassAndAProgrammedOneFailsAtItsFirstNonBlankWord) {
  Rig rig(GetParam().engine);
  auto page = PageOf(0x00);
  std::memset(page.data(), 0xFF, 10);  // the first 10 words are still blank
  rig.Socket(3).PageSet(2, 5, page.data());
  rig.Socket(1).PageSet(1010, 0, page.data());  // beyond the scheme's range: not checked
  rig.Start();
  rig.Scheme(kSchemeSkip);
  SelectFirstBlocks(rig, 3);
  rig.Host().SetBlockEnabled(1, 1010, true);
  sim::JobResult jr = rig.Run(kBlankJob);
  EXPECT_EQ(StepResult(jr, sim::Step::BlankCheck), 0) << Describe(jr);
  for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 3) << Describe(jr);
  ASSERT_EQ(rig.Host().FailReports().size(), 1u);
  const sim::FailReport& f = rig.Host().FailReports()[0];
  EXPECT_EQ(f.op, BLANK_CHECK);
  EXPECT_EQ(f.dutMask, 1u << 1);
  EXPECT_EQ(f.address, (2u << 12 | 5) + (GetParam().perWord ? 10 : 0)) << std::hex << f.address;
}

TEST_P(BlankCheckJob, AFailureTheHostDoesNotAcceptFailsTheCheck) {
  Rig rig(GetParam().engine);
  const auto page = PageOf(0x00);
  rig.Socket(2).PageSet(0, 63, page.data());
  rig.Start();
  rig.Scheme(kSchemeSkip);
  SelectFirstBlocks(rig, 1);
  rig.Host().failPolicy = [](const sim::FailReport&) { return 0; };
  sim::JobResult jr = rig.Run(kBlankJob);
  EXPECT_EQ(StepResult(jr, sim::Step::BlankCheck), 3) << Describe(jr);
}

// A scheme that gives page data only to some sockets of a block has the
// block checked on those sockets only.
TEST_P(BlankCheckJob, TheSchemeCanLeaveSocketsOutOfABlocksCheck) {
  Rig rig(GetParam().engine);
  const auto page = PageOf(0x00);
  rig.Socket(1).PageSet(1, 4, page.data());  // DUT 3, left out of block 1
  rig.Socket(2).PageSet(2, 4, page.data());  // DUT 2, checked in block 2
  rig.Start();
  rig.Scheme(kSchemeSkip);
  SelectFirstBlocks(rig, 3);
  SchemeSwap scheme(rig);
  scheme->disturb = 1;
  scheme->blankDuts = [](uint32_t b) -> uint8_t { return b == 1 ? 0x3 : 0xF; };
  scheme.Install();
  const int64_t allocs = rig.Host().LiveMemAllocs();
  sim::JobResult jr = rig.Run(Without(kBlankJob, sim::Step::Initialize));
  EXPECT_EQ(StepResult(jr, sim::Step::BlankCheck), 0) << Describe(jr);
  for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 2) << Describe(jr);
  EXPECT_EQ(rig.Host().LiveMemAllocs(), allocs);  // the pseudo window's buffer went back
}

INSTANTIATE_TEST_SUITE_P(Roads, BlankCheckJob, ::testing::ValuesIn(kBlankRoads),
                         [](const ::testing::TestParamInfo<BlankRoad>& i) { return std::string(i.param.name); });

// "Verify Level" 50: the sequencer checks the first half of each block's
// pages, the processor all of them.
TEST(BlankCheckLevel, TheSequencerChecksTheFirstPagesOnlyTheProcessorAll) {
  for (const BlankRoad& road : kBlankRoads) {
    SCOPED_TRACE(road.name);
    Rig rig(road.engine);
    const auto page = PageOf(0x00);
    rig.Socket(4).PageSet(0, 40, page.data());
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Set("Verify Level", 50L);
    SelectFirstBlocks(rig, 1);
    sim::JobResult jr = rig.Run(kBlankJob);
    EXPECT_EQ(jr.pass, !road.perWord) << Describe(jr);
  }
}

// A whole job: blank before programming, not blank after.
TEST(BlankCheckJobs, BlankBeforeProgrammingAndNotAfter) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(2);
  SkipJob(rig, img);
  SelectFirstBlocks(rig, 2);
  sim::JobResult jr = rig.Run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::BlankCheck, sim::Step::Program,
                               sim::Step::Verify, sim::Step::PowerDown});
  ASSERT_TRUE(jr.pass) << Describe(jr);
  jr = rig.Run(kBlankJob);
  EXPECT_EQ(StepResult(jr, sim::Step::BlankCheck), 3) << Describe(jr);
  for (const auto& s : jr.sockets) EXPECT_FALSE(s.pass);
}

}  // namespace
