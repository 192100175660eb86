// Erase jobs, the first-pass marking of bad blocks and the pre-programmed
// blocks on the simulated programmer; the expected device contents are
// worked out here from the image and the bad blocks.
#include <algorithm>

#include "test_stdnand_erase_rig.h"

using namespace eraserig;
using AlgorithmTypes::ERASE;

namespace {

const Steps kEraseJob = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::PowerDown};

// The image's logical blocks are where the placement puts them, page for page.
void ExpectPlaced(sim::NandDevice& dev, const std::vector<uint8_t>& img, const Placement& pl, int socket) {
  for (const auto& e : pl) {
    if (e.second * kBlock >= img.size()) continue;
    for (uint32_t p = 0; p < kPages; ++p)
      ASSERT_EQ(DevicePage(dev, e.first, p), std::vector<uint8_t>(ImagePage(img, e.second, p), ImagePage(img, e.second, p) + kPage))
          << "socket " << socket << " block " << e.first << " page " << p;
  }
}

// ---- erase ----------------------------------------------------------------------------

// The full erase spares the initial bad blocks of every socket, and erases
// them too when the job runs without bad-block handling ("None").
TEST(FullErase, SparesInitialBadBlocksExceptWithNone) {
  for (int scheme : {kSchemeSkip, kSchemeNone}) {
    SCOPED_TRACE(scheme == kSchemeNone ? "None" : "Skip");
    Rig rig(sim::engines::kStandard);
    rig.FactoryBad(2, {17});
    const auto data = PageOf(0x3C);
    for (uint32_t b : {16u, 17u, 30u}) PreloadAll(rig, b, 5, data.data());
    rig.Start();
    rig.Scheme(scheme);
    sim::JobResult jr = rig.Run(kEraseJob);
    EXPECT_EQ(StepResult(jr, sim::Step::Erase), 0) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      EXPECT_TRUE(rig.Socket(s).PageErased(16, 5)) << s;
      // Skip: the socket was switched on again after block 17; None: the
      // host dropped it at its failure there.
      if (s != 2 || scheme != kSchemeNone) {
        EXPECT_TRUE(rig.Socket(s).PageErased(30, 5)) << s;
      }
      if (s != 2) {
        EXPECT_TRUE(rig.Socket(s).PageErased(17, 5)) << s;
      }
    }
    // The bad block itself refuses to erase: with "None" it was tried and
    // failed its socket, otherwise the socket sat it out.
    EXPECT_FALSE(rig.Socket(2).PageErased(17, 5));
    const auto& reports = rig.Host().FailReports();
    if (scheme == kSchemeNone) {
      EXPECT_EQ(rig.Socket(2).Counters().failedErases, 1u);
      ASSERT_EQ(reports.size(), 1u) << Describe(jr);
      EXPECT_EQ(reports[0].op, ERASE);
      EXPECT_EQ(reports[0].dutMask, 1u << 2);
      EXPECT_EQ(reports[0].address, 17u << 12);
    } else {
      EXPECT_EQ(rig.Socket(2).Counters().failedErases, 0u);
      EXPECT_TRUE(reports.empty()) << Describe(jr);
      EXPECT_TRUE(jr.pass) << Describe(jr);
    }
  }
}

// An erase failure on one socket fails that socket only; it counts even when
// another socket sat the same block out for its initial bad block.
TEST(FullErase, AFailureOnALiveSocketCountsWhileAnotherSitsTheBlockOut) {
  for (bool fatal : {false, true}) {
    SCOPED_TRACE(fatal ? "host refuses to go on" : "host drops the socket");
    Rig rig(sim::engines::kStandard);
    const auto img = MakeImage(3);
    rig.FactoryBad(2, {17});
    rig.Socket(4).EraseFailSet(17);
    SkipJob(rig, img);
    if (fatal) rig.Host().failPolicy = [](const sim::FailReport&) { return 0; };
    sim::JobResult jr = rig.Run(FullJob());
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(4, &f)) << Describe(jr);
    EXPECT_EQ(f.op, ERASE);
    EXPECT_EQ(f.address, 17u << 12);
    EXPECT_EQ(rig.Host().FailReports().size(), 1u);
    if (fatal) {
      EXPECT_EQ(StepResult(jr, sim::Step::Erase), 10) << Describe(jr);
      continue;
    }
    EXPECT_EQ(StepResult(jr, sim::Step::Erase), 0);
    for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 4) << Describe(jr);
    EXPECT_EQ(jr.sockets[3].reason, "erase failed at block 17 page 0");
    for (int s : {1, 2, 3}) {
      Expectation e{&img, SkipPlacement(rig.Bad(s), 3), rig.Bad(s), {}};
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    }
  }
}

