// The NR relocation table page as the PXA3xx boot ROM reads it, and the
// spare code each relocation-table scheme gives it, from the slow
// references of the boot-ROM codes.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "boot_ecc_ref.h"

namespace nrdecode {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMon = 0x6C, kAtmel = 0xC9, kBootRom = 0xE1, kInternal = 0xE6, kInternalV2 = 0xE9,
                   kBch = 0xF8;

// The table as the boot ROM reads it: 16-bit little-endian words, each
// bus word of an x16 buffer high byte first.
struct Nr {
  uint32_t sig = 0, n = 0;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  bool padOk = true;
};
inline Nr DecodeNr(const uint8_t* t, uint32_t r, bool x16) {
  auto w = [&](uint32_t at) { return x16 ? uint32_t(t[at] << 8 | t[at + 1]) : uint32_t(t[at] | t[at + 1] << 8); };
  Nr nr;
  nr.sig = w(0);
  nr.n = w(2);
  for (uint32_t j = 0; j < nr.n && j < r; ++j) nr.entries.push_back({w(4 + 4 * j), w(6 + 4 * j)});
  for (uint32_t k = 4 + 4 * nr.n; k < 4 * r + 4; ++k) nr.padOk = nr.padOk && t[k] == 0xFF;
  return nr;
}

// The spare code each member writes, from the slow references.
inline Bytes ExpectedSpareCode(uint32_t id, const uint8_t* page, bool x16, bool byteSwap = false) {
  Bytes spare(page + 2048, page + 2112);
  auto six = [&](bool atmel) {
    for (int s = 0; s < 4; ++s) {
      uint8_t e[6];
      if (atmel) {
        Bytes half(page + 512 * s, page + 512 * s + 512);
        for (size_t k = 0; k < 512; k += 2) std::swap(half[k], half[k + 1]);
        bootref::RefCompute256(half.data(), e);
        bootref::RefCompute256(half.data() + 256, e + 3);
      } else {
        bootref::Ref6Byte(page + 512 * s, e, x16 ? 2 : 1);
      }
      const bool exchange = x16 && !(atmel && byteSwap);
      for (int k = 0; k < 6; ++k) spare[40 + 6 * s + k] = e[exchange ? k ^ 1 : k];
    }
  };
  auto bch = [&](bool exchangeInput) {
    static const std::vector<int> g = bootref::SlowGenerator();
    Bytes in(page, page + 2080);
    if (x16 && exchangeInput)
      for (size_t k = 0; k < in.size(); k += 2) std::swap(in[k], in[k + 1]);
    uint8_t e[30];
    bootref::SlowBootRomEcc(in.data(), g, e);
    for (int t = 0; t < 30; ++t) spare[32 + (x16 ? t ^ 1 : t)] = e[29 - t];
  };
  switch (id) {
    case kMon:
    case kInternalV2:
      six(false);
      break;
    case kAtmel:
      six(true);
      break;
    case kInternal:
      for (int s = 0; s < 4; ++s)
        for (int k = 8; k < 16; ++k) spare[16 * s + k] = 0xFF;
      break;
    case kBch:
      bch(true);
      break;
    case kBootRom:
      bch(false);
      break;
  }
  return spare;
}

}  // namespace nrdecode
