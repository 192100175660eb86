// The sector code of the Pantech OKNFS system block.
#pragma once
#include <cstdint>

// 520 bytes in; out[0..519] the bytes with every group of four reversed,
// out[520..527] the six 10-bit Reed-Solomon parity symbols over GF(2^10)
// (x^10 + x^3 + 1) of those bytes, each symbol's bits reversed, packed from
// bit 59 down into a big-endian 64-bit number.
void PantechShmGenEcc520(const uint8_t* in, uint8_t* out);
