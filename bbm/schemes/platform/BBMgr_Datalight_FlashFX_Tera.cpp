// "Datalight FlashFX Tera": the FlashFX 3.3 header design with 20 reserved
// blocks per 1024, the header in the top good block through the image's
// last block, and a spare tag with the sector codes at "ECC store from".
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/FlashFxHeader.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Datalight_FlashFX_Tera : public FlashFxHeaderBase {
 public:
  BBMgr_Datalight_FlashFX_Tera(BB_SCHEME_CTOR_PARAMS) : FlashFxHeaderBase(BB_SCHEME_CTOR_ARGS, 20, true) {}
  ~BBMgr_Datalight_FlashFX_Tera() override { dbgprintf("BBMgr_Datalight_FlashFX_Tera: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_Datalight_FlashFX_Tera>(params);
  }

 protected:
  void OwnSettingsRead() override {
    uint32_t v = 0;
    if (!m_flashapi_p->SFValueGet("ECC store from", &v))
      BBRaise(545, __LINE__, kFile, "<<ECC store from>> missed, check Database !!!");
    // Every sector code must lie inside the spare area.
    if (uint64_t(v) + 3ull * (m_mainarea_sz_bytes / 512) > m_spare_sz_bytes)
      BBRaise(553, __LINE__, kFile, "ECC store from %u: the codes of %u sectors pass the end of the %u-byte spare area",
              v, m_mainarea_sz_bytes / 512, m_spare_sz_bytes);
    m_ECCStoreFrom_Byte = v;
    dbgprintf("m_ECCStoreFrom_Byte = %x\n", unsigned(v));
  }

  // In the stored order: 512-byte pages spare 0-5 = 42 64 D9 12 0F FF and
  // 11-12 = C2 C2; 2048-byte pages 0-5 = FF 0F 42 64 D9 12 and 44-45 = C2
  // C2; the inverted code of stored sector k at m_ECCStoreFrom_Byte + 3k.
  void TagPage(int, uint8_t* page) override {
    static const uint8_t kTag512[6] = {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF};
    static const uint8_t kTag2048[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (m_mainarea_sz_bytes == 512) {
      std::memcpy(spare, kTag512, 6);
      spare[11] = spare[12] = 0xC2;
    } else if (m_mainarea_sz_bytes == 2048) {
      std::memcpy(spare, kTag2048, 6);
      spare[44] = spare[45] = 0xC2;
    } else {
      BBRaise(545, __LINE__, kFile, nullptr);
    }
    for (uint32_t k = 0; k < Sectors(); ++k) {
      const uint32_t c = ~NANDCalcSwEcc(page + 512 * k, 512);
      uint8_t* at = spare + m_ECCStoreFrom_Byte + 3 * k;
      at[0] = uint8_t(c);
      at[1] = uint8_t(c >> 8);
      at[2] = uint8_t(c >> 16);
    }
  }

 private:
  uint32_t m_ECCStoreFrom_Byte = 0;
};

BB_SCHEME_REGISTER("Datalight FlashFX Tera", 0x107, BBMgr_Datalight_FlashFX_Tera::Construct);
