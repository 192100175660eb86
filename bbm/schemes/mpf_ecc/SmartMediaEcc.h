// The SmartMedia Hamming code of a 256-byte unit: 16 line-parity bits and 6
// column-parity bits, stored inverted as a lower line byte, an upper line
// byte and a column byte (low two bits 1).
#pragma once
#include <array>
#include <cstdint>

namespace smartmedia {

// Per byte value: bit 6 its parity, bits 5..0 the column parities CP5..CP0
// over its bits 7-4, 3-0, 7 6 3 2, 5 4 1 0, 7 5 3 1 and 6 4 2 0.
constexpr std::array<uint8_t, 256> ColumnTable() {
  std::array<uint8_t, 256> t{};
  constexpr uint8_t kGroups[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};  // CP0 .. CP5
  for (unsigned x = 0; x < 256; ++x) {
    uint8_t v = 0;
    for (int c = 0; c < 6; ++c) {
      unsigned m = x & kGroups[c], par = 0;
      for (; m; m &= m - 1) par ^= 1;
      v = static_cast<uint8_t>(v | par << c);
    }
    unsigned m = x, par = 0;
    for (; m; m &= m - 1) par ^= 1;
    t[x] = static_cast<uint8_t>(v | par << 6);
  }
  return t;
}
inline constexpr std::array<uint8_t, 256> kColumnTable = ColumnTable();

struct Ecc {
  uint8_t lower, upper, column;
};

inline Ecc Unit256(const uint8_t* data) {
  uint8_t k = 0, a = 0, b = 0;
  for (unsigned i = 0; i < 256; ++i) {
    const uint8_t t = kColumnTable[data[i]];
    k ^= t & 0x3F;
    if (t & 0x40) {
      a ^= static_cast<uint8_t>(i);
      b ^= static_cast<uint8_t>(~i);
    }
  }
  // Interleave A and B bit by bit, A's bit above B's.
  auto spread = [a, b](int hi) {
    uint8_t v = 0;
    for (int n = hi; n > hi - 4; --n) v = static_cast<uint8_t>(v << 2 | ((a >> n) & 1) << 1 | ((b >> n) & 1));
    return v;
  };
  return {static_cast<uint8_t>(~spread(3)), static_cast<uint8_t>(~spread(7)),
          static_cast<uint8_t>((~k & 0x3F) << 2 | 3)};
}

}  // namespace smartmedia
