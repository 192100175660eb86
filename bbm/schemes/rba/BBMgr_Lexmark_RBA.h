// The Lexmark RBA spare code of a 512-byte sector.
#pragma once
#include <cstdint>

// CRC-16 (reflected 0x1021, initial 0xFFFF, no final XOR) and the 24-bit
// Hamming value ((~a & FFF) << 16 | a over the addresses a = 8 x byte +
// bit of the set bits, XORed) of 512 bytes, in the order given.
void GenerateECCandCRC_512(const uint8_t* sector, uint32_t* ecc, uint8_t* crcLow);
// The same CRC over n bytes (the table the code uses).
uint16_t LexmarkCrc16(const uint8_t* data, uint32_t n);
