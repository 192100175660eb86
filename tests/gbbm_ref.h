// What the GBBM2 schemes must write, worked out from the on-device formats
// alone: the sector codes, each socket's control blocks and replacements,
// and every control page, built here byte by byte (none of the schemes' code
// is used).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm_scan.h"

namespace gbbmref {

using Bytes = std::vector<uint8_t>;

// The 3-byte Hamming code of a 512-byte sector, plain form: bit 2b / 2b + 1
// the parity of the bits of the bytes whose index has bit b 0 / 1, bit
// 18 + 2c / 19 + 2c that of the bits whose position has bit c 0 / 1.
inline std::array<uint8_t, 3> Ecc3(const uint8_t* d) {
  uint32_t code = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t j = 0; j < 8; ++j) {
      if (!((d[i] >> j) & 1u)) continue;
      for (uint32_t b = 0; b < 9; ++b) code ^= 1u << (2 * b + ((i >> b) & 1u));
      for (uint32_t c = 0; c < 3; ++c) code ^= 1u << (18 + 2 * c + ((j >> c) & 1u));
    }
  return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16)};
}

// The XSR sector code: 256 words, high byte first; bit 2b / 2b + 1 over the
// word index, 16 + 2c / 17 + 2c over the bit position; stored inverted.
inline std::array<uint8_t, 3> EccM(const uint8_t* s) {
  uint32_t code = 0;
  for (uint32_t w = 0; w < 256; ++w) {
    const uint32_t v = static_cast<uint32_t>(s[2 * w]) << 8 | s[2 * w + 1];
    for (uint32_t k = 0; k < 16; ++k) {
      if (!((v >> k) & 1u)) continue;
      for (uint32_t b = 0; b < 8; ++b) code ^= 1u << (2 * b + ((w >> b) & 1u));
      for (uint32_t c = 0; c < 4; ++c) code ^= 1u << (16 + 2 * c + ((k >> c) & 1u));
    }
  }
  code = ~code;
  return {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code >> 16)};
}

enum Kind : uint32_t { kGbbm2 = 0x21, kUpcb = 0x1C, kXsr = 0x106 };

struct Geo {
  uint32_t dev, img, ppb, words, spareWords;
  uint8_t width;
  uint32_t WordBytes() const { return width / 8u; }
  uint32_t MainBytes() const { return words * WordBytes(); }
  uint32_t PageBytes() const { return (words + spareWords) * WordBytes(); }
};

struct Part {
  uint32_t id, attr, start, len;
};

struct Layout {
  Layout(Kind k, Geo g, uint32_t ubaStart, uint32_t unlockedStart, uint32_t rbaFirst, uint32_t rbaBlocks,
         uint32_t sysParam8 = 0, uint32_t location = 0)
      : kind(k), geo(g), uba(ubaStart), unlocked(unlockedStart), rbaStart(rbaFirst), rbaSize(rbaBlocks),
        sys8(sysParam8), lpcbLoc(location) {}
  Kind kind;
  Geo geo;
  uint32_t uba, unlocked, rbaStart, rbaSize;
  uint32_t sys8 = 0;
  uint32_t lpcbLoc = 0;
  std::vector<Part> parts;  // XSR: the records the PARTI page carries
  uint32_t partFormat = 0;
  uint32_t User() const { return geo.img - uba - rbaSize; }
  bool Swapped() const { return geo.width == 16 && sys8 == 0; }
};

// One socket: its control blocks (UPCB#1, UPCB#2, LPCB) and replacements.
struct Dut {
  uint32_t ctrl[3] = {};
  std::map<uint32_t, uint32_t> repl;
  BlockList listed;  // ascending
  uint32_t Phys(const Layout& s, uint32_t logical) const {
    if (logical >= s.User()) return ctrl[logical - s.User()];
    const uint32_t p = s.uba + logical;
    auto it = repl.find(p);
    return it == repl.end() ? p : it->second;
  }
};

