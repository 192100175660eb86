// "SKIP OMAP4FX7500": logical block 0 always on physical block 0, which must
// be good; the rest skips as "Skip Bad Blocks".
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_SKIP_OMAP4FX7500 : public BBBlock0Fixed {
 public:
  BBMgr_SKIP_OMAP4FX7500(BB_SCHEME_CTOR_PARAMS) : BBBlock0Fixed(BB_SCHEME_CTOR_ARGS, false) {}
  ~BBMgr_SKIP_OMAP4FX7500() override { dbgprintf("BBMgr_SKIP_OMAP4FX7500: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SKIP_OMAP4FX7500>(params); }
};

BB_SCHEME_REGISTER("SKIP OMAP4FX7500", 0xE4, BBMgr_SKIP_OMAP4FX7500::Construct);
