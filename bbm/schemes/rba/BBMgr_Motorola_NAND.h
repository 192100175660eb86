// The Motorola NAND table pages' sector code.
#pragma once
#include <cstdint>

// 3-byte Hamming code of 512 bytes as 256 16-bit words (wordSize 1: low
// byte first; 2: high byte first), not inverted: ecc[0] / ecc[1] bit i the
// parity of the bits whose address 16n + j has bit i 0 / 1; ecc[2] bits
// 4 + i / i those of address bit 8 + i at 1 / 0.
void ECC_Hamming_3BYTE(const uint8_t* sector, uint8_t* ecc, uint8_t wordSize);
