// The engine driver's accelerated roads on the simulated engines: self-tests,
// the page sequencer, bit errors and the Zephyr-Feed stream engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nandapi_rig.h"

namespace {

using rig::kPageBytes;
using rig::kW;
using rig::Pattern;
using rig::Row;
using rig::Stored;

// ---- 0xF111 revision 6: accelerated, DUT-specific pins, busy-poll delay ----

using Accelerated = rig::EngineSuite<0xF111, 6>;

// The fixture has already run the driver's initialization, so the test reads the stored result and
// log instead of calling it again. The second buffer offset of 0x4000 belongs to this revision;
// other engines and data widths give 0x1000.
TEST_F(Accelerated, IdentifiesAndPassesItsSelfTests) {
  EXPECT_EQ(initResult_, 0);
  const std::string line = "Using Nand accelerated FPGA (0xF111; revision 6)";
  EXPECT_NE(std::find(initLog_.begin(), initLog_.end(), line), initLog_.end());
  EXPECT_TRUE(api().SpeedUpInstalled());
  EXPECT_FALSE(api().HasBitErrorBRAM());
  EXPECT_FALSE(api().IsZFSupported());
  EXPECT_TRUE(api().IsDUTSpecificCESupported());
  EXPECT_EQ(api().SecondBufStartGet(), 0x4000u);
  EXPECT_EQ(board().UnmappedAccesses(), 0u);
}

// Each case holds the bits in mask at the level in value, for example bit 8 of the compare port at
// 0, or bit 0 of 32-bit word 100 in the first BRAM at 1, and expects the matching exception code
// and text.
TEST_F(Accelerated, SelfTestsDetectInjectedFaults) {
  struct Case {
    regs::addr_t addr;
    uint32_t mask, value;
    uint32_t code;
    const char* msg;
  };
  const Case cases[] = {
      {board::kComparePort, 0x0100, 0, 32, "FPGARegisterTest failed - code 1\n"},
      {board::HostRegAddr(2), 0x8000, 0x8000, 32, "FPGARegisterTest failed - code 4\n"},
      {board::HostRegAddr(7), 0x0001, 0, 32, "FPGARegisterTest failed - code 6\n"},
      {board::HostRegAddr(9), 0x0080, 0x0080, 32, "FPGARegisterTest failed - code 7\n"},
      {kW + 0x10000 + 4 * 100, 0x1, 0x1, 32, "Reset to solve: BRAM failed - code 1"},
      {kW + 0x14000 + 4 * 7, 0x80000000, 0x80000000, 32, "Reset to solve: BRAM failed - code 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    // A new board per case drops the previous stuck bits; otherwise an earlier test step would
    // fail first and hide the one under test.
    bench().NewBoard(kId);
    board().StuckBitsSet(c.addr, c.mask, c.value);
    // A separate driver object runs the whole initialization against the damaged board, leaving
    // the fixture's own driver out of it.
    NANDHardwareAPI api;
    EXPECT_RAISES(c.code, c.msg, api.Initialize(&bench().host, true));
  }
  // The upper byte of the second legacy register is not compared.
  bench().NewBoard(kId);
  // Here the proof is indirect. With the upper byte held at 0 the register test must still pass,
  // because only then does initialization get as far as the BRAM test, where the refused
  // allocation gives 545 instead of 32.
  board().StuckBitsSet(board::HostRegAddr(9), 0xFF00, 0);
  bench().host.noMemory = true;
  NANDHardwareAPI api;
  EXPECT_RAISES(545, "FPGATest_BRAM: no memory for the 16384-byte test buffer", api.Initialize(&bench().host, true));
  bench().host.noMemory = false;
}

// Writes the same data to three rows by different roads (CPU cycles, sequencer buffer 0, sequencer
// buffer 1), then reads each row back by the other road, so that a mistake shared by one road's
// write and read cannot cancel out.
TEST_F(Accelerated, SequencerAndCpuCyclesMoveTheSameBytes) {
  rig::Pages pg = pages();
  uint32_t cpuRows[4], sm0[4], sm1[4];
  // SameRows fills one row address per DUT with the same value. The four-entry arrays exist
  // because the engine can address a different block in each DUT.
  rig::SameRows(Row(100, 5), cpuRows);
  rig::SameRows(Row(101, 5), sm0);
  rig::SameRows(Row(102, 6), sm1);
  const auto data = Pattern(42);
  pg.CpuProgram(cpuRows, data);
  api().SM_Clear();
  // From here the sequencer drives the device lines, so the CPU programming above has to come
  // first.
  api().SM_SetSwitchMask(2, 1);
  EXPECT_EQ(pg.SmProgram(sm0, data, false), 0);
  EXPECT_EQ(pg.SmProgram(sm1, data, true), 0);
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(Stored(bench().Dut(d), 100, 5), data) << d;
    EXPECT_EQ(Stored(bench().Dut(d), 101, 5), data) << d;
    EXPECT_EQ(Stored(bench().Dut(d), 102, 6), data) << d;
  }
  // Each page compares equal both ways.
  EXPECT_EQ(pg.SmCompare(cpuRows, data, true), 0);
  EXPECT_EQ(pg.SmCompare(sm1, data, false), 0);
  // The lines must return to the CPU before CpuCompare and CpuRead, whose cycles would otherwise
  // not reach the devices.
  api().SM_ResetSwitchMask();
  EXPECT_EQ(pg.CpuCompare(sm0, data), 0);
  EXPECT_EQ(pg.CpuRead(sm1), data);
  const sim::EngineCounters& ec = board().Engine().Counters();
  // Only the sequencer's two programs and two compares are counted; the CPU's program, compare and
  // read add nothing.
  EXPECT_EQ(ec.programs, 2u);
  EXPECT_EQ(ec.compares, 2u);
  // The counters are unsigned, so a sum of zero means that each of them is zero.
  EXPECT_EQ(ec.badSecondBufStart + ec.opsWithoutLines + ec.cpuCyclesWhileEngineOwnsLines, 0u);
  for (int d = 0; d < 4; ++d) {
    const sim::NandCounters& c = bench().Dut(d).Counters();
    EXPECT_EQ(c.rejectedCommands + c.rejectedAddresses + c.ignoredDataIn + c.cyclesWhileBusy, 0u) << d;
  }
}

TEST_F(Accelerated, SequencerAddressesEachDutsOwnBlock) {
  rig::Pages pg = pages();
  api().SM_SetSwitchMask(2, 1);
  // Entry d is the row for DUT d. Four different blocks, among them the last one, 1023, would
  // expose an address sent to the wrong DUT; the page count of one per DUT then rules out stray
  // writes.
  const uint32_t rows[4] = {Row(300, 1), Row(17, 1), Row(1023, 1), Row(512, 1)};
  const auto data = Pattern(3);
  EXPECT_EQ(pg.SmProgram(rows, data), 0);
  EXPECT_EQ(Stored(bench().Dut(0), 300, 1), data);
  EXPECT_EQ(Stored(bench().Dut(1), 17, 1), data);
  EXPECT_EQ(Stored(bench().Dut(2), 1023, 1), data);
  EXPECT_EQ(Stored(bench().Dut(3), 512, 1), data);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(bench().Dut(d).StoredPages(), 1u);
  // A DUT out of the job gets nothing.
  bench().host.SetSocketInJob(1, false);  // DUT 3
  // Socket 1 is DUT 3, so sockets count in the opposite direction to DUTs. DUT 2 is checked as
  // well, to show that the program did run and that only the removed DUT was left out.
  const uint32_t next[4] = {Row(2, 0), Row(2, 0), Row(2, 0), Row(2, 0)};
  EXPECT_EQ(pg.SmProgram(next, data), 0);
  EXPECT_TRUE(bench().Dut(3).PageErased(2, 0));
  EXPECT_FALSE(bench().Dut(2).PageErased(2, 0));
}

TEST_F(Accelerated, CompareFailuresTimeoutsAndProgramFailures) {
  rig::Pages pg = pages();
  api().SM_SetSwitchMask(2, 1);
  uint32_t rows[4];
  rig::SameRows(Row(50, 0), rows);
  const auto data = Pattern(8);
  ASSERT_EQ(pg.SmProgram(rows, data), 0);
  // Bit errors: the nibble of each DUT on an engine without bit-error BRAM.
  bench().Dut(1).ReadFlipsAdd(50, 0, 0, kPageBytes, 2);
  bench().Dut(3).ReadFlipsAdd(50, 0, 0, kPageBytes, 20);
  // One bit per DUT: DUT 1 gives 0x02 and DUT 3 gives 0x08, together 0x0A.
  EXPECT_EQ(pg.SmCompare(rows, data), 0x0A);
  unsigned char table[16][4] = {};
  // Without bit-error BRAM the status has four bits per DUT, lowest DUT first, and each count
  // stops at 15. DUT 1's two flips give the 2 in bits 4-7; DUT 3's twenty give the F in bits
  // 12-15.
  EXPECT_EQ(api().GetBitErrStatus(table, 2048), 0xF020u);
  bench().Dut(1).ReadFlipsClear();
  bench().Dut(3).ReadFlipsClear();

  // Busy stuck on DUTs 0 and 2: both nibbles of the code.
  bench().Dut(0).BusyStuckSet(true);
  bench().Dut(2).BusyStuckSet(true);
  // This is simulated time in nanoseconds, so the limit below means 50 ms on the simulated clock
  // and does not depend on the speed of the machine running the test.
  uint64_t t0 = simbus::now_ns();
  EXPECT_EQ(pg.SmCompare(rows, data), 0x55);
  // The engine gives up after its time-out; the driver then spends its
  // 100,001 polls and reports the timed-out DUTs.
  EXPECT_LT(simbus::now_ns() - t0, 50000000u);
  rig::SameRows(Row(51, 0), rows);
  EXPECT_EQ(pg.SmProgram(rows, data), 0x55);
  bench().Dut(0).BusyStuckSet(false);
  bench().Dut(2).BusyStuckSet(false);
  // SM_Clear leaves the switch mask alone: the next SmProgram works without setting it again,
  // whereas without the lines it would return 0xFF.
  api().SM_Clear();

  // A failed program ends the engine's wait like any other: the failure is
  // in the device's status, and the compare result stays clear.
  bench().Dut(3).ProgramFailSet(52);
  rig::SameRows(Row(52, 0), rows);
  EXPECT_EQ(pg.SmProgram(rows, data), 0);
  EXPECT_EQ(api().SM_CompareResultGet(), 0);
  // The device status is read with CPU cycles, so the lines go back to the CPU for this one check
  // and then return to the sequencer. The result 0x08 is bit 3, for DUT 3.
  api().SM_ResetSwitchMask();
  EXPECT_EQ(pg.ProgStatus(), 0x08);
  api().SM_SetSwitchMask(2, 1);
  // With verify after program, a page that reads back wrong is in the
  // compare result.
  api().SM_SetInterleavedVerify(true);
  // The flip is placed before the program because the verify read follows inside the same
  // operation. SmProgram still returns 0, so a caller using interleaved verify must also fetch the
  // compare result to see that DUT 1 failed.
  bench().Dut(1).ReadFlipsAdd(53, 0, 10, 1, 1);
  rig::SameRows(Row(53, 0), rows);
  EXPECT_EQ(pg.SmProgram(rows, data), 0);
  EXPECT_EQ(api().SM_CompareResultGet(), 0x02);
  api().SM_SetInterleavedVerify(false);
}

TEST_F(Accelerated, SequencerOnlyWorksWhenItHasTheLines) {
  rig::Pages pg = pages();
  uint32_t rows[4];
  rig::SameRows(Row(60, 0), rows);
  api().SM_ResetSwitchMask();
  // With the lines at the CPU the operation reports all four DUTs in both nibbles, the form a
  // time-out takes, and the pages stay erased.
  EXPECT_EQ(pg.SmProgram(rows, Pattern(1)), 0xFF);
  EXPECT_EQ(board().Engine().Counters().opsWithoutLines, 1u);
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(bench().Dut(d).PageErased(60, 0));
  // And CPU cycles do not reach the devices while it has them.
  api().SM_Clear();
  api().SM_SetSwitchMask(2, 1);
  // FFh is the NAND reset command, so a cycle that got through would show up in the device's reset
  // counter.
  api().CommandWrite(0xFF);
  EXPECT_EQ(board().Engine().Counters().cpuCyclesWhileEngineOwnsLines, 1u);
  EXPECT_EQ(bench().Dut(0).Counters().resets, 0u);
}

TEST_F(Accelerated, ResetPulseDoesNotWaitForeverOnAStoppedTimer) {
  // All 16 bits are stuck, so each read of the counter returns 0x1234 and a wait for elapsed time
  // could never end. SM_Clear has to notice this, log it and return.
  board().StuckBitsSet(board::kCpmTimer1Counter, 0xFFFF, 0x1234);
  ose_sim::debug_clear();
  api().SM_Clear();
  EXPECT_NE(ose_sim::debug_text().find("Clear: CPM timer does not advance"), std::string::npos);
  board().StuckBitsClear();
  // The debug text is emptied first, so the message from the stopped timer cannot be mistaken for
  // a new one.
  ose_sim::debug_clear();
  api().SM_Clear();
  EXPECT_EQ(ose_sim::debug_text().find("does not advance"), std::string::npos);
}

TEST_F(Accelerated, InitParametersAndDefaults) {
  sim::FpgaEngine& eng = board().Engine();
  uint32_t v = 0;
  eng.WindowRead(0x84, 32, &v);
  EXPECT_EQ(v, 0x2314u) << "4 address cycles, 00h-30h reads, 8 bits, 2 wait states";
  // The second parameter is a time in microseconds: 10 x 48 clocks gives the 480 read below. A
  // 16-bit width also moves the second buffer from 0x4000 to 0x1000.
  NAND_API_PARMS p = rig::Params(16, 10);
  api().SM_InitNandParameters(&p);
  EXPECT_EQ(api().SecondBufStartGet(), 0x1000u);
  eng.WindowRead(0xAC, 32, &v);
  EXPECT_EQ(v, 480u) << "10 us in 48 MHz clocks";
  p = rig::Params(12);
  EXPECT_RAISES(32, "unsupported data width", api().SM_InitNandParameters(&p));
  // The driver reads its registers back after writing them. A stuck bit is found only if it
  // differs from the written value, so the bit held at 1 must be one that these parameters leave
  // at 0.
  board().StuckBitsSet(kW + 0x84, 0x1, 0x1);
  p = rig::Params();
  EXPECT_RAISES(32, "SM_COUNT_REG verify fail", api().SM_InitNandParameters(&p));
  board().StuckBitsClear();
  board().StuckBitsSet(kW + 0x88, 0x8000, 0x8000);
  EXPECT_RAISES(32, "m_SM_START_ADDR_REG verify fail", api().SM_InitNandParameters(&p));
  // The same stuck bit also stops the reset to defaults, which checks its registers too. Once the
  // bit is released, the defaults leave the count register at 0.
  EXPECT_RAISES(32, "SetFPGADefaults: Register reset fail", api().SetFPGADefaults());
  board().StuckBitsClear();
  api().SetFPGADefaults();
  eng.WindowRead(0x84, 32, &v);
  EXPECT_EQ(v, 0u);
}

TEST_F(Accelerated, CopyData2BramStaysInsideBothBuffers) {
  rig::Pages pg = pages();
  api().SM_SetSwitchMask(2, 1);
  // An odd length: the last word is padded, nothing is read past the data.
  std::vector<uint8_t> data = Pattern(4, kPageBytes - 1);
  uint32_t rows[4];
  rig::SameRows(Row(70, 0), rows);
  EXPECT_EQ(pg.SmProgram(rows, data), 0);
  auto page = Stored(bench().Dut(0), 70, 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), page.begin()));
  // The last byte of the page is the padding. FFh is the erased state, so padding with it leaves
  // that byte unprogrammed.
  EXPECT_EQ(page[kPageBytes - 1], 0xFF);
  // One byte more than the 0x2000-byte buffer holds, the smallest length that must be refused. The
  // vector really has that size, so the call's arguments are consistent.
  std::vector<uint8_t> big(0x2001, 0);
  EXPECT_RAISES(39, "CopyData2BRAM: 8193 bytes do not fit the 8192-byte data buffer",
                api().CopyData2BRAM(big.data(), true, 0x2001));
}

