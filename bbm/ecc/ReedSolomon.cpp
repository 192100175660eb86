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

namespace {

// The division over n symbols with a register of W packed words. The next
// feedback symbol is the message symbol, the lane under the top (the top
// after the shift) and the top lane of this step's row: one table look-up
// on the chain from symbol to symbol, the row's other lanes beside it.
template <unsigned W, class Symbol>
void Divide(const uint64_t* rows, const uint32_t* top, Symbol symbol, size_t n, uint64_t* out) {
  uint64_t reg[W] = {};
  auto step = [&reg, rows](uint32_t f) {
    const uint64_t* row = rows + size_t(f) * W;
#pragma GCC unroll 8
    for (unsigned w = W - 1; w > 0; --w) reg[w] = (reg[w] << 16 | reg[w - 1] >> 48) ^ row[w];
    reg[0] = (reg[0] << 16) ^ row[0];
  };
  if (n) {
    uint32_t f = symbol(0);
    for (size_t i = 1; i < n; ++i) {
      const uint32_t lead = symbol(i) ^ (uint32_t(reg[W - 1] >> 32) & 0xFFFFu);
      const uint32_t next = lead ^ top[f];
      step(f);
      f = next;
    }
    step(f);
  }
#pragma GCC unroll 8
  for (unsigned w = 0; w < W; ++w) out[w] = reg[w];
}

template <class Symbol>
void DivideAll(unsigned words, const uint64_t* rows, const uint32_t* top, Symbol symbol, size_t n, uint64_t* out) {
  switch (words) {  // fixed word counts keep the register in registers
    case 1: return Divide<1>(rows, top, symbol, n, out);
    case 2: return Divide<2>(rows, top, symbol, n, out);
    case 3: return Divide<3>(rows, top, symbol, n, out);
    case 4: return Divide<4>(rows, top, symbol, n, out);
    case 5: return Divide<5>(rows, top, symbol, n, out);
    case 6: return Divide<6>(rows, top, symbol, n, out);
    case 7: return Divide<7>(rows, top, symbol, n, out);
    default: return Divide<8>(rows, top, symbol, n, out);
  }
}

}  // namespace

template <class Symbol>
void ReedSolomonEncoder::Run(Symbol symbol, size_t n, uint16_t* r) const {
  if (m_parity == 0) return;
  uint64_t reg[kMaxParity / 4];
  DivideAll(m_words, m_rows.data(), m_top.data(), symbol, n, reg);
  const unsigned base = 4 * m_words - m_parity;
  for (unsigned k = 0; k < m_parity; ++k) r[k] = uint16_t(reg[(base + k) / 4] >> (16 * ((base + k) % 4)));
}

void ReedSolomonEncoder::Encode(const uint8_t* message, size_t n, uint16_t* r) const {
  Run([message](size_t i) { return uint32_t(message[i]); }, n, r);
}

void ReedSolomonEncoder::EncodeSymbols(const uint16_t* message, size_t n, uint16_t* r) const {
  const uint32_t mask = m_size - 1;
  Run([message, mask](size_t i) { return message[i] & mask; }, n, r);
}

void ReedSolomonEncoder::EncodeBytes(const uint8_t* message, size_t n, const uint16_t* symbolOf, uint16_t* r) const {
  const uint32_t mask = m_size - 1;
  Run([message, symbolOf, mask](size_t i) { return symbolOf[message[i]] & mask; }, n, r);
}
