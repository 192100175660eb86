/*
 * Computes page parity for the i.MX28 and the FCB's byte parity and checksum; Init must succeed
 * before Chunk or Page, which both encode through m_bch.
 */
#include "bbm/schemes/bbt/Imx28Bch8.h"

bool Imx28Bch8::Init() {
  if (m_bch.Ready()) return true;
  uint8_t g[Bch::kMaxDegree + 1];
  const unsigned deg = Bch::BuildGenerator(13, 0x201B, 8, g, sizeof g);
  // Another degree would not fit the 13 parity bytes in each stride.
  return deg == kParity * 8 && m_bch.Init(g, deg, Bch::kLsbFirst);
}

void Imx28Bch8::Chunk(const uint8_t* data, bool meta, uint8_t* out) const {
  if (meta)
    m_bch.Encode(data - kMeta, kMeta + kChunk, Bch::kLsbFirst, out, Bch::kLsbFirst);
  else
    m_bch.Encode(data, kChunk, Bch::kLsbFirst, out, Bch::kLsbFirst);
}

uint32_t Imx28Bch8::Chunks(uint32_t bytes) {
  // The quotient ignores metadata and parity: 2048 bytes give 4, but 10 + 4 * 525 = 2110 exceeds
  // them, leaving 3.
  uint32_t n = bytes / kChunk;
  while (n > 0 && kMeta + n * kStride > bytes) --n;
  return n;
}

void Imx28Bch8::Page(uint8_t* page, uint32_t bytes) const {
  const uint32_t n = Chunks(bytes);
  for (uint32_t j = 0; j < n; ++j) {
    uint8_t* data = page + kMeta + j * kStride;
    Chunk(data, j == 0, data + kChunk);
  }
}

namespace imx28 {

// Each data bit enters three parity sums: 0x01 sets p2, p3 and p4, giving 0x1C.
uint8_t FcbParity(uint8_t d) {
  auto b = [d](int i) { return (d >> i) & 1; };
  const int p0 = b(6) ^ b(5) ^ b(3) ^ b(2);
  const int p1 = b(7) ^ b(5) ^ b(4) ^ b(2) ^ b(1);
  const int p2 = b(7) ^ b(6) ^ b(5) ^ b(1) ^ b(0);
  const int p3 = b(7) ^ b(4) ^ b(3) ^ b(0);
  const int p4 = b(6) ^ b(4) ^ b(3) ^ b(2) ^ b(1) ^ b(0);
  return uint8_t(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
}

uint32_t CheckSum(const uint8_t* p, uint32_t n) {
  // The sum wraps modulo 2^32; n = 0 returns 0xFFFFFFFF.
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += p[i];
  return ~s;
}

}  // namespace imx28
