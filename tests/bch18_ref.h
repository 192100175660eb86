// The BCH-18 code of the 1056-byte table-page sectors written from its
// definition, slowly: own GF(2^14) arithmetic, the generator from the
// cyclotomic cosets, one bit per byte through the division register. The
// tests' model of the table-page layout.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace bch18ref {

using Bytes = std::vector<uint8_t>;

// GF(2^14) on 0x402B by shift and add.
inline uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x4000) a ^= 0x402B;
  }
  return r;
}
inline uint32_t GfAlphaPow(unsigned e) {
  uint32_t v = 1;
  for (unsigned i = 0; i < e; ++i) v = GfMul(v, 2);
  return v;
}

// g(x), coefficients constant first: product over the distinct cosets of
// 1, 3, .., 35 of prod (x - alpha^j), j in the coset.
inline Bytes SlowGenerator() {
  const unsigned n = (1u << 14) - 1;
  std::set<unsigned> used;
  Bytes g{1};
  for (unsigned i = 1; i <= 35; i += 2) {
    if (used.count(i)) continue;
    std::vector<uint32_t> m{1};  // over GF(2^14), constant first
    unsigned j = i;
    do {
      used.insert(j);
      const uint32_t root = GfAlphaPow(j);
      std::vector<uint32_t> next(m.size() + 1, 0);
      for (size_t k = 0; k < m.size(); ++k) {
        next[k + 1] ^= m[k];
        next[k] ^= GfMul(m[k], root);
      }
      m = next;
      j = (j * 2) % n;
    } while (j != i);
    Bytes prod(g.size() + m.size() - 1, 0);
    for (size_t a = 0; a < g.size(); ++a)
      for (size_t b = 0; b < m.size(); ++b) {
        EXPECT_LE(m[b], 1u);  // a minimal polynomial is binary
        prod[a + b] ^= uint8_t(g[a] & m[b]);
      }
    g = prod;
  }
  return g;
}

// The definition's encoder: one bit per byte, 252-stage register.
inline Bytes SlowParity(const Bytes& g, const uint8_t* data) {
  std::vector<uint8_t> bits(8192), reg(252, 0);
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 8; ++b) bits[8 * i + b] = (data[i] >> b) & 1;
  for (int m = 0; m < 8192; ++m) {
    const uint8_t f = bits[m] ^ reg[251];
    for (int i = 251; i >= 1; --i) reg[i] = reg[i - 1] ^ (f & g[i]);
    reg[0] = f & g[0];
  }
  Bytes out(32, 0);
  for (int q = 0; q < 252; ++q) out[q / 8] |= uint8_t(reg[251 - q] << (q % 8));
  return out;
}

inline const Bytes& Generator() {
  static const Bytes g = SlowGenerator();
  return g;
}

// A page image laid out as the controller does: [1024][32 parity][1024][32
// parity], the image's spare bytes dropped.
inline Bytes LayoutPage(const Bytes& img) {
  Bytes out(2112, 0xFF);
  for (size_t s = 0; s < 2; ++s) {
    std::copy(img.begin() + 1024 * s, img.begin() + 1024 * (s + 1), out.begin() + 1056 * s);
    const Bytes p = SlowParity(Generator(), img.data() + 1024 * s);
    std::copy(p.begin(), p.end(), out.begin() + 1056 * s + 1024);
  }
  return out;
}

}  // namespace bch18ref
