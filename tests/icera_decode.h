// The ICERA header and bitmap pages as the modem's boot ROM reads them, and
// their chunk codes from slow references written from the definitions.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

namespace iceradecode {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kIcera = 0x98, kIcera4 = 0xF0;

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The page in the target's byte order.
inline Bytes TargetOrder(const uint8_t* stored, size_t n, bool x16) {
  Bytes b(stored, stored + n);
  if (x16)
    for (size_t k = 0; k + 1 < n; k += 2) std::swap(b[k], b[k + 1]);
  return b;
}

inline uint32_t SlowChecksum(const uint8_t* b, int n) {
  uint64_t s = 0;
  for (int i = 0; i + 3 < n; i += 4) s += (uint64_t(b[i + 1]) << 16) + (uint64_t(b[i]) << 8) + b[i + 2];
  while (s >> 16) s = (s & 0xFFFF) | (s >> 16);
  return ~uint32_t(s);
}

// XOR of the 32-bit words folded to a byte; column bits; the line part from
// the byte positions.
inline uint32_t SlowChunkCode(const uint8_t* c, uint32_t n) {
  uint32_t a = 0, p = 0;
  for (uint32_t w = 0; w < n / 4; ++w) a ^= Le32(c + 4 * w);
  for (uint32_t i = 0; i < n; ++i) {
    int ones = 0;
    for (int k = 0; k < 8; ++k) ones += (c[i] >> k) & 1;
    if (ones & 1) p ^= i;
  }
  const uint32_t x = (a ^ a >> 8 ^ a >> 16 ^ a >> 24) & 0xFF;
  auto b = [&](int k) { return (x >> k) & 1; };
  return (b(0) ^ b(1) ^ b(5) ^ b(6) ^ b(7)) | (b(1) ^ b(3) ^ b(4) ^ b(7)) << 1 |
         (b(0) ^ b(1) ^ b(2) ^ b(4) ^ b(6)) << 2 | (b(0) ^ b(2) ^ b(3) ^ b(5)) << 3 | p << 4;
}

// m(x) x^52 mod g(x), g = 0x1000061B19E2E9, by long division; the stream's
// first bit (byte 0 bit 0) the highest coefficient. Returned with bit k the
// coefficient of x^(51 - k), as the register holds it.
inline uint64_t SlowParity52(const uint8_t* c, uint32_t n) {
  const uint64_t g = 0x1000061B19E2E9ull;
  std::vector<int> m;
  for (uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 8; ++k) m.push_back((c[i] >> k) & 1);
  m.resize(m.size() + 52, 0);
  for (size_t i = 0; i + 52 < m.size(); ++i)
    if (m[i])
      for (int k = 0; k <= 52; ++k) m[i + k] ^= int((g >> (52 - k)) & 1);
  uint64_t r = 0;
  // m[size - 52 + k] is the coefficient of x^(51 - k): bit k.
  for (int k = 0; k < 52; ++k) r |= uint64_t(m[m.size() - 52 + k]) << k;
  return r;
}

// The spare codes of a page in target order, as the scheme must write them.
inline Bytes ExpectedSpare(uint32_t id, Bytes page, uint32_t mainBytes) {
  const uint32_t chunks = uint32_t(page.size()) / 528;
  for (uint32_t s = 0; s < chunks; ++s) {
    uint8_t* at = page.data() + mainBytes + 16 * s + 8;
    if (id == kIcera4) {
      const uint64_t r = SlowParity52(page.data() + 528 * s, s + 1 == chunks ? 520 : 528);
      for (int k = 0; k < 8; ++k) at[k] = uint8_t((k < 4 ? r : r >> 32) >> (8 * (k % 4)));
    } else {
      at[0] = at[1] = 0;
      const uint32_t e = SlowChunkCode(page.data() + 528 * s, 528);
      at[0] = uint8_t(e);
      at[1] = uint8_t(e >> 8);
    }
  }
  return Bytes(page.begin() + mainBytes, page.end());
}

struct Header {
  uint32_t checksum, blocks, copy, boot[5];
  bool checksumOk;
};
inline Header DecodeHeader(const Bytes& t) {
  Header h{};
  h.checksum = Le32(&t[0]);
  h.blocks = Le32(&t[16]);
  h.copy = Le32(&t[20]);
  for (int k = 0; k < 5; ++k) h.boot[k] = Le32(&t[24 + 4 * k]);
  h.boot[4] = Le32(&t[56]);
  h.checksumOk = h.checksum == SlowChecksum(&t[4], 56);
  return h;
}

inline std::set<uint32_t> DecodeBitmap(const Bytes& t, uint32_t mainBytes, uint32_t blocks) {
  std::set<uint32_t> bad;
  for (uint32_t q = 0; q < blocks && q / 8 < mainBytes; ++q)
    if (t[q / 8] & (1u << (q % 8))) bad.insert(q);
  return bad;
}

}  // namespace iceradecode
