// A small stand-in for the host programmer API for unit tests of schemes and
// other module parts: settings by name, event log and socket-failure reports
// recorded in order, host memory counted, ErrorRaise throwing HostError.
// FakeHostScope puts it behind the module's wrapper on a plain register file
// and takes it away again.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/FlashProgAPI.h"
#include "core/LM_Phapi.h"
#include "platform/ose_sim.h"
#include "platform/sim_bus.h"
#include "sim/board_map.h"
#include "sim/reg_file.h"
#include "sim/sim_host.h"

class FakeHost : public FlashProgAPI {
 public:
  struct FailReport {
    AlgorithmTypes::DEV_OP_E op;
    uint8_t dutMask;
    uint32_t address;
    uint16_t data;
  };

  // ---- what a test sets ----
  std::map<std::string, uint32_t> settings;
  std::map<std::string, std::vector<uint8_t>> dataSettings;
  std::map<int, std::string> jobInfo;
  std::map<int, int> sysParams;
  std::vector<uint8_t> image;
  int failAnswer = 1;  // SocketFailReport: non-zero drops the socket and goes on
  int jobType = 1;
  uint32_t currentOp[4] = {3, 0, 0, 0};
  std::vector<uint8_t> workSpace = std::vector<uint8_t>(64 * 1024);  // what WorkSpaceGet hands out
  int allocsLeft = -1;  // MemAlloc answers null once this many were handed out (-1: never)

  // ---- what the module left ----
  std::vector<std::string> evtLog;
  std::vector<FailReport> failReports;
  std::vector<HostError> errors;
  std::vector<std::string> settingReads;
  int commits = 0;

  ~FakeHost() {
    for (auto& a : allocs_) std::free(a.first);
  }

  int LiveAllocs() const { return static_cast<int>(allocs_.size()); }
  // Per-block selections; every block is selected until a test or the
  // module switches it off.
  bool BlockEnabled(int list, uint32_t block) const { return !disabled_.count({list, block}); }

