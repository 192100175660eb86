// "MP BBT with 12BitECC": the target's flash driver keeps a relocation
// table. The top 5 % of the device is a pool of replacement blocks; the skip
// area (partition 3, from block 0) is skip-placed with logical pairs 7-8 ..
// 13-14 on two consecutive good blocks; the replacement area (partition 4)
// keeps its block numbers, each bad block replaced by a pool block; page 0
// of blocks 1 and 2 carries the table in the controller's page format of
// four 538-byte BCH-12 sectors. Bad blocks can come from the page check of
// the target's own marks. x8, 2048 + 128-byte pages, up to 4096 blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/ReservePool.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TableBlockPages.h"
#include "bbm/schemes/bbt/ecc/Bch12.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMainBytes = 2048, kSpareBytes = 128, kMaxBlocks = 4096;
constexpr uint32_t kSectorData = 512, kSectorSpare = 6, kSector = 538, kSectors = 4;
constexpr uint32_t kMarkPos1 = 512, kMarkPos2 = 513;  // the table mark, spare bytes of sector 0
constexpr uint8_t kTableMark = 0xBB;
constexpr uint32_t kTableBlock1 = 1, kTableBlock2 = 2;
constexpr uint32_t kSkipPart = 2, kReplPart = 3;  // records of partitions 3 and 4
constexpr uint32_t kMinParts = 5, kMaxParts = 256;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
}  // namespace

class BBMgr_MP_BBT_with_12BitECC : public BBMgr_Skip {
 public:
  BBMgr_MP_BBT_with_12BitECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_dwPoolTop(m_dev_blocks) {
    dbgprintf("BBMgr_MP_BBT_with_12BitECC: Ctor\n");
  }
  ~BBMgr_MP_BBT_with_12BitECC() override {
    Free(m_bBadBlkBitmap);
    for (int d = 0; d < kDuts; ++d) {
      Free(m_dwBlockMap[d]);
      Free(m_bBBTPageBuff[d]);
      Free(m_BB_RP_Table[d]);
    }
    Free(m_part_p);
    Free(m_linear);
    dbgprintf("BBMgr_MP_BBT_with_12BitECC: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_MP_BBT_with_12BitECC>(p); }

  uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_dev_blocks * 5 / 100; }

  void Initialize() override {
    BadBlockMgr::Initialize();
    m_dwPoolBlks = m_dev_blocks - NumBlocksProgGet();
    dbgprintf("BBMARKPOS1 = %d\n", int(kMarkPos1));
    dbgprintf("BBMARKPOS2 = %d\n", int(kMarkPos2));
    if (m_dev_word_size != 1) BBRaise(553, __LINE__, kFile, "Current only support 8 bit device.");
    if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes)
      BBRaise(553, __LINE__, kFile, "Current only support 2048+128 8bit.");
    if (m_dev_blocks > kMaxBlocks)
      BBRaise(553, __LINE__, kFile, "Unsupport dev_block.currently only support <= 4096: page buff should change in SW");
    if (!m_bBadBlkBitmap) m_bBadBlkBitmap = Alloc(m_dev_blocks, 553, "Not Enough Available Memory.");
    std::memset(m_bBadBlkBitmap, 0, m_dev_blocks);
    for (int d = 0; d < kDuts; ++d) {
      if (!m_dwBlockMap[d])
        m_dwBlockMap[d] = reinterpret_cast<uint32_t*>(Alloc(4 * m_dev_blocks, 545, "No engoht memory for m_dwBlockMap\n"));
      if (!m_bBBTPageBuff[d]) m_bBBTPageBuff[d] = Alloc(m_page_sz_bytes, 545, "No engoht memory for m_bBBTPageBuff\n");
      if (!m_BB_RP_Table[d])
        m_BB_RP_Table[d] = reinterpret_cast<uint32_t*>(Alloc(4 * m_dwPoolBlks + 4, 545, "No engoht memory for m_BB_RP_Table\n"));
    }
    if (!m_linear) m_linear = Alloc(kMainBytes, 553, "Not Enough Available Memory.");
    if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "Not Enough Available Memory. for the BCH tables");
    ReadPartitions();

