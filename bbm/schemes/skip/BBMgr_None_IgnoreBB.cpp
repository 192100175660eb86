// "None_IgnoreBB": every block stays in place, as "None"; a socket's bad
// blocks other than block 0 are neither programmed nor verified there. No
// socket is refused for its bad blocks.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_None_IgnoreBB : public BadBlockMgr {
 public:
  BBMgr_None_IgnoreBB(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    uint32_t offset = SkipMarkerOffsetSetting(m_flashapi_p, m_page_size, 48);
    if (offset) m_bb_mark_offset = offset;
  }
  ~BBMgr_None_IgnoreBB() override {
    dbgprintf("BBMgr_None: dtor\n");
    for (auto& map : m_blk_map) {
      if (map) m_flashapi_p->MemFree(map);
      map = nullptr;
    }
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_None_IgnoreBB>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    for (auto& map : m_blk_map)
      if (!map) map = static_cast<uint32_t*>(SkipHostAlloc(m_flashapi_p, 4u * m_dev_blocks, "block maps", __LINE__, kFile));
    ResetMaps();
  }
  // Each socket's map takes every bad block the scan reports, also those
  // beyond what the bad-block list holds.
  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    ResetMaps();
  }
  int ReportBadBlock(uint16_t dutMask, uint32_t block) override {
    BadBlockMgr::ReportBadBlock(dutMask, block);
    if (block < m_dev_blocks)
      for (int k = 0; k < kDuts; ++k)
        if (dutMask & (1u << k)) m_blk_map[k][block] = 0;
    return 0;
  }
  int BadBlocksReadNotify() override { return 0; }

  // A bad block translates to 0. Blocks past the device (a read job of a
  // larger image) keep their number, as "None" does.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (int k = 0; k < kDuts; ++k) phys[k] = logical < m_dev_blocks ? m_blk_map[k][logical] : logical;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block == 0 || block >= m_dev_blocks) return;
    for (int k = 0; k < kDuts; ++k) {
      if (m_blk_map[k][block] != 0) continue;
      data[k] = nullptr;
      mode = DATA_MODE_PER_DUT;
      if (page == 0) dbgprintf("   Drop Block %d, Skt %d\n", static_cast<int>(block), 4 - k);
    }
  }
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    return block && block < m_dev_blocks && m_blk_map[dut][block] == 0
               ? "identity mapping keeps bad blocks"
               : nullptr;
  }

 private:
  void ResetMaps() {
    for (auto* map : m_blk_map)
      if (map)
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
  }

  uint32_t* m_blk_map[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER("None_IgnoreBB", 0x111, BBMgr_None_IgnoreBB::Construct);
