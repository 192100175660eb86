// The simulated NAND device: command sequences, storage, bad marks, faults,
// timing and dump files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "sim/nand_device.h"

namespace {

using sim::NandDevice;

// 2048 main bytes followed by 64 spare bytes, so page[2048] is the first spare byte, the one the
// bad-block mark sits in.
constexpr uint32_t kPageBytes = 2112;

// Drives one device cycle by cycle on its own clock.
class Bus {
 public:
  // Keeps only a reference, so the device has to be declared before its bus and outlive it.
  explicit Bus(NandDevice& d) : d_(d) {}
  // Simulated time in nanoseconds. Public because tests that call the device directly must step it
  // themselves, by the same 25 per cycle that the helpers use.
  uint64_t t = 0;
  void Cmd(uint8_t c) { d_.Command(c, tick()); }
  // Two column bytes, then two row bytes, low byte first, where the row is block * 64 + page.
  // Addr(2048, 9 * 64) sends 00 08 40 02.
  void Addr(uint32_t col, uint32_t row) {
    for (uint8_t b : {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8)}) d_.Address(b, tick());
  }
  // Jumps the clock to the end of the busy time. The max keeps time from running backwards when
  // the device has long been ready.
  void Wait() { t = std::max(t, d_.BusyUntil()); }
  // Returns right after the confirm, with the device still busy and t at the confirm cycle.
  // Callers therefore call Wait before the next read or program; the timing and busy tests leave
  // it out on purpose.
  void Program(uint32_t block, uint32_t page, const std::vector<uint8_t>& data, uint32_t col = 0) {
    Cmd(0x80);
    Addr(col, block * 64 + page);
    d_.WriteDataBlock(data.data(), data.size(), tick());
    Cmd(0x10);
  }
  // Waits out the page load itself, then takes one cycle per byte. The page stays loaded
  // afterwards, which the random data output check builds on.
  std::vector<uint8_t> Read(uint32_t block, uint32_t page, uint32_t n = kPageBytes, uint32_t col = 0) {
    Cmd(0x00);
    Addr(col, block * 64 + page);
    Cmd(0x30);
    Wait();
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = d_.ReadData(tick());
    return out;
  }
  // Needs no Wait, since status is taken while busy. Bit 0x40 is ready and bit 0x01 is fail: 0xE0
  // is ready and passed, 0xE1 ready and failed.
  uint8_t Status() {
    Cmd(0x70);
    return d_.ReadData(tick());
  }
  // An erase takes the two row bytes and no column. Block 7 is row 448, sent as C0 01. Like
  // Program, it returns with the device busy.
  void Erase(uint32_t block) {
    Cmd(0x60);
    d_.Address(uint8_t(block * 64), tick());
    d_.Address(uint8_t(block * 64 >> 8), tick());
    Cmd(0xD0);
  }

 private:
  // Advances before it returns, so no two cycles share a time stamp.
  uint64_t tick() { return t += 25; }
  NandDevice& d_;
};

// Content that differs by position and by seed. i * 7 alone repeats after 256 bytes; the i >> 5
// term adds 8 for each such stretch, so with seed 0 byte 0 is 0 and byte 256 is 8. Data landing at
// a wrong column or page therefore shows up.
std::vector<uint8_t> Pattern(uint32_t seed) {
  std::vector<uint8_t> p(kPageBytes);
  for (uint32_t i = 0; i < kPageBytes; ++i) p[i] = static_cast<uint8_t>(i * 7 + seed * 13 + (i >> 5));
  p[2048] = 0xFF;  // no bad-block mark
  return p;
}

// Counts differing bits in the half-open range [from, to), cut off at the end of a. b must be at
// least as long as the part compared.
int BitDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from = 0, size_t to = ~size_t(0)) {
  int n = 0;
  for (size_t i = from; i < a.size() && i < to; ++i) n += __builtin_popcount(a[i] ^ b[i]);
  return n;
}

