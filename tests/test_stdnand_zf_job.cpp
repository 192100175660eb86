// Zephyr-Feed jobs on the simulated programmer: the host streams the data
// file into the engine's page RAM and the engine programs and compares from
// there. The same job leaves the same devices as the CPU-driven and the
// FPGA-assisted modes; the stream's faults fail the job with their errors.
#include <cstring>
#include <memory>
#include <new>

#include "sim/stream_host.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

constexpr uint32_t kStreamMode = 4;  // the window's paging type that allows streaming

// The test scheme in place of the job's for the rest of the rig's life.
struct SchemeSwap {
  SchemeSwap(Rig& r, TestScheme* s) : rig(r), mine(s) {
    original = StdNandProbe::Scheme(*rig.Alg());
    StdNandProbe::Scheme(*rig.Alg()) = mine;
  }
  ~SchemeSwap() {
    StdNandProbe::Scheme(*rig.Alg()) = original;
    mine->~TestScheme();
    ::operator delete(mine);
  }
  Rig& rig;
  TestScheme* mine;
  BadBlockMgr* original = nullptr;
};

// A programmer on the stream engine whose host serves the data file as a stream.
struct ZfRig {
  explicit ZfRig(sim::EngineId engine = sim::engines::kZephyrFeed) : rig(engine) {
    // Once set, the module-wide switch stays for the module's life; every
    // test here loads the module afresh.
    bDisable_ZF = false;
    stream = std::make_unique<sim::StreamHost>(rig.Host(), rig.Board());
  }
  ~ZfRig() {
    swap.reset();
    stream.reset();
    bDisable_ZF = false;
  }
  // Module started, "Skip Bad Blocks", the image as the job's data file.
  void Ready(const std::vector<uint8_t>& img) {
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
  }
  // After Initialize: `s` in place of the job's scheme.
  void UseScheme(TestScheme* s) { swap = std::make_unique<SchemeSwap>(rig, s); }
  sim::JobResult Run(const Steps& steps, uint32_t paging = kStreamMode) {
    sim::JobSpec spec;
    spec.steps = steps;
    spec.pagingType = paging;
    return sim::RunJob(rig.Prog(), spec);
  }
  const sim::EngineCounters& Engine() { return rig.Board().Engine().Counters(); }

  Rig rig;
  std::unique_ptr<sim::StreamHost> stream;
  std::unique_ptr<SchemeSwap> swap;
};

void FourSocketsBad(Rig& rig) {
  rig.FactoryBad(1, {1});
  rig.FactoryBad(2, {2});
  rig.FactoryBad(4, {3, 700});
}

// Per-socket pages as a scheme must build them in stream mode: it takes the
// page from the host's data file itself (the window's bytes do not pass the
// processor), into the window, and derives each socket's page from it.
class FileReadingScheme : public TestScheme {
 public:
  using TestScheme::TestScheme;
  sim::SimHost* host = nullptr;
  void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (PerSocket(p)) {
      DATA_MODE_E m = DATA_MODE_COMMON;
      uint8_t* window[kDuts] = {};
      BBMgr_Skip::PageDataGet(b, p, m, window, info);
      std::vector<uint8_t> page(kPage);
      void* buf = page.data();
      host->ImageDataRead((b * kPages + p) * kPage, &buf, kPage);
      std::memmove(window[0], page.data(), kPage);
    }
    TestScheme::PageDataGet(b, p, mode, data, info);
  }
};

template <typename S>
S* NewScheme(Rig& rig) {
  void* mem = ::operator new(sizeof(S));
  S* s = ::new (mem) S(kDevBlocks, kDevBlocks, kPages, 20, kDevMainBytes, kDevSpareBytes, &rig.Host(), 8, 0, 0, 0, 0,
                       0, 0);
  s->Initialize();
  return s;
}

using Snap = std::map<uint32_t, std::vector<uint8_t>>;

struct ModeRun {
  sim::JobResult jr;
  Snap sockets[5];
  sim::EngineCounters engine;
  bool imageOnGoodBlocks = true;  // each socket holds the image on its good blocks
};

