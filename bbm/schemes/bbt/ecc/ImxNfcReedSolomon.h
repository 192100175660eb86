// The i.MX25/i.MX35 NAND controller's spare ECC: Reed-Solomon over GF(2^9)
// (x^9 + x^4 + 1), g(x) = (x + a)(x + a^2)...(x + a^8), over each 528-byte
// sector. The message is the inverted bytes 0..519 read as one LSB-first bit
// stream cut into 462 nine-bit symbols (the last takes bits 0..5 of byte
// 519); the eight parity symbols, R7 first, each LSB first, are packed into
// nine bytes and inverted, to go at sector bytes 519..527. An erased sector
// has parity FF x 9.
#pragma once
#include <cstdint>

namespace imxnfc {

constexpr uint32_t kSectorBytes = 528;
constexpr uint32_t kParityAt = 519;  // first parity byte within a sector
constexpr uint32_t kParityBytes = 9;

// The code of a table page's signature sector (stream bytes 0xFF, "Bbt0"
// or "1tbB", 1, 0xFF at 512..517), byte 519 counted as 0xFF.
constexpr uint8_t kMainSignatureCode[kParityBytes] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorSignatureCode[kParityBytes] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// Parity of the sector at page + offset (reads its bytes 0..519) into
// out[0..8]; the page is not changed.
void ParityImx35(const uint8_t* page, uint8_t* out, uint32_t offset);
// The earlier controller: bits 0..5 of byte 519 count as ones whatever the
// byte holds.
void ParityImx25(const uint8_t* page, uint8_t* out, uint32_t offset);

}  // namespace imxnfc
