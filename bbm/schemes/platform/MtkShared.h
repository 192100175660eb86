// What the MediaTek schemes share: the sector codes and the two spare
// layouts the MediaTek loader and flash driver check, the one reader of
// little-endian values from the image, and the file-system area of 256-block
// regions (12 blocks of each kept in reserve) with its pattern blocks.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BadBlockMgr.h"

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

// Boot table: in each 64-byte piece of main bytes 0-511, bytes 50-61 take
// the six 16-bit little-endian values.
void MtkBootTable(uint8_t* main, const uint16_t values[6]);

// A 12-byte record of the FOTA records page: first, last and extent-end
// block, 32-bit little-endian; an unused one is 12 zero bytes.
struct MtkRecord {
  bool used;
  uint32_t first, last, end;
};
// The FOTA records page, main bytes 0-271: count at 4, records 0-9 at 8,
// the 16-byte slot at 128, records 10-13 at 144, zero at 192-267 and the
// sum of the 67 words before it at 268 (bytes 0-3 stay the caller's).
void MtkRecordsPage(uint8_t* main, uint32_t count, const MtkRecord records[14], const uint8_t slot[16]);

// Every value the MediaTek schemes take from the image goes through here: the
// bytes come from the host by offset, bounded by the image's length, and
// fields are assembled byte by byte.
class MtkImageReader {
 public:
  // pairSwap: an x16 image, whose byte pairs are exchanged before any field
  // is taken from it.
  MtkImageReader(FlashProgAPI* api, uint64_t imageBytes, bool pairSwap = false)
      : m_api(api), m_imageBytes(imageBytes), m_pairSwap(pairSwap) {}
  // n bytes at offset into out; false when they are not all in the image.
  bool Read(uint64_t offset, uint32_t n, uint8_t* out) const;
  // n bytes of the main-area stream that starts at image offset base (pages
  // of pageBytes, the first mainBytes of each counted) from stream address
  // addr on.
  bool ReadMain(uint64_t base, uint64_t addr, uint32_t n, uint8_t* out, uint32_t mainBytes, uint32_t pageBytes) const;
  // count 32-bit little-endian values from offset on; false as Read.
  bool Le32Array(uint64_t offset, uint32_t count, std::vector<uint32_t>& out) const;
  static uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  static uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

 private:
  bool ReadRaw(uint64_t offset, uint32_t n, uint8_t* out) const;
  FlashProgAPI* m_api;
  uint64_t m_imageBytes;
  bool m_pairSwap;
};

// The file-system area: `regions` regions of 256 blocks from `start`, each
// with 244 usable blocks and a pattern block (the region's first good
// block), holding `logical` image blocks whose file-system positions
// (ascending, distinct) the image's table gives.
struct MtkFsArea {
  static constexpr uint32_t kRegionBlocks = 256;
  static constexpr uint32_t kUsable = 244;
  static constexpr uint32_t kReserve = kRegionBlocks - kUsable;
  uint32_t start = 0;  // logical
  uint32_t regions = 0;
  uint32_t logical = 0;
  uint32_t phys = 0;  // the area's first physical block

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

// What every MediaTek scheme keeps per socket: its logical-to-physical map
// (0xFFFFFFFF = no place), its page buffer, and the image page the current
// PageDataGet rebuilds.
class BBMgr_MtkBase : public BBMgr_Qualcomm {
 public:
  BBMgr_MtkBase(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_MtkBase() override;

  // An unmapped block gets the last device block as its address only:
  // PageDataGet gives such a socket no data.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;

 protected:
  static constexpr uint32_t kNoPlace = 0xFFFFFFFFu;
  uint32_t PhysOf(int d, uint64_t logical) const;
  // Allocates (once, from the host) and fills with 0xFF per socket maps of
  // m_dev_blocks entries.
  void MapsAlloc(uint32_t** maps);
  void MapsFree(uint32_t** maps);
  // The socket's bad blocks, ascending.
  std::vector<uint32_t> SortedBad(int d) const;
  // Starts rebuilding page `page` of image block `block`.
  void SourceSet(uint32_t block, uint32_t page);
  // Socket d's page buffer holding src, or the image page read from the
  // host by offset (on the streaming road the window holds no image bytes).
  uint8_t* Begin(int d, const uint8_t* src = nullptr);
  // After the base checks: sockets with more listed bad blocks than
  // allowed, or (fsBlocks not 0) more than fsLimit in the fsBlocks blocks
  // from fsFirst, fail; the others get their maps from map(d), cleared
  // first, whose text fails the socket. 1 when the host refused to go on.
  int MapSockets(uint32_t fsFirst, uint32_t fsBlocks, uint64_t fsLimit, const std::function<const char*(int)>& map);
  // Sockets without a place for the block get no data; none: error 40.
  void DropUnmapped(uint32_t block, DATA_MODE_E& mode, uint8_t** data);
  // The scheme's own debug lines, unless a variant writes none of them.
  void Trace(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

  uint32_t* m_blk_map[kDuts] = {};
  std::vector<uint8_t> m_page_buf[kDuts];
  // The block the per-block facts below were taken for; kNoPlace after the
  // maps change.
  uint32_t m_facts_block = kNoPlace;
  bool m_trace = true;
  // The line of a block without a place: none, per socket ("unused %d blk
  // in %d has called"), per socket naming the block only, or socket 0's
  // only ("unused %d blk has called").
  enum UnmappedLine : uint8_t { kNoUnmappedLine, kUnmappedPerSocket, kUnmappedBlockOnly, kUnmappedSocket0 };
  UnmappedLine m_unmapped_line = kUnmappedPerSocket;

 private:
  unsigned m_unmapped_mask = 0;
  std::vector<uint8_t> m_src;
  uint32_t m_src_block = 0, m_src_page = 0;
  bool m_src_valid = false;
};
