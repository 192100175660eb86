// "Monahans BBM": the NR relocation table with the 6-byte boot-ROM code of
// each sector of the table page.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"

class BBMgr_Monahans : public MonahansNrBase {
 public:
  BBMgr_Monahans(BB_SCHEME_CTOR_PARAMS) : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans", BB_SOURCE) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Monahans>(p); }

 protected:
  void TablePageCode(uint8_t* page) override { Code6Byte(page); }
};

BB_SCHEME_REGISTER("Monahans BBM", 0x6C, BBMgr_Monahans::Construct);
