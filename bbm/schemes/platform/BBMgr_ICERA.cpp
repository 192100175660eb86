// "BBM ICERA": the ICERA boot area with the 16-bit code per 528-byte chunk.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/IceraBootArea.h"

class BBMgr_ICERA : public IceraBootArea {
 public:
  BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS) : IceraBootArea(BB_SCHEME_CTOR_ARGS, "BBMgr_ICERA", false) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_ICERA>(p); }
};

BB_SCHEME_REGISTER("BBM ICERA", 0x98, BBMgr_ICERA::Construct);
