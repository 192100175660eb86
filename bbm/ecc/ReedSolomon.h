// Systematic Reed-Solomon encoder over a BinaryGaloisField: generator
// g(x) = (x + alpha^first)(x + alpha^(first+1)) ... with `parity` factors;
// the parity of a message is the remainder of message(x) * x^parity divided
// by g(x), the first symbol fed being the highest coefficient. One table row
// per symbol value holds its products with all generator coefficients packed
// four 16-bit lanes a word, built once: a symbol costs one row and a shift
// of the packed register.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbm/ecc/BinaryGaloisField.h"

class ReedSolomonEncoder {
 public:
  static constexpr unsigned kMaxParity = 32;

  // An empty encoder (Parity() 0, Encode does nothing) for an invalid field,
  // a field of fewer than 8 bits, or a parity count of 0 or more than
  // kMaxParity.
  ReedSolomonEncoder(const BinaryGaloisField& gf, unsigned parity, unsigned firstRoot = 1);

  unsigned Parity() const { return m_parity; }
  // Coefficient k of g(x), k = 0 .. Parity() (the last is 1).
  uint32_t Generator(unsigned k) const { return k <= m_parity ? m_gen[k] : 0; }
  // r[k] = coefficient of x^k of the remainder, k = 0 .. Parity() - 1, for
  // the n message symbols (one per byte, so the symbols' high bits are 0).
  void Encode(const uint8_t* message, size_t n, uint16_t* r) const;
  // The same for n symbols of the field's width (bits above it ignored).
  void EncodeSymbols(const uint16_t* message, size_t n, uint16_t* r) const;
  // The same for n bytes, byte b standing for the symbol symbolOf[b] (bits
  // above the field's width ignored).
  void EncodeBytes(const uint8_t* message, size_t n, const uint16_t* symbolOf, uint16_t* r) const;
  // The same for n symbols the caller yields: symbol(i), i = 0 .. n - 1,
  // each below the field's size. Inline, so that a code that unpacks its
  // symbols from a bit stream does it beside the division, not in a pass
  // of its own.
  template <class Symbol>
  void EncodeWith(Symbol symbol, size_t n, uint16_t* r) const;

 private:

  unsigned m_parity = 0;
  unsigned m_words = 0;  // (parity + 3) / 4
  uint32_t m_size = 0;
  uint32_t m_gen[kMaxParity + 1] = {};
  // Row v: g_k * v in lane 4 * words - parity + k (bits 16 * (lane % 4) of
  // word lane / 4), the lanes below 0; the register is kept the same way,
  // so its top symbol is always the top lane of the last word.
  std::vector<uint64_t> m_rows;
  std::vector<uint32_t> m_top;  // g_(parity-1) * v
};

namespace rs_detail {

// The division over n symbols with a register of W packed words. The next
// feedback symbol is the message symbol, the lane under the top (the top
// after the shift) and the top lane of this step's row: one table look-up
// on the chain from symbol to symbol, the row's other lanes beside it.
template <unsigned W, class Symbol>
inline void Divide(const uint64_t* rows, const uint32_t* top, Symbol symbol, size_t n, uint64_t* out) {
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

}  // namespace rs_detail

template <class Symbol>
void ReedSolomonEncoder::EncodeWith(Symbol symbol, size_t n, uint16_t* r) const {
  if (m_parity == 0) return;
  uint64_t reg[kMaxParity / 4];
  const uint64_t* rows = m_rows.data();
  const uint32_t* top = m_top.data();
  switch (m_words) {  // fixed word counts keep the register in registers
    case 1: rs_detail::Divide<1>(rows, top, symbol, n, reg); break;
    case 2: rs_detail::Divide<2>(rows, top, symbol, n, reg); break;
    case 3: rs_detail::Divide<3>(rows, top, symbol, n, reg); break;
    case 4: rs_detail::Divide<4>(rows, top, symbol, n, reg); break;
    case 5: rs_detail::Divide<5>(rows, top, symbol, n, reg); break;
    case 6: rs_detail::Divide<6>(rows, top, symbol, n, reg); break;
    case 7: rs_detail::Divide<7>(rows, top, symbol, n, reg); break;
    default: rs_detail::Divide<8>(rows, top, symbol, n, reg); break;
  }
  const unsigned base = 4 * m_words - m_parity;
  for (unsigned k = 0; k < m_parity; ++k) r[k] = uint16_t(reg[(base + k) / 4] >> (16 * ((base + k) % 4)));
}
