// The programmer-hardware wrapper: registers, DUT modes, aligned buffer,
// event-log splitting, error helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lm_fixture.h"

namespace {

constexpr regs::addr_t kDutCtrl = board::HostRegAddr(6);
constexpr regs::addr_t kMode = board::HostRegAddr(5);
constexpr regs::addr_t kNandCfg = board::HostRegAddr(26);

TEST_F(WrapperTest, Post2EvtLogSplitsAtLineBreaksAndEvery85Characters) {
  Register();
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string a200(200, 'x');
  const Case cases[] = {
      {a200, {std::string(85, 'x'), std::string(85, 'x'), std::string(30, 'x')}},
      {"a\n\nb\r\n", {"a", "b"}},
      {"one\rtwo\r\rthree", {"one", "two", "three"}},
      {"", {}},
      {std::string(85, 'y'), {std::string(85, 'y')}},
      {"first\n" + std::string(86, 'z'), {"first", std::string(85, 'z'), "z"}},
  };
  for (const Case& c : cases) {
    host_.ClearRecords();
    Post2EvtLog(c.text.c_str());
    EXPECT_EQ(host_.EventLog(), c.lines) << "text: " << c.text;
  }
}

TEST_F(WrapperTest, AlignedBufferLimits) {
  Register();
  ASSERT_EQ(LM_Phapi::AlignedBufBlocksGet(), 0) << "another object still holds the buffer";
  unsigned char* a = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(0));
  unsigned char* b = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(5));
  unsigned char* c = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  EXPECT_EQ(b - a, 4);  // size 0 takes a 4-byte block
  EXPECT_EQ(c - b, 8);  // rounded up to a multiple of 4
  // Freeing in the wrong order still releases both.
  LM_Phapi::AlignedBufFree(a);
  LM_Phapi::AlignedBufFree(c);
  LM_Phapi::AlignedBufFree(b);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), 0);
  LM_Phapi::AlignedBufFree(nullptr);  // nothing allocated: no underflow
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), 0);

  // A block that ends exactly at the buffer's end fits; one byte more fails.
  void* whole = LM_Phapi::AlignedBufGet(LM_Phapi::kAlignedBufSize);
  EXPECT_NE(whole, nullptr);
  LM_Phapi::AlignedBufFree(whole);
  EXPECT_HOST_ERROR(host_, 31, LM_Phapi::AlignedBufGet(LM_Phapi::kAlignedBufSize + 1));
  EXPECT_EQ(host_.LastError()->msg, "unable to alloc 14337 bytes");

  for (int i = 0; i < LM_Phapi::kAlignedBufMaxBlocks; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(8), nullptr);
  EXPECT_HOST_ERROR(host_, 31, LM_Phapi::AlignedBufGet(8));
  EXPECT_EQ(host_.LastError()->msg, "too many elements allocated");
}

TEST_F(WrapperTest, AlignedBufferBeforeRegistrationGivesNoBlock) {
  EXPECT_EQ(LM_Phapi::AlignedBufGet(LM_Phapi::kAlignedBufSize * 2), nullptr);
  EXPECT_NE(ose_sim::debug_text().find("unable to alloc"), std::string::npos);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), 0);
}

TEST_F(WrapperTest, BoardTypeFromTheChipSelects) {
  // FPGA on chip select 3 (the default board).
  Register();
  EXPECT_TRUE(LM_Phapi::m_initialized);
  EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 1);
  EXPECT_EQ(theLM_Phapi.SavedWaitStatesGet(), 2);

  // On chip select 0 instead.
  LM_Phapi::m_initialized = false;
  regs_.at(board::kCsBr(3)) = 0;
  regs_.at(board::kCsBr(0)) = 0xFA400001u;
  regs_.at(board::kCsOr(0)) = 5u << 4;
  theLM_Phapi.Initialize();
  EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 2);
  EXPECT_EQ(theLM_Phapi.SavedWaitStatesGet(), 5);

  // Neither: 37, and wait-state changes then fail too.
  LM_Phapi::m_initialized = false;
  regs_.at(board::kCsBr(0)) = 0x80000001u;
  EXPECT_HOST_ERROR(host_, 37, theLM_Phapi.Initialize());
  EXPECT_EQ(host_.LastError()->msg, "unable to determine Controller Board type");
  EXPECT_HOST_ERROR(host_, 37, theLM_Phapi.SetFPGAAccessWS(3));
  EXPECT_EQ(host_.LastError()->msg, "unknown Controller Board type");
}

TEST_F(WrapperTest, WaitStatesGoIntoTheFpgaChipSelect) {
  Register();
  regs_.at(board::kCsOr(3)) = 0xFFFE8000u | (2u << 4);
  theLM_Phapi.SetFPGAAccessWS(9);
  EXPECT_EQ(regs_.at(board::kCsOr(3)), 0xFFFE0000u | (9u << 4));  // patch bit cleared too
  theLM_Phapi.SetFPGAAccessWS(-1);
  EXPECT_EQ((regs_.at(board::kCsOr(3)) >> 4) & 0xF, 2u);
  EXPECT_HOST_ERROR(host_, 39, theLM_Phapi.SetFPGAAccessWS(16));
}