TEST(NandDevice, ProgrammingOnlyClearsBits) {
  NandDevice dev;
  Bus bus(dev);
  std::vector<uint8_t> f0(kPageBytes, 0xF0), x3c(kPageBytes, 0x3C), ff(kPageBytes, 0xFF);
  bus.Program(5, 3, f0);
  bus.Wait();
  bus.Program(5, 3, x3c);  // a second program of the same page
  bus.Wait();
  bus.Program(5, 3, ff);   // all ones changes nothing
  bus.Wait();
  // Programming ANDs into the stored page: 0xF0 & 0x3C = 0x30, and & 0xFF leaves that as it is.
  EXPECT_EQ(bus.Read(5, 3), std::vector<uint8_t>(kPageBytes, 0x30));
  // The all-ones program counts too, although it changed no bit.
  EXPECT_EQ(dev.Counters().pagePrograms, 3u);
  EXPECT_EQ(dev.Counters().Anomalies(), 0u);
}

TEST(NandDevice, ProgramWithColumnAndRandomInput) {
  NandDevice dev;
  Bus bus(dev);
  bus.Cmd(0x80);
  bus.Addr(2048, 9 * 64);  // straight into the spare area
  bus.t += 25;
  dev.WriteData(0x12, bus.t);
  bus.Cmd(0x85);  // change column within the same program
  bus.t += 25;
  // A column change has two address cycles, not four, so Addr does not fit here. 10 00 is column
  // 16.
  dev.Address(0x10, bus.t);
  dev.Address(0x00, bus.t);
  dev.WriteData(0x34, bus.t);
  bus.Cmd(0x10);
  bus.Wait();
  std::vector<uint8_t> page(kPageBytes);
  dev.PageGet(9, 0, page.data());
  EXPECT_EQ(page[2048], 0x12);
  EXPECT_EQ(page[16], 0x34);
  // Columns that got no data in this program keep their erased value.
  EXPECT_EQ(page[0], 0xFF);
  // Random data output: 05h, column, E0h.
  bus.Read(9, 0, 1);
  // Works on the page that the one-byte read above loaded. 00 08 is column 2048, so the output
  // jumps to the spare byte without a new page load.
  bus.Cmd(0x05);
  bus.t += 25;
  dev.Address(0x00, bus.t);
  dev.Address(0x08, bus.t);
  bus.Cmd(0xE0);
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0x12);
  EXPECT_EQ(dev.Counters().Anomalies(), 0u);
}

TEST(NandDevice, EraseSetsTheBlockToOnesAndFreesItsStorage) {
  NandDevice dev;
  Bus bus(dev);
  // Fills the whole block, so that the stored page count drops from 65 to the single page of block
  // 8 after the erase.
  for (uint32_t p = 0; p < 64; ++p) {
    bus.Program(7, p, Pattern(p));
    bus.Wait();
  }
  bus.Program(8, 0, Pattern(99));
  bus.Wait();
  EXPECT_EQ(dev.StoredPages(), 65u);
  bus.Erase(7);
  EXPECT_TRUE(dev.Busy(bus.t));
  // Asked before Wait: the erase is still running, so the ready bit is low.
  EXPECT_EQ(bus.Status() & 0x40, 0);
  bus.Wait();
  EXPECT_EQ(bus.Status(), 0xE0);
  EXPECT_EQ(dev.StoredPages(), 1u);
  for (uint32_t p : {0u, 31u, 63u}) EXPECT_EQ(bus.Read(7, p), std::vector<uint8_t>(kPageBytes, 0xFF));
  EXPECT_EQ(bus.Read(8, 0), Pattern(99));
}

