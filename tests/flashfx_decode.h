// The test's own reading of FlashFX on-device structures: the block-map page
// of the 3.x/4.1 schemes and the "dBBM5.00" header of the 3.3 schemes, from
// the bytes as a device stores them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ffxdecode {

using Bytes = std::vector<uint8_t>;

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline bool OddParity(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) n += v & 1;
  return n & 1;
}

// A stored page back in the order the target's fields are written in: on a
// 16-bit bus every byte pair is exchanged.
inline Bytes Unswapped(const uint8_t* stored, size_t n, bool x16) {
  Bytes b(stored, stored + n);
  if (x16)
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

struct Bmp {
  bool signature = false;
  uint32_t rbaStart = 0, rbaStart2 = 0;  // parity bit removed
  uint32_t sizeCode = 0, sizeCode2 = 0;
  uint32_t reserved = 0, reserved2 = 0;
  uint16_t copyFlag = 0, pageClass = 0;
  bool parityOk = false;  // every protected field has odd parity
  bool fillOk = false;    // bytes 24-25 and 30-31 FF
  std::vector<uint32_t> map;
  Bytes spare;  // unswapped
};

inline Bmp DecodeBmp(const uint8_t* stored, uint32_t mainBytes, uint32_t spareBytes, bool x16) {
  static const uint8_t kSig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
  Bytes p = Unswapped(stored, mainBytes + spareBytes, x16);
  Bmp b;
  b.signature = std::memcmp(p.data(), kSig, 8) == 0;
  const uint32_t rba = Le32(&p[8]), rba2 = Le32(&p[16]);
  const uint16_t sz = Le16(&p[12]), sz2 = Le16(&p[20]), r = Le16(&p[26]), r2 = Le16(&p[28]);
  b.parityOk = OddParity(rba) && OddParity(rba2) && OddParity(sz) && OddParity(sz2) && OddParity(r) && OddParity(r2);
  b.rbaStart = rba & 0x7FFFFFFF;
  b.rbaStart2 = rba2 & 0x7FFFFFFF;
  b.sizeCode = sz & 0x7FFF;
  b.sizeCode2 = sz2 & 0x7FFF;
  b.reserved = r & 0x7FFF;
  b.reserved2 = r2 & 0x7FFF;
  b.copyFlag = Le16(&p[14]);
  b.pageClass = Le16(&p[22]);
  b.fillOk = p[24] == 0xFF && p[25] == 0xFF && p[30] == 0xFF && p[31] == 0xFF;
  for (uint32_t off = 32; off + 4 <= mainBytes; off += 4) b.map.push_back(Le32(&p[off]));
  b.spare.assign(p.begin() + mainBytes, p.end());
  return b;
}

// The standard reflected CRC-32, bit by bit.
inline uint32_t Crc32Slow(const uint8_t* d, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= d[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

struct Header33 {
  bool signature = false;
  uint32_t serial = 0, twelve = 0, pagesPerBlock = 0, log2Page = 0, reserveBlocks = 0, firstReserved = 0,
           reserveBlocks2 = 0, one = 0, next = 0;
  bool crcOk = false, zerosOk = false;
  std::vector<uint32_t> map;  // word k describes block devBlocks - 1 - k
};

// The header from the main areas of the pages that carry it (unswapped),
// h bytes long.
inline Header33 DecodeHeader33(const Bytes& raw, uint32_t reserve) {
  Header33 h;
  const uint32_t size = 48 + 4 * reserve;
  if (raw.size() < size) return h;
  h.signature = std::memcmp(raw.data(), "dBBM5.00", 8) == 0;
  h.serial = Le32(&raw[8]);
  h.twelve = Le32(&raw[12]);
  h.pagesPerBlock = Le16(&raw[16]);
  h.log2Page = raw[18];
  h.reserveBlocks = Le16(&raw[20]);
  h.firstReserved = Le32(&raw[24]);
  h.reserveBlocks2 = Le32(&raw[28]);
  h.one = Le32(&raw[32]);
  h.next = raw[36] | raw[37] << 8 | raw[38] << 16;
  h.zerosOk = raw[19] == 0 && Le16(&raw[22]) == 0 && raw[39] == 0 && Le32(&raw[40]) == 0;
  Bytes c(raw.begin(), raw.begin() + size);
  for (size_t i = 44; i < 48; ++i) c.at(i) = 0;
  h.crcOk = Crc32Slow(c.data(), size) == Le32(&raw[44]);
  for (uint32_t k = 0; k < reserve; ++k) h.map.push_back(Le32(&raw[48 + 4 * k]));
  return h;
}

}  // namespace ffxdecode
