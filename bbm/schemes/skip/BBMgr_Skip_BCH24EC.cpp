// "Skip BCH24-EC": "Skip Bad Blocks" under its own class. The image carries
// its spare areas as they are; nothing is computed here.
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
 public:
  BBMgr_Skip_BCH24EC(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_BCH24EC() override { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_BCH24EC>(params); }
};

BB_SCHEME_REGISTER("Skip BCH24-EC", 0xFB, BBMgr_Skip_BCH24EC::Construct);
