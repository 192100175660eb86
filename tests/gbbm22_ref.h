// What the GBBM 2.2 schemes must write, worked out from the on-device formats
// alone: the six control blocks and replacements of a socket, every special
// page and control page byte by byte, and the spare codes from their
// definitions (none of the schemes' code is used).
#pragma once
#include "gbbm_ref.h"

namespace gbbm22ref {

using gbbmref::Bytes;
using gbbmref::Geo;
using gbbmref::Le16;
using gbbmref::Le32;
using gbbmref::Part;

enum Kind : uint32_t { kSmd = 0x5F, kAmax = 0x70, kPia = 0x4D, kAdi = 0xAC };

// The stored-form EccGen3: the plain code of gbbm_ref.h inverted.
inline std::array<uint8_t, 3> Ecc3Stored(const uint8_t* d) {
  auto e = gbbmref::Ecc3(d);
  return {static_cast<uint8_t>(~e[0]), static_cast<uint8_t>(~e[1]), static_cast<uint8_t>(~e[2])};
}

// The 4-byte code of the PIA scheme: stored EccGen3, then F0 for an even
// number of 1 bits, A0 for an odd one.
inline std::array<uint8_t, 4> GetEcc4(const uint8_t* d) {
  auto e = Ecc3Stored(d);
  uint32_t ones = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t b = 0; b < 8; ++b) ones += (d[i] >> b) & 1u;
  return {e[0], e[1], e[2], static_cast<uint8_t>(ones % 2 ? 0xA0 : 0xF0)};
}

// The ADI code from its table: units of the bus width (16-bit words little-
// endian), Le/Lo over the unit index, Ce/Co over the bit position of the
// units' XOR; each byte lists complemented bits from bit 7 down.
inline std::array<uint8_t, 3> AdiRef(const uint8_t* d, uint32_t wordBytes) {
  const uint32_t units = 512 / wordBytes, bits = 8 * wordBytes;
  uint32_t le[9] = {}, lo[9] = {}, ce[4] = {}, co[4] = {}, x = 0;
  for (uint32_t u = 0; u < units; ++u) {
    uint32_t v = wordBytes == 1 ? d[u] : (d[2 * u] | static_cast<uint32_t>(d[2 * u + 1]) << 8);
    x ^= v;
    uint32_t par = 0;
    for (uint32_t b = 0; b < bits; ++b) par ^= (v >> b) & 1u;
    for (uint32_t k = 0; k < 9; ++k) ((u >> k) & 1u ? lo : le)[k] ^= par;
  }
  for (uint32_t b = 0; b < bits; ++b)
    for (uint32_t k = 0; k < 4; ++k) ((b >> k) & 1u ? co : ce)[k] ^= (x >> b) & 1u;
  // Bits from bit 7 down to bit 0.
  auto byte = [](std::initializer_list<uint32_t> l) {
    uint32_t v = 0;
    for (uint32_t b : l) v = v << 1 | b;
    return static_cast<uint8_t>(~v);
  };
  if (wordBytes == 1)
    return {byte({lo[5], le[5], lo[4], le[4], lo[3], le[3], lo[2], le[2]}),
            byte({co[0], ce[0], lo[8], le[8], lo[7], le[7], lo[6], le[6]}),
            byte({lo[1], le[1], lo[0], le[0], co[2], ce[2], co[1], ce[1]})};
  return {byte({lo[5], le[5], lo[4], le[4], lo[3], le[3], lo[2], le[2]}),
          byte({co[1], ce[1], co[0], ce[0], lo[7], le[7], lo[6], le[6]}),
          byte({lo[1], le[1], lo[0], le[0], co[3], ce[3], co[2], ce[2]})};
}

struct Layout {
  Kind kind;
  Geo geo;
  uint32_t uba, unlocked, rbaStart, rbaSize;
  uint32_t sys8 = 0;
  uint32_t boot = 0;          // ADI: "BootCode SizeBlock"
  std::vector<Part> parts;    // the records the XSRPARTI page carries
  uint32_t epiaId = 0, epiaSize = 0;
  Bytes epia1, epia2;         // as the settings give them
  bool Smd() const { return kind == kSmd || kind == kAmax; }
  uint32_t User() const { return kind == kAdi ? geo.img - rbaSize : geo.img - uba - rbaSize; }
  uint32_t FirstCtrl() const { return kind == kAdi ? rbaStart : User(); }
  uint32_t RbaEnd() const { return rbaStart + rbaSize; }
  bool Swapped() const { return geo.width == 16 && sys8 == 0; }
  bool TwoMapSectors() const { return Smd() && geo.words != 512; }
};

