#include "bbm/schemes/rba/HiffsMap.h"

#include <cstring>

namespace hiffs {

static void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t BuildMapSector(uint8_t* s, uint32_t sequence, uint32_t pageIndex, const uint32_t* entries, uint32_t n) {
  // 0: signature 0E C7 B3 5D; 4: sequence; 8: page index; 12: 120 entries;
  // 492: 16 zero bytes; 508: the sum of the 127 words before it. All LE.
  static const uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};
  std::memcpy(s, kSignature, 4);
  PutLe32(s + 4, sequence);
  PutLe32(s + 8, pageIndex);
  for (uint32_t e = 0; e < kEntriesPerSector; ++e) {
    const uint64_t at = static_cast<uint64_t>(pageIndex) * kEntriesPerSector + e;
    PutLe32(s + 12 + 4 * e, at < n ? entries[at] : kEntryNone);
  }
  std::memset(s + 492, 0, 16);
  uint32_t sum = 0;
  for (uint32_t w = 0; w < 127; ++w)
    sum += static_cast<uint32_t>(s[4 * w]) | static_cast<uint32_t>(s[4 * w + 1]) << 8 |
           static_cast<uint32_t>(s[4 * w + 2]) << 16 | static_cast<uint32_t>(s[4 * w + 3]) << 24;
  PutLe32(s + 508, sum);
  return sum;
}

}  // namespace hiffs
