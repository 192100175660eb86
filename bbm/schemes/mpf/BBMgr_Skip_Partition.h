// "Skip with Partition style": up to 28 partitions whose bounds the job
// gives in pages ("SMP Partition Number", "SMP Partition n Start/End/
// Length", n from 1). Each partition's data lands on the socket's good
// blocks from its start; reserve tails, gaps and the space after the last
// partition are switched off.
#pragma once
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"

class BBMgr_SkipMPF : public BBMgr_PartitionBase<BBMgr_Skip> {
 public:
  static constexpr uint32_t kMaxPartitions = 28;

  BBMgr_SkipMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_PartitionBase(BB_SCHEME_CTOR_ARGS) { m_name_prefix = "SMP Partition "; }
  ~BBMgr_SkipMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SkipMPF>(params); }

  void Initialize() override;

 protected:
  // Pages to blocks: start and end rounded down, length up.
  void PartitionConvert(MPFPartition& p) override;
  // Settings read before the partitions (a variant's own).
  virtual void ReadExtraSettings() {}
  // "SMP Partition Number" (at most m_max_partitions) and each partition's
  // three settings, converted to blocks.
  void ReadPartitions();
  // Partitions sound, in ascending block order and disjoint.
  virtual void CheckTable();
  // Reserve tails, then everything outside the partitions, off.
  virtual void SelectProgramBlocks();

  uint32_t m_max_partitions = kMaxPartitions;
  // Null for a scheme that is a class of its own on the same code: its
  // destructor line alone.
  const char* m_dtor_text = "BBMgr_SkipMPF: dtor\n";
};
