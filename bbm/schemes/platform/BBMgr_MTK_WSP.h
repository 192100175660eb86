// The spare Hamming code of "WSP NAND Training" table pages.
#pragma once
#include <cstdint>

// P1 (parity of the bits k with bit b of k set) and P0 (bit b clear), b =
// 0..10, of a 256-byte chunk whose bit k is bit k mod 8 of byte k / 8.
void WspChunkParity(const uint8_t* chunk, uint32_t* p1, uint32_t* p0);

// The codes of the first 2048 main bytes into spare[8..63]: chunk j at
// 8 + 16 (j / 2) + 4 (j % 2), P1 then P0, each 16-bit little-endian.
void WspUpdateEccLargeBlk(const uint8_t* page, uint8_t* spare);
