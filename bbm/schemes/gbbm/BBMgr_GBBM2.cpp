// "Samsung GBBM2": the three-control-block design (UPCB#1 and UPCB#2 at the
// RBA's bottom, the LPCB at the device's top) on 512-word pages and on
// 1024-word pages of 2048 + 64 bytes.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"
#include "platform/ose.h"

class BBMgr_GBBM2 : public GbbmFrame {
 public:
  explicit BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS, Design{2, 1, 5, true}) {}
  ~BBMgr_GBBM2() override { dbgprintf("BBMgr_GBBM2: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_GBBM2>(params); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block < m_user_blks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t k = CtrlIndex(block, page);
    if (m_page_size == 512) return SmallPageGet(k, block, page, mode, data, info, -1);
    if (m_page_size != 1024) PageSizeError(__LINE__);
    if (k == 1 || page >= 2) return HandOutFF(mode, data, false);
    // The LPCB's first page keeps the image's last two sectors and chunks.
    uint8_t* image[kDuts] = {};
    if (k == 2 && page == 0) BadBlockMgr::PageDataGet(block, 0, mode, image, info);
    for (int d = 0; d < kDuts; ++d) {
      if (page == 1) ComposeMapPage(m_large_page[d], Special(k == 0 ? 3 : 4, d));
      else ComposeHeaderPage(m_large_page[d], image[0], Special(k == 0 ? 0 : 2, d));
    }
    HandOutPerDut(mode, data, m_large_page);
  }

 private:
  bool Supports2048Words() const override { return false; }
};

BB_SCHEME_REGISTER("Samsung GBBM2", 0x21, BBMgr_GBBM2::Construct);