// The job on four sockets with the given engine and paging type; the stream
// host is attached in every mode (only the stream mode may use it).
ModeRun RunIn(sim::EngineId engine, uint32_t paging, const std::vector<uint8_t>& img,
              void (*prepare)(ZfRig&) = nullptr) {
  ZfRig z(engine);
  FourSocketsBad(z.rig);
  z.Ready(img);
  if (prepare) prepare(z);
  ModeRun m;
  m.jr = z.Run(FullJob(), paging);
  const uint32_t blocks = static_cast<uint32_t>(img.size() / kBlock);
  for (int s = 1; s <= 4; ++s) {
    m.sockets[s] = Snapshot(z.rig.Socket(s));
    Expectation e{&img, SkipPlacement(z.rig.Bad(s), blocks), z.rig.Bad(s), {}};
    m.imageOnGoodBlocks = m.imageOnGoodBlocks && DeviceMatches(z.rig.Socket(s), e);
  }
  m.engine = z.Engine();
  return m;
}

TEST(ZephyrFeedJob, TheSameJobLeavesTheSameDevicesInAllThreeModes) {
  const auto img = MakeImage(5);
  const ModeRun cpu = RunIn(sim::engines::kStandard, kStreamMode, img);
  const ModeRun assisted = RunIn(sim::engines::kZephyrFeed, 0, img);
  const ModeRun zf = RunIn(sim::engines::kZephyrFeed, kStreamMode, img);
  for (const ModeRun* m : {&cpu, &assisted, &zf}) {
    ASSERT_TRUE(m->jr.pass) << Describe(m->jr);
    EXPECT_TRUE(m->imageOnGoodBlocks);
  }
  // The stream carried the data in the stream mode only, one engine start a page.
  EXPECT_EQ(assisted.engine.streamLoads, 0u);
  EXPECT_GT(zf.engine.streamLoads, 0u);
  EXPECT_EQ(zf.engine.programs, 5u * kPages);
  for (int s = 1; s <= 4; ++s) {
    EXPECT_TRUE(cpu.sockets[s] == assisted.sockets[s]) << "socket " << s;
    EXPECT_TRUE(cpu.sockets[s] == zf.sockets[s]) << "socket " << s;
  }
}

// What decides the mode: the engine's version and revision, the window's
// paging type and the settings that rule the stream out.
TEST(ZephyrFeedJob, TheModeFollowsEngineWindowAndSettings) {
  const struct {
    const char* what;
    sim::EngineId engine;
    uint32_t paging;
    const char* setting;  // set to 1, or NULL
    bool streamed;
  } cases[] = {
      {"stream engine, streamed window", sim::engines::kZephyrFeed, kStreamMode, nullptr, true},
      {"older stream engine of revision 2", sim::engines::kZephyrFeedOld, kStreamMode, nullptr, true},
      {"window not to be streamed", sim::engines::kZephyrFeed, 1, nullptr, false},
      {"engine without the stream", sim::engines::kBitError, kStreamMode, nullptr, false},
      {"\"Disable Zephyr-Feed\"", sim::engines::kZephyrFeed, kStreamMode, "Disable Zephyr-Feed", false},
      {"\"Skip Free Pages\"", sim::engines::kZephyrFeed, kStreamMode, "Skip Free Pages", false},
  };
  const auto img = MakeImage(2);
  for (const auto& c : cases) {
    ZfRig z(c.engine);
    z.Ready(img);
    if (c.setting) z.rig.Set(c.setting, 1);
    sim::JobResult jr = z.Run(ProgramJob(), c.paging);
    ASSERT_TRUE(jr.pass) << c.what << ": " << Describe(jr);
    EXPECT_EQ(z.Engine().streamLoads > 0, c.streamed) << c.what;
    EXPECT_EQ(z.stream->Count(STREAM_QUERY) > 0, c.streamed) << c.what;
    for (int s = 1; s <= 4; ++s)
      EXPECT_TRUE(DeviceMatches(z.rig.Socket(s), Expectation{&img, IdentityPlacement(2), {}, {}}))
          << c.what << ", socket " << s;
  }
}

