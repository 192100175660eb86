// The HiFFS map sector as a target reads it, worked out from the format
// alone (none of the schemes' code is used).
#pragma once
#include <cstdint>
#include <vector>

namespace hiffsref {

inline uint32_t Le32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct Sector {
  bool signature = false;
  uint32_t sequence = 0, pageIndex = 0, checksum = 0, sum = 0;
  bool zeros = false;
  std::vector<uint32_t> entries;  // 120
};

inline Sector Decode(const uint8_t* s) {
  Sector d;
  d.signature = s[0] == 0x0E && s[1] == 0xC7 && s[2] == 0xB3 && s[3] == 0x5D;
  d.sequence = Le32(s + 4);
  d.pageIndex = Le32(s + 8);
  for (uint32_t e = 0; e < 120; ++e) d.entries.push_back(Le32(s + 12 + 4 * e));
  d.zeros = true;
  for (uint32_t i = 492; i < 508; ++i) d.zeros = d.zeros && s[i] == 0;
  d.checksum = Le32(s + 508);
  for (uint32_t w = 0; w < 127; ++w) d.sum += Le32(s + 4 * w);
  return d;
}

}  // namespace hiffsref

namespace hiffsref {

// MakeECC from its definition: per output bit pair (2j+1, 2j) the inverses
// of the parities over the address bit named (index bit or position bit).
inline std::vector<uint8_t> MakeEcc(const uint8_t* s, bool wide) {
  struct Src {
    bool pos;
    int bit;
  };
  const Src narrow[3][4] = {{{false, 2}, {false, 3}, {false, 4}, {false, 5}},
                            {{false, 6}, {false, 7}, {false, 8}, {true, 0}},
                            {{true, 1}, {true, 2}, {false, 0}, {false, 1}}};
  const Src wideMap[3][4] = {{{false, 2}, {false, 3}, {false, 4}, {false, 5}},
                             {{false, 6}, {false, 7}, {true, 0}, {true, 1}},
                             {{true, 2}, {true, 3}, {false, 0}, {false, 1}}};
  const auto& map = wide ? wideMap : narrow;
  std::vector<uint8_t> out(3, 0);
  const uint32_t units = wide ? 256 : 512, width = wide ? 16 : 8;
  for (int o = 0; o < 3; ++o)
    for (int j = 0; j < 4; ++j) {
      uint32_t p0 = 0, p1 = 0;
      for (uint32_t i = 0; i < units; ++i) {
        const uint32_t v = wide ? (s[2 * i] | s[2 * i + 1] << 8) : s[i];
        for (uint32_t b = 0; b < width; ++b) {
          if (!(v >> b & 1)) continue;
          const uint32_t a = map[o][j].pos ? b : i;
          if (a >> map[o][j].bit & 1)
            p1 ^= 1;
          else
            p0 ^= 1;
        }
      }
      out[o] |= static_cast<uint8_t>((!p1) << (2 * j + 1) | (!p0) << (2 * j));
    }
  return out;
}

}  // namespace hiffsref
