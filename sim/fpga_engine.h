// The programmer's FPGA NAND engine, simulated: the register window (host
// register indices, data ports, sequencer registers, BRAMs), the NAND bus to
// the four sockets, the page sequencer, the bit-error hardware and the
// Zephyr-Feed stream engine with its fixed board registers and page RAM.
//
// Window map (offsets from the window base W, the control register's 64 KB
// page):
//   0x000        control register (host index 4, 32 bits): CLE on bit 4, 17 or
//                29, ALE on bit 5, 18, 28 or 30 (a pin's bit is 1 << (pin -
//                160)); with legacy wiring (mode register bit 0x100) bits 0-3
//                are the chip enables of DUTs 0-3, active low
//   0x00C        scope pin (16 bits)
//   0x080-0x0B0  sequencer (accelerated engines only; see below)
//   0x100        host base port (plain storage)
//   0x104        single-socket data port: a read cycle on every enabled DUT,
//                returns the DUT selected in bits 8-9 of the DUT control
//                register (writes act as gang writes)
//   0x108        gang data port: a write is one cycle on every enabled DUT
//                (command with CLE, address with ALE, else data; bits of the
//                override mask come from the per-DUT data registers); a read is
//                one read cycle that returns the mismatch flags, bit n = DUT n
//                differs from the compare port (mode bit 0x8: from its per-DUT
//                data register) in a bit the compare mask leaves open
//   0x10C        compare port (expected value)
//   0x110        compare mask (1-bits are not compared)
//   0x200 + 4*i  host register i (i != 4), kept per index and per access
//                width; with meaning: 0-3 per-DUT data (16), 5 mode and
//                DUT-specific pin configuration (16: bit 9 single socket,
//                bit 14 DUT-specific pins on, bits 2-6/15 pin groups), 6 DUT
//                control (16: bits 12-15 active DUTs, 8-9 selected DUT), 7
//                override mask (16), 8 legacy wiring / oscillator (32: bit 0x40
//                holds the data lines, no bus cycle happens), 9 second legacy
//                register (16, 8 bits wide), 12 identification (32, read only:
//                version | revision << 24), 13-16 per-DUT read-back (16, read
//                only), 26 mode / NAND configuration (16: bit 0x100 legacy
//                wiring, 0x8 per-DUT compare, 0x10 legacy NAND mode). On
//                Zephyr-Feed engines 0x250 is the stream write address.
//   0x10000      data BRAM (8 KB; not on Zephyr-Feed engines)
//   0x12000      address BRAM (16 words: two address sets of 8)
//   0x14000      second data BRAM (8 KB; revision 4 and up, not Zephyr-Feed)
//   0x16000      bit-error BRAM (0xF116, 0xF117: up to 255 records)
//   0x18000      page RAM (Zephyr-Feed engines, 0x4800 bytes; also at the
//                fixed address 0xFA824000)
// BRAMs hold 32-bit words in bus byte order (the first byte of a page in bits
// 24-31 of word 0).
//
// A 16-bit device takes the whole 16-bit port value in a data cycle and
// answers with 16 bits; commands and addresses use the low 8 lines. With bus
// code 4 the BRAM or page RAM holds a word in two bytes, high byte first.
//
// Sequencer registers: 0x80 control/status (read: bit 0 busy, bits 4-7 DUTs
// timed out, bit 16 reset, bit 17 data input select; write: 0x100 program,
// 0x200/0x400 compare, 0x10000 reset, 0x20000 input select), 0x84 geometry
// (bits 0-2 address cycles, bit 4 two-cycle read, bit 5 verify after program,
// bits 8-10 bus code 3 = 8 bits, 4 = 16 bits), 0x88 word count and buffer
// select (bit 29), 0x8C compare result (DUTs that mismatched in the last
// compare, or in the compare after a program; never a program status; a
// started operation clears it), 0x90-0x98 switch masks (the engine drives the NAND
// lines only while mask 1 covers the data lines and mask 2 the latches; CPU
// cycles are then dropped), 0xA0 pin function, 0xA4 bit-error counts (a byte
// per DUT on engines with the bit-error BRAM, else a nibble), 0xA8
// DUT-specific pins (revision 5 and up), 0xAC busy-poll delay in 48 MHz clocks
// (0xF110/0xF111 from revision 6, 0xF116), 0xB0 page-RAM start (Zephyr-Feed).
// A started operation runs the whole NAND sequence on every enabled DUT on the
// engine's own timeline; the status register shows busy until it ends. A DUT
// that stays busy longer than kDutTimeoutNs times out.
//
// Zephyr-Feed fixed registers (offsets from 0xFA800000): 0x218 stream
// control (bits 31-30 BRAM mux, 29-24 pages - 1, 23 ring addressing, 17 load
// strobe, 14 read: the 8 KB half of the last prefetch / write: buffer select,
// 13-11 error flags: 11 the stream ran short, 12 a load ran past the page RAM
// without ring addressing, 13 a load was strobed while busy, 10 busy); every
// other register of the page is plain storage (0x228 and 0x240 are the stream
// length registers).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/nand_device.h"

