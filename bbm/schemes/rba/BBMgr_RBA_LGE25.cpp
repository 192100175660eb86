// "RBALGE25": the RBA table skeleton with the table in the two copies of
// logical blocks 1976 and 1977, the reserve from 1984.
#include "bbm/schemes/rba/BBMgr_RBA_LGE25.h"

#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "platform/ose.h"

BBMgrRBALGE25::~BBMgrRBALGE25() { dbgprintf("BBMgrRBALGE25: dtor\n"); }

BBSource BBMgrRBALGE25::SchemeSource() const { return BB_SOURCE; }

void BBMgrRBALGE25::SetLayout(Layout& l) {
  const uint32_t D = m_dev_blocks, U = UserBlocks(), S = ReserveStart();
  l.ubaStart = 0;
  l.userBlocks = U;
  l.rbaStart = S;
  l.rbaSize = D > S ? D - S : 0;
  l.tbl1 = U;
  l.tbl2 = U + 1;
  l.numProg = U + 2;
  l.candTop = D ? D - 1 : 0;
  l.candLow = S;
  l.replBelow = S;
  l.pairBelow = S;
  l.countBelow = U;  // bad table-area blocks are replaced but not counted
  l.clearFrom = U;
  l.clearTo = D;
  l.block0Report = true;
  l.blankPages = true;
  l.copiesFirst = true;  // the copies lie past any short image
}

uint32_t BBMgrRBALGE25::TableCapacity() { return ChunkTableCapacity(); }

void BBMgrRBALGE25::SetSpareAreaValues(uint8_t* page, uint8_t* spare) const {
  for (uint32_t c = 0; c < m_mainarea_sz_bytes / 512; ++c) RbaBch14(page + 512 * c, spare + 16 * c, spare + 16 * c + 9);
}

void BBMgrRBALGE25::BuildBlankPage(uint8_t* page) {
  std::memset(page, 0x00, m_mainarea_sz_bytes);
  std::memset(page + m_mainarea_sz_bytes, 0xFF, m_page_bytes - m_mainarea_sz_bytes);
  SetSpareAreaValues(page, page + m_mainarea_sz_bytes);
}

void BBMgrRBALGE25::BuildTablePage(int dut, uint8_t* page) {
  // Signature 81 92 A5 A7, count, next candidate, then the n pairs
  // (bad, replacement) with (0, 0) after the replaced ones; all words
  // 32-bit big-endian; main area 0x00 beyond, spare 0xFF with the code.
  PutBeTable(dut, page, 0x8192A5A7u);
  std::memset(page + m_mainarea_sz_bytes, 0xFF, m_page_bytes - m_mainarea_sz_bytes);
  SetSpareAreaValues(page, page + m_mainarea_sz_bytes);
}

BB_SCHEME_REGISTER("RBALGE25", 0x113, BBMgrRBALGE25::Construct);
