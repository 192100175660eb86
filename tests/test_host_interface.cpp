// The host's programmer API as the module calls it: every operation's name,
// argument order, types and result, pinned so that a widened or reordered
// call breaks the build instead of losing a real host's answer. The
// simulated host overrides exactly these forms.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "core/FlashProgAPI.h"
#include "sim/sim_host.h"

namespace {

template <typename Got, typename Want>
constexpr bool Same() {
  return std::is_same_v<Got, Want>;
}
template <typename Class, typename Fn>
using Member = Fn Class::*;

#define HOST_CALL(name, type)                                                    \
  static_assert(Same<decltype(&FlashProgAPI::name), Member<FlashProgAPI, type>>(), #name); \
  static_assert(Same<decltype(&sim::SimHost::name), Member<sim::SimHost, type>>(), "sim " #name)

using AddrFn = regs::addr_t();
HOST_CALL(PinLevelSet, void(int, int, int, int));
HOST_CALL(SysEvtGet, int());
HOST_CALL(PinModeSet, void(int, int, int));
HOST_CALL(DelayUs, void(uint32_t));
HOST_CALL(DelayMs, void(uint32_t));
HOST_CALL(BaseAddrGet, AddrFn);
HOST_CALL(GangSktBaseAddrGet, AddrFn);
HOST_CALL(CompareBaseAddrGet, AddrFn);
HOST_CALL(AuxBaseAddrGet, AddrFn);
HOST_CALL(JobInfoStringGet, const char*(int));
HOST_CALL(SysParamGet, int(int));
HOST_CALL(SingleSktBaseAddrGet, AddrFn);
HOST_CALL(PinConfigInit, void(int));
HOST_CALL(SocketFailReport, int(AlgorithmTypes::DEV_OP_E, uint8_t, uint32_t, uint16_t));
HOST_CALL(BlockEnableGet, int(int, uint32_t));
HOST_CALL(BlockEnableSet, void(int, uint32_t, int));
HOST_CALL(HWOptionSet, void(int));
HOST_CALL(MemAlloc, void*(uint32_t));
HOST_CALL(MemFree, void(void*));
HOST_CALL(SFValueGet, int(const char*, uint32_t*));
HOST_CALL(SFDataGet, int(const char*, void**));
HOST_CALL(EvtLogWrite, void(const char*));
HOST_CALL(PinExistChk, int(int));
HOST_CALL(ErrorRaise, void(uint32_t, uint16_t, const char*, const char*));
HOST_CALL(SocketStateSet, void(int, int));
HOST_CALL(CurrentOpGet, const uint32_t*());
HOST_CALL(SocketStateGet, int(int));
HOST_CALL(WorkSpaceGet, uint32_t(void**));
HOST_CALL(ImageDataRead, uint32_t(uint32_t, void**, uint32_t));
HOST_CALL(ReadPhaseSet, void(int));
HOST_CALL(FPGARegPtrGet, regs::addr_t(int));
HOST_CALL(BBScanStateSet, void(int));
HOST_CALL(DevActiveSet, void(int));
HOST_CALL(BlockEnableCommit, void());
HOST_CALL(JobTypeGet, int());
HOST_CALL(ImageStreamCtl, int(int, int*, uint32_t*, uint32_t*));
// The ProgAPI part of the table.
static_assert(Same<decltype(&FlashProgAPI::PowerSupply1Set), Member<ProgAPI, void(uint16_t, int)>>());
static_assert(Same<decltype(&FlashProgAPI::PowerSupply2Set), Member<ProgAPI, void(uint16_t, int)>>());
static_assert(Same<decltype(&FlashProgAPI::PowerSupply3Set), Member<ProgAPI, void(uint16_t, int)>>());
#undef HOST_CALL

// ulong and uint of the controller are 32 bits: the pinned forms keep them.
static_assert(sizeof(uint32_t) == 4 && sizeof(uint16_t) == 2);

}  // namespace

// A data setting through the two-argument call: a caller that takes a fixed
// count from a short setting reads the setting's bytes and the host's zeros,
// never past the buffer; an absent one leaves the pointer alone.
TEST(HostInterface, DataSettingWithoutALength) {
  sim::SimHost host;
  host.SetSetting("EPIAInf1", "abc");
  host.SetSetting("Long", std::string(700, 'x'));
  void* d = nullptr;
  ASSERT_EQ(host.SFDataGet("EPIAInf1", &d), 1);
  uint8_t got[252];
  std::memcpy(got, d, sizeof got);
  host.MemFree(d);
  uint8_t want[252] = {'a', 'b', 'c'};
  EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
  ASSERT_EQ(host.SFDataGet("Long", &d), 1);
  EXPECT_EQ(std::strlen(static_cast<const char*>(d)), 700u);
  host.MemFree(d);
  EXPECT_EQ(host.LiveMemAllocs(), 0);
}

// A module fault that selects a block far off any device must not make the
// simulated host's lists grow to gigabytes: the call is counted instead.
TEST(HostInterface, SelectionOfABlockOffEveryDeviceIsCountedNotKept) {
  sim::SimHost host;
  host.BlockEnableSet(1, 0xFFFFFFFFu, 0);
  host.BlockEnableSet(0, sim::SimHost::kMaxListBlocks, 0);
  EXPECT_EQ(host.offRangeBlockSelections, 2u);
  EXPECT_NE(host.BlockEnableGet(1, 0xFFFFFFFFu), 0);
  host.BlockEnableSet(1, 1023, 0);
  EXPECT_EQ(host.BlockEnableGet(1, 1023), 0);
}
