// The codes of the block-0 list and status pages.
//  - CRC-16: polynomial 0x8005, initial 0x4F4E, bits most significant first,
//    no reflection, no final XOR.
//  - BCH-8 over GF(2^13) (primitive x^13 + x^4 + x^3 + x + 1, t = 8): 13
//    parity bytes per 512-byte sector, parity = (D(x) x^104) mod g(x) with
//    bit 7 of data byte 0 the highest term, written most significant first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "bbm/ecc/Bch.h"

namespace btss {

constexpr uint16_t kCrcInit = 0x4F4E;

// Row k, entry x: the register change of byte x followed by k zero bytes
// (row 0 the usual byte table), so that four bytes take four independent
// look-ups.
constexpr std::array<std::array<uint16_t, 256>, 4> CrcTables() {
  std::array<std::array<uint16_t, 256>, 4> t{};
  for (unsigned v = 0; v < 256; ++v) {
    uint16_t r = static_cast<uint16_t>(v << 8);
    for (int b = 0; b < 8; ++b) r = static_cast<uint16_t>(r & 0x8000 ? (r << 1) ^ 0x8005 : r << 1);
    t[0][v] = r;
  }
  for (int k = 1; k < 4; ++k)
    for (unsigned v = 0; v < 256; ++v)
      t[k][v] = static_cast<uint16_t>((t[k - 1][v] & 0xFF) << 8 ^ t[0][t[k - 1][v] >> 8]);
  return t;
}
inline constexpr std::array<std::array<uint16_t, 256>, 4> kCrcTables = CrcTables();

inline uint16_t Crc16(const uint8_t* p, size_t n) {
  const auto& t = kCrcTables;
  uint16_t r = kCrcInit;
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    r = static_cast<uint16_t>(t[3][(r >> 8) ^ p[i]] ^ t[2][(r & 0xFF) ^ p[i + 1]] ^ t[1][p[i + 2]] ^ t[0][p[i + 3]]);
  for (; i < n; ++i) r = static_cast<uint16_t>((r << 8) ^ t[0][((r >> 8) ^ p[i]) & 0xFF]);
  return r;
}

class Bch8 {
 public:
  static constexpr unsigned kSector = 512;
  static constexpr unsigned kParity = 13;
  // Builds the tables once; false when the host has no memory for them.
  bool Init() {
    if (m_bch.Ready()) return true;
    uint8_t g[Bch::kMaxDegree + 1];
    const unsigned deg = Bch::BuildGenerator(13, 0x201B, 8, g, sizeof g);
    return deg == 104 && m_bch.Init(g, deg, Bch::kMsbFirst);
  }
  void Sector(const uint8_t* data, uint8_t* parity) const {
    m_bch.Encode(data, kSector, Bch::kMsbFirst, parity, Bch::kMsbFirst);
  }

 private:
  Bch m_bch;
};

}  // namespace btss
