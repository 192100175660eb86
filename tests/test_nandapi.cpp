// The engine driver on the simulated board: identification, pins, CPU-driven
// command, address and data cycles, and the compare loops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "nandapi_rig.h"
#include "sim/strict_check.h"

namespace {

using rig::Bench;
using rig::kPageBytes;
using rig::Pattern;
using rig::Row;

// A fresh board and driver per test; for engines whose Initialize is cheap.
class DriverTest : public ::testing::Test {
 protected:
  // Has to come before Init, which talks to the board this puts on the bench.
  void Boot(sim::EngineId id) { bench_.NewBoard(id); }
  void TearDown() override { bench_.Detach(); }
  // legacy picks the legacy wiring; the tests with directly wired pins pass false.
  int Init(bool legacy = true) { return api_.Initialize(&bench_.host, legacy); }
  // Common starting point: legacy wiring, pins set and the sockets in the job selected, since chip
  // enable is active low. The pins go in as chip enable, WE, OE, ALE, CLE.
  void Ready(sim::EngineId id = sim::engines::kStandard) {
    Boot(id);
    ASSERT_EQ(Init(), 0);
    api_.InitPins(8, 0xA6, 0xA7, 0xA5, 0xA4);
    api_.PinSet(8, 0);
  }
  rig::Pages pages() { return rig::Pages{api_}; }

  Bench bench_;
  // Declared after bench_, so it is destroyed before the board and host it was initialized with.
  NANDHardwareAPI api_;
};

TEST_F(DriverTest, IdentificationByVersionAndRevision) {
  struct Case {
    sim::EngineId id;
    uint32_t error;  // 0: accepted
    const char* text;
    const char* line;  // event line, "" for none
    bool speedUp;
  };
  // Standard engines need version 8 or higher, and the two accelerated ones are refused for an old
  // revision. 0x1234 is accepted without an engine line of its own.
  const Case cases[] = {
      {{0x0007, 0}, 553, "wrong FPGA version",
       "I expect to see a standard FPGA version 8 or higher, but this is version 0x7", false},
      {{0x0008, 0}, 0, "", "Using standard FPGA (0x8)", false},
      {{0x0FFF, 9}, 0, "", "Using standard FPGA (0xFFF)", false},
      {{0xF019, 1}, 0, "", "Using Nandx16 TSOP FPGA (0xF019)", false},
      {{0x1234, 0}, 0, "", "", false},
      {{0xF110, 2}, 32, "obsolete FPGA revision 0x2", "Using Nand accelerated FPGA (0xF110; revision 2)", false},
      {{0xF112, 1}, 32, "obsolete FPGA revision 0x1", "Using Nand-ZF FPGA (0xF112; revision 1)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.version);
    Boot(c.id);
    // A new driver for each case instead of api_, so nothing from an earlier engine carries over.
    NANDHardwareAPI api;
    if (c.error) {
      EXPECT_RAISES(c.error, c.text, api.Initialize(&bench_.host, true));
    } else {
      EXPECT_EQ(api.Initialize(&bench_.host, true), 0);
      EXPECT_EQ(api.FPGAVersionGet(), c.id.version);
      EXPECT_EQ(api.FPGARevisionGet(), c.id.revision);
    }
    const auto& log = bench_.host.EventLog();
    ASSERT_GE(log.size(), 1u);
    char first[64];
    std::snprintf(first, sizeof first, "FPGA version (0x%X; revision %d)", c.id.version, c.id.revision);
    // Logged before the engine is judged: the refused ones have this line too.
    EXPECT_EQ(log[0], first);
    if (*c.line)
      EXPECT_TRUE(bench_.HasLine(c.line)) << c.line;
    else
      EXPECT_EQ(log.size(), 1u) << "no engine line for an unnamed standard engine";
    EXPECT_EQ(api.SpeedUpInstalled(), c.speedUp);
    EXPECT_FALSE(api.HasBitErrorBRAM());
    EXPECT_FALSE(api.IsZFSupported());
    EXPECT_EQ(bench_.board->UnmappedAccesses(), 0u);
  }
}

TEST_F(DriverTest, OlderZephyrFeedEngineKeepsItsRevisionApart) {
  Boot(sim::engines::kZephyrFeedOld);  // 0xF112 revision 2
  ASSERT_EQ(Init(), 0);
  EXPECT_TRUE(bench_.HasLine("Using Nand-ZF FPGA (0xF112; revision 2)"));
  // On this engine the revision is reported by ZFRevisionGet and the ordinary getter stays 0, so
  // code that tests FPGARevisionGet sees no revision 2 here.
  EXPECT_EQ(api_.FPGARevisionGet(), 0);
  EXPECT_EQ(api_.ZFRevisionGet(), 2);
  EXPECT_TRUE(api_.IsZFSupported());
  EXPECT_TRUE(api_.SpeedUpInstalled());
  EXPECT_FALSE(api_.HasBitErrorBRAM());
  EXPECT_FALSE(api_.IsDUTSpecificCESupported());
  EXPECT_EQ(bench_.board->UnmappedAccesses(), 0u);
}

TEST_F(DriverTest, InitializeWithoutHostTouchesNoRegister) {
  Boot(sim::engines::kAccelerated);
  // Comparing the access count catches reads as well as writes made before the null check.
  uint64_t before = bench_.board->Accesses();
  EXPECT_EQ(api_.Initialize(nullptr, true), 1);
  EXPECT_EQ(bench_.board->Accesses(), before);
}

TEST_F(DriverTest, CreateObjLivesInTheAlignedBufferAndRestoresOnDelete) {
  Boot(sim::engines::kStandard);
  int blocks = LM_Phapi::AlignedBufBlocksGet();
  NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), blocks + 1);
  ASSERT_EQ(api->Initialize(&bench_.host, true), 0);
  api->InitPins(8, 0xA6, 0xA7, 0xA5, 0xA4);
  EXPECT_NE(bench_.board->Engine().HostReg16(26) & 0x110, 0);
  // A value other than 0, so that the reset done by DeleteObj can be seen.
  bench_.host.hwOption = 7;
  api->DeleteObj();
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), blocks);
  EXPECT_EQ(bench_.board->Engine().HostReg16(26) & 0x110, 0) << "legacy wiring and legacy NAND mode off";
  EXPECT_EQ(bench_.host.hwOption, 0);
}

