// Software Hamming code of a 512-byte sector (3 bytes: 18 line-parity bits and
// 6 column-parity bits), as checked by target flash drivers that do their ECC
// in software. All generators share one parity core.
#pragma once
#include <cstdint>

// Result area of EccGen3 and make_ecc_512; holds the last result only, so
// callers copy it straight away.
extern unsigned char ecc_gen[3];

// Raw code of d[0..511]. Layout: bit n (n = 0..17) is LPn, bit 18 + n
// (n = 0..5) is CPn. This is also the plain 3-byte code read as a
// little-endian 24-bit number, so byte b of the code is bits 8b..8b+7.
//
// indexXor renumbers the bytes for targets that read the sector in another
// byte order: byte i is counted as byte (i ^ indexXor). 3 means each group of
// four bytes is taken in reverse order. Must be below 512.
uint32_t EccParity512(const uint8_t* d, unsigned indexXor = 0);

// Raw code of a 256-byte half d[0..255], for targets that keep one code per
// 256 bytes. The same layout without the top pair LP16/LP17: bit n
// (n = 0..15) is LPn, bit 16 + n (n = 0..5) is CPn, bits 22..31 are zero.
// indexXor as above, below 256.
uint32_t EccParity256(const uint8_t* d, unsigned indexXor = 0);

// From a raw 512-byte code: bits 0..11 the XOR of the addresses 8i + j
// (byte i, bit j counted from bit 0) of the sector's set bits, bit 12 the
// parity of their count.
uint32_t EccSetBitAddresses(uint32_t code);

// Packs a raw code into its three bytes, complemented when inverted (the
// stored form, FF FF FF for an erased sector).
void EccPack(uint32_t code, bool inverted, uint8_t* out);

// Code of the sector into ecc_gen, complemented when inverted. The return
// value carries nothing.
int EccGen3(const uint8_t* sector, bool inverted);

// Code of the sector, always complemented, into out[0..2]; ecc_gen untouched.
void EccGen_S(uint8_t* sector, uint8_t* out);

// Plain code into ecc_gen, with the bytes of every 4-byte group counted in
// reverse order (LP0/LP1 and LP2/LP3 exchanged against EccGen3). No
// alignment needed.
void make_ecc_512(uint8_t* sector);
