// "ADI With HiFFS System" (0xA3): boot code in blocks 0-7 on the first good
// blocks, a HiFFS reserve of E = M + N blocks at the device end whose first
// N good blocks hold the map copies (K = ceil(E / 120) map pages each, spare
// with the 3-byte Hamming code), the others replacing bad user blocks from
// the top down.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/HiffsMap.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "core/FlashProgAPI.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kBootArea = 8;
constexpr uint32_t kMapSpare = 16;
}  // namespace

class BBMgr_ADI_HiFFS : public HiffsFrame {
 public:
  explicit BBMgr_ADI_HiFFS(BB_SCHEME_CTOR_PARAMS) : HiffsFrame(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_ADI_HiFFS::ctor\n");
  }
  ~BBMgr_ADI_HiFFS() override {
    dbgprintf("BBMgr_ADI_HiFFS: dtor\n");
    for (int k = 0; k < kDuts; ++k) {
      delete[] m_MapEntries[k];
      delete[] m_MapPage[k];
      delete[] m_BootBlkMap[k];
      delete[] m_MapBlocks[k];
    }
    delete[] m_blank_page;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_ADI_HiFFS>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t L, uint32_t* phys) override;
  // The walk reaches the map copies at S .. S + N - 1.
  uint32_t NumBlocksProgGet() override { return m_ReserveStart + m_map_copies; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override { return m_page_size + m_spare_size; }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // The boot area after the boot code, and the image blocks past the user
  // area (they stand for the reserve) but the map blocks: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= m_boot_code && block < kBootArea) {
      *rule = {kBootArea - 1, "the boot area after the boot code"};
      return true;
    }
    if (block < m_UserBlocks || block >= m_img_blocks || MapBlock(block)) return false;
    *rule = {block, "the reserve past the user area"};
    return true;
  }
  // The map copies at S .. S + N - 1 stand where the image has those blocks.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!MapBlock(block)) return false;
    *rule = {m_ReserveStart + m_map_copies - 1, "the HiFFS map copies take their place"};
    return true;
  }
  void NewImageDataNotify() override {}

  // Slot 44: each DUT's reserve entries, map blocks and replacements; true
  // when a socket report was refused.
  virtual bool BMPBufferGenerate();

 private:
  template <class T>
  T* Buffer(T*& p, uint32_t n, uint8_t fill) {
    if (!p) p = new (std::nothrow) T[n ? n : 1];
    if (!p) BBRaise(545, __LINE__, kFile, "No memory for the HiFFS map buffers");
    std::memset(p, fill, sizeof(T) * (n ? n : 1));
    return p;
  }
  bool MapBlock(uint32_t L) const { return L >= m_ReserveStart && L - m_ReserveStart < m_map_copies; }
  void BootLoaderBlockMapGenerate(int dut);
  const char* MapDut(int dut);

  uint32_t m_ReserveStart = 0;
  uint32_t m_ReserveSize = 0;
  uint32_t m_UserBlocks = 0;
  uint32_t m_page_bytes = 0;
  uint32_t m_entries = 0;
  uint32_t* m_MapEntries[kDuts] = {};
  uint8_t* m_blank_page = nullptr;
  uint8_t* m_MapPage[kDuts] = {};
  uint32_t* m_BootBlkMap[kDuts] = {};
  uint32_t* m_MapBlocks[kDuts] = {};
  uint32_t m_boot_area = kBootArea;
  uint32_t m_boot_code = 0;
  uint32_t m_map_copies = 2;  // MAP_TABLE_NUM_BLOCKS
  uint32_t m_map_pages = 1;   // K
  bool m_dut_ok[kDuts] = {};
};

