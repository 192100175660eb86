// Memory-mapped register and bus access.
// Target backend: volatile accesses at the real addresses.
// Simulation backend: every access is routed to the simulated board.
#pragma once
#include <cstddef>
#include <cstdint>

namespace regs {

using addr_t = uintptr_t;

uint8_t rd8(addr_t a);
uint16_t rd16(addr_t a);
uint32_t rd32(addr_t a);
void wr8(addr_t a, uint8_t v);
void wr16(addr_t a, uint16_t v);
void wr32(addr_t a, uint32_t v);

// Repeated accesses to one port (a FIFO-like data register).
void wr16_rep(addr_t port, const uint16_t* src, size_t n);
void rd16_rep(addr_t port, uint16_t* dst, size_t n);

// Upper 16 bits: base of the controller's internal register block.
uint32_t immr();

// Busy pause of n empty loop passes that the compiler keeps.
void pause(uint32_t n);

// Processor version register.
uint32_t pvr();
// Writes back and invalidates `lines` data-cache lines of `lineBytes` from
// the line at `first`, and waits until that is done.
void dcache_flush_lines(addr_t first, size_t lines, uint32_t lineBytes);

// Interrupt masking around timing-critical bus sequences.
uint32_t irq_disable();
void irq_restore(uint32_t state);

class IrqLock {
 public:
  explicit IrqLock(bool on) : on_(on), state_(on ? irq_disable() : 0) {}
  ~IrqLock() { Release(); }
  // Ends the lock before the scope does.
  void Release() {
    if (on_) irq_restore(state_);
    on_ = false;
  }
  IrqLock(const IrqLock&) = delete;
  IrqLock& operator=(const IrqLock&) = delete;
 private:
  bool on_;
  uint32_t state_;
};

// A register of width T at a bus address.
template <class T>
struct Reg {
  addr_t addr = 0;
  Reg() = default;
  explicit Reg(addr_t a) : addr(a) {}
  explicit operator bool() const { return addr != 0; }
  T rd() const;
  void wr(T v) const;
  void set(T bits) const { wr(static_cast<T>(rd() | bits)); }
  void clr(T bits) const { wr(static_cast<T>(rd() & ~bits)); }
  Reg at(addr_t byteOffset) const { return Reg(addr + byteOffset); }
};
template <> inline uint8_t Reg<uint8_t>::rd() const { return rd8(addr); }
template <> inline uint16_t Reg<uint16_t>::rd() const { return rd16(addr); }
template <> inline uint32_t Reg<uint32_t>::rd() const { return rd32(addr); }
template <> inline void Reg<uint8_t>::wr(uint8_t v) const { wr8(addr, v); }
template <> inline void Reg<uint16_t>::wr(uint16_t v) const { wr16(addr, v); }
template <> inline void Reg<uint32_t>::wr(uint32_t v) const { wr32(addr, v); }

using Reg8 = Reg<uint8_t>;
using Reg16 = Reg<uint16_t>;
using Reg32 = Reg<uint32_t>;

}  // namespace regs
