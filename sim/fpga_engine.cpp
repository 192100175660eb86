/*
 * Simulates the FPGA that sits between the CPU and four NAND devices. CPU accesses arrive through
 * the window and fixed-page handlers and end in plain registers, in buffer memory, or as NAND
 * cycles on the enabled devices. A start written to the control register runs a whole program or
 * compare at once with computed timestamps and stores only its end time; status reads show busy
 * until the virtual clock gets there. Before a start, the host must have filled the page and
 * address buffers, set the count and start registers and switched the lines to the engine. Stream
 * loads fill the page RAM of the stream engines in the same way: data at once, busy time
 * afterwards.
 */
#include "sim/fpga_engine.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>

#include "platform/sim_bus.h"

namespace sim {

namespace {
constexpr uint32_t kBramSize = 0x2000;
// 255 records of 4 bytes take 1020 bytes, which fits the 0x2000-byte error buffer.
constexpr uint32_t kMaxErrRecords = 255;
constexpr uint64_t kNandCycleNs = 25;

// Host register window.
constexpr uint32_t kHostRegBase = 0x200;
constexpr uint32_t kStreamWrAddr = 0x250;

// Index of the host registers the engine gives a meaning.
enum : int {
  kModeCfg = 5,
  kDutCtrl = 6,
  kOverride = 7,
  kLegacy = 8,
  kLegacy2 = 9,
  kIdent = 12,
  kReadBack0 = 13,
  kMode = 26,
};

constexpr uint32_t kStreamPage = 0x000;
constexpr uint32_t kStreamPageSize = 0x1000;
constexpr uint32_t kStreamCtl = 0x218;
constexpr uint32_t kFixedPageRam = 0x24000;

// Big-endian load, matching the CPU's view of the buffers. A size other than 4 or 2 reads a single
// byte.
inline uint32_t Be(const uint8_t* p, int bytes) {
  if (bytes == 4)
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
  if (bytes == 2) return static_cast<uint32_t>(p[0]) << 8 | p[1];
  return p[0];
}
inline void BePut(uint8_t* p, int bytes, uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}
int Bits(uint32_t v) { return static_cast<int>(std::bitset<32>(v).count()); }
}  // namespace

// Accepts a preset name or "version[:revision]", with the number base taken from the prefix.
// "0xF116" gives revision 0, and "0xF116:7" gives revision 7. Missing digits, trailing text or a
// value out of range return false and leave *out untouched.
bool EngineIdParse(const std::string& text, EngineId* out) {
  struct Named {
    const char* name;
    EngineId id;
  };
  static const Named names[] = {{"standard", engines::kStandard},
                                {"accelerated", engines::kAccelerated},
                                {"biterror", engines::kBitError},
                                {"zf", engines::kZephyrFeed},
                                {"zf-old", engines::kZephyrFeedOld}};
  for (const auto& n : names)
    if (text == n.name) {
      *out = n.id;
      return true;
    }
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (end == text.c_str() || v > 0xFFFF) return false;
  unsigned long r = 0;
  if (*end == ':') {
    const char* rs = end + 1;
    r = std::strtoul(rs, &end, 0);
    if (end == rs || r > 0xFF) return false;
  }
  if (*end) return false;
  *out = EngineId{static_cast<uint16_t>(v), static_cast<uint8_t>(r)};
  return true;
}

// The buffers get their sizes here, before IdSet builds a map that points to them and clears them.
// The device pointers are not owned.
FpgaEngine::FpgaEngine(const std::array<NandDevice*, kDuts>& duts)
    : bram_(kBramSize), addrBram_(kBramSize), bram2_(kBramSize), errBramMem_(kBramSize), pageRam_(kPageRamSize),
      fixed_(kStreamPageSize / 4) {
  for (int d = 0; d < kDuts; ++d) duts_[d] = duts[d];
  IdSet(engines::kAccelerated);
}

// Derives the feature flags from version and revision, then rebuilds the buffer map, which depends
// on them. For example, 0xF110 gains the second buffer at revision 4, the extra pins at 5 and the
// busy-wait register at 6. Sequencer registers and buffers are cleared, but host registers, the
// control word and the stream position keep their values.
void FpgaEngine::IdSet(EngineId id) {
  id_ = id;
  const uint16_t v = id.version;
  const uint8_t r = id.revision;
  accel_ = v == 0xF110 || v == 0xF111 || v == 0xF116 || v == 0xF112 || v == 0xF117;
  zf_ = v == 0xF112 || v == 0xF117;
  errBram_ = v == 0xF116 || v == 0xF117;
  secondBram_ = accel_ && !zf_ && r >= 4;
  dutPins_ = accel_ && !zf_ && r >= 5;
  busyWaitReg_ = ((v == 0xF110 || v == 0xF111) && r >= 6) || v == 0xF116;
  BramMapBuild();
  smCtrl_ = smCount_ = smStart_ = pinFunc_ = extPins_ = busyWait_ = zfStart_ = 0;
  sw_[0] = sw_[1] = sw_[2] = 0;
  EngineReset();
  for (auto* m : {&bram_, &addrBram_, &bram2_, &pageRam_}) std::fill(m->begin(), m->end(), 0);
}

// Starts from the selection in bits 12-15 of the DUT control register and removes sockets whose
// chip enable is inactive. In legacy mode with selection 0xF and low control bits 1101, only DUT 1
// stays enabled. Otherwise one host pin gates all four together.
uint8_t FpgaEngine::EnabledDuts() const {
  uint32_t en = (hr16_[kDutCtrl] >> 12) & 0xF;
  if (hr16_[kMode] & 0x100)
    en &= ~ctrl_ & 0xF;  // legacy chip enables, active low
  else if (!hostCeLow_)
    en = 0;
  // The extra pins work per socket and are active low too: a 1 in bits 16-19 takes DUT 0-3 out.
  if (dutPins_ && (hr16_[kModeCfg] & 0x4000) && (hr16_[kModeCfg] & 0x4)) en &= ~(extPins_ >> 16) & 0xF;
  return static_cast<uint8_t>(en);
}

// The sockets the host has selected, whatever their chip enables say. Those in this set but not in
// EnabledDuts() miss the bus cycle and are handled by Deselected().
uint8_t FpgaEngine::ActiveDuts() const { return static_cast<uint8_t>((hr16_[kDutCtrl] >> 12) & 0xF); }

uint32_t FpgaEngine::CleBit() const {
  if ((hr16_[kMode] & 0x100) || !accel_) return 0x10u;
  return wiring_.accelCle;
}

uint32_t FpgaEngine::AleBit() const {
  if ((hr16_[kMode] & 0x100) || !accel_) return 0x20u;
  return wiring_.accelAle;
}

// Accounts for a cycle that selected but not enabled sockets miss, and returns those sockets as a
// mask. A single gang read is not charged at once but held until the next cycle shows what it was.
// If the socket is enabled by then, or no longer selected, it counts as a read before the select;
// otherwise as a missed cycle. Each cycle must pass through here before it reaches the devices, or
// a held read would be judged too late.
uint8_t FpgaEngine::Deselected(uint8_t enabled, uint64_t n, bool read) {
  for (int d = 0; d < kDuts; ++d) {
    if (!(heldDeselectedRead_ & (1u << d))) continue;
    // A socket the host switched off meanwhile left the job before the
    // select: the read was the same pattern for it.
    if ((enabled & (1u << d)) || !(ActiveDuts() & (1u << d)))
      duts_[d]->ReadBeforeSelect();
    else
      duts_[d]->DeselectedCycle(1);
  }
  heldDeselectedRead_ = 0;
  const uint8_t off = static_cast<uint8_t>(ActiveDuts() & ~enabled);
  if (read && n == 1) {
    heldDeselectedRead_ = off;
    return off;
  }
  for (int d = 0; d < kDuts; ++d)
    if (off & (1u << d)) duts_[d]->DeselectedCycle(n);
  return off;
}

// Charges held reads as missed cycles without waiting for another bus cycle. Clearing the mask
// keeps Deselected() from counting them again.
void FpgaEngine::DeselectedReadsSettle() {
  for (int d = 0; d < kDuts; ++d)
    if (heldDeselectedRead_ & (1u << d)) duts_[d]->DeselectedCycle(1);
  heldDeselectedRead_ = 0;
}

// The sequencer can drive the devices only if the eight low data lines, both latch lines and the
// read and write enables are switched to it. Which latch bits are tested depends on the mode,
// through CleBit() and AleBit().
bool FpgaEngine::LinesOk() const {
  if ((sw_[0] & 0xFF) != 0xFF || !(sw_[1] & CleBit()) || !(sw_[1] & AleBit())) return false;
  // Read and write enable: the legacy control lines, the pins 5/9 and 6/10
  // (switch mask 3), or the pins 0xBB/0xBA (switch mask 2).
  if (hr16_[kMode] & 0x100) return (sw_[1] & 0xF0u) == 0xF0u;
  return (sw_[2] & 3u) == 3u || (sw_[1] & 0x0C000000u) == 0x0C000000u;
}

// --- CPU cycles -------------------------------------------------------------

bool FpgaEngine::CpuCycleBlocked() {
  // The hold bit is tested first, so a cycle that is blocked for both reasons is counted once, as
  // held. A blocked cycle reaches no device and uses no NAND time.
  if (hr32_[kLegacy] & 0x40) {
    ++cnt_.heldCycles;
    return true;
  }
  if (sw_[0] & 0xFFFF) {
    ++cnt_.cpuCyclesWhileEngineOwnsLines;
    return true;
  }
  return false;
}

void FpgaEngine::GangWrite(uint16_t v) {
  if (CpuCycleBlocked()) return;
  // Sampled once, so all devices see the cycle at the same moment; the cycle's own time is added
  // after the loop.
  const uint64_t t = simbus::now_ns();
  const uint8_t en = EnabledDuts();
  Deselected(en, 1);
  // Command latch wins when both latch bits are set.
  const bool cle = (ctrl_ & CleBit()) != 0;
  const bool ale = (ctrl_ & AleBit()) != 0;
  // Bits set here are replaced by the socket's own host register, which lets one write send
  // different bytes to each device. With v = 0x1234, an override of 0x00FF and a register value of
  // 0x00AB, that device gets 0x12AB.
  const uint16_t ovr = hr16_[kOverride];
  for (int d = 0; d < kDuts; ++d) {
    if (!(en & (1u << d))) continue;
    // Commands and addresses use the low 8 lines; data all the device has.
    const uint16_t b = static_cast<uint16_t>((v & ~ovr) | (hr16_[d] & ovr));
    if (cle)
      duts_[d]->Command(static_cast<uint8_t>(b), t);
    else if (ale)
      duts_[d]->Address(static_cast<uint8_t>(b), t);
    else
      duts_[d]->WriteData(b, t);
  }
  simbus::advance_ns(kNandCycleNs);
}

uint16_t FpgaEngine::GangRead() {
  if (CpuCycleBlocked()) return 0;
  const uint64_t t = simbus::now_ns();
  const uint8_t en = EnabledDuts();
  const bool perDut = (hr16_[kMode] & 0x8) != 0;
  // A deselected socket's bus floats: it never matches.
  uint16_t flags = Deselected(en, 1, true);
  for (int d = 0; d < kDuts; ++d) {
    if (!(en & (1u << d))) continue;
    uint16_t val = duts_[d]->ReadData(t);
    readback_[d] = val;
    uint16_t exp = perDut ? hr16_[d] : compare_;
    // Mask bits set to 1 are ignored. To poll for status bit 6, compare 0x40 with mask 0xFFBF: a
    // status of 0xE0 matches and 0x80 sets the DUT's flag.
    if ((val ^ exp) & ~mask_) flags = static_cast<uint16_t>(flags | (1u << d));
  }
  simbus::advance_ns(kNandCycleNs);
  return flags;
}

// Every enabled device gets the read cycle, so their column positions move together, but only the
// socket chosen in bits 8-9 supplies the result. The others can be read from the readback
// registers. If the chosen socket is not enabled, the result is 0.
uint16_t FpgaEngine::SingleRead() {
  if (CpuCycleBlocked()) return 0;
  const uint64_t t = simbus::now_ns();
  const uint8_t en = EnabledDuts();
  Deselected(en, 1);
  const int sel = (hr16_[kDutCtrl] >> 8) & 3;
  uint16_t out = 0;
  for (int d = 0; d < kDuts; ++d) {
    if (!(en & (1u << d))) continue;
    readback_[d] = duts_[d]->ReadData(t);
    if (d == sel) out = readback_[d];
  }
  simbus::advance_ns(kNandCycleNs);
  return out;
}

void FpgaEngine::WindowWriteRep(uint32_t off, const uint16_t* src, size_t n) {
  const bool dataPort = off == 0x104 || off == 0x108;
  // The block path covers plain data only. Latched commands or addresses, overrides and blocked
  // cycles need the per-word logic and its counters, so they take the slow loop.
  if (!dataPort || (ctrl_ & (CleBit() | AleBit())) || hr16_[kOverride] || (hr32_[kLegacy] & 0x40) ||
      (sw_[0] & 0xFFFF)) {
    for (size_t i = 0; i < n; ++i) WindowWrite(off, 16, src[i]);
    return;
  }
  const uint64_t t = simbus::now_ns();
  const uint8_t en = EnabledDuts();
  Deselected(en, n);
  // The devices' bus words, high byte first on a 16-bit bus.
  const bool w16 = duts_[0]->Geometry().busWidth == 16;
  // Holds one chunk: 512 bus words of up to 2 bytes.
  uint8_t bytes[1024];
  for (size_t done = 0; done < n;) {
    size_t k = std::min<size_t>(n - done, 512);
    for (size_t i = 0; i < k; ++i) {
      if (w16) {
        bytes[2 * i] = static_cast<uint8_t>(src[done + i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(src[done + i]);
      } else {
        bytes[i] = static_cast<uint8_t>(src[done + i]);
      }
    }
    for (int d = 0; d < kDuts; ++d)
      if (en & (1u << d)) duts_[d]->WriteDataBlock(bytes, k, t);
    done += k;
  }
  simbus::advance_ns(kNandCycleNs * n);
}

void FpgaEngine::WindowReadRep(uint32_t off, uint16_t* dst, size_t n) {
  // An empty read also ends here, so it does nothing at all, not even settle a held deselected
  // read.
  if (off != 0x104 || (hr32_[kLegacy] & 0x40) || (sw_[0] & 0xFFFF) || n == 0) {
    for (size_t i = 0; i < n; ++i) {
      uint32_t v = 0;
      WindowRead(off, 16, &v);
      dst[i] = static_cast<uint16_t>(v);
    }
    return;
  }
  const uint64_t t = simbus::now_ns();
  const uint8_t en = EnabledDuts();
  Deselected(en, n);
  const int sel = (hr16_[kDutCtrl] >> 8) & 3;
  const bool w16 = duts_[0]->Geometry().busWidth == 16;
  uint8_t bytes[1024];
  for (size_t done = 0; done < n;) {
    size_t k = std::min<size_t>(n - done, 512);
    bool selSeen = false;
    for (int d = 0; d < kDuts; ++d) {
      if (!(en & (1u << d))) continue;
      duts_[d]->ReadDataBlock(bytes, k, t);
      // Keeps the last word of the chunk, so after the loop the readback register holds what
      // word-by-word reads would have left.
      readback_[d] = w16 ? static_cast<uint16_t>(bytes[2 * k - 2] << 8 | bytes[2 * k - 1]) : bytes[k - 1];
      if (d == sel) {
        for (size_t i = 0; i < k; ++i)
          dst[done + i] = w16 ? static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]) : bytes[i];
        selSeen = true;
      }
    }
    // Same result as SingleRead() when the chosen socket is not enabled.
    if (!selSeen) std::fill(dst + done, dst + done + k, 0);
    done += k;
  }
  simbus::advance_ns(kNandCycleNs * n);
}

// --- window decode ------------------------------------------------------------

void FpgaEngine::BramMapBuild() {
  // The upper window is split into eight granules of 8 KB. Entries left null make BramAccess()
  // refuse the access, so a buffer the current engine lacks reads as unmapped.
  for (auto& g : granule_) g = Granule{nullptr, 0};
  if (accel_ && !zf_) granule_[0] = {&bram_, 0x10000};
  if (accel_) granule_[1] = {&addrBram_, 0x12000};
  if (secondBram_) granule_[2] = {&bram2_, 0x14000};
  if (errBram_) granule_[3] = {&errBramMem_, 0x16000};
  // The page RAM is 0x4800 bytes, more than two granules, so three entries share the same base.
  if (zf_) granule_[4] = granule_[5] = granule_[6] = {&pageRam_, 0x18000};
}

bool FpgaEngine::BramAccess(uint32_t off, std::vector<uint8_t>** mem, uint32_t* at) {
  // Offset 0x1C004 gives granule 6 and position 0x4004 in the page RAM. The size check refuses the
  // unused end of the last granule and offsets whose granule index has wrapped round.
  const Granule& g = granule_[((off - 0x10000) >> 13) & 7];
  if (!g.mem || off - g.base >= g.mem->size()) return false;
  *mem = g.mem;
  *at = off - g.base;
  return true;
}

// Returns false when nothing answers at this offset and width, which the board records as an
// unmapped access. Reads of the two data ports are not passive: they run a NAND cycle and move the
// devices' read position.
bool FpgaEngine::WindowRead(uint32_t off, int width, uint32_t* v) {
  const int bytes = width / 8;
  if (off >= 0x10000) {
    std::vector<uint8_t>* m;
    uint32_t at;
    // The second test refuses an access that starts inside the buffer but runs past its end.
    if (!BramAccess(off, &m, &at) || at + bytes > m->size()) return false;
    *v = Be(m->data() + at, bytes);
    return true;
  }
  if (off >= kHostRegBase && off < kHostRegBase + 0x80 && (off & 3) == 0) {
    const int i = static_cast<int>((off - kHostRegBase) / 4);
    if (off == kStreamWrAddr && zf_) {
      *v = zfWrAddr_ * 2 | 0x5;  // the low 3 bits are undefined
      return true;
    }
    // The 8-, 16- and 32-bit views of a host register are separate storage, so a value must be
    // read with the width it was written with. The per-socket readback exists only in the 16-bit
    // view, and the engine's identity only in the 32-bit one.
    if (width == 16)
      *v = (i >= kReadBack0 && i < kReadBack0 + kDuts) ? readback_[i - kReadBack0] : hr16_[i];
    else if (width == 32)
      *v = i == kIdent ? (static_cast<uint32_t>(id_.revision) << 24 | id_.version) : hr32_[i];
    else
      *v = hr8_[i];
    return true;
  }
  // With another width, or an engine without the sequencer, these offsets fall through to the last
  // switch, which refuses them.
  if (off >= 0x80 && off <= 0xB0 && accel_ && width == 32) {
    switch (off) {
      case 0x80: *v = SmCtrlRead(); return true;
      case 0x84: *v = smCount_; return true;
      case 0x88: *v = smStart_; return true;
      case 0x8C: *v = compQ_; return true;
      case 0x90: *v = sw_[0]; return true;
      case 0x94: *v = sw_[1]; return true;
      case 0x98: *v = sw_[2]; return true;
      case 0xA0: *v = pinFunc_; return true;
      case 0xA4: *v = bitErr_; return true;
      case 0xA8: if (!dutPins_) return false; *v = extPins_; return true;
      case 0xAC: if (!busyWaitReg_) return false; *v = busyWait_; return true;
      case 0xB0: if (!zf_) return false; *v = zfStart_; return true;
      default: return false;
    }
  }
  switch (off) {
    case 0x000: if (width != 32) return false; *v = ctrl_; return true;
    case 0x00C: *v = scope_; return true;
    case 0x100: *v = base_; return true;
    case 0x104: *v = SingleRead(); return true;
    case 0x108: *v = GangRead(); return true;
    case 0x10C: *v = compare_; return true;
    case 0x110: *v = mask_; return true;
    default: return false;
  }
}

bool FpgaEngine::WindowWrite(uint32_t off, int width, uint32_t v) {
  const int bytes = width / 8;
  if (off >= 0x10000) {
    std::vector<uint8_t>* m;
    uint32_t at;
    if (!BramAccess(off, &m, &at) || at + bytes > m->size()) return false;
    BePut(m->data() + at, bytes, v);
    return true;
  }
  if (off >= kHostRegBase && off < kHostRegBase + 0x80 && (off & 3) == 0) {
    const int i = static_cast<int>((off - kHostRegBase) / 4);
    // The register counts in half bytes: writing 0x1000 sets byte position 0x800 in the page RAM.
    if (off == kStreamWrAddr && zf_) {
      zfWrAddr_ = v / 2;
      return true;
    }
    if (width == 16) {
      // A write to a read-only register is counted and dropped but still returns true, because the
      // address does exist.
      if (i >= kReadBack0 && i < kReadBack0 + kDuts)
        ++cnt_.readOnlyWrites;
      else
        hr16_[i] = static_cast<uint16_t>(i == kLegacy2 ? (v & 0xFF) : v);
    } else if (width == 32) {
      if (i == kIdent)
        ++cnt_.readOnlyWrites;
      else
        hr32_[i] = v;
    } else {
      hr8_[i] = static_cast<uint8_t>(v);
    }
    return true;
  }
  if (off >= 0x80 && off <= 0xB0 && accel_ && width == 32) {
    switch (off) {
      case 0x80: SmCtrlWrite(v); return true;
      case 0x84: smCount_ = v; return true;
      case 0x88: smStart_ = v; return true;
      case 0x8C: ++cnt_.readOnlyWrites; return true;
      case 0x90: sw_[0] = v; return true;
      case 0x94: sw_[1] = v; return true;
      case 0x98: sw_[2] = v; return true;
      case 0xA0: pinFunc_ = v; return true;
      case 0xA4: ++cnt_.readOnlyWrites; return true;
      case 0xA8: if (!dutPins_) return false; extPins_ = v; return true;
      case 0xAC: if (!busyWaitReg_) return false; busyWait_ = v; return true;
      case 0xB0: if (!zf_) return false; zfStart_ = v; return true;
      default: return false;
    }
  }
  switch (off) {
    case 0x000:
      if (width != 32) return false;
      // Counts a latch bit that this engine and mode do not use, and only when it goes from 0 to
      // 1; writing the same control word again adds nothing.
      if (v & (kCleBits | kAleBits) & ~(CleBit() | AleBit()) & ~ctrl_) ++cnt_.unwiredLatchBits;
      ctrl_ = v;
      return true;
    case 0x00C: scope_ = static_cast<uint16_t>(v); return true;
    case 0x100: base_ = static_cast<uint16_t>(v); return true;
    case 0x104:
    case 0x108: GangWrite(static_cast<uint16_t>(v)); return true;
    case 0x10C: compare_ = static_cast<uint16_t>(v); return true;
    case 0x110: mask_ = static_cast<uint16_t>(v); return true;
    default: return false;
  }
}

// --- sequencer ----------------------------------------------------------------

uint32_t FpgaEngine::SmCtrlRead() const {
  // Bit 0 reads as busy until the operation's end time. Only then do the time-out flags appear, in
  // bits 4-7: a time-out on DUT 2 reads as 0x40.
  uint32_t v = smCtrl_ & 0x30000u;
  if (simbus::now_ns() < opEnd_)
    v |= 1;
  else
    v |= timeouts_ << 4;
  return v;
}

// An end time of 0 makes the sequencer idle at once, even in the middle of an operation. The
// devices are not touched and finish on their own timing.
void FpgaEngine::EngineReset() {
  opEnd_ = 0;
  timeouts_ = 0;
  compQ_ = 0;
  bitErr_ = 0;
  std::fill(errBramMem_.begin(), errBramMem_.end(), 0);
}

// Reset wins over a start in the same write. Exactly one start bit must be set; a combination such
// as 0x300 is counted as a bad start and runs nothing.
void FpgaEngine::SmCtrlWrite(uint32_t v) {
  smCtrl_ = v & 0x30000u;
  if (v & 0x10000u) {
    EngineReset();
    return;
  }
  const uint32_t start = v & 0x700u;
  if (!start) return;
  // A start during an operation is counted and ignored, so the running operation keeps its results
  // and its end time.
  if (simbus::now_ns() < opEnd_) {
    ++cnt_.startsWhileBusy;
    return;
  }
  if (start == 0x100)
    RunProgram();
  else if (start == 0x200 || start == 0x400)
    RunCompare();
  else
    ++cnt_.badStarts;
}

// Decoded parameters of one operation. The out and exp pointers refer to the engine's reused
// buffers and hold only until the next OpPrepare().
struct FpgaEngine::OpSetup {
  uint32_t words = 0;
  int bytesPerWord = 1;
  bool second = false;
  uint32_t nAddr = 0;
  bool twoCycle = false;
  bool interleaved = false;
  uint8_t en = 0;
  uint64_t busyDelayNs = 0;
  int devBytes = 1;              // bytes of a bus word of the devices
  const uint8_t* out = nullptr;  // bus words sent to the devices, high byte first
  const uint8_t* exp = nullptr;  // the buffer's bytes, bytesPerWord per word
  uint8_t addr[kDuts][8] = {};
};

// Decodes the registers and gathers the page data. The enabled set is stored first because
// OpBegin() needs it even when this returns false. Results of the previous operation are cleared
// in either case.
bool FpgaEngine::OpPrepare(OpSetup* s) {
  s->en = EnabledDuts();
  compQ_ = 0;
  // A page operation on a deselected socket: missed, and never a match.
  compQ_ |= Deselected(s->en, 1);
  bitErr_ = 0;
  timeouts_ = 0;
  std::fill(errBramMem_.begin(), errBramMem_.begin() + kMaxErrRecords * 4, 0);
  const uint32_t code = (smCount_ >> 8) & 7;
  if (code == 3) {
    s->bytesPerWord = 1;
  } else if (code == 4) {
    s->bytesPerWord = 2;
  } else {
    ++cnt_.badStarts;
    return false;
  }
  if (!LinesOk()) {
    ++cnt_.opsWithoutLines;
    return false;
  }
  s->words = smStart_ & 0xFFFF;
  s->second = (smStart_ & 0x20000000u) != 0;
  s->nAddr = smCount_ & 7;
  s->twoCycle = (smCount_ & 0x10) != 0;
  s->interleaved = (smCount_ & 0x20) != 0;
  // The register counts 48 to the microsecond: 96 gives 2000 ns.
  s->busyDelayNs = busyWaitReg_ ? static_cast<uint64_t>(busyWait_) * 1000 / 48 : 0;
  // The second address set starts at word 8, which is byte 32 of the address buffer.
  const int set = s->second ? 8 : 0;
  for (uint32_t i = 0; i < s->nAddr; ++i) {
    // Each word holds one address cycle for all four sockets, DUT 0 in the low byte. The word
    // 0x04030201 sends 0x01 to DUT 0 and 0x04 to DUT 3, so each device can work on its own block.
    uint32_t w = Be(addrBram_.data() + 4 * (set + i), 4);
    for (int d = 0; d < kDuts; ++d) s->addr[d][i] = static_cast<uint8_t>(w >> (8 * d));
  }
  const uint32_t nb = s->words * static_cast<uint32_t>(s->bytesPerWord);
  opExp_.resize(nb);
  uint8_t* exp = opExp_.data();
  if (zf_) {
    const uint8_t* ram = pageRam_.data();
    uint32_t at = zfStart_ * static_cast<uint32_t>(s->bytesPerWord) % kPageRamSize;
    // The page RAM is read as a ring. A 528-byte page that starts at byte 0x4700 takes 0x100 bytes
    // up to the end and the remaining 0x110 from the beginning.
    for (uint32_t done = 0; done < nb;) {
      uint32_t k = std::min(nb - done, kPageRamSize - at);
      std::memcpy(exp + done, ram + at, k);
      done += k;
      at = 0;
    }
  } else {
    const uint8_t* buf = bram_.data();
    uint32_t cap = kBramSize;
    // Without a separate second buffer, the second page lies in the upper half of the first one,
    // and only 0x1000 bytes are left for it.
    if (s->second) {
      if (secondBram_) {
        buf = bram2_.data();
      } else {
        buf = bram_.data() + 0x1000;
        cap = 0x1000;
      }
      // The start address expected for the second buffer depends on word size and revision. The
      // mask drops the select bit itself. A different value is only counted; the data still comes
      // from the buffer chosen above.
      const uint32_t want = s->bytesPerWord == 1 ? (id_.revision >= 4 ? 0x4000u : 0x1000u)
                                                 : (id_.revision >= 4 ? 0x1000u : 0x800u);
      if (((smStart_ >> 16) & 0xDFFFu) != want) ++cnt_.badSecondBufStart;
    }
    // Words beyond the buffer read as 0xFF, the erased state of NAND.
    if (nb > cap) {
      ++cnt_.bufferOverruns;
      std::memset(exp + cap, 0xFF, nb - cap);
    }
    std::memcpy(exp, buf, std::min(nb, cap));
  }
  s->exp = exp;
  // The devices' bus must be the one the geometry names.
  s->devBytes = static_cast<int>(duts_[0]->Geometry().WordBytes());
  // A width mismatch is counted, yet the operation still runs with the words converted as below,
  // so the devices get what such a bus would carry.
  if (s->devBytes != s->bytesPerWord) ++cnt_.busWidthMismatches;
  if (s->bytesPerWord == s->devBytes) {
    s->out = exp;
  } else if (s->devBytes == 1) {
    // 16-bit words to an 8-bit device: its lines carry the low byte.
    opOut_.resize(s->words);
    for (uint32_t w = 0; w < s->words; ++w) opOut_[w] = exp[2 * w + 1];
    s->out = opOut_.data();
  } else {
    // Bytes to a 16-bit device: the high lines stay at 0.
    opOut_.resize(2 * s->words);
    for (uint32_t w = 0; w < s->words; ++w) {
      opOut_[2 * w] = 0;
      opOut_[2 * w + 1] = exp[w];
    }
    s->out = opOut_.data();
  }
  return true;
}

namespace {
// When the engine sees the DUT ready after a busy phase that began at t;
// false when it stays busy past the time-out.
bool WaitReady(const NandDevice& dev, uint64_t t, uint64_t delayNs, uint64_t* ready) {
  // Tests the busy state at the deadline, so no loop over time is needed. A device that is ready
  // early still costs the full delay, because the later of the two moments is used.
  if (dev.Busy(t + FpgaEngine::kDutTimeoutNs)) return false;
  *ready = std::max(t + delayNs, dev.BusyUntil());
  return true;
}

// Issues a page read and moves *t by 25 ns a cycle. Five address cycles with the 0x30 confirm make
// 7 cycles, or 175 ns; the caller must then wait for ready.
void ReadSequence(NandDevice& dev, const uint8_t* addr, uint32_t nAddr, bool twoCycle, uint64_t* t) {
  dev.Command(0x00, *t);
  *t += kNandCycleNs;
  for (uint32_t i = 0; i < nAddr; ++i) {
    dev.Address(addr[i], *t);
    *t += kNandCycleNs;
  }
  if (twoCycle) {
    dev.Command(0x30, *t);
    *t += kNandCycleNs;
  }
}
}  // namespace

// Compares one device's words with the expected ones, adds the number of differing bits to *count
// and flags the DUT in compQ_. The table in nibbles is shared by all sockets and allocated at the
// first mismatch, so an empty table means that no word differed.
void FpgaEngine::CompareInto(int d, const uint8_t* got, const uint8_t* exp, uint32_t words, int bytesPerWord,
                             int devBytes, std::vector<uint16_t>* nibbles, uint32_t* count) {
  const uint16_t open = static_cast<uint16_t>(~mask_ & (bytesPerWord == 1 ? 0xFF : 0xFFFF));
  // Shortcut for the usual case of equal data. It needs equal word sizes, since otherwise the two
  // buffers are laid out differently.
  if (bytesPerWord == devBytes && std::memcmp(got, exp, words * static_cast<uint32_t>(devBytes)) == 0) return;
  for (uint32_t w = 0; w < words; ++w) {
    uint16_t e = static_cast<uint16_t>(Be(exp + w * static_cast<uint32_t>(bytesPerWord), bytesPerWord));
    uint16_t g = static_cast<uint16_t>(Be(got + w * static_cast<uint32_t>(devBytes), devBytes));
    uint16_t diff = static_cast<uint16_t>((g ^ e) & open);
    if (!diff) continue;
    int c = Bits(diff);
    *count += static_cast<uint32_t>(c);
    compQ_ |= 1u << d;
    // Each socket has 4 bits in the word's entry, limited to 15. Three wrong bits on DUT 2 add
    // 0x0300.
    if (nibbles) {
      if (nibbles->empty()) nibbles->assign(words, 0);
      (*nibbles)[w] = static_cast<uint16_t>((*nibbles)[w] | std::min(c, 15) << (4 * d));
    }
  }
}

// Packs the four counts into one register, 8 bits each with an error buffer and 4 bits without,
// limited so that none spills into its neighbour. Counts of 3, 0, 20 and 1 give 0x01140003 in the
// first case and 0x1F03 in the second.
void FpgaEngine::BitErrorsPublish(const uint32_t count[kDuts], const std::vector<uint16_t>& nibbles,
                                  uint32_t words) {
  bitErr_ = 0;
  for (int d = 0; d < kDuts; ++d) {
    if (errBram_)
      bitErr_ |= std::min<uint32_t>(count[d], 0xFF) << (8 * d);
    else
      bitErr_ |= std::min<uint32_t>(count[d], 0xF) << (4 * d);
  }
  if (!errBram_ || nibbles.empty()) return;
  uint32_t n = 0;
  // Records are packed without gaps, word index in the high half and the sockets' nibbles in the
  // low half. Further bad words are dropped after 255 records. A written record is never zero, and
  // the area was cleared at the start, so a zero record marks the end of a shorter list.
  for (uint32_t w = 0; w < words && n < kMaxErrRecords; ++w)
    if (nibbles[w]) BePut(errBramMem_.data() + 4 * n++, 4, (w & 0xFFFF) << 16 | nibbles[w]);
}

// A DUT that stays busy past the time-out: the engine gives up on it.
void FpgaEngine::TimedOut(int d, uint64_t t, uint64_t* tEnd) {
  // The operation lasts at least until this DUT's time-out, while the other sockets carry on.
  timeouts_ |= 1u << d;
  *tEnd = std::max(*tEnd, t + kDutTimeoutNs);
}

// Sets up an operation; false when it cannot run, and then every enabled
// DUT times out.
bool FpgaEngine::OpBegin(OpSetup* s, uint64_t* t0) {
  const uint64_t now = simbus::now_ns();
  if (!OpPrepare(s)) {
    timeouts_ = s->en;
    opEnd_ = now + kDutTimeoutNs;
    return false;
  }
  *t0 = now + kStartLatencyNs;
  return true;
}

// Sockets are handled one after another here but all start from t0, so in virtual time they run in
// parallel and the slowest one sets the end. The clock itself does not move; only opEnd_ records
// the duration.
void FpgaEngine::RunProgram() {
  ++cnt_.programs;
  OpSetup s;
  uint64_t t0 = 0;
  if (!OpBegin(&s, &t0)) return;
  uint64_t tEnd = t0;
  for (int d = 0; d < kDuts; ++d) {
    if (!(s.en & (1u << d))) continue;
    NandDevice& dev = *duts_[d];
    uint64_t t = t0;
    dev.Command(0x80, t);
    t += kNandCycleNs;
    for (uint32_t i = 0; i < s.nAddr; ++i) {
      dev.Address(s.addr[d][i], t);
      t += kNandCycleNs;
    }
    dev.WriteDataBlock(s.out, s.words, t);
    t += kNandCycleNs * s.words;
    dev.Command(0x10, t);
    t += kNandCycleNs;
    uint64_t ready = 0;
    // A socket that times out skips the status read and the read-back, and the loop goes on with
    // the next one.
    if (!WaitReady(dev, t, s.busyDelayNs, &ready)) {
      TimedOut(d, t, &tEnd);
      continue;
    }
    // The engine polls the status for ready only; the pass/fail bit is the
    // processor's to read.
    dev.Command(0x70, ready);
    dev.ReadData(ready + kNandCycleNs);
    t = ready + 2 * kNandCycleNs;
    // The interleaved mode reads the page back at the same address and compares it. Only the
    // mismatch flag in compQ_ is kept; the bit count is local and dropped, so the error register
    // stays 0 after a program.
    if (s.interleaved) {
      ReadSequence(dev, s.addr[d], s.nAddr, s.twoCycle, &t);
      if (!WaitReady(dev, t, s.busyDelayNs, &ready)) {
        TimedOut(d, t, &tEnd);
        continue;
      }
      opGot_.resize(s.words * static_cast<uint32_t>(s.devBytes));
      dev.ReadDataBlock(opGot_.data(), s.words, ready);
      t = ready + kNandCycleNs * s.words;
      uint32_t c = 0;
      CompareInto(d, opGot_.data(), s.exp, s.words, s.bytesPerWord, s.devBytes, nullptr, &c);
    }
    tEnd = std::max(tEnd, t);
  }
  opEnd_ = tEnd + kStartLatencyNs;
}

// Reads the page from each enabled device and compares it with the buffer, with timing as in
// RunProgram().
void FpgaEngine::RunCompare() {
  ++cnt_.compares;
  OpSetup s;
  uint64_t t0 = 0;
  if (!OpBegin(&s, &t0)) return;
  uint64_t tEnd = t0;
  uint32_t count[kDuts] = {};
  std::vector<uint16_t> nibbles;
  // Sized once before the loop because got points into it; resizing later could leave that pointer
  // dangling.
  opGot_.resize(s.words * static_cast<uint32_t>(s.devBytes));
  uint8_t* got = opGot_.data();
  for (int d = 0; d < kDuts; ++d) {
    if (!(s.en & (1u << d))) continue;
    NandDevice& dev = *duts_[d];
    uint64_t t = t0;
    ReadSequence(dev, s.addr[d], s.nAddr, s.twoCycle, &t);
    uint64_t ready = 0;
    if (!WaitReady(dev, t, s.busyDelayNs, &ready)) {
      TimedOut(d, t, &tEnd);
      continue;
    }
    dev.ReadDataBlock(got, s.words, ready);
    CompareInto(d, got, s.exp, s.words, s.bytesPerWord, s.devBytes, errBram_ ? &nibbles : nullptr, &count[d]);
    tEnd = std::max(tEnd, ready + kNandCycleNs * s.words);
  }
  // Must wait until all sockets are done, since both the count register and the error records
  // combine the four.
  BitErrorsPublish(count, nibbles, s.words);
  opEnd_ = tEnd + kStartLatencyNs;
}

// --- stream engine -------------------------------------------------------------

uint32_t FpgaEngine::StreamCtlRead() const {
  // Status shares the register with the command bits: busy in bit 10, error flags from bit 11 up,
  // and the half filled by the last seek in bit 14. A short source, error flag 1, reads as 0x800.
  uint32_t v = (streamCtl_ & 0xFF800000u) | lastHalf_ << 14 | streamErr_ << 11;
  if (simbus::now_ns() < streamBusyUntil_) v |= 0x400;
  return v;
}

void FpgaEngine::StreamCtlWrite(uint32_t v) {
  // Stored before the load starts, because StreamLoad() takes the ring bit from it.
  streamCtl_ = v & 0xFF800000u;
  // Bits 24-29 hold the page count minus one: 0x03020000 loads 4 pages, or 2048 bytes.
  if (v & 0x20000u) StreamLoad(((v >> 24) & 0x3F) + 1);
}

// Always fills n bytes, padding with 0xFF when the source is absent or runs short. The return
// value is the number of real bytes, which lets the caller notice the end of the data.
uint32_t FpgaEngine::StreamFetch(uint64_t pos, uint8_t* dst, uint32_t n) {
  uint32_t got = source_ ? source_(pos, dst, n) : 0;
  if (got > n) got = n;
  if (got < n) std::memset(dst + got, 0xFF, n - got);
  return got;
}

void FpgaEngine::StreamLoad(uint32_t pages) {
  if (!zf_) {
    ++cnt_.streamLoadsWithoutEngine;
    return;
  }
  const uint64_t now = simbus::now_ns();
  // A load requested while one is running is refused with error flag 4; neither the stream
  // position nor the write address moves.
  if (now < streamBusyUntil_) {
    streamErr_ |= 4;
    return;
  }
  streamErr_ = 0;
  ++cnt_.streamLoads;
  cnt_.streamPages += pages;
  const uint32_t n = pages * 512;
  std::vector<uint8_t> buf(n);
  if (StreamFetch(streamNext_, buf.data(), n) < n) streamErr_ |= 1;
  // Advances by the full request even if the source ran short or the copy below stops early.
  streamNext_ += n;
  const bool ring = (streamCtl_ & 0x00800000u) != 0;
  for (uint32_t i = 0; i < n; ++i) {
    // In ring mode the write address wraps to the start of the page RAM. Otherwise the copy stops
    // at the end with error flag 2 and the remaining bytes are lost.
    if (ring) zfWrAddr_ %= kPageRamSize;
    if (zfWrAddr_ >= kPageRamSize) {
      streamErr_ |= 2;
      break;
    }
    pageRam_[zfWrAddr_++] = buf[i];
  }
  if (ring) zfWrAddr_ %= kPageRamSize;
  streamBusyUntil_ = now + kStreamPageNs * pages;
}

void FpgaEngine::StreamSeek(uint64_t pos) {
  ++cnt_.streamSeeks;
  streamErr_ = 0;
  // Successive seeks fill alternate halves, starting with half 0, so the data of the previous
  // prefetch survives the next seek. The host finds the current half in the status register.
  lastHalf_ = prefetches_++ == 0 ? 0 : 1 - lastHalf_;
  StreamFetch(pos, pageRam_.data() + lastHalf_ * kPrefetchBytes, kPrefetchBytes);
  streamAnchor_ = pos;
  // The next load continues right after the prefetched bytes.
  streamNext_ = pos + kPrefetchBytes;
}

// Serves the fixed page: the page RAM at any width, the same bytes as in the window, and aligned
// 32-bit registers below it. Registers other than the stream control are plain storage and read
// back what was written.
bool FpgaEngine::FixedRead(uint32_t off, int width, uint32_t* v) {
  if (off >= kFixedPageRam && off < kFixedPageRam + kPageRamSize) {
    const uint32_t at = off - kFixedPageRam;
    if (!zf_ || at + width / 8 > kPageRamSize) return false;
    *v = Be(pageRam_.data() + at, width / 8);
    return true;
  }
  if (off < kStreamPage + kStreamPageSize && (off & 3) == 0 && width == 32) {
    *v = off == kStreamCtl ? StreamCtlRead() : fixed_[off / 4];
    return true;
  }
  return false;
}

bool FpgaEngine::FixedWrite(uint32_t off, int width, uint32_t v) {
  if (off >= kFixedPageRam && off < kFixedPageRam + kPageRamSize) {
    const uint32_t at = off - kFixedPageRam;
    // Engines without streaming have no page RAM here, so the access counts as unmapped, as does
    // one that runs past the end.
    if (!zf_ || at + width / 8 > kPageRamSize) return false;
    BePut(pageRam_.data() + at, width / 8, v);
    return true;
  }
  if (off < kStreamPage + kStreamPageSize && (off & 3) == 0 && width == 32) {
    if (off == kStreamCtl)
      StreamCtlWrite(v);
    else
      fixed_[off / 4] = v;
    return true;
  }
  return false;
}

}  // namespace sim
