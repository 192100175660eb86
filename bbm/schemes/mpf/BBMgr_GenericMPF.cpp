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
  if (m_special_bbmark_p) return;
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  // 7 codes in room for 9: the factory mark at spare byte (word) 0 and 5.
  const uint16_t code = m_dev_word_size == 1 ? SBM_LOBYTE_ALL : SBM_WORD_ALL;
  uint16_t* m = MarkAllocate(7, 18);
  m[0] = code;
  m[5] = code;
}

void BBMgr_GenericMPF::CheckTable() {
  RequireInDevice();
  RequireSound();
}

void BBMgr_GenericMPF::SelectProgramBlocks() { SelectDataOnly(); }

BB_SCHEME_REGISTER("Generic Multiple Partition", 0x74, BBMgr_GenericMPF::Construct);