// One socket: its six control blocks and its replacements.
struct Dut {
  uint32_t ctrl[6] = {};
  std::map<uint32_t, uint32_t> repl;
  BlockList listed;
  // Boot area: the block for logical L, or -1 when none is left in 0-7.
  int64_t Boot(uint32_t l) const {
    uint32_t n = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      if (b && std::count(listed.begin(), listed.end(), b)) continue;
      if (n++ == l) return b;
    }
    return -1;
  }
  uint32_t Phys(const Layout& s, uint32_t l) const {
    if (l >= s.FirstCtrl() && l < s.FirstCtrl() + 6) return ctrl[l - s.FirstCtrl()];
    if (s.kind == kAdi && l < 8) return static_cast<uint32_t>(Boot(l));
    const uint32_t p = s.kind == kAdi ? l : s.uba + l;
    auto it = repl.find(p);
    return it == repl.end() ? p : it->second;
  }
};

inline Dut ModelDut(const Layout& s, BlockList bad) {
  std::sort(bad.begin(), bad.end());
  Dut d;
  d.listed = bad;
  std::set<uint32_t> b(bad.begin(), bad.end());
  BlockList good;
  for (uint32_t x = s.rbaStart; x < s.RbaEnd(); ++x)
    if (!b.count(x)) good.push_back(x);
  for (int i = 0; i < 4; ++i) d.ctrl[i] = good.at(i);
  d.ctrl[4] = good.back();
  d.ctrl[5] = good.at(good.size() - 2);
  size_t top = good.size() - 3, bottom = 4;
  for (uint32_t x : bad) {
    if (s.kind == kAdi && x < 8) continue;
    if (x < s.unlocked) d.repl[x] = good.at(top--);
    else if (x < s.rbaStart) d.repl[x] = good.at(bottom++);
    else d.repl[x] = x;
  }
  EXPECT_LT(bottom, top + 2) << "the model's fronts overlap";
  return d;
}

// Special page 0-6 of one socket, main then spare, as written.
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
  auto map = [&](uint8_t* at, bool unlockedSide, size_t skip) {
    at[0] = 0xFE;
    at[1] = 0xFC;
    at[2] = 0x01;
    at[3] = 0x00;
    size_t j = 0, seen = 0;
    for (uint32_t x : d.listed) {
      if (s.kind == kAdi && x < 8) continue;
      bool mine = unlockedSide ? (x >= s.unlocked && x < s.rbaStart) : x < s.unlocked;
      if (!mine || seen++ < skip || j == 127) continue;
      Le16(at + 4 + 4 * j, x);
      Le16(at + 6 + 4 * j, d.repl.at(x) - s.rbaStart);
      ++j;
    }
  };
  switch (kind) {
    case 0: header("ULOCKPCH", d.ctrl[3]); break;
    case 1:
      std::memcpy(m, "XSRPARTI", 8);
      Le32(m + 8, s.kind == kAdi ? 0x10000 : 0x11000);
      Le32(m + 12, static_cast<uint32_t>(s.parts.size()));
      for (size_t r = 0; r < s.parts.size(); ++r) {
        Le32(m + 16 + 16 * r, s.parts[r].id);
        Le32(m + 20 + 16 * r, s.parts[r].attr);
        Le32(m + 24 + 16 * r, s.parts[r].start);
        Le32(m + 28 + 16 * r, s.parts[r].len);
      }
      break;
    case 2: header("LOCKPCHD", d.ctrl[s.kind == kPia ? 4 : 5]); break;
    case 3:
    case 4:
      map(m, kind == 3, 0);
      if (s.TwoMapSectors()) map(m + 512, kind == 3, 127);
      break;
    case 5:
      if (s.Smd()) header("ULOCKPCH", d.ctrl[2]);
      else map(m, true, 1u << 30);  // the header alone
      break;
    case 6:
      Le32(m, s.epiaId);
      Le32(m + 4, s.epiaSize);
      // The first 252 bytes of the host's buffer: the setting's bytes, then zeros.
      std::fill_n(m + 8, 2 * 252, 0);
      std::copy_n(s.epia1.begin(), std::min<size_t>(s.epia1.size(), 252), m + 8);
      std::copy_n(s.epia2.begin(), std::min<size_t>(s.epia2.size(), 252), m + 260);
      break;
  }
  uint8_t* sp = m + g.MainBytes();
  if (g.words == 512 && g.width == 8) {
    if (kind != 1) {
      size_t at = 0;
      if (kind == 0 || kind == 2 || kind == 3) {
        uint32_t p = kind == 2 ? (g.dev - 1) * g.ppb : s.rbaStart * g.ppb + (kind == 3 ? 2 : 0);
        sp[0] = static_cast<uint8_t>(p);
        sp[1] = static_cast<uint8_t>(p >> 8);
        sp[2] = static_cast<uint8_t>(p >> 16);
        at = 3;
      }
      auto e = gbbmref::Ecc3(m);
      const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      std::memcpy(sp + at, tail, 13);
    }
  } else if (g.words == 512) {
    sp[5] = sp[21] = 0xFE;
  } else {
    sp[5] = 0xFE;
    if (s.kind == kPia) {
      auto e = GetEcc4(m);
      std::copy(e.begin(), e.end(), sp + 8);
    } else if (s.kind == kAdi) {
      auto e = AdiRef(m, g.WordBytes());
      std::copy(e.begin(), e.end(), sp + 8);
    }
  }
  if (s.Swapped()) gbbmref::SwapPairs(v);
  return v;
}

