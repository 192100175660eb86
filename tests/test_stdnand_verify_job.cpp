// Verify jobs on the simulated programmer with bit flips injected into what
// the devices read back: just within and just over each allowance (per page,
// per sector, per block, per chip), the verify level and the spare words left
// out under on-chip ECC.
#include <algorithm>

#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

struct Flip {
  int socket;
  uint32_t block, page, firstByte, nBytes, count;
};

// Devices that already hold the image (logical block = physical block).
void Preload(Rig& rig, const std::vector<uint8_t>& img) {
  const uint32_t blocks = static_cast<uint32_t>(img.size() / kBlock);
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b = 0; b < blocks; ++b)
      for (uint32_t p = 0; p < kPages; ++p) rig.Socket(s).PageSet(b, p, ImagePage(img, b, p));
}

void Inject(Rig& rig, const std::vector<Flip>& flips) {
  for (const Flip& f : flips) rig.Socket(f.socket).ReadFlipsAdd(f.block, f.page, f.firstByte, f.nBytes, f.count);
}

// The sockets that must fail, with their failure address; the rest pass.
void ExpectOutcome(Rig& rig, const sim::JobResult& jr, int failSocket, uint32_t failAddress) {
  for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != failSocket) << Describe(jr);
  if (!failSocket) return;
  sim::FailReport f{};
  ASSERT_TRUE(rig.FirstFailure(failSocket, &f)) << Describe(jr);
  EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(f.address, failAddress) << std::hex << f.address;
}

struct AllowanceCase {
  const char* what;
  sim::EngineId engine;
  std::vector<std::pair<const char*, long>> settings;
  std::vector<Flip> flips;
  int failSocket;  // 0: every socket passes
  uint32_t failAddress;
};

TEST(VerifyAllowances, JustWithinPassesAndJustOverFailsAtThePage) {
  using namespace sim::engines;
  const char* page = "Error bits allowed in one page";
  const char* sector = "Error bits allowed per sector";
  const char* chip = "Error bits allowed per chip";
  const AllowanceCase cases[] = {
      {"no allowance, cpu", kStandard, {}, {{2, 1, 5, 300, 40, 1}}, 2, 0x1005},
      {"page 3 with 3 flips, cpu", kStandard, {{page, 3}}, {{2, 1, 5, 300, 40, 3}}, 0, 0},
      {"page 3 with 4 flips, cpu", kStandard, {{page, 3}}, {{2, 1, 5, 300, 40, 4}}, 2, 0x1005},
      {"page 3 with 3 flips, sequencer", kAccelerated, {{page, 3}}, {{3, 2, 7, 2060, 30, 3}}, 0, 0},
      {"page 3 with 4 flips, sequencer", kAccelerated, {{page, 3}}, {{3, 2, 7, 2060, 30, 4}}, 3, 0x2007},
      {"sector 2 with 2 flips in sector 1", kBitError, {{page, 10}, {sector, 2}}, {{1, 1, 0, 600, 100, 2}}, 0, 0},
      {"sector 2 with 3 flips in sector 1", kBitError, {{page, 10}, {sector, 2}}, {{1, 1, 0, 600, 100, 3}}, 1, 0x1000},
      {"sector 2 with 2 + 1 flips in sectors 0 and 1",
       kBitError,
       {{page, 10}, {sector, 2}},
       {{1, 1, 0, 10, 100, 2}, {1, 1, 0, 600, 100, 1}},
       0,
       0},
      {"chip 6 with two pages of 3", kAccelerated, {{page, 3}, {chip, 6}}, {{4, 1, 3, 0, 50, 3}, {4, 1, 4, 0, 50, 3}}, 0, 0},
      {"chip 5 with two pages of 3", kAccelerated, {{page, 3}, {chip, 5}}, {{4, 1, 3, 0, 50, 3}, {4, 1, 4, 0, 50, 3}}, 4,
       0x1004},
      {"level 25 leaves page 20 out", kAccelerated, {{"Verify Level", 25}}, {{2, 0, 20, 0, 10, 1}}, 0, 0},
      {"level 25 looks at page 15", kAccelerated, {{"Verify Level", 25}}, {{2, 0, 15, 0, 10, 1}}, 2, 0x000F},
      {"level 25 does not apply on the cpu road", kStandard, {{"Verify Level", 25}}, {{2, 0, 20, 0, 10, 1}}, 2, 0x0014},
  };
  const auto img = MakeImage(3);
  for (const AllowanceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.engine);
    Preload(rig, img);
    Inject(rig, c.flips);
    rig.Start();
    rig.Scheme(kSchemeSkip);
    for (const auto& s : c.settings) rig.Set(s.first, s.second);
    rig.Image(img);
    sim::JobResult jr = rig.Run(VerifyJob());
    ExpectOutcome(rig, jr, c.failSocket, c.failAddress);
  }
}