// Settings stay in the host from one Init to the next, so each step has to put the previous one
// right before it can reach its own error.
TEST_F(DriverTest, PerSectorSettings) {
  Boot(sim::engines::kStandard);
  bench_.host.SetSetting("Error bits allowed per sector", "3");
  EXPECT_RAISES(553, "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n", Init());
  // The allowance is already back at 0 when the error is raised.
  EXPECT_EQ(api_.ErrBitsAllowedPerSectorGet(), 0);
  // On this same engine 3 is refused as unsupported but 300 for its size, so the range check comes
  // first.
  bench_.host.SetSetting("Error bits allowed per sector", "300");
  EXPECT_RAISES(553, "setting \"Error bits allowed per sector\" is 300; at most 255", Init());
  bench_.host.SetSetting("Error bits allowed per sector", "0");
  bench_.host.SetSetting("sector structure for error bits", "2");
  EXPECT_RAISES(553, "setting \"sector structure for error bits\" is 2; it must be 0 or 1", Init());
  bench_.host.SetSetting("sector structure for error bits", "1");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(api_.SectorStructureGet(), 1);
}

TEST_F(DriverTest, LegacyPinsAndTheirChipEnables) {
  Ready();
  EXPECT_EQ(api_.CleBitGet(), 0x10u);
  EXPECT_EQ(api_.AleBitGet(), 0x20u);
  // Pins 0xA4 to 0xA7 are bits 4 to 7 of the mask, 0x10 + 0x20 + 0x40 + 0x80 = 0xF0.
  EXPECT_EQ(api_.SwitchMaskGet(2), 0xF0u);
  sim::FpgaEngine& eng = bench_.board->Engine();
  EXPECT_EQ(eng.HostReg32(8) & 0xFF, 0x3Fu);
  EXPECT_NE(eng.HostReg16(26) & 0x100, 0);
  // Chip enables: bits 0-3 of the control register, active low, for the
  // DUTs in the job.
  bench_.host.SetSocketInJob(4, false);  // DUT 0
  api_.PinSet(8, 1);
  EXPECT_EQ(eng.ControlReg() & 0xF, 0xFu);
  api_.PinSet(8, 0);
  // Bit 0 stays high for the DUT outside the job and bits 1 to 3 go low, which gives the enabled
  // set 0xE.
  EXPECT_EQ(eng.ControlReg() & 0xF, 0x1u);
  EXPECT_EQ(eng.EnabledDuts(), 0xE);
  EXPECT_RAISES(553, "", api_.PinSet(8, 2));
  api_.PinSet(12, 0);  // any other pin goes to the host
  EXPECT_EQ(bench_.host.pinLevels[12], 0);
  // Swapped latches are refused.
  EXPECT_RAISES(32, "", api_.InitPins(8, 0xA6, 0xA7, 0xA4, 0xA5));
}