  // ---- FlashProgAPI ----
  void PowerSupply1Set(uint16_t, int) override {}
  void PowerSupply2Set(uint16_t, int) override {}
  void PowerSupply3Set(uint16_t, int) override {}
  void PinLevelSet(int, int, int, int) override {}
  int SysEvtGet() override { return 0; }
  void PinModeSet(int, int, int) override {}
  void DelayUs(uint32_t) override {}
  void DelayMs(uint32_t) override {}
  regs::addr_t BaseAddrGet() override { return board::kBasePort; }
  regs::addr_t GangSktBaseAddrGet() override { return board::kGangDataPort; }
  regs::addr_t CompareBaseAddrGet() override { return board::kComparePort; }
  regs::addr_t AuxBaseAddrGet() override { return board::kAuxPort; }
  const char* JobInfoStringGet(int index) override {
    auto it = jobInfo.find(index);
    return it == jobInfo.end() ? "" : it->second.c_str();
  }
  int SysParamGet(int index) override {
    auto it = sysParams.find(index);
    return it == sysParams.end() ? 0 : it->second;
  }
  regs::addr_t SingleSktBaseAddrGet() override { return board::kSingleDataPort; }
  void PinConfigInit(int) override {}
  int SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                       uint16_t data) override {
    failReports.push_back({op, dutMask, address, data});
    return failAnswer;
  }
  int BlockEnableGet(int list, uint32_t block) override { return BlockEnabled(list, block) ? 1 : 0; }
  void BlockEnableSet(int list, uint32_t block, int on) override {
    if (on)
      disabled_.erase({list, block});
    else
      disabled_.insert({list, block});
  }
  void HWOptionSet(int) override {}
  void* MemAlloc(uint32_t bytes) override {
    if (allocsLeft == 0) return nullptr;
    if (allocsLeft > 0) --allocsLeft;
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) allocs_[p] = bytes;
    return p;
  }
  void MemFree(void* p) override {
    if (!p) return;
    EXPECT_EQ(allocs_.erase(p), 1u) << "MemFree of a block the host did not hand out";
    std::free(p);
  }
  int SFValueGet(const char* name, uint32_t* value) override {
    settingReads.push_back(name);
    auto it = settings.find(name);
    if (it == settings.end()) return 0;
    *value = it->second;
    return 1;
  }
  // As the simulated host lays it out: the bytes, then zeros.
  int SFDataGet(const char* name, void** data) override {
    auto it = dataSettings.find(name);
    if (it == dataSettings.end()) return 0;
    const size_t bytes = std::max<size_t>(sim::SimHost::kDataSettingBytes, it->second.size() + 1);
    void* p = MemAlloc(static_cast<uint32_t>(bytes));
    if (!p) return 0;
    std::memset(p, 0, bytes);
    if (!it->second.empty()) std::memcpy(p, it->second.data(), it->second.size());
    *data = p;
    return 1;
  }
  void EvtLogWrite(const char* line) override { evtLog.push_back(line ? line : ""); }
  int PinExistChk(int) override { return 1; }
  [[noreturn]] void ErrorRaise(uint32_t code, uint16_t line, const char* file, const char* msg) override {
    HostError e{};
    e.code = code;
    e.line = line;
    std::snprintf(e.file, sizeof e.file, "%s", file ? file : "");
    std::snprintf(e.msg, sizeof e.msg, "%s", msg ? msg : "");
    errors.push_back(e);
    throw e;
  }
  void SocketStateSet(int, int) override {}
  const uint32_t* CurrentOpGet() override { return currentOp; }
  int SocketStateGet(int) override { return 1; }
  uint32_t WorkSpaceGet(void** out) override {
    *out = workSpace.empty() ? nullptr : workSpace.data();
    return static_cast<uint32_t>(workSpace.size());
  }
  uint32_t ImageDataRead(uint32_t offset, void** buffer, uint32_t length) override {
    if (offset >= image.size()) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, image.size() - offset));
    std::memcpy(*buffer, image.data() + offset, n);
    return n;
  }
  void ReadPhaseSet(int) override {}
  regs::addr_t FPGARegPtrGet(int index) override { return board::HostRegAddr(index); }
  void BBScanStateSet(int) override {}
  void DevActiveSet(int) override {}
  void BlockEnableCommit() override { ++commits; }
  int JobTypeGet() override { return jobType; }
  int ImageStreamCtl(int, int*, uint32_t*, uint32_t*) override { return 0; }

 private:
  std::map<void*, uint32_t> allocs_;
  std::set<std::pair<int, uint32_t>> disabled_;
};

// Registers a FakeHost with the module's wrapper on a plain register file for
// the life of the scope, with the given DUTs active, and restores the
// wrapper afterwards.
class FakeHostScope {
 public:
  explicit FakeHostScope(FakeHost& host, uint16_t activeDuts = 0xF)
      : savedApi_(LM_Phapi::m_flashapi_p),
        savedBus_(simbus::attached()), savedImmr_(regs::immr()),
        savedBlocks_(LM_Phapi::AlignedBufBlocksGet()) {
    simbus::attach(&regs_);
    simbus::set_immr(board::kImmr);
    SetActiveDuts(activeDuts);
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = false;
    LM_Phapi::LMRegisterAPI(&host);
  }
  ~FakeHostScope() {
    while (LM_Phapi::AlignedBufBlocksGet() > savedBlocks_) LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::m_flashapi_p = savedApi_;
    LM_Phapi::m_initialized = false;
    simbus::attach(savedBus_);
    simbus::set_immr(savedImmr_);
  }
  FakeHostScope(const FakeHostScope&) = delete;
  FakeHostScope& operator=(const FakeHostScope&) = delete;

  void SetActiveDuts(uint16_t mask) {
    uint32_t& v = regs_.at(board::HostRegAddr(6));
    v = (v & 0x0FFFu) | (static_cast<uint32_t>(mask & 0xF) << 12);
  }
  int BlocksAtStart() const { return savedBlocks_; }

 private:
  sim::RegFile regs_;
  FlashProgAPI* savedApi_;
  simbus::Bus* savedBus_;
  uint32_t savedImmr_;
  int savedBlocks_;
};

// Runs stmt, expecting a host error with the code; returns it (code 0 when
// none was raised).
template <class F>
HostError RaisedBy(F&& stmt) {
  try {
    stmt();
  } catch (const HostError& e) {
    return e;
  }
  return HostError{};
}