// The stream's own faults end the job with the error of each.
TEST(ZephyrFeedJob, StreamFaultsFailTheJobWithTheirErrors) {
  const struct {
    const char* what;
    void (*fault)(sim::StreamHost&);
    uint32_t code;
  } cases[] = {
      {"the data file ends two blocks early", [](sim::StreamHost& h) { h.EndAfter(2 * kBlock); }, 553},
      {"the host refuses the seek", [](sim::StreamHost& h) { h.RefuseSeeks(true); }, 689},
      {"the stream is not ready", [](sim::StreamHost& h) { h.StateSet(1, 1); }, 552},
  };
  const auto img = MakeImage(4);
  for (const auto& c : cases) {
    ZfRig z;
    // An error raised inside the road leaves the engine with the NAND lines.
    z.rig.AnomaliesExpected({"cpuCyclesWhileEngineOwnsLines"});
    z.Ready(img);
    c.fault(*z.stream);
    sim::JobResult jr = z.Run(FullJob());
    EXPECT_FALSE(jr.pass) << c.what;
    ASSERT_FALSE(jr.steps.empty());
    const sim::StepResult& last = jr.steps.back();
    EXPECT_EQ(last.step, sim::Step::Program) << c.what << ": " << Describe(jr);
    EXPECT_TRUE(last.raised) << c.what << ": " << Describe(jr);
    EXPECT_EQ(last.error.code, c.code) << c.what << ": " << Describe(jr);
    for (const auto& s : jr.sockets) EXPECT_FALSE(s.pass) << c.what;
  }
}

// A program failure the host does not accept on the window's first pass:
// the stream still carries the whole window, and the pass fails.
TEST(ZephyrFeedJob, AFatalFailureOnAFirstPassFailsTheProgramAfterTheWholeWindow) {
  const auto img = MakeImage(3);
  ZfRig z;
  z.Ready(img);
  z.rig.Socket(2).ProgramFailSet(1);
  z.rig.Host().failPolicy = [](const sim::FailReport&) { return 0; };
  sim::JobResult jr = z.Run(ProgramJob());
  ASSERT_GE(jr.steps.size(), 3u);
  EXPECT_EQ(jr.steps[2].step, sim::Step::Program);
  EXPECT_FALSE(jr.steps[2].raised) << Describe(jr);
  EXPECT_EQ(jr.steps[2].result, 6) << Describe(jr);
  sim::FailReport f{};
  ASSERT_TRUE(z.rig.FirstFailure(2, &f));
  EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(f.address, 1u << 12 | 0u) << std::hex << f.address;
  // The whole window went through: the end position leaves out only the seek's 8 KB.
  ASSERT_EQ(z.stream->Count(STREAM_END), 1);
  EXPECT_EQ(z.stream->Commands().back().pos, 3ull * kBlock - 8192);
  // The other sockets got every page.
  for (int s : {1, 3, 4}) EXPECT_TRUE(DeviceMatches(z.rig.Socket(s), Expectation{&img, IdentityPlacement(3), {}, {}}));
}

// A stop request before the first block: the first pass still pulls the
// whole window through the page RAM, and the host's window is left as it was.
TEST(ZephyrFeedJob, AStopBeforeTheFirstBlockStillPullsTheWindowAndLeavesTheHostsBufferAlone) {
  const auto img = MakeImage(3);
  ZfRig z;
  z.Ready(img);
  sim::JobSpec spec;
  spec.steps = ProgramJob();
  spec.pagingType = kStreamMode;
  sim::SimHost& host = z.rig.Host();
  spec.beforeStep = [&host](sim::Step st) {
    if (st == sim::Step::Program) host.SetStopRequest(true);
  };
  sim::JobResult jr = sim::RunJob(z.rig.Prog(), spec);
  ASSERT_GE(jr.steps.size(), 3u);
  EXPECT_EQ(jr.steps[2].result, 6) << Describe(jr);
  EXPECT_EQ(z.Engine().programs, 0u);
  ASSERT_EQ(z.stream->Count(STREAM_END), 1);
  EXPECT_EQ(z.stream->Commands().back().pos, 3ull * kBlock - 8192);
  EXPECT_TRUE(host.Image() == img);
}

