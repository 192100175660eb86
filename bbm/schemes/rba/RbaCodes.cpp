#include "bbm/schemes/rba/RbaCodes.h"

#include <cstring>

#include "bbm/EccGen3.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"

// Both forms are an existing code rotated: on bytes the stored EccGen3, on
// words the word-index code of ECC_GenM, which reads high byte first, over
// the sector with its byte pairs exchanged.
void AdiEcc(const uint8_t* sector, uint32_t wordBytes, uint8_t* code) {
  uint8_t e[3];
  if (wordBytes == 2) {
    uint8_t swapped[512];
    for (uint32_t i = 0; i < 512; i += 2) {
      swapped[i] = sector[i + 1];
      swapped[i + 1] = sector[i];
    }
    ECC_GenM(swapped, e);
  } else {
    EccGen3(sector, true);
    std::memcpy(e, ecc_gen, 3);
  }
  code[0] = static_cast<uint8_t>((e[1] & 0x0F) << 4 | e[0] >> 4);
  code[1] = static_cast<uint8_t>((e[2] & 0x0F) << 4 | e[1] >> 4);
  code[2] = static_cast<uint8_t>((e[0] & 0x0F) << 4 | e[2] >> 4);
}

void PiaGetEcc(const uint8_t* sector, uint8_t* code) {
  EccGen3(sector, true);
  std::memcpy(code, ecc_gen, 3);
  uint8_t x = 0;
  for (uint32_t i = 0; i < 512; ++i) x ^= sector[i];
  x ^= x >> 4;
  x ^= x >> 2;
  x ^= x >> 1;
  code[3] = (x & 1u) ? 0xA0 : 0xF0;
}
