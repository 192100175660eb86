// "Monahans with BCH ECC": the NR table page protected by the boot ROM's
// BCH code over its first 2080 bytes.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"

class BBMgr_Monahans_with_BCH_ECC : public MonahansNrBase {
 public:
  // Its debug lines read as those of "Monahans BBM".
  BBMgr_Monahans_with_BCH_ECC(BB_SCHEME_CTOR_PARAMS) : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans", BB_SOURCE) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Monahans_with_BCH_ECC>(p); }
  void Initialize() override {
    MonahansNrBase::Initialize();
    BuildBootRomBch();
  }

 protected:
  // On x16 the code covers the bus words low byte first.
  void TablePageCode(uint8_t* page) override { CodeBootRomBch(page, true); }
};

BB_SCHEME_REGISTER("Monahans with BCH ECC", 0xF8, BBMgr_Monahans_with_BCH_ECC::Construct);