void BBMgr_ADI_HiFFS::Initialize() {
  dbgprintf("BBMgr_ADI_HiFFS::Initialize\n");
  BadBlockMgr::Initialize();
  const uint32_t D = m_dev_blocks, M = m_blk_bad_max;
  SFValueGetPrivate("HiFFS Version", &m_map_copies, __LINE__, kFile);
  if (m_map_copies == 0) m_map_copies = 2;
  SFValueGetPrivate("BootCode SizeBlock", &m_boot_code, __LINE__, kFile);
  // Boot blocks 0 .. 6 have a target; the 8th would have none.
  if (m_boot_code >= kBootArea)
    BBRaise(553, __LINE__, kFile, "\"BootCode SizeBlock\" %u exceeds the %u blocks the boot map serves", m_boot_code,
            kBootArea - 1);
  m_boot_area = kBootArea;
  m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
  if (m_mainarea_sz_bytes < hiffs::kSectorBytes || m_spare_sz_bytes < kMapSpare)
    BBRaise(552, __LINE__, kFile, "A map page needs 512 main and 16 spare bytes, %u + %u given", m_mainarea_sz_bytes,
            m_spare_sz_bytes);
  if (m_img_blocks > D) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  const uint64_t E = static_cast<uint64_t>(M) + m_map_copies;
  if (E + kBootArea > D || E > m_img_blocks)
    BBRaise(553, __LINE__, kFile, "RBA area exceeds device size.");
  m_entries = m_ReserveSize = static_cast<uint32_t>(E);
  m_map_pages = (m_entries + hiffs::kEntriesPerSector - 1) / hiffs::kEntriesPerSector;
  if (m_map_pages > m_pages_per_blk)
    BBRaise(552, __LINE__, kFile, "%u map pages do not fit a block of %u pages", m_map_pages, m_pages_per_blk);
  m_ReserveStart = D - m_entries;
  m_UserBlocks = m_img_blocks - m_entries;
  MapCopiesSet(m_ReserveStart, m_map_copies);
  for (int k = 0; k < kDuts; ++k) {
    Buffer(m_MapEntries[k], m_entries, 0xFF);
    Buffer(m_MapPage[k], m_page_bytes, 0xFF);
    Buffer(m_BootBlkMap[k], kBootArea, 0xFF);
    Buffer(m_MapBlocks[k], m_map_copies, 0xFF);
  }
  Buffer(m_blank_page, m_page_bytes, 0xFF);
  for (uint32_t b = m_boot_code; b < kBootArea; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  // Image blocks past the user area stand for the reserve: not programmed.
  for (uint32_t b = m_UserBlocks; b < NumBlocksProgGet(); ++b)
    if (!MapBlock(b)) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();
  for (uint32_t b = m_ReserveStart; b < m_ReserveStart + m_map_copies; ++b) {
    m_flashapi_p->BlockEnableSet(1, b, 1);
    m_flashapi_p->BlockEnableSet(0, b, 1);
    dbgprintf("%d block of Map Blocks sets enabled for program\n", static_cast<int>(b));
  }
  m_flashapi_p->BlockEnableCommit();
}

int BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  for (int k = 0; k < kDuts; ++k) {
    m_dut_ok[k] = false;
    uint32_t boot = 0;
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
      if (m_bad_blk_list[k][i].block > 0 && m_bad_blk_list[k][i].block < kBootArea) ++boot;
    if (boot > kBootArea - m_boot_code) {
      char text[140];
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks in boot partition on the device need:%d blocks of padding on DUT%d \n",
                    int(kBootArea - m_boot_code), int(SocketNumChange(k + 1)));
      if (SocketFail(k, text) == 0) return 1;
      m_dut_ok[k] = false;
      continue;
    }
    m_dut_ok[k] = true;  // MapDut may take it back
  }
  for (int k = 0; k < kDuts; ++k)
    if (m_dut_ok[k]) BootLoaderBlockMapGenerate(k);
  return BMPBufferGenerate() ? 1 : 0;
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate(int dut) {
  dbgprintf("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
  if (m_dev_blocks == 0) BBRaise(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
  for (uint32_t k = 0; k + 1 < kBootArea; ++k) m_BootBlkMap[dut][k] = GoodUp(dut, 0, m_dev_blocks, k);
  m_BootBlkMap[dut][kBootArea - 1] = 0xFFFFFFFFu;
}

bool BBMgr_ADI_HiFFS::BMPBufferGenerate() {
  bool refused = false;
  for (int k = 0; k < kDuts; ++k) {
    if (!m_dut_ok[k]) continue;
    const char* fault = MapDut(k);
    if (!fault) continue;
    m_dut_ok[k] = false;
    char text[120];
    std::snprintf(text, sizeof text, "Reserved area has %s on DUT%u \n", fault,
                  static_cast<unsigned>(SocketNumChange(k + 1)));
    if (SocketFail(k, text) == 0) refused = true;
  }
  return refused;
}

const char* BBMgr_ADI_HiFFS::MapDut(int k) {
  const uint32_t D = m_dev_blocks, S = m_ReserveStart;
  uint32_t* e = m_MapEntries[k];
  for (uint32_t i = 0; i < m_entries; ++i) e[i] = hiffs::kEntryFree;
  // Every bad reserved block, whether or not a walk passes it.
  for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
    if (m_bad_blk_list[k][i].block >= S && m_bad_blk_list[k][i].block < D)
      e[m_bad_blk_list[k][i].block - S] = hiffs::kEntryBad;
  for (uint32_t c = 0; c < m_map_copies; ++c) {
    m_MapBlocks[k][c] = GoodUp(k, S, D, c);
    if (m_MapBlocks[k][c] >= D) return "no good blocks for the map copies";
    e[m_MapBlocks[k][c] - S] = hiffs::kEntryMap;
  }
  const uint32_t above = m_MapBlocks[k][m_map_copies - 1] + 1;
  // User blocks below S (the boot area has its own map) get the reserve's
  // good blocks from the top down; never a map block.
  uint32_t handled = 0;
  for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
    BB_LIST_ENTRY& b = m_bad_blk_list[k][i];
    if (b.block < kBootArea || b.block >= S) continue;
    const int64_t c = GoodDown(k, D, above, handled++);
    if (c < static_cast<int64_t>(above)) return "no good block left for the replacements";
    b.aux = static_cast<uint32_t>(c);
    e[c - S] = b.block;
  }
  return nullptr;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(uint32_t L, uint32_t* phys) {
  for (int k = 0; k < kDuts; ++k) {
    phys[k] = L;
    if (!m_dut_ok[k]) continue;
    if (L + 1 < kBootArea) {
      phys[k] = m_BootBlkMap[k][L];
    } else if (MapBlock(L)) {
      phys[k] = m_MapBlocks[k][L - m_ReserveStart];
      dbgprintf("map blk = %d, translated_block_nums = %d\n", static_cast<int>(L), static_cast<int>(phys[k]));
    } else if (L >= kBootArea) {
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
        if (m_bad_blk_list[k][i].block == L && m_bad_blk_list[k][i].aux) {
          phys[k] = m_bad_blk_list[k][i].aux;
          dbgprintf("skt : %d bad blk = %d, translated_block_nums = %d\n", k, static_cast<int>(L),
                    static_cast<int>(phys[k]));
          break;
        }
    }
  }
}

void BBMgr_ADI_HiFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
  if (!MapBlock(block)) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return;
  }
  const uint32_t m = block - m_ReserveStart;
  if (page >= m_map_pages) {
    mode = DATA_MODE_COMMON;
    for (int k = 0; k < kDuts; ++k) data[k] = m_blank_page;
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const uint32_t seq = page + m * m_map_pages;
  dbgprintf("map blk = %d, dwSequence = %d\n", static_cast<int>(block), static_cast<int>(seq));
  const bool swap = m_dev_word_size == 2 && m_flashapi_p->SysParamGet(8) == 0;
  for (int k = 0; k < kDuts; ++k) {
    if (!m_dut_ok[k]) {
      data[k] = nullptr;
      continue;
    }
    uint8_t* p = m_MapPage[k];
    std::memset(p, 0xFF, m_page_bytes);
    hiffs::BuildMapSector(p, seq, page, m_MapEntries[k], m_entries);
    // Spare: FF x 8, the code of bytes 0 .. 511, FF FF FF 00 FF (the code
    // of spare bytes 2 .. 7, all 0xFF, in its place).
    uint8_t* s = p + m_mainarea_sz_bytes;
    AdiEcc(p, m_dev_word_size, s + 8);
    s[14] = 0x00;
    if (swap) BBMgr_SwapEndian(p, m_page_bytes, nullptr, 16);
    data[k] = p;
  }
}

BB_SCHEME_REGISTER("ADI With HiFFS System", 0xA3, BBMgr_ADI_HiFFS::Construct);
