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

 private:
  template <class Symbol>
  void Run(Symbol symbol, size_t n, uint16_t* r) const;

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
