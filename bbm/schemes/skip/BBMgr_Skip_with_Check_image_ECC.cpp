// "Skip with Check image ECC": logical block 0 always on physical block 0; a
// bad block 0 is accepted and left unwritten on its socket; the rest skips
// as "Skip Bad Blocks" (counting a bad block 0). Erase goes through the
// scheme's translation.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Skip_with_Check_image_ECC : public BBBlock0Fixed {
 public:
  BBMgr_Skip_with_Check_image_ECC(BB_SCHEME_CTOR_PARAMS) : BBBlock0Fixed(BB_SCHEME_CTOR_ARGS, true) {}
  ~BBMgr_Skip_with_Check_image_ECC() override { dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_Skip_with_Check_image_ECC>(params);
  }

  int NeedBBMStyleErase() override { return 1; }
};

BB_SCHEME_REGISTER("Skip with Check image ECC", 0xFE, BBMgr_Skip_with_Check_image_ECC::Construct);
