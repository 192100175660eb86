// Program jobs on the simulated programmer: device contents byte for byte,
// spare areas included, on the CPU road (plain engine) and the sequencer
// road (accelerated engine).
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

struct Road {
  const char* name;
  sim::EngineId engine;
};
const Road kRoads[] = {{"cpu", sim::engines::kStandard}, {"sequencer", sim::engines::kAccelerated}};
void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

class ProgramJobTest : public ::testing::TestWithParam<Road> {};

// Four sockets with different factory bad blocks, some inside the image's
// range, one far beyond it.
void FourSocketsBad(Rig& rig) {
  rig.FactoryBad(1, {1});
  rig.FactoryBad(2, {2, 3});
  rig.FactoryBad(4, {4, 700});
}

TEST_P(ProgramJobTest, SkipBadBlocksPutsEachBlockOnTheNextGoodBlockOfEverySocket) {
  Rig rig(GetParam().engine);
  const auto img = MakeImage(6);
  FourSocketsBad(rig);
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    Expectation e{&img, SkipPlacement(rig.Bad(s), 6), rig.Bad(s), {}};
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
  }
}

TEST_P(ProgramJobTest, NoneProgramsBlockForBlockAndABadBlockInTheImageFailsItsSocketAtVerify) {
  Rig rig(GetParam().engine);
  const auto img = MakeImage(5);
  FourSocketsBad(rig);  // socket 2: block 2 and 3; socket 1: block 1; socket 4: block 4 and 700
  rig.Start();
  rig.Scheme(kSchemeNone);
  rig.Image(img);
  sim::JobResult jr = rig.Run(ProgramJob());
  // Sockets with a marked block in the image read back their mark at page 0
  // of the first such block; socket 3 has none and passes.
  const struct {
    int socket;
    uint32_t failBlock;  // 0: passes
  } want[] = {{1, 1}, {2, 2}, {3, 0}, {4, 4}};
  for (const auto& w : want) {
    sim::FailReport f{};
    if (w.failBlock == 0) {
      EXPECT_FALSE(rig.FirstFailure(w.socket, &f)) << Describe(jr);
    } else {
      ASSERT_TRUE(rig.FirstFailure(w.socket, &f)) << w.socket << ": " << Describe(jr);
      EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
      EXPECT_EQ(f.address >> 12, w.failBlock) << std::hex << f.address;
      EXPECT_EQ(f.address & 0xFFF, 0u) << std::hex << f.address;
    }
    Expectation e{&img, IdentityPlacement(5), rig.Bad(w.socket), {}};
    EXPECT_TRUE(DeviceMatches(rig.Socket(w.socket), e)) << "socket " << w.socket;
  }
}

// A socket whose device fails a program fails with the page that failed; the
// job goes on with the others, whose devices come out complete.
TEST_P(ProgramJobTest, AProgramFailureFailsOnlyItsSocketWithThePageThatFailed) {
  const struct {
    const char* what;
    uint32_t logical;  // on socket 2 (block 1 bad there: logical 2 is physical 3)
    uint32_t goodOps;  // erases and programs that still work; ~0: none
    uint32_t page;
  } cases[] = {
      {"first page of a block mid-job", 2, ~0u, 0},
      {"last page of the last block", 4, 1 + 63, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(GetParam().engine);
    const auto img = MakeImage(5);
    rig.FactoryBad(2, {1});
    rig.FactoryBad(3, {3});
    const uint32_t phys = c.logical + 1;
    if (c.goodOps == ~0u)
      rig.Socket(2).ProgramFailSet(phys);
    else
      rig.Socket(2).GoBadAfter(phys, c.goodOps);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
    sim::JobResult jr = rig.Run(FullJob());

    std::vector<sim::FailReport> reports = rig.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u) << Describe(jr);
    EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(reports[0].dutMask, 1u << 2);
    EXPECT_EQ(reports[0].address, c.logical << 12 | c.page) << std::hex << reports[0].address;
    for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 2) << Describe(jr);
    for (int s : {1, 3, 4}) {
      Expectation e{&img, SkipPlacement(rig.Bad(s), 5), rig.Bad(s), {}};
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    }
  }
}

