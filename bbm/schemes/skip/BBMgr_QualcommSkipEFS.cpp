// "Qualcomm MSM EFS Skip": as "Qualcomm MSM6100 EFS style", but the image's
// blocks between the boot region and its FS start go on the good blocks
// that follow the boot region, as far as the device FS start.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_QualcommSkipEFS : public BBEfsBase {
 public:
  BBMgr_QualcommSkipEFS(BB_SCHEME_CTOR_PARAMS) : BBEfsBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_QualcommSkipEFS() override { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QualcommSkipEFS>(params); }

 protected:
  const char* SocketCheck(int dut, char* text, size_t len) override { return PaddingCheck(dut, text, len); }
  bool FillsGap() const override { return true; }
};

BB_SCHEME_REGISTER("Qualcomm MSM EFS Skip", 0x2B, BBMgr_QualcommSkipEFS::Construct);
