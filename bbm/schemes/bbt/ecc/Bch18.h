// The BCH code a target's NAND controller keeps behind every 1024 bytes of
// its table pages: GF(2^14) on x^14 + x^5 + x^3 + x + 1, 18 errors
// corrected (generator of degree 252, the minimal polynomials of
// alpha^1 .. alpha^36), shortened to 1024 data bytes, 32 parity bytes.
// Bit 0 of data byte 0 is the highest message coefficient; parity byte j,
// bit b holds the remainder's coefficient of x^(251 - 8j - b), so byte 31's
// bits 7-4 are always 0. Nothing inverted: zeros give zero parity.
// On the page the controller puts each sector's parity right behind it:
// [1024 data][32 parity][1024 data][32 parity] for 2048 + 64 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Bch.h"

class Bch18 {
 public:
  static constexpr unsigned kDataBytes = 1024;
  static constexpr unsigned kParityBytes = 32;
  static constexpr unsigned kSectorBytes = kDataBytes + kParityBytes;  // 1056
  static constexpr unsigned kDegree = 252;

  // Builds the tables; false when there is no memory for them.
  bool Init();
  bool Ready() const { return m_bch.Ready(); }

  // parity[0..31] of data[0..1023].
  void Encode(const uint8_t* data, uint8_t* parity) const;

  // Lays a page image out in place in 1056-byte sectors: the image's
  // kilobyte s (s < mainBytes / 1024) and its parity go to page bytes
  // 1056 s .. 1056 s + 1055, every byte behind the last sector becomes
  // 0xFF (for 2048 + 64 bytes the image's spare bytes are dropped).
  // False, and the page untouched, when the code is not ready or the
  // sectors do not fit in pageBytes.
  bool LayoutPage(uint8_t* page, size_t pageBytes, size_t mainBytes) const;

 private:
  Bch m_bch;
};
