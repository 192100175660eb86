// Fixtures for tests of the module's wrapper and process: a simulated host
// on a plain register file, registered with the wrapper.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/LM_Phapi.h"
#include "platform/ose_sim.h"
#include "platform/sim_bus.h"
#include "sim/reg_file.h"
#include "sim/sim_host.h"

// The host error `op` raised, if any.
inline bool RaisedBy(const std::function<void()>& op, HostError* out) {
  try {
    op();
  } catch (const HostError& e) {
    *out = e;
    return true;
  }
  return false;
}

// Expects `stmt` to raise a host error with the given code.
#define EXPECT_HOST_ERROR(host, code_, stmt)                               \
  do {                                                                     \
    HostError e_{};                                                        \
    EXPECT_TRUE(RaisedBy([&] { stmt; }, &e_)) << "no error raised by " #stmt; \
    EXPECT_EQ(e_.code, static_cast<uint32_t>(code_)) << e_.msg;            \
  } while (0)

class WrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = false;
    simbus::attach(&regs_);
    simbus::set_immr(board::kImmr);
    host_.ApplySockets();
  }
  void TearDown() override {
    while (LM_Phapi::AlignedBufBlocksGet() > baseBlocks_) LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_initialized = false;
    simbus::attach(nullptr);
  }
  void Register() { LM_Phapi::LMRegisterAPI(&host_); }

  sim::RegFile regs_;
  sim::SimHost host_;
  int baseBlocks_ = LM_Phapi::AlignedBufBlocksGet();
};