    // Blocks of a partition past its image data are not programmed; neither
    // are blocks outside the two areas, which have no place on the device.
    for (uint32_t r = m_dwPartNum - 2; r >= 1; --r) {
      const Part p = PartAt(r);
      if (p.start == kUnused) continue;
      for (uint32_t b = p.start + p.length; b < p.end; ++b)
        if (m_flashapi_p->BlockEnableGet(1, b)) m_flashapi_p->BlockEnableSet(1, b, 0);
      m_flashapi_p->BlockEnableCommit();
    }
    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b)
      if (!InAreas(b) && m_flashapi_p->BlockEnableGet(1, b)) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableCommit();
    for (uint32_t b : {kTableBlock1, kTableBlock2})
      if (!m_flashapi_p->BlockEnableGet(1, b)) m_flashapi_p->BlockEnableSet(1, b, 1);
    m_flashapi_p->BlockEnableCommit();
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result) return result;
    const uint32_t active = ActiveDUTMaskGet();
    bool failed[kDuts] = {};
    char text[112];
    for (int d = 0; d < kDuts; ++d) {
      const uint32_t n = m_bad_blk_listed[d];
      const BB_LIST_ENTRY* list = m_bad_blk_list[d];
      const int skt = int(SocketNumChange(uint32_t(d) + 1));
      text[0] = '\0';
      if ((active >> d & 1) && n && list[0].block <= kTableBlock2) {
        std::snprintf(text, sizeof text, "Block %u is bad on DUT%d: blocks 0 to 2 must be good\n",
                      unsigned(list[0].block), skt);
      } else if (n > m_dwPoolBlks) {
        std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n), skt,
                      int(m_dwPoolBlks));
      } else if (!PoolPickDown(list, n, m_dwPoolTop, m_dwPoolBlks, m_BB_RP_Table[d])) {
        std::snprintf(text, sizeof text, "Not enough good blocks for the pool on DUT%d\n", skt);
      } else if (uint32_t b = 0; PoolBlockInAreas(d, b)) {
        // The driver would hand out a block that holds image data.
        std::snprintf(text, sizeof text, "Pool block %u lies in the skip or replacement area on DUT%d\n",
                      unsigned(b), skt);
      } else if (!MapBlock(d)) {
        std::snprintf(text, sizeof text, "Not enough good blocks in the skip area on DUT%d\n", skt);
      }
      if (text[0]) {
        failed[d] = true;
        if (SocketFail(d, text) == 0) result = 1;
      }
    }
    for (int d = 0; d < kDuts; ++d) {
      if (failed[d]) {
        // A dropped socket: every block on itself, no table.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_dwBlockMap[d][b] = b;
        std::memset(m_bBBTPageBuff[d], 0xFF, m_page_sz_bytes);
      } else {
        GenBBTPage(d);
      }
    }
    return result;
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    // Nothing to translate before Initialize has built the maps.
    if (logical >= m_dev_blocks || !m_dwBlockMap[kDuts - 1]) BBRaise(40, __LINE__, kFile, nullptr);
    for (int d = 0; d < kDuts; ++d) phys[d] = m_dwBlockMap[d][logical];
  }
  using BBMgr_Skip::BlockNumTranslate;

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != kTableBlock1 && block != kTableBlock2) return;
    TablePage0Only(page, mode, data, m_bBBTPageBuff);
  }

  // Page check of the target's marks: pages 0 and 1 of every block.
  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override {
    if (m_bBadBlkBitmap) std::memset(m_bBadBlkBitmap, 0, m_dev_blocks);
    m_bTableFound = 1;
    return 1;
  }
  int BB_MarkGetNumPages(int) override { return 2; }
  int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* mask) override {
    page = index;
    for (uint32_t i = 0; i < m_full_page_size; ++i) mask[i] = 0xFFFF;
    if (IsTablePage(index, block)) {
      expected[kMarkPos1] = expected[kMarkPos2] = kTableMark;
      mask[kMarkPos1] = mask[kMarkPos2] = 0xFF00;
    } else {
      expected[kMarkPos1] = 0x00;
      mask[kMarkPos1] = 0xFF00;
    }
    return 1;
  }
  // result: per word, bit d set where DUT d's byte differed from the
  // expected one. Only active sockets are judged.
  int BB_MarkAnalyzePageResult(int index, int block, uint16_t* result) override {
    if (block < 0 || uint32_t(block) >= m_dev_blocks || !m_bBadBlkBitmap) return 0;
    const uint32_t active = ActiveDUTMaskGet() & 0xFu;
    uint32_t bad;
    if (IsTablePage(index, block)) {
      bad = active & (result[kMarkPos1] | result[kMarkPos2]);
      if (bad) m_bTableFound = 0;
    } else {
      bad = active & ~uint32_t(result[kMarkPos1]);
    }
    if (bad) {
      m_bBadBlkBitmap[block] = uint8_t(m_bBadBlkBitmap[block] | bad);
      dbgprintf("pageidx = 0x%X, blkcnt = 0x%X, bb_val = 0x%X\n", unsigned(index), unsigned(block),
                unsigned(m_bBadBlkBitmap[block]));
    }
    return 0;
  }
  int BB_GetBadBlockInfo(uint8_t* table) override {
    if (m_bTableFound != 1 || !m_bBadBlkBitmap) return 0;
    std::memcpy(table, m_bBadBlkBitmap, m_dev_blocks);
    return 1;
  }

 private:
  struct Part {
    uint32_t start, end, length, attribute;
  };

  uint8_t* Alloc(uint32_t bytes, uint32_t code, const char* text) {
    auto* p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
    if (!p) BBRaise(code, __LINE__, kFile, "%s", text);
    return p;
  }
  template <typename T>
  void Free(T*& p) {
    if (p) m_flashapi_p->MemFree(p);
    p = nullptr;
  }

  // Record r: Start, End, Length, Attribute, u32 each in host order.
  Part PartAt(uint32_t r) const {
    Part p;
    std::memcpy(&p, m_part_p + 16 * r, sizeof p);
    return p;
  }

  void ReadPartitions() {
    uint32_t n = 0;
    SFValueGetPrivate("MP BBT Totoal Partition:", &n, __LINE__, kFile);
    // Partitions 3 and 4 are the two areas; a count the records cannot hold
    // is refused too.
    if (n < kMinParts || n > kMaxParts)
      BBRaise(553, __LINE__, kFile, "'MP BBT Totoal Partition:' must be 5 to 256, not %u", unsigned(n));
    m_dwPartNum = n;
    Free(m_part_p);
    m_part_p = Alloc(16 * n, 553, "Not Enough Available Memory. for m_part_p");
    std::memset(m_part_p, 0xFF, 16 * n);
    for (uint32_t k = 2; k <= n - 1; ++k) {  // partitions 1 and N are not read
      Part p;
      char name[64];
      std::snprintf(name, sizeof name, "MP BBT Partition %u Attribute", unsigned(k));
      SFValueGetPrivate(name, &p.attribute, __LINE__, kFile);
      std::snprintf(name, sizeof name, "MP BBT Partition %u Start", unsigned(k));
      SFValueGetPrivate(name, &p.start, __LINE__, kFile);
      std::snprintf(name, sizeof name, "MP BBT Partition %u End", unsigned(k));
      SFValueGetPrivate(name, &p.end, __LINE__, kFile);
      std::snprintf(name, sizeof name, "MP BBT Partition %u Length", unsigned(k));
      SFValueGetPrivate(name, &p.length, __LINE__, kFile);
      if (p.start != kUnused &&
          (p.start > p.end || p.end > NumBlocksProgGet() || p.length > p.end - p.start))
        BBRaise(553, __LINE__, kFile, "MP BBT Partition %u lies outside the programmed blocks", unsigned(k));
      std::memcpy(m_part_p + 16 * (k - 1), &p, sizeof p);
    }
    const Part s = PartAt(kSkipPart), r = PartAt(kReplPart);
    if (s.start == kUnused || r.start == kUnused)
      BBRaise(553, __LINE__, kFile, "MP BBT Partitions 3 and 4 (skip and replacement areas) must be used");
    // The skip area runs from block 0 and holds the table blocks; the
    // replacement area lies above it.
    if (s.end <= kTableBlock2 || s.end > r.start)
      BBRaise(553, __LINE__, kFile, "MP BBT Partition 3 must hold blocks 0 to 2 and end before partition 4");
    m_skipDataEnd = 0;
    for (uint32_t k = 1; k + 1 < n; ++k) {
      const Part p = PartAt(k);
      if (p.start == kUnused || p.length == 0) continue;
      for (uint32_t b = p.start; b < p.start + p.length; ++b)
        if (!InAreas(b))
          BBRaise(553, __LINE__, kFile, "MP BBT Partition %u has image data outside partitions 3 and 4",
                  unsigned(k + 1));
      if (p.start < s.end) m_skipDataEnd = std::max(m_skipDataEnd, std::min(p.start + p.length, s.end));
    }
  }

  bool InAreas(uint32_t b) const {
    const Part s = PartAt(kSkipPart), r = PartAt(kReplPart);
    return b < s.end || (b >= r.start && b < r.end);
  }
  bool IsTablePage(int index, int block) const {
    return index == 0 && (block == int(kTableBlock1) || block == int(kTableBlock2));
  }
  bool Bad(int d, uint32_t b) const {
    const BB_LIST_ENTRY* l = m_bad_blk_list[d];
    const BB_LIST_ENTRY* e = l + m_bad_blk_listed[d];
    const BB_LIST_ENTRY* it =
        std::lower_bound(l, e, b, [](const BB_LIST_ENTRY& x, uint32_t v) { return x.block < v; });
    return it != e && it->block == b;
  }
  // A pool block inside the skip or replacement area (with bad blocks in
  // the top 5 % the pool reaches below it).
  bool PoolBlockInAreas(int d, uint32_t& b) const {
    for (uint32_t k = 0; k < m_dwPoolBlks; ++k)
      if (InAreas(b = m_BB_RP_Table[d][k])) return true;
    return false;
  }

  // False when the skip area's image data does not fit its good blocks
  // (pair-rule skips counted).
  bool MapBlock(int d) {
    uint32_t* map = m_dwBlockMap[d];
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;  // blocks outside the areas are not programmed
    const Part r = PartAt(kReplPart);
    const uint32_t e2 = PartAt(kSkipPart).end, dataEnd = m_skipDataEnd;
    uint32_t c = 0;
    for (uint32_t l = 0; l < e2; ++l) {
      while (c < e2 && Bad(d, c)) ++c;
      if (c < e2 && (l == 7 || l == 9 || l == 11 || l == 13) && Bad(d, c + 1)) {
        uint32_t x = c + 2;
        while (x < e2 && (Bad(d, x) || Bad(d, x + 1))) ++x;
        c = x;
      }
      if (c >= e2) {
        if (l < dataEnd) return false;
        continue;  // past the data: not programmed, stays on itself
      }
      map[l] = c++;
    }
    uint32_t k = 0;
    for (uint32_t b = r.start; b < r.end; ++b)
      if (Bad(d, b)) map[b] = m_BB_RP_Table[d][k++];
    return true;
  }

  void GenBBTPage(int d) {
    uint8_t* lin = m_linear;
    std::memset(lin, 0xFF, kMainBytes);
    // Entry k: four 16-bit little-endian words; used entries {0, bad block,
    // 0, pool block} for the bad blocks of the replacement area in ascending
    // order, then fillers {0xEEEE, 0xFFFE, 0, pool block} for the rest of
    // the pool.
    auto put = [&](uint32_t at, uint32_t v) {
      lin[at] = uint8_t(v);
      lin[at + 1] = uint8_t(v >> 8);
    };
    const Part r = PartAt(kReplPart);
    uint32_t k = 0;
    for (uint32_t b = r.start; b < r.end && k < m_dwPoolBlks; ++b)
      if (Bad(d, b)) {
        put(8 * k, 0x0000), put(8 * k + 2, b), put(8 * k + 4, 0x0000), put(8 * k + 6, m_BB_RP_Table[d][k]);
        ++k;
      }
    for (; k < m_dwPoolBlks; ++k)
      put(8 * k, 0xEEEE), put(8 * k + 2, 0xFFFE), put(8 * k + 4, 0x0000), put(8 * k + 6, m_BB_RP_Table[d][k]);
    // Sector s at 538s: 512 table bytes, 6 spare bytes (0xBB 0xBB first in
    // sector 0: the table mark), 20 BCH-12 parity bytes over the 518; the
    // page's last 24 bytes 0xFF.
    uint8_t* page = m_bBBTPageBuff[d];
    std::memset(page, 0xFF, m_page_sz_bytes);
    for (uint32_t s = 0; s < kSectors; ++s) {
      uint8_t* sec = page + kSector * s;
      std::memcpy(sec, lin + kSectorData * s, kSectorData);
      if (s == 0) sec[kMarkPos1] = sec[kMarkPos2] = kTableMark;
      m_bch.Encode(sec, sec + kSectorData + kSectorSpare);
    }
  }

  uint8_t* m_bBadBlkBitmap = nullptr;
  uint32_t* m_dwBlockMap[kDuts] = {};
  uint8_t* m_bBBTPageBuff[kDuts] = {};
  uint32_t* m_BB_RP_Table[kDuts] = {};
  uint8_t* m_part_p = nullptr;
  uint8_t* m_linear = nullptr;
  uint32_t m_dwPartNum = 0;
  uint32_t m_skipDataEnd = 0;  // the first block of the skip area after every partition's data
  uint32_t m_dwPoolBlks = 0;
  uint32_t m_dwPoolTop;
  uint8_t m_bTableFound = 1;
  BCH12 m_bch;
};

BB_SCHEME_REGISTER("MP BBT with 12BitECC", 0x12E, BBMgr_MP_BBT_with_12BitECC::Construct);
