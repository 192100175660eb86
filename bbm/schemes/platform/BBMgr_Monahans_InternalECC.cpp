// "Monahans with InternalECC": the NR table page leaves its code bytes to
// the device's on-chip ECC, expected on for every block.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"

class BBMgr_Monahans_InternalECC : public MonahansNrBase {
 public:
  BBMgr_Monahans_InternalECC(BB_SCHEME_CTOR_PARAMS)
      : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_InternalECC", BB_SOURCE) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Monahans_InternalECC>(p); }
  int QueryExpOnChipECCState(int /*block*/) override { return 15; }

 protected:
  void TablePageCode(uint8_t* page) override { CodeLeftToChip(page); }
};

BB_SCHEME_REGISTER("Monahans with InternalECC", 0xE6, BBMgr_Monahans_InternalECC::Construct);