TEST_P(ProgramJobTest, ADataFileCarryingABadBlockMarkInAMarkPageFailsTheJob) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check ? "checked" : "not checked");
    Rig rig(GetParam().engine);
    // The refusal leaves the engine with the NAND lines (then the power-down
    // cycles do not reach the devices).
    if (check) rig.AnomaliesExpected({"cpuCyclesWhileEngineOwnsLines"});
    auto img = MakeImage(4);
    img[(3 * kPages + 1) * kPage + kDevMainBytes] = 0x00;  // block 3, page 1
    rig.Start();
    rig.Scheme(kSchemeSkip);
    if (!check) rig.Set("Check BB Marker In DataFile", 0L);
    rig.Image(img);
    sim::JobResult jr = rig.Run(FullJob());
    if (!check) {
      EXPECT_TRUE(jr.pass) << Describe(jr);
      Expectation e{&img, SkipPlacement({}, 4), {}, {}};
      EXPECT_TRUE(DeviceMatches(rig.Socket(1), e));
      continue;
    }
    const sim::StepResult& last = jr.steps.back();
    ASSERT_EQ(last.step, sim::Step::Program) << Describe(jr);
    ASSERT_TRUE(last.raised);
    EXPECT_EQ(last.error.code, 553u);
    EXPECT_EQ(last.error.msg,
              "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n");
    const auto& log = rig.Host().EventLog();
    bool named = false;
    for (const auto& l : log) named |= l.find("Datafile has invalid bad block mark: blk=3, page=1") != std::string::npos;
    EXPECT_TRUE(named);
    // The page came from the data file: no word of the scheme's own pages.
    for (const auto& l : log) EXPECT_EQ(l.find("built by the bad-block scheme"), std::string::npos) << l;
    EXPECT_FALSE(jr.pass);
  }
}

// A scheme whose own page carries a code on the mark byte ("Lexmark RBA
// style": 00 there on page 0 of block 0): the refusal says the page is the
// scheme's and which setting the job needs.
TEST(ProgramDataFileMark, ARefusedPageTheSchemeBuiltSaysWhichSettingTheJobNeeds) {
  Rig rig(sim::engines::kAccelerated);
  rig.AnomaliesExpected({"cpuCyclesWhileEngineOwnsLines"});
  rig.Start();
  rig.Scheme(0xDE);
  rig.Set("Lex: Manufactory ID", 0xECL);
  rig.Set("Lex: Device ID", 0xF1L);
  rig.Set("Lex: Number of Reserved blocks", 20L);
  rig.Image(MakeImage(4));
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.steps.back().raised) << Describe(jr);
  EXPECT_EQ(jr.steps.back().error.code, 553u);
  const auto& log = rig.Host().EventLog();
  bool said = false;
  for (size_t i = 0; i + 1 < log.size(); ++i)
    said |= log[i] == "The page was built by the bad-block scheme, not taken from the data file:" &&
            log[i + 1] == "this scheme's jobs need \"Check BB Marker In DataFile\" set to 0";
  EXPECT_TRUE(said) << Describe(jr);
}

// A data file refused for its mark ends the job alike on every engine: the
// error fails every socket, the power-down re-scan finds the devices' marks
// as they are, and the next job on the same programmer passes.
TEST(ProgramDataFileMark, ARefusedDataFileEndsTheJobAlikeOnEveryEngine) {
  const Road engines[] = {{"accelerated", sim::engines::kAccelerated},
                          {"zf", sim::engines::kZephyrFeed},
                          {"standard", sim::engines::kStandard},
                          {"biterror", sim::engines::kBitError}};
  // Under the emulated target two engines are enough to catch byte-order faults.
#if defined(LM_TARGET_BUILD)
  const size_t n = 2;
#else
  const size_t n = 4;
#endif
  for (size_t e = 0; e < n; ++e) {
    const Road& engine = engines[e];
    SCOPED_TRACE(engine.name);
    Rig rig(engine.engine);
    FourSocketsBad(rig);
    auto img = MakeImage(3);
    img[kPages * kPage + kDevMainBytes] = 0x00;  // block 1, page 0, spare byte 0
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
    sim::JobResult jr = rig.Run(FullJob());
    ASSERT_EQ(jr.steps.back().step, sim::Step::Program) << Describe(jr);
    ASSERT_TRUE(jr.steps.back().raised) << Describe(jr);
    EXPECT_EQ(jr.steps.back().error.code, 553u);
    EXPECT_TRUE(rig.Host().FailReports().empty()) << Describe(jr);
    for (const auto& l : rig.Host().EventLog()) EXPECT_EQ(l.find("Inconsistent"), std::string::npos) << l;
    for (const auto& sock : jr.sockets)
      EXPECT_EQ(sock.reason.rfind("Program: error 553", 0), 0u) << sock.socket << ": " << sock.reason;

    rig.Host().ClearRecords();
    img[kPages * kPage + kDevMainBytes] = 0xFF;
    rig.Image(img);
    jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      Expectation e{&img, SkipPlacement(rig.Bad(s), 3), rig.Bad(s), {}};
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    }
  }
}