// Below the scheme's range only the blocks the host marks for erasure are
// erased; at or beyond it every block is.
TEST(FullErase, HostSelectionAppliesBelowTheSchemesRangeOnly) {
  Rig rig(sim::engines::kStandard);
  const auto data = PageOf(0x11);
  for (uint32_t b : {5u, 6u, 1010u, 1011u}) PreloadAll(rig, b, 0, data.data());
  rig.Start();
  rig.Scheme(kSchemeSkip);  // programs logical blocks 0 .. 1003
  rig.Host().SetBlockEnabled(0, 5, false);
  rig.Host().SetBlockEnabled(0, 1010, false);
  sim::JobResult jr = rig.Run(kEraseJob);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    EXPECT_FALSE(rig.Socket(s).PageErased(5, 0)) << s;
    EXPECT_TRUE(rig.Socket(s).PageErased(6, 0)) << s;
    EXPECT_TRUE(rig.Socket(s).PageErased(1010, 0)) << s;
    EXPECT_TRUE(rig.Socket(s).PageErased(1011, 0)) << s;
  }
}

// A scheme that erases through its translation erases each selected logical
// block where the socket keeps it, and nothing else.
TEST(SchemeErase, ErasesTheSelectedLogicalBlocksWhereEachSocketKeepsThem) {
  Rig rig(sim::engines::kStandard);
  rig.FactoryBad(3, {1});
  const auto data = PageOf(0x22);
  for (uint32_t b : {0u, 2u, 3u, 4u, 1023u}) PreloadAll(rig, b, 7, data.data());
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Host().SetBlockEnabled(0, 2, false);  // logical 2: physical 2, or 3 on socket 3
  SchemeSwap scheme(rig);
  scheme->bbmErase = 1;
  scheme.Install();
  sim::JobResult jr = rig.Run(Without(kEraseJob, sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    const bool shifted = s == 3;
    EXPECT_TRUE(rig.Socket(s).PageErased(0, 7)) << s;
    EXPECT_EQ(rig.Socket(s).PageErased(2, 7), shifted) << s;
    EXPECT_EQ(rig.Socket(s).PageErased(3, 7), !shifted) << s;
    EXPECT_TRUE(rig.Socket(s).PageErased(4, 7)) << s;
    EXPECT_FALSE(rig.Socket(s).PageErased(1023, 7)) << s;  // beyond every socket's logical range
    EXPECT_EQ(rig.Socket(s).Counters().failedErases, 0u) << s;
  }
}

TEST(FullErase, StopsWhenTheHostAsksTo) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(kSchemeSkip);
  sim::JobResult jr = rig.Run({sim::Step::Initialize, sim::Step::PowerUp});
  ASSERT_TRUE(jr.pass) << Describe(jr);
  rig.Host().SetStopRequest(true);
  jr = rig.Run({sim::Step::Erase});
  EXPECT_EQ(StepResult(jr, sim::Step::Erase), 1);
  EXPECT_EQ(rig.Socket(1).Counters().blockErases, 0u);
}

// ---- bad-block marking on the first program pass ------------------------------------------

// A block that went bad in an earlier job: the scheme asks to mark it on its
// socket; the first program pass writes the mark there only, the image goes
// around it, and power-down finds the marks it expects.
TEST(NewBadBlocks, AreMarkedOnTheirSocketOnlyAndSkipped) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(4);
  rig.FactoryBad(3, {5});
  SkipJob(rig, img);
  SchemeSwap scheme(rig);
  scheme->markBlocks[1] = {2, 5};  // socket 3; 5 is an initial bad block there
  scheme->markPage.assign(kPage, 0xFF);
  scheme->markPage[kDevMainBytes] = 0x00;  // the maker's mark position
  scheme->markPages = 2;
  scheme.Install();
  sim::JobResult jr = rig.Run(Without(FullJob(), sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    std::set<uint32_t> bad = rig.Bad(s);
    if (s == 3) bad.insert(2);
    Expectation e{&img, SkipPlacement(bad, 4), bad, {}};
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    // The initial bad block keeps the maker's mark and is not written again.
    EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 4u * kPages + (s == 3 ? 2u : 0u)) << s;
  }
}