// The good RBA blocks in order: the two lowest and the highest are the
// control blocks; locked-side (and below-UBA) bad blocks take the next ones
// from the top, unlocked-side ones the next ones from the bottom.
inline Dut ModelDut(const Layout& s, BlockList bad) {
  std::sort(bad.begin(), bad.end());
  Dut d;
  d.listed = bad;
  std::set<uint32_t> b(bad.begin(), bad.end());
  BlockList good;
  for (uint32_t x = s.rbaStart; x < s.geo.dev; ++x)
    if (!b.count(x)) good.push_back(x);
  d.ctrl[0] = good.at(0);
  d.ctrl[1] = good.at(1);
  d.ctrl[2] = good.back();
  size_t top = good.size() - 2, bottom = 2;
  for (uint32_t x : bad) {
    if (x < s.unlocked) d.repl[x] = good.at(top--);
    else if (x < s.rbaStart) d.repl[x] = good.at(bottom++);
    else d.repl[x] = x;
  }
  EXPECT_LT(bottom, top + 2) << "the model's fronts overlap";
  return d;
}

inline void Le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void SwapPairs(Bytes& v) {
  for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
}

// Special block s (0 ULOCKPCH, 1 blank or PARTI, 2 LOCKPCHD, 3 UBMP, 4 LBMP)
// of one socket, main then spare, in the byte order it is written.
inline Bytes Special(const Layout& s, const Dut& d, int kind) {
  const Geo& g = s.geo;
  Bytes v(g.PageBytes(), 0xFF);
  uint8_t* m = v.data();
  auto header = [&](const char* sig, uint32_t blk) {
    std::memcpy(m, sig, 8);
    m[8] = 1;
    m[9] = 0;
    Le16(m + 10, blk);
    std::memset(m + 12, 0, 8);
  };
  switch (kind) {
    case 0: header("ULOCKPCH", d.ctrl[1]); break;
    case 2: header("LOCKPCHD", d.ctrl[2]); break;
    case 1:
      if (s.kind == kXsr) {
        std::memset(m, 0, g.MainBytes());
        std::memcpy(m, "PARTI", 5);
        Le32(m + 8, 0x11000);
        Le32(m + 12, static_cast<uint32_t>(s.parts.size()));
        for (size_t r = 0; r < s.parts.size(); ++r) {
          Le32(m + 16 + 16 * r, s.parts[r].id);
          Le32(m + 20 + 16 * r, s.parts[r].attr);
          Le32(m + 24 + 16 * r, s.parts[r].start);
          Le32(m + 28 + 16 * r, s.parts[r].len);
        }
      }
      break;
    default: {
      const bool unlockedSide = kind == 3;
      m[0] = 0xFE;
      m[1] = 0xFC;
      m[2] = (kind == 4 && s.kind == kXsr) ? 0 : 1;
      m[3] = 0;
      size_t j = 0;
      for (uint32_t x : d.listed) {
        bool mine = unlockedSide ? (x >= s.unlocked && x < s.rbaStart) : x < s.unlocked;
        if (!mine) continue;
        Le16(m + 4 + 4 * j, x);
        Le16(m + 6 + 4 * j, d.repl.at(x) - s.rbaStart);
        ++j;
      }
    }
  }
  uint8_t* sp = m + g.MainBytes();
  if (g.words == 512) {
    if (g.width == 8 || s.kind == kUpcb) {
      if (kind != 1) {
        size_t at = 0;
        if (kind != 4) {
          uint32_t p = kind == 2 ? (g.dev - 1) * g.ppb : s.rbaStart * g.ppb + (kind == 3 ? 2 : 0);
          sp[0] = static_cast<uint8_t>(p);
          sp[1] = static_cast<uint8_t>(p >> 8);
          sp[2] = static_cast<uint8_t>(p >> 16);
          at = 3;
        }
        auto e = Ecc3(m);
        const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(sp + at, tail, 13);
      }
    } else if (s.kind == kXsr) {
      sp[5] = sp[21] = 0xFE;
    }
  } else {
    sp[5] = 0xFE;
  }
  if (s.Swapped()) SwapPairs(v);
  return v;
}

inline const uint8_t* ImagePage(const Layout& s, const Bytes& img, uint32_t block, uint32_t page) {
  return img.data() + (static_cast<size_t>(block) * s.geo.ppb + page) * s.geo.PageBytes();
}

using Specials = std::array<Bytes, 5>;
inline Specials SpecialsOf(const Layout& s, const Dut& d) {
  Specials sp;
  for (int i = 0; i < 5; ++i) sp[i] = Special(s, d, i);
  return sp;
}

