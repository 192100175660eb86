// "Datalight FlashFX Pro 4.1": the FlashFX 3.0 layout with a block-status
// byte and two copies of the sector code in the spare area of the BMP
// pages. Also built by ID inside composite schemes.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/BBMgr_Datalight_v3.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
 public:
  BBMgrDatalight_v41(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
  }
  ~BBMgrDatalight_v41() override { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrDatalight_v41>(params); }

  void Initialize() override {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    // A position is taken only when its three bytes fit the spare area.
    const int64_t last = int64_t(m_spare_sz_bytes) - 3;
    uint32_t v = 0;
    m_ecc1_pos = 12;
    m_ecc2_pos = 8;
    if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && int64_t(v) <= last) m_ecc1_pos = uint16_t(v);
    if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && int64_t(v) <= last) m_ecc2_pos = uint16_t(v);
    m_status_pos = uint16_t(m_ecc2_pos - 1);
    if (m_flashapi_p->SFValueGet("Hardware ECC", &v) && v == 1) {
      m_hw_ecc = 1;
      m_status_pos = 3;
    }
    if (m_flashapi_p->SFValueGet("Block Status Position", &v)) m_status_pos = uint16_t(v);
    char line[96];
    if (m_hw_ecc)
      std::snprintf(line, sizeof line, "HW ECC will be used for the header.");
    else
      std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.",
                    m_ecc1_pos, m_ecc2_pos);
    m_flashapi_p->EvtLogWrite(line);
    if (m_status_pos < m_spare_sz_bytes) {
      std::snprintf(line, sizeof line,
                    "Block Status is stored at #%dth byte of spare area, 0 based. will be updated", m_status_pos);
      m_flashapi_p->EvtLogWrite(line);
    }
    if (m_flashapi_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = 0;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (block < m_bmp_block || page != 0 || !m_header_ecc) return;
    // Rewritten each time the page is asked for; the same bytes every time.
    for (int s = 0; s < kDuts; ++s) {
      uint8_t* p = data[s];
      uint8_t* spare = p + m_mainarea_sz_bytes;
      if (m_status_pos < m_spare_sz_bytes) spare[m_status_pos] = 0x0F;  // in the stored order
      if (m_hw_ecc) continue;
      // The codes are those of the unswapped page and go to its positions.
      BBMgr_SwapEndian(p, 0, nullptr, 0);
      const int64_t last = int64_t(m_spare_sz_bytes) - 3;
      const uint32_t gap = uint32_t(std::abs(int(m_ecc1_pos) - int(m_ecc2_pos)));
      for (uint32_t k = 0; 512 * (k + 1) <= m_mainarea_sz_bytes; ++k) {
        if (3 * k + 3 > gap) break;  // the two copies would overlap
        // Bytes: line-parity pairs of index bits 4-7, those of bits 0-3,
        // then the six column parities over two set bits.
        const uint32_t e = DclEccGenerate(p + 512 * k, 512);
        const uint8_t code[3] = {uint8_t(e >> 14), uint8_t(e >> 6), uint8_t(e << 2 | 3)};
        for (uint32_t pos : {uint32_t(m_ecc1_pos), uint32_t(m_ecc2_pos)})
          if (int64_t(pos) + 3 * k <= last)
            for (int b = 0; b < 3; ++b) spare[pos + 3 * k + b] = code[b];
      }
      BBMgr_SwapEndian(p, 0, nullptr, 0);
    }
  }

 private:
  uint16_t m_ecc1_pos = 12;
  uint16_t m_ecc2_pos = 8;
  uint16_t m_status_pos = 7;
  uint8_t m_hw_ecc = 0;
  uint8_t m_header_ecc = 1;
};

BB_SCHEME_REGISTER("Datalight FlashFX Pro 4.1", 0xD2, BBMgrDatalight_v41::Construct);
