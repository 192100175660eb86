// The engine driver on the simulated board: a host, a board with four
// devices, the wrapper registered, and helpers that drive pages through the
// driver the way the NAND algorithm does (CPU cycles or the sequencer).
//
// The accelerated engines run their self-tests in every Initialize, which
// costs about ten million register accesses; EngineSuite therefore
// initialises one driver per test suite and gives each test a fresh board of
// the same engine, on which SetUp only repeats the cheap set-up steps.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/LM_Phapi.h"
#include "lm_fixture.h"
#include "nandapi/NANDAPI.h"
#include "platform/ose_sim.h"
#include "platform/sim_bus.h"
#include "sim/board.h"
#include "sim/board_map.h"
#include "sim/sim_host.h"

// Expects `stmt` to raise a host error with the given code and text.
#define EXPECT_RAISES(code_, msg_, stmt)                                   \
  do {                                                                     \
    HostError e_{};                                                        \
    EXPECT_TRUE(RaisedBy([&] { stmt; }, &e_)) << "no error raised by " #stmt; \
    EXPECT_EQ(e_.code, static_cast<uint32_t>(code_)) << e_.msg;            \
    EXPECT_EQ(std::string(e_.msg), std::string(msg_));                     \
  } while (0)

namespace rig {

constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kPagesPerBlock = 64;
constexpr regs::addr_t kW = board::kFpgaWindow;

// A host whose memory can run out.
class Host : public sim::SimHost {
 public:
  bool noMemory = false;
  void* MemAlloc(uint32_t bytes) override { return noMemory ? nullptr : sim::SimHost::MemAlloc(bytes); }
};

inline std::vector<uint8_t> Pattern(uint32_t seed, uint32_t n = kPageBytes) {
  std::vector<uint8_t> p(n);
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 31 + seed * 101) ^ (i >> 7) ^ seed);
  if (n > 2048) p[2048] = 0xFF;  // no bad-block mark
  return p;
}

inline NAND_API_PARMS Params(uint32_t width = 8, uint32_t busyDelayUs = 0) {
  NAND_API_PARMS p{};
  p.PageSize = kPageBytes;
  p.NumAddrBytes = 4;
  p.DataWidth = width;
  p.WaitStates = 2;
  p.TwoByteReadCmd = 1;
  p.uSdelayBusyPoll = busyDelayUs;
  return p;
}

inline uint32_t Row(uint32_t block, uint32_t page) { return block * kPagesPerBlock + page; }

// The sequencer's address set: cycle i carries DUT d's byte in bits 8d-8d+7.
inline void AddrSet(const uint32_t rows[4], uint32_t addr[5]) {
  for (int i = 0; i < 5; ++i) addr[i] = 0;
  for (int d = 0; d < 4; ++d) {
    addr[2] |= (rows[d] & 0xFF) << (8 * d);
    addr[3] |= ((rows[d] >> 8) & 0xFF) << (8 * d);
  }
}

inline void SameRows(uint32_t row, uint32_t rows[4]) {
  for (int d = 0; d < 4; ++d) rows[d] = row;
}

// Board, host and wrapper as the host sets them up before an operation.
struct Bench {
  Host host;
  std::unique_ptr<sim::Board> board;

  void NewBoard(sim::EngineId id) {
    board.reset(new sim::Board(id));
    board->Attach();
    sim::Board* b = board.get();
    host.pinSink = [b](int pin, int level) { b->HostPinLevelSet(pin, level); };
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = false;
    host.ClearRecords();
    for (int s = 1; s <= sim::SimHost::kSockets; ++s) host.SetSocketInJob(s, true);
    LM_Phapi::LMRegisterAPI(&host);
  }
  void Detach() {
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = false;
    simbus::attach(nullptr);
  }
  sim::NandDevice& Dut(int d) { return board->Dut(d); }
  bool HasLine(const std::string& line) const {
    for (const auto& l : host.EventLog())
      if (l == line) return true;
    return false;
  }
};

// Page traffic through the driver.
struct Pages {
  NANDHardwareAPI& api;

