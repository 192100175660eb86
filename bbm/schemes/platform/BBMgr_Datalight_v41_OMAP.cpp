// "FlashFX Pro 4.1 with OMAP": the FlashFX 3.0 layout with spare byte 3 of
// the BMP pages cleared, and the target's on-chip ECC expected from a given
// block on.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/BBMgr_Datalight_v3.h"
#include "platform/ose.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
 public:
  BBMgrDatalight_v41_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
  }
  ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrDatalight_v41_OMAP>(params); }

  void Initialize() override {
    dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    uint32_t v = 0;
    m_ecc_block_cnt = m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v) ? v : 4;
    m_ecc_pos = 2;
    const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes / 512) * 3;
    char line[96];
    if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
      if (int64_t(v) < limit) {
        m_ecc_pos = uint16_t(v);
      } else {
        std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                      int(v), int(limit - 1));
        m_flashapi_p->EvtLogWrite(line);
      }
    }
    std::snprintf(line, sizeof line, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", m_ecc_pos);
    m_flashapi_p->EvtLogWrite(line);
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (block < m_bmp_block || page != 0 || m_spare_sz_bytes < 4) return;
    for (int s = 0; s < kDuts; ++s) {
      // Byte 3 of the spare in the unswapped order.
      BBMgr_SwapEndian(data[s], 0, nullptr, 0);
      data[s][m_mainarea_sz_bytes + 3] = 0x00;
      BBMgr_SwapEndian(data[s], 0, nullptr, 0);
    }
  }

  int QueryExpOnChipECCState(int block) override { return block < int(m_ecc_block_cnt) ? 0 : 15; }

 private:
  uint16_t m_ecc_pos = 2;  // reported only
  uint32_t m_ecc_block_cnt = 4;
};

BB_SCHEME_REGISTER("FlashFX Pro 4.1 with OMAP", 0xD4, BBMgrDatalight_v41_OMAP::Construct);
