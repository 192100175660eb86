// Spare-area codes of the reserved-area replacement schemes.
#pragma once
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