TEST_F(Accelerated, DutSpecificPins) {
  sim::FpgaEngine& eng = board().Engine();
  // Bits already set in the host register let the test find the enable bit 0x4000 on its own, both
  // after switching on and after switching off.
  regs::wr16(board::HostRegAddr(5), 0x0008 | 0x0004 | 0x8000);
  api().ExtPinEnable(true);
  uint32_t v = 0;
  eng.WindowRead(0xA8, 32, &v);
  EXPECT_EQ(v, 0xFF000Fu);
  EXPECT_NE(eng.HostReg16(5) & 0x4000, 0);
  // The third argument selects DUTs and the second is the level. Level 0 for mask 0x5 clears bits
  // 0 and 2 of a group, turning F into A; mask 0x2 clears bit 1, turning F into D. Together
  // 0xFF000F becomes 0xFD000A.
  api().ExtPinSet(225, 0, 0x5);
  api().ExtPinSet(8, 0, 0x2);
  eng.WindowRead(0xA8, 32, &v);
  EXPECT_EQ(v, 0xFD000Au);
  EXPECT_EQ(eng.EnabledDuts(), 0x2) << "group 4 is each DUT's chip enable: only DUT 1's is low";
  EXPECT_RAISES(39, "", api().ExtPinSet(229, 0, 1));
  // A level of 2 is refused, as is the pin number 229 above.
  EXPECT_RAISES(39, "", api().ExtPinSet(226, 2, 1));
  api().ExtPinEnable(false);
  EXPECT_EQ(eng.HostReg16(5) & 0x4000, 0);
  // With the specific pins switched off, the chip enables no longer follow the pin register, and
  // all four DUTs are enabled again.
  EXPECT_EQ(eng.EnabledDuts(), 0xF);
}

