// "Skip in Partitions with Table": the device is used in pairs of blocks,
// a pair only when both are good; logical pairs go on the good physical
// pairs of their partition in order. Partition 0 is blocks 0 .. T - 1 (never
// programmed), partition 1 (the table partition) T .. N - F - 1, the free
// area the last F blocks. The first eight blocks of the table partition
// carry the image's table pages, into which each socket's own placement is
// written, with the sectors' BCH-8 recomputed.
#include <cstdio>
#include <cstring>

#include "bbm/BBBlockMaps.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/UbiBch.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
 public:
  BBMgr_Skip_Partition_Table(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_Partition_Table() override {
    for (auto& p : m_page_buf)
      if (p) m_flashapi_p->MemFree(p);
    m_dwBlockMap.Release(m_flashapi_p);
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Skip_Partition_Table>(p); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override {
    const uint32_t dataEnd = m_dwFreeBlockNum < m_dev_blocks ? m_dev_blocks - m_dwFreeBlockNum : 0;
    return m_img_blocks < dataEnd ? m_img_blocks : dataEnd;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

 private:
  static constexpr uint32_t kTableBlocks = 8;
  static constexpr uint32_t kTablePages = 236;  // t = 0 .. 235
  static constexpr uint32_t kFreeListPage = 235;
  static constexpr uint32_t kMainBytes = 4096;
  static constexpr uint32_t kSectors = 8;
  static constexpr uint32_t kChunk = 16;         // spare bytes of a sector
  static constexpr uint32_t kFreeListMax = 256;  // slots 2260 .. 3283
  static constexpr uint32_t kNoBlock = BBBlockMaps::kUnmapped;

  void MapBlocks();
  // Pairs from logical L and physical P on, while L < end; returns with L
  // and P past the last pair.
  void MapPairs(int dut, uint32_t& l, uint32_t& p, uint32_t& k, uint32_t end);
  void PassBadPairs(int dut, uint32_t& p, uint32_t& k) const;
  bool Mapped(int dut, uint32_t logical) { return logical < m_dev_blocks && m_dwBlockMap.Map(dut)[logical] < m_dev_blocks; }
  // Physical block of a logical block as a table slot value (kNoBlock: none).
  uint32_t Entry(int dut, uint32_t logical) { return Mapped(dut, logical) ? m_dwBlockMap.Map(dut)[logical] : kNoBlock; }
  void BuildTablePage(int dut, uint32_t block, uint32_t page, uint32_t t, uint8_t* buf);
  [[noreturn]] void Refuse(uint16_t line, const char* setting, const char* why, uint32_t value);

  BBBlockMaps m_dwBlockMap;
  uint8_t* m_page_buf[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_dwDevPartitionSt[2] = {0, 64};
  uint32_t m_dwDevPartitionLen[2] = {0, 3776};
  uint32_t m_dwDataPartitionSt = 112;
  uint32_t m_dwFreeBlockNum = 208;
  uint32_t m_dwUsableBlocks[kDuts] = {0, 0, 0, 0};
  uint32_t m_dwLostBlocks[kDuts] = {0, 0, 0, 0};
  uint32_t m_dwFreePairs[kDuts] = {0, 0, 0, 0};
  bool m_host_stop = false;
};

namespace {

const char* const kFile = BB_SRC_FILE;

// A table slot: the low 16 bits little-endian, then 00 00; no block gives
// FF FF 00 00.
void PutSlot(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
  at[2] = 0;
  at[3] = 0;
}

}  // namespace

void BBMgr_Skip_Partition_Table::Refuse(uint16_t line, const char* setting, const char* why, uint32_t value) {
  BBRaise(553, line, kFile, "%s = %u: %s", setting, value, why);
}

void BBMgr_Skip_Partition_Table::Initialize() {
  // Every field is placed for 4096-byte main areas with a 16-byte spare
  // chunk per sector, and a slot holds 16 bits of a block number.
  if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kSectors * kChunk)
    BBRaise(553, __LINE__, kFile,
            "Table pages need a 4096-byte main area and 16 spare bytes per sector (device has %u + %u bytes).",
            m_mainarea_sz_bytes, m_spare_sz_bytes);
  if (m_dev_blocks > 0xFFFF) BBRaise(553, __LINE__, kFile, "Table pages hold 16-bit block numbers (device has %u blocks).", m_dev_blocks);

  for (auto& p : m_page_buf)
    if (!p && !(p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_full_page_sz_bytes))))
      BBRaise(553, __LINE__, kFile, "Malloc is not successful.");
  if (!m_dwBlockMap.Allocate(m_flashapi_p, m_dev_blocks)) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");

  m_dwDevPartitionSt[0] = 0;
  m_dwDevPartitionLen[0] = 0;
  m_dwDevPartitionSt[1] = 64;
  m_dwDevPartitionLen[1] = 3776;
  m_dwDataPartitionSt = 112;
  m_dwFreeBlockNum = 208;
  static const char* const kStart = "SPWT:Table Partition Start Block";
  static const char* const kLength = "SPWT:Table Partition Block Number";
  static const char* const kData = "SPWT:Data Partition Start Block";
  static const char* const kFree = "SPWT:Free Block Numer";
  m_flashapi_p->SFValueGet(kStart, &m_dwDevPartitionSt[1]);
  m_flashapi_p->SFValueGet(kLength, &m_dwDevPartitionLen[1]);
  m_flashapi_p->SFValueGet(kData, &m_dwDataPartitionSt);
  m_flashapi_p->SFValueGet(kFree, &m_dwFreeBlockNum);

  const uint32_t n = m_dev_blocks, t = m_dwDevPartitionSt[1];
  if (m_dwFreeBlockNum >= n) Refuse(__LINE__, kFree, "the free area must leave blocks for the partitions", m_dwFreeBlockNum);
  if (m_dwFreeBlockNum > 2 * kFreeListMax)
    Refuse(__LINE__, kFree, "the table page lists 256 free pairs at the most", m_dwFreeBlockNum);
  if (uint64_t(t) + kTableBlocks > n - m_dwFreeBlockNum)
    Refuse(__LINE__, kStart, "the eight table blocks must lie below the free area", t);
  if (uint64_t(t) + m_dwDevPartitionLen[1] > n)
    Refuse(__LINE__, kLength, "the table partition's data reach beyond the device", m_dwDevPartitionLen[1]);
  if (m_dwDataPartitionSt >= n) Refuse(__LINE__, kData, "the data area starts beyond the device", m_dwDataPartitionSt);

  for (uint32_t i = 0; i < 2; ++i) {
    char line[120];
    std::snprintf(line, sizeof line,
                  "Partition %u nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n", i,
                  m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_dwFreeBlockNum, m_dwDataPartitionSt);
    m_flashapi_p->EvtLogWrite(line);
  }
  // Table page 235, the free-pair list, exists only with 2 x 118 pages or
  // more in the eight table blocks.
  if ((m_pages_per_blk / 2) * (kTableBlocks / 2) <= kFreeListPage)
    m_flashapi_p->EvtLogWrite("No table page 235 with this block size: the free-pair list is not written.");

  // Nothing below the table partition is programmed.
  for (uint32_t b = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0]; b < t; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();

  BadBlockMgr::Initialize();
}

