// Power-up, bad-block scan, ID check and power-down on the simulated
// programmer: four sockets, each with its own devices and faults.
#include <algorithm>
#include <string>
#include <vector>

#include "bbm_registry_access.h"
#include "stdnand_probe.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;
using sim::Step;

namespace {

const Steps kPowerUp = {Step::Initialize, Step::PowerUp};
const Steps kPowerCycle = {Step::Initialize, Step::PowerUp, Step::PowerDown};

// "Skip Bad Blocks" that records what the algorithm tells it after a scan.
class RecordingScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;

  std::vector<std::string> calls;
  std::vector<std::pair<uint16_t, uint32_t>> reports;  // mask, block
  // Blocks the scheme asks to have marked bad, per DUT, and its answer.
  std::vector<uint32_t> toMark[kDuts];
  int markAnswer = 2;
  const uint16_t* special = nullptr;
  // Answers that replace the base's when set.
  int reportAnswer = -1, readNotifyAnswer = -1, style = -1;

  void NewDevicesNotify() override {
    calls.push_back("NewDevicesNotify");
    BBMgr_Skip::NewDevicesNotify();
  }
  int ReportBadBlock(uint16_t mask, uint32_t block) override {
    if (calls.empty() || calls.back() != "ReportBadBlock") calls.push_back("ReportBadBlock");
    reports.push_back({mask, block});
    const int r = BBMgr_Skip::ReportBadBlock(mask, block);
    return reportAnswer >= 0 ? reportAnswer : r;
  }
  int ReportBackBadBlock(uint8_t* t) override {
    calls.push_back("ReportBackBadBlock");
    return BBMgr_Skip::ReportBackBadBlock(t);
  }
  void PostBadBlockInfo() override {
    calls.push_back("PostBadBlockInfo");
    BBMgr_Skip::PostBadBlockInfo();
  }
  int BadBlocksReadNotify() override {
    calls.push_back("BadBlocksReadNotify");
    const int r = BBMgr_Skip::BadBlocksReadNotify();
    return readNotifyAnswer >= 0 ? readNotifyAnswer : r;
  }
  int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t*, int* pages) override {
    calls.push_back("GetBlocksToMarkBad");
    for (int k = 0; k < kDuts; ++k) {
      counts[k] = static_cast<int>(toMark[k].size());
      blocks[k] = toMark[k].empty() ? nullptr : toMark[k].data();
    }
    *pages = 1;
    return markAnswer;
  }
  void CleanUpGetBlocksToMarkBad(int*, uint32_t**) override { calls.push_back("CleanUpGetBlocksToMarkBad"); }
  BBMARK_STYLE_E BB_QueryStyle() override {
    return style >= 0 ? static_cast<BBMARK_STYLE_E>(style) : BBMgr_Skip::BB_QueryStyle();
  }
  int HasSpecialBBmark() override { return special != nullptr; }
  uint16_t* GetSpecialBBmark() override { return const_cast<uint16_t*>(special); }
};

