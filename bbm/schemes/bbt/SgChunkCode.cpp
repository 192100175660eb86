#include "bbm/schemes/bbt/SgChunkCode.h"

#include "bbm/EccGen3.h"

namespace sgbbt {

// From the shared Hamming parity core: LP(2m + 1) is the parity of the rows
// whose index has bit m set; CP1, CP3, CP5 and CP0, CP2 are the column
// parities the code keeps.
uint16_t ChunkCode(const uint8_t* chunk) {
  const uint32_t raw = EccParity256(chunk);
  auto lp = [&](uint32_t n) { return (raw >> n) & 1u; };
  auto cp = [&](uint32_t n) { return (raw >> (16 + n)) & 1u; };
  uint32_t e = cp(1) | cp(3) << 1 | cp(5) << 2 | cp(0) << 12 | cp(2) << 13;
  for (uint32_t m = 0; m < 8; ++m) e |= lp(2 * m + 1) << (3 + m);
  uint32_t check = cp(2);
  for (uint32_t i = 1; i <= 10; ++i) check ^= (e >> i) & 1u;
  return uint16_t(e | check << 15);
}

void PutChunkCodes(uint8_t* page, uint32_t mainBytes) {
  for (uint32_t l = 0; l < 8; ++l) {
    const uint16_t e = ChunkCode(page + l * (mainBytes / 8));
    page[mainBytes + 2 * l] = uint8_t(e);
    page[mainBytes + 2 * l + 1] = uint8_t(e >> 8);
  }
}

}  // namespace sgbbt
