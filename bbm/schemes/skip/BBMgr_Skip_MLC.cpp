// "Skip Bad Blocks for MLC": the skip placement; pages 2-5, 126 and 127 of
// logical block 0 stay erased.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_Skip_MLC : public BBSkipMLCBase {
 public:
  BBMgr_Skip_MLC(BB_SCHEME_CTOR_PARAMS) : BBSkipMLCBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_MLC() override { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MLC>(params); }

 protected:
  bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t*) override {
    return block == 0 && ((page >= 2 && page <= 5) || page == 126 || page == 127);
  }
};

BB_SCHEME_REGISTER("Skip Bad Blocks for MLC", 0x62, BBMgr_Skip_MLC::Construct);