using Specials = std::array<Bytes, 7>;
inline Specials SpecialsOf(const Layout& s, const Dut& d) {
  Specials sp;
  for (int i = 0; i < 7; ++i) sp[i] = Special(s, d, i);
  return sp;
}

// Control block k (0-5), page p of one socket.
inline Bytes CtrlPage(const Layout& s, const Specials& sp, int k, uint32_t p) {
  const Geo& g = s.geo;
  const Bytes ff(g.PageBytes(), 0xFF);
  if (g.words == 512 && g.width == 8) {
    if (k == 2) return p < 2 ? sp[0] : p < 4 ? ff : sp[3];
    if (k == 4) return p < 2 ? sp[2] : p < 4 ? sp[1] : sp[4];
    return ff;
  }
  if (g.words == 512) {
    static const int kTable[2][4] = {{0, -1, 3, 3}, {2, 1, 4, 4}};
    int kind = ((k != 2 && k != 4) || p >= 4) ? -1 : kTable[k == 4][p];
    if (kind < 0) return ff;
    Bytes v = sp[kind];
    std::memcpy(v.data() + 512, v.data(), 512);
    return v;
  }
  // Sectors S0-S3 of 512 bytes, chunks C0-C3 of 16 at main byte 2048: X / Y.
  const bool w2048 = g.words == 2048;
  const bool upcb2 = k == 3 && s.Smd() && w2048;
  if (p >= 2 || (k != 2 && k != 4 && !upcb2)) return ff;
  Bytes v = ff;
  auto put = [&](int c, const Bytes* src, size_t at) {
    if (!src) return;
    std::memcpy(v.data() + 512 * c, src->data() + at, 512);
    std::memcpy(v.data() + 2048 + 16 * c, src->data() + g.MainBytes(), 16);
  };
  const Bytes *x = nullptr, *y = nullptr;
  size_t yAt = 0;
  if (p == 1) {
    x = &sp[k == 4 ? 4 : 3];
    if (s.TwoMapSectors()) {
      y = x;
      yAt = 512;
    } else if (s.kind == kAdi) {
      y = &sp[5];
    }
  } else if (k == 4) {
    x = &sp[2];
    y = &sp[1];
  } else {
    x = &sp[k == 2 ? 0 : 5];
    if (s.Smd() && w2048) y = &sp[6];
  }
  put(0, x, 0);
  put(1, x, 0);
  put(2, y, yAt);
  put(3, y, yAt);
  if (p == 1 && !y)  // one map sector: sectors 2, 3 FF but the header, every chunk the map's
    for (int c = 2; c < 4; ++c) {
      std::memcpy(v.data() + 512 * c, x->data(), 4);
      std::memcpy(v.data() + 2048 + 16 * c, x->data() + g.MainBytes(), 16);
    }
  if (s.Smd())
    for (int c = 0; c < 4; ++c) {
      auto e = Ecc3Stored(v.data() + 512 * c);
      std::copy(e.begin(), e.end(), v.data() + 2048 + 16 * c + 8);
    }
  return v;
}

}  // namespace gbbm22ref