// A rig whose job scheme is replaced by a RecordingScheme after Initialize.
class PowerRig : public Rig {
 public:
  explicit PowerRig(sim::EngineId engine = sim::engines::kAccelerated) : Rig(engine) {}
  ~PowerRig() {
    if (!rec_) return;
    StdNandProbe::Scheme(*Alg()) = original_;
    rec_->~RecordingScheme();
    ::operator delete(rec_);
  }
  // Starts the module, initialises the job and puts the recorder in place.
  RecordingScheme& StartRecording() {
    Start();
    Scheme(kSchemeSkip);
    sim::JobResult init = Run({Step::Initialize});
    EXPECT_TRUE(init.pass) << Describe(init);
    void* mem = ::operator new(sizeof(RecordingScheme));
    rec_ = ::new (mem) RecordingScheme(kDevBlocks, kDevBlocks, kPages, 20, kDevMainBytes, kDevSpareBytes, &Host(), 8,
                                       0, 0, 0, 0, 0, 0);
    rec_->Initialize();
    original_ = StdNandProbe::Scheme(*Alg());
    StdNandProbe::Scheme(*Alg()) = rec_;
    return *rec_;
  }
  bool EventLogHas(const std::string& text) {
    const auto& log = Host().EventLog();
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::string EventLogText() {
    std::string s;
    for (const auto& l : Host().EventLog()) s += l + "\n";
    return s;
  }
  int FailCount(int socket) {
    int n = 0;
    for (const auto& f : Host().FailReports()) n += (f.dutMask >> (4 - socket)) & 1;
    return n;
  }

 private:
  RecordingScheme* rec_ = nullptr;
  BadBlockMgr* original_ = nullptr;
};

std::vector<uint32_t> Sorted(const std::set<uint32_t>& s) { return std::vector<uint32_t>(s.begin(), s.end()); }

TEST(StdNandPower, TheSchemeReceivesEachSocketsFactoryBadBlocksInOrder) {
  PowerRig rig;
  rig.FactoryBad(1, {17, 300});
  rig.FactoryBad(2, {5});
  rig.FactoryBad(4, {300, 1000, 1023});
  RecordingScheme& rec = rig.StartRecording();
  sim::JobResult jr = rig.Run({Step::PowerUp});
  ASSERT_TRUE(jr.pass) << Describe(jr);

  const std::vector<std::string> order = {"GetBlocksToMarkBad", "NewDevicesNotify",  "ReportBadBlock",
                                          "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify"};
  EXPECT_EQ(rec.calls, order);
  // Socket n is DUT 4 - n: block 300 is bad on sockets 1 and 4 (DUTs 3 and 0).
  const std::vector<std::pair<uint16_t, uint32_t>> want = {{0x4, 5}, {0x8, 17}, {0x9, 300}, {0x1, 1000}, {0x1, 1023}};
  EXPECT_EQ(rec.reports, want);
  for (int socket = 1; socket <= 4; ++socket) {
    uint32_t* table = nullptr;
    const uint32_t n = rec.GetBadBlockTable(static_cast<uint32_t>(4 - socket), &table);
    EXPECT_EQ(std::vector<uint32_t>(table, table + n), Sorted(rig.Bad(socket))) << "socket " << socket;
  }
  EXPECT_TRUE(rig.EventLogHas("Skt1 bad blocks= < 2> 17, 300,")) << rig.EventLogText();
  EXPECT_TRUE(rig.EventLogHas("Skt2 bad blocks= < 1> 5,")) << rig.EventLogText();
  EXPECT_TRUE(rig.EventLogHas("Skt3 bad blocks= < 0>")) << rig.EventLogText();
  EXPECT_TRUE(rig.EventLogHas("Skt4 bad blocks= < 3> 300, 1000, 1023,")) << rig.EventLogText();

  jr = rig.Run({Step::PowerDown});
  ASSERT_TRUE(jr.pass) << Describe(jr);
  EXPECT_TRUE(rig.Host().FailReports().empty());
  EXPECT_EQ(rec.calls.back(), "CleanUpGetBlocksToMarkBad");
}

TEST(StdNandPower, APowerCycleSwitchesSuppliesAndBracketsEveryScan) {
  PowerRig rig;
  rig.Start();
  rig.Scheme(kSchemeSkip);
  sim::JobResult jr = rig.Run(kPowerCycle);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const auto& sup = rig.Host().Supplies();
  ASSERT_EQ(sup.size(), 6u);
  const int wantSupply[] = {1, 3, 2, 1, 2, 3};
  const uint16_t wantValue[] = {180, 175, 800, 0, 0, 0};
  const int wantApply[] = {0, 0, 1, 0, 0, 1};
  for (size_t i = 0; i < sup.size(); ++i) {
    EXPECT_EQ(sup[i].supply, wantSupply[i]) << i;
    EXPECT_EQ(sup[i].value, wantValue[i]) << i;
    EXPECT_EQ(sup[i].apply, wantApply[i]) << i;
  }
  // Power-up scan and power-down re-scan, each opened and closed.
  EXPECT_EQ(rig.Host().bbScanStates, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(rig.Host().devActive, (std::vector<int>{1, 0}));
  StdNand& alg = *rig.Alg();
  EXPECT_EQ(StdNandProbe::FirstPassFlags(alg), 0xFF);
  EXPECT_EQ(StdNandProbe::ZFLastPos(alg, 0), 0xFFFFFFFFu);
  // Every device saw only sequences it understands.
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(rig.Socket(s).Counters().rejectedCommands, 0u) << s;
}

// A socket that cannot pass the ID check fails with its own reason, the
// others are scanned and pass.
TEST(StdNandPower, AFaultySocketFailsAndTheOthersPass) {
  const struct {
    const char* what;
    void (*fault)(sim::NandDevice&);
    AlgorithmTypes::DEV_OP_E op;
  } cases[] = {
      {"wrong device ID", [](sim::NandDevice& d) { d.IdSet({0x01, 0xA2, 0x00, 0x15}); }, AlgorithmTypes::ID_CHECK},
      {"wrong maker ID", [](sim::NandDevice& d) { d.IdSet({0xEC, 0xA1, 0x00, 0x15}); }, AlgorithmTypes::ID_CHECK},
      {"stuck busy", [](sim::NandDevice& d) { d.BusyStuckSet(true); }, AlgorithmTypes::READ},
      // An empty socket never reads ready: the first reset times out there.
      {"empty socket", [](sim::NandDevice& d) { d.PresentSet(false); }, AlgorithmTypes::READ},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PowerRig rig;
    rig.FactoryBad(1, {9});
    rig.FactoryBad(4, {11});
    c.fault(rig.Socket(3));
    RecordingScheme& rec = rig.StartRecording();
    sim::JobResult jr = rig.Run({Step::PowerUp, Step::PowerDown});
    ASSERT_EQ(jr.steps.size(), 2u) << Describe(jr);
    EXPECT_FALSE(jr.steps[0].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[0].result, 0);
    ASSERT_EQ(jr.sockets.size(), 4u);
    for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 3) << Describe(jr);
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(3, &f));
    EXPECT_EQ(f.op, c.op);
    EXPECT_EQ(f.dutMask, 0x2);
    EXPECT_EQ(rig.FailCount(3), 1) << "reported once, then out of the job";
    // The live sockets' bad blocks still reach the scheme.
    const std::vector<std::pair<uint16_t, uint32_t>> want = {{0x8, 9}, {0x1, 11}};
    EXPECT_EQ(rec.reports, want);
  }
}