TEST_F(DriverTest, DirectlyWiredPinsOnAStandardEngine) {
  Boot(sim::engines::kStandard);
  ASSERT_EQ(Init(false), 0);
  // WE is pin 6 and OE pin 5. Only ALE and CLE lie in the range from 160 on that maps to mask
  // bits: 165 is 0x20 and 164 is 0x10.
  api_.InitPins(8, 6, 5, 165, 164);
  EXPECT_EQ(api_.AleBitGet(), 0x20u);
  EXPECT_EQ(api_.CleBitGet(), 0x10u);
  EXPECT_EQ(api_.SwitchMaskGet(3), 3u);
  EXPECT_EQ(bench_.host.pinLevels[8], 1) << "chip enable configured high";
  // Without the legacy chip enables the host's pin selects the sockets.
  sim::FpgaEngine& eng = bench_.board->Engine();
  EXPECT_EQ(eng.EnabledDuts(), 0);
  api_.PinSet(8, 0);
  EXPECT_EQ(eng.EnabledDuts(), 0xF);
  api_.PinSet(8, 1);
  EXPECT_EQ(eng.EnabledDuts(), 0);
  // Each of these four calls changes one argument of the accepted set, so the message must name
  // exactly that pin.
  EXPECT_RAISES(33, "unsupported setting for ALE pin", api_.InitPins(8, 6, 5, 192, 164));
  EXPECT_RAISES(33, "unsupported setting for CLE pin", api_.InitPins(8, 6, 5, 165, 150));
  EXPECT_RAISES(33, "unsupported setting for OE pin", api_.InitPins(8, 6, 7, 165, 164));
  EXPECT_RAISES(33, "unsupported setting for WE pin", api_.InitPins(8, 7, 5, 165, 164));
  EXPECT_EQ(GetAdxRegValue(160), 1u);
  // Pins 160 to 191 map to bits 0 to 31, and a pin below that range gives 0.
  EXPECT_EQ(GetAdxRegValue(191), 0x80000000u);
  EXPECT_EQ(GetAdxRegValue(159), 0u);
}

TEST_F(DriverTest, OneIndexKeepsItsBitsPerAccessWidth) {
  // Index 21 is the wrapper's 32-bit oscillator frequency register and the
  // driver's 16-bit pin selection.
  Boot(sim::engines::kStandard);
  ASSERT_EQ(Init(false), 0);
  // Written before the pins: if both widths shared storage, the 16-bit write made by InitPins
  // would show up in the 32-bit value checked below.
  theLM_Phapi.OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0xAB));
  api_.InitPins(8, 0xBA, 0xBB, 165, 164);
  sim::FpgaEngine& eng = bench_.board->Engine();
  EXPECT_EQ(eng.HostReg16(21), 0x0900);
  EXPECT_EQ(eng.HostReg32(21), 0x00AB0000u);
  // 0xBA is pin 186, bit 26, and 0xBB is bit 27, together 0x0C000000. ALE and CLE add 0x20 and
  // 0x10.
  EXPECT_EQ(api_.SwitchMaskGet(2), 0x0C000030u);
}

TEST_F(DriverTest, IdReadComparesEverySocketAtOnce) {
  Ready();
  bench_.Dut(1).IdSet({0x01, 0xA2});
  bench_.Dut(3).PresentSet(false);
  rig::Pages pg = pages();
  api_.CommandWrite(0x90);
  unsigned short zero[4] = {0, 0, 0, 0};
  api_.AddrWriteSet(zero);
  // Set bits are left out of the compare, so only the low byte counts.
  pg.CompareMask(0xFF00);
  api_.CompareSet(0x01);
  // The result has one bit per DUT, set where the data differs. Each GangRead also moves the
  // devices on to their next ID byte.
  EXPECT_EQ(api_.GangRead(), 0x8) << "maker byte: only the empty socket differs";
  api_.CompareSet(0xA1);
  // Bit 1 for the changed ID and bit 3 for the empty socket.
  EXPECT_EQ(api_.GangRead(), 0xA) << "device byte: DUT 1 has another device";
  EXPECT_EQ(api_.DutReadGet(1), 0xA2);
  // Two bytes were read, yet the counter shows one ID read.
  for (int d = 0; d < 3; ++d) EXPECT_EQ(bench_.Dut(d).Counters().idReads, 1u);
}

