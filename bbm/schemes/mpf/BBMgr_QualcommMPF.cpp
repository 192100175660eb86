#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
  if (m_dtor_text) dbgprintf("%s", m_dtor_text);
}

void BBMgr_QualcommMPF::Initialize() {
  BadBlockMgr::Initialize();
  PartitionsAllocate(m_partitions);
  for (uint32_t i = 0; i < m_num_parts; ++i) PartitionRead(i);
  CheckTable();
  SelectProgramBlocks();
  AllocateMaps();
  CheckPageSize();
  if (!m_special_bbmark_p) BuildMarkArray();
}

void BBMgr_QualcommMPF::CheckTable() {
  RequireSound();
  RequireAscending();
}

void BBMgr_QualcommMPF::SelectProgramBlocks() { SelectGaps(m_select_tail, m_select_commit); }

void BBMgr_QualcommMPF::CheckPageSize() {
  const uint32_t bytes = m_mainarea_sz_bytes;
  if (bytes != 512 && bytes != 2048 && bytes != 4096 && bytes != 8192)
    BBRaise(553, __LINE__, kFile, "Page Size is not supported");
}

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", 0x1A, BBMgr_QualcommMPF::Construct);