// A scheme's own mark codes decide which spare words of a mark page the data
// file must leave at all ones.
TEST(ProgramDataFileMark, TheSchemesMarkCodesNameThePositionsChecked) {
  static uint16_t codes[] = {BadBlockMgr::SBM_NONE, BadBlockMgr::SBM_LOBYTE_ANY, BadBlockMgr::SBM_END};
  static uint16_t noPosition[] = {BadBlockMgr::SBM_NONE, BadBlockMgr::SBM_NONE, BadBlockMgr::SBM_END};
  const struct {
    const char* what;
    uint16_t* codes;
    uint32_t spareByte;  // set to 0x00 in page 0 of block 1
    const char* fails;   // the error's text, or NULL
  } cases[] = {
      {"a byte the codes ignore", codes, 0, nullptr},
      {"the byte of an any-kind code", codes, 1,
       "Datafile has invalid bad block mark: blk=1, page=0 BBmark != NULL i =  1\n"},
      // Codes without a mark position fail the first mark page.
      {"codes that name no position", noPosition, 0,
       "Datafile has invalid bad block mark: blk=0, page=0 BBmark != NULL i =  0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kStandard);
    auto img = MakeImage(2);
    for (uint32_t p = 0; p < 2 * kPages; ++p) img[p * kPage + kDevMainBytes + 1] = 0xFF;
    img[kPages * kPage + kDevMainBytes + c.spareByte] = 0x00;
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
    uint16_t* marks = c.codes;
    sim::JobResult jr = rig.RunWith([marks](TestScheme& s) { s.specialMark = marks; }, FullJob());
    if (!c.fails) {
      EXPECT_TRUE(jr.pass) << Describe(jr);
      continue;
    }
    const sim::StepResult& last = jr.steps.back();
    ASSERT_EQ(last.step, sim::Step::Program) << Describe(jr);
    ASSERT_TRUE(last.raised);
    EXPECT_EQ(last.error.code, 553u);
    EXPECT_EQ(last.error.msg, c.fails);
  }
}

// The basic schemes place the blocks below their block count only; data the
// job selects on a block beyond fails the job before any page is written.
TEST(ProgramUnplacedData, DataOnABlockTheBasicSchemeDoesNotPlaceFailsTheJob) {
  const struct {
    const char* what;
    int scheme;
    uint32_t windowStart, blocks;  // the job's window: blocks windowStart.. of the image
    uint32_t dataEnd;              // image blocks from here on are all 0xFF
    uint32_t deselected;           // a block the host leaves out (0: none)
    const char* error;             // null: the job passes
    bool verifyOnly = false;       // a verify job on blank devices
  } cases[] = {
      {"Skip, data on its first unplaced block", kSchemeSkip, 0, 6, 5, 0,
       "Image block 4 holds data, but scheme \"Skip Bad Blocks\" places 4 blocks (0 to 3)"},
      {"Qualcomm, the same", 6, 0, 6, 5, 0,
       "Image block 4 holds data, but scheme \"Qualcomm MSM6100 style\" places 4 blocks (0 to 3)"},
      {"None, an image beyond the device", kSchemeNone, 1022, 4, 1026, 0,
       "Image block 1024 holds data, but scheme \"None\" places 1024 blocks (0 to 1023)"},
      {"Skip, unplaced blocks all 0xFF", kSchemeSkip, 0, 6, 4, 0, nullptr},
      {"Skip, the host leaves the unplaced block out", kSchemeSkip, 0, 5, 5, 4, nullptr},
      {"Skip, verify only", kSchemeSkip, 0, 6, 5, 0,
       "Image block 4 holds data, but scheme \"Skip Bad Blocks\" places 4 blocks (0 to 3)", true},
  };
#if defined(LM_TARGET_BUILD)
  const size_t n = 1;  // one refusal under the emulated target
#else
  const size_t n = sizeof cases / sizeof cases[0];
#endif
  for (size_t k = 0; k < n; ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kAccelerated);
    auto img = MakeImage(c.blocks);
    for (uint32_t b = c.dataEnd; b < c.windowStart + c.blocks; ++b)
      std::memset(img.data() + static_cast<size_t>(b - c.windowStart) * kBlock, 0xFF, kBlock);
    rig.Start();
    rig.Scheme(c.scheme);
    rig.Set("BB: max allowed", 1020L);  // Skip and Qualcomm place 4 blocks
    rig.Image(img);
    if (c.deselected) rig.Host().SetBlockEnabled(1, c.deselected, false);
    sim::JobSpec spec;
    spec.steps = c.verifyOnly ? VerifyJob() : ProgramJob();
    spec.windowStartBlock = c.windowStart;
    spec.windowBlocks = c.blocks;
    sim::JobResult jr = sim::RunJob(rig.Prog(), spec);
    if (!c.error) {
      EXPECT_TRUE(jr.pass) << Describe(jr);
      Expectation e{&img, SkipPlacement({}, 4), {}, {}};
      EXPECT_TRUE(DeviceMatches(rig.Socket(1), e));
      continue;
    }
    ASSERT_EQ(jr.steps.back().step, c.verifyOnly ? sim::Step::Verify : sim::Step::Program) << Describe(jr);
    ASSERT_TRUE(jr.steps.back().raised) << Describe(jr);
    EXPECT_EQ(jr.steps.back().error.code, 553u);
    EXPECT_EQ(jr.steps.back().error.msg, c.error);
    for (int s = 1; s <= 4; ++s) {
      EXPECT_FALSE(jr.sockets[s - 1].pass);
      EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 0u) << "socket " << s;
    }
  }
}

