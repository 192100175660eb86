#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"

#include "bbm/ecc/BinaryGaloisField.h"
#include "bbm/ecc/ReedSolomon.h"

namespace imxnfc {
namespace {

constexpr unsigned kSymbols = 462;
constexpr unsigned kParitySymbols = 8;

const ReedSolomonEncoder& Encoder() {
  static const BinaryGaloisField gf(9, 0x211, 2);
  static const ReedSolomonEncoder rs(gf, kParitySymbols, 1);
  return rs;
}

void Parity(const uint8_t* s, uint8_t* out, bool lowBitsOfLastAsOnes) {
  // Leading 0xFF bytes invert to zero symbols, which leave the division
  // register at zero: start at the symbol of the first other byte. A table
  // sector is mostly erased; a wholly erased one has parity FF x 9.
  const unsigned coded = lowBitsOfLastAsOnes ? 519 : 520;
  unsigned first = 0;
  while (first < coded && s[first] == 0xFF) ++first;
  if (first == coded) {
    for (unsigned j = 0; j < kParityBytes; ++j) out[j] = 0xFF;
    return;
  }
  const unsigned j0 = 8 * first / 9;
  // Symbol j is bits 9j .. 9j + 8 of the inverted LSB-first stream: two
  // bytes from byte 9j / 8, the second at most byte 519. The earlier
  // controller reads byte 519 as 0xFF.
  const uint32_t tailOnes = lowBitsOfLastAsOnes ? 0xFF00u : 0;
  const uint8_t* base = s;
  auto symbol = [base, j0, tailOnes](size_t i) {
    const unsigned bit = 9 * (j0 + unsigned(i));
    const unsigned b = bit >> 3;
    uint32_t v = uint32_t(base[b]) | uint32_t(base[b + 1]) << 8;
    if (b + 1 == kParityAt) v |= tailOnes;
    return (~v >> (bit & 7)) & 0x1FFu;
  };
  uint16_t r[kParitySymbols];
  Encoder().EncodeWith(symbol, kSymbols - j0, r);
  // R7 first, each symbol from its low bit; the bytes inverted.
  uint32_t acc = 0;
  unsigned bits = 0;
  unsigned o = 0;
  for (int j = kParitySymbols - 1; j >= 0; --j) {
    acc |= uint32_t(r[j]) << bits;
    bits += 9;
    while (bits >= 8) {
      out[o++] = uint8_t(~acc);
      acc >>= 8;
      bits -= 8;
    }
  }
}

}  // namespace

void ParityImx35(const uint8_t* page, uint8_t* out, uint32_t offset) { Parity(page + offset, out, false); }
void ParityImx25(const uint8_t* page, uint8_t* out, uint32_t offset) { Parity(page + offset, out, true); }

}  // namespace imxnfc
