// The i.MX28 NAND controller's page code: BCH over GF(2^13) (x^13 + x^4 +
// x^3 + x + 1), t = 8, 104 parity bits (13 bytes) per 512-byte chunk. A
// page is [10 metadata][512 data][13 parity][512 data][13 parity]...; the
// first chunk's code also covers the metadata. Message bits go from bit 0
// of each byte, the first the highest power; the parity follows highest
// power first, from bit 0 of its first byte. No inversion: a chunk of zeros
// has parity 00 x 13.
//
// Beside it, the FCB's byte code: Hamming(13,8), five parity bits a byte.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

class Imx28Bch8 {
 public:
  static constexpr uint32_t kChunk = 512;
  static constexpr uint32_t kMeta = 10;
  static constexpr uint32_t kParity = 13;
  static constexpr uint32_t kStride = kChunk + kParity;

  // Builds the code's tables; false when there is no memory.
  bool Init();
  bool Ready() const { return m_bch.Ready(); }
  // Parity of the chunk at data (512 bytes; with `meta` also the 10 bytes
  // before it) into out[0..12].
  void Chunk(const uint8_t* data, bool meta, uint8_t* out) const;
  // Chunks that a page of `bytes` holds: bytes div 512, as long as each
  // fits with its parity (10 + 525 k <= bytes).
  static uint32_t Chunks(uint32_t bytes);
  // Codes every chunk of a page in place: chunk j's parity at 522 + 525 j.
  void Page(uint8_t* page, uint32_t bytes) const;

 private:
  Bch m_bch;
};

namespace imx28 {
// Hamming(13,8) parity of a byte (bits 5..7 zero).
uint8_t FcbParity(uint8_t d);
// The complemented 32-bit sum of p[0 .. n - 1].
uint32_t CheckSum(const uint8_t* p, uint32_t n);
}  // namespace imx28