// ---- 0xF116 revision 0: bit-error BRAM, second buffer inside the first ----

class BitError : public rig::EngineSuite<0xF116, 0> {
 public:
  static void SetUpTestSuite() {
    // The callback puts the setting into the host, and the driver is expected to report it as the
    // number 4.
    Start([](rig::Host& h) { h.SetSetting("Error bits allowed per sector", "4"); });
  }
};

TEST_F(BitError, IdentifiesWithItsBitErrorBram) {
  EXPECT_EQ(initResult_, 0);
  EXPECT_TRUE(api().HasBitErrorBRAM());
  EXPECT_EQ(api().ErrBitsAllowedPerSectorGet(), 4);
  EXPECT_EQ(api().SectorStructureGet(), 0);
  EXPECT_EQ(api().SecondBufStartGet(), 0x1000u) << "revision below 4";
  EXPECT_FALSE(api().IsDUTSpecificCESupported());
  // An engine without these pins refuses the call even when it would only switch them off, so
  // callers must ask IsDUTSpecificCESupported first.
  EXPECT_RAISES(32, "assert failed: IsDUTSpecificCESupported()==true", api().ExtPinEnable(false));
}

TEST_F(BitError, CountsAndSectorsMatchTheInjectedFlips) {
  rig::Pages pg = pages();
  api().SM_SetSwitchMask(2, 1);
  uint32_t rows[4];
  rig::SameRows(Row(33, 2), rows);
  const auto data = Pattern(33);
  ASSERT_EQ(pg.SmProgram(rows, data, true), 0) << "buffer 1 at data BRAM + 0x1000";
  ASSERT_EQ(Stored(bench().Dut(3), 33, 2), data);
  // 528-byte sectors from the start of the page into the spare area.
  bench().Dut(1).ReadFlipsAdd(33, 2, 2 * 528, 528, 3);
  bench().Dut(2).ReadFlipsAdd(33, 2, 0, 528, 1);
  bench().Dut(2).ReadFlipsAdd(33, 2, 2048, 64, 2);  // sector 3 (bytes 1584-2111)
  bench().Dut(3).ReadFlipsAdd(33, 2, 0, kPageBytes, 8);
  // DUT 1 is reported with three wrong bits although four per sector are allowed: the compare
  // flags any difference, and the allowance is not applied to this result.
  EXPECT_EQ(pg.SmCompare(rows, data, false), 0x0E);
  // The driver fills 16 sector rows. The seventeenth is a guard row, checked below to be still
  // zero.
  unsigned char table[17][4] = {};
  // With bit-error BRAM the totals take one byte per DUT, lowest DUT first: 0 for DUT 0, 3 for DUT
  // 1, 1 + 2 = 3 for DUT 2 and 8 for DUT 3.
  EXPECT_EQ(api().GetBitErrStatus(table, 2048), 0x08030300u);
  EXPECT_EQ(table[2][1], 3);
  EXPECT_EQ(table[0][2], 1);
  EXPECT_EQ(table[3][2], 2);
  // DUT 3's eight flips, spread over the page, land in the sectors of
  // their bytes.
  std::vector<uint8_t> flipped(kPageBytes);
  // The expected counts come from the page as the device returns it, so the test does not depend
  // on how the simulator spreads the eight flips.
  bench().Dut(3).PageReadGet(33, 2, flipped.data());
  unsigned char want[4] = {};
  for (uint32_t i = 0; i < kPageBytes; ++i)
    want[i / 528] = static_cast<unsigned char>(want[i / 528] + __builtin_popcount(flipped[i] ^ data[i]));
  for (int s = 0; s < 4; ++s) EXPECT_EQ(table[s][3], want[s]) << "sector " << s;
  for (int d = 0; d < 4; ++d) EXPECT_EQ(table[16][d], 0);
  EXPECT_EQ(table[2][0] + table[0][0], 0);
}

