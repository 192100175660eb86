// BCH parity one message bit at a time, as the register of the code's
// definition shifts: the tests' reference for the table-driven encoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbm/ecc/Bch.h"

namespace {

using Poly = std::vector<uint8_t>;  // coefficients, constant first

// Long division one message bit at a time: the register of the definition.
inline std::vector<uint8_t> BitSerialParity(const Poly& g, const std::vector<uint8_t>& msg, bool lsbIn, bool lsbOut) {
  const size_t deg = g.size() - 1;
  std::vector<uint8_t> cell(deg, 0);  // cell j: coefficient of x^j
  for (uint8_t byte : msg)
    for (int k = 0; k < 8; ++k) {
      int bit = (byte >> (lsbIn ? k : 7 - k)) & 1;
      int fb = bit ^ cell[deg - 1];
      for (size_t j = deg - 1; j > 0; --j) cell[j] = cell[j - 1] ^ (fb & g[j]);
      cell[0] = fb & g[0];
    }
  std::vector<uint8_t> out((deg + 7) / 8, 0);
  for (size_t i = 0; i < deg; ++i) {  // x^(deg-1) first
    int bit = cell[deg - 1 - i];
    out[i / 8] |= uint8_t(bit << (lsbOut ? i % 8 : 7 - i % 8));
  }
  return out;
}

// The narrow-sense generator; empty when it cannot be built.
inline Poly Generator(unsigned m, uint32_t prim, unsigned t) {
  Poly g(Bch::kMaxDegree + 1, 0);
  unsigned deg = Bch::BuildGenerator(m, prim, t, g.data(), unsigned(g.size()));
  g.resize(deg + 1);
  return g;
}

}  // namespace
