#include "bbm/schemes/mpf/BBMgr_GenericMPF.h"

#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_GenericMPF::~BBMgr_GenericMPF() { dbgprintf("BBMgr_GenericMPF: dtor\n"); }

void BBMgr_GenericMPF::Initialize() {
  BadBlockMgr::Initialize();
  char line[80];
  std::snprintf(line, sizeof line, "Generic Multiple Partition was built on %s %s", __DATE__, __TIME__);
  m_flashapi_p->EvtLogWrite(line);
  PartitionsAllocate(m_partitions);
  for (uint32_t i = 0; i < m_num_parts; ++i) PartitionRead(i);
  CheckTable();
  SelectProgramBlocks();
  MapsAllocate();
  // 7 codes in room for 9: the factory mark at spare byte (word) 0 and 5.
  if (!m_special_bbmark_p) MarkFixed(7, 9, {0, 5}, MarkAllCode());
}

void BBMgr_GenericMPF::CheckTable() {
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (!p.Used()) continue;
    if (static_cast<int32_t>(p.start) < 0 || p.start > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Partition Start Address is invalid value.");
    if (static_cast<int32_t>(p.start + p.length) < 0 || p.DataEnd() > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Partition Length is invalid value.");
  }
  RequireSound();
}

void BBMgr_GenericMPF::SelectProgramBlocks() {
  SelectNone();
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (!p.Used()) continue;
    for (uint64_t b = p.start; b < p.DataEnd(); ++b) m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b), 1);
  }
  m_flashapi_p->BlockEnableCommit();
}

BB_SCHEME_REGISTER("Generic Multiple Partition", 0x74, BBMgr_GenericMPF::Construct);