// Windows one after the other: the stream stands where the next one starts,
// so only the first needs a seek.
TEST(ZephyrFeedJob, ConsecutiveWindowsStreamWithoutASeekBetweenThem) {
  const auto img = MakeImage(4);
  ZfRig z;
  z.Ready(img);
  ASSERT_TRUE(z.Run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase}).pass);
  sim::SimHost& host = z.rig.Host();
  AlgImagePaging* paging = z.rig.Prog().Paging();
  int results[2] = {-1, -1};
  for (uint32_t w = 0; w < 2; ++w) {
    ImagePageInfo info = host.Window(0, 4, kBlock);
    info.beg_data_p = host.ImageMutable().data() + 2 * w * kBlock;
    info.end_data_p = info.beg_data_p + 2 * kBlock - 1;
    info.beg_addr = 2 * w * kBlock;
    info.start_sector = 2 * w;
    info.num_sectors = 2;
    info.paging_type = kStreamMode;
    host.SetCurrentOp(3);
    ASSERT_TRUE(host.Call([&] { results[w] = paging->Program(info); })) << host.LastError()->Describe();
  }
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(z.stream->Count(STREAM_SEEK), 1);
  EXPECT_EQ(z.stream->Count(STREAM_END), 2);
  for (int s = 1; s <= 4; ++s)
    EXPECT_TRUE(DeviceMatches(z.rig.Socket(s), Expectation{&img, IdentityPlacement(4), {}, {}})) << "socket " << s;
}

// Verify repeats the window's pass: a failure the host does not accept ends
// it with 11 at once, one the host accepts drops the socket and goes on.
TEST(ZephyrFeedJob, AVerifyFailureIsReportedWithItsPageAndEndsTheRepeatedPassWhenFatal) {
  const auto img = MakeImage(3);
  for (bool fatal : {false, true}) {
    ZfRig z;
    z.Ready(img);
    ASSERT_TRUE(z.Run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program}).pass);
    z.rig.Socket(3).ReadFlipsAdd(1, 5, 100, 4, 3);
    if (fatal) z.rig.Host().failPolicy = [](const sim::FailReport&) { return 0; };
    sim::JobResult jr = z.Run({sim::Step::Verify, sim::Step::PowerDown});
    ASSERT_FALSE(jr.steps.empty());
    EXPECT_FALSE(jr.steps[0].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[0].result, fatal ? 11 : 0) << Describe(jr);
    sim::FailReport f{};
    ASSERT_TRUE(z.rig.FirstFailure(3, &f)) << Describe(jr);
    EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(f.address, 1u << 12 | 5u) << std::hex << f.address;
    EXPECT_EQ(z.rig.Host().FailReports().size(), 1u);
  }
}

// A block the job leaves out keeps its bytes in the stream: the blocks after
// it get their own data, as in the other modes.
TEST(ZephyrFeedJob, ABlockLeftOutOfTheJobKeepsTheStreamInStep) {
  const auto img = MakeImage(4);
  auto leaveOut = [](ZfRig& z) { z.rig.Host().SetBlockEnabled(1, 1, false); };
  const ModeRun assisted = RunIn(sim::engines::kZephyrFeed, 0, img, leaveOut);
  const ModeRun zf = RunIn(sim::engines::kZephyrFeed, kStreamMode, img, leaveOut);
  ASSERT_TRUE(assisted.jr.pass) << Describe(assisted.jr);
  ASSERT_TRUE(zf.jr.pass) << Describe(zf.jr);
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(assisted.sockets[s] == zf.sockets[s]) << "socket " << s;
  // Socket 3 has no bad block: logical block 1 is its physical block 1.
  EXPECT_EQ(zf.sockets[3].count(1 * kPages + 0), 0u);
  EXPECT_EQ(zf.sockets[3].count(2 * kPages + 0), 1u);
}

