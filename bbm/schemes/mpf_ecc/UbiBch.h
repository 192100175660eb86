// Spare-area BCH codes of the UBI schemes, on the shared remainder core:
//   BCH-4 over GF(2^14) (x^14+x^12+x^11+x+1): 521-byte message (the 512
//     sector bytes, then nine 0xFF), bits MSB first, 7 parity bytes MSB first.
//   BCH-8 over GF(2^13) (x^13+x^4+x^3+x+1): the 512 sector bytes, bits LSB
//     first, 13 parity bytes filled from bit 0 (byte 0 bit 0 = x^103); the
//     same code in the byte-swapped order of the table pages.
// The generators are built once, on first use, and only read afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

class Bch;

namespace ubi_ecc {

constexpr unsigned kSector = 512;
constexpr unsigned kBch4Parity = 7;
constexpr unsigned kBch8Parity = 13;

// The two codes' cores (the BCH-8 one also serves the byte-swapped variant).
const Bch& Bch4Core();
const Bch& Bch8Core();

// Parity of one 512-byte sector.
void Bch4Sector(const uint8_t* sector, uint8_t* parity7);
void Bch8Sector(const uint8_t* sector, uint8_t* parity13);

// The BCH-8 in the table pages' bit order: the message is the sector with
// the two bytes of every pair exchanged (1, 0, 3, 2, .. 511, 510), then the
// spare chunk's bytes 2, 1, 0; bits LSB first; the parity a 104-bit
// little-endian number (byte k bit b = coefficient of x^(8k + b)).
void Bch8SwappedSector(const uint8_t* sector, const uint8_t* chunk3, uint8_t* parity13);

// Every whole sector of `mainBytes`: BCH-4 parity at spare 16j + 9,
// BCH-8 at spare 12 + 13j. False (nothing written) when the placement
// would not fit `spareBytes` (or the code could not be built).
bool Bch4Spare(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, uint32_t spareBytes);
bool Bch8Spare(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, uint32_t spareBytes);

}  // namespace ubi_ecc