TEST(NandDevice, ReadyBusyFollowsTheDatasheetTimes) {
  NandDevice dev;
  Bus bus(dev);
  bus.Program(1, 1, Pattern(1));
  // Program ends with its confirm cycle, so this is the exact time from which tPROG runs.
  uint64_t start = bus.t;
  EXPECT_EQ(dev.BusyUntil() - start, 200000u) << "tPROG";
  bus.Wait();
  bus.Cmd(0x00);
  bus.Addr(0, 64 + 1);
  bus.Cmd(0x30);
  EXPECT_EQ(dev.BusyUntil() - bus.t, 25000u) << "tR";
  bus.Wait();
  bus.Erase(2);
  EXPECT_EQ(dev.BusyUntil() - bus.t, 700000u) << "tBERS";
  // Sent one cycle after the erase confirm. The reset's own 5000 ns replace the remaining 700000
  // ns of the erase instead of adding to them.
  bus.Cmd(0xFF);  // a reset is taken while busy
  EXPECT_EQ(dev.BusyUntil() - bus.t, 5000u) << "reset";
  EXPECT_EQ(dev.Counters().cyclesWhileBusy, 0u);
}

TEST(NandDevice, IdAndStatus) {
  NandDevice dev;
  Bus bus(dev);
  bus.Cmd(0x90);
  dev.Address(0x00, bus.t += 25);
  std::vector<uint8_t> id;
  for (int i = 0; i < 4; ++i) id.push_back(dev.ReadData(bus.t += 25));
  EXPECT_EQ(id, (std::vector<uint8_t>{0x01, 0xA1, 0x00, 0x15}));
  // A status command in the middle of ID output switches the data lines over to the status byte.
  EXPECT_EQ(bus.Status(), 0xE0);
  dev.IdSet({0xEC, 0xF1});
  bus.Cmd(0x90);
  dev.Address(0x00, bus.t += 25);
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0xEC);
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0xF1);
}

TEST(NandDevice, WrongSequencesAreCountedAndChangeNothing) {
  NandDevice dev;
  Bus bus(dev);
  // A copy, since auto drops a reference, so it keeps the old numbers while the device counts on.
  auto before = dev.Counters();
  bus.Cmd(0x30);  // confirm without a read
  EXPECT_EQ(dev.Counters().rejectedCommands, before.rejectedCommands + 1);
  bus.Cmd(0xD0);  // erase confirm without 60h
  bus.Cmd(0x10);  // program confirm without 80h
  EXPECT_EQ(dev.Counters().rejectedCommands, before.rejectedCommands + 3);
  dev.WriteData(0x00, bus.t += 25);  // data outside a program
  EXPECT_EQ(dev.Counters().ignoredDataIn, 1u);
  dev.Address(0x00, bus.t += 25);  // address outside an address phase
  EXPECT_EQ(dev.Counters().rejectedAddresses, 1u);
  bus.Cmd(0xEC);  // a command this device does not know
  EXPECT_EQ(dev.Counters().rejectedCommands, before.rejectedCommands + 4);
  // A program broken off by a read: nothing is written.
  bus.Cmd(0x80);
  bus.Addr(0, 3 * 64);
  dev.WriteData(0x00, bus.t += 25);
  // The new read command cancels the open program. It counts as an abandoned sequence, and the
  // byte already loaded never reaches block 3.
  bus.Cmd(0x00);
  EXPECT_EQ(dev.Counters().abandonedSequences, 1u);
  EXPECT_TRUE(dev.PageErased(3, 0));
  // Anything but status and reset while busy.
  bus.Program(4, 0, Pattern(4));
  // No Wait after the program above, so this read command meets a busy device and is counted
  // there.
  bus.Cmd(0x00);
  EXPECT_EQ(dev.Counters().cyclesWhileBusy, 1u);
  EXPECT_EQ(bus.Status() & 0x40, 0);
  // The one stored page is that of block 4, so neither the stray cycles nor the broken-off program
  // left anything behind.
  EXPECT_EQ(dev.StoredPages(), 1u);
}

