// The Hamming spare ECC of the i.MX NAND controller (NFC): a 24-bit code over
// the 512 data bytes of a sector and a 10-bit code over its first three
// spare bytes. Both are column/line parity codes whose bits start at 1, so
// runs of all 0x00 or all 0xFF give all ones. The target stores the 24-bit
// code as three bytes and the 10-bit code as two, least significant first.
#pragma once
#include <cstdint>

namespace nfcham {

// bits[0..7] = bits 0..7 of the byte, bits[8] = their XOR.
void parity_code(char byte, int* bits);
// Bits 0..15: LP2..LP17, 16..21: CP0..CP5, 22: LP0, 23: LP1.
int make_ecc_512byte(const unsigned char* data);
// Bit 0: LP2, 1: LP3, 2..7: CP0..CP5, 8: LP0, 9: LP1.
int make_ecc_3byte(const unsigned char* data);

// E0 E1 E2 of the 512 bytes at data, then S0 S1 of the 3 bytes at spare.
void StoreSectorCode(const unsigned char* data, const unsigned char* spare, uint8_t* out5);

}  // namespace nfcham