// All-0xFF pages left out with "Skip Free Pages" (any such page) and "Skip
// Last Free Space" (the block's trailing run of them).
TEST(ProgramFreePages, AllOnesPagesAreLeftOutAsTheSettingsSay) {
  const struct {
    const char* setting;
    uint64_t programs;  // per device, of the 128 pages
  } cases[] = {
      {"Skip Last Free Space", 128 - 10},
      {"Skip Free Pages", 128 - 11},
  };
  auto img = MakeImage(2);
  std::memset(img.data() + 5 * kPage, 0xFF, kPage);                          // block 0, page 5
  std::memset(img.data() + (kPages + 54) * kPage, 0xFF, 10 * kPage);         // block 1, pages 54-63
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Set(c.setting, 1L);
    rig.Image(img);
    sim::JobResult jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, c.programs) << "socket " << s;
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), Expectation{&img, SkipPlacement({}, 2), {}, {}}));
    }
  }
}

// A stop request from the host ends program and verify with result 1 before
// any page is touched.
TEST_P(ProgramJobTest, AStopRequestEndsProgramAndVerifyWithOne) {
  for (sim::Step stopAt : {sim::Step::Program, sim::Step::Verify}) {
    SCOPED_TRACE(sim::StepName(stopAt));
    Rig rig(GetParam().engine);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(MakeImage(2));
    sim::JobSpec spec;
    spec.steps = stopAt == sim::Step::Program ? FullJob() : VerifyJob();
    spec.beforeStep = [&](sim::Step s) { rig.Host().SetStopRequest(s == stopAt); };
    sim::JobResult jr = sim::RunJob(rig.Prog(), spec);
    ASSERT_EQ(jr.steps.back().step, stopAt) << Describe(jr);
    EXPECT_EQ(jr.steps.back().result, 1);
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 0u);
    EXPECT_EQ(rig.Board().Engine().Counters().compares, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ProgramJobTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& i) { return std::string(i.param.name); });

// Both roads leave the same bytes on every socket.
TEST(ProgramRoads, CpuAndSequencerRoadsLeaveIdenticalDevices) {
  std::map<uint32_t, std::vector<uint8_t>> snap[2][5];
  const auto img = MakeImage(4, 7);
  for (int r = 0; r < 2; ++r) {
    Rig rig(kRoads[r].engine);
    FourSocketsBad(rig);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
    sim::JobResult jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << kRoads[r].name << ": " << Describe(jr);
    for (int s = 1; s <= 4; ++s) snap[r][s] = Snapshot(rig.Socket(s));
  }
  for (int s = 1; s <= 4; ++s) {
    EXPECT_FALSE(snap[0][s].empty());
    EXPECT_TRUE(snap[0][s] == snap[1][s]) << "socket " << s;
  }
}