namespace sim {

struct EngineId {
  uint16_t version;
  uint8_t revision;
};

namespace engines {
constexpr EngineId kStandard{0x0012, 0};
constexpr EngineId kAccelerated{0xF111, 6};
constexpr EngineId kBitError{0xF116, 6};      // per-sector bit-error support
constexpr EngineId kZephyrFeed{0xF117, 3};    // stream engine and bit-error support
constexpr EngineId kZephyrFeedOld{0xF112, 2};
}  // namespace engines

// "standard", "accelerated", "biterror", "zf", "zf-old", or "0xVVVV[:R]".
bool EngineIdParse(const std::string& text, EngineId* out);

// Supplies stream bytes from file position pos; returns how many it gave.
using StreamSource = std::function<uint32_t(uint64_t pos, uint8_t* dst, uint32_t n)>;

struct EngineCounters {
  uint64_t programs = 0, compares = 0;
  uint64_t startsWhileBusy = 0;        // a start while an operation ran (ignored)
  uint64_t badStarts = 0;              // more than one start bit, or a bad bus code
  uint64_t opsWithoutLines = 0;        // started with the NAND lines still on the CPU
  uint64_t badSecondBufStart = 0;      // buffer 1 used with a start value the engine does not expect
  uint64_t bufferOverruns = 0;         // a page longer than its data buffer
  uint64_t cpuCyclesWhileEngineOwnsLines = 0;
  uint64_t heldCycles = 0;             // port accesses while the data lines are held (no cycle)
  uint64_t readOnlyWrites = 0;
  uint64_t unwiredLatchBits = 0;       // a latch bit set in the control register that the board does not wire
  uint64_t busWidthMismatches = 0;     // an operation whose bus code is not the devices' bus width
  // What no sound driver makes the engine do.
  uint64_t Anomalies() const {
    return startsWhileBusy + badStarts + opsWithoutLines + badSecondBufStart + bufferOverruns +
           cpuCyclesWhileEngineOwnsLines + readOnlyWrites + unwiredLatchBits + busWidthMismatches +
           streamLoadsWithoutEngine;
  }
  uint64_t streamLoads = 0, streamPages = 0, streamSeeks = 0;
  uint64_t streamLoadsWithoutEngine = 0;
};

class FpgaEngine {
 public:
  static constexpr int kDuts = 4;
  static constexpr uint32_t kPageRamSize = 0x4800;
  static constexpr uint32_t kPrefetchBytes = 8192;
  static constexpr uint64_t kDutTimeoutNs = 10000000;  // 10 ms
  static constexpr uint64_t kStartLatencyNs = 200;
  static constexpr uint64_t kStreamPageNs = 10000;     // one 512-byte stream page
  // Every control-register bit some board wires to a latch line; the board
  // wires one of each (LatchWiring), and the others drive nothing.
  static constexpr uint32_t kCleBits = 0x10u | 0x20000u | 0x20000000u;
  static constexpr uint32_t kAleBits = 0x20u | 0x40000u | 0x10000000u | 0x40000000u;
  // The latch lines as the board wires them: with legacy wiring (mode
  // register bit 0x100) CLE on bit 0x10 and ALE on 0x20; on a standard
  // engine the pins 0xA4/0xA5 (the same bits); on an accelerated engine
  // wired directly the pins 0xB1 (CLE, 0x20000) and 0xB2 (ALE, 0x40000) by
  // default.
  struct LatchWiring {
    uint32_t accelCle = 0x20000u;
    uint32_t accelAle = 0x40000u;
  };

  explicit FpgaEngine(const std::array<NandDevice*, kDuts>& duts);

  // Selects the engine's version and revision (and with them its features);
  // clears the sequencer and the BRAMs.
  void IdSet(EngineId id);
  EngineId Id() const { return id_; }
  bool Accelerated() const { return accel_; }
  bool ZephyrFeed() const { return zf_; }
  bool BitErrorBram() const { return errBram_; }
  bool SecondBram() const { return secondBram_; }
  bool DutPins() const { return dutPins_; }
  bool BusyWaitReg() const { return busyWaitReg_; }

  // Window accesses (offset from W); false when nothing answers there.
  bool WindowRead(uint32_t off, int width, uint32_t* v);
  bool WindowWrite(uint32_t off, int width, uint32_t v);
  void WindowWriteRep(uint32_t off, const uint16_t* src, size_t n);
  void WindowReadRep(uint32_t off, uint16_t* dst, size_t n);
  // Fixed Zephyr-Feed page (offsets from 0xFA800000, page RAM at 0x24000).
  bool FixedRead(uint32_t off, int width, uint32_t* v);
  bool FixedWrite(uint32_t off, int width, uint32_t v);

