// The i.MX51 controller's BCH spare code one bit at a time, straight from
// its definition: the tests' reference for the table-driven engine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace imx51ref {

// g(x) of the target, character k the coefficient of x^k.
inline const char* const kG4 = "11010101011000011101010111000010000011000100101000101";
inline const char* const kG8 =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";

// The code one bit at a time: message bits from the 16-bit little-endian
// words, bit 15 first, inverted; long division by g; output vector of fill
// then inverted remainder bits, stored as 16-bit little-endian words from
// the most significant down.
inline std::vector<uint8_t> Code(unsigned t, const std::vector<uint8_t>& data) {
  const std::string g = t == 4 ? kG4 : kG8;
  const size_t d = g.size() - 1;
  std::vector<int> r(d, 0);
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const unsigned word = data[i] | unsigned(data[i + 1]) << 8;
    for (int k = 15; k >= 0; --k) {
      const int b = !((word >> k) & 1);
      const int f = b ^ r[d - 1];
      for (size_t j = d - 1; j > 0; --j) r[j] = r[j - 1] ^ ((g[j] == '1') & f);
      r[0] = (g[0] == '1') & f;
    }
  }
  const size_t w = t == 4 ? 64 : 128;
  std::vector<int> out(w, 0);
  size_t z = 0;
  if (t == 4) {
    for (; z < 12; ++z) out[z] = 1;
  } else {
    for (; z < 16; ++z) out[z] = 0;
    for (; z < 24; ++z) out[z] = 1;
  }
  for (size_t j = 0; j < d; ++j) out[z + j] = !r[j];
  std::vector<uint8_t> code(w / 8, 0);
  const size_t words = w / 16;
  for (size_t m = 0; m < words; ++m) {
    unsigned v = 0;
    for (unsigned k = 0; k < 16; ++k) v |= unsigned(out[16 * (words - 1 - m) + k]) << k;
    code[2 * m] = uint8_t(v);
    code[2 * m + 1] = uint8_t(v >> 8);
  }
  return code;
}

}  // namespace imx51ref
