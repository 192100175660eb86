// "Skip_Inventec": the skip placement; blocks 0-9 must be good, a bad one
// fails its socket during the scan.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Skip_Inventec : public BBRequiredGood {
 public:
  BBMgr_Skip_Inventec(BB_SCHEME_CTOR_PARAMS) : BBRequiredGood(BB_SCHEME_CTOR_ARGS, "BBMgr_Skip_Inventec") {}
  ~BBMgr_Skip_Inventec() override { dbgprintf("BBMgr_Skip_Inventec: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_Inventec>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    LargePageRequire();
    m_rgb_start = 0;
    m_rgb_count = 10;
  }
};

BB_SCHEME_REGISTER("Skip_Inventec", 0x58, BBMgr_Skip_Inventec::Construct);
