// "RBALGE22": RBALGE25 on a device twice as large, the table area 3952 ..
// 3967 and the reserve from 3968.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/BBMgr_RBA_LGE25.h"

class BBMgrRBALGE22 : public BBMgrRBALGE25 {
 public:
  using BBMgrRBALGE25::BBMgrRBALGE25;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrRBALGE22>(params); }

 protected:
  uint32_t UserBlocks() const override { return 3952; }
  uint32_t ReserveStart() const override { return 3968; }
  BBSource SchemeSource() const override { return BB_SOURCE; }
};

BB_SCHEME_REGISTER("RBALGE22", 0x118, BBMgrRBALGE22::Construct);
