// "Skip_SG_BBT": the image skipped from block 0, and in each socket's two
// highest good blocks one copy each of its "BBT" table (version 1): a header
// page and a two-bit map page, with a 16-bit code per 256-byte chunk in the
// spare area unless the target's controller makes its own ("Hardware ECC").
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/SgChunkCode.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kHeaderZeros = 31;
}  // namespace

class BBMgr_SG_BBT : public BBMgr_Skip {
 public:
  BBMgr_SG_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
    m_main_bytes = m_page_size * m_dev_word_size;
    m_spare_bytes = m_spare_size * m_dev_word_size;
    m_page_bytes = m_main_bytes + m_spare_bytes;
    m_block_bytes = m_page_bytes * m_pages_per_blk;
    // The codes take 16 spare bytes.
    if (m_page_size != 2048 || m_spare_bytes < 16) BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
    m_bb_mark_offset = 48;
  }
  ~BBMgr_SG_BBT() override { dbgprintf("BBMgr_SG_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SG_BBT>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    m_hw_ecc = 0;
    SFValueGetPrivate("Hardware ECC", &m_hw_ecc, __LINE__, kFile);
    char line[100];
    std::snprintf(line, sizeof line, "ECC config for BBT %u \n", m_hw_ecc);
    m_flashapi_p->EvtLogWrite(line);
    // The map must fit the main area of one page.
    if (twobit::StreamBytes(m_dev_blocks) > m_main_bytes)
      BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY: %u blocks do not fit one map page", m_dev_blocks);
    // The two table blocks lie above the data blocks 0 .. N - max - 1.
    if (m_blk_bad_max < 2 || m_blk_bad_max >= m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Bad block maximum %u leaves no room for the BBT blocks", m_blk_bad_max);
    for (auto& map : m_dwBlockMap) {
      if (!map) map = static_cast<uint32_t*>(SkipHostAlloc(m_flashapi_p, m_dev_blocks * 4u, "block maps", __LINE__, kFile));
      std::memset(map, 0xFF, m_dev_blocks * 4u);  // no block until the power-up maps them
    }
    // Logical blocks between the data and the two table blocks have no
    // physical block: nothing of them is programmed.
    for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks - 2; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 1, 1);
    m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 2, 1);
    m_flashapi_p->BlockEnableCommit();
    void* ws = nullptr;
    const uint64_t room = m_flashapi_p->WorkSpaceGet(&ws);
    m_work_space_p = static_cast<uint8_t*>(ws);
    if (!m_work_space_p || room < uint64_t(16) * m_page_bytes) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "%sWork Space not large enough, check Database !!!", line);
      BBRaise(545, __LINE__, kFile, "%s", msg);
    }
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (int s = 0; s < kDuts; ++s) phys[s] = logical < m_dev_blocks ? m_dwBlockMap[s][logical] : kNoBlock;
  }
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block < m_dev_blocks - 2 || block >= m_dev_blocks || page > 1) {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
      return;
    }
    // Block N - 1 carries copy 0 (H0, M0), block N - 2 copy 1 (H1, M1).
    const uint32_t which = (block == m_dev_blocks - 1 ? 0 : 2) + page;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) data[s] = TablePage(s, which);
  }

  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < kDuts; ++s) {
      std::memset(TablePage(s, 0), 0xFF, 4u * m_page_bytes);
      std::memset(TablePage(s, 0), 0x00, kHeaderZeros);
      std::memset(TablePage(s, 2), 0x00, kHeaderZeros);
    }
  }

  int BadBlocksReadNotify() override {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    const uint32_t n = m_dev_blocks;
    for (auto* map : m_dwBlockMap)
      for (uint32_t l = 0; l < n; ++l) map[l] = kNoBlock;
    const uint32_t dataBlocks = n - m_blk_bad_max;
    uint32_t phys[kDuts];
    for (uint32_t l = 0; l < dataBlocks; ++l) {
      BBMgr_Skip::BlockNumTranslate(l, phys, 0);
      for (int s = 0; s < kDuts; ++s) m_dwBlockMap[s][l] = phys[s];
    }
    // The logical blocks between data and tables are not programmed; a read
    // of them sees the device's block of the same number, never an address
    // past the device.
    for (uint32_t l = dataBlocks; l < n - 2; ++l)
      for (auto* map : m_dwBlockMap) map[l] = l;
    int result = 0;
    for (int s = 0; s < kDuts; ++s) {
      // Copy 0 on the highest good block, copy 1 on the next one down.
      const uint64_t top = KthGoodBelow(s, n, 0);
      const uint64_t second = KthGoodBelow(s, n, 1);
      const uint32_t lastData = dataBlocks ? m_dwBlockMap[s][dataBlocks - 1] : 0;
      if (second == kNoGoodBlock || (dataBlocks && second <= lastData)) {
        char text[96];
        std::snprintf(text, sizeof text, "No room for the BBT blocks above the data on DUT%u",
                      SocketNumChange(uint32_t(s) + 1));
        if (SocketFail(s, text) == 0) result = 1;
        continue;
      }
      m_dwBlockMap[s][n - 1] = uint32_t(top);
      m_dwBlockMap[s][n - 2] = uint32_t(second);
      BuildTables(s);
    }
    return result;
  }

 private:
  // Page 0..3 of the DUT's table pages: H0, M0, H1, M1.
  uint8_t* TablePage(int dut, uint32_t which) const {
    return m_work_space_p + (uint64_t(4) * dut + which) * m_page_bytes;
  }
  void BuildTables(int dut) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
      // Header: "BBT" 00, 0, copy number, 0x200, bad-block count; 32-bit
      // little-endian words.
      uint8_t* h = TablePage(dut, 2 * copy);
      static const uint8_t kSig[4] = {0x42, 0x42, 0x54, 0x00};
      std::memcpy(h, kSig, 4);
      skippages::PutLe32(h + 4, 0);
      skippages::PutLe32(h + 8, copy);
      skippages::PutLe32(h + 12, 0x200);
      skippages::PutLe32(h + 16, m_bad_blk_listed[dut]);
    }
    // Map: block b's pair in byte b / 4, 11 good, 00 bad; copy 1's the same.
    uint8_t* m0 = TablePage(dut, 1);
    uint8_t* m1 = TablePage(dut, 3);
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) {
      const uint32_t b = m_bad_blk_list[dut][i].block;
      if (b >= m_dev_blocks) continue;
      m0[b / 4] &= twobit::BadMask(b);
      m1[b / 4] = m0[b / 4];
    }
    if (m_hw_ecc != 0) return;
    // Chunk l's code at spare bytes 2l (low byte), 2l + 1 (high byte).
    for (uint32_t which = 0; which < 4; ++which) {
      uint8_t* page = TablePage(dut, which);
      for (uint32_t l = 0; l < 8; ++l)
        skippages::PutLe16(page + m_main_bytes + 2 * l, sgbbt::ChunkCode(page + l * (m_main_bytes / 8)));
    }
  }

  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t m_page_bytes;
  uint32_t m_block_bytes;
  uint32_t* m_dwBlockMap[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_work_space_p = nullptr;
  uint32_t m_hw_ecc = 0;
};

BB_SCHEME_REGISTER("Skip_SG_BBT", 0xE3, BBMgr_SG_BBT::Construct);
