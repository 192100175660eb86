#include "bbm/schemes/platform/Monahans_BCH.h"

#include <cstring>

#include "bbm/EccGen3.h"

namespace {

// Raw Hamming code of 256 bytes: bit 2b / 2b + 1 (b = 0..7) the parity of
// the bytes whose index has bit b clear / set, bits 16 + 2c / 17 + 2c
// (c = 0..2) the parity of the data bits whose position has bit c clear / set.
uint32_t Parity256(const uint8_t* d) {
  uint8_t sector[512];
  std::memcpy(sector, d, 256);
  std::memset(sector + 256, 0, 256);
  const uint32_t code = EccParity512(sector);
  return (code & 0xFFFFu) | (code >> 18) << 16;
}

// Bits 0, 2, 4, 6 (shift 0) or 1, 3, 5, 7 (shift 1) of v packed into 0..3.
inline uint32_t Gather4(uint32_t v, unsigned shift) {
  v = (v >> shift) & 0x55u;
  v = (v | v >> 1) & 0x33u;
  v = (v | v >> 2) & 0x0Fu;
  return v;
}

// Bit k of v moved to bit 2k (v below 2^22).
inline uint64_t Spread22(uint64_t v) {
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  v = (v | v << 8) & 0x00FF00FF00FF00FFull;
  v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | v << 2) & 0x3333333333333333ull;
  v = (v | v << 1) & 0x5555555555555555ull;
  return v;
}

// One half's 22 bits as the 6-byte code orders them: bit p (p = 0..10)
// the parity of the half's bits whose 11-bit address has bit p clear, bit
// 11 + p of those with it set. Address bits 0-2 are the bit's place in its
// word's half, bits 3-10 the word.
uint32_t HalfCode(uint32_t raw) {
  uint32_t q = 0;
  for (unsigned p = 0; p < 3; ++p) {
    q |= (raw >> (16 + 2 * p) & 1u) << p;
    q |= (raw >> (17 + 2 * p) & 1u) << (11 + p);
  }
  for (unsigned p = 3; p < 11; ++p) {
    q |= (raw >> (2 * (p - 3)) & 1u) << p;
    q |= (raw >> (2 * (p - 3) + 1) & 1u) << (11 + p);
  }
  return q;
}

}  // namespace

void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char mode) {
  uint8_t half[2][256];
  const unsigned lo = mode == 2 ? 1 : 0;  // the word's low byte
  for (unsigned w = 0; w < 256; ++w) {
    const uint32_t l = sector[2 * w + lo], h = sector[2 * w + (lo ^ 1)];
    half[0][w] = uint8_t(Gather4(l, 0) | Gather4(h, 0) << 4);
    half[1][w] = uint8_t(Gather4(l, 1) | Gather4(h, 1) << 4);
  }
  // Even bits of V from the even half, odd bits from the odd half; V is
  // stored little-endian, bits 44-47 zero.
  const uint64_t v = Spread22(HalfCode(Parity256(half[0]))) | Spread22(HalfCode(Parity256(half[1]))) << 1;
  for (int i = 0; i < 6; ++i) ecc[i] = uint8_t(v >> (8 * i));
}

void Compute256(const unsigned char* data, unsigned char* code) {
  const uint32_t raw = Parity256(data);
  // Pairs (odd, even) from the top: line parities of index bits 7..4, then
  // 3..0, then the column parities over two zero bits; all inverted.
  code[0] = uint8_t(~(raw >> 8));
  code[1] = uint8_t(~raw);
  code[2] = uint8_t(~((raw >> 16) << 2));
}

void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* ecc) {
  for (int h = 0; h < 2; ++h) {
    uint8_t copy[256];
    const unsigned char* src = sector + 256 * h;
    for (int i = 0; i < 256; i += 2) {
      copy[i] = src[i + 1];
      copy[i + 1] = src[i];
    }
    Compute256(copy, ecc + 3 * h);
  }
}