  // --- what the host side of the board does ---
  void StreamSourceSet(StreamSource s) { source_ = std::move(s); }
  // The host positions the stream at pos: the engine clears its error
  // flags, prefetches the first 8 KB into the other half of the page RAM
  // (the first seek into half 0) and loads go on from pos + 8 KB.
  void StreamSeek(uint64_t pos);
  // Position of the last seek (what the host's stream query reports);
  // all ones before the first.
  uint64_t StreamPosition() const { return streamAnchor_; }
  uint64_t StreamNext() const { return streamNext_; }
  // Host chip-enable pin, for wiring without legacy chip enables (low = on).
  void HostChipEnableSet(bool low) { hostCeLow_ = low; }
  void LatchWiringSet(const LatchWiring& w) { wiring_ = w; }
  uint32_t CleBit() const;
  uint32_t AleBit() const;

  // --- inspection ---
  uint8_t EnabledDuts() const;
  // The sockets the job drives (DUT control register), selected or not.
  uint8_t ActiveDuts() const;
  // A held-back deselected read with no cycle after it counts now.
  void DeselectedReadsSettle();
  uint16_t HostReg16(int index) const { return hr16_[index & 31]; }
  uint32_t HostReg32(int index) const { return hr32_[index & 31]; }
  uint32_t ControlReg() const { return ctrl_; }
  uint16_t ComparePort() const { return compare_; }
  uint16_t CompareMask() const { return mask_; }
  const std::vector<uint8_t>& PageRam() const { return pageRam_; }
  const EngineCounters& Counters() const { return cnt_; }
  void CountersReset() { cnt_ = EngineCounters(); }

 private:
  uint16_t GangRead();
  void GangWrite(uint16_t v);
  uint16_t SingleRead();
  bool CpuCycleBlocked();
  // Sockets the job drives whose chip enable is off (they see nothing):
  // each counts n cycles it missed; returns them. A lone read is held back:
  // when the next cycle finds the socket selected it was the read before
  // select, else it counts then.
  uint8_t Deselected(uint8_t enabled, uint64_t n, bool read = false);
  uint32_t SmCtrlRead() const;
  void SmCtrlWrite(uint32_t v);
  void EngineReset();
  bool LinesOk() const;
  struct OpSetup;
  bool OpPrepare(OpSetup* s);
  bool OpBegin(OpSetup* s, uint64_t* t0);
  void TimedOut(int d, uint64_t t, uint64_t* tEnd);
  std::vector<uint8_t> opExp_, opOut_, opGot_;  // reused by every operation
  void RunProgram();
  void RunCompare();
  void CompareInto(int d, const uint8_t* got, const uint8_t* exp, uint32_t nb, int bytesPerWord, int devBytes,
                   std::vector<uint16_t>* nibbles, uint32_t* count);
  void BitErrorsPublish(const uint32_t count[kDuts], const std::vector<uint16_t>& nibbles, uint32_t words);
  bool BramAccess(uint32_t off, std::vector<uint8_t>** mem, uint32_t* at);
  void BramMapBuild();
  uint32_t StreamCtlRead() const;
  void StreamCtlWrite(uint32_t v);
  void StreamLoad(uint32_t pages);
  uint32_t StreamFetch(uint64_t pos, uint8_t* dst, uint32_t n);

  NandDevice* duts_[kDuts];
  EngineId id_{};
  bool accel_ = false, zf_ = false, errBram_ = false, secondBram_ = false, dutPins_ = false,
       busyWaitReg_ = false;

  // Host registers by index and width.
  uint8_t hr8_[32] = {};
  uint16_t hr16_[32] = {};
  uint32_t hr32_[32] = {};
  uint16_t readback_[kDuts] = {};
  uint32_t ctrl_ = 0;
  uint16_t scope_ = 0, base_ = 0, compare_ = 0, mask_ = 0;
  bool hostCeLow_ = true;
  LatchWiring wiring_;
  uint8_t heldDeselectedRead_ = 0;

  // Sequencer.
  uint32_t smCtrl_ = 0, smCount_ = 0, smStart_ = 0, sw_[3] = {}, pinFunc_ = 0, compQ_ = 0, bitErr_ = 0,
           extPins_ = 0, busyWait_ = 0, zfStart_ = 0;
  uint32_t timeouts_ = 0;
  uint64_t opEnd_ = 0;
  std::vector<uint8_t> bram_, addrBram_, bram2_, errBramMem_, pageRam_;
  // The BRAM area (W + 0x10000 up) in 8 KB granules: memory and its offset.
  struct Granule {
    std::vector<uint8_t>* mem;
    uint32_t base;
  };
  Granule granule_[8] = {};

  // Stream engine.
  uint32_t streamCtl_ = 0, streamErr_ = 0, lastHalf_ = 0, zfWrAddr_ = 0;
  uint64_t streamBusyUntil_ = 0;
  uint64_t streamAnchor_ = ~0ull, streamNext_ = 0;
  uint64_t prefetches_ = 0;
  StreamSource source_;
  std::vector<uint32_t> fixed_;  // the rest of the fixed register page

  EngineCounters cnt_;
};

}  // namespace sim
