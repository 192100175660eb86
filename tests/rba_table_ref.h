// The RBA table schemes as their formats define them, for the tests: the
// spare codes one bit (or symbol) at a time, each scheme's layout, its
// replacements and its table page.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "bbm_scan.h"
#include "gbbm_ref.h"

namespace rbaref {

using gbbmref::Bytes;
using gbbmref::Geo;

// x^deg d(x) mod g(x) for the message bits, first bit the highest
// coefficient: the shift register of the definition.
inline uint64_t Remainder(uint64_t g, unsigned deg, const std::vector<int>& bits) {
  std::vector<int> b(deg, 0);
  for (int bit : bits) {
    const int f = bit ^ b[deg - 1];
    for (unsigned j = deg - 1; j > 0; --j) b[j] = b[j - 1] ^ (f & static_cast<int>((g >> j) & 1u));
    b[0] = f & static_cast<int>(g & 1u);
  }
  uint64_t v = 0;
  for (unsigned j = deg; j-- > 0;) v = v << 1 | static_cast<uint64_t>(b[j]);
  return v;
}

inline std::vector<int> Bits(const uint8_t* p, size_t n) {
  std::vector<int> v;
  for (size_t i = 0; i < n; ++i)
    for (int k = 7; k >= 0; --k) v.push_back((p[i] >> k) & 1);
  return v;
}

inline std::array<uint8_t, 7> Be56(uint64_t v) {
  std::array<uint8_t, 7> e{};
  for (int i = 0; i < 7; ++i) e[i] = static_cast<uint8_t>(v >> (48 - 8 * i));
  return e;
}

// GF(2^14), t = 4: 512 main bytes and nine spare bytes.
inline std::array<uint8_t, 7> Bch14(const uint8_t* main, const uint8_t* spare9) {
  Bytes m(main, main + 512);
  m.insert(m.end(), spare9, spare9 + 9);
  return Be56(Remainder(0x1B98B3A06375B75ull, 56, Bits(m.data(), m.size())));
}

// GF(2^13), t = 4: 512 main bytes, nine 0xFF and four 0 bits.
inline std::array<uint8_t, 7> Bch13(const uint8_t* main) {
  Bytes m(main, main + 512);
  m.insert(m.end(), 9, 0xFF);
  auto bits = Bits(m.data(), m.size());
  bits.insert(bits.end(), 4, 0);
  return Be56(Remainder(0x14523043AB86ABull, 52, bits));
}

// GF(2^10) on x^10 + x^3 + 1 by shift and add.
inline uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 10; ++i)
    if (b >> i & 1u) r ^= a << i;
  for (int d = 19; d >= 10; --d)
    if (r >> d & 1u) r ^= 0x409u << (d - 10);
  return r;
}