// Blocks or page counts to mark that do not fit the device stop the job
// before anything is written.
TEST(NewBadBlocks, OutsideTheDeviceAreRefused) {
  const struct {
    const char* what;
    uint32_t block;
    int pages;
  } cases[] = {{"block beyond the device", kDevBlocks, 1}, {"more pages than a block has", 7, kPages + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kStandard);
    SkipJob(rig, MakeImage(1));
    SchemeSwap scheme(rig);
    scheme->markBlocks[0] = {c.block};
    scheme->markPages = c.pages;
    scheme.Install();
    sim::JobResult jr = rig.Run({sim::Step::PowerUp, sim::Step::Program});
    const sim::StepResult& last = jr.steps.back();
    EXPECT_TRUE(last.raised) << Describe(jr);
    EXPECT_EQ(last.error.code, 552u) << last.error.msg;
    EXPECT_EQ(rig.Socket(4).Counters().pagePrograms, 0u);
  }
}

// "Fill bad block with zero": the mark pages of each initial bad block are
// zeroed on the sockets that have the block bad; the same block on the other
// sockets is not touched, not even by the erase the scheme asks for first.
TEST(FillBadBlocks, ZeroTheMarkPagesOnTheSocketsWithTheBadBlockOnly) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(4);
  rig.FactoryBad(1, {3, 900});
  rig.FactoryBad(4, {3});
  const auto data = PageOf(0x5A);
  PreloadAll(rig, 900, 0, data.data());  // good on sockets 2-4, whose block 900 keeps it
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Set("Fill bad block with zero", 1L);
  rig.Image(img);
  SchemeSwap scheme(rig);
  scheme->eraseBeforeFill = 1;
  scheme.Install();
  sim::JobResult jr = rig.Run(Without(ProgramJob(), sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const std::vector<uint8_t> zero(kPage, 0x00), erased(kPage, 0xFF);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    ExpectPlaced(rig.Socket(s), img, SkipPlacement(rig.Bad(s), 4), s);
    for (uint32_t b : {3u, 900u}) {
      if (!rig.Bad(s).count(b)) continue;
      EXPECT_EQ(DevicePage(rig.Socket(s), b, 0), zero) << b;
      EXPECT_EQ(DevicePage(rig.Socket(s), b, 1), zero) << b;
      EXPECT_EQ(DevicePage(rig.Socket(s), b, 2), erased) << b;
    }
    if (s != 1) {
      EXPECT_EQ(DevicePage(rig.Socket(s), 900, 0), data);
    }
  }
}