// ---- the pair maps ----

void BBMgr_Skip_Partition_Table::PassBadPairs(int s, uint32_t& p, uint32_t& k) const {
  // A pair holding a listed block is passed; entries below it are passed
  // over.
  const uint32_t listed = m_bad_blk_listed[s] < m_bad_blk_cap ? m_bad_blk_listed[s] : m_bad_blk_cap;
  for (; k < listed && m_bad_blk_list[s][k].block <= uint64_t(p) + 1; ++k) {
    const uint32_t b = m_bad_blk_list[s][k].block;
    if (b == p || b == p + 1) p += 2;
  }
}

void BBMgr_Skip_Partition_Table::MapPairs(int s, uint32_t& l, uint32_t& p, uint32_t& k, uint32_t end) {
  uint32_t* map = m_dwBlockMap.Map(s);
  for (; l < end; l += 2, p += 2) {
    PassBadPairs(s, p, k);
    // A pair whose second block lies beyond the device stays unmapped; so
    // does a logical pair reaching past the map (P >= L always).
    if (uint64_t(p) + 1 >= m_dev_blocks) continue;
    map[l] = p;
    map[l + 1] = p + 1;
  }
}

void BBMgr_Skip_Partition_Table::MapBlocks() {
  const uint32_t n = m_dev_blocks, t = m_dwDevPartitionSt[1];
  for (int s = 0; s < kDuts; ++s) {
    m_dwFreePairs[s] = 0;
    uint32_t* map = m_dwBlockMap.Map(s);
    std::memset(map, 0xFF, n * 4u);
    uint32_t l = 0, p = 0;
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t start = m_dwDevPartitionSt[i], len = m_dwDevPartitionLen[i];
      const uint32_t end = i == 0 ? t : n - m_dwFreeBlockNum, limit = i == 0 ? t : n;
      uint32_t k = 0;
      l = p = start;
      MapPairs(s, l, p, k, end);
      if (len != 0 && map[start + len - 1] >= limit) {
        dbgprintf("endBlock = %u, m_dev_blocks = %u, map = %u\n", limit, n, map[start + len - 1]);
        dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %u\n", start + len);
        char line[64];
        std::snprintf(line, sizeof line, "Not enough blocks in partition %u on DUT%u \n", i,
                      SocketNumChange(uint32_t(s) + 1));
        m_flashapi_p->EvtLogWrite(line);
        if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) m_host_stop = true;
      }
    }
    // The free area, from where partition 1 stopped, only when partition
    // 1's data all lie on the device.
    const uint32_t len1 = m_dwDevPartitionLen[1];
    if (len1 != 0 && map[t + len1 - 1] >= n) continue;
    for (uint32_t k = 0; l < n; l += 2, p += 2) {
      PassBadPairs(s, p, k);
      if (uint64_t(p) + 1 >= n) break;
      map[l] = p;
      map[l + 1] = p + 1;
      ++m_dwFreePairs[s];
    }
  }
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
  m_host_stop = false;
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  MapBlocks();
  const uint32_t t = m_dwDevPartitionSt[1];
  for (int s = 0; s < kDuts; ++s) {
    // Pairs 2q, 2q + 1 at or above T holding a listed block, two blocks
    // each.
    uint32_t lost = 0, lastPair = kNoBlock;
    const uint32_t listed = m_bad_blk_listed[s] < m_bad_blk_cap ? m_bad_blk_listed[s] : m_bad_blk_cap;
    for (uint32_t k = 0; k < listed; ++k) {
      const uint32_t b = m_bad_blk_list[s][k].block;
      if (b < t || b / 2 == lastPair) continue;
      lastPair = b / 2;
      lost += 2;
    }
    m_dwLostBlocks[s] = lost;
    const uint32_t room = m_dev_blocks - t;
    m_dwUsableBlocks[s] = lost < room ? room - lost : 0;
  }
  return m_host_stop ? 1 : 0;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (!m_dwBlockMap.Translate(logical, phys)) BBRaise(40, __LINE__, kFile, nullptr);
  // No physical pair: the socket gets no data for it (PageDataGet), and its
  // own number keeps the address on the device.
  for (int k = 0; k < kDuts; ++k)
    if (phys[k] >= m_dev_blocks) phys[k] = logical;
}

