// "Thales Navigation Skip": the skip placement under its own class.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Thales_Nav_Skip : public BBSkipCopy {
 public:
  BBMgr_Thales_Nav_Skip(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Thales_Nav_Skip() override { dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Thales_Nav_Skip>(params); }
};

BB_SCHEME_REGISTER("Thales Navigation Skip", 0x17, BBMgr_Thales_Nav_Skip::Construct);
