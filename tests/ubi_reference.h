// The UBI schemes' on-device pages written from their definitions, one bit
// at a time: the tests' reference for the table-driven codes and the page
// builders.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bch_reference.h"

namespace ubiref {

// Coefficients, constant first, of a polynomial written in hex (bit i = x^i).
inline Poly FromHex(const std::string& hex) {
  Poly g;
  for (size_t k = hex.size(); k-- > 0;) {
    const char c = hex[k];
    const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    for (int b = 0; b < 4; ++b) g.push_back(static_cast<uint8_t>((v >> b) & 1));
  }
  while (!g.empty() && g.back() == 0) g.pop_back();
  return g;
}

inline const Poly& G4() {  // GF(2^14), t = 4, degree 56
  static const Poly g = FromHex("1B98B3A06375B75");
  return g;
}
inline const Poly& G8() {  // GF(2^13), t = 8, degree 104
  static const Poly g = FromHex("115F914E07B0C138741C5C4FB23");
  return g;
}

// BCH-4: the sector, nine 0xFF, MSB first; 7 bytes MSB first.
inline std::vector<uint8_t> Bch4(const uint8_t* sector) {
  std::vector<uint8_t> msg(sector, sector + 512);
  msg.insert(msg.end(), 9, 0xFF);
  return BitSerialParity(G4(), msg, false, false);
}
// BCH-8: the sector LSB first; 13 bytes filled from bit 0, x^103 first.
inline std::vector<uint8_t> Bch8(const uint8_t* sector) {
  return BitSerialParity(G8(), std::vector<uint8_t>(sector, sector + 512), true, true);
}

// CRC-32, reflected 0xEDB88320, initial 0xFFFFFFFF, no final complement.
inline uint32_t UbiCrc(const uint8_t* d, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= d[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

constexpr uint32_t kMain = 2048, kSpare = 64, kPageBytes = 2112;

// The erase-counter header page: HUMAX (reversed 4-byte groups, BCH-4 at
// spare 16j + 9) or IP8855E (big-endian, BCH-8 at 12 + 13j); seq as read
// from the image; wide: pairs exchanged after the parity.
inline std::vector<uint8_t> EcPage(const uint8_t seq[4], bool humax, bool wide = false) {
  uint8_t h[64] = {};
  const uint8_t head[24] = {0x55, 0x42, 0x49, 0x23, 1, 0, 0, 0, 0, 0, 0, 0,
                            0,    0,    0,    0,    0, 0, 8, 0, 0, 0, 0x10, 0};
  std::memcpy(h, head, sizeof head);
  for (int k = 0; k < 4; ++k) h[24 + k] = humax ? seq[3 - k] : seq[k];
  const uint32_t crc = UbiCrc(h, 60);
  for (int k = 0; k < 4; ++k) h[60 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
  if (humax)
    for (int g = 0; g < 64; g += 4) {
      std::swap(h[g], h[g + 3]);
      std::swap(h[g + 1], h[g + 2]);
    }
  std::vector<uint8_t> page(kPageBytes, 0xFF);
  std::memcpy(page.data(), h, 64);
  for (uint32_t j = 0; j < 4; ++j) {
    const auto p = humax ? Bch4(&page[512 * j]) : Bch8(&page[512 * j]);
    std::memcpy(&page[kMain + (humax ? 16 * j + 9 : 12 + 13 * j)], p.data(), p.size());
  }
  if (wide)
    for (uint32_t k = 0; k < kPageBytes; k += 2) std::swap(page[k], page[k + 1]);
  return page;
}

// The IP8855E zero-block page of a socket: the 60-byte record with A1 and
// A2, the rest 0xFF, BCH-8 spare parity.
inline std::vector<uint8_t> ZeroPage(uint32_t a1, uint32_t a2) {
  std::vector<uint8_t> page(kPageBytes, 0xFF);
  const uint8_t rec[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                           0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
  std::memcpy(page.data(), rec, sizeof rec);
  for (int k = 0; k < 4; ++k) {
    page[24 + k] = static_cast<uint8_t>(a1 >> (8 * k));
    page[28 + k] = static_cast<uint8_t>(a2 >> (8 * k));
  }
  page[48] = 0x00;
  page[49] = 0x04;
  page[50] = 0x00;
  page[51] = 0x00;
  for (uint32_t j = 0; j < 4; ++j) {
    const auto p = Bch8(&page[512 * j]);
    std::memcpy(&page[kMain + 12 + 13 * j], p.data(), p.size());
  }
  return page;
}

}  // namespace ubiref