TEST_F(BitError, RecordBeyondTheSectorTableIsRefused) {
  rig::Pages pg = pages();
  api().SM_SetSwitchMask(2, 1);
  uint32_t rows[4];
  rig::SameRows(Row(34, 0), rows);
  const auto data = Pattern(34);
  ASSERT_EQ(pg.SmProgram(rows, data), 0);
  bench().Dut(0).ReadFlipsAdd(34, 0, 100, 1, 1);
  EXPECT_EQ(pg.SmCompare(rows, data), 0x01);
  // A record whose position lies past 16 sectors of 528 bytes.
  board().StuckBitsSet(kW + 0x16000, 0xFFFF0000u, 0x30000000u);
  // The position is in the record's upper half, here forced to 0x3000 = 12288. Dividing by 528
  // gives sector 23, beyond the last row, 15. The refusal must come before anything is written to
  // the table.
  unsigned char table[17][4] = {};
  EXPECT_RAISES(553, "bit-error record at byte 12288 falls in sector 23; the table holds 16 sectors",
                api().GetBitErrStatus(table, 2048));
  for (auto& row : table)
    for (unsigned char c : row) EXPECT_EQ(c, 0);
  board().StuckBitsClear();
  // Reading again needs no new compare; the record is still in the BRAM, and byte 100 falls in
  // sector 0.
  EXPECT_EQ(api().GetBitErrStatus(table, 2048), 0x1u);
  EXPECT_EQ(table[0][0], 1);
  // Without a table, or for inactive DUTs, the records are not read.
  EXPECT_EQ(api().GetBitErrStatus(nullptr, 2048), 0x1u);
  // Socket 4 is DUT 0. The total still reports its one wrong bit, but its column in the table
  // stays empty.
  bench().host.SetSocketInJob(4, false);
  unsigned char none[16][4] = {};
  EXPECT_EQ(api().GetBitErrStatus(none, 2048), 0x1u);
  EXPECT_EQ(none[0][0], 0);
}

