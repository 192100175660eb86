// "Qualcomm Multiple Partition style": up to 16 partitions from the
// "QMP Partition n Start/End/Length" settings (blocks, End inclusive, Start
// -1 unused). Each partition's data lands on the socket's good blocks from
// its start; the rest of it is reserve. Blocks without data (before the
// first partition, between one partition's data and the next start, after
// the last data) are switched off.
//
// The model of the QMP-16 copies: a variant changes the partition count or
// names (m_partitions, m_name_prefix, m_name_first before Initialize), the
// table check, the selection, the page rule or the mark array through the
// hooks below.
#pragma once
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"

class BBMgr_QualcommMPF : public BBMgr_PartitionBase<BBMgr_Qualcomm> {
 public:
  static constexpr uint32_t kPartitions = 16;

  BBMgr_QualcommMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_PartitionBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_QualcommMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QualcommMPF>(params); }

  void Initialize() override;

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on SKT %d \n"; }
  // Used partitions must run from the first upward in block order, each
  // one's data ending by the next start and the last by the device end.
  virtual void CheckTable();
  // Switches off the blocks without data (gaps, from the top down).
  virtual void SelectProgramBlocks();
  // The maps, once the table is read and checked.
  virtual void AllocateMaps() { MapsAllocate(); }
  // Main areas of 512, 2048, 4096 or 8192 bytes only.
  virtual void CheckPageSize();
  // Called once, the first Initialize: one entry per spare byte.
  virtual void BuildMarkArray() { MarkFromSettings(m_spare_size * m_dev_word_size); }

  uint32_t m_partitions = kPartitions;  // partitions the job's settings describe
  // Null for a scheme that is a class of its own on the same code: its
  // destructor line alone.
  const char* m_dtor_text = "BBMgr_QualcommMPF: dtor\n";
  // The selection: the blocks after the last partition's data switched off
  // when every partition is used, and one commit per partition step.
  bool m_select_tail = true;
  bool m_select_commit = true;
};