TEST_F(DriverTest, CyclesReachTheSocketsInGangAndSingleSocketMode) {
  Ready();
  rig::Pages pg = pages();
  // Gang mode, DUT 2 out of the job: each DUT gets its own block.
  bench_.host.SetSocketInJob(2, false);
  // Selects again: Ready pulled the chip enables low while DUT 2 was still in the job.
  api_.PinSet(8, 0);
  // A different block for each DUT shows that the address cycles carry separate values while the
  // data is shared.
  const uint32_t rows[4] = {Row(10, 3), Row(20, 3), Row(30, 3), Row(40, 3)};
  const auto data = Pattern(5);
  pg.CpuProgram(rows, data);
  EXPECT_EQ(rig::Stored(bench_.Dut(0), 10, 3), data);
  EXPECT_EQ(rig::Stored(bench_.Dut(1), 20, 3), data);
  EXPECT_EQ(rig::Stored(bench_.Dut(3), 40, 3), data);
  EXPECT_EQ(bench_.Dut(2).StoredPages(), 0u);
  EXPECT_EQ(bench_.Dut(2).Counters().commands, 0u);
  for (int d : {0, 1, 3}) EXPECT_EQ(bench_.Dut(d).Counters().Anomalies(), 0u) << d;

  // Single-socket mode on DUT 2: only it is written, and the single port
  // reads it back.
  bench_.host.SetSocketInJob(2, true);
  // Counts from 1, so 3 is DUT 2, unlike the socket number of the host call above.
  theLM_Phapi.SetSingleSktMode(3);
  api_.PinSet(8, 0);
  const uint32_t same[4] = {Row(7, 0), Row(7, 0), Row(7, 0), Row(7, 0)};
  pg.CpuProgram(same, Pattern(6));
  for (int d = 0; d < 4; ++d) EXPECT_EQ(bench_.Dut(d).PageErased(7, 0), d != 2) << d;
  EXPECT_EQ(pg.CpuRead(same), Pattern(6));
  theLM_Phapi.SetGangSktMode(0xF);
  api_.PinSet(8, 0);
  // All bits but that of DUT 2, the only one that holds the pattern in block 7.
  EXPECT_EQ(pg.CpuCompare(same, Pattern(6)), 0xB) << "the other DUTs read erased";
}

TEST_F(DriverTest, PerDutDataCycles) {
  Ready();
  rig::Pages pg = pages();
  uint32_t rows[4];
  rig::SameRows(Row(3, 1), rows);
  api_.CommandWrite(0x80);
  pg.Addr(rows);
  const unsigned short bytes[4] = {0x11, 0x22, 0x33, 0x44};
  // One data cycle that gives each DUT its own byte; it lands at column 0 of the page.
  api_.DutDataWriteSet(bytes);
  api_.CommandWrite(0x10);
  EXPECT_TRUE(pg.WaitReady(800));
  for (int d = 0; d < 4; ++d) EXPECT_EQ(rig::Stored(bench_.Dut(d), 3, 1)[0], bytes[d]);
  EXPECT_EQ(api_.OverrideReg().rd(), 0) << "override mask restored";
  // The per-DUT compare sees each DUT against its own expectation.
  pg.CpuReadSetup(rows);
  const unsigned short expect[4] = {0x11, 0x22, 0x30, 0x44};
  // DUT 2 holds 0x33 and is checked against 0x30, so only bit 2 is set.
  EXPECT_EQ(api_.DutCompareRead(expect), 0x4);
  // The compare must leave this mode bit off, or later cycles would run in a changed mode.
  EXPECT_EQ(api_.ModeReg().rd() & 0x8, 0);
}