TEST_F(WrapperTest, SocketModesAndMasks) {
  Register();
  regs_.at(kDutCtrl) = 0x00A5;
  theLM_Phapi.SetSingleSktMode(3);
  EXPECT_EQ(regs_.at(kDutCtrl), 0x4000u | 0x0200u | 0x00A5u);
  EXPECT_TRUE(regs_.at(kMode) & 0x200);
  uint16_t dut = 0;
  EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
  EXPECT_EQ(dut, 3);
  uint16_t skt = 0;
  theLM_Phapi.ActiveReadSocketGet(&skt);
  EXPECT_EQ(skt, 2);
  theLM_Phapi.SetSingleSktMode(0);
  EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0);
  theLM_Phapi.SetGangSktMode(0x3);  // DUTs 1 and 2
  EXPECT_FALSE(regs_.at(kMode) & 0x200);
  EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x3);
  EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), 0xC);
  EXPECT_EQ(regs_.at(kDutCtrl) & 0x0FFF, 0x00A5u);
  EXPECT_HOST_ERROR(host_, 39, theLM_Phapi.SetGangSktMode(16));
  EXPECT_HOST_ERROR(host_, 39, theLM_Phapi.SetSingleSktMode(5));
}

TEST_F(WrapperTest, ModeHelpersBeforeRegistrationLeaveRegistersAlone) {
  // Register once to learn the addresses, then lose the host.
  Register();
  LM_Phapi::m_flashapi_p = nullptr;
  regs_.at(kDutCtrl) = 0x1234;
  uint64_t writes = regs_.writes;
  theLM_Phapi.SetGangSktMode(0x1F);
  theLM_Phapi.SetSingleSktMode(9);
  EXPECT_EQ(regs_.writes, writes);
  EXPECT_EQ(regs_.at(kDutCtrl), 0x1234u);
  EXPECT_EQ(nb_printf("no host %d\n", 1), 10);
}

TEST_F(WrapperTest, AddressShiftAndLegacyBits) {
  Register();
  regs_.at(kDutCtrl) = 0;
  theLM_Phapi.EnableAddressShift(false);  // equals the byte-swap state
  EXPECT_EQ(regs_.at(kNandCfg) & 0x2, 0x2u);
  theLM_Phapi.EnableHWByteSwap(true);
  theLM_Phapi.EnableAddressShift(false);
  EXPECT_EQ(regs_.at(kNandCfg) & 0x2, 0u);
  theLM_Phapi.Set32BitAddressShift(1);
  EXPECT_EQ(regs_.at(kNandCfg) & 0x402, 0x400u);
  theLM_Phapi.Set32BitAddressShift(7);
  EXPECT_EQ(regs_.at(kNandCfg) & 0x402, 0u);
  theLM_Phapi.SetNandLegacyMode(true);
  EXPECT_EQ(regs_.at(kNandCfg) & 0x10, 0x10u);
}

TEST_F(WrapperTest, ClockKeepsCountingAcrossTheWrap) {
  Register();
  simbus::reset_clock();
  simbus::advance_ns((0xFFFFFFFFull - 2000) * 1000);  // 2 ms before the wrap
  uint32_t before = theLM_Phapi.ClockMS();
  simbus::advance_ns(5000ull * 1000);
  uint32_t after = theLM_Phapi.ClockMS();
  EXPECT_GT(after, before);
  EXPECT_NEAR(static_cast<double>(after - before), 5.0, 1.0);
  simbus::reset_clock();
}

TEST_F(WrapperTest, SocketFailStatusRecords) {
  Register();
  theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0x5, 0x123456789ull);
  AlgorithmTypes::DEV_OP_E op;
  unsigned long long addr;
  theLM_Phapi.SocketFailStatusGet(2, op, addr);
  EXPECT_EQ(op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(addr, 0x123456789ull);
  theLM_Phapi.SocketFailStatusGet(1, op, addr);
  EXPECT_EQ(op, AlgorithmTypes::NO_FAILURE);
  EXPECT_HOST_ERROR(host_, 32, theLM_Phapi.SocketFailStatusGet(-1, op, addr));
  EXPECT_EQ(host_.LastError()->msg, "assert failed: nDUT>=0");
  EXPECT_HOST_ERROR(host_, 32, theLM_Phapi.SocketFailStatusGet(4, op, addr));
  EXPECT_EQ(host_.LastError()->msg, "assert failed: nDUT<MAX_SOCKET_NUM");
}

TEST_F(WrapperTest, EventLogDebugRoutesNbPrintf) {
  host_.SetSetting("Debug Messages in Eventlog", "1");
  Register();
  nb_printf("routed %s\n", "line");
  ASSERT_EQ(host_.EventLog().size(), 1u);
  EXPECT_EQ(host_.EventLog()[0], "routed line");
  // A long text keeps its terminator inside the buffer.
  std::string big(1500, 'q');
  EXPECT_EQ(nb_printf("%s", big.c_str()), 999);
}

TEST_F(WrapperTest, MallocTracking) {
  size_t n0 = MallocInfoCount();
  int a, b;
  AddMallocInfo(&a, 10, "x.cpp");
  AddMallocInfo(&b, 20, "y.cpp");
  RemoveMallocInfo(&a);
  RemoveMallocInfo(&a);  // not in the list: ignored
  EXPECT_EQ(MallocInfoCount(), n0 + 1);
  ose_sim::debug_clear();
  DumpMallocInfo();
  EXPECT_NE(ose_sim::debug_text().find("y.cpp line 20"), std::string::npos);
  RemoveMallocInfo(&b);
  EXPECT_EQ(MallocInfoCount(), n0);
}

}  // namespace
