// "Monahans with AtmelECC": the NR table page protected by two 3-byte
// Atmel-style codes per sector.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"
#include "bbm/schemes/platform/Monahans_BCH.h"

class BBMgr_Monahans_AtmelECC : public MonahansNrBase {
 public:
  BBMgr_Monahans_AtmelECC(BB_SCHEME_CTOR_PARAMS)
      : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_AtmelECC", BB_SOURCE) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Monahans_AtmelECC>(p); }

 protected:
  void ReadExtraSettings() override {
    uint32_t v = 0;
    m_ecc_byte_swap = m_flashapi_p->SFValueGet("ECC Byte Swap Enable", &v) && v != 0;
  }
  void TablePageCode(uint8_t* page) override {
    for (uint32_t s = 0; s < m_mainarea_sz_bytes / 512; ++s) {
      uint8_t e[6];
      ECC_Monahans_2_3BByte(page + 512 * s, e);
      PutSectorCode(page, s, e, m_dev_width == 16 && !m_ecc_byte_swap);
    }
  }

 private:
  uint8_t m_ecc_byte_swap = 0;
};

BB_SCHEME_REGISTER("Monahans with AtmelECC", 0xC9, BBMgr_Monahans_AtmelECC::Construct);
