#include "bbm/schemes/platform/MtkSectorBch.h"

bool MtkSectorBch::Init() {
  if (m_bch.Ready()) return true;
  uint8_t g[kParityBits + 1];
  if (Bch::BuildGenerator(kField, kFieldPoly, kT, g, sizeof g) != kParityBits) return false;
  // Tables for a most-significant-first feed take the message eight bytes a
  // step; the sector's bytes come least significant bit first.
  return m_bch.Init(g, kParityBits, Bch::kMsbFirst);
}

void MtkSectorBch::Encode(uint8_t* sector) const {
  uint8_t parity[(kParityBits + 7) / 8];
  m_bch.Encode(sector, kMessageBytes, Bch::kLsbFirst, parity, Bch::kLsbFirst);
  for (unsigned i = 0; i < kParityBits / 8; ++i) sector[kMessageBytes + i] = parity[i];
  uint8_t& last = sector[kMessageBytes + kParityBits / 8];
  last = uint8_t((last & 0xF0) | (parity[kParityBits / 8] & 0x0F));
}