TEST(StdNandPower, AWrongIdIsNamedInTheEventLogInSocketNumbering) {
  PowerRig rig;
  rig.Socket(2).IdSet({0x01, 0x00});
  rig.StartRecording();
  sim::JobResult jr = rig.Run({Step::PowerUp});
  EXPECT_TRUE(rig.EventLogHas("StdNand::IDCheckLoop(): failed on socket(s): 2, ")) << rig.EventLogText();
  sim::FailReport f{};
  ASSERT_TRUE(rig.FirstFailure(2, &f));
  EXPECT_EQ(f.op, AlgorithmTypes::ID_CHECK);
  EXPECT_EQ(f.address, 1u);  // the device ID byte
  EXPECT_EQ(f.data, 0xA1);
}

TEST(StdNandPower, ABlockThatGoesBadDuringTheJobIsAReadFailureAtPowerDown) {
  PowerRig rig;
  rig.FactoryBad(2, {40});
  rig.StartRecording();
  ASSERT_TRUE(rig.Run({Step::PowerUp}).pass);
  rig.Socket(2).FactoryBadSet(100);
  sim::JobResult jr = rig.Run({Step::PowerDown});
  ASSERT_FALSE(jr.steps[0].raised) << Describe(jr);
  sim::FailReport f{};
  ASSERT_TRUE(rig.FirstFailure(2, &f));
  EXPECT_EQ(f.op, AlgorithmTypes::READ);
  EXPECT_EQ(f.dutMask, 0x4);
  EXPECT_EQ(f.address, 0u);
  for (int s : {1, 3, 4}) EXPECT_EQ(rig.FailCount(s), 0) << s;
  EXPECT_TRUE(rig.EventLogHas("Inconsistent Bad Block Info: Block 100 was 0x0, now it's 0x4")) << rig.EventLogText();
  // The supplies still went off.
  EXPECT_EQ(rig.Host().SupplyLevel(2), 0);
}

TEST(StdNandPower, WithoutTheMarkCheckPowerDownReportsNothing) {
  PowerRig rig;
  rig.Set("Check BB Marker In DataFile", 0);
  rig.StartRecording();
  ASSERT_TRUE(rig.Run({Step::PowerUp}).pass);
  rig.Socket(1).FactoryBadSet(100);
  sim::JobResult jr = rig.Run({Step::PowerDown});
  EXPECT_TRUE(jr.pass) << Describe(jr);
  EXPECT_TRUE(rig.Host().FailReports().empty());
  EXPECT_EQ(rig.Host().bbScanStates, (std::vector<int>{0, 1}));
}