// The small-page style mark of one scheme: 0x00 at byte 5 of each 16-byte
// spare chunk of every page of each initial bad block, on its sockets only.
TEST(SmallPageMarks, GoIntoEveryPageOfEachInitialBadBlock) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(8);
  rig.FactoryBad(2, {6});
  SkipJob(rig, img);
  sim::JobResult init = rig.Run({sim::Step::Initialize});
  ASSERT_TRUE(init.pass) << Describe(init);
  StdNandProbe::BBHandlingTypeRef(*rig.Alg()) = 88;
  sim::JobResult jr = rig.Run(Without(ProgramJob(), sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (uint32_t p = 0; p < kPages; ++p) {
    std::vector<uint8_t> want(kPage, 0xFF);
    for (uint32_t at : {5u, 21u, 37u, 53u}) want[kDevMainBytes + at] = 0x00;
    if (p < 2) want[kDevMainBytes] = 0x00;
    ASSERT_EQ(DevicePage(rig.Socket(2), 6, p), want) << "page " << p;
  }
  for (int s : {1, 3, 4}) ExpectPlaced(rig.Socket(s), img, SkipPlacement({}, 8), s);
  ExpectPlaced(rig.Socket(2), img, SkipPlacement({6}, 8), 2);
}

// ---- pre-programmed blocks --------------------------------------------------------------

struct PreProgCase {
  const char* what;
  uint64_t imageSize;    // the job's user-data size
  uint32_t imageBytes;   // of block 1 expected on the devices; the rest 0xFF
  bool takenOut;         // block 1 out of the host's selection during the job
};

// A block the scheme pre-programs gets the image's bytes where the image has
// them and 0xFF beyond, and leaves the program road until the next power-up
// (a later window must not program it again).
TEST(PreProgrammedBlocks, HoldTheImageUpToItsEndAndLeaveTheProgramRoad) {
  const PreProgCase cases[] = {
      {"wholly beyond the image", 0, 0, true},
      {"within the image", 4ull * kBlock, kBlock, true},
      {"straddling the image end", 1ull * kBlock + 1000, 1000, true},
  };
  const auto img = MakeImage(4);
  for (const PreProgCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kStandard);
    SkipJob(rig, img);
    rig.Host().SetJobInfo(18, std::to_string(c.imageSize));
    SchemeSwap scheme(rig);
    scheme->preProg = {{1, {1000, 1001, 1002, 1003}}};
    scheme.Install();
    rig.Alg()->PreProgFlagsAlloc();
    sim::JobResult jr = rig.Run(Without(FullJob(), sim::Step::Initialize));
    ASSERT_TRUE(jr.pass) << Describe(jr);
    EXPECT_EQ(rig.Host().BlockEnabled(1, 1), !c.takenOut);
    for (int s = 1; s <= 4; ++s) {
      const uint32_t phys = 1003 - static_cast<uint32_t>(s - 1);  // DUT k at 1000 + k
      for (uint32_t p = 0; p < kPages; ++p) {
        std::vector<uint8_t> want(kPage, 0xFF);
        const uint32_t at = p * kPage;
        if (at < c.imageBytes)
          std::memcpy(want.data(), ImagePage(img, 1, p), std::min<uint32_t>(kPage, c.imageBytes - at));
        ASSERT_EQ(DevicePage(rig.Socket(s), phys, p), want) << "socket " << s << " page " << p;
      }
      // The program road leaves the taken-out block to the pre-programming.
      EXPECT_EQ(rig.Socket(s).PageErased(1, 0), c.takenOut) << s;
    }
    if (c.takenOut) {
      jr = rig.Run({sim::Step::PowerUp, sim::Step::PowerDown});
      ASSERT_TRUE(jr.pass) << Describe(jr);
      EXPECT_TRUE(rig.Host().BlockEnabled(1, 1));
    }
  }
}

// A block pre-programmed in one job is the host's again in the next job on
// the same module object (whose initialisation makes the flags anew): the
// next job pre-programs it again, on the sockets a fault on two others
// leaves, once each.
TEST(PreProgrammedBlocks, AreTheHostsAgainInTheNextJobOnTheModule) {
  const auto img = MakeImage(4);
  Rig rig(sim::engines::kStandard);
  SkipJob(rig, img);
  SchemeSwap scheme(rig);
  scheme->preProg = {{2, {2, 2, 2, 2}}};
  scheme.Install();
  rig.Alg()->PreProgFlagsAlloc();
  sim::JobResult jr = rig.Run(Without(FullJob(), sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);

  for (int s = 1; s <= 4; ++s) {
    rig.Socket(s).EraseAll();
    rig.Socket(s).CountersReset();
  }
  rig.Socket(1).ProgramFailSet(0, true);
  rig.Socket(3).EraseFailSet(0, true);
  jr = rig.Run(FullJob());
  ASSERT_EQ(jr.sockets.size(), 4u) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const bool hit = s == 1 || s == 3;
    EXPECT_EQ(jr.sockets[s - 1].pass, !hit) << Describe(jr);
    if (hit) continue;
    for (uint32_t p = 0; p < kPages; ++p) {
      const std::vector<uint8_t> want(ImagePage(img, 2, p), ImagePage(img, 2, p) + kPage);
      ASSERT_TRUE(DevicePage(rig.Socket(s), 2, p) == want) << "block 2 page " << p << " is not the image's";
    }
    EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 4u * kPages);
  }
  EXPECT_FALSE(rig.Host().BlockEnabled(1, 2));  // until the next power-up
}

