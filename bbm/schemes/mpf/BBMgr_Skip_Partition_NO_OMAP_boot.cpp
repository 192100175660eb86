// "Skip with Partition style" (0x95): the OMAP boot layout without the boot
// copies; partition 1 is an ordinary partition.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_Skip_Partition_OMAP_boot.h"

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipMPF_OMAP {
 public:
  BBMgr_SkipMPF_No_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMPF_OMAP(BB_SCHEME_CTOR_ARGS) { m_boot_copies = false; }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SkipMPF_No_OMAP>(params); }
};

BB_SCHEME_REGISTER("Skip with Partition style", 0x95, BBMgr_SkipMPF_No_OMAP::Construct);
