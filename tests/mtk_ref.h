// The MediaTek sector codes and spare layouts written out bit by bit from
// their definitions, for checking the module's fast forms.
#pragma once
#include <cstdint>
#include <algorithm>
#include <vector>

namespace mtkref {

inline unsigned Par(uint32_t v) {
  unsigned p = 0;
  for (; v; v >>= 1) p ^= v & 1u;
  return p;
}

// Line parity of the bytes whose index has bit b equal to `odd`, and column
// parity of the bit columns whose number has bit k equal to `odd`.
struct Parities {
  unsigned le[9] = {}, lo[9] = {}, ce[3] = {}, co[3] = {};
  Parities(const uint8_t* d, unsigned n, unsigned indexBits) {
    unsigned x = 0;
    for (unsigned i = 0; i < n; ++i) {
      x ^= d[i];
      for (unsigned b = 0; b < indexBits; ++b) ((i >> b) & 1 ? lo[b] : le[b]) ^= Par(d[i]);
    }
    for (unsigned j = 0; j < 8; ++j)
      for (unsigned k = 0; k < 3; ++k) ((j >> k) & 1 ? co[k] : ce[k]) ^= (x >> j) & 1;
  }
};

// Bytes from rows of bits, most significant first; -1 is a constant 0.
inline uint8_t Row(std::initializer_list<int> bits) {
  unsigned v = 0;
  for (int b : bits) v = v << 1 | unsigned(b > 0);
  return uint8_t(v);
}

inline std::vector<uint8_t> Ecc512(const uint8_t* d) {
  Parities p(d, 512, 9);
  return {Row({int(p.le[4]), int(p.le[3]), int(p.le[2]), int(p.le[1]), int(p.le[0]), int(p.ce[2]), int(p.ce[1]), int(p.ce[0])}),
          Row({0, 0, 0, 0, int(p.le[8]), int(p.le[7]), int(p.le[6]), int(p.le[5])}),
          Row({int(p.lo[4]), int(p.lo[3]), int(p.lo[2]), int(p.lo[1]), int(p.lo[0]), int(p.co[2]), int(p.co[1]), int(p.co[0])}),
          Row({0, 0, 0, 0, int(p.lo[8]), int(p.lo[7]), int(p.lo[6]), int(p.lo[5])})};
}

inline std::vector<uint8_t> Ecc256(const uint8_t* d) {
  Parities p(d, 256, 8);
  auto n = [](unsigned v) { return int(1 - v); };
  return {Row({0, n(p.le[7]), n(p.le[6]), n(p.le[5]), n(p.le[4]), n(p.le[3]), n(p.le[2]), n(p.le[1])}),
          Row({n(p.le[0]), n(p.ce[2]), n(p.ce[1]), n(p.ce[0]), 0, n(p.lo[7]), n(p.lo[6]), n(p.lo[5])}),
          Row({n(p.lo[4]), n(p.lo[3]), n(p.lo[2]), n(p.lo[1]), n(p.lo[0]), n(p.co[2]), n(p.co[1]), n(p.co[0])})};
}

inline std::vector<uint8_t> Ecc8(const uint8_t* d) {
  Parities p(d, 8, 4);  // index bit 3 is 0 for all eight
  auto n = [](unsigned v) { return int(1 - v); };
  return {Row({0, n(p.le[3]), n(p.le[2]), n(p.le[1]), n(p.le[0]), n(p.ce[2]), n(p.ce[1]), n(p.ce[0])}),
          Row({0, n(p.lo[3]), n(p.lo[2]), n(p.lo[1]), n(p.lo[0]), n(p.co[2]), n(p.co[1]), n(p.co[0])})};
}

inline void Put(std::vector<uint8_t>& page, size_t at, const std::vector<uint8_t>& v) {
  for (size_t i = 0; i < v.size(); ++i) page[at + i] = v[i];
}

// Spare layout 1 of the older pair (fsSectorsLarge 2) or the WCT pair (4)
// over page = main + spare.
inline void Layout1(std::vector<uint8_t>& page, size_t mainBytes, bool large, bool fs, uint32_t word,
                    unsigned fsSectorsLarge = 2) {
  const size_t s0 = mainBytes, S = page.size() - mainBytes;
  const unsigned sectors = !large ? 1 : fs ? fsSectorsLarge : 4;
  for (unsigned s = 0; s < sectors; ++s)
    Put(page, s0 + (fs ? (large ? 8 + 16 * s : 0) : (large ? 44 + 4 * s : 8)), Ecc512(&page[512 * s]));
  if (fs) {
    for (int i = 0; i < 4; ++i) page[s0 + (large ? 4 : 12) + i] = uint8_t(word >> (8 * i));
    return;
  }
  unsigned sum = 0;
  for (size_t k = 0; k + 1 < S / 2; ++k) sum += page[s0 + 2 * k] + 256u * page[s0 + 2 * k + 1];
  page[s0 + S - 2] = uint8_t(sum);
  page[s0 + S - 1] = uint8_t(sum >> 8);
}

inline void Layout2(std::vector<uint8_t>& page, size_t mainBytes, bool large, bool fs, unsigned fsSectorsLarge) {
  const unsigned sectors = !large ? 1 : fs ? fsSectorsLarge : 4;
  for (unsigned s = 0; s < sectors; ++s) {
    const size_t g = mainBytes + (large ? 16 * s : 0);
    Put(page, g + 8, Ecc256(&page[512 * s]));
    Put(page, g + 11, Ecc256(&page[512 * s + 256]));
    if (fs) Put(page, g + 14, Ecc8(&page[g]));
  }
}

// The test's own placement: skip over the code area, regions of 256 with
// the pattern block first and data in table order.
struct Expect {
  std::vector<uint32_t> map;
  std::vector<uint32_t> badIn;
  Expect(const std::vector<uint32_t>& bad, uint32_t fs, uint32_t regions, const std::vector<uint32_t>& table, uint32_t dev = 1024)
      : map(dev, 0xFFFFFFFFu), badIn(regions) {
    auto isBad = [&](uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; };
    uint32_t p = 0;
    for (uint32_t l = 0; l < fs; ++l, ++p) {
      while (isBad(p)) ++p;
      if (p < fs) map[l] = p;
    }
    std::vector<uint32_t> limit;
    uint32_t f = 0;
    for (uint32_t r = 0; r < regions; ++r) {
      for (uint32_t b = fs + 256 * r; b < fs + 256 * (r + 1); ++b) badIn[r] += isBad(b);
      f += 244 - badIn[r];
      limit.push_back(f);
    }
    std::vector<uint32_t> next(regions);
    for (uint32_t r = 0; r < regions; ++r) {
      uint32_t b = fs + 256 * r;
      while (isBad(b)) ++b;
      map[fs + table.size() + r] = b;
      next[r] = b + 1;
    }
    for (size_t l = 0; l < table.size(); ++l) {
      uint32_t j = 0;
      while (limit[j] <= table[l]) ++j;
      while (isBad(next[j])) ++next[j];
      map[fs + l] = next[j]++;
    }
  }
};

}  // namespace mtkref
