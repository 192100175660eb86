// "BBM_Visteon": the QMP-16 design widened to 256 partitions, "QMP
// Partition 1 Start" .. "QMP Partition 256 Length" (all 768 mandatory).
// The table lives on the heap, not in the scheme object.
#pragma once
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

class BBMgr_Visteon : public BBMgr_QualcommMPF {
 public:
  static constexpr uint32_t kVisteonPartitions = 256;

  BBMgr_Visteon(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    m_partitions = kVisteonPartitions;
    m_dtor_text = "BBMgr_Visteon: dtor\n";
  }
  ~BBMgr_Visteon() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Visteon>(params); }
};