// ---- the table pages ----

void BBMgr_Skip_Partition_Table::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                             ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint32_t t0 = m_dwDevPartitionSt[1];
  const bool table = block >= t0 && block - t0 < kTableBlocks;
  // A table page only while t <= 235, for any block size.
  const uint32_t t = table ? ((block - t0) >> 1) * (m_pages_per_blk / 2) + (page >> 1) : kTablePages;
  bool all = true;
  for (int k = 0; k < kDuts; ++k) all = all && Mapped(k, block);
  if (t >= kTablePages && all) return;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k) {
    if (!Mapped(k, block)) {
      data[k] = nullptr;
      continue;
    }
    if (t >= kTablePages) {
      data[k] = const_cast<uint8_t*>(image);
      continue;
    }
    std::memcpy(m_page_buf[k], image, m_full_page_sz_bytes);
    BuildTablePage(k, block, page, t, m_page_buf[k]);
    data[k] = m_page_buf[k];
  }
}

void BBMgr_Skip_Partition_Table::BuildTablePage(int s, uint32_t block, uint32_t page, uint32_t t, uint8_t* buf) {
  // Slots: 4 bytes, low 16 bits little-endian, then 00 00 (see PutSlot).
  const uint32_t data0 = m_dwDataPartitionSt + 16 * t;
  auto dataEntry = [&](uint32_t m) {
    const uint64_t l = uint64_t(data0) + 2 * m;
    return l < m_dev_blocks ? Entry(s, uint32_t(l)) : kNoBlock;
  };
  uint8_t* spare = buf + kMainBytes;
  auto code = [&](uint32_t j) { ubi_ecc::Bch8SwappedSector(buf + 512 * j, spare + kChunk * j, spare + kChunk * j + 3); };
  if (page & 1) {
    // Odd page: the eight data entries of the even page before it, at 16.
    for (uint32_t m = 0; m < 8; ++m) PutSlot(buf + 16 + 4 * m, dataEntry(m));
    code(0);
    return;
  }
  // Even page: logical 64, 66, .. 110 at 12 (the fixed 64, whatever T is),
  // the eight data entries at 1208, the table block's own pair at 1804, the
  // counts at 3284 (usable) and 3288 (lost).
  for (uint32_t m = 0; m < 24; ++m) PutSlot(buf + 12 + 4 * m, Entry(s, 64 + 2 * m));
  for (uint32_t m = 0; m < 8; ++m) PutSlot(buf + 1208 + 4 * m, dataEntry(m));
  PutSlot(buf + 1804, Entry(s, 2 * (block >> 1)));
  PutSlot(buf + 3284, m_dwUsableBlocks[s]);
  PutSlot(buf + 3288, m_dwLostBlocks[s]);
  if (t == kFreeListPage) {
    // The free pairs: their count at 2256, then logical N - F + 2j at 2260.
    const uint32_t pairs = m_dwFreePairs[s] < kFreeListMax ? m_dwFreePairs[s] : kFreeListMax;
    PutSlot(buf + 2256, m_dwFreePairs[s]);
    for (uint32_t j = 0; j < pairs; ++j) PutSlot(buf + 2260 + 4 * j, Entry(s, m_dev_blocks - m_dwFreeBlockNum + 2 * j));
    for (uint32_t j = 0; j < kSectors; ++j) code(j);
    return;
  }
  // The sectors holding the fields.
  static const uint8_t kFieldSectors[4] = {0, 2, 3, 6};
  for (uint8_t j : kFieldSectors) code(j);
}

BB_SCHEME_REGISTER("Skip in Partitions with Table", 0xB7, BBMgr_Skip_Partition_Table::Construct);
