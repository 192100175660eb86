// The 16-bit code the SG target keeps in the spare area for each 256-byte
// chunk of a table page: column parities in bits 0-2 and 12-13, the parity
// of the rows whose index has bit m set in bit 3 + m, bit 15 an overall
// check. Nothing inverted: all-0x00 and all-0xFF chunks give 0.
#pragma once
#include <cstdint>

namespace sgbbt {

constexpr uint32_t kChunkBytes = 256;

uint16_t ChunkCode(const uint8_t* chunk);

// A table page's eight chunk codes: chunk l is the 256 bytes from l x
// mainBytes / 8; its code goes to spare bytes 2l (low byte) and 2l + 1.
void PutChunkCodes(uint8_t* page, uint32_t mainBytes);

}  // namespace sgbbt
