// "Skip with mixed ECC": the QMP-16 partition model, programmed with the
// image's own main and spare bytes; the devices' on-chip ECC is off below
// the first block of partition 2 and on from there (by logical block).
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/QmpPlain.h"
#include "platform/ose.h"

class BBMgr_Skip_MixedECC : public BBMgr_QmpPlain {
 public:
  using BBMgr_QmpPlain::BBMgr_QmpPlain;
  ~BBMgr_Skip_MixedECC() override { dbgprintf("BBMgr_Skip_MixedECC: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MixedECC>(params); }

  // Partition 2 unused (Start -1): off everywhere.
  int QueryExpOnChipECCState(int block) override {
    return m_num_parts > 1 && static_cast<uint32_t>(block) >= m_parts[1].start ? 0xF : 0;
  }
};

BB_SCHEME_REGISTER("Skip with mixed ECC", 0x103, BBMgr_Skip_MixedECC::Construct);