TEST(NandDevice, FactoryBadBlocksCarryTheMarkAndKeepIt) {
  NandDevice dev;
  Bus bus(dev);
  dev.FactoryBadSet(17);
  for (uint32_t p : {0u, 1u}) {
    auto page = bus.Read(17, p);
    EXPECT_EQ(page[2048], 0x00) << "mark byte at spare offset 0, page " << p;
    EXPECT_EQ(page[2049], 0xFF);
    EXPECT_EQ(page[0], 0xFF);
  }
  // Only the first two pages carry the mark.
  EXPECT_EQ(bus.Read(17, 2)[2048], 0xFF);
  bus.Erase(17);
  bus.Wait();
  EXPECT_EQ(bus.Status() & 0x01, 0x01) << "erase of a factory bad block fails";
  EXPECT_EQ(bus.Read(17, 0)[2048], 0x00);
  EXPECT_TRUE(dev.FactoryBad(17));
  EXPECT_FALSE(dev.FactoryBad(16));
}

TEST(NandDevice, ProgramAndEraseFaults) {
  NandDevice dev;
  Bus bus(dev);
  dev.ProgramFailSet(10);
  dev.EraseFailSet(11);
  // Two more operations on block 12 succeed, then the rest fail.
  dev.GoBadAfter(12, 2);
  bus.Program(10, 0, Pattern(0));
  bus.Wait();
  EXPECT_EQ(bus.Status(), 0xE1);
  EXPECT_TRUE(dev.PageErased(10, 0));
  bus.Program(11, 0, Pattern(0));
  bus.Wait();
  EXPECT_EQ(bus.Status(), 0xE0);
  bus.Erase(11);
  bus.Wait();
  EXPECT_EQ(bus.Status(), 0xE1);
  // A failed erase leaves the data in place. The program before it passed, so an erase fault does
  // not touch programming.
  EXPECT_FALSE(dev.PageErased(11, 0));
  // Two good operations, then the block has gone bad.
  std::vector<uint8_t> st;
  for (uint32_t p = 0; p < 4; ++p) {
    bus.Program(12, p, Pattern(p));
    bus.Wait();
    st.push_back(bus.Status());
  }
  EXPECT_EQ(st, (std::vector<uint8_t>{0xE0, 0xE0, 0xE1, 0xE1}));
  // One from block 10 and two from block 12.
  EXPECT_EQ(dev.Counters().failedPrograms, 3u);
  EXPECT_EQ(dev.Counters().failedErases, 1u);
}

TEST(NandDevice, ReadFlipsGiveExactlyTheCountInTheirRange) {
  NandDevice dev;
  Bus bus(dev);
  bus.Program(3, 4, Pattern(4));
  bus.Wait();
  struct Case {
    uint32_t first, bytes, count;
  };
  // The last case asks for 20 flips in 4 bytes, 20 of 32 bits, which only works out if no bit is
  // picked twice; a second flip would restore it.
  for (Case c : {Case{0, kPageBytes, 1}, Case{528, 528, 5}, Case{2048, 64, 9}, Case{100, 4, 20}}) {
    // Without this the flips of the earlier cases would add to this count.
    dev.ReadFlipsClear();
    dev.ReadFlipsAdd(3, 4, c.first, c.bytes, c.count);
    auto got = bus.Read(3, 4);
    EXPECT_EQ(BitDiff(got, Pattern(4)), static_cast<int>(c.count)) << c.first;
    // Together with the total above this proves that no flip fell outside the range.
    EXPECT_EQ(BitDiff(got, Pattern(4), c.first, c.first + c.bytes), static_cast<int>(c.count));
  }
  std::vector<uint8_t> raw(kPageBytes);
  dev.PageGet(3, 4, raw.data());
  EXPECT_EQ(raw, Pattern(4)) << "the stored data is intact";
}

