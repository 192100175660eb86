// Slow references of the boot-ROM codes, written from their definitions:
// bit by bit, with the test's own field and long division.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bootref {

inline int Bit(uint32_t v, unsigned k) { return (v >> k) & 1; }

// Two interleaved Hamming codes over the words' even and odd bits, bit by
// bit from the addresses.
inline void Ref6Byte(const uint8_t* s, uint8_t* ecc, int mode) {
  int p0[2][11] = {}, p1[2][11] = {};
  for (unsigned w = 0; w < 256; ++w) {
    const uint32_t word = mode == 1 ? s[2 * w] | s[2 * w + 1] << 8 : s[2 * w] << 8 | s[2 * w + 1];
    for (unsigned n = 0; n < 16; ++n) {
      if (!Bit(word, n)) continue;
      const unsigned h = n & 1, a = 8 * w + n / 2;
      for (unsigned k = 0; k < 11; ++k) (Bit(a, k) ? p1 : p0)[h][k] ^= 1;
    }
  }
  uint64_t v = 0;
  for (unsigned p = 0; p < 11; ++p) {
    v |= uint64_t(p0[0][p]) << (2 * p) | uint64_t(p0[1][p]) << (2 * p + 1);
    v |= uint64_t(p1[0][p]) << (2 * (p + 11)) | uint64_t(p1[1][p]) << (2 * (p + 11) + 1);
  }
  for (int i = 0; i < 6; ++i) ecc[i] = uint8_t(v >> (8 * i));
}

inline int Ones(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) n += v & 1;
  return n;
}

inline void RefCompute256(const uint8_t* d, uint8_t* code) {
  uint32_t oddLine = 0, evenLine = 0, sum = 0, oddCol = 0, evenCol = 0;
  for (unsigned i = 0; i < 256; ++i) {
    if (Ones(d[i]) & 1) {
      oddLine ^= i;
      evenLine ^= 255 - i;
    }
    sum ^= d[i];
  }
  for (unsigned j = 0; j < 8; ++j)
    if (Bit(sum, j)) {
      oddCol ^= j;
      evenCol ^= 7 - j;
    }
  uint32_t c0 = 0, c1 = 0, c2 = 0;
  for (int k = 7; k >= 4; --k) c0 = c0 << 2 | Bit(oddLine, k) << 1 | Bit(evenLine, k);
  for (int k = 3; k >= 0; --k) c1 = c1 << 2 | Bit(oddLine, k) << 1 | Bit(evenLine, k);
  for (int k = 2; k >= 0; --k) c2 = c2 << 2 | Bit(oddCol, k) << 1 | Bit(evenCol, k);
  code[0] = uint8_t(~c0);
  code[1] = uint8_t(~c1);
  code[2] = uint8_t(~(c2 << 2));
}

inline uint32_t GfMul15(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a & 0x8000) a ^= 0x8003;  // x^15 = x + 1
  }
  return r;
}

inline uint32_t GfPow15(uint32_t e) {
  uint32_t r = 1, a = 2;
  for (; e; e >>= 1, a = GfMul15(a, a))
    if (e & 1) r = GfMul15(r, a);
  return r;
}

// Product of the distinct minimal polynomials of alpha^1 .. alpha^32,
// coefficients 0/1 constant first.
inline std::vector<int> SlowGenerator() {
  std::vector<int> g = {1};
  std::vector<bool> seen(32767, false);
  for (uint32_t s = 1; s <= 32; ++s) {
    if (seen[s]) continue;
    // m(x) = product over the coset of (x + alpha^c), field coefficients.
    std::vector<uint32_t> m = {1};
    for (uint32_t j = 0, c = s; j < 15; ++j, c = 2 * c % 32767) {
      seen[c] = true;
      std::vector<uint32_t> next(m.size() + 1, 0);
      const uint32_t root = GfPow15(c);
      for (size_t i = 0; i < m.size(); ++i) {
        next[i + 1] ^= m[i];
        next[i] ^= GfMul15(m[i], root);
      }
      m.swap(next);
    }
    std::vector<int> prod(g.size() + m.size() - 1, 0);
    for (size_t i = 0; i < g.size(); ++i)
      for (size_t k = 0; k < m.size(); ++k) {
        EXPECT_LE(m[k], 1u);  // a minimal polynomial has binary coefficients
        prod[i + k] ^= g[i] & int(m[k]);
      }
    g.swap(prod);
  }
  return g;
}

// m(x) x^240 mod g(x), data[0] bit 0 the highest coefficient; ecc[0] top
// bit the coefficient of x^0.
inline void SlowBootRomEcc(const uint8_t* data, const std::vector<int>& g, uint8_t* ecc) {
  const int deg = int(g.size()) - 1;
  std::vector<int> rem(deg, 0);  // rem[k]: coefficient of x^k
  auto feed = [&](int bit) {
    const int top = rem[deg - 1] ^ bit;
    for (int k = deg - 1; k >= 1; --k) rem[k] = rem[k - 1] ^ (top & g[k]);
    rem[0] = top & g[0];
  };
  for (int i = 0; i < 2080; ++i)
    for (int j = 0; j < 8; ++j) feed((data[i] >> j) & 1);
  for (int i = 0; i < 30; ++i) {
    ecc[i] = 0;
    for (int t = 0; t < 8; ++t) ecc[i] |= uint8_t(rem[8 * i + t] << (7 - t));
  }
}

}  // namespace bootref
