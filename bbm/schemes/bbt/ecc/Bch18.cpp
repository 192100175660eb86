#include "bbm/schemes/bbt/ecc/Bch18.h"

#include <cstring>

bool Bch18::Init() {
  if (m_bch.Ready()) return true;
  uint8_t g[kDegree + 1];
  const unsigned deg = Bch::BuildGenerator(14, 0x402B, 18, g, sizeof g);
  return deg == kDegree && m_bch.Init(g, deg, Bch::kLsbFirst);
}

void Bch18::Encode(const uint8_t* data, uint8_t* parity) const {
  m_bch.Encode(data, kDataBytes, Bch::kLsbFirst, parity, Bch::kLsbFirst);
}

bool Bch18::LayoutPage(uint8_t* page, size_t pageBytes, size_t mainBytes) const {
  const size_t sectors = mainBytes / kDataBytes;
  if (!Ready() || !page || sectors * kSectorBytes > pageBytes) return false;
  // Last sector first: each sector moves up, never over one not yet encoded.
  for (size_t s = sectors; s-- > 0;) {
    uint8_t parity[kParityBytes];
    Encode(page + s * kDataBytes, parity);
    std::memmove(page + s * kSectorBytes, page + s * kDataBytes, kDataBytes);
    std::memcpy(page + s * kSectorBytes + kDataBytes, parity, kParityBytes);
  }
  std::memset(page + sectors * kSectorBytes, 0xFF, pageBytes - sectors * kSectorBytes);
  return true;
}