// ---- 0xF117 revision 0: Zephyr-Feed stream engine with bit-error BRAM ----

class ZephyrFeed : public rig::EngineSuite<0xF117, 0> {
 public:
  static void SetUpTestSuite() {
    Start([](rig::Host& h) {
      h.SetSetting("Error bits allowed per sector", "2");
      h.SetSetting("sector structure for error bits", "1");
    });
  }

 protected:
  void SetUp() override {
    // The base set-up comes first, since the stream source is installed on the board it provides.
    rig::EngineSuite<0xF117, 0>::SetUp();
    image_.resize(64 * kPageBytes);
    // i * 13 alone repeats every 256 bytes, so all 512-byte stream pages would look alike. Adding
    // the page number makes neighbouring pages differ, and a skipped or repeated page is noticed.
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    // The callback reads this test object's image_, so each test installs its own. It returns the
    // number of bytes delivered: fewer near the end of the image and 0 beyond it.
    board().StreamSourceSet([this](uint64_t pos, uint8_t* dst, uint32_t n) -> uint32_t {
      if (pos >= image_.size()) return 0;
      uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, image_.size() - pos));
      std::memcpy(dst, image_.data() + pos, k);
      return k;
    });
  }
  // What the algorithm's seek does once the host stands at pos.
  uint32_t Seek(uint64_t pos) {
    board().StreamSeek(pos);
    // The wait must come before the write address is set, because changing that address during a
    // transfer raises SM_BUSY.
    api().SD_MassStorageWaitDone();
    uint32_t fill = api().ZF_MassStorageGetCurrentBRAMBuffer() ? 16384 : 8192;
    api().ZF_MassStorageSetAddrWrapMode(1);
    api().ZF_MassStorageSetBRAMAddr(fill);
    return fill - 8192;  // page-RAM address of the stream position
  }
  // Waits for the previous load, then starts the next and returns while it is still running.
  // Callers must wait again before they use the data. A page here is 512 stream bytes, not a NAND
  // page.
  void Load(int pages) {
    api().SD_MassStorageWaitDone();
    api().SD_MassStorageLoad(pages);
  }
  std::vector<uint8_t> image_;
};