// A re-scan that cannot finish leaves the marks unchecked: the sockets still
// in the job are reported.
TEST(StdNandPower, AFailedReScanAtPowerDownIsReportedForTheActiveSockets) {
  PowerRig rig;
  rig.StartRecording();
  ASSERT_TRUE(rig.Run({Step::PowerUp}).pass);
  rig.Socket(4).IdSet({0x01, 0x00});
  rig.Host().failPolicy = [](const sim::FailReport& r) { return r.op == AlgorithmTypes::ID_CHECK ? 0 : 1; };
  rig.Run({Step::PowerDown});
  const auto& reports = rig.Host().FailReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].op, AlgorithmTypes::ID_CHECK);
  EXPECT_EQ(reports[0].dutMask, 0x1);
  EXPECT_EQ(reports[1].op, AlgorithmTypes::READ);
  EXPECT_EQ(reports[1].dutMask, 0xE);
  EXPECT_EQ(rig.Host().SupplyLevel(1), 0);
}

TEST(StdNandPower, BlocksTheSchemeWantsMarkedJoinTheTable) {
  PowerRig rig;
  rig.FactoryBad(1, {3});
  RecordingScheme& rec = rig.StartRecording();
  rec.toMark[3] = {8};  // socket 1
  rec.toMark[0] = {2};  // socket 4
  rec.markAnswer = 1;
  ASSERT_TRUE(rig.Run({Step::PowerUp}).pass);
  const std::vector<std::pair<uint16_t, uint32_t>> want = {{0x1, 2}, {0x8, 3}, {0x8, 8}};
  EXPECT_EQ(rec.reports, want);
  // Answer 1 adds them to the power-down table too: nothing differs.
  sim::JobResult jr = rig.Run({Step::PowerDown});
  EXPECT_TRUE(jr.pass) << Describe(jr);
  EXPECT_TRUE(rig.Host().FailReports().empty());
}

TEST(StdNandPower, ASchemeBlockBeyondTheDeviceIsRefused) {
  PowerRig rig;
  RecordingScheme& rec = rig.StartRecording();
  rec.toMark[1] = {kDevBlocks};
  rec.markAnswer = 0;
  sim::JobResult jr = rig.Run({Step::PowerUp});
  ASSERT_TRUE(jr.steps[0].raised) << Describe(jr);
  EXPECT_EQ(jr.steps[0].error.code, 552u);
}

