// The simulated programmer board: the bus the module's register accesses
// reach. It decodes the controller's internal register block (chip-select
// registers, CPM timer 1), the FPGA engine window and the fixed Zephyr-Feed
// page, and holds the four NAND devices (DUT 0-3; the user's socket number is
// 4 - DUT).
//
// Cost of an access in virtual time: the controller's external bus runs at
// 25 MHz (kBusClockNs); an access to a chip select takes 3 + WS clocks, with
// WS the wait states in bits 4-7 of the chip select's option register (CS3:
// the FPGA window, CS4: the Zephyr-Feed page). With the default 8 wait states
// an FPGA access costs 440 ns, so a busy poll of the gang port with its
// 10-pass pause takes about 565 ns and a device's 800 program polls wait
// about 450 us, well over its 200 us tPROG; fewer wait states make the polls
// faster and a device can then time out, as on the real board. An access that
// makes a NAND bus cycle costs 25 ns more. Internal registers cost one clock.
//
// The engine is chosen by its version and revision (sim::engines presets, or
// sim::EngineIdParse of an option such as "zf" or "0xF116:0").
//
// Typical use:
//   auto board = std::make_unique<sim::Board>(sim::engines::kZephyrFeed);
//   board->Dut(1).FactoryBadSet(17);          // socket 3
//   board->Dut(2).ProgramFailSet(40);
//   sim::Programmer prog(std::move(board));    // attaches it
// or, without a Programmer, board.Attach().
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/sim_bus.h"
#include "sim/board_map.h"
#include "sim/fpga_engine.h"
#include "sim/nand_device.h"

namespace sim {

class Board : public simbus::Bus {
 public:
  static constexpr int kDuts = 4;
  static constexpr uint64_t kBusClockNs = 40;
  static constexpr uint32_t kDefaultWaitStates = 8;

  explicit Board(EngineId engine = engines::kAccelerated, const NandGeometry& geometry = NandGeometry(),
                 const NandTimings& timings = NandTimings());
  ~Board() override;

  // Routes the module's register accesses here and sets the internal
  // register block's base.
  void Attach();

  NandDevice& Dut(int dut) { return *duts_[static_cast<size_t>(dut & 3)]; }
  NandDevice& Socket(int socket) { return Dut(kDuts - socket); }
  FpgaEngine& Engine() { return engine_; }
  void EngineSet(EngineId id) { engine_.IdSet(id); }

  // Stream data for the Zephyr-Feed engine. The host side calls StreamSeek
  // on its seek command (and, so that a following window needs no seek, at
  // the end of a streamed window with the end position) and answers its
  // query with StreamPosition().
  void StreamSourceSet(StreamSource s) { engine_.StreamSourceSet(std::move(s)); }
  void StreamSeek(uint64_t pos) { engine_.StreamSeek(pos); }
  uint64_t StreamPosition() const { return engine_.StreamPosition(); }

  // Host pins that reach the board: the chip-enable pin (8, or 4) when the
  // adapter does not use the legacy chip enables.
  void HostPinLevelSet(int pin, int level);

  // Chip-select registers of the controller.
  uint32_t CsBr(int n) const { return cs_[n & 7][0]; }
  uint32_t CsOr(int n) const { return cs_[n & 7][1]; }
  void CsSet(int n, uint32_t br, uint32_t orv);
  uint64_t FpgaAccessNs() const { return AccessNs(3); }

  // A register or BRAM word whose `mask` bits read as `value`.
  void StuckBitsSet(regs::addr_t a, uint32_t mask, uint32_t value);
  void StuckBitsClear() { stuck_.clear(); }

  uint64_t Accesses() const { return accesses_; }
  uint64_t UnmappedAccesses() const { return unmapped_; }
  regs::addr_t LastUnmapped() const { return lastUnmapped_; }

  // --- simbus::Bus ---
  uint32_t read(regs::addr_t a, int width) override;
  void write(regs::addr_t a, int width, uint32_t v) override;
  void write16_rep(regs::addr_t port, const uint16_t* src, size_t n) override;
  void read16_rep(regs::addr_t port, uint16_t* dst, size_t n) override;

 private:
  enum class Region { Window, Fixed, Internal, None };
  Region Decode(regs::addr_t a, uint32_t* off) const;
  uint64_t AccessNs(int cs) const { return (3 + ((cs_[cs][1] >> 4) & 0xF)) * kBusClockNs; }
  uint64_t RegionNs(Region r) const {
    return r == Region::Window ? windowNs_ : r == Region::Fixed ? fixedNs_ : kBusClockNs;
  }
  void CostsUpdate();
  uint32_t InternalRead(uint32_t off, int width);
  void InternalWrite(uint32_t off, int width, uint32_t v);
  void Unmapped(regs::addr_t a);

  std::array<std::unique_ptr<NandDevice>, kDuts> duts_;
  FpgaEngine engine_;
  uint32_t cs_[8][2] = {};
  uint64_t windowNs_ = 0, fixedNs_ = 0;
  std::map<uint64_t, uint32_t> internal_;  // other internal registers, by offset and width
  std::unordered_map<regs::addr_t, std::pair<uint32_t, uint32_t>> stuck_;
  uint64_t accesses_ = 0;
  uint64_t unmapped_ = 0;
  regs::addr_t lastUnmapped_ = 0;
};

}  // namespace sim
