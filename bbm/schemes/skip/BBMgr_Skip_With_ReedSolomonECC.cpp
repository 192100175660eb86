// "Skip With ReedSolomonECC": skipping with one extra logical block; it
// builds no ECC and no management pages of its own.
#include <cstdio>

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
  // The extra block comes on top of the whole room, so a socket at the
  // bad-block maximum has no good block for it.
  uint32_t NumBlocksProgGet() override {
    uint32_t room = m_dev_blocks - m_blk_bad_max;
    return (m_img_blocks < room ? m_img_blocks : room) + 1;
  }
  // Such a socket fails at the scan rather than at the extra block's turn.
  int BadBlocksReadNotify() override {
    dbgprintf("m_bSetBBTable = %d\n", 1);
    bool over[kDuts];
    for (int k = 0; k < kDuts; ++k) over[k] = m_bad_blk_listed[k] > m_blk_bad_max;
    int result = BadBlockMgr::BadBlocksReadNotify();
    const uint32_t need = NumBlocksProgGet();
    for (int k = 0; k < kDuts; ++k) {
      if (over[k] || m_dev_blocks - m_bad_blk_listed[k] >= need) continue;
      char text[96];
      std::snprintf(text, sizeof text, "No good block for logical block %u on Skt%u", need - 1,
                    SocketNumChange(uint32_t(k) + 1));
      if (SocketFail(k, text) == 0) result = 1;
    }
    return result;
  }
  // A socket failed at the scan has left the job: its translation past the
  // device stops no one.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
  void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override {
    BlockNumTranslate_Skip(logical, phys, start);
  }
};

BB_SCHEME_REGISTER("Skip With ReedSolomonECC", 0xF2, BBMgr_Skip_With_ReedSolomonECC::Construct);