// Faults on the pre-programmed block itself, a program failure on one
// socket and an erase failure on another, fail those two only, on a new
// module and on a second job of the same one: the others hold the block.
TEST(PreProgrammedBlocks, FaultsOnTheBlockFailTheirOwnSocketsOnly) {
  const auto img = MakeImage(4);
  Rig rig(sim::engines::kStandard);
  SkipJob(rig, img);
  SchemeSwap scheme(rig);
  scheme->preProg = {{0, {0, 0, 0, 0}}};
  scheme.Install();
  rig.Alg()->PreProgFlagsAlloc();
  const std::pair<const char*, Steps> jobs[] = {{"the first job", Without(FullJob(), sim::Step::Initialize)},
                                                {"a second job on the module", FullJob()}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.first);
    for (int s = 1; s <= 4; ++s) {
      rig.Socket(s).EraseAll();
      rig.Socket(s).CountersReset();
    }
    rig.Socket(1).ProgramFailSet(0, true);
    rig.Socket(3).EraseFailSet(0, true);
    const sim::JobResult jr = rig.Run(job.second);
    rig.Socket(1).ProgramFailSet(0, false);
    rig.Socket(3).EraseFailSet(0, false);
    ASSERT_EQ(jr.sockets.size(), 4u) << Describe(jr);
    EXPECT_EQ(jr.sockets[0].reason, "program failed at block 0 page 0") << Describe(jr);
    EXPECT_EQ(jr.sockets[2].reason, "erase failed at block 0 page 0") << Describe(jr);
    for (int s : {2, 4}) {
      SCOPED_TRACE("socket " + std::to_string(s));
      EXPECT_TRUE(jr.sockets[s - 1].pass) << Describe(jr);
      ExpectPlaced(rig.Socket(s), img, SkipPlacement({}, 4), s);
      // Block 0 once, by the pre-programming.
      EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 4u * kPages);
    }
  }
}

// The flags are sized when the job starts; a scheme that later asks for more
// blocks gets only as many as they cover.
TEST(PreProgrammedBlocks, AreBoundByTheCountTheFlagsWereMadeFor) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(2);
  SkipJob(rig, img);
  rig.Host().SetJobInfo(18, std::to_string(2 * kBlock));
  SchemeSwap scheme(rig);
  for (uint32_t i = 0; i < 12; ++i) scheme->preProg.push_back({i % 2, {900 + i, 900 + i, 900 + i, 900 + i}});
  scheme->preProgCount = 1;
  scheme.Install();
  rig.Alg()->PreProgFlagsAlloc();
  EXPECT_EQ(StdNandProbe::PreProgFlagCount(*rig.Alg()), 1u);
  scheme->preProgCount = 12;
  sim::JobResult jr = rig.Run(Without(ProgramJob(), sim::Step::Initialize));
  ASSERT_TRUE(jr.pass) << Describe(jr);
  int lines = 0;
  for (const auto& l : rig.Host().EventLog()) lines += l.rfind("PreProgVeriBlocks() LogicBlock", 0) == 0;
  EXPECT_EQ(lines, 1);
  EXPECT_FALSE(rig.Socket(1).PageErased(900, 0));
  for (uint32_t b = 901; b < 912; ++b) EXPECT_TRUE(rig.Socket(1).PageErased(b, 0)) << b;
}

// ---- the scheme's own blocks ------------------------------------------------------------

