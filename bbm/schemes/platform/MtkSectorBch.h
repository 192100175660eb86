// The MediaTek NAND controller's 4-bit BCH code of a 528-byte sector (512
// data bytes and 16 spare bytes): over GF(2^13), p(x) = x^13 + x^4 + x^3 +
// x + 1, generator g(x) = the product of the minimal polynomials of alpha,
// alpha^3, alpha^5 and alpha^7 (degree 52). Bytes 0-519 are the message,
// bit 0 of byte 0 its highest coefficient; the 52 parity bits replace bytes
// 520-525 and bits 0-3 of byte 526, the coefficient of x^51 in bit 0 of byte
// 520. Bits 4-7 of byte 526 and byte 527 are left alone.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

class MtkSectorBch {
 public:
  static constexpr unsigned kSectorBytes = 528;
  static constexpr unsigned kMessageBytes = 520;
  static constexpr unsigned kParityBits = 52;
  static constexpr uint32_t kFieldPoly = 0x201B;
  static constexpr unsigned kField = 13;
  static constexpr unsigned kT = 4;

  // Builds the code's tables; false when there is no memory for them.
  // Later calls keep the first tables.
  bool Init();
  bool Ready() const { return m_bch.Ready(); }
  // Replaces the parity bits of one sector in place; Init must have
  // succeeded.
  void Encode(uint8_t* sector) const;

 private:
  Bch m_bch;
};
