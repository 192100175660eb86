// "Monahans with InternalECC V2": the first "OMAP ECC Block Cnt" blocks
// carry the 6-byte boot-ROM code with on-chip ECC off; from there on the
// device's on-chip ECC is expected on. The table page follows block 0.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"

class BBMgr_Monahans_InternalECC_V2 : public MonahansNrBase {
 public:
  BBMgr_Monahans_InternalECC_V2(BB_SCHEME_CTOR_PARAMS)
      : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_InternalECC_V2", BB_SOURCE) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Monahans_InternalECC_V2>(p); }
  int QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_blocks ? 0 : 15; }

 protected:
  void ReadExtraSettings() override {
    m_omap_ecc_blocks = 1;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_omap_ecc_blocks = int32_t(v);
  }
  void TablePageCode(uint8_t* page) override {
    if (m_omap_ecc_blocks > 0)
      Code6Byte(page);
    else
      CodeLeftToChip(page);
  }

 private:
  int32_t m_omap_ecc_blocks = 1;
};

BB_SCHEME_REGISTER("Monahans with InternalECC V2", 0xE9, BBMgr_Monahans_InternalECC_V2::Construct);