// Special marks: one code per spare word from the first.
TEST(StdNandPower, SpecialMarkArraysCombineTheirWords) {
  static const uint16_t kFirstWordAny[] = {2, 0, 0, 0, 0, 0, 15};
  static const uint16_t kBothWordsAll[] = {1, 1, 15};
  static const uint16_t kNoEnd[] = {2, 0, 0};  // padded by zeros to the spare size
  const struct {
    const char* what;
    const uint16_t* codes;
    std::vector<std::pair<uint16_t, uint32_t>> want;
  } cases[] = {
      {"first word, any", kFirstWordAny, {{0xC, 50}}},
      {"both words, all", kBothWordsAll, {{0x4, 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PowerRig rig;
    // Socket 1 (DUT 3): first spare byte 0; socket 2 (DUT 2): first two.
    std::vector<uint8_t> page(kPage, 0xFF);
    page[kDevMainBytes] = 0x00;
    rig.Socket(1).PageSet(50, 0, page.data());
    page[kDevMainBytes + 1] = 0x00;
    rig.Socket(2).PageSet(50, 1, page.data());
    RecordingScheme& rec = rig.StartRecording();
    rec.special = c.codes;
    sim::JobResult jr = rig.Run({Step::PowerUp});
    ASSERT_TRUE(jr.pass) << Describe(jr);
    EXPECT_EQ(rec.reports, c.want);
  }
  {
    SCOPED_TRACE("an array without an end");
    PowerRig rig;
    // The walk reads on past the page before it finds no end.
    rig.AnomaliesExpected({"ignoredDataOut"});
    RecordingScheme& rec = rig.StartRecording();
    std::vector<uint16_t> noEnd(kDevSpareBytes + 1, 0);
    std::copy(std::begin(kNoEnd), std::end(kNoEnd), noEnd.begin());
    rec.special = noEnd.data();
    sim::JobResult jr = rig.Run({Step::PowerUp});
    ASSERT_TRUE(jr.steps[0].raised);
    EXPECT_EQ(jr.steps[0].error.code, 552u);
  }
  {
    SCOPED_TRACE("inverted mode without its flag");
    PowerRig rig;
    rig.Set("Bad Block Flag Type", 1);
    RecordingScheme& rec = rig.StartRecording();
    rec.special = kFirstWordAny;
    sim::JobResult jr = rig.Run({Step::PowerUp});
    ASSERT_TRUE(jr.steps[0].raised);
    EXPECT_EQ(jr.steps[0].error.code, 552u);
    EXPECT_EQ(jr.steps[0].error.msg, "Cannot find Special BB mark");
  }
}

TEST(StdNandPower, IdCheckPassesAndFailsPerSocket) {
  PowerRig rig;
  rig.StartRecording();
  ASSERT_TRUE(rig.Run({Step::PowerUp}).pass);
  sim::JobResult jr = rig.Run({Step::IDCheck});
  EXPECT_TRUE(jr.pass) << Describe(jr);
  rig.Socket(1).IdSet({0x01, 0x00});
  jr = rig.Run({Step::IDCheck});
  EXPECT_EQ(jr.steps[0].result, 0) << "the host drops the socket and the check goes on";
  sim::FailReport f{};
  ASSERT_TRUE(rig.FirstFailure(1, &f));
  EXPECT_EQ(f.op, AlgorithmTypes::ID_CHECK);
}

TEST(StdNandPower, ExtraIdsAreCheckedByTheIdCheck) {
  PowerRig rig;
  rig.Set("extra ID: check extra IDs", 2);
  rig.Set("extra ID: 1th ID value", 0x00);
  rig.Set("extra ID: 2th ID value", 0x15);
  rig.Socket(3).IdSet({0x01, 0xA1, 0x00, 0x99});
  rig.StartRecording();
  ASSERT_TRUE(rig.Run({Step::PowerUp}).pass);
  EXPECT_TRUE(rig.EventLogHas("check #2 extra IDs: _0x0_0x15")) << rig.EventLogText();
  EXPECT_TRUE(rig.Host().FailReports().empty()) << "the safety loop reads the first two bytes only";
  rig.Run({Step::IDCheck});
  sim::FailReport f{};
  ASSERT_TRUE(rig.FirstFailure(3, &f));
  EXPECT_EQ(f.address, 0xED01u);
  EXPECT_EQ(f.data, 0x15);
}

}  // namespace

namespace {

bool NoObjectQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** a) {
  static BadBlockMgr::BBConstructFn none = [](BB_SCHEME_PARAMS*) -> BadBlockMgr* { return nullptr; };
  return BadBlockMgr::BBQueryAnswer(q, a, "No object", "tests/none", 0x7FFE, none);
}

// Each answer of a scheme that StdNand cannot work with stops the operation
// with 553 and its own text.
TEST(StdNandPower, BadSchemeAnswersStopWith553AndTheirText) {
  struct Case {
    const char* text;
    std::function<void(RecordingScheme&, PowerRig&)> set;
    Steps steps;
  };
  const Case cases[] = {
      {"Error: Unknown BB MARK STYLE",
       [](RecordingScheme& r, PowerRig& rig) {
         r.style = 3;
         rig.Set("bad block detection", 1L);
       },
       {Step::Initialize}},
      {"Unknown error calling ReportBadBlock", [](RecordingScheme& r, PowerRig&) { r.reportAnswer = 1; },
       {Step::PowerUp}},
      {"unexpected number or position of bad blocks see eventlog",
       [](RecordingScheme& r, PowerRig&) { r.readNotifyAnswer = 1; }, {Step::PowerUp}},
      // A second power-up without the power-down that releases the copy.
      {"Memory Leak Detected", [](RecordingScheme& r, PowerRig&) { r.markAnswer = 0; },
       {Step::PowerUp, Step::PowerUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PowerRig rig;
    rig.FactoryBad(2, {40});
    RecordingScheme& rec = rig.StartRecording();
    c.set(rec, rig);
    sim::JobResult jr = rig.Run(c.steps);
    ASSERT_FALSE(jr.steps.empty());
    ASSERT_EQ(jr.steps.size(), c.steps.size()) << Describe(jr);
    const sim::StepResult& last = jr.steps.back();
    ASSERT_TRUE(last.raised) << Describe(jr);
    EXPECT_EQ(last.error.code, 553u);
    EXPECT_EQ(last.error.msg, c.text);
  }
  {
    SCOPED_TRACE("no scheme object");
    BBRegistryAccess keep;
    ASSERT_GT(BadBlockMgr::AddBBScheme(NoObjectQuery), 0);
    Rig rig(sim::engines::kAccelerated);
    rig.Start();
    rig.Scheme(0x7FFE);
    sim::JobResult jr = rig.Run({Step::Initialize});
    ASSERT_EQ(jr.steps.size(), 1u);
    ASSERT_TRUE(jr.steps[0].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[0].error.code, 553u);
    EXPECT_EQ(jr.steps[0].error.msg, "Initialization failed");
  }
}

}  // namespace
