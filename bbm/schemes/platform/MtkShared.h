// What the MediaTek schemes share: the sector codes and the two spare
// layouts the MediaTek loader and flash driver check, the one reader of
// little-endian values from the image, and the file-system area of 256-block
// regions (12 blocks of each kept in reserve) with its pattern blocks.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

class FlashProgAPI;

// Parity of each byte value (1 for an odd number of one bits).
extern const std::array<uint8_t, 256> XORTable;

// 4-byte code of a 512-byte sector: line and column parities, even half in
// bytes 0-1, odd half in bytes 2-3, not inverted.
void GetECCVal(const uint8_t* data, uint8_t* ecc);
// 3-byte inverted code of 256 bytes.
void make_ecc_256_ECC2(uint8_t* ecc, const uint8_t* data);
// 2-byte inverted code of 8 bytes (the spare bytes of a group).
void make_ecc_8_ECC2(uint8_t* ecc, const uint8_t* data);

// How a scheme lays out its rebuilt pages' spare area.
struct MtkSpareRule {
  bool large;            // the 2048-byte page layout (else the 512 + 16 one)
  unsigned fsSectors;    // sectors protected on a large file-system page: 2 or 4
  bool fsWord;           // layout 1 writes the file-system word
};

// Layout 1: GetECCVal per sector, and on code pages the 16-bit sum of every
// spare word but the last, in the last (little-endian); on file-system pages
// the file-system word (little-endian).
void MtkSpareLayout1(const uint8_t* main, uint8_t* spare, uint32_t spareBytes, const MtkSpareRule& rule, bool fs,
                     uint32_t fsWord);
// Layout 2: per 16-byte group two 256-byte codes at 8-13, and on file-system
// pages the 8-byte code of group bytes 0-7 at 14-15.
void MtkSpareLayout2(const uint8_t* main, uint8_t* spare, const MtkSpareRule& rule, bool fs);

inline void MtkPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void MtkPutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Every value the MediaTek schemes take from the image goes through here: the
// bytes come from the host by offset, bounded by the image's length, and
// fields are assembled byte by byte.
class MtkImageReader {
 public:
  MtkImageReader(FlashProgAPI* api, uint64_t imageBytes) : m_api(api), m_imageBytes(imageBytes) {}
  // n bytes at offset into out; false when they are not all in the image.
  bool Read(uint64_t offset, uint32_t n, uint8_t* out) const;
  // count 32-bit little-endian values from offset on; false as Read.
  bool Le32Array(uint64_t offset, uint32_t count, std::vector<uint32_t>& out) const;
  static uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  static uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

 private:
  FlashProgAPI* m_api;
  uint64_t m_imageBytes;
};

// The file-system area: `regions` regions of 256 blocks from `start`, each
// with 244 usable blocks and a pattern block (the region's first good
// block), holding `logical` image blocks whose file-system positions
// (ascending, distinct) the image's table gives.
struct MtkFsArea {
  static constexpr uint32_t kRegionBlocks = 256;
  static constexpr uint32_t kUsable = 244;
  static constexpr uint32_t kReserve = kRegionBlocks - kUsable;
  uint32_t start = 0;
  uint32_t regions = 0;
  uint32_t logical = 0;

  // Logical block numbers: data blocks from start, then one pattern block
  // per region.
  uint32_t PatternLogical(uint32_t r) const { return start + logical + r; }

  // Maps the area for one socket. bad: the socket's bad blocks, ascending;
  // map: indexed by logical block (at least start + logical + regions
  // entries); badInRegion gets `regions` counts. Returns null, or the reason
  // the socket cannot take the layout.
  const char* Map(const uint32_t* bad, uint32_t nBad, const std::vector<uint32_t>& table, uint32_t* map,
                  uint32_t* badInRegion) const;
};

// Checks a file-system table as the image gives it: ascending and distinct.
bool MtkTableAscends(const std::vector<uint32_t>& table);