// Control block k (0 UPCB#1, 1 UPCB#2, 2 LPCB), page p of one socket.
inline Bytes CtrlPage(const Layout& s, const Dut& d, Specials sp, int k, uint32_t p, const Bytes& img) {
  const Geo& g = s.geo;
  const Bytes ff(g.PageBytes(), 0xFF);
  const uint32_t user = s.User();
  auto image = [&](uint32_t blk, uint32_t pg) {
    const uint8_t* q = ImagePage(s, img, blk, pg);
    return Bytes(q, q + g.PageBytes());
  };
  if (g.words == 512 && (s.kind != kXsr || g.width == 8)) {
    if (k == 1) return ff;
    if (k == 0) return p < 2 ? sp[0] : p < 4 ? ff : sp[3];
    if (p < 2) return sp[2];
    if (p < 4) return s.kind == kXsr ? sp[1] : image(user + 2, p);
    return sp[4];
  }
  if (g.words == 512) {  // XSR, 16-bit: main bytes 512-1023 repeat 0-511
    static const int kTable[2][4] = {{0, -1, 3, 3}, {2, 1, 4, 4}};
    int kind = (k == 1 || p >= 4) ? -1 : kTable[k == 2][p];
    if (kind < 0) return ff;
    Bytes v = sp[kind];
    std::memcpy(v.data() + 512, v.data(), 512);
    return v;
  }
  // Four sectors of 512 bytes, four chunks of 16 at main byte 2048.
  if (p >= 2 || (k == 1 && s.kind != kUpcb)) return ff;
  auto sector = [](Bytes& v, int c) { return v.data() + 512 * c; };
  auto chunk = [](Bytes& v, int c) { return v.data() + 2048 + 16 * c; };
  Bytes v = ff;
  if (p == 1) {
    Bytes& map = sp[k == 2 ? 4 : 3];
    for (int c = 0; c < 4; ++c) {
      std::memcpy(sector(v, c), map.data(), c < 2 ? 512 : 4);
      std::memcpy(chunk(v, c), map.data() + 2048, 16);
    }
  } else {
    if (s.kind == kUpcb) v = image(k == 2 && s.lpcbLoc ? g.dev - 1 : user + k, 0);
    if (s.kind == kGbbm2 && k == 2) v = image(user + 2, 0);
    Bytes& hdr = sp[k == 2 ? 2 : 0];
    for (int c = 0; c < 2; ++c) {
      std::memcpy(sector(v, c), hdr.data(), 512);
      std::memcpy(chunk(v, c), hdr.data() + 2048, 16);
    }
    if (s.kind == kXsr)
      for (int c = 2; c < 4; ++c) {
        if (k == 0) {
          const uint8_t mark[4] = {0x01, 0xF8, 0x00, 0x00};
          std::memcpy(sector(v, c) + 4, mark, 4);
          chunk(v, c)[4] = 0xFE;
        } else {
          std::memcpy(sector(v, c), sp[1].data(), 512);
          std::memcpy(chunk(v, c), sp[1].data() + 2048, 16);
        }
      }
    if (s.kind == kUpcb && k == 1)
      for (uint32_t at : {10u, 522u}) {
        Le16(v.data() + at, d.ctrl[0]);
        if (s.Swapped()) std::swap(v[at], v[at + 1]);
      }
  }
  if (s.kind == kXsr)
    for (int c = 0; c < 4; ++c) {
      auto e = EccM(sector(v, c));
      uint8_t* ch = chunk(v, c);
      ch[10] = ch[11];
      ch[8] = e[1];
      ch[9] = e[0];
      ch[11] = e[2];
    }
  return v;
}

inline Bytes CtrlPage(const Layout& s, const Dut& d, int k, uint32_t p, const Bytes& img) {
  return CtrlPage(s, d, SpecialsOf(s, d), k, p, img);
}

// Patterned image pages, each distinct.
inline Bytes MakeImage(const Geo& g, uint32_t blocks, uint32_t seed = 1) {
  Bytes img(static_cast<size_t>(blocks) * g.ppb * g.PageBytes());
  const size_t pb = g.PageBytes();
  for (size_t i = 0; i < img.size(); ++i)
    img[i] = static_cast<uint8_t>((i * 7 + (i / pb) * 13 + seed * 29) ^ (i >> 9));
  // The bad-block mark word of every page left at FF: a job refuses images
  // that carry a mark.
  for (size_t p = 0; p < img.size() / pb; ++p) img[p * pb + g.MainBytes()] = img[p * pb + g.MainBytes() + 1] = 0xFF;
  return img;
}

}  // namespace gbbmref
