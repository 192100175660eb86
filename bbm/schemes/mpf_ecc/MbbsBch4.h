// The BCH-4 code of the block-group table page: t = 4 over GF(2^13),
// primitive polynomial x^13 + x^11 + x^10 + x^9 + x^7 + x^4 + 1 (0x2E91),
// g(x) of degree 52 (0x1381A10BDA2D8F). Parity = (D(x) x^52) mod g(x), bit 7
// of data byte 0 the highest term; the 52 bits are stored most significant
// first and left-aligned in 8 bytes (byte 6's low nibble and byte 7 zero).
// No inversion of data or parity.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

namespace mbbs {

class Bch4 {
 public:
  static constexpr unsigned kParity = 8;
  // Builds the tables once; false when there is no memory for them.
  bool Init();
  // kParity bytes of the chunk's parity; len is taken in 16-bit steps.
  void Chunk(const uint8_t* data, uint32_t len, uint8_t* parity) const;

 private:
  Bch m_bch;
};

}  // namespace mbbs

// One chunk: `dataBytes` (an odd last byte is left out) into `parityBytes`
// bytes (set to 0 first; only the first 8 can be non-zero). Nothing when
// the code's tables cannot be built.
void BCH_4bits_m13(const uint8_t* data, uint8_t* parity, int dataBytes, int parityBytes);
