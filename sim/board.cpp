/*
 * Turns CPU accesses on the simulated bus into register, FPGA engine or NAND activity and charges
 * their cost in virtual time. An access is decoded to a region and an offset, the clock moves on,
 * and then the engine or the internal register block handles it; a refused access is recorded as
 * unmapped. The option registers in cs_ set the time charged for the two external regions, so
 * whatever changes cs_ must refresh the cached costs. Block transfers to the data ports bypass the
 * per-word path when no stuck bits are set.
 */
#include "sim/board.h"

namespace sim {

namespace {
std::array<std::unique_ptr<NandDevice>, Board::kDuts> MakeDuts(const NandGeometry& g, const NandTimings& t) {
  std::array<std::unique_ptr<NandDevice>, Board::kDuts> d;
  for (auto& p : d) p.reset(new NandDevice(g, t));
  return d;
}
std::array<NandDevice*, Board::kDuts> Ptrs(const std::array<std::unique_ptr<NandDevice>, Board::kDuts>& d) {
  return {d[0].get(), d[1].get(), d[2].get(), d[3].get()};
}
constexpr uint32_t kCpmTimerOff = static_cast<uint32_t>(board::kCpmTimer1Counter - board::kImmrBase);
// Where the controller's internal block sits on the real board; its timer is
// also answered there.
constexpr regs::addr_t kBoardTimerAlias = 0xFA20099Cu;
}  // namespace

// The engine borrows raw pointers to devices the board owns. This relies on duts_ being declared
// before engine_, so the devices are built first and destroyed last.
Board::Board(EngineId engine, const NandGeometry& geometry, const NandTimings& timings)
    : duts_(MakeDuts(geometry, timings)), engine_(Ptrs(duts_)) {
  engine_.IdSet(engine);
  // Boot flash on CS0; the FPGA window on CS3 (4 MB); the stream page on CS4.
  cs_[0][0] = 0xFE000001u;
  cs_[0][1] = 0xFE000000u | (4u << 4);
  cs_[board::kFpgaChipSelect][0] = static_cast<uint32_t>(board::kFpgaWindow) | 1u;
  cs_[board::kFpgaChipSelect][1] = 0xFFC00000u | (kDefaultWaitStates << 4);
  cs_[board::kZfChipSelect][0] = static_cast<uint32_t>(board::kZfFixedBase) | 1u;
  cs_[board::kZfChipSelect][1] = 0xFFF00000u | (kDefaultWaitStates << 4);
  // Must follow the register setup: the cached costs start at 0 and would leave accesses to both
  // regions free of charge.
  CostsUpdate();
}

Board::~Board() {
  // Detaches only if this board is still the attached one, so destroying an old board does not cut
  // off its successor.
  if (simbus::attached() == this) simbus::attach(nullptr);
}

void Board::Attach() {
  simbus::attach(this);
  simbus::set_immr(board::kImmr);
}

void Board::HostPinLevelSet(int pin, int level) {
  if (pin == 8 || pin == 4) engine_.HostChipEnableSet(level == 0);
}

void Board::CsSet(int n, uint32_t br, uint32_t orv) {
  cs_[n & 7][0] = br;
  cs_[n & 7][1] = orv;
  CostsUpdate();
}

// Masking the value here lets read() OR it in without touching other bits. With mask 0x0F and
// value 0x35, 0x05 is stored, and a register holding 0xA0 then reads as 0xA5. The key is the exact
// address of the access.
void Board::StuckBitsSet(regs::addr_t a, uint32_t mask, uint32_t value) { stuck_[a] = {mask, value & mask}; }

Board::Region Board::Decode(regs::addr_t a, uint32_t* off) const {
  // One comparison covers both ends of the range: with unsigned addresses, one below the base
  // wraps to a huge difference and fails.
  if (a - board::kFpgaWindow < board::kFpgaWindowSize) {
    *off = static_cast<uint32_t>(a - board::kFpgaWindow);
    return Region::Window;
  }
  if (a - board::kZfFixedBase < board::kZfFixedSize) {
    *off = static_cast<uint32_t>(a - board::kZfFixedBase);
    return Region::Fixed;
  }
  if (a - board::kImmrBase < board::kImmrSize) {
    *off = static_cast<uint32_t>(a - board::kImmrBase);
    return Region::Internal;
  }
  if (a == kBoardTimerAlias) {
    *off = kCpmTimerOff;
    return Region::Internal;
  }
  return Region::None;
}

void Board::CostsUpdate() {
  windowNs_ = AccessNs(board::kFpgaChipSelect);
  fixedNs_ = AccessNs(board::kZfChipSelect);
}

void Board::Unmapped(regs::addr_t a) {
  ++unmapped_;
  lastUnmapped_ = a;
}

uint32_t Board::InternalRead(uint32_t off, int width) {
  // Each chip select takes 8 bytes, base register first. Offset 0x11C gives index 3 and has bit 2
  // set, so it is the option register of CS3.
  if (off >= 0x100 && off < 0x140 && width == 32) return cs_[(off - 0x100) / 8][(off & 4) ? 1 : 0];
  if (off == kCpmTimerOff && width == 16) return static_cast<uint32_t>(simbus::now_ns() / 1000) & 0xFFFF;
  // The key combines offset and width, so a value written with 16 bits is not seen by a 32-bit
  // read of the same offset; that read gives 0 until a 32-bit write.
  auto it = internal_.find(static_cast<uint64_t>(off) << 8 | static_cast<uint64_t>(width));
  return it == internal_.end() ? 0 : it->second;
}

void Board::InternalWrite(uint32_t off, int width, uint32_t v) {
  if (off >= 0x100 && off < 0x140 && width == 32) {
    cs_[(off - 0x100) / 8][(off & 4) ? 1 : 0] = v;
    CostsUpdate();
    return;
  }
  internal_[static_cast<uint64_t>(off) << 8 | static_cast<uint64_t>(width)] = v;
}

uint32_t Board::read(regs::addr_t a, int width) {
  ++accesses_;
  uint32_t off = 0;
  Region r = Decode(a, &off);
  // Time is charged before the access takes effect, so the engine samples the clock at the end of
  // the bus cycle.
  simbus::advance_ns(RegionNs(r));
  uint32_t v = 0;
  bool ok = true;
  switch (r) {
    case Region::Window: ok = engine_.WindowRead(off, width, &v); break;
    case Region::Fixed: ok = engine_.FixedRead(off, width, &v); break;
    case Region::Internal: v = InternalRead(off, width); break;
    case Region::None: ok = false; break;
  }
  if (!ok) {
    Unmapped(a);
    return 0;
  }
  // Applied after the real read, so side effects such as a NAND read cycle still happen. A refused
  // access has already returned 0 and is not altered.
  if (!stuck_.empty()) {
    auto it = stuck_.find(a);
    if (it != stuck_.end()) v = (v & ~it->second.first) | it->second.second;
  }
  if (width == 8) return v & 0xFF;
  if (width == 16) return v & 0xFFFF;
  return v;
}

void Board::write(regs::addr_t a, int width, uint32_t v) {
  ++accesses_;
  uint32_t off = 0;
  Region r = Decode(a, &off);
  simbus::advance_ns(RegionNs(r));
  bool ok = true;
  switch (r) {
    case Region::Window: ok = engine_.WindowWrite(off, width, v); break;
    case Region::Fixed: ok = engine_.FixedWrite(off, width, v); break;
    case Region::Internal: InternalWrite(off, width, v); break;
    case Region::None: ok = false; break;
  }
  if (!ok) Unmapped(a);
}

void Board::write16_rep(regs::addr_t port, const uint16_t* src, size_t n) {
  uint32_t off = 0;
  // Only the two data ports have a block path in the engine. Everything else, and any board with
  // stuck bits, goes through the base class.
  if (Decode(port, &off) != Region::Window || (off != 0x104 && off != 0x108) || !stuck_.empty()) {
    simbus::Bus::write16_rep(port, src, n);
    return;
  }
  accesses_ += n;
  simbus::advance_ns(RegionNs(Region::Window) * n);
  engine_.WindowWriteRep(off, src, n);
}

void Board::read16_rep(regs::addr_t port, uint16_t* dst, size_t n) {
  uint32_t off = 0;
  // The gang port is left out here because its reads return match flags for each word, not data.
  if (Decode(port, &off) != Region::Window || off != 0x104 || !stuck_.empty()) {
    simbus::Bus::read16_rep(port, dst, n);
    return;
  }
  accesses_ += n;
  simbus::advance_ns(RegionNs(Region::Window) * n);
  engine_.WindowReadRep(off, dst, n);
}

}  // namespace sim
