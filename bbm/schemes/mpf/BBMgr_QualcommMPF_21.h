// "Qualcomm Multiple Partition v2.1": "QMP Max Partitions" partitions
// numbered from 0 ("QMP Partition 0 Start" ...), blocks, End inclusive, and
// an image that begins with "QMP Data Offset" words never programmed: the
// data of partition n is image blocks offset + Start .. offset + Start +
// Length - 1, laid on the socket's good blocks from Start on.
//
// Base of the v2.1 variants: they change how a partition's settings are
// taken (PartitionConvert) or the mark array (BuildMarkArray).
#pragma once
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"

class BBMgr_QualcommMPF_21 : public BBMgr_PartitionBase<BBMgr_Qualcomm> {
 public:
  // More partitions than this are refused.
  static constexpr uint32_t kMaxPartitions = 256;

  BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_PARAMS) : BBMgr_PartitionBase(BB_SCHEME_CTOR_ARGS) { m_name_first = 0; }
  ~BBMgr_QualcommMPF_21() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QualcommMPF_21>(params); }

  void Initialize() override;

  uint32_t DataOffsetBlocks() const { return m_data_offset_blks; }

 protected:
  // The offset's blocks map below Start untested; the data from Start on.
  void MapPartition(int dut, uint32_t i) override;
  // The data follows the offset: image blocks offset + Start on.
  void DataRange(uint32_t i, uint64_t* first, uint64_t* end) const override {
    *first = uint64_t(m_data_offset_blks) + m_parts[i].start;
    *end = *first + m_parts[i].length;
  }
  // After a setting was read: the count or the offset (a variant may log
  // them).
  virtual void CountTaken() {}
  virtual void OffsetTaken() {}
  // Called once, the first Initialize: 64 codes, the factory mark and
  // "BB Mark position".
  virtual void BuildMarkArray();
  // Each used partition sound and its data (after the offset) inside it.
  virtual void CheckTable();
  // Blocks outside every used partition's data switched off.
  virtual void SelectProgramBlocks();

  uint32_t m_data_offset = 0;  // image words before the partition data
  uint32_t m_data_offset_blks = 0;
  // Null for a scheme that is a class of its own on the same code: its
  // destructor line alone.
  const char* m_dtor_text = "BBMgr_QualcommMPF_21: dtor\n";
};
