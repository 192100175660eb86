// Bus addresses of the simulated programmer board. The simulated host hands
// these out (FPGARegPtrGet, the data-port getters); the simulated board
// decodes them.
#pragma once
#include <cstdint>
#include "platform/regs.h"

namespace board {

// The controller's internal register block (immr() upper half).
constexpr uint32_t kImmr = 0xFF000000u;
constexpr regs::addr_t kImmrBase = 0xFF000000u;
// Memory-controller chip selects: BRn at base + 0x100 + 8n, ORn at BRn + 4.
constexpr regs::addr_t kCsBr(int n) { return kImmrBase + 0x100 + 8u * n; }
constexpr regs::addr_t kCsOr(int n) { return kImmrBase + 0x104 + 8u * n; }
// The FPGA sits on chip select 3.
constexpr int kFpgaChipSelect = 3;

// FPGA engine window (its base W is the control register's 64 KB page).
constexpr regs::addr_t kFpgaWindow = 0xFA400000u;
constexpr regs::addr_t kFpgaWindowSize = 0x20000u;
// Control register (host index 4) is the window base itself.
// The other host register indices: W + 0x200 + 4 * index.
constexpr regs::addr_t HostRegAddr(int index) {
  return index == 4 ? kFpgaWindow : kFpgaWindow + 0x200 + 4u * static_cast<unsigned>(index);
}
constexpr int kHostRegCount = 32;
// Data ports.
constexpr regs::addr_t kBasePort = kFpgaWindow + 0x100;
constexpr regs::addr_t kSingleDataPort = kFpgaWindow + 0x104;
constexpr regs::addr_t kGangDataPort = kFpgaWindow + 0x108;
constexpr regs::addr_t kComparePort = kFpgaWindow + 0x10C;
constexpr regs::addr_t kAuxPort = kFpgaWindow + 0x110;  // compare mask
// Scope trigger: DUT control register's 64 KB page + 0xC.
constexpr regs::addr_t kScopePin = kFpgaWindow + 0xC;

// Fixed board registers of the stream (Zephyr-Feed) engine, on chip select 4.
constexpr regs::addr_t kZfFixedBase = 0xFA800000u;
constexpr int kZfChipSelect = 4;
constexpr regs::addr_t kZfStreamCtl = kZfFixedBase + 0x218;
constexpr regs::addr_t kZfStreamLen1 = kZfFixedBase + 0x228;
constexpr regs::addr_t kZfStreamLen2 = kZfFixedBase + 0x240;
// The page RAM as the CPU sees it (also at W + 0x18000 on stream engines).
constexpr regs::addr_t kZfPageRam = kZfFixedBase + 0x24000;
constexpr uint32_t kZfPageRamSize = 0x4800;
constexpr regs::addr_t kZfFixedSize = 0x24000 + kZfPageRamSize;

// CPM timer 1 counter (16 bits, 1 MHz) in the internal register block.
constexpr regs::addr_t kCpmTimer1Counter = kImmrBase + 0x99C;
constexpr regs::addr_t kImmrSize = 0x4000;

}  // namespace board
