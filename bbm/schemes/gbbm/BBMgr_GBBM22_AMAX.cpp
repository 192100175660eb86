// "AMAX GBBM v2.2": the SMD design, rebuilt from the bad-block lists at every
// fetch of logical block 0, page 0.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/Gbbm22Frame.h"
#include "platform/ose.h"

class BBMgr_GBBM22_AMAX : public Gbbm22Frame {
 public:
  explicit BBMgr_GBBM22_AMAX(BB_SCHEME_CTOR_PARAMS)
      : Gbbm22Frame(BB_SCHEME_CTOR_ARGS, Variant{7, true, false, false, true, 0x11000u}) {
    dbgprintf("BBMgr_GBBM22_AMAX::ctor\n");
  }
  ~BBMgr_GBBM22_AMAX() override { dbgprintf("BBMgr_GBBM22_AMAX: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_GBBM22_AMAX>(params); }
};

BB_SCHEME_REGISTER("AMAX GBBM v2.2", 0x70, BBMgr_GBBM22_AMAX::Construct);
