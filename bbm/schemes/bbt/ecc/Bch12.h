// The BCH code of the 538-byte table-page sectors: GF(2^13) on
// x^13 + x^4 + x^3 + x + 1, 12 errors corrected (generator of degree 156,
// the minimal polynomials of alpha^1 .. alpha^24), shortened to 518 data
// bytes. Bit 7 of byte 0 is the highest message coefficient; the 20 parity
// bytes carry the remainder's x^155 coefficient first, the last byte's bits
// 3-0 zero.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

class BCH12 {
 public:
  static constexpr unsigned kDataBytes = 518;
  static constexpr unsigned kParityBytes = 20;
  static constexpr unsigned kDegree = 156;

  // Builds the tables; false when there is no memory for them.
  bool Init();
  bool Ready() const { return m_bch.Ready(); }
  void Encode(const uint8_t* data, uint8_t* parity) const;

 private:
  Bch m_bch;
};