TEST(NandDevice, BusyStuckAndEmptySocket) {
  NandDevice dev;
  Bus bus(dev);
  dev.BusyStuckSet(true);
  EXPECT_EQ(bus.Status() & 0x40, 0);
  // A full second later the device is still busy, so the fault does not wear off with time.
  bus.t += 1000000000;
  EXPECT_TRUE(dev.Busy(bus.t));
  dev.BusyStuckSet(false);
  dev.PresentSet(false);
  bus.Cmd(0x90);
  dev.Address(0, bus.t += 25);
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0x00) << "an empty socket reads the idle bus";
  // The one command is the status request made while the device was present; the 0x90 to the empty
  // socket is not counted.
  EXPECT_EQ(dev.Counters().commands, 1u) << "cycles reach no device";
}

class NandDump : public ::testing::Test {
 protected:
  // Must stay above path_: members are initialized in declaration order and path_ is built from
  // this directory.
  const ScratchDir dir_{"nand-dump"};
  std::string path_ = dir_.File("nand_dump_test.bin");
  // Four blocks keep the dump small: 4 * 64 * 2112 = 540672 bytes.
  sim::NandGeometry small_{4, 64, 2048, 64};
};

TEST_F(NandDump, RoundTripKeepsEveryPageAndTheBadMarks) {
  NandDevice a(small_);
  Bus bus(a);
  bus.Program(0, 0, Pattern(1));
  bus.Wait();
  bus.Program(3, 63, Pattern(2));
  bus.Wait();
  a.FactoryBadSet(2);
  std::string err;
  ASSERT_TRUE(a.DumpSave(path_, &err)) << err;
  {
    // Opened at the end, so tellg gives the file size.
    std::ifstream f(path_, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<uint64_t>(f.tellg()), 4ull * 64 * kPageBytes);
    // Page order, data then spare: the last page starts at its index times 2112.
    f.seekg((3 * 64 + 63) * kPageBytes);
    std::vector<char> last(kPageBytes);
    f.read(last.data(), kPageBytes);
    EXPECT_EQ(std::vector<uint8_t>(last.begin(), last.end()), Pattern(2));
  }
  NandDevice b(small_);
  ASSERT_TRUE(b.DumpLoad(path_, &err)) << err;
  // Equal counts mean that erased pages in the file take up no storage after loading.
  EXPECT_EQ(b.StoredPages(), a.StoredPages());
  std::vector<uint8_t> pa(kPageBytes), pb(kPageBytes);
  for (uint32_t blk = 0; blk < 4; ++blk)
    for (uint32_t p = 0; p < 64; ++p) {
      a.PageGet(blk, p, pa.data());
      b.PageGet(blk, p, pb.data());
      ASSERT_EQ(pa, pb) << blk << "/" << p;
    }
  // The file is exactly the page bytes with no extra record, so the bad block is found again by
  // its mark alone.
  EXPECT_TRUE(b.FactoryBad(2));
  EXPECT_FALSE(b.FactoryBad(0));
}

