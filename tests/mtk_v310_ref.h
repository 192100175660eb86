// The 4-bit BCH of a 528-byte MediaTek sector as its definition states it:
// the generator multiplied out from minimal polynomials over GF(2^13), and
// the parity as the remainder of a bit-by-bit long division.
#pragma once
#include <cstdint>
#include <vector>

namespace v310ref {

inline uint32_t GfMul13(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 13; ++i) {
    if (b & (1u << i)) r ^= a;
    a <<= 1;
    if (a & 0x2000) a ^= 0x201B;
  }
  return r;
}

// g_4 as a 64-bit word, bit k the coefficient of x^k.
inline uint64_t Generator4() {
  const uint32_t n = 8191;
  std::vector<uint32_t> g = {1};  // GF(2^13) coefficients, constant first
  std::vector<bool> done(n, false);
  for (uint32_t i : {1u, 3u, 5u, 7u}) {
    for (uint32_t e = i;; e = (2 * e) % n) {
      if (done[e]) break;
      done[e] = true;
      uint32_t root = 1;
      for (uint32_t k = 0; k < e; ++k) root = GfMul13(root, 2);
      std::vector<uint32_t> next(g.size() + 1, 0);  // g * (x + root)
      for (size_t k = 0; k < g.size(); ++k) {
        next[k + 1] ^= g[k];
        next[k] ^= GfMul13(g[k], root);
      }
      g = next;
    }
  }
  uint64_t v = 0;
  for (size_t k = 0; k < g.size(); ++k)
    if (g[k] == 1) v |= uint64_t(1) << k;
    else if (g[k] != 0) return 0;  // not binary: wrong
  return v;
}

inline uint64_t G4() {
  static const uint64_t g = Generator4();
  return g;
}

// The sector with its parity bits replaced, one message bit at a time.
inline std::vector<uint8_t> Encode(std::vector<uint8_t> s, uint64_t g = G4()) {
  uint64_t r = 0;  // bit k: coefficient of x^k of the remainder
  for (unsigned q = 0; q < 4160; ++q) {
    const unsigned bit = (s[q / 8] >> (q % 8)) & 1;
    const unsigned fb = bit ^ unsigned(r >> 51 & 1);
    r = (r << 1) & ((uint64_t(1) << 52) - 1);
    if (fb) r ^= g & ((uint64_t(1) << 52) - 1);
  }
  for (unsigned j = 0; j < 52; ++j) {
    uint8_t& b = s[520 + j / 8];
    b = uint8_t((b & ~(1u << (j % 8))) | unsigned(r >> (51 - j) & 1) << (j % 8));
  }
  return s;
}

// Whether bits b_0 .. b_4211 of the sector, as coefficients of x^4211 down to
// x^0, form a multiple of g_4.
inline bool Divides(const std::vector<uint8_t>& s, uint64_t g = G4()) {
  uint64_t r = 0;
  for (unsigned q = 0; q < 4212; ++q) {
    const unsigned bit = (s[q / 8] >> (q % 8)) & 1;
    r = (r << 1) | bit;
    if (r >> 52 & 1) r ^= g;
  }
  return r == 0;
}

}  // namespace v310ref