// The device flags that keep interrupts out of the address cycles and of the
// CPU's page-data writes mask exactly those cycles, in a whole CPU-driven job.
TEST(ProgramRoads, InterruptFlagsMaskOnlyTheirOwnCycles) {
  const auto img = MakeImage(2, 3);
  for (uint32_t bit : {0x100u, 0x10u}) {
    SCOPED_TRACE(bit == 0x100u ? "address cycles" : "page data");
    DeviceFieldSet flags(&DEVPARMS::Flags1, DeviceParmsGet()->Flags1 | bit);
    Rig rig(sim::engines::kStandard);  // no bad blocks: 0x10 also moves the marks to the last page
    SkipJob(rig, img);
    sim::JobResult jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      const sim::NandCounters& c = rig.Socket(s).Counters();
      EXPECT_GT(c.dataIn, 0u);
      // The ID reads' address cycle is the same for every socket, so not locked.
      EXPECT_EQ(c.maskedAddresses, bit == 0x100u ? c.addresses - c.idReads : 0u) << "socket " << s;
      EXPECT_EQ(c.maskedDataIn, bit == 0x10u ? c.dataIn : 0u) << "socket " << s;
      EXPECT_EQ(c.maskedCommands, 0u) << "socket " << s;
      EXPECT_EQ(c.maskedDataOut, 0u) << "socket " << s;
    }
  }
}

// A scheme that places a block past the device on one socket: its row would
// wrap onto another block. The job fails before that socket sees the block.
TEST(ProgramPastTheDevice, ABlockPlacedPastTheDeviceFailsTheJobWithError40) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    Rig rig(road.engine);
    const auto img = MakeImage(3);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
    sim::JobResult jr = rig.RunWith(
        [](TestScheme& s) {
          s.pastDeviceBlock = 1;
          s.pastDeviceDut = 2;  // socket 2
        },
        FullJob());
    ASSERT_FALSE(jr.pass) << Describe(jr);
    const sim::StepResult& last = jr.steps.back();
    ASSERT_EQ(last.step, sim::Step::Program) << Describe(jr);
    ASSERT_TRUE(last.raised) << Describe(jr);
    EXPECT_EQ(last.error.code, 40u);
    EXPECT_NE(last.error.msg.find("socket 2"), std::string::npos) << last.error.msg;
    for (uint32_t b = 1; b < 3; ++b)
      for (uint32_t p = 0; p < kPages; ++p) ASSERT_TRUE(rig.Socket(2).PageErased(b, p)) << b << "/" << p;
  }
}

// Pages with a buffer per socket, some sockets getting none: each socket gets
// its own bytes, the sockets without a buffer keep the page erased, and the
// verify compares only what was written.
TEST(ProgramPerSocketPages, EachSocketGetsItsOwnPageAndSocketsWithoutDataAreLeftOut) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    Rig rig(road.engine);
    const auto img = MakeImage(3);
    rig.FactoryBad(3, {1});
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
    sim::JobResult jr = rig.RunWith(
        [](TestScheme& s) {
          s.perSocketEvery = 4;
          s.noDataDuts = 1u << 1;  // socket 3
        },
        FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    std::vector<std::vector<uint8_t>> own(3 * kPages * 4);
    for (int s = 1; s <= 4; ++s) {
      const int dut = 4 - s;
      Expectation e{&img, SkipPlacement(rig.Bad(s), 3), rig.Bad(s), {}};
      for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t p = 1; p < kPages; p += 4) {
          if (dut == 1) {
            e.pages[{b, p}] = nullptr;
            continue;
          }
          auto& page = own[(b * kPages + p) * 4 + dut];
          page.resize(kPage);
          TestScheme::SocketPage(ImagePage(img, b, p), dut, page.data());
          e.pages[{b, p}] = page.data();
        }
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    }
  }
}

