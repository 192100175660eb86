// "Harman Multiple Partition style": the QMP-16 partitions with a 64-code
// mark array, set by the three mark settings; no page-size check. Base of
// the Harman V2 and the MLC skip variants, which change only what they hand
// out while programming.
#pragma once
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

class BBMgr_HarmanMPF : public BBMgr_QualcommMPF {
 public:
  // Its line comes from m_dtor_text, which the variants clear.
  BBMgr_HarmanMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = "BBMgr_HarmanMPF: dtor\n";
  }
  ~BBMgr_HarmanMPF() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_HarmanMPF>(params); }

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
  void CheckPageSize() override {}
  // 64 codes, ended early where the spare area is shorter.
  void BuildMarkArray() override { MarkFromSettings(MarkEntriesInSpare(64)); }
};
