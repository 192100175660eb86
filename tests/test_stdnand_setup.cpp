// StdNand construction, job settings, Initialize, the socket-failure report
// and the destructor.
#include <string>
#include <vector>

#include "core/LM_Phapi.h"
#include "lm_fixture.h"
#include "platform/sim_bus.h"
#include "stdnand_probe.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;
using sim::Step;

namespace {

// A programmer with the module started; Initialize runs with the settings
// given before it.
class SetupRig : public Rig {
 public:
  // Starts the module and names the skip scheme before a test adds its own settings. The order
  // matters because Initialize raises 553 when the scheme setting is absent, so each test begins
  // from a setup that passes and changes one thing at a time.
  explicit SetupRig(sim::EngineId engine = sim::engines::kAccelerated) : Rig(engine) {
    Start();
    Scheme(kSchemeSkip);
  }
  ~SetupRig() { bDisable_ZF = false; }  // module-wide: do not leak into other tests
  // Runs a job of a single Initialize step. Should the job give no step at all, the count check
  // fails the test and a default result is returned, so the index never reaches into an empty
  // vector.
  sim::StepResult Init() {
    sim::JobResult jr = Run({Step::Initialize});
    EXPECT_EQ(jr.steps.size(), 1u);
    return jr.steps.empty() ? sim::StepResult{} : jr.steps[0];
  }
  // Matches a part of an entry, so a caller can give just the piece of the line it cares about.
  bool EventLogHas(const std::string& text) {
    for (const auto& l : Host().EventLog())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Binds the step result to a reference, so an argument such as rig.Init() runs once although three
// checks read it. The do/while makes the macro one statement. The checks are EXPECTs, so the test
// goes on after a mismatch.
#define EXPECT_RAISES(step, code_, msg_)                          \
  do {                                                            \
    const sim::StepResult& st_ = (step);                          \
    EXPECT_TRUE(st_.raised);                                      \
    EXPECT_EQ(st_.error.code, static_cast<uint32_t>(code_));      \
    EXPECT_EQ(st_.error.msg, std::string(msg_));                  \
  } while (0)

TEST(StdNandSetup, InitializeBuildsTheEngineAndTheSchemeOnce) {
  SetupRig rig;
  ASSERT_FALSE(rig.Init().raised);
  StdNand& alg = *rig.Alg();
  // Kept to compare with the scheme after the second Initialize; the same pointer there means the
  // first object is still in use.
  BadBlockMgr* first = alg.SchemeGet();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(alg.EngineGet(), nullptr);
  EXPECT_TRUE(rig.EventLogHas("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block"));
  // A later job's scheme ID does not replace the scheme.
  rig.Scheme(kSchemeNone);
  EXPECT_FALSE(rig.Init().raised);
  EXPECT_EQ(alg.SchemeGet(), first);
  EXPECT_EQ(StdNandProbe::BBHandlingType(alg), 0u);
  EXPECT_EQ(alg.AlgoTypeGet(), 5u);
  EXPECT_TRUE(alg.TypeWordGet() & KVAlgorithm::kInAlignedBuf);
}

// A missing ID and an ID without a scheme both raise 553 and leave the scheme pointer null. Each
// case has a rig of its own, so neither sees an object left by the other.
TEST(StdNandSetup, TheSchemeSettingMustNameARegisteredScheme) {
  {
    SetupRig rig;
    rig.Host().EraseSetting("Bad block handling type");
    EXPECT_RAISES(rig.Init(), 553, "Missing parameter: Bad block handling type");
    EXPECT_EQ(rig.Alg()->SchemeGet(), nullptr);
  }
  {
    SetupRig rig;
    rig.Scheme(0x7FFF1234);
    sim::StepResult st = rig.Init();
    EXPECT_TRUE(st.raised);
    EXPECT_EQ(st.error.code, 553u);
    EXPECT_EQ(rig.Alg()->SchemeGet(), nullptr);
  }
}

// Values beyond a limit are replaced here, not refused: 1023 bad blocks is kept but 1024 gives 20,
// and mark position 63 is kept but 64 gives 0. The verify level is stored as 100 divided by the
// percentage, so 25 becomes 4 and 10 becomes 10. A chip allowance of 0 becomes 0x0FFFFFFF.
TEST(StdNandSetup, SettingsTakeEffectWithinTheirLimits) {
  const struct {
    const char* name;
    const char* value;
    // Lambdas without captures convert to this plain function pointer, which lets one table read
    // fields of different types through the probe, all widened to 32 bits.
    uint32_t (*field)(const StdNand&);
    uint32_t want;
  } cases[] = {
      {"BB: max allowed", "1024", [](const StdNand& s) { return StdNandProbe::BlkBadMax(s); }, 20},
      {"BB: max allowed", "1023", [](const StdNand& s) { return StdNandProbe::BlkBadMax(s); }, 1023},
      {"BB: mark position", "64", [](const StdNand& s) { return StdNandProbe::MarkOffset(s); }, 0},
      {"BB: mark position", "63", [](const StdNand& s) { return StdNandProbe::MarkOffset(s); }, 63},
      {"BB: mark mask", "0x00FF", [](const StdNand& s) { return uint32_t{StdNandProbe::MarkMask(s)}; }, 0xFF00},
      {"Verify Level", "10", [](const StdNand& s) { return uint32_t{StdNandProbe::VerifyLevel(s)}; }, 10},
      {"Verify Level", "25", [](const StdNand& s) { return uint32_t{StdNandProbe::VerifyLevel(s)}; }, 4},
      {"Verify Level", "50", [](const StdNand& s) { return uint32_t{StdNandProbe::VerifyLevel(s)}; }, 2},
      {"Verify Level", "100", [](const StdNand& s) { return uint32_t{StdNandProbe::VerifyLevel(s)}; }, 1},
      {"Verify After Programming", "1", [](const StdNand& s) { return uint32_t{StdNandProbe::VerifyAfterProg(s)}; }, 1},
      {"Error bits allowed in one page", "14", [](const StdNand& s) { return StdNandProbe::ErrorBitsInOnePage(s); }, 14},
      {"Error bits allowed per chip", "0", [](const StdNand& s) { return StdNandProbe::ErrorBitsPerChip(s); },
       0x0FFFFFFF},
      {"Error bits allowed per chip", "0x7FFFFFFF", [](const StdNand& s) { return StdNandProbe::ErrorBitsPerChip(s); },
       0x7FFFFFFF},
      {"extra ID: check extra IDs", "11", [](const StdNand& s) { return StdNandProbe::ExtraIDCount(s); }, 0},
      {"extra ID: check extra IDs", "1", [](const StdNand& s) { return uint32_t{StdNandProbe::ExtraID(s, 0)}; },
       0xFFFF},
      {"Check BB Marker In DataFile", "0", [](const StdNand& s) { return uint32_t{StdNandProbe::CheckBBMarker(s)}; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    SetupRig rig;
    rig.Set(c.name, c.value);
    // The text after << is evaluated only when the assertion fails, so LastError() is asked for a
    // description only after a raise.
    ASSERT_FALSE(rig.Init().raised) << rig.Host().LastError()->Describe();
    EXPECT_EQ(c.field(*rig.Alg()), c.want);
  }
}

// Unlike the settings that fall back to another value, these stop Initialize with 553. The limit
// per page depends on the engine: 15 is refused on the accelerated engine, whose maximum is 14,
// while the bit-error engine refuses 255 and takes 15.
TEST(StdNandSetup, SettingsOutOfRangeRaise) {
  const struct {
    sim::EngineId engine;
    const char* name;
    const char* value;
    const char* msg;  // NULL: raises 553 with a message of its own
  } cases[] = {
      {sim::engines::kAccelerated, "Verify Level", "30", "Unexpected setting for Verify Level"},
      {sim::engines::kAccelerated, "Verify After Programming", "2", "Unexpected setting for Verify After Programming"},
      {sim::engines::kAccelerated, "Error bits allowed in one page", "15",
       "Error bits allowed per page exceeds maximum of 14"},
      {sim::engines::kBitError, "Error bits allowed in one page", "255",
       "Error bits allowed per page exceeds maximum of 254"},
      // The per-device counters are signed 32-bit.
      {sim::engines::kAccelerated, "Error bits allowed per chip", "0x80000000", nullptr},
      {sim::engines::kAccelerated, "Error bits allowed per chip", "0xFFFFFFFF", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    SetupRig rig(c.engine);
    rig.Set(c.name, c.value);
    sim::StepResult st = rig.Init();
    ASSERT_TRUE(st.raised);
    EXPECT_EQ(st.error.code, 553u);
    if (c.msg) {
      EXPECT_EQ(st.error.msg, c.msg);
    }
  }
  SetupRig rig(sim::engines::kBitError);
  rig.Set("Error bits allowed in one page", 15);
  EXPECT_FALSE(rig.Init().raised) << "the bit-error engines count up to 254";
}

TEST(StdNandSetup, TheChipAllowanceStartsEveryPowerUp) {
  SetupRig rig;
  rig.Set("Error bits allowed per chip", 1000);
  sim::JobResult jr = rig.Run({Step::Initialize, Step::PowerUp});
  ASSERT_TRUE(jr.pass) << Describe(jr);
  // The probe counts devices from 0, whereas rig.Socket() counts from 1, so k = 0 to 3 covers the
  // four sockets.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(StdNandProbe::ErrorBitsLeftPerChip(*rig.Alg(), k), 1000);
  EXPECT_TRUE(rig.EventLogHas("Error bits allowed per chip=#1000"));
}

// The same rig is refused with job type 2 and then accepted with job type 1, which also shows that
// a raised Initialize does not block the next one.
TEST(StdNandSetup, FillingInitialBadBlocksIsForProgramJobsOnly) {
  SetupRig rig;
  rig.Set("Fill00 to Initial BB", 1);
  rig.Host().SetJobType(2);
  EXPECT_RAISES(rig.Init(), 553, "\"Fill00 to Initial BB\" can only be used in Program Job");
  rig.Host().SetJobType(1);
  EXPECT_FALSE(rig.Init().raised);
}

// Block 7 is bad on socket 2 alone. Its pages 0 and 1 must read as zeros throughout, page 2 must
// stay erased, and the other sockets must hold no written page, so a fill that reached a good
// device would show.
TEST(StdNandSetup, FillingInitialBadBlocksZerosTheirMarkPages) {
  SetupRig rig;
  rig.FactoryBad(2, {7});
  rig.Set("Fill00 to Initial BB", 1);
  sim::JobResult jr = rig.Run({Step::Initialize, Step::PowerUp});
  ASSERT_TRUE(jr.pass) << Describe(jr);
  std::vector<uint8_t> page(kPage);
  for (uint32_t p : {0u, 1u}) {
    rig.Socket(2).PageGet(7, p, page.data());
    // An ASSERT ends the test at the first wrong byte; an EXPECT could report a failure for every
    // byte of the page.
    for (uint32_t i = 0; i < kPage; ++i) ASSERT_EQ(page[i], 0) << "page " << p << " byte " << i;
  }
  EXPECT_TRUE(rig.Socket(2).PageErased(7, 2));
  for (int s : {1, 3, 4}) EXPECT_EQ(rig.Socket(s).StoredPages(), 0u) << s;
}

// Three Initialize runs on one module: feed supported, then switched off by the setting, then
// still off once the setting is gone. The state outlives the setting in bDisable_ZF, which the
// rig's destructor clears.
TEST(StdNandSetup, SkippingFreePagesDisablesZephyrFeedForTheModulesLife) {
  SetupRig rig(sim::engines::kZephyrFeed);
  ASSERT_FALSE(rig.Init().raised);
  EXPECT_TRUE(rig.Alg()->IsSupported(AlgorithmTypes::ALG_QUERY_ZF, nullptr));
  rig.Set("Skip Free Pages", 1);
  ASSERT_FALSE(rig.Init().raised);
  EXPECT_TRUE(rig.EventLogHas("Disable ZF as Skip Free Pages enabled."));
  rig.Host().EraseSetting("Skip Free Pages");
  ASSERT_FALSE(rig.Init().raised);
  EXPECT_FALSE(rig.Alg()->IsSupported(AlgorithmTypes::ALG_QUERY_ZF, nullptr));
}

TEST(StdNandSetup, TheSchemesMarkStyleIsAnnouncedWhenDetectionIsOn) {
  SetupRig rig;
  rig.Set("bad block detection", 2);
  ASSERT_FALSE(rig.Init().raised);
  EXPECT_TRUE(rig.EventLogHas("BBM Use BBMARK_DEFAULT BB mark style"));
}

// The destructor runs on the host's request in the module's own process:
// whatever state the engine is left in, the object goes and releases all.
TEST(StdNandSetup, DestructionReleasesEverythingWithAStuckEngine) {
  // Taken before the rig exists, so blocks held by anything else cancel out and only those of this
  // module are counted.
  const int base = LM_Phapi::AlignedBufBlocksGet();
  SetupRig rig;
  ASSERT_FALSE(rig.Init().raised);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), base + 3);  // algorithm, engine driver, scheme
  rig.Board().StuckBitsSet(board::kFpgaWindow + 0x80, 0x1, 0x1);  // sequencer never leaves busy
  // Destroyed explicitly, not by the end of the scope, so the buffer and allocation counts can be
  // read while the host is still there.
  EXPECT_TRUE(rig.Prog().Destroy());
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), base);
  EXPECT_EQ(rig.Host().LiveMemAllocs(), 0);
}

TEST(StdNandSetup, ASocketFailureIsTheHostsVerdictForTheLiveSockets) {
  SetupRig rig;
  ASSERT_FALSE(rig.Init().raised);
  StdNand& alg = *rig.Alg();
  int answer = 0;
  // Captures answer by reference, so each row of the table changes the host's verdict without
  // installing a new policy.
  rig.Host().failPolicy = [&](const sim::FailReport&) { return answer; };
  // A reference to the object's own field: the loop writes the switched-off sockets straight into
  // the algorithm.
  uint32_t& suspended = StdNandProbe::SuspendedDuts(alg);
  const struct {
    uint32_t suspended;
    uint8_t mask;
    int host;
    int want;
    size_t reports;
  } cases[] = {
      {0, 0, 0, 0, 0},      // nothing failed: nothing to go on with
      {0x2, 0, 0, 1, 0},    // sockets switched off for a die: go on
      {0, 0x1, 1, 1, 1},
      {0, 0x1, 0, 0, 1},
      {0x2, 0x1, 0, 0, 1},  // a fatal answer stays fatal while another socket is off
      {0x2, 0x2, 0, 1, 0},  // only a switched-off socket: not part of this operation
  };
  // A result of 1 means go on and 0 means stop. Suspended sockets are taken out of the failure
  // mask before the host is asked: with suspended 0x2 and mask 0x2 nothing remains, so there is no
  // report and the result is 1. With mask 0x1 socket bit 0 remains, and the host's answer decides.
  for (const auto& c : cases) {
    // Clears the reports of the previous row, so the count and entry 0 belong to this row alone.
    rig.Host().ClearRecords();
    suspended = c.suspended;
    answer = c.host;
    EXPECT_EQ(alg.MisCompare(AlgorithmTypes::PROGRAM, c.mask, 0x5003, 0), c.want)
        << "suspended " << c.suspended << " mask " << int{c.mask};
    ASSERT_EQ(rig.Host().FailReports().size(), c.reports);
    if (c.reports) {
      EXPECT_EQ(rig.Host().FailReports()[0].address, 0x5003u);
      EXPECT_EQ(rig.Host().FailReports()[0].dutMask, c.mask);
    }
  }
  suspended = 0;
}

// Valid block numbers run from 0 to kDevBlocks - 1; the first one past the end raises 32. The
// address puts the block above a 12-bit page index: 0x123 shifted left by 12, with page 0x3F,
// gives 0x12303F.
TEST(StdNandSetup, BlockNumbersAreCheckedAgainstTheDevice) {
  SetupRig rig;
  ASSERT_FALSE(rig.Init().raised);
  StdNand& alg = *rig.Alg();
  EXPECT_HOST_ERROR(rig.Host(), 32, alg.IsBlockBad(0, kDevBlocks));
  EXPECT_FALSE(alg.IsBlockBad(3, kDevBlocks - 1));
  EXPECT_EQ(StdNand::DeviceAddrCompute(0x123, 0x3F), 0x12303Fu);
}

// ---- objects built from tables of other devices ----

class StdNandTables : public WrapperTest {
 protected:
  void SetUp() override {
    WrapperTest::SetUp();
    board_.Attach();
    host_.ApplySockets();
    // Copies of the device tables, so a test can alter flags, widths or pins without touching the
    // tables other tests read. Changes must be made before Build(), which hands the copies to
    // CreateObj.
    parms_ = *DeviceParmsGet();
    params_ = *DeviceAlgParamsGet();
  }
  void TearDown() override {
    // A test that destroys its object itself must set obj_ to null, or it would be destroyed a
    // second time here.
    if (obj_) KVAlgorithm::AlgorithmDestruct(obj_->KVView());
    // The mark array is global and Initialize can rewrite it. It is restored from the constants in
    // savedMarks_, not from a copy taken in SetUp, so those constants must follow the array's
    // default contents.
    std::copy(std::begin(savedMarks_), std::end(savedMarks_), default_BBmark_16bitsmallpage);
    board_.StuckBitsClear();
    WrapperTest::TearDown();
  }
  StdNand* Build() {
    obj_ = StdNand::CreateObj(&parms_, DevicePinsGet(), DeviceSectorsGet(), &params_, 0, 0, 0, 0, 0, false);
    // The host is attached only once CreateObj has returned. Tests that expect an error from
    // inside CreateObj therefore call Register() first.
    if (obj_) obj_->ProgApiPtrSet(&host_);
    return obj_;
  }
  // A 16-bit device with 512-byte pages.
  void SmallPage16() {
    parms_.DataWidth = 16;
    // Sizes count 16-bit words on this device: 256 words are the 512 main bytes.
    params_.MainSize = 256;
    params_.SpareSize = 40;
  }

