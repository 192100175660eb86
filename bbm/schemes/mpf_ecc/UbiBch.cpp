#include "bbm/schemes/mpf_ecc/UbiBch.h"

#include <cstring>

#include "bbm/ecc/Bch.h"

namespace ubi_ecc {
namespace {

struct Code {
  Bch bch;
  Code(unsigned m, uint32_t prim, unsigned t, unsigned wantDeg, Bch::BitOrder feed) {
    uint8_t g[Bch::kMaxDegree + 1];
    const unsigned deg = Bch::BuildGenerator(m, prim, t, g, sizeof g);
    if (deg == wantDeg) bch.Init(g, deg, feed);
  }
};

}  // namespace

const Bch& Bch4Core() {
  static const Code c(14, 0x5803u, 4, 56, Bch::kMsbFirst);
  return c.bch;
}

const Bch& Bch8Core() {
  static const Code c(13, 0x201Bu, 8, 104, Bch::kLsbFirst);
  return c.bch;
}

void Bch4Sector(const uint8_t* sector, uint8_t* parity7) {
  static const uint8_t kTail[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const Bch& b = Bch4Core();
  Bch::Register r;
  b.Begin(r);
  b.Update(r, sector, kSector, Bch::kMsbFirst);
  b.Update(r, kTail, sizeof kTail, Bch::kMsbFirst);
  b.Finish(r, parity7, Bch::kMsbFirst);
}

void Bch8Sector(const uint8_t* sector, uint8_t* parity13) {
  Bch8Core().Encode(sector, kSector, Bch::kLsbFirst, parity13, Bch::kLsbFirst);
}

void Bch8SwappedSector(const uint8_t* sector, const uint8_t* chunk3, uint8_t* parity13) {
  uint8_t msg[kSector + 3];
  for (unsigned i = 0; i < kSector; i += 2) {
    msg[i] = sector[i + 1];
    msg[i + 1] = sector[i];
  }
  msg[kSector] = chunk3[2];
  msg[kSector + 1] = chunk3[1];
  msg[kSector + 2] = chunk3[0];
  // x^103 first, then turned round: byte 0 holds x^7 .. x^0.
  uint8_t high[kBch8Parity];
  Bch8Core().Encode(msg, sizeof msg, Bch::kLsbFirst, high, Bch::kMsbFirst);
  for (unsigned k = 0; k < kBch8Parity; ++k) parity13[k] = high[kBch8Parity - 1 - k];
}

bool Bch4Spare(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, uint32_t spareBytes) {
  const uint32_t sectors = mainBytes / kSector;
  if (!Bch4Core().Ready() || sectors == 0 || 16u * (sectors - 1) + 9 + kBch4Parity > spareBytes) return false;
  for (uint32_t j = 0; j < sectors; ++j) Bch4Sector(main + j * kSector, spare + 16 * j + 9);
  return true;
}

bool Bch8Spare(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, uint32_t spareBytes) {
  const uint32_t sectors = mainBytes / kSector;
  if (!Bch8Core().Ready() || sectors == 0 || 12 + kBch8Parity * sectors > spareBytes) return false;
  for (uint32_t j = 0; j < sectors; ++j) Bch8Sector(main + j * kSector, spare + 12 + kBch8Parity * j);
  return true;
}

}  // namespace ubi_ecc
