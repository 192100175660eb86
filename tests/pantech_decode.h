// The test's own reading of the Pantech OKNFS system block as a device
// stores it in pages 0-7 of block 0, with a plain Reed-Solomon division over
// GF(2^10) to check every sector's parity.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace pantech {

using Bytes = std::vector<uint8_t>;

inline uint32_t GfMul10(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a & 0x400) a ^= 0x409;  // x^10 = x^3 + 1
  }
  return r;
}

inline uint32_t Rev10(uint32_t v) {
  uint32_t r = 0;
  for (int k = 0; k < 10; ++k) r |= ((v >> k) & 1u) << (9 - k);
  return r;
}

// Parity bytes of the 520 stored bytes: U(x) x^6 mod g(x), g = (x + 1)(x +
// alpha) ... (x + alpha^5), by long division of the whole polynomial.
inline Bytes SlowParity(const uint8_t* stored) {
  std::vector<uint32_t> g = {1};  // constant first
  uint32_t root = 1;
  for (int i = 0; i < 6; ++i, root = GfMul10(root, 2)) {
    std::vector<uint32_t> next(g.size() + 1, 0);
    for (size_t k = 0; k < g.size(); ++k) {
      next[k + 1] ^= g[k];
      next[k] ^= GfMul10(g[k], root);
    }
    g.swap(next);
  }
  // Dividend, highest power first: the 520 symbols, then six zeros.
  std::vector<uint32_t> d(526, 0);
  for (int n = 0; n < 520; ++n) d[n] = Rev10(stored[n]);
  for (int n = 0; n < 520; ++n) {
    const uint32_t q = d[n];
    if (!q)
      continue;
    for (int k = 0; k <= 6; ++k) d[n + k] ^= GfMul10(q, g[6 - k]);
  }
  uint64_t z = 0;
  for (int i = 0; i < 6; ++i) z = z << 10 | Rev10(d[520 + i]);
  Bytes out(8);
  for (int b = 0; b < 8; ++b) out[b] = uint8_t(z >> (56 - 8 * b));
  return out;
}

struct SysBlock {
  Bytes bytes;         // 16384, as the file system reads it
  bool parityOk = true;
  bool movedOk = true;  // bytes 2000-2003 of pages 0 and 1 in sector 0's spare
};

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// pages: eight stored pages of 2112 bytes.
inline SysBlock Decode(const std::vector<Bytes>& pages) {
  SysBlock s;
  s.bytes.assign(16384, 0xFF);
  for (uint32_t i = 0; i < 8; ++i) {
    const Bytes& pg = pages[i];
    uint8_t sector[4][520];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint8_t* at = pg.data() + 528 * k;
      if (SlowParity(at) != Bytes(at + 520, at + 528)) s.parityOk = false;
      for (uint32_t j = 0; j < 520; ++j) sector[k][j] = at[4 * (j / 4) + 3 - j % 4];
      std::memcpy(&s.bytes[2048 * i + 512 * k], sector[k], 512);
    }
    if (i < 2) {
      // Sector 3 carries FF where bytes 2000-2003 were; they are in sector 0.
      for (int b = 0; b < 4; ++b) {
        if (sector[3][464 + b] != 0xFF) s.movedOk = false;
        s.bytes[2048 * i + 2000 + b] = sector[0][512 + b];
      }
    }
  }
  return s;
}

// The blocks of a bad-block record (entry values shifted back).
inline std::vector<uint32_t> Record(const SysBlock& s, uint32_t at, bool* framed) {
  *framed = std::memcmp(&s.bytes[at], "OKNFS1S0", 8) == 0 && std::memcmp(&s.bytes[at + 0x7F8], "OKNFS1S0", 8) == 0;
  std::vector<uint32_t> v;
  const uint32_t n = Le32(&s.bytes[at + 8]);
  for (uint32_t k = 0; k < n && k < 507; ++k) v.push_back(Le32(&s.bytes[at + 12 + 4 * k]) >> 4);
  return v;
}

}  // namespace pantech