  void CompareMask(uint16_t m) { regs::wr16(board::kAuxPort, m); }
  void Addr(const uint32_t rows[4], uint32_t col = 0) {
    unsigned short a[4];
    for (int i = 0; i < 4; ++i) {
      for (int d = 0; d < 4; ++d) {
        uint32_t v = i == 0 ? col : i == 1 ? col >> 8 : i == 2 ? rows[d] : rows[d] >> 8;
        a[d] = static_cast<unsigned short>(v & 0xFF);
      }
      api.AddrWriteSet(a);
    }
  }
  // Polls the status of every enabled DUT; true when all are ready in time.
  bool WaitReady(uint32_t polls) {
    api.CommandWrite(0x70);
    api.CompareSet(0x40);
    CompareMask(static_cast<uint16_t>(~0x40));
    bool ready = false;
    for (uint32_t i = 0; i < polls && !ready; ++i) {
      ready = api.GangRead() == 0;
      if (!ready) regs::pause(10);
    }
    CompareMask(0xFF00);
    return ready;
  }
  // Status compare as after a program: ready, not protected, not failed.
  uint16_t ProgStatus() {
    api.CommandWrite(0x70);
    api.CompareSet(0xC0);
    CompareMask(static_cast<uint16_t>(~0xC1));
    uint16_t f = api.GangRead();
    CompareMask(0xFF00);
    return f;
  }
  void CpuProgram(const uint32_t rows[4], const std::vector<uint8_t>& data) {
    api.CommandWrite(0x80);
    Addr(rows);
    api.DataWriteBuff8(data.data(), static_cast<uint32_t>(data.size()));
    api.CommandWrite(0x10);
    regs::pause(10);
    EXPECT_TRUE(WaitReady(800));
  }
  void CpuReadSetup(const uint32_t rows[4], uint32_t col = 0) {
    api.CommandWrite(0x00);
    Addr(rows, col);
    api.CommandWrite(0x30);
    EXPECT_TRUE(WaitReady(3000));
    api.CommandWrite(0x00);
    regs::pause(10);
  }
  uint16_t CpuCompare(const uint32_t rows[4], const std::vector<uint8_t>& data) {
    CpuReadSetup(rows);
    CompareMask(0xFF00);
    return api.DataCompareBuff8(data.data(), static_cast<uint32_t>(data.size()));
  }
  std::vector<uint8_t> CpuRead(const uint32_t rows[4], uint32_t n = kPageBytes) {
    CpuReadSetup(rows);
    std::vector<uint8_t> out(n);
    api.SingleReadBuff8(out.data(), n);
    return out;
  }
  void SmStart(const uint32_t rows[4], bool second) {
    uint32_t a[5];
    AddrSet(rows, a);
    api.SM_SetNandAddr(a, second);
  }
  unsigned char SmProgram(const uint32_t rows[4], const std::vector<uint8_t>& data, bool second = false) {
    SmStart(rows, second);
    api.CopyData2BRAM(data.data(), second, static_cast<uint32_t>(data.size()));
    api.SM_DataWriteBuff8(static_cast<uint32_t>(data.size()), second);
    return api.SM_ProgData_GetResult();
  }
  unsigned char SmCompare(const uint32_t rows[4], const std::vector<uint8_t>& data, bool second = false) {
    SmStart(rows, second);
    api.CopyData2BRAM(data.data(), second, static_cast<uint32_t>(data.size()));
    CompareMask(0xFF00);
    api.SM_DataCompareBuff8(static_cast<uint32_t>(data.size()), second, true);
    return api.SM_VerData_GetResult();
  }
};

inline std::vector<uint8_t> Stored(sim::NandDevice& dev, uint32_t block, uint32_t page) {
  std::vector<uint8_t> p(kPageBytes);
  dev.PageGet(block, page, p.data());
  return p;
}

// One initialised driver per suite of engine V, revision R; each test gets a
// fresh board of that engine with the sequencer set up and legacy pins.
template <uint16_t V, uint8_t R>
class EngineSuite : public ::testing::Test {
 public:
  static constexpr sim::EngineId kId{V, R};

  static void SetUpTestSuite() { Start(nullptr); }
  // A suite with job settings of its own calls this from its SetUpTestSuite.
  static void Start(void (*settings)(Host&)) {
    bench_ = new Bench;
    if (settings) settings(bench_->host);
    bench_->NewBoard(kId);
    api_ = new NANDHardwareAPI;
    try {
      initResult_ = api_->Initialize(&bench_->host, true);
    } catch (const HostError& e) {
      initError_ = std::to_string(e.code) + " " + e.msg;
    }
    initLog_ = bench_->host.EventLog();
  }
  static void TearDownTestSuite() {
    bench_->NewBoard(kId);
    delete api_;
    api_ = nullptr;
    bench_->Detach();
    delete bench_;
    bench_ = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(initError_, "") << "Initialize of the suite's driver failed";
    bench_->NewBoard(kId);
    if (api_->SpeedUpInstalled()) {
      api_->SetFPGADefaults();
      NAND_API_PARMS p = Params();
      api_->SM_InitNandParameters(&p);
    }
    api_->InitPins(8, 0xA6, 0xA7, 0xA5, 0xA4);
    api_->PinSet(8, 0);
  }
  void TearDown() override {
    if (api_->SpeedUpInstalled()) api_->SM_ResetSwitchMask();
  }

  NANDHardwareAPI& api() { return *api_; }
  Bench& bench() { return *bench_; }
  sim::Board& board() { return *bench_->board; }
  Pages pages() { return Pages{*api_}; }

  static Bench* bench_;
  static NANDHardwareAPI* api_;
  static int initResult_;
  static std::string initError_;
  static std::vector<std::string> initLog_;
};

template <uint16_t V, uint8_t R>
Bench* EngineSuite<V, R>::bench_ = nullptr;
template <uint16_t V, uint8_t R>
NANDHardwareAPI* EngineSuite<V, R>::api_ = nullptr;
template <uint16_t V, uint8_t R>
int EngineSuite<V, R>::initResult_ = -1;
template <uint16_t V, uint8_t R>
std::string EngineSuite<V, R>::initError_;
template <uint16_t V, uint8_t R>
std::vector<std::string> EngineSuite<V, R>::initLog_;

}  // namespace rig
