// "Generic Multiple Partition": the QMP-16 partitions with checks of each
// partition's start and data against the device, a program selection made
// of the partitions' data alone (so partitions need not be in block order),
// and a fixed small-page mark array.
#pragma once
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"

class BBMgr_GenericMPF : public BBMgr_PartitionBase<BBMgr_Qualcomm> {
 public:
  static constexpr uint32_t kPartitions = 16;

  BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_PartitionBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_GenericMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_GenericMPF>(params); }

  void Initialize() override;
  // The mark array serves small pages only.
  int HasSpecialBBmark() override { return m_page_size <= 512 ? 1 : 0; }

 protected:
  // Each used partition's start and data inside the device, and the table
  // sound (no overlap, data within the partition).
  virtual void CheckTable();
  // Every block off, then each used partition's data blocks on.
  virtual void SelectProgramBlocks();

  uint32_t m_partitions = kPartitions;
};
