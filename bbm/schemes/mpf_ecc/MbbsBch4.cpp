/*
 * Computes the 52-bit BCH-4 parity of a chunk; the free function wraps one static code object,
 * whose tables are built on the first call that has data.
 */
#include "bbm/schemes/mpf_ecc/MbbsBch4.h"

#include <cstring>

namespace mbbs {

bool Bch4::Init() {
  if (m_bch.Ready()) return true;
  uint8_t g[Bch::kMaxDegree + 1];
  const unsigned deg = Bch::BuildGenerator(13, 0x2E91, 4, g, sizeof g);
  return deg == 52 && m_bch.Init(g, deg, Bch::kMsbFirst);
}

void Bch4::Chunk(const uint8_t* data, uint32_t len, uint8_t* parity) const {
  // Seven bytes from the code (x^51 first, the four unused bits 0), the
  // eighth always 0.
  parity[7] = 0;
  m_bch.Encode(data, len & ~1u, Bch::kMsbFirst, parity, Bch::kMsbFirst);
}

}  // namespace mbbs

void BCH_4bits_m13(const uint8_t* data, uint8_t* parity, int dataBytes, int parityBytes) {
  if (!parity || parityBytes <= 0) return;
  std::memset(parity, 0, size_t(parityBytes));
  static mbbs::Bch4 code;
  if (!data || dataBytes <= 0 || !code.Init()) return;
  uint8_t p[mbbs::Bch4::kParity];
  code.Chunk(data, uint32_t(dataBytes), p);
  // With parityBytes 7 the last code byte is cut off; with 16, bytes 8..15 keep the zeros set
  // above.
  std::memcpy(parity, p, size_t(parityBytes) < sizeof p ? size_t(parityBytes) : sizeof p);
}
