#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { dbgprintf("BBMgr_QualcommMPF: dtor\n"); }

void BBMgr_QualcommMPF::Initialize() {
  BadBlockMgr::Initialize();
  PartitionsAllocate(m_partitions);
  for (uint32_t i = 0; i < m_num_parts; ++i) PartitionRead(i);
  CheckTable();
  SelectProgramBlocks();
  MapsAllocate();
  CheckPageSize();
  if (!m_special_bbmark_p) BuildMarkArray();
}

void BBMgr_QualcommMPF::CheckTable() {
  RequireSound();
  bool unusedSeen = false;
  uint64_t prevDataEnd = 0;
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (!p.Used()) {
      unusedSeen = true;
      continue;
    }
    if (unusedSeen) TableRefuse(__LINE__, SettingName(i, kStart), "partition follows an unused partition");
    if (p.start < prevDataEnd)
      TableRefuse(__LINE__, SettingName(i, kStart), "%u lies before the end of the previous partition's data", p.start);
    if (p.DataEnd() > m_dev_blocks)
      TableRefuse(__LINE__, SettingName(i, kLength), "data runs past the device's %u blocks", m_dev_blocks);
    prevDataEnd = p.DataEnd();
  }
}

void BBMgr_QualcommMPF::SelectProgramBlocks() {
  // Gaps from the top partition down; the table was checked, so no gap is
  // negative and every block switched off lies inside the device.
  auto off = [this](uint64_t from, uint64_t to) {  // blocks to - 1 down to from
    for (uint64_t b = to; b > from; --b) m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b - 1), 0);
  };
  const uint32_t last = m_num_parts - 1;
  for (uint32_t n = m_num_parts; n-- > 0;) {
    MPFPartition& p = m_parts[n];
    uint64_t gap = 0;
    if (!p.Used()) {
      if (n > 0 && m_parts[n - 1].Used()) {
        gap = m_dev_blocks - m_parts[n - 1].DataEnd();
        off(m_dev_blocks - gap, m_dev_blocks);
      }
    } else {
      if (n == last && m_select_tail) off(p.DataEnd(), m_dev_blocks);
      gap = n == 0 ? p.start : p.start - m_parts[n - 1].DataEnd();
      off(p.start - gap, p.start);
    }
    p.gap = static_cast<uint32_t>(gap);
    if (m_select_commit) m_flashapi_p->BlockEnableCommit();
  }
}

void BBMgr_QualcommMPF::CheckPageSize() {
  const uint32_t bytes = m_mainarea_sz_bytes;
  if (bytes != 512 && bytes != 2048 && bytes != 4096 && bytes != 8192)
    BBRaise(553, __LINE__, kFile, "Page Size is not supported");
}

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", 0x1A, BBMgr_QualcommMPF::Construct);