  sim::Board board_;
  DEVPARMS parms_;
  StdNandParamsPins params_;
  StdNand* obj_ = nullptr;
  uint16_t savedMarks_[StdNand::kSpecialMarkEntries] = {2, 0, 0, 0, 0, 0, 15};
};

TEST_F(StdNandTables, MarkPagesFollowTheDeviceFlags) {
  const struct {
    uint32_t flags1;
    std::vector<int> pages;
  } cases[] = {
      {0x1, {0, 1}},
      {0x50, {0, 63}},
      {0x2070, {0, 1, 62, 63}},
      {0x20, {62}},
  };
  for (const auto& c : cases) {
    parms_.Flags1 = c.flags1;
    StdNand* s = Build();
    ASSERT_NE(s, nullptr);
    std::vector<int> got;
    // The first call gives the number of mark pages, the second turns an index into a page number.
    // Pages 62 and 63 are the last two of a 64-page block.
    for (int i = 0; i < s->GetBBMarkPages(0); ++i) got.push_back(s->GetRealBBMarkPage(0, i));
    EXPECT_EQ(got, c.pages) << std::hex << c.flags1;
    // Each row needs an object built from its own flags, so the old one goes before the next
    // Build() overwrites obj_.
    KVAlgorithm::AlgorithmDestruct(s->KVView());
    obj_ = nullptr;
  }
}

TEST_F(StdNandTables, TheSparePinMustSuitTheAdapter) {
  Register();
  params_.PinSE = 0xAA;
  EXPECT_HOST_ERROR(host_, 552, Build());
  obj_ = nullptr;  // the fixture gives the buffer block back
}

TEST_F(StdNandTables, TheObsoleteParameterBlockNeedsTheOldWiring) {
  Register();
  StdNandParams old{};
  // Fills the older block from the leading bytes of the newer one, which relies on both structures
  // beginning with the same layout.
  std::memcpy(&old, &params_, sizeof old);
  obj_ = StdNand::CreateObj(&parms_, DevicePinsGet(), DeviceSectorsGet(), &old, false);
  ASSERT_NE(obj_, nullptr);
  EXPECT_TRUE(StdNandProbe::LegacyAdapter(*obj_));
  KVAlgorithm::AlgorithmDestruct(obj_->KVView());
  obj_ = nullptr;
  // The same parameter block is accepted with the adapter number from the device table and raises
  // 552 with adapter 1. The result is not stored, so obj_ stays null for TearDown.
  parms_.AdapterNum = 1;
  EXPECT_HOST_ERROR(host_, 552, StdNand::CreateObj(&parms_, DevicePinsGet(), DeviceSectorsGet(), &old, false));
}

// The mark array of 16-bit small-page devices covers 32 spare words.
TEST_F(StdNandTables, AMarkPositionBeyondTheMarkArrayIsRefused) {
  SmallPage16();
  host_.SetSetting("Bad block handling type", "1");
  host_.SetSetting("BB: mark position", "32");
  ASSERT_NE(Build(), nullptr);
  EXPECT_HOST_ERROR(host_, 553, obj_->Initialize());
  // A rebuilt array ends in SBM_END, so a last entry still at 0 shows that the position was
  // refused before anything was written.
  EXPECT_EQ(default_BBmark_16bitsmallpage[StdNand::kSpecialMarkEntries - 1], 0) << "the array is untouched";
}

TEST_F(StdNandTables, AMarkPositionAndMaskRebuildTheSmallPageArray) {
  SmallPage16();
  host_.SetSetting("Bad block handling type", "1");
  host_.SetSetting("BB: mark position", "3");
  host_.SetSetting("BB: mark mask", "0xFF00");
  ASSERT_NE(Build(), nullptr);
  // Call() returns false if Initialize raises, which turns an unexpected error into a failed
  // assertion with its description.
  ASSERT_TRUE(host_.Call([&] { obj_->Initialize(); })) << host_.LastError()->Describe();
  std::vector<uint16_t> want(StdNand::kSpecialMarkEntries, 0);
  // Position 3 selects the entry and mask 0xFF00 leaves the low byte out of the comparison, hence
  // SBM_LOBYTE_ANY. The other entries are 0 up to the end mark.
  want[3] = BadBlockMgr::SBM_LOBYTE_ANY;
  want[StdNand::kSpecialMarkEntries - 1] = BadBlockMgr::SBM_END;
  EXPECT_EQ(std::vector<uint16_t>(default_BBmark_16bitsmallpage,
                                  default_BBmark_16bitsmallpage + StdNand::kSpecialMarkEntries),
            want);
  EXPECT_EQ(StdNandProbe::MarkMask(*obj_), 0xFF00);
}

// The data-cache flush covers every line the range touches, with the line
// size of the processor, and never wraps past the end of the address space.
TEST(FlushCache, EveryLineOfTheRangeWithTheProcessorsLineSize) {
  const unsigned long top = ~0UL;
  const struct {
    uint32_t pvr;
    unsigned long address, length;
    regs::addr_t first;
    size_t lines;
    uint32_t lineBytes;
  } cases[] = {
      {0x00500000u, 0x1008, 0x10, 0x1000, 2, 16},  // straddles two 16-byte lines
      {0x00200001u, 0x1000, 0x10, 0x1000, 1, 16},
      {0x00800000u, 0x1008, 0x10, 0x1000, 1, 32},
      {0x00800000u, 0x101F, 2, 0x1000, 2, 32},
      {0x00500000u, top - 20, 100, (top - 20) & ~15UL, 2, 16},
  };
  // Address 0x1008 with length 0x10 ends at 0x1017: two lines of 16 bytes, at 0x1000 and 0x1010,
  // but a single line of 32. From 0x101F, two bytes reach 0x1020 and so touch a second 32-byte
  // line. The last row asks for 100 bytes with only 21 left and gets just the two lines that
  // exist.
  for (const auto& c : cases) {
    simbus::set_pvr(c.pvr);
    _FLUSH_CACHE(c.address, c.length);
    // Taking the records also empties the list, so each row sees exactly one flush and the check
    // after the loop starts from none.
    const auto f = simbus::take_cache_flushes();
    ASSERT_EQ(f.size(), 1u) << std::hex << c.address;
    EXPECT_EQ(f[0].first, c.first) << std::hex << c.address;
    EXPECT_EQ(f[0].lines, c.lines) << std::hex << c.address;
    EXPECT_EQ(f[0].lineBytes, c.lineBytes) << std::hex << c.address;
  }
  // A length of zero must flush nothing; a last byte worked out as address + length - 1 would lie
  // before the start.
  _FLUSH_CACHE(0x1000, 0);
  EXPECT_TRUE(simbus::take_cache_flushes().empty());
  // The processor version is shared by the whole process, so a 16-byte-line value is put back for
  // the tests that follow.
  simbus::set_pvr(0x00500000u);
}

}  // namespace