TEST_F(DriverTest, BitErrorCountingOnTheCpuRoad) {
  Ready();
  rig::Pages pg = pages();
  uint32_t rows[4];
  rig::SameRows(Row(9, 9), rows);
  const auto data = Pattern(9);
  pg.CpuProgram(rows, data);
  bench_.Dut(2).ReadFlipsAdd(9, 9, 7, 1, 1);      // one bit at byte 7
  bench_.Dut(2).ReadFlipsAdd(9, 9, 100, 50, 3);  // more later: no longer counted
  bench_.Dut(1).ReadFlipsAdd(9, 9, 0, kPageBytes, 2);
  bench_.Dut(3).ReadFlipsAdd(9, 9, 1000, 8, 12);
  // Filled with a value that is no valid result, so the zeros checked below must have been written
  // by the compare.
  uint32_t first[4] = {9, 9, 9, 9};
  pg.CpuReadSetup(rows);
  EXPECT_EQ(api_.DataCompareBuff8(data.data(), kPageBytes, 0, first), 0xE);
  // Packed result: the byte offset where the allowance was exceeded in the low 24 bits, the error
  // count up to there in the top 8. Here that is byte 7 with one error; the three later flips are
  // not in it.
  EXPECT_EQ(first[2], 7u | 1u << 24);
  EXPECT_EQ(first[0], 0u) << "never exceeded";
  // Allowance 2: DUT 1 has just 2 bit errors, DUT 3 exceeds inside byte 1001.
  pg.CpuReadSetup(rows);
  // DUT 1 has 2 errors and passes; DUT 2 has 1 + 3 = 4 and DUT 3 has 12, so both exceed the
  // allowance.
  EXPECT_EQ(api_.DataCompareBuff8(data.data(), kPageBytes, 2, first), 0xC);
  EXPECT_EQ(first[1], 0u);
  EXPECT_EQ(first[3] & 0xFFFFFF, 1001u);
  EXPECT_EQ(first[3] >> 24, 3u);
  pg.CpuReadSetup(rows);
  // Without the last two arguments a single wrong bit fails a DUT, as with allowance 0.
  EXPECT_EQ(api_.DataCompareBuff8(data.data(), kPageBytes), 0xE);
}

TEST_F(DriverTest, AllowanceThatCannotBePackedIsRefused) {
  Ready();
  const auto data = Pattern(1, 16);
  uint32_t first[4];
  // The error count has 8 bits in the packed result. From 239 a 16-bit word can add at most 16
  // errors, which makes 255, the largest value that fits.
  EXPECT_RAISES(553, "bit-error allowance 240 per page is out of range (0-239)",
                api_.DataCompareBuff8(data.data(), 16, 240, first));
  // Refused even when the caller passes no result array.
  EXPECT_RAISES(553, "bit-error allowance -1 per page is out of range (0-239)",
                api_.DataCompareBuff8(data.data(), 16, -1, nullptr));
  const std::vector<unsigned short> words(16, 0xFFFF);
  EXPECT_RAISES(553, "bit-error allowance 255 per page is out of range (0-239)",
                api_.DataCompareBuff16(words.data(), 16, 255, first));
  api_.DataCompareBuff8(data.data(), 16, 239, first);  // the largest that fits
}

TEST_F(DriverTest, TypicalDeviceIsReadyWithinItsPollsAndAStuckOneTimesOut) {
  Ready();
  rig::Pages pg = pages();
  uint32_t rows[4];
  rig::SameRows(Row(1, 0), rows);
  // The device definition allows 800 polls of a page program.
  api_.CommandWrite(0x80);
  pg.Addr(rows);
  api_.DataWriteBuff8(Pattern(0).data(), kPageBytes);
  api_.CommandWrite(0x10);
  uint64_t t0 = simbus::now_ns();
  EXPECT_TRUE(pg.WaitReady(800));
  // Simulated time: the wait has to outlast tPROG, not just return true.
  EXPECT_GT(simbus::now_ns() - t0, 200000u);
  bench_.Dut(2).BusyStuckSet(true);
  api_.CommandWrite(0x80);
  pg.Addr(rows);
  api_.CommandWrite(0x10);
  t0 = simbus::now_ns();
  EXPECT_FALSE(pg.WaitReady(800));
  api_.CompareSet(0x40);
  // Leaves only the ready bit 0x40 in the compare, so other status bits cannot cause a mismatch.
  pg.CompareMask(static_cast<uint16_t>(~0x40));
  EXPECT_EQ(api_.GangRead(), 0x4) << "only the stuck DUT is busy";
  // 800 polls at the default wait states last about twice tPROG.
  EXPECT_GT(simbus::now_ns() - t0, 400000u);
  EXPECT_LT(simbus::now_ns() - t0, 520000u);
}

}  // namespace

