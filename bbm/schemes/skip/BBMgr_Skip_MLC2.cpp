// "Skip bad blocks MLC2": the skip placement; pages 4-9, 126 and 127 of
// logical block 0 stay erased.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Skip_MLC2 : public BBSkipMLC2Rule {
 public:
  BBMgr_Skip_MLC2(BB_SCHEME_CTOR_PARAMS) : BBSkipMLC2Rule(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_MLC2() override { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MLC2>(params); }
};

BB_SCHEME_REGISTER("Skip bad blocks MLC2", 0x8A, BBMgr_Skip_MLC2::Construct);