// The scheme's allowance for a whole block, on the sequencer road; the CPU
// road refuses it.
TEST(VerifyAllowances, TheSchemesBlockAllowanceIsSharedByThePagesOfTheBlock) {
  const struct {
    const char* what;
    sim::EngineId engine;
    int allowance;
    int failSocket;
  } cases[] = {
      {"4 for two pages of 2", sim::engines::kAccelerated, 4, 0},
      {"3 for two pages of 2", sim::engines::kAccelerated, 3, 1},
      {"cpu road", sim::engines::kStandard, 4, 0},
  };
  const auto img = MakeImage(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.engine);
    Preload(rig, img);
    Inject(rig, {{1, 1, 0, 100, 10, 2}, {1, 1, 1, 100, 10, 2}});
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Set("Error bits allowed in one page", 3L);
    rig.Image(img);
    sim::JobResult jr = rig.RunWith([&](TestScheme& s) { s.blockAllowance = c.allowance; }, VerifyJob());
    if (c.engine.version == sim::engines::kStandard.version) {
      ASSERT_FALSE(jr.steps.empty());
      const sim::StepResult& last = jr.steps.back();
      EXPECT_EQ(last.step, sim::Step::Verify);
      ASSERT_TRUE(last.raised) << Describe(jr);
      EXPECT_EQ(last.error.code, 552u);
      EXPECT_EQ(last.error.msg, "TotallyErrorBitsAllowedInBlock not supported on NBI");
      continue;
    }
    ExpectOutcome(rig, jr, c.failSocket, 0x1001);
  }
}

TEST(VerifyAllowances, TheCpuRoadRefusesAChipAllowance) {
  Rig rig(sim::engines::kStandard);
  const auto img = MakeImage(1);
  Preload(rig, img);
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Set("Error bits allowed per chip", 100L);
  rig.Image(img);
  sim::JobResult jr = rig.Run(VerifyJob());
  const sim::StepResult& last = jr.steps.back();
  EXPECT_EQ(last.step, sim::Step::Verify);
  ASSERT_TRUE(last.raised) << Describe(jr);
  EXPECT_EQ(last.error.code, 552u);
  EXPECT_EQ(last.error.msg, "Error bits allowed per chip not supported on NBI");
}

// Two sockets with errors on one page, allowance 2: 2 errors pass, 3 fail;
// both pages are counted in the sockets' bit-error histograms.
TEST(VerifyAllowances, EveryVerifiedPageWithBitErrorsIsCountedOnce) {
  Rig rig(sim::engines::kAccelerated);
  const auto img = MakeImage(2);
  Preload(rig, img);
  Inject(rig, {{3, 1, 5, 0, 2000, 2}, {1, 1, 5, 0, 2000, 3}});
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Set("Error bits allowed in one page", 2L);
  rig.Set("Debug Messages in Eventlog", 1L);
  rig.Image(img);
  sim::JobResult jr = rig.Run(VerifyJob());
  ExpectOutcome(rig, jr, 1, 0x1005);
  const auto& log = rig.Host().EventLog();
  auto has = [&](const std::string& text) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(has("Verify blk 1 page 5 - fail Skt1 (3 bit-errors) - PageErrorBitsAllowed 2"));
  EXPECT_FALSE(has("fail Skt3"));
  EXPECT_TRUE(has("BitErrors Skt3-> 1:000 2:001 3:000 4:000"));
  EXPECT_TRUE(has("BitErrors Skt1-> 1:000 2:000 3:001 4:000"));
}

