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
  RequireInDevice();
  RequireSound();
}

void BBMgr_GenericMPF::SelectProgramBlocks() { SelectDataOnly(); }

BB_SCHEME_REGISTER("Generic Multiple Partition", 0x74, BBMgr_GenericMPF::Construct);