TEST_F(ZephyrFeed, Identifies) {
  EXPECT_EQ(initResult_, 0);
  const std::string line = "Using Nand-ZF FPGA (0xF117; revision 0)";
  EXPECT_NE(std::find(initLog_.begin(), initLog_.end(), line), initLog_.end());
  EXPECT_TRUE(api().IsZFSupported());
  EXPECT_TRUE(api().HasBitErrorBRAM());
  EXPECT_EQ(api().FPGARevisionGet(), 0);
  EXPECT_EQ(api().SectorStructureGet(), 1);
}

TEST_F(ZephyrFeed, StreamRoundTrip) {
  // The first 8 KB come with the seek; two loads fill the rest of the ring
  // and wrap over its start.
  uint32_t ram = Seek(0);
  EXPECT_EQ(ram, 0u);
  Load(16);
  Load(8);
  api().SD_MassStorageWaitDone();
  // 8192 bytes from the seek plus 24 x 512 from the loads make 20480.
  EXPECT_EQ(board().Engine().StreamNext(), 20480u);
  std::vector<uint8_t> back(12288);
  // The ring holds 0x4800 = 18432 bytes. Reading 12288 bytes from 8192 runs to 20480, so the last
  // 2048 come from the start of the ring.
  api().ZF_CopyBRAMBuffer(back.data(), static_cast<uint32_t>(back.size()), 8192, true);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), image_.begin() + 8192));
  EXPECT_EQ(regs::rd32(board::kZfStreamLen1), back.size());
  EXPECT_EQ(regs::rd32(board::kZfStreamLen2), back.size());

  // The sequencer programs pages straight from the page RAM (page 8 across
  // the ring's end) and compares them there, page by page alternating the
  // address sets.
  api().SM_Clear();
  api().SM_SetSwitchMask(2, 0);
  rig::Pages pg = pages();
  pg.CompareMask(0xFF00);
  // Page 8 starts at 8 x 2112 = 16896 and ends at 19008, so its last 576 bytes lie at the start of
  // the ring. The loads have already put stream data there, over the beginning of page 0, which is
  // why the loop leaves page 0 out.
  for (uint32_t p = 4; p <= 8; ++p) {
    uint32_t rows[4], a[5];
    rig::SameRows(Row(200, p), rows);
    rig::AddrSet(rows, a);
    // The same flag goes to SM_SetNandAddr and ZF_StartOp, so that the operation uses the address
    // set just written.
    const bool second = p & 1;
    api().SM_SetNandAddr(a, second);
    api().ZF_StartOp(AlgorithmTypes::PROGRAM, kPageBytes, ram + p * kPageBytes, true, p == 4, second);
    // Fetching the result also waits for the operation to end; ZF_StartOp refuses to start while
    // the sequencer is busy.
    EXPECT_EQ(api().SM_VerData_GetResult(), 0) << p;
    api().ZF_StartOp(AlgorithmTypes::VERIFY, kPageBytes, ram + p * kPageBytes, true, false, second);
    EXPECT_EQ(api().SM_VerData_GetResult(), 0) << p;
  }
  for (int d = 0; d < 4; ++d)
    for (uint32_t p = 4; p <= 8; ++p)
      EXPECT_TRUE(std::equal(image_.begin() + p * kPageBytes, image_.begin() + (p + 1) * kPageBytes,
                             Stored(bench().Dut(d), 200, p).begin()))
          << d << "/" << p;
  api().ZF_Reset();
  // The page count is stored minus one, so the 16 pages left by the reset read as 15.
  const uint32_t ctl = regs::rd32(board::kZfStreamCtl);
  EXPECT_EQ(ctl & 0xFF800000u, 15u << 24) << "mux 0, ring off, 16 pages";
}

TEST_F(ZephyrFeed, SecondSeekFillsTheOtherHalf) {
  Seek(0);
  uint32_t ram = Seek(5 * kPageBytes);
  EXPECT_EQ(ram, 8192u);
  EXPECT_EQ(board().StreamPosition(), 5u * kPageBytes);
  // This load writes from 16384 and wraps at 18432, ending at 6144. The half that starts at 8192,
  // which is read back below, must stay untouched.
  Load(16);
  api().SD_MassStorageWaitDone();
  std::vector<uint8_t> back(kPageBytes * 2);
  api().ZF_CopyBRAMBuffer(back.data(), static_cast<uint32_t>(back.size()), ram, false);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), image_.begin() + 5 * kPageBytes));
}

