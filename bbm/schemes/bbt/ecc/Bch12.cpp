#include "bbm/schemes/bbt/ecc/Bch12.h"

bool BCH12::Init() {
  if (m_bch.Ready()) return true;
  uint8_t g[kDegree + 1];
  const unsigned deg = Bch::BuildGenerator(13, 0x201B, 12, g, sizeof g);
  return deg == kDegree && m_bch.Init(g, deg, Bch::kMsbFirst);
}

void BCH12::Encode(const uint8_t* data, uint8_t* parity) const {
  m_bch.Encode(data, kDataBytes, Bch::kMsbFirst, parity, Bch::kMsbFirst);
}
