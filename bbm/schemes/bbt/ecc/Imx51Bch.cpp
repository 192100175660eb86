#include "bbm/schemes/bbt/ecc/Imx51Bch.h"

#include <cstring>

namespace {
constexpr unsigned kFieldDegree = 13;
constexpr uint32_t kFieldPoly = 0x201B;
}  // namespace

bool Imx51Bch::Init() {
  if (m_bch.Ready()) return true;
  uint8_t g[Bch::kMaxDegree + 1];
  const unsigned deg = Bch::BuildGenerator(kFieldDegree, kFieldPoly, m_t, g, sizeof g);
  return deg == 13u * m_t && m_bch.Init(g, deg, Bch::kMsbFirst);
}

void Imx51Bch::Encode(const uint8_t* data, uint8_t* code) const {
  // Message as a plain MSB-first byte stream: each word's high byte first,
  // inverted.
  const uint32_t n = DataBytes();
  uint8_t msg[kMaxDataBytes];
  for (uint32_t i = 0; i < n; i += 2) {
    msg[i] = uint8_t(~data[i + 1]);
    msg[i + 1] = uint8_t(~data[i]);
  }
  uint8_t r[kMaxCodeBytes] = {};  // remainder, x^(deg-1) first, MSB-first
  m_bch.Encode(msg, n, Bch::kMsbFirst, r, Bch::kMsbFirst);

  // The output stream s: inverted remainder, then the fill bits.
  uint8_t s[kMaxCodeBytes];
  if (m_t == kT4) {  // 52 parity bits: 6.5 bytes, then 12 ones
    for (unsigned i = 0; i < 7; ++i) s[i] = uint8_t(~r[i]);
    s[6] |= 0x0F;
    s[7] = 0xFF;
  } else {  // 104 parity bits: 13 bytes, then 8 ones and 16 zeros
    for (unsigned i = 0; i < 13; ++i) s[i] = uint8_t(~r[i]);
    s[13] = 0xFF;
    s[14] = 0x00;
    s[15] = 0x00;
  }
  // Stored as 16-bit little-endian words: low byte (the second of the
  // stream's pair) first.
  const uint32_t c = CodeBytes();
  for (uint32_t i = 0; i < c; i += 2) {
    code[i] = s[i + 1];
    code[i + 1] = s[i];
  }
}

void Imx51Bch::EncodeKept(const uint8_t* data, uint8_t* code) const {
  uint8_t full[kMaxCodeBytes];
  Encode(data, full);
  std::memcpy(code, full, KeptBytes());
}
