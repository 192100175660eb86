// "Datalight FlashFX Pro 3.3": the FlashFX 3.3 header design; base of the
// BCM5892 variant.
#pragma once
#include "bbm/schemes/platform/FlashFxHeader.h"

class BBMgrDatalight_v33 : public FlashFxHeaderBase {
 public:
  BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS) : FlashFxHeaderBase(BB_SCHEME_CTOR_ARGS, 24, false) {}
  ~BBMgrDatalight_v33() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrDatalight_v33>(params); }
};
