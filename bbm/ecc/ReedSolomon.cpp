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
  m_words = (parity + 3) / 4;
  m_rows.assign(static_cast<size_t>(m_words) * m_size, 0);
  m_top.assign(m_size, 0);
  const unsigned base = 4 * m_words - parity;
  for (uint32_t v = 0; v < m_size; ++v) {
    for (unsigned k = 0; k < parity; ++k) {
      const unsigned lane = base + k;
      m_rows[size_t(v) * m_words + lane / 4] |= uint64_t(gf.Multiply(m_gen[k], v)) << (16 * (lane % 4));
    }
    m_top[v] = gf.Multiply(m_gen[parity - 1], v);
  }
}

void ReedSolomonEncoder::Encode(const uint8_t* message, size_t n, uint16_t* r) const {
  EncodeWith([message](size_t i) { return uint32_t(message[i]); }, n, r);
}

void ReedSolomonEncoder::EncodeSymbols(const uint16_t* message, size_t n, uint16_t* r) const {
  const uint32_t mask = m_size - 1;
  EncodeWith([message, mask](size_t i) { return message[i] & mask; }, n, r);
}

void ReedSolomonEncoder::EncodeBytes(const uint8_t* message, size_t n, const uint16_t* symbolOf, uint16_t* r) const {
  const uint32_t mask = m_size - 1;
  EncodeWith([message, symbolOf, mask](size_t i) { return symbolOf[message[i]] & mask; }, n, r);
}