TEST_F(NandDump, AFileOfTheWrongSizeIsRefused) {
  {
    std::ofstream f(path_, std::ios::binary);
    // One byte short of a full dump.
    std::vector<char> junk(4 * 64 * kPageBytes - 1, 0);
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  NandDevice d(small_);
  d.FactoryBadSet(1);
  std::string err;
  EXPECT_FALSE(d.DumpLoad(path_, &err));
  EXPECT_NE(err.find("540671 bytes"), std::string::npos) << err;
  EXPECT_NE(err.find("needs 540672"), std::string::npos) << err;
  EXPECT_TRUE(d.FactoryBad(1)) << "the device is left as it was";
  EXPECT_FALSE(d.DumpLoad(path_ + ".missing", &err));
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

// A 16-bit device: a word per data cycle, columns in words, each word stored
// high byte first; commands, addresses, status and ID on the low 8 lines.
TEST(NandDevice16, WordsPerCycleColumnsInWordsStoredHighByteFirst) {
  sim::NandGeometry g;
  g.busWidth = 16;
  NandDevice dev(g);
  Bus bus(dev);
  bus.Cmd(0x80);
  bus.Addr(1024, 9 * 64);  // spare word 0
  bus.t += 25;
  dev.WriteData(0x1234, bus.t);
  dev.WriteData(0xABCD, bus.t += 25);
  bus.Cmd(0x85);
  dev.Address(8, bus.t += 25);  // main word 8
  dev.Address(0, bus.t += 25);
  const uint8_t block[4] = {0x5A, 0x01, 0x00, 0xFF};  // two words in one transfer
  // The count is in words, so 2 takes all four bytes of the array.
  dev.WriteDataBlock(block, 2, bus.t += 25);
  bus.Cmd(0x10);
  bus.Wait();
  std::vector<uint8_t> page(kPageBytes);
  dev.PageGet(9, 0, page.data());
  EXPECT_EQ(page[2048], 0x12);
  EXPECT_EQ(page[2049], 0x34);
  EXPECT_EQ(page[2050], 0xAB);
  EXPECT_EQ(page[2051], 0xCD);
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 16, page.begin() + 20), std::vector<uint8_t>(block, block + 4));
  EXPECT_EQ(page[15], 0xFF);
  EXPECT_EQ(bus.Status(), 0xE0);
  // Read from spare word 1: whole words, then a block read of two.
  bus.Cmd(0x00);
  bus.Addr(1025, 9 * 64);
  bus.Cmd(0x30);
  bus.Wait();
  // Word 1025 is bytes 2050 and 2051, the second word written above.
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0xABCD);
  bus.Cmd(0x05);
  dev.Address(8, bus.t += 25);
  dev.Address(0, bus.t += 25);
  bus.Cmd(0xE0);
  uint8_t got[4] = {};
  dev.ReadDataBlock(got, 2, bus.t += 25);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(block, block + 4));
  // The block read used up words 8 and 9; word 10 was never programmed.
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0xFFFF);
  bus.Cmd(0x90);
  dev.Address(0x00, bus.t += 25);
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0x0001);
  EXPECT_EQ(dev.ReadData(bus.t += 25), 0x00A1);
  // Counted per word: two single writes and two from the block.
  EXPECT_EQ(dev.Counters().dataIn, 4u);
  EXPECT_EQ(dev.Counters().Anomalies(), 0u);
  // A word past the page is ignored, not half taken.
  bus.Cmd(0x80);
  // A page has 2112 / 2 = 1056 words, so 1055 is the last. The first write fits and the second is
  // ignored.
  bus.Addr(1055, 10 * 64);
  dev.WriteData(0x0102, bus.t += 25);
  dev.WriteData(0x0304, bus.t += 25);
  bus.Cmd(0x10);
  EXPECT_EQ(dev.Counters().ignoredDataIn, 1u);
}

TEST(NandDevice16, AFactoryMarkClearsTheWholeSpareWordAndADumpKeepsIt) {
  sim::NandGeometry g;
  g.blocks = 8;
  g.busWidth = 16;
  NandDevice dev(g);
  dev.FactoryBadSet(3);
  std::vector<uint8_t> page(kPageBytes);
  dev.PageGet(3, 1, page.data());
  EXPECT_EQ(page[2048], 0x00);
  EXPECT_EQ(page[2049], 0x00);
  EXPECT_EQ(page[2050], 0xFF);
  // A low byte alone marks a block of a 16-bit dump too.
  std::vector<uint8_t> low(kPageBytes, 0xFF);
  // Byte 2049 is the low half of the first spare word. One cleared bit in it is enough for the
  // load to list block 5.
  low[2049] = 0x7F;
  dev.PageSet(5, 0, low.data());
  const ScratchDir dir("nand16-dump");
  const std::string path = dir.File("nand16_dump.bin");
  std::string err;
  ASSERT_TRUE(dev.DumpSave(path, &err)) << err;
  NandDevice back(g);
  ASSERT_TRUE(back.DumpLoad(path, &err)) << err;
  EXPECT_EQ(back.FactoryBadBlocks(), (std::set<uint32_t>{3, 5}));
}

}  // namespace
