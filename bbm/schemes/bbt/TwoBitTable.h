// The two-bit on-device bad-block table: one entry per device block, four a
// byte, block 4j + k in bits 2k, 2k + 1 of stream byte j (11 good, 00 bad,
// 01 and 10 read as good), signed "Bbt0" (main copy) or "1tbB" (mirror)
// followed by version 0x01 and 0xFF. Where the stream and the signature sit
// in a page is the target's layout row; everything here works through it
// and stays inside the page.
#pragma once
#include <cstdint>

struct TwoBitLayout {
  uint32_t pageBytes;     // whole page, main and spare
  uint32_t sigOffset;     // signature, version and 0xFF at sigOffset .. + 5
  uint32_t streamRun;     // stream bytes that sit together (0: one run)
  uint32_t streamStride;  // page bytes from one run's start to the next
  uint32_t maxBlocks;     // the largest device the placement covers
};

namespace twobit {

constexpr uint8_t kMain[4] = {0x42, 0x62, 0x74, 0x30};    // "Bbt0"
constexpr uint8_t kMirror[4] = {0x31, 0x74, 0x62, 0x42};  // "1tbB"
constexpr uint8_t kVersion = 0x01;

// Stream bytes of a table of n blocks: n / 4, any remainder one more.
inline uint32_t StreamBytes(uint32_t blocks) { return blocks / 4 + (blocks % 4 != 0); }
// Page offset of stream byte j.
inline uint64_t StreamOffset(const TwoBitLayout& l, uint32_t j) {
  if (l.streamRun == 0) return j;
  return uint64_t(j) + uint64_t(j / l.streamRun) * (l.streamStride - l.streamRun);
}
// The mask that clears block k's pair (k = block mod 4).
inline uint8_t BadMask(uint32_t block) { return uint8_t(~(3u << (2 * (block % 4)))); }

// Signature, version and 0xFF of the main copy or the mirror (no 0xFF where
// the version ends the page).
void PutSignature(uint8_t* page, const TwoBitLayout& l, bool mirror);
// True when the page carries the main copy's signature, version 1 and 0xFF.
bool HasMainSignature(const uint8_t* page, const TwoBitLayout& l);
// The same for the mirror's.
bool HasMirrorSignature(const uint8_t* page, const TwoBitLayout& l);
// Clears block b's pair; false (page untouched) when b lies beyond the
// layout or the page. *offset gets the page offset written.
bool SetBad(uint8_t* page, const TwoBitLayout& l, uint32_t block, uint32_t* offset = nullptr);

// Calls bad(block, pageOffset) for every 00 entry of a read table page:
// stream bytes j below `streamLimit` bytes and below the stream of n blocks,
// inside the page; 0xFF bytes passed over; blocks at or past n ignored.
template <class Fn>
void ForEachBad(const uint8_t* page, const TwoBitLayout& l, uint32_t blocks, uint32_t streamLimit, Fn bad) {
  const uint32_t bytes = StreamBytes(blocks);
  for (uint32_t j = 0; j < bytes && j < streamLimit; ++j) {
    const uint64_t at = StreamOffset(l, j);
    if (at >= l.pageBytes) break;
    const uint8_t v = page[at];
    if (v == 0xFF) continue;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t b = 4 * j + k;
      if (b < blocks && ((v >> (2 * k)) & 3u) == 0) bad(b, uint32_t(at));
    }
  }
}

}  // namespace twobit
