// Simulation backend hooks: what the simulated board plugs into the facades.
// Only the simulation and tests include this; module code never does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/regs.h"

namespace simbus {

// The simulated board: receives every register access of the module.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint32_t read(regs::addr_t a, int width) = 0;
  virtual void write(regs::addr_t a, int width, uint32_t v) = 0;
  virtual void write16_rep(regs::addr_t port, const uint16_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) write(port, 16, src[i]);
  }
  virtual void read16_rep(regs::addr_t port, uint16_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(read(port, 16));
  }
};

// NULL detaches; accesses without a bus read 0 and are dropped (and counted).
void attach(Bus* bus);
Bus* attached();
uint64_t unrouted_accesses();

// Value returned by immr(); upper 16 bits are the internal block's base.
void set_immr(uint32_t v);

// Processor version register of the simulated controller.
void set_pvr(uint32_t v);
// Data-cache flushes since the last call, oldest first.
struct CacheFlush {
  regs::addr_t first;
  size_t lines;
  uint32_t lineBytes;
};
std::vector<CacheFlush> take_cache_flushes();

// External interrupts of the simulated controller: masked by
// regs::irq_disable, as MSR[EE] clear on the target. The setter returns the
// previous state.
bool irq_masked();
bool irq_masked_set(bool on);

// Virtual clock shared by the OSE layer, the bus and the simulated devices.
uint64_t now_ns();
void advance_ns(uint64_t ns);
void reset_clock();

// Cost of one empty pause-loop pass on the simulated controller.
constexpr uint64_t kPausePassNs = 10;

}  // namespace simbus