TEST_F(ZephyrFeed, StreamPageCountsStayInTheirField) {
  // A known value in the upper bits shows both that refused counts write nothing and that accepted
  // ones preserve the mux setting.
  regs::wr32(board::kZfStreamCtl, 0x80000000u);  // mux 2
  EXPECT_RAISES(39, "SD_MassStorageLoad: stream page count 0 is outside 1-64", api().SD_MassStorageLoad(0));
  EXPECT_RAISES(39, "SD_MassStorageLoad: stream page count 65 is outside 1-64", api().SD_MassStorageLoad(65));
  EXPECT_RAISES(39, "SD_MassStorageSetNumPages: stream page count 65 is outside 1-64",
                api().SD_MassStorageSetNumPages(65));
  EXPECT_EQ(regs::rd32(board::kZfStreamCtl) & 0xFF000000u, 0x80000000u) << "nothing written";
  api().SD_MassStorageSetNumPages(16);
  EXPECT_EQ(regs::rd32(board::kZfStreamCtl) & 0xFF000000u, 0x80000000u | 15u << 24);
  // 64 is the largest count and is stored as 63, which fills the six-bit field.
  api().SD_MassStorageLoad(64);
  EXPECT_EQ(regs::rd32(board::kZfStreamCtl) & 0xFF000000u, 0x80000000u | 63u << 24);
  // Only the accepted load moves pages; setting the count and the refused calls add none.
  EXPECT_EQ(board().Engine().Counters().streamPages, 64u);
}

TEST_F(ZephyrFeed, StartAddressCopyWrapAndStreamErrors) {
  api().SM_SetSwitchMask(2, 0);
  // The start address wraps at the ring size: 0x4810 - 0x4800 = 0x10. In 16-bit mode the register
  // counts words, so the same address becomes 8.
  api().ZF_StartOp(AlgorithmTypes::ID_CHECK, 4, 0x4810, true, false, false);  // starts nothing
  EXPECT_EQ(regs::rd32(kW + 0xB0), 0x10u);
  NAND_API_PARMS p16 = rig::Params(16);
  api().SM_InitNandParameters(&p16);
  api().ZF_StartOp(AlgorithmTypes::ID_CHECK, 4, 0x4810, true, false, false);
  EXPECT_EQ(regs::rd32(kW + 0xB0), 0x8u);
  NAND_API_PARMS p8 = rig::Params(8);
  api().SM_InitNandParameters(&p8);

  // The page RAM seen at its fixed address and in the window is one memory.
  regs::wr32(board::kZfPageRam + 0x47FC, 0x11223344u);
  // 0x47FC is the last word of the ring and window offset 0 the first, so the eight-byte copy
  // below must cross the end. It also shows that the most significant byte of each word comes
  // first.
  regs::wr32(kW + 0x18000, 0x55667788u);
  EXPECT_EQ(regs::rd32(kW + 0x18000 + 0x47FC), 0x11223344u);
  uint8_t eight[8];
  api().ZF_CopyBRAMBuffer(eight, 8, 0x47FC, false);
  EXPECT_EQ(std::vector<uint8_t>(eight, eight + 8),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_RAISES(32, "assert failed: (nBytes%4)==0", api().ZF_CopyBRAMBuffer(eight, 6, 0, false));
  EXPECT_RAISES(32, "assert failed: (byte_addr%4)==0", api().ZF_CopyBRAMBuffer(eight, 4, 2, false));
  EXPECT_RAISES(32, "assert failed: false", api().ZF_SetBRAM_Mux(1));
  EXPECT_RAISES(32, "assert failed: false", api().ZF_DataInputSel(2));

  // A load that is still running when the write address is changed.
  Seek(0);
  // The load is started without waiting for it, so it is still running when the address change is
  // attempted.
  api().SD_MassStorageLoad(64);
  EXPECT_RAISES(553, "SM_BUSY\n", api().ZF_MassStorageSetBRAMAddr(0));
  // A stream that ends early raises its error flag.
  Seek(image_.size() - 1024);
  Load(8);
  // The seek has used the last 1024 bytes, so the load gets nothing from the source. The error
  // appears in the wait, not in the call that starts the load.
  EXPECT_RAISES(553, "", api().SD_MassStorageWaitDone());
  // The sequencer cannot start while it runs.
  Seek(0);
  api().ZF_StartOp(AlgorithmTypes::PROGRAM, kPageBytes, 0, true, false, false);
  EXPECT_RAISES(32, "ZF_StartOp: SM is busy!",
                api().ZF_StartOp(AlgorithmTypes::VERIFY, kPageBytes, 0, true, false, false));
  // Lets the program started above finish; the refused verify did not start anything.
  api().SM_VerData_GetResult();
}

TEST_F(ZephyrFeed, PerSectorCountsWithMainAndSpareSectors) {
  // Sector s: main bytes 512s-512s+511 and spare bytes 16s-16s+15.
  uint32_t ram = Seek(0);
  Load(2);
  api().SD_MassStorageWaitDone();
  api().SM_Clear();
  api().SM_SetSwitchMask(2, 0);
  pages().CompareMask(0xFF00);
  uint32_t rows[4], a[5];
  rig::SameRows(Row(90, 0), rows);
  rig::AddrSet(rows, a);
  api().SM_SetNandAddr(a, false);
  api().ZF_StartOp(AlgorithmTypes::PROGRAM, kPageBytes, ram, true, true, false);
  ASSERT_EQ(api().SM_VerData_GetResult(), 0);
  // Spare offset 2050 - 2048 = 2, and 2 / 16 is sector 0. Main byte 1500 / 512 is sector 2. Each
  // sector's count thus joins two separate areas of the page.
  bench().Dut(1).ReadFlipsAdd(90, 0, 2050, 1, 3);  // spare byte 2: sector 0
  bench().Dut(1).ReadFlipsAdd(90, 0, 1500, 1, 1);  // main: sector 2
  bench().Dut(2).ReadFlipsAdd(90, 0, 2048 + 3 * 16, 16, 2);
  api().ZF_StartOp(AlgorithmTypes::VERIFY, kPageBytes, ram, true, false, false);
  EXPECT_EQ(api().SM_VerData_GetResult(), 0x06);
  unsigned char table[16][4] = {};
  // One byte per DUT: DUT 1 has 3 + 1 = 4 and DUT 2 has 2.
  EXPECT_EQ(api().GetBitErrStatus(table, 2048), 0x00020400u);
  EXPECT_EQ(table[0][1], 3);
  EXPECT_EQ(table[2][1], 1);
  EXPECT_EQ(table[3][2], 2);
}

}  // namespace

