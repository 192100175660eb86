// Target backend of the register facade: uncached volatile accesses.
#include "platform/regs.h"

namespace regs {
uint8_t rd8(addr_t a) { return *reinterpret_cast<volatile uint8_t*>(a); }
uint16_t rd16(addr_t a) { return *reinterpret_cast<volatile uint16_t*>(a); }
uint32_t rd32(addr_t a) { return *reinterpret_cast<volatile uint32_t*>(a); }
void wr8(addr_t a, uint8_t v) { *reinterpret_cast<volatile uint8_t*>(a) = v; }
void wr16(addr_t a, uint16_t v) { *reinterpret_cast<volatile uint16_t*>(a) = v; }
void wr32(addr_t a, uint32_t v) { *reinterpret_cast<volatile uint32_t*>(a) = v; }
// The port address stays fixed while src advances, so n halfwords go to one register in order. The
// volatile pointer keeps the compiler from merging the stores into the last one.
void wr16_rep(addr_t port, const uint16_t* src, size_t n) {
  volatile uint16_t* p = reinterpret_cast<volatile uint16_t*>(port);
  for (size_t i = 0; i < n; ++i) *p = src[i];
}
void rd16_rep(addr_t port, uint16_t* dst, size_t n) {
  volatile uint16_t* p = reinterpret_cast<volatile uint16_t*>(port);
  for (size_t i = 0; i < n; ++i) dst[i] = *p;
}
uint32_t immr() {
  uint32_t v;
  __asm__ volatile("mfspr %0, 638" : "=r"(v));
  return v;
}
uint32_t pvr() {
  uint32_t v;
  __asm__ volatile("mfspr %0, 287" : "=r"(v));
  return v;
}
// first steps by lineBytes, which must match the core's cache line size or lines are skipped. The
// closing sync waits until the flushes are done.
void dcache_flush_lines(addr_t first, size_t lines, uint32_t lineBytes) {
  for (size_t i = 0; i < lines; ++i, first += lineBytes) __asm__ volatile("dcbf 0,%0" ::"r"(first) : "memory");
  __asm__ volatile("sync" ::: "memory");
}
void pause(uint32_t n) {
  // The volatile counter keeps this otherwise empty loop from being optimised away.
  for (volatile uint32_t i = 0; i < n; i = i + 1) {
  }
}
// Returns the whole MSR from before the change, so pairs nest: 0x9002 is written back as 0x1002,
// and an inner call then returns 0x1002, whose restore leaves interrupts off.
uint32_t irq_disable() {
  uint32_t msr;
  __asm__ volatile("mfmsr %0" : "=r"(msr));
  __asm__ volatile("mtmsr %0" ::"r"(msr & ~0x8000u) : "memory");  // clear EE
  return msr;
}
void irq_restore(uint32_t msr) { __asm__ volatile("mtmsr %0" ::"r"(msr) : "memory"); }
}  // namespace regs
