// "X-Loader Skip": the generic multiple-partition scheme under its own name.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
 public:
  BBMgr_XLoader_Skip(BB_SCHEME_CTOR_PARAMS) : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_XLoader_Skip>(params); }
};

BB_SCHEME_REGISTER("X-Loader Skip", 0x72, BBMgr_XLoader_Skip::Construct);
