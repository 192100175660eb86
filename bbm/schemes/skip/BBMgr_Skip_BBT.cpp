// "Skip BBT": skipping, with logical block 0 (each socket's first good block)
// carrying the socket's map of the physical blocks of all logical blocks in
// place of the image's block 0; blocks from "Special partition end block" on
// are not programmed.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Skip_BBT : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  ~BBMgr_Skip_BBT() override {
    m_map.Release(m_flashapi_p);
    m_page_buf.Release(m_flashapi_p);
    dbgprintf("BBMgr_Skip: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_BBT>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    m_map_entries = m_dev_blocks - m_blk_bad_max;
    uint32_t end = m_dev_blocks;
    if (m_flashapi_p->SFValueGet("Special partition end block", &end)) end &= 0xFFFF;
    m_special_end = end;
    for (uint32_t b = m_special_end; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableSet(1, 0, 1);
    m_flashapi_p->BlockEnableCommit();
    if (!m_map.Allocate(m_flashapi_p, 2 * m_map_entries + 2, 0xFF) ||
        !m_page_buf.Allocate(m_flashapi_p, m_page_sz_bytes + 100, 0xFF))
      BBRaise(545, __LINE__, kFile, "No enough memory for the block maps");
  }

  uint32_t NumBlocksProgGet() override {
    uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    mapblock();
    return result;
  }

  // Map: entry L the physical block of logical block L, 16 bits high byte
  // first, for L = 0 .. N - 1.
  int mapblock() {
    uint32_t phys[kDuts];
    for (uint32_t l = 0; l < m_map_entries; ++l) {
      for (auto& p : phys) p = 0xFF;
      BBMgr_Skip::BlockNumTranslate(l, phys, 0);
      for (int k = 0; k < kDuts; ++k) skippages::PutBe16(m_map[k] + 2 * l, phys[k]);
    }
    return 1;
  }

  // Page p of logical block 0 carries map entries p x M .. p x M + M - 1 in
  // its main area (M = main-area bytes / 2), as far as the map goes; all the
  // rest of the block is 0xFF.
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0) return;
    mode = DATA_MODE_PER_DUT;
    const uint32_t m = m_mainarea_sz_bytes / 2;
    const uint64_t first = uint64_t(page) * m;
    uint32_t n = 0;
    if (first < m_map_entries) n = m_map_entries - first < m ? uint32_t(m_map_entries - first) : m;
    for (int k = 0; k < kDuts; ++k) {
      std::memset(m_page_buf[k], 0xFF, m_page_sz_bytes);
      if (n) std::memcpy(m_page_buf[k], m_map[k] + 2 * first, 2 * n);
      data[k] = m_page_buf[k];
    }
  }

 private:
  uint32_t m_special_end = 0;
  skippages::DutPages m_map;
  skippages::DutPages m_page_buf;
  uint32_t m_map_entries = 0;
};

BB_SCHEME_REGISTER("Skip BBT", 0xF7, BBMgr_Skip_BBT::Construct);
