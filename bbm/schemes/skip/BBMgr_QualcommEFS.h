// "Qualcomm MSM6100 EFS style": boot/code region from block 0, EFS region
// from a fixed device block; the logical blocks between the two regions of
// the image are not programmed.
#pragma once
#include "bbm/schemes/skip/SkipFamily.h"

class BBMgr_QualcommEFS : public BBEfsBase {
 public:
  BBMgr_QualcommEFS(BB_SCHEME_CTOR_PARAMS) : BBEfsBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_QualcommEFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QualcommEFS>(params); }

 protected:
  const char* SocketCheck(int dut, char* text, size_t len) override;
};
