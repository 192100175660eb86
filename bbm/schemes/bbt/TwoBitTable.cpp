#include "bbm/schemes/bbt/TwoBitTable.h"

#include <cstring>

namespace twobit {

void PutSignature(uint8_t* page, const TwoBitLayout& l, bool mirror) {
  // A signature that ends the page has no 0xFF after its version.
  if (uint64_t(l.sigOffset) + 5 > l.pageBytes) return;
  uint8_t* s = page + l.sigOffset;
  std::memcpy(s, mirror ? kMirror : kMain, 4);
  s[4] = kVersion;
  if (uint64_t(l.sigOffset) + 6 <= l.pageBytes) s[5] = 0xFF;
}

bool HasMirrorSignature(const uint8_t* page, const TwoBitLayout& l) {
  if (uint64_t(l.sigOffset) + 6 > l.pageBytes) return false;
  const uint8_t* s = page + l.sigOffset;
  return std::memcmp(s, kMirror, 4) == 0 && s[4] == kVersion && s[5] == 0xFF;
}

bool HasMainSignature(const uint8_t* page, const TwoBitLayout& l) {
  if (uint64_t(l.sigOffset) + 6 > l.pageBytes) return false;
  const uint8_t* s = page + l.sigOffset;
  return std::memcmp(s, kMain, 4) == 0 && s[4] == kVersion && s[5] == 0xFF;
}

bool SetBad(uint8_t* page, const TwoBitLayout& l, uint32_t block, uint32_t* offset) {
  if (block >= l.maxBlocks) return false;
  const uint64_t at = StreamOffset(l, block / 4);
  if (at >= l.pageBytes) return false;
  page[at] = uint8_t(page[at] & BadMask(block));
  if (offset) *offset = uint32_t(at);
  return true;
}

}  // namespace twobit
