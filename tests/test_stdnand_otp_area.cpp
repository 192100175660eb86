// The simulated devices' OTP area, driven cycle by cycle: the entry sequence,
// reads and programs of OTP pages, the refused erase and the way out.
#include <gtest/gtest.h>

#include <vector>

#include "sim/nand_otp.h"

namespace {

const std::vector<uint8_t> kEntry{0x29, 0x17, 0x04, 0x19};

class OtpAreaTest : public ::testing::Test {
 protected:
  OtpAreaTest() : otp(dev, sim::OtpConfig{kEntry, 4, 64}) {}

  void Enter() {
    for (uint8_t c : kEntry) Cmd(c);
  }
  void Cmd(uint8_t c) { dev.Command(c, Tick()); }
  void Addr(uint32_t col, uint32_t row) {
    for (uint8_t b : {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8)}) dev.Address(b, Tick());
  }
  uint8_t Status() {
    Cmd(0x70);
    return dev.ReadData(Tick());
  }
  std::vector<uint8_t> Read(uint32_t row, size_t n) {
    Cmd(0x00);
    Addr(0, row);
    Cmd(0x30);
    t += 1000000;
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = dev.ReadData(Tick());
    return out;
  }
  void Program(uint32_t row, const std::vector<uint8_t>& data) {
    Cmd(0x80);
    Addr(0, row);
    for (uint8_t b : data) dev.WriteData(b, Tick());
    Cmd(0x10);
    t += 1000000;
  }
  uint64_t Tick() { return t += 25; }

  uint64_t t = 0;
  sim::NandDevice dev;
  sim::NandOtpArea otp;
};

TEST_F(OtpAreaTest, TheEntrySequenceLeadsToTheOtpPagesAndAResetBack) {
  const std::vector<uint8_t> main{1, 2, 3, 4};
  std::vector<uint8_t> page(dev.Geometry().PageBytes(), 0xFF);
  std::copy(main.begin(), main.end(), page.begin());
  dev.PageSet(1, 0, page.data());  // row 64, the OTP area's first row too

  Enter();
  EXPECT_TRUE(otp.InOtpMode());
  EXPECT_EQ(Read(64, 4), std::vector<uint8_t>(4, 0xFF));
  Program(64, {0x12, 0x34});
  EXPECT_EQ(Status() & 0x61, 0x60);
  EXPECT_EQ(Read(64, 3), (std::vector<uint8_t>{0x12, 0x34, 0xFF}));

  Cmd(0xFF);
  EXPECT_FALSE(otp.InOtpMode());
  t += 1000000;
  EXPECT_EQ(Read(64, 4), main);  // the main array again
  EXPECT_EQ(dev.Counters().Anomalies(), 0u);
}

TEST_F(OtpAreaTest, ABrokenEntrySequenceStaysInTheMainArray) {
  Cmd(0x29);
  Cmd(0x17);
  Cmd(0x00);  // not the next entry byte
  EXPECT_FALSE(otp.InOtpMode());
  Cmd(0x04);
  Cmd(0x19);
  EXPECT_FALSE(otp.InOtpMode());
}

TEST_F(OtpAreaTest, AProgrammedPageTakesOnlyDataThatClearsMoreBits) {
  Enter();
  Program(65, {0xF0, 0xAA});
  Program(65, {0xF0, 0xAA});  // the same again
  EXPECT_EQ(Status() & 0x01, 0);
  Program(65, {0x0F, 0xAA});  // would need bits back to 1
  EXPECT_EQ(Status() & 0x01, 1);
  EXPECT_EQ(Read(65, 2), (std::vector<uint8_t>{0xF0, 0xAA}));
  EXPECT_EQ(otp.Counters().failedPrograms, 1u);
}

TEST_F(OtpAreaTest, TheOtpAreaCannotBeErased) {
  Enter();
  Program(66, {0x00});
  Cmd(0x60);
  dev.Address(66, Tick());
  dev.Address(0, Tick());
  Cmd(0xD0);
  t += 1000000;
  EXPECT_EQ(Status() & 0x01, 1);
  EXPECT_EQ(otp.Counters().eraseAttempts, 1u);
  Cmd(0xFF);
  t += 1000000;
  // Nor does an erase of the main block it shares its rows with reach it.
  Cmd(0x60);
  dev.Address(64, Tick());
  dev.Address(0, Tick());
  Cmd(0xD0);
  t += 10000000;
  Enter();
  EXPECT_EQ(Read(66, 1), std::vector<uint8_t>{0x00});
}

TEST_F(OtpAreaTest, RowsOutsideTheAreaAreRefused) {
  Enter();
  Program(70, {0x00});
  EXPECT_EQ(Status() & 0x01, 1);
  EXPECT_EQ(Read(63, 1), std::vector<uint8_t>{0xFF});
  EXPECT_EQ(otp.Counters().rejected, 2u);
}

}  // namespace
