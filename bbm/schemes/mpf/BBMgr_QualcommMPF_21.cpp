#include "bbm/schemes/mpf/BBMgr_QualcommMPF_21.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() {
  if (m_dtor_text) dbgprintf("%s", m_dtor_text);
}

void BBMgr_QualcommMPF_21::Initialize() {
  BadBlockMgr::Initialize();
  uint32_t count = 0;
  SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, kFile);
  m_num_parts = count;
  CountTaken();
  if (count == 0) BBRaise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
  if (count > kMaxPartitions)
    TableRefuse(__LINE__, kFile, "QMP Max Partitions", "%u partitions, at most %u are supported", count, kMaxPartitions);
  SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, kFile);
  OffsetTaken();
  PartitionsAllocate(count);

  // Every image page carries its main and spare area.
  const uint32_t blockWords = m_pages_per_blk * (m_page_size + m_spare_size);
  if (blockWords == 0 || m_data_offset % blockWords != 0)
    BBRaise(553, __LINE__, kFile, "This algorithm only supports data beginning at a block offset.");
  m_data_offset_blks = m_data_offset / blockWords;
  for (uint32_t b = 0; b < m_data_offset_blks && b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);

  for (uint32_t i = 0; i < m_num_parts; ++i) PartitionRead(i);
  CheckTable();
  SelectProgramBlocks();
  MapsAllocate();
  if (!m_special_bbmark_p) BuildMarkArray();
}

void BBMgr_QualcommMPF_21::CheckTable() {
  RequireSound();
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (p.Used() && uint64_t(p.length) + m_data_offset_blks > p.size)
      TableRefuse(__LINE__, kFile, SettingName(i, kLength), "%u blocks after a data offset of %u blocks overrun the partition's %u blocks",
                  p.length, m_data_offset_blks, p.size);
  }
}

void BBMgr_QualcommMPF_21::SelectProgramBlocks() {
  for (uint32_t b = 0; b < m_dev_blocks; ++b) {
    bool data = false;
    for (uint32_t i = 0; i < m_num_parts && !data; ++i) {
      uint64_t first = 0, end = 0;
      DataRange(i, &first, &end);
      data = m_parts[i].Used() && b >= first && b < end;
    }
    if (!data) m_flashapi_p->BlockEnableSet(1, b, 0);
  }
  m_flashapi_p->BlockEnableCommit();
}

void BBMgr_QualcommMPF_21::MapPartition(int dut, uint32_t i) {
  const MPFPartition& p = m_parts[i];
  uint32_t* map = Map(dut);
  const uint64_t o = m_data_offset_blks;
  uint64_t l = p.start;
  for (uint64_t j = 0; j < o && l <= p.end; ++j, ++l) {
    const int64_t phys = int64_t(p.start) - int64_t(o) + int64_t(j);
    map[l] = phys >= 0 && phys < int64_t(m_dev_blocks) ? static_cast<uint32_t>(phys) : BBBlockMaps::kUnmapped;
  }
  if (l <= p.end) MapRun(dut, static_cast<uint32_t>(l), p.end, p.start);
}

void BBMgr_QualcommMPF_21::BuildMarkArray() {
  static const char* const kPos = "BB Mark position";
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  MarkAllocate(64);
  const uint32_t def = m_page_size == 512 && m_dev_word_size == 1 ? 5 : 0;
  uint32_t pos = def;
  m_flashapi_p->SFValueGet(kPos, &pos);
  if (m_dev_word_size == 1) {
    MarkSet(def, SBM_LOBYTE_ALL, kPos);
    MarkSet(pos, SBM_LOBYTE_ALL, kPos);
  } else {
    MarkSet(def, SBM_WORD_ALL, kPos);
    MarkSet(pos / 2, SBM_WORD_ALL, kPos);
  }
}

BB_SCHEME_REGISTER("Qualcomm Multiple Partition v2.1", 0x73, BBMgr_QualcommMPF_21::Construct);
