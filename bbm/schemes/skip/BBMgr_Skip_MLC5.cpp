// "Skip bad blocks MLC5": the skip placement; pages 4-9, 126 and 127 of
// logical block 0 stay erased.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Skip_MLC5 : public BBSkipMLC2Rule {
 public:
  BBMgr_Skip_MLC5(BB_SCHEME_CTOR_PARAMS) : BBSkipMLC2Rule(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_MLC5() override { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MLC5>(params); }
};

BB_SCHEME_REGISTER("Skip bad blocks MLC5", 0xBA, BBMgr_Skip_MLC5::Construct);
