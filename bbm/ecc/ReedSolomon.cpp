#include "bbm/ecc/ReedSolomon.h"

ReedSolomonEncoder::ReedSolomonEncoder(const BinaryGaloisField& gf, unsigned parity, unsigned firstRoot) {
  // Byte symbols need a field of at least 8 bits.
  if (!gf.Valid() || gf.Degree() < 8 || parity == 0 || parity > kMaxParity) return;
  m_parity = parity;
  m_size = gf.Size();
  // One factor (x + alpha^i) at a time.
  m_gen[0] = 1;
  for (unsigned i = 0; i < parity; ++i) {
    const uint32_t root = gf.AlphaFromIndex(firstRoot + i);
    m_gen[i + 1] = m_gen[i];
    for (unsigned k = i; k > 0; --k) m_gen[k] = m_gen[k - 1] ^ gf.Multiply(m_gen[k], root);
    m_gen[0] = gf.Multiply(m_gen[0], root);
  }
  // Row v holds g_0 * v .. g_(parity-1) * v: one row per message symbol.
  m_mul.assign(static_cast<size_t>(parity) * m_size, 0);
  for (uint32_t v = 0; v < m_size; ++v)
    for (unsigned k = 0; k < parity; ++k) m_mul[v * parity + k] = static_cast<uint16_t>(gf.Multiply(m_gen[k], v));
}

namespace {

// The division register over n symbols; inlined with a constant parity
// count, the loop unrolls.
template <class Sym>
inline void Divide(const uint16_t* mul, const Sym* message, size_t n, uint32_t mask, unsigned t2, uint16_t* r) {
  uint16_t reg[ReedSolomonEncoder::kMaxParity] = {};
  for (size_t i = 0; i < n; ++i) {
    const uint16_t* row = mul + static_cast<size_t>((message[i] ^ reg[t2 - 1]) & mask) * t2;
    for (unsigned k = t2 - 1; k > 0; --k) reg[k] = static_cast<uint16_t>(reg[k - 1] ^ row[k]);
    reg[0] = row[0];
  }
  for (unsigned k = 0; k < t2; ++k) r[k] = reg[k];
}

}  // namespace

void ReedSolomonEncoder::Encode(const uint8_t* message, size_t n, uint16_t* r) const {
  if (m_parity == 0) return;
  Divide(m_mul.data(), message, n, m_size - 1, m_parity, r);
}

void ReedSolomonEncoder::EncodeSymbols(const uint16_t* message, size_t n, uint16_t* r) const {
  if (m_parity == 0) return;
  if (m_parity == 8)
    Divide(m_mul.data(), message, n, m_size - 1, 8, r);
  else
    Divide(m_mul.data(), message, n, m_size - 1, m_parity, r);
}
