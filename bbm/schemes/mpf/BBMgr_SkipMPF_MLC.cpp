// "Multiple Parition Skip for MLC": the Harman partitions, where a page
// whose data (main and spare area) is all 0xFF is not programmed, so MLC
// pages stay truly erased; verify still compares it with the erased page.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_HarmanMPF.h"
#include "platform/ose.h"

class BBMgr_SkipMPF_MLC : public BBMgr_HarmanMPF {
 public:
  BBMgr_SkipMPF_MLC(BB_SCHEME_CTOR_PARAMS) : BBMgr_HarmanMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_SkipMPF_MLC() override { dbgprintf("BBMgr_SkipMPF_MLC: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SkipMPF_MLC>(params); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BBMgr_HarmanMPF::PageDataGet(block, page, mode, data, info);
    if (m_flashapi_p->CurrentOpGet()[0] != 3 || !data[0]) return;
    const uint8_t* d = data[0];
    for (uint32_t i = 0; i < m_page_sz_bytes; ++i)
      if (d[i] != 0xFF) return;
    mode = DATA_MODE_COMMON;
    for (int k = 0; k < kDuts; ++k) data[k] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
  }
};

BB_SCHEME_REGISTER("Multiple Parition Skip for MLC", 0x99, BBMgr_SkipMPF_MLC::Construct);
