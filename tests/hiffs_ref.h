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