// Per-socket pages that all point at one buffer, some sockets without data:
// the engine programs and compares them like common pages, with the sockets
// without data switched off, and those keep the page erased.
TEST(ProgramPerSocketPages, OneBufferForEverySocketGoesThroughTheEngine) {
  Rig rig(sim::engines::kAccelerated);
  const auto img = MakeImage(3);
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Image(img);
  sim::JobResult jr = rig.RunWith(
      [](TestScheme& s) {
        s.perSocketEvery = 4;
        s.oneBuffer = true;
        s.noDataDuts = 1u << 1;  // socket 3
      },
      FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  EXPECT_EQ(rig.Board().Engine().Counters().programs, 3u * kPages);
  for (int s = 1; s <= 4; ++s) {
    Expectation e{&img, SkipPlacement(rig.Bad(s), 3), rig.Bad(s), {}};
    if (s == 3)
      for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t p = 1; p < kPages; p += 4) e.pages[{b, p}] = nullptr;
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
  }
}

// On the sequencer road the processor writes per-socket pages itself; their
// program status is read like the engine's.
TEST(ProgramPerSocketPages, AFailingPageTheProcessorWroteFailsItsSocketAtThatPage) {
  Rig rig(sim::engines::kAccelerated);
  const auto img = MakeImage(2);
  rig.Socket(1).GoBadAfter(1, 1 + 1);  // the erase and page 0 work, page 1 fails
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Image(img);
  sim::JobResult jr = rig.RunWith([](TestScheme& s) { s.perSocketEvery = 4; }, FullJob());
  const std::vector<sim::FailReport>& reports = rig.Host().FailReports();
  ASSERT_EQ(reports.size(), 1u) << Describe(jr);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(reports[0].dutMask, 1u << 3);
  EXPECT_EQ(reports[0].address, 0x1001u) << std::hex << reports[0].address;
  for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 1) << Describe(jr);
}

TEST(ProgramPerSocketPages, ASchemeAskingForMoreThanAPageFailsTheJob) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Image(MakeImage(1));
  sim::JobResult jr = rig.RunWith([](TestScheme& s) { s.words = kPage + 1; }, FullJob());
  const sim::StepResult& last = jr.steps.back();
  ASSERT_EQ(last.step, sim::Step::Program) << Describe(jr);
  ASSERT_TRUE(last.raised);
  EXPECT_EQ(last.error.code, 553u);
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 0u);
}

// "Verify After Programming" on the sequencer road: the engine compares the
// pages it programs, so the separate verify leaves them out, but still looks
// at the pages the processor wrote, and at everything when no such program
// pass ran.
TEST(VerifyAfterProgramming, TheSeparateVerifyCoversWhatTheEngineDidNotCompare) {
  const struct {
    const char* what;
    uint32_t page;  // read flips on socket 4, logical block 1
    bool programInJob;
    AlgorithmTypes::DEV_OP_E op;  // how socket 4 fails
  } cases[] = {
      {"page the engine programmed", 2, true, AlgorithmTypes::PROGRAM},
      {"page the processor wrote", 1, true, AlgorithmTypes::VERIFY},
      {"verify without a program pass", 2, false, AlgorithmTypes::VERIFY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kAccelerated);
    const auto img = MakeImage(2);
    rig.Socket(4).ReadFlipsAdd(1, c.page, 100, 10, 1);
    if (!c.programInJob)
      for (int s = 1; s <= 4; ++s)
        for (uint32_t b = 0; b < 2; ++b)
          for (uint32_t p = 0; p < kPages; ++p) rig.Socket(s).PageSet(b, p, ImagePage(img, b, p));
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Set("Verify After Programming", 1L);
    rig.Image(img);
    // Without a program pass the devices hold the plain image.
    const bool perSocket = c.programInJob;
    sim::JobResult jr = rig.RunWith([&](TestScheme& s) { s.perSocketEvery = perSocket ? 4 : 0; },
                                    c.programInJob ? FullJob() : VerifyJob());
    if (c.programInJob) {
      // Only the per-socket page was compared (by the processor) in the separate verify.
      EXPECT_EQ(rig.Board().Engine().Counters().compares, 0u);
    }
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(4, &f)) << Describe(jr);
    EXPECT_EQ(f.op, c.op);
    EXPECT_EQ(f.address >> 12, 1u);
    EXPECT_EQ(f.address & 0xFFF, c.op == AlgorithmTypes::VERIFY && c.page == 1 ? c.page + 100 : c.page)
        << std::hex << f.address;
    for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 4) << Describe(jr);
  }
}

}  // namespace
