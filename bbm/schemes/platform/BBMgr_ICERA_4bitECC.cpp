// "BBM ICERA 4bit ECC": the ICERA boot area with the 52-bit parity of a
// 4-bit BCH code per 528-byte chunk, and the last block of the fourth boot
// copy in the header.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/IceraBootArea.h"

class BBMgr_ICERA_4bitECC : public IceraBootArea {
 public:
  BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS) : IceraBootArea(BB_SCHEME_CTOR_ARGS, "BBMgr_ICERA_4bitECC", true) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_ICERA_4bitECC>(p); }
};

BB_SCHEME_REGISTER("BBM ICERA 4bit ECC", 0xF0, BBMgr_ICERA_4bitECC::Construct);
