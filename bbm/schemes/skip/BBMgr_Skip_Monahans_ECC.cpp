// "Skip With Monahans ECC": the skip placement under its own class. The
// image carries its spare areas as they are; nothing is computed here.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Skip_Monahans_ECC : public BBSkipCopy {
 public:
  BBMgr_Skip_Monahans_ECC(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_Monahans_ECC() override { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_Monahans_ECC>(params); }
};

BB_SCHEME_REGISTER("Skip With Monahans ECC", 0xC0, BBMgr_Skip_Monahans_ECC::Construct);
