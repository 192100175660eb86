// A plain register file: every address holds what was last written, the
// chip-select registers read as a board with the FPGA on chip select 3.
// Stands in for the board where only the wrapper's registers matter.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "platform/sim_bus.h"
#include "sim/board_map.h"

namespace sim {

class RegFile : public simbus::Bus {
 public:
  RegFile() {
    regs_[board::kCsBr(board::kFpgaChipSelect)] = static_cast<uint32_t>(board::kFpgaWindow) | 1u;
    regs_[board::kCsOr(board::kFpgaChipSelect)] = 0xFFFE0000u | (2u << 4);
  }
  uint32_t read(regs::addr_t a, int width) override {
    simbus::advance_ns(60);
    auto it = regs_.find(a);
    uint32_t v = it == regs_.end() ? 0 : it->second;
    return width == 32 ? v : width == 16 ? (v & 0xFFFF) : (v & 0xFF);
  }
  void write(regs::addr_t a, int, uint32_t v) override {
    simbus::advance_ns(60);
    regs_[a] = v;
    ++writes;
  }
  uint32_t& at(regs::addr_t a) { return regs_[a]; }
  uint64_t writes = 0;

 private:
  std::unordered_map<regs::addr_t, uint32_t> regs_;
};

}  // namespace sim
