// "FlashFX Pro 3.3 with BCM5892": the 3.3 header pages with a spare tag, the
// inverted sector codes and a 2-byte code over the tag.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/BBMgr_Datalight_v33.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
 public:
  BBMgrDatalight_v33_BCM5892(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v33(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgrDatalight_v33_BCM5892 construct\n");
  }
  ~BBMgrDatalight_v33_BCM5892() override { dbgprintf("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgrDatalight_v33_BCM5892>(params);
  }

  void Initialize() override {
    dbgprintf("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    BBMgrDatalight_v33::Initialize();
    m_ECCStoreFrom_Byte = m_mainarea_sz_bytes == 512 ? 8 : 32;
    // The sector codes and the two tag-code bytes behind them must fit.
    const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(Sectors()) * 3 - 1;
    uint32_t v = 0;
    char line[100];
    if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
      if (int64_t(v) < limit) {
        m_ECCStoreFrom_Byte = uint16_t(v);
      } else {
        std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n",
                      int(v), int(limit - 1));
        m_flashapi_p->EvtLogWrite(line);
      }
    }
    if (int64_t(m_ECCStoreFrom_Byte) >= limit)
      BBRaise(553, __LINE__, kFile, "Spare area of %u bytes has no room for the sector codes from byte %u",
              m_spare_sz_bytes, m_ECCStoreFrom_Byte);
    std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n", m_ECCStoreFrom_Byte);
    m_flashapi_p->EvtLogWrite(line);
  }

 protected:
  // Spare, in the unswapped order: 512-byte pages 0-4 = 42 64 D9 12 0F,
  // 2048-byte pages 1-5 = 0F 42 64 D9 12; the inverted code of sector k at
  // m_ECCStoreFrom_Byte + 3k; behind them two bytes of the code over the
  // first 8 (32) spare bytes.
  void TagPage(int, uint8_t* page) override {
    static const uint8_t kTag512[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
    static const uint8_t kTag2048[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    uint8_t* spare = page + m_mainarea_sz_bytes;
    uint32_t tagged;
    if (m_mainarea_sz_bytes == 512) {
      std::memcpy(spare, kTag512, 5);
      tagged = 8;
    } else if (m_mainarea_sz_bytes == 2048) {
      std::memcpy(spare + 1, kTag2048, 5);
      tagged = 32;
    } else {
      BBRaise(553, __LINE__, kFile, "Page size note supported yet!\n");
    }
    uint8_t* at = spare + m_ECCStoreFrom_Byte;
    for (uint32_t k = 0; k < Sectors(); ++k, at += 3) {
      const uint32_t c = ~NANDCalcSwEcc(page + 512 * k, 512);
      at[0] = uint8_t(c);
      at[1] = uint8_t(c >> 8);
      at[2] = uint8_t(c >> 16);
    }
    uint8_t scratch[512];
    std::memset(scratch, 0xFF, sizeof scratch);
    std::memcpy(scratch, spare, tagged);
    const uint32_t c = ~NANDCalcSwEcc(scratch, 512);
    at[0] = uint8_t(c);
    at[1] = uint8_t(((c >> 12) & 0x0F) | ((c >> 16) & 0x0F) << 4);
    BBMgr_SwapEndian(page, 0, nullptr, 0);
  }

 private:
  uint16_t m_ECCStoreFrom_Byte = 32;
};

BB_SCHEME_REGISTER("FlashFX Pro 3.3 with BCM5892", 0xD0, BBMgrDatalight_v33_BCM5892::Construct);