// Pages a scheme builds per socket go out through the processor, and their
// bytes still pass through the stream.
TEST(ZephyrFeedJob, PerSocketPagesGoOutThroughTheProcessor) {
  const auto img = MakeImage(3);
  auto run = [&](uint32_t paging, Snap* out) {
    ZfRig z;
    z.Ready(img);
    EXPECT_TRUE(z.Run({sim::Step::Initialize}).pass);
    FileReadingScheme* s = NewScheme<FileReadingScheme>(z.rig);
    s->host = &z.rig.Host();
    s->perSocketEvery = 4;    // pages 1, 5, 9, ... per socket
    s->noDataDuts = 1u << 2;  // socket 2 gets nothing on those pages
    z.UseScheme(s);
    sim::JobResult jr = z.Run({sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify,
                               sim::Step::PowerDown},
                              paging);
    EXPECT_TRUE(jr.pass) << Describe(jr);
    for (int k = 1; k <= 4; ++k) out[k] = Snapshot(z.rig.Socket(k));
    return z.Engine().streamLoads;
  };
  Snap assisted[5], zf[5];
  EXPECT_EQ(run(0, assisted), 0u);
  EXPECT_GT(run(kStreamMode, zf), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(assisted[s] == zf[s]) << "socket " << s;
  // Socket 2 (DUT 2) got nothing on a per-socket page; socket 4 (DUT 0) its own page.
  EXPECT_EQ(zf[2].count(0 * kPages + 1), 0u);
  std::vector<uint8_t> want(kPage);
  TestScheme::SocketPage(ImagePage(img, 0, 1), 0, want.data());
  ASSERT_EQ(zf[4].count(0 * kPages + 1), 1u);
  EXPECT_TRUE(zf[4].at(1) == want);
}

// The engine knows nothing of a page the processor programmed: its status is
// read at once, and a failure is reported with that page.
TEST(ZephyrFeedJob, AProcessorProgrammedPageThatFailsIsReportedWithItsAddress) {
  const auto img = MakeImage(3);
  ZfRig z;
  z.Ready(img);
  ASSERT_TRUE(z.Run({sim::Step::Initialize}).pass);
  FileReadingScheme* s = NewScheme<FileReadingScheme>(z.rig);
  s->host = &z.rig.Host();
  s->perSocketEvery = 1;  // every page per socket
  s->perSocketPhase = 0;
  z.UseScheme(s);
  z.rig.Socket(1).ProgramFailSet(2);
  sim::JobResult jr = z.Run({sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program});
  EXPECT_GT(z.Engine().streamLoads, 0u);
  EXPECT_EQ(z.Engine().programs, 0u);
  sim::FailReport f{};
  ASSERT_TRUE(z.rig.FirstFailure(1, &f)) << Describe(jr);
  EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(f.address, 2u << 12 | 0u) << std::hex << f.address;
  for (int k : {2, 3, 4}) EXPECT_FALSE(z.rig.FirstFailure(k, &f)) << k << ": " << Describe(jr);
}

// A scheme that takes per-socket pages from the window cannot work when the
// window's bytes come through the stream.
// The stream carries every page: a page the scheme leaves out (one NULL
// buffer) cannot be streamed past, and is refused.
TEST(ZephyrFeedJob, APageLeftOutIsRefused) {
  const auto img = MakeImage(2);
  ZfRig z;
  // The refusal leaves the engine with the NAND lines.
  z.rig.AnomaliesExpected({"cpuCyclesWhileEngineOwnsLines"});
  z.Ready(img);
  ASSERT_TRUE(z.Run({sim::Step::Initialize, sim::Step::PowerUp}).pass);
  TestScheme* s = NewScheme<TestScheme>(z.rig);
  s->nullPage = 3;
  z.UseScheme(s);
  sim::JobResult jr = z.Run({sim::Step::Program});
  ASSERT_EQ(jr.steps.size(), 1u);
  EXPECT_TRUE(jr.steps[0].raised);
  EXPECT_EQ(jr.steps[0].error.code, 553u);
  EXPECT_EQ(jr.steps[0].error.msg, "buf_p != data_pp[0]");
}

TEST(ZephyrFeedJob, ASchemeBuildingPagesFromTheWindowIsRefused) {
  const auto img = MakeImage(2);
  ZfRig z;
  z.Ready(img);
  ASSERT_TRUE(z.Run({sim::Step::Initialize, sim::Step::PowerUp}).pass);
  TestScheme* s = NewScheme<TestScheme>(z.rig);
  s->perSocketEvery = 8;
  z.UseScheme(s);
  const int64_t allocs = z.rig.Host().LiveMemAllocs();
  sim::JobResult jr = z.Run({sim::Step::Program});
  ASSERT_EQ(jr.steps.size(), 1u);
  EXPECT_TRUE(jr.steps[0].raised);
  EXPECT_EQ(jr.steps[0].error.code, 552u);
  EXPECT_EQ(jr.steps[0].error.msg, "ZF not compatible with this BBM\n");
  EXPECT_EQ(z.rig.Host().LiveMemAllocs(), allocs);  // the pseudo window went back
}

// A device of two dies on the three roads: every die of every socket is
// walked, and the image lands across the die boundary as on one die. The
// job's Initialize turns Zephyr-Feed mode off for such a device; with the
// switch put back the stream road walks the dies too, and refuses a block
// that lies on different dies on different sockets (it cannot be streamed
// twice) before any of it.
TEST(TwoDies, EveryRoadWalksTheDiesAndTheStreamRefusesASplitBlock) {
  const auto img = MakeImage(7);
  const struct {
    const char* what;
    sim::EngineId engine;
    uint32_t paging;
  } roads[] = {{"cpu", sim::engines::kStandard, 0},
               {"sequencer", sim::engines::kAccelerated, 0},
               {"zephyr-feed", sim::engines::kZephyrFeed, kStreamMode}};
  for (const auto& road : roads)
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(road.what) + (split ? ", a block split over the dies" : ""));
      ZfRig z(road.engine);
      TwoDieDevice dev;
      z.rig.FactoryBad(1, {5});
      if (split) z.rig.FactoryBad(2, {TwoDieDevice::kDie0Blocks - 1});  // socket 2's block 3 is on die 1
      z.Ready(img);
      dev.Rebuild(z.rig);
      const bool refused = split && road.paging == kStreamMode;
      if (refused) z.rig.AnomaliesExpected({"cpuCyclesWhileEngineOwnsLines"});
      ASSERT_TRUE(z.Run({sim::Step::Initialize}, road.paging).pass);
      bool off = false;
      for (const auto& l : z.rig.Host().EventLog()) off |= l.rfind("Disable ZF as Multi-Dies not supported yet", 0) == 0;
      EXPECT_TRUE(off);
      bDisable_ZF = false;
      Steps rest = FullJob();
      rest.erase(rest.begin());
      sim::JobResult jr = z.Run(rest, road.paging);
      if (refused) {
        const sim::StepResult& last = jr.steps.back();
        EXPECT_EQ(last.step, sim::Step::Program) << Describe(jr);
        ASSERT_TRUE(last.raised) << Describe(jr);
        EXPECT_EQ(last.error.code, 553u);
        EXPECT_EQ(last.error.msg, "ZF can't stream block 3: it lies on different dies on the sockets");
        continue;
      }
      ASSERT_TRUE(jr.pass) << Describe(jr);
      if (road.paging == kStreamMode) {
        EXPECT_GT(z.Engine().streamPages, 0u);
      }
      for (int s = 1; s <= 4; ++s)
        EXPECT_TRUE(DeviceMatches(z.rig.Socket(s), Expectation{&img, SkipPlacement(z.rig.Bad(s), 7), z.rig.Bad(s), {}}))
            << "socket " << s;
    }
}

}  // namespace