// Blocks a scheme states as its own and that no pass programmed fail their
// sockets at power-down, named in the event log; pre-programmed ones hold
// their pages once, even with a later window over them.
TEST(OwnBlocks, NotProgrammedFailTheSocketPreProgrammedOnceWhateverTheWindows) {
  struct Case {
    const char* what;
    bool preProgrammed;
    bool tailWindow;  // a second window over block 1000
  };
  const Case cases[] = {{"left to the image", false, false},
                        {"pre-programmed", true, false},
                        {"pre-programmed, a window over it", true, true}};
  const auto img = MakeImage(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(sim::engines::kStandard);
    SkipJob(rig, img);
    SchemeSwap scheme(rig);
    scheme->ownBlocks = {1000, 1001};
    if (c.preProgrammed)
      scheme->preProg = {{1000, {1000, 1000, 1000, 1000}}, {1001, {1001, 1001, 1001, 1001}}};
    scheme.Install();
    rig.Alg()->PreProgFlagsAlloc();
    using S = sim::Step;
    sim::JobResult jr = rig.Run({S::PowerUp, S::Erase, S::Program, S::Verify});
    ASSERT_TRUE(jr.pass) << Describe(jr);
    if (c.tailWindow) {
      sim::JobSpec spec;
      spec.steps = {S::Program, S::Verify};
      spec.windowStartBlock = 1000;
      spec.windowBlocks = 1;
      jr = sim::RunJob(rig.Prog(), spec);
      ASSERT_TRUE(jr.pass) << Describe(jr);
    }
    jr = rig.Run({S::PowerDown});
    const auto& log = rig.Host().EventLog();
    const bool named =
        std::find(log.begin(), log.end(), "Socket 1: 2 of the scheme's 2 own blocks not programmed: 1000, 1001") !=
        log.end();
    EXPECT_EQ(named, !c.preProgrammed);
    for (const auto& s : jr.sockets) {
      EXPECT_EQ(s.pass, c.preProgrammed) << Describe(jr);
      if (!c.preProgrammed) EXPECT_EQ(s.reason, "program failed at block 1000 page 0");
    }
    // The image's four blocks, and each own block once.
    for (int s = 1; s <= 4; ++s) {
      EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, (c.preProgrammed ? 6u : 4u) * kPages) << s;
    }
  }
}

// ---- free pages -----------------------------------------------------------------------

// "Skip Last Free Space": a block's trailing run of all-0xFF pages is found
// and left unprogrammed; a block whose last page holds data has no such run.
TEST(FreePages, TheTrailingRunOfErasedPagesIsFoundAndLeftOut) {
  Rig rig(sim::engines::kStandard);
  auto img = MakeImage(2);
  std::memset(img.data() + (1 * kPages + 60) * kPage, 0xFF, 4 * kPage);  // block 1, pages 60-63
  std::memset(img.data() + (0 * kPages + 62) * kPage, 0xFF, kPage);      // block 0, page 62 only
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Set("Skip Last Free Space", 1L);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const uint16_t* first = StdNandProbe::LastFreeSpaceBgnPage(*rig.Alg());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0], 0xFFFF);
  EXPECT_EQ(first[1], 60);
  EXPECT_EQ(rig.Socket(1).Counters().pagePrograms, 2u * kPages - 4);
}

// The analysis goes forward only: a block below the last one analysed is not
// looked at (the record moves on by one), and blocks beyond the image's
// tables are never written into them.
TEST(FreePages, AnalysisGoesForwardAndStaysWithinItsTables) {
  Rig rig(sim::engines::kStandard);
  auto img = MakeImage(12);
  std::memset(img.data() + 5 * kBlock, 0xFF, kBlock);
  std::memset(img.data() + 10 * kBlock, 0xFF, kBlock);
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Set("Skip Free Pages", 1L);
  rig.Image(img);
  sim::JobResult jr = rig.Run({sim::Step::Initialize});
  ASSERT_TRUE(jr.pass) << Describe(jr);
  StdNand& alg = *rig.Alg();
  ImagePageInfo w = rig.Host().Window(0, 12, kBlock);
  auto freeBit = [&](uint32_t b, uint32_t p) {
    const uint32_t bit = b * kPages + p;
    return (StdNandProbe::PageFreeStatus(alg)[bit / 8] >> (bit % 8)) & 1;
  };
  alg.CheckBlockFreePages(w, 9);
  alg.CheckBlockFreePages(w, 5);
  EXPECT_EQ(StdNandProbe::FreePagesLastBlock(alg), 10u);
  EXPECT_EQ(freeBit(5, 0), 0);
  alg.CheckBlockFreePages(w, 10);
  EXPECT_EQ(freeBit(10, 0), 1);
  EXPECT_EQ(freeBit(10, 63), 1);
  EXPECT_EQ(freeBit(9, 0), 0);
  alg.CheckBlockFreePages(w, kDevBlocks);  // beyond the image blocks: nothing to record
  alg.CheckBlockFreePages(w, 0xFFFFFFF0u);
  EXPECT_EQ(StdNandProbe::FreePagesLastBlock(alg), 0xFFFFFFF0u);
}

}  // namespace
