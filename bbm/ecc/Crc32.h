// The reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement), one table, bytes in.
#pragma once
#include <cstddef>
#include <cstdint>

// 256 entries: the CRC of each byte value alone.
extern const uint32_t* const rgulCrc32Table;

// CRC of n bytes; pass a previous result as `crc` to continue a stream.
uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0);