namespace {

// A whole job's bus traffic on four sockets of 1024 blocks, as the NAND
// algorithm's accelerated roads make it: erase every block, program every
// page from alternating data buffers while the engine works on the previous
// page, then verify every page the same way. Run by hand for the figures:
// --gtest_also_run_disabled_tests --gtest_filter='*FullDevice*'
TEST_F(Accelerated, DISABLED_FullDeviceJobSpeed) {
  rig::Pages pg = pages();
  const auto wall0 = std::chrono::steady_clock::now();
  const uint64_t sim0 = simbus::now_ns();
  const uint32_t blocks = 1024;
  for (uint32_t b = 0; b < blocks; ++b) {
    unsigned short row[4];
    api().CommandWrite(0x60);
    for (int i = 0; i < 2; ++i) {
      // The row is the page number b * 64, sent low byte first, with one entry per DUT. Block 1023
      // gives 0xFFC0, so C0h and then FFh.
      for (int d = 0; d < 4; ++d) row[d] = static_cast<unsigned short>((b * 64) >> (8 * i) & 0xFF);
      api().AddrWriteSet(row);
    }
    api().CommandWrite(0xD0);
    regs::pause(10);
    api().CommandWrite(0x70);
    api().CompareSet(0xC0);
    // Set mask bits are ignored, which leaves status bits 7, 6 and 0 to be compared with C0h: not
    // write-protected, ready, and no failure. GangRead returns 0 once all DUTs match; a failed
    // erase never matches and ends at the poll limit.
    pg.CompareMask(static_cast<uint16_t>(~0xC1));
    int polls = 0;
    while (api().GangRead() && ++polls < 30000) regs::pause(100);
    ASSERT_LT(polls, 30000);
  }
  std::vector<std::vector<uint8_t>> data;
  for (uint32_t i = 0; i < 8; ++i) data.push_back(Pattern(i));
  for (int pass = 0; pass < 2; ++pass) {
    api().SM_Clear();
    api().SM_SetSwitchMask(2, 1);
    // The erase loop left its status mask in place, so the mask for whole data bytes has to be set
    // again.
    pg.CompareMask(0xFF00);
    bool second = false, pending = false;
    for (uint32_t b = 0; b < blocks; ++b)
      for (uint32_t p = 0; p < 64; ++p) {
        uint32_t rows[4], a[5];
        rig::SameRows(Row(b, p), rows);
        rig::AddrSet(rows, a);
        api().SM_SetNandAddr(a, second);
        // Neighbouring pages get different patterns, so using the previous page's buffer by
        // mistake would fail the verify pass.
        const auto& d = data[(b + p) % data.size()];
        // The next page's address and data go into the idle set while the engine works on the
        // other. Only then does the loop wait for the running operation and start the new one;
        // waiting before the copy would lose the overlap.
        api().CopyData2BRAM(d.data(), second, kPageBytes);
        if (pending) {
          ASSERT_EQ(pass == 0 ? api().SM_ProgData_GetResult() : api().SM_VerData_GetResult(), 0);
        }
        if (pass == 0)
          api().SM_DataWriteBuff8(kPageBytes, second);
        else
          api().SM_DataCompareBuff8(kPageBytes, second, true);
        pending = true;
        second = !second;
      }
    // The loop collects only the previous page's result, so the last page needs its own wait,
    // before the lines are taken from the engine.
    ASSERT_EQ(pass == 0 ? api().SM_ProgData_GetResult() : api().SM_VerData_GetResult(), 0);
    api().SM_ResetSwitchMask();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  std::printf("4 sockets x %u blocks erased, programmed, verified: simulated %.2f s, wall %.2f s, %llu accesses\n",
              blocks, (simbus::now_ns() - sim0) / 1e9, wall, static_cast<unsigned long long>(board().Accesses()));
  for (int d = 0; d < 4; ++d) EXPECT_EQ(bench().Dut(d).StoredPages(), blocks * 64u);
}

}  // namespace
