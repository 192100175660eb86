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
  // register at zero: start at the nine-byte group of the first other byte.
  // A table sector is mostly erased; a wholly erased one has parity FF x 9.
  const unsigned coded = lowBitsOfLastAsOnes ? 519 : 520;
  unsigned first = 0;
  while (first < coded && s[first] == 0xFF) ++first;
  if (first == coded) {
    for (unsigned j = 0; j < kParityBytes; ++j) out[j] = 0xFF;
    return;
  }
  const unsigned group = first / 9 < 57 ? first / 9 : 57;
  uint16_t sym[kSymbols];
  // The inverted bytes as one LSB-first stream, nine bits a symbol.
  // Nine bytes give eight symbols: 57 groups cover bytes 0..512, the last
  // six symbols take bytes 513..519.
  const unsigned n0 = 8 * group;
  unsigned n = n0;
  for (unsigned k = 9 * group; k + 9 <= 513; k += 9) {
    // One little-endian load, inverted once.
    uint64_t lo = 0;
#pragma GCC unroll 8
    for (unsigned b = 0; b < 8; ++b) lo |= uint64_t(s[k + b]) << (8 * b);
    lo = ~lo;
    const uint64_t hi = uint8_t(~s[k + 8]);
#pragma GCC unroll 8
    for (unsigned j = 0; j < 7; ++j) sym[n + j] = uint16_t((lo >> (9 * j)) & 0x1FF);
    sym[n + 7] = uint16_t(((lo >> 63) | (hi << 1)) & 0x1FF);
    n += 8;
  }
  uint32_t acc = 0;
  unsigned bits = 0;
  for (unsigned k = 513; k < 520 && n < kSymbols; ++k) {
    uint8_t v = s[k];
    if (k == 519 && lowBitsOfLastAsOnes) v = 0xFF;
    acc |= uint32_t(uint8_t(~v)) << bits;
    bits += 8;
    if (bits >= 9) {
      sym[n++] = uint16_t(acc & 0x1FF);
      acc >>= 9;
      bits -= 9;
    }
  }
  uint16_t r[kParitySymbols];
  Encoder().EncodeSymbols(sym + n0, kSymbols - n0, r);
  // R7 first, each symbol from its low bit; the bytes inverted.
  acc = 0;
  bits = 0;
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
