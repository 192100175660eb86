// The 3-byte Hamming code of a 512-byte sector from its definition, the
// tests' reference for the software ECC generators.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace {

// The 3-byte code from its definition: parities over offset bits and
// column parities of the XOR of all bytes, stored inverted.
inline void SlowEcc(const uint8_t* d, uint8_t* ecc) {
  auto par = [](uint32_t v) { return __builtin_popcount(v) & 1; };
  uint32_t x = 0;
  int P[9] = {};
  for (int n = 0; n < 512; ++n) {
    x ^= d[n];
    for (int k = 0; k < 9; ++k)
      if (n & (1 << k)) P[k] ^= par(d[n]);
  }
  int t = par(x);
  auto bits = [](std::initializer_list<int> b) {
    uint8_t v = 0;
    for (int bit : b) v = static_cast<uint8_t>(v << 1 | bit);
    return static_cast<uint8_t>(~v);
  };
  ecc[0] = bits({P[3], t ^ P[3], P[2], t ^ P[2], P[1], t ^ P[1], P[0], t ^ P[0]});
  ecc[1] = bits({P[7], t ^ P[7], P[6], t ^ P[6], P[5], t ^ P[5], P[4], t ^ P[4]});
  int C[6] = {par(x & 0x55), par(x & 0xAA), par(x & 0x33), par(x & 0xCC), par(x & 0x0F), par(x & 0xF0)};
  ecc[2] = bits({C[5], C[4], C[3], C[2], C[1], C[0], P[8], t ^ P[8]});
}

}  // namespace
