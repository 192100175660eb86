// Spare-area codes of the reserved-area replacement schemes.
#pragma once
#include <cstddef>
#include <cstdint>

// The ADI 3-byte Hamming code of a 512-byte sector: the stored-form
// line/column parities over units of the bus width (wordBytes 1: the 512
// bytes; 2: 256 little-endian 16-bit words), taken as a 24-bit
// little-endian number rotated right by 4 bits. All-FF and all-00 sectors
// give FF FF FF.
void AdiEcc(const uint8_t* sector, uint32_t wordBytes, uint8_t* code);

// The PIA scheme's 4-byte code of a 512-byte sector: the stored EccGen3,
// then F0 when the sector has an even number of 1 bits, A0 when odd.
void PiaGetEcc(const uint8_t* sector, uint8_t* code);

// The RBA table schemes' chunk codes, seven bytes each, the coefficient of
// x^55 first (bit 7 of byte 0). GF(2^14), t = 4: over the 512 main bytes
// and spare bytes 0 .. 8 of the chunk.
void RbaBch14(const uint8_t* main512, const uint8_t* spare9, uint8_t* ecc7);
// GF(2^13), t = 4: over the 512 main bytes and nine 0xFF bytes, as
// x^56 d(x) mod g(x); the top four bits of byte 0 are 0.
void RbaBch13(const uint8_t* main512, uint8_t* ecc7);
// Reed-Solomon over GF(2^10), t = 4, of one 528-byte sector (512 data bytes,
// 16 spare bytes): written to the sector's spare bytes 6 .. 15.
void RbaRs10Sector(uint8_t* sector528);

// PocketMory's 7-byte parity: x^53 d(x) mod g(x), g the t = 4 code of
// GF(2^13) times (x + 1); message MSB first, the 53 bits MSB first, the low
// three bits of byte 6 zero.
void PocketMoryBch(const uint8_t* data, size_t length, uint8_t* parity7);
// One register step of it: the parity of the single byte x.
void PocketMoryEncMult(uint8_t x, uint8_t* t7);