// A page compared socket by socket (a buffer per socket) is charged once with
// all its bit errors, however many words differ.
TEST(VerifyAllowances, PerSocketPagesAreChargedOncePerPage) {
  Rig rig(sim::engines::kAccelerated);
  const auto img = MakeImage(2);
  Preload(rig, img);
  std::vector<uint8_t> page(kPage);
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b = 0; b < 2; ++b)
      for (uint32_t p = 1; p < kPages; p += 4) {
        TestScheme::SocketPage(ImagePage(img, b, p), 4 - s, page.data());
        rig.Socket(s).PageSet(b, p, page.data());
      }
  Inject(rig, {{2, 1, 5, 0, 1500, 3}});
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Set("Error bits allowed in one page", 3L);
  rig.Set("Error bits allowed per chip", 5L);
  rig.Set("Debug Messages in Eventlog", 1L);
  rig.Image(img);
  sim::JobResult jr = rig.RunWith([](TestScheme& s) { s.perSocketEvery = 4; }, VerifyJob());
  ExpectOutcome(rig, jr, 0, 0);
  const auto& log = rig.Host().EventLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("BitErrors Skt2-> 1:000 2:000 3:001 4:000") != std::string::npos;
  }));
}

// Under on-chip ECC the spare words a page carries are not compared; a page
// of main words only is compared whole.
TEST(VerifyOnChipEcc, OnlyTheSpareWordsThePageCarriesAreLeftOut) {
  const struct {
    const char* what;
    sim::EngineId engine;
    uint32_t words;  // 0: main and spare
    uint32_t flipByte;
    bool fails;
  } cases[] = {
      {"spare flip, whole page, cpu", sim::engines::kStandard, 0, 2100, false},
      {"main flip, whole page, cpu", sim::engines::kStandard, 0, 2040, true},
      {"last main byte, main-only page, cpu", sim::engines::kStandard, kDevMainBytes, 2040, true},
      {"last main byte, main-only page, sequencer", sim::engines::kAccelerated, kDevMainBytes, 2040, true},
  };
  const auto img = MakeImage(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.engine);
    Preload(rig, img);
    Inject(rig, {{2, 1, 9, c.flipByte, 1, 1}});
    rig.Start();
    rig.Scheme(kSchemeSkip);
    rig.Set("Hardware ECC", 1L);
    rig.Image(img);
    sim::JobResult jr = rig.RunWith([&](TestScheme& s) { s.words = c.words; }, VerifyJob());
    ExpectOutcome(rig, jr, c.fails ? 2 : 0, 0x1009);
  }
}

// With the device flag for it, the CPU road reads each page with external
// interrupts masked from the status poll before its command up to the 30h,
// and never while the device is busy or the page's data comes out.
TEST(VerifyCpuRoad, TheDeviceFlagKeepsInterruptsOutOfEachReadSetUp) {
  const auto img = MakeImage(2);
  const uint64_t pages = 2 * kPages;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "flag set" : "flag clear");
    DeviceFieldSet flags(&DEVPARMS::Flags3, DeviceParmsGet()->Flags3 | (quiet ? 1u << 30 : 0));
    Rig rig(sim::engines::kStandard);
    Preload(rig, img);
    SkipJob(rig, img);
    sim::JobResult jr = rig.Run(VerifyJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    EXPECT_FALSE(simbus::irq_masked()) << "interrupts left masked";
    for (int s = 1; s <= 4; ++s) {
      const sim::NandCounters& c = rig.Socket(s).Counters();
      // 70h, 00h and 30h; four address cycles; one status read (ready).
      EXPECT_EQ(c.maskedCommands, quiet ? 3 * pages : 0u) << "socket " << s;
      EXPECT_EQ(c.maskedAddresses, quiet ? 4 * pages : 0u) << "socket " << s;
      EXPECT_EQ(c.maskedDataOut, quiet ? pages : 0u) << "socket " << s;
    }
  }
}

}  // namespace
