// Simulation backend of the register facade: every access goes to the
// attached simulated board.
#include <atomic>
#include <vector>

#include "platform/regs.h"
#include "platform/sim_bus.h"

namespace {
simbus::Bus* g_bus = nullptr;
uint32_t g_immr = 0;
std::atomic<bool> g_irq_masked{false};
uint32_t g_pvr = 0x00500000u;  // an MPC8xx core
std::vector<simbus::CacheFlush> g_flushes;
std::atomic<uint64_t> g_unrouted{0};
std::atomic<uint64_t> g_now_ns{0};

uint32_t rd(regs::addr_t a, int w) {
  if (!g_bus) { ++g_unrouted; return 0; }
  return g_bus->read(a, w);
}
void wr(regs::addr_t a, int w, uint32_t v) {
  if (!g_bus) { ++g_unrouted; return; }
  g_bus->write(a, w, v);
}
}  // namespace

namespace simbus {
void attach(Bus* bus) { g_bus = bus; }
Bus* attached() { return g_bus; }
uint64_t unrouted_accesses() { return g_unrouted; }
void set_immr(uint32_t v) { g_immr = v; }
void set_pvr(uint32_t v) { g_pvr = v; }
std::vector<CacheFlush> take_cache_flushes() {
  std::vector<CacheFlush> v;
  v.swap(g_flushes);
  return v;
}
bool irq_masked() { return g_irq_masked.load(std::memory_order_relaxed); }
bool irq_masked_set(bool on) { return g_irq_masked.exchange(on, std::memory_order_relaxed); }
uint64_t now_ns() { return g_now_ns.load(std::memory_order_relaxed); }
void advance_ns(uint64_t ns) { g_now_ns.fetch_add(ns, std::memory_order_relaxed); }
void reset_clock() { g_now_ns = 0; }
}  // namespace simbus

namespace regs {
uint8_t rd8(addr_t a) { return static_cast<uint8_t>(rd(a, 8)); }
uint16_t rd16(addr_t a) { return static_cast<uint16_t>(rd(a, 16)); }
uint32_t rd32(addr_t a) { return rd(a, 32); }
void wr8(addr_t a, uint8_t v) { wr(a, 8, v); }
void wr16(addr_t a, uint16_t v) { wr(a, 16, v); }
void wr32(addr_t a, uint32_t v) { wr(a, 32, v); }
void wr16_rep(addr_t port, const uint16_t* src, size_t n) {
  if (!g_bus) { g_unrouted += n; return; }
  g_bus->write16_rep(port, src, n);
}
void rd16_rep(addr_t port, uint16_t* dst, size_t n) {
  if (!g_bus) {
    g_unrouted += n;
    for (size_t i = 0; i < n; ++i) dst[i] = 0;
    return;
  }
  g_bus->read16_rep(port, dst, n);
}
uint32_t immr() { return g_immr; }
void pause(uint32_t n) {
  simbus::advance_ns(static_cast<uint64_t>(n) * simbus::kPausePassNs);
}
uint32_t pvr() { return g_pvr; }
// Host memory has no cache to flush; the request is kept for tests.
void dcache_flush_lines(addr_t first, size_t lines, uint32_t lineBytes) {
  g_flushes.push_back({first, lines, lineBytes});
}
// The simulated controller's external-interrupt enable (MSR[EE]); the
// simulated devices read it to count the cycles made with interrupts off.
uint32_t irq_disable() { return simbus::irq_masked_set(true) ? 1u : 0u; }
void irq_restore(uint32_t state) { simbus::irq_masked_set(state != 0); }
}  // namespace regs