// Spare bytes 6 .. 15 of a 528-byte sector.
inline std::array<uint8_t, 10> Rs10(const uint8_t* sector) {
  static const uint32_t gx[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
  std::vector<uint32_t> sym;
  for (int i = 0; i < 518; i += 2) {
    sym.push_back(sector[i + 1]);
    sym.push_back(sector[i]);
  }
  uint32_t R[8] = {};
  for (uint32_t v : sym) {
    const uint32_t f = v ^ R[7];
    for (int h = 7; h >= 1; --h) R[h] = R[h - 1] ^ GfMul(gx[h], f);
    R[0] = GfMul(gx[0], f);
  }
  std::vector<int> bits;
  for (int h = 7; h >= 0; --h)
    for (int k = 9; k >= 0; --k) bits.push_back(R[h] >> k & 1u);
  std::array<uint8_t, 10> out{};
  for (int j = 0; j < 5; ++j) {
    uint32_t w = 0;
    for (int k = 0; k < 16; ++k) w = w << 1 | static_cast<uint32_t>(bits[16 * j + k]);
    out[2 * j] = static_cast<uint8_t>(w);
    out[2 * j + 1] = static_cast<uint8_t>(w >> 8);
  }
  return out;
}

// The stored 3-byte code of the first 512 bytes.
inline std::array<uint8_t, 3> Hamming(const uint8_t* d) {
  auto e = gbbmref::Ecc3(d);
  for (auto& v : e) v = static_cast<uint8_t>(~v);
  return e;
}

enum Id : uint32_t { kHyundai = 0xDA, kLge25 = 0x113, kLge14 = 0x115, kLge22 = 0x118, kBcm = 0xC1 };

// A socket's layout, replacements and table as the scheme's format gives.
struct Model {
  uint32_t numProg = 0, tbl1 = 0, tbl2 = 0;
  uint32_t clearFrom = 0, clearTo = 0;  // logical blocks left unprogrammed
  uint32_t A = 0, B = 0;                // physical blocks of the copies
  bool roomForCopies = true;
  bool blankPages = false;
  std::set<uint32_t> bad;
  std::map<uint32_t, uint32_t> repl;
  bool short_ = false;  // a block that needed a replacement got none
  uint32_t count = 0, next = 0;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

inline Model Make(uint32_t id, const Geo& g, const BlockList& badList) {
  Model m;
  const uint32_t D = g.dev;
  m.bad.insert(badList.begin(), badList.end());
  auto good = [&](int64_t b) { return !m.bad.count(static_cast<uint32_t>(b)); };
  int64_t top = D - 1, low = 0;
  uint32_t replBelow = 0, pairBelow = 0, countBelow = 0;
  bool given = false;
  switch (id) {
    case kLge25:
    case kLge22: {
      const uint32_t U = id == kLge25 ? 1976 : 3952, S = id == kLge25 ? 1984 : 3968;
      m.numProg = U + 2;
      m.tbl1 = U;
      m.tbl2 = U + 1;
      m.clearFrom = U + 2;
      m.clearTo = D;
      low = S;
      replBelow = pairBelow = S;
      countBelow = U;
      m.blankPages = true;
      int64_t a = U;
      while (a <= S - 2 && !good(a)) ++a;
      int64_t b = S - 1;
      while (b > a && !good(b)) --b;
      m.roomForCopies = a <= S - 2 && b > a;
      // Without room the copies stay unwritten at their logical blocks.
      m.A = m.roomForCopies ? static_cast<uint32_t>(a) : U;
      m.B = m.roomForCopies ? static_cast<uint32_t>(b) : U + 1;
      break;
    }
    case kLge14:
      m.numProg = 960;
      m.clearFrom = 960;
      m.clearTo = D;
      low = 960;
      replBelow = pairBelow = countBelow = 960;
      m.blankPages = true;
      break;
    case kBcm: {
      const uint32_t R = D / 1024 * 32, S = D - R, T1 = S - (g.MainBytes() <= 2048 ? 32 : 16), T2 = S - 1;
      m.numProg = S + 2;
      m.tbl1 = T1;
      m.tbl2 = T2;
      m.clearFrom = S;
      m.clearTo = D;
      low = S + 1;
      replBelow = T1 + 1;
      pairBelow = T1;
      given = true;
      int64_t a = T1;
      while (a <= T2 && !good(a)) ++a;
      int64_t b = T2;
      while (b > a && !good(b)) --b;
      m.A = static_cast<uint32_t>(a);
      m.B = b > a ? static_cast<uint32_t>(b) : static_cast<uint32_t>(a);
      m.roomForCopies = b > a;
      break;
    }
    case kHyundai: {
      const uint32_t R = D / 1024 * 20, S = D - R - 2;
      m.numProg = D;
      m.tbl1 = m.A = D - 2;
      m.tbl2 = m.B = D - 1;
      m.clearFrom = S;
      m.clearTo = D - 2;
      top = D - 3;
      low = S + 1;
      replBelow = S + 1;
      pairBelow = D - 2;
      given = true;
      m.roomForCopies = good(D - 2) && good(D - 1);
      break;
    }
  }
  for (uint32_t b : m.bad)
    if (b < countBelow) ++m.count;
  int64_t j = top;
  for (uint32_t b : m.bad) {
    if (b >= replBelow) continue;
    while (j >= low && !good(j)) {
      ++m.count;
      --j;
    }
    if (j < low) {
      m.short_ = true;
      break;
    }
    m.repl[b] = static_cast<uint32_t>(j--);
    if (given) ++m.count;
  }
  m.next = static_cast<uint32_t>(j);
  for (uint32_t b : m.bad)
    if (b < pairBelow && m.repl.count(b)) m.pairs.push_back({b, m.repl.at(b)});
  return m;
}

inline void Be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Table page 0 of a copy, main and spare.
inline Bytes TablePage(uint32_t id, const Geo& g, const Model& m) {
  const uint32_t mb = g.MainBytes(), pb = g.PageBytes(), n = static_cast<uint32_t>(m.bad.size());
  Bytes p(pb, 0xFF);
  if (id == kHyundai) {
    p[0] = 0x81;
    p[1] = 0x7E;
    p[2] = static_cast<uint8_t>(m.count);
    p[3] = static_cast<uint8_t>(m.count >> 8);
    size_t at = 4;
    for (auto& pr : m.pairs)
      for (uint32_t v : {pr.first, pr.second}) {
        p[at++] = static_cast<uint8_t>(v);
        p[at++] = static_cast<uint8_t>(v >> 8);
      }
    auto e = Hamming(p.data());
    std::copy(e.begin(), e.end(), p.begin() + mb + 6);
    return p;
  }
  if (id == kLge14) {
    Bytes t(12 + 8 * n, 0);
    for (int i = 0; i < 4; ++i) {
      t[i] = static_cast<uint8_t>(0x8192A5A6u >> (8 * i));
      t[4 + i] = static_cast<uint8_t>(m.count >> (8 * i));
      t[8 + i] = static_cast<uint8_t>(m.next >> (8 * i));
    }
    for (size_t q = 0; q < m.pairs.size(); ++q)
      for (int i = 0; i < 4; ++i) {
        t[12 + 8 * q + i] = static_cast<uint8_t>(m.pairs[q].first >> (8 * i));
        t[16 + 8 * q + i] = static_cast<uint8_t>(m.pairs[q].second >> (8 * i));
      }
    for (uint32_t s = 0; s < pb / 528; ++s) {
      std::fill(p.begin() + 528 * s, p.begin() + 528 * s + 512, 0);
      for (uint32_t i = 0; i < 512; ++i)
        if (512 * s + i < t.size()) p[528 * s + i] = t[512 * s + i];
      auto e = Rs10(p.data() + 528 * s);
      std::copy(e.begin(), e.end(), p.begin() + 528 * s + 518);
    }
    return p;
  }
  std::fill(p.begin(), p.begin() + mb, 0);
  Be32(&p[0], 0x8192A5A7u);
  Be32(&p[4], m.count);
  Be32(&p[8], m.next);
  for (size_t q = 0; q < m.pairs.size(); ++q) {
    Be32(&p[12 + 8 * q], m.pairs[q].first);
    Be32(&p[16 + 8 * q], m.pairs[q].second);
  }
  for (uint32_t c = 0; c < mb / 512; ++c) {
    auto e = id == kBcm ? Bch13(&p[512 * c]) : Bch14(&p[512 * c], &p[mb + 16 * c]);
    std::copy(e.begin(), e.end(), p.begin() + mb + 16 * c + 9);
  }
  return p;
}

// The other pages of the copies, where the scheme writes its own.
inline Bytes BlankPage(uint32_t id, const Geo& g) {
  const uint32_t mb = g.MainBytes(), pb = g.PageBytes();
  Bytes p(pb, 0xFF);
  if (id == kLge14) {
    for (uint32_t s = 0; s < pb / 528; ++s) {
      std::fill(p.begin() + 528 * s, p.begin() + 528 * s + 512, 0);
      auto e = Rs10(p.data() + 528 * s);
      std::copy(e.begin(), e.end(), p.begin() + 528 * s + 518);
    }
    return p;
  }
  std::fill(p.begin(), p.begin() + mb, 0);
  for (uint32_t c = 0; c < mb / 512; ++c) {
    auto e = Bch14(&p[512 * c], &p[mb + 16 * c]);
    std::copy(e.begin(), e.end(), p.begin() + mb + 16 * c + 9);
  }
  return p;
}

}  // namespace rbaref
