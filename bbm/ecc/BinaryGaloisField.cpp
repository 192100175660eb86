#include "bbm/ecc/BinaryGaloisField.h"

namespace {
// x^m + ... for m = 2 .. 16.
const uint32_t kPrimitive[] = {0x7,   0xB,   0x13,   0x25,   0x43,   0x89,   0x11D,  0x211,
                               0x409, 0x805, 0x1053, 0x201B, 0x4443, 0x8003, 0x1100B};
}  // namespace

uint32_t BinaryGaloisField::PrimitivePolynomial(unsigned m) {
  if (m < kMinDegree || m > kMaxDegree) return 0;
  return kPrimitive[m - kMinDegree];
}

BinaryGaloisField::BinaryGaloisField(unsigned m) : BinaryGaloisField(m, PrimitivePolynomial(m), 2) {}

BinaryGaloisField::BinaryGaloisField(unsigned m, uint32_t poly, uint32_t alpha) {
  if (m < kMinDegree || m > kMaxDegree || Order(poly) != m) return;
  m_m = m;
  m_poly = poly;
  m_size = 1u << m;
  m_alpha = Reduce(alpha);
  m_pow.assign(m_size, 0);
  m_log.assign(m_size, 0);
  // alpha^(i+1) = alpha^i * alpha; alpha is primitive when the powers meet
  // every non-zero element once before returning to 1.
  uint32_t v = 1;
  bool primitive = m_alpha > 1 || m_size == 2;
  for (uint32_t i = 0; i < m_size - 1; ++i) {
    m_pow[i] = static_cast<uint16_t>(v);
    if (i != 0 && v == 1) primitive = false;
    if (primitive) m_log[v] = static_cast<uint16_t>(i);
    v = MultiplySlow(v, m_alpha);
  }
  m_pow[m_size - 1] = static_cast<uint16_t>(v);
  m_primitive = primitive && v == 1;
}

unsigned BinaryGaloisField::Order(uint64_t v) {
  unsigned n = 0;
  while (v >>= 1) ++n;
  return n;
}

uint32_t BinaryGaloisField::Reduce(uint64_t v) const {
  if (m_m == 0) return 0;
  for (unsigned d = Order(v); v >> m_m; d = Order(v)) v ^= uint64_t(m_poly) << (d - m_m);
  return static_cast<uint32_t>(v);
}

uint32_t BinaryGaloisField::MultiplySlow(uint32_t a, uint32_t b) const {
  uint64_t prod = 0;
  uint64_t x = a & 0xFFFFu;
  for (uint64_t y = b; y; y >>= 1, x <<= 1)
    if (y & 1) prod ^= x;
  return Reduce(prod);
}

uint32_t BinaryGaloisField::Multiply(uint32_t a, uint32_t b) const {
  a &= 0xFFFFu;
  if (!m_primitive || a >= m_size || b >= m_size) return MultiplySlow(a, b);
  if (a == 0 || b == 0) return 0;
  uint32_t e = uint32_t(m_log[a]) + m_log[b];
  if (e >= m_size - 1) e -= m_size - 1;
  return m_pow[e];
}

uint32_t BinaryGaloisField::AlphaFromIndex(uint32_t i) const {
  if (m_size == 0) return 0;
  return m_pow[i % (m_size - 1)];
}

uint32_t BinaryGaloisField::IndexFromAlpha(uint32_t v) const {
  if (!m_primitive || v == 0 || v >= m_size) return 0;
  return m_log[v];
}

uint32_t BinaryGaloisField::Inverse(uint32_t v) const {
  if (!m_primitive || v == 0 || v >= m_size) return 0;
  uint32_t l = m_log[v];
  return m_pow[l == 0 ? 0 : (m_size - 1) - l];
}
