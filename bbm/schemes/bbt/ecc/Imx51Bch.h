// The i.MX51 NAND controller's BCH spare code, in two strengths of one
// construction over GF(2^13) (x^13 + x^4 + x^3 + x + 1):
//   t = 4: 520 data bytes, generator of degree 52, 8 code bytes;
//   t = 8: 524 data bytes, generator of degree 104, 16 code bytes of which
//          the target keeps the first 14 (bytes 14 and 15 are always 0).
// The message is the data read as 16-bit little-endian words, bit 15 of each
// word first, every bit inverted; the first bit is the highest coefficient.
// The code bytes continue that bit stream: the inverted remainder, highest
// coefficient first, then fill bits (t = 4: twelve ones; t = 8: eight ones,
// sixteen zeros), packed as 16-bit little-endian words the same way. So an
// erased sector (all 0xFF) codes to all ones in the parity positions.
#pragma once
#include <cstdint>

#include "bbm/ecc/Bch.h"

class Imx51Bch {
 public:
  enum Strength : uint8_t { kT4 = 4, kT8 = 8 };
  static constexpr uint32_t kMaxDataBytes = 524;
  static constexpr uint32_t kMaxCodeBytes = 16;

  explicit Imx51Bch(Strength t) : m_t(t) {}

  // Builds the tables once; false when there is no memory for them.
  bool Init();
  bool Ready() const { return m_bch.Ready(); }
  Strength T() const { return m_t; }
  uint32_t DataBytes() const { return m_t == kT4 ? 520 : 524; }
  uint32_t CodeBytes() const { return m_t == kT4 ? 8 : 16; }
  // The bytes a target stores: 8 (t = 4) or 14 (t = 8).
  uint32_t KeptBytes() const { return m_t == kT4 ? 8 : 14; }

  // Reads data[0 .. DataBytes() - 1], writes code[0 .. CodeBytes() - 1].
  void Encode(const uint8_t* data, uint8_t* code) const;
  // The same, writing only code[0 .. KeptBytes() - 1]: for callers whose
  // spare layout has the next field right after the stored code.
  void EncodeKept(const uint8_t* data, uint8_t* code) const;

 private:
  Strength m_t;
  Bch m_bch;
};
