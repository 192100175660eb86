// Boot-ROM codes of PXA3xx ("Monahans") style boot ROMs: the 6-byte Hamming
// code of a 512-byte sector, the two 3-byte Atmel-style codes of its halves,
// and the BCH code over GF(2^15) correcting 16 bits in 2080 bytes. Pure
// functions of their input; the BCH tables are built once.
#pragma once
#include <cstdint>

// Two interleaved 22-bit Hamming codes over the even and the odd bits of the
// sector's 256 16-bit words. mode 1: words are little-endian byte pairs (x8
// devices); mode 2: high byte first (x16 page buffers).
void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char mode);

// The inverted 22-bit code of 256 bytes in the Atmel layout, code[0..2].
void Compute256(const unsigned char* data, unsigned char* code);

// Compute256 of each half with the bytes of every pair exchanged, ecc[0..5].
void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* ecc);

// The 30 parity bytes of 2080 data bytes (ecc[0]'s top bit the coefficient
// of x^0).
void CalBootRomEcc(const unsigned char* data, unsigned char* ecc);
