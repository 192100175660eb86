// "1000 Logical Block Skip 2.0": zones of exactly 1000 logical blocks in 1024.
// A zone with more bad blocks than its 24 spares would put two logical
// blocks on one physical block: such a socket fails.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_2_1000_LogBlock_Skip : public BBZoneSkip {
 public:
  BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS) : BBZoneSkip(BB_SCHEME_CTOR_ARGS, false, kZoneSpares) {}
  ~BBMgr_2_1000_LogBlock_Skip() override { dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_2_1000_LogBlock_Skip>(params); }
};

BB_SCHEME_REGISTER("1000 Logical Block Skip 2.0", 0x36, BBMgr_2_1000_LogBlock_Skip::Construct);
