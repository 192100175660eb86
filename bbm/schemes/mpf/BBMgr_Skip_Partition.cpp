#include "bbm/schemes/mpf/BBMgr_Skip_Partition.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_SkipMPF::~BBMgr_SkipMPF() {
  if (m_dtor_text) dbgprintf("%s", m_dtor_text);
}

void BBMgr_SkipMPF::ReadPartitions() {
  static const char* const kNumber = "SMP Partition Number";
  uint32_t count = 0;
  SFValueGetPrivate(kNumber, &count, __LINE__, kFile);
  if (count > m_max_partitions)
    TableRefuse(__LINE__, kFile, kNumber, "%u partitions, at most %u are supported", count, m_max_partitions);
  PartitionsAllocate(count);
  for (uint32_t i = 0; i < m_num_parts; ++i) PartitionRead(i);
}

void BBMgr_SkipMPF::Initialize() {
  BadBlockMgr::Initialize();
  ReadExtraSettings();
  ReadPartitions();
  CheckTable();
  SelectProgramBlocks();
  MapsAllocate();
  if (!m_special_bbmark_p) MarkFromSettings(64);
}

void BBMgr_SkipMPF::PartitionConvert(MPFPartition& p) {
  const uint32_t ppb = m_pages_per_blk;
  if (ppb == 0) BBRaise(553, __LINE__, kFile, "Pages per block is 0");
  p.start /= ppb;
  p.end /= ppb;
  p.length = p.length / ppb + (p.length % ppb ? 1 : 0);
}

void BBMgr_SkipMPF::CheckTable() {
  RequireSound();
  for (uint32_t i = 1; i < m_num_parts; ++i)
    if (m_parts[i].start <= m_parts[i - 1].end)
      TableRefuse(__LINE__, kFile, SettingName(i, kStart), "block %u lies before the end of partition %u", m_parts[i].start,
                  i);
}

void BBMgr_SkipMPF::SelectProgramBlocks() {
  for (uint32_t n = m_num_parts; n-- > 0;) {
    const MPFPartition& p = m_parts[n];
    const uint32_t reserve = p.size - p.length;  // the table check keeps length <= size
    // An End at the device's block count passes here and is refused at
    // power-up; blocks past the device are none of the job's.
    for (uint32_t r = 0; r < reserve; ++r)
      if (p.end - r < m_dev_blocks) m_flashapi_p->BlockEnableSet(1, p.end - r, 0);
  }
  uint32_t j = 0;
  for (uint64_t k = 0; k < m_dev_blocks; ++k) {
    if (j == m_num_parts || k < m_parts[j].start) {
      m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(k), 0);
    } else {
      k = m_parts[j].end;
      ++j;
    }
  }
  m_flashapi_p->BlockEnableCommit();
}

BB_SCHEME_REGISTER("Skip with Partition style", 0x42, BBMgr_SkipMPF::Construct);