namespace {

// What the strict devices count: a socket deselected by the chip enable
// sees no cycle, counts it, and never answers "match" to a compare; a
// latch bit the board does not wire drives nothing.
TEST_F(DriverTest, StrictDevicesCountCyclesTheyCannotSeeAndUnwiredLatches) {
  Ready();
  rig::Pages pg = pages();
  api_.PinSet(8, 1);  // chip enable high: no socket selected
  api_.CommandWrite(0x90);
  unsigned short zero[4] = {0, 0, 0, 0};
  api_.AddrWriteSet(zero);
  pg.CompareMask(0xFF00);
  api_.CompareSet(0x01);
  EXPECT_EQ(api_.GangRead(), 0xF) << "a deselected socket never matches";
  api_.GangRead();
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(bench_.Dut(d).Counters().idReads, 0u) << d;
    EXPECT_EQ(bench_.Dut(d).Counters().commands, 0u) << d;
  }
  std::string found = sim::StrictAnomalies(*bench_.board);
  // One command, one address and two reads make the 4 cycles.
  EXPECT_NE(found.find("socket 1: deselectedCycles 4"), std::string::npos) << found;
  sim::StrictCountersReset(*bench_.board);

  // One read of the gang port right before the socket is selected is how
  // the accelerated verify and blank check begin: not an anomaly.
  api_.GangRead();
  api_.PinSet(8, 0);
  api_.CommandWrite(0xFF);
  EXPECT_EQ(sim::StrictAnomalies(*bench_.board), "");
  // Kept in a counter of its own, which the anomaly check leaves out.
  EXPECT_EQ(bench_.Dut(0).Counters().readsBeforeSelect, 1u);

  // With legacy wiring the command latch is bit 0x10 only.
  simbus::advance_ns(100000);  // past the reset
  sim::StrictCountersReset(*bench_.board);
  // 0x20000 is bit 17, the place of pin 0xB1, the command latch of the direct wiring. This board
  // is wired the legacy way, so no latch rises and 0x70 arrives as plain data.
  bench_.board->Engine().WindowWrite(0, 32, 0x20000);
  bench_.board->Engine().WindowWrite(0x108, 16, 0x70);
  bench_.board->Engine().WindowWrite(0, 32, 0);
  EXPECT_EQ(bench_.Dut(0).Counters().commands, 0u) << "0x70 went out as data";
  found = sim::StrictAnomalies(*bench_.board);
  EXPECT_NE(found.find("engine: unwiredLatchBits 1"), std::string::npos) << found;
  EXPECT_NE(found.find("socket 1: ignoredDataIn 1\n"), std::string::npos) << found;
}

// An accelerated engine wired directly: latches on pins 0xB1/0xB2, read and
// write enable on pins 5 and 6. The sequencer works with the pins the board
// wires and refuses to run with another latch.
TEST_F(DriverTest, AcceleratedDirectWiringTakesOnlyTheBoardsLatchPins) {
  Boot(sim::engines::kAccelerated);
  ASSERT_EQ(Init(false), 0);
  NAND_API_PARMS p = rig::Params();
  api_.SetFPGADefaults();
  api_.SM_InitNandParameters(&p);
  struct Case {
    const char* what;
    unsigned ale, cle;
    bool works;
  } cases[] = {{"the board's pins", 0xB2, 0xB1, true}, {"another ALE pin", 0xBC, 0xB1, false},
               {"another CLE pin", 0xB2, 0xBD, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is judged by its own anomalies only.
    sim::StrictCountersReset(*bench_.board);
    api_.InitPins(8, 6, 5, c.ale, c.cle);
    api_.PinSet(8, 0);
    rig::Pages pg = pages();
    uint32_t rows[4];
    rig::SameRows(Row(70, 0), rows);
    // Set after InitPins has chosen the latches of this case, and undone below before the next
    // case changes them.
    api_.SM_SetSwitchMask(2, 1);
    const auto data = Pattern(3);
    const unsigned char r = pg.SmProgram(rows, data);
    api_.SM_ResetSwitchMask();
    api_.SM_Clear();
    if (c.works) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(rig::Stored(bench_.Dut(0), 70, 0), data);
      EXPECT_EQ(sim::StrictAnomalies(*bench_.board), "");
    } else {
      // The sequencer reports 0xFF and the engine counts an operation without usable lines.
      EXPECT_EQ(r, 0xFF);
      EXPECT_NE(sim::StrictAnomalies(*bench_.board).find("opsWithoutLines"), std::string::npos);
    }
    // All cases use the same page of block 70, so the data of one must be gone before the next
    // runs.
    for (int d = 0; d < 4; ++d) bench_.Dut(d).EraseAll();
  }
}

}  // namespace
