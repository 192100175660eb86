// "Skip With ReedSolomonECC": skipping with one extra logical block; it
// builds no ECC and no management pages of its own.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/BBMgr_SkipExtraBlock.h"
#include "platform/ose.h"

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_SkipExtraBlock {
 public:
  using BBMgr_SkipExtraBlock::BBMgr_SkipExtraBlock;
  ~BBMgr_Skip_With_ReedSolomonECC() override { dbgprintf("BBMgr_MTK6516: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_Skip_With_ReedSolomonECC>(params);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
  }
  int BadBlocksReadNotify() override {
    dbgprintf("m_bSetBBTable = %d\n", 1);
    return BadBlockMgr::BadBlocksReadNotify();
  }
};

BB_SCHEME_REGISTER("Skip With ReedSolomonECC", 0xF2, BBMgr_Skip_With_ReedSolomonECC::Construct);
