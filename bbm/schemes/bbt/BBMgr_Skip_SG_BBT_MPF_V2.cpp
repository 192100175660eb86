#include "bbm/schemes/bbt/BBMgr_Skip_SG_BBT_MPF_V2.h"

#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}  // namespace

BBMgr_Skip_SG_BBT_MPF_V2::BBMgr_Skip_SG_BBT_MPF_V2(BB_SCHEME_CTOR_PARAMS) : SgBbtMpf(BB_SCHEME_CTOR_ARGS) {
  // Two BCH-18 sectors of 1056 bytes: the 2048 + 64-byte page of an 8-bit bus.
  if (m_main_bytes != 2 * Bch18::kDataBytes || m_page_bytes < 2 * Bch18::kSectorBytes)
    BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
  m_hdr_zeros = 64;
  m_table_pages = 4;
}

BBMgr_Skip_SG_BBT_MPF_V2::~BBMgr_Skip_SG_BBT_MPF_V2() {
  dbgprintf(m_dtor_line);
  if (m_bb_scan) m_flashapi_p->MemFree(m_bb_scan);
  m_bb_scan = nullptr;
}

void BBMgr_Skip_SG_BBT_MPF_V2::Initialize() {
  BadBlockMgr::Initialize();
  if (!m_bb_scan) m_bb_scan = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
  if (!m_bb_scan) BBRaise(553, __LINE__, kFile, "No engoht memory for the bad block scan table\n");
  if (!MapFits(m_mainarea_sz_bytes)) {
    std::snprintf(m_msg_buf, sizeof m_msg_buf,
                  "Current only support BBT 1 page,Device block is %d, page main area size is %d\n", int(m_dev_blocks),
                  int(m_mainarea_sz_bytes));
    m_flashapi_p->EvtLogWrite(m_msg_buf);
    BBRaise(553, __LINE__, kFile, "%s", m_msg_buf);
  }
  // Map bytes from 1024 on would sit behind the first sector's parity on
  // the device, where neither the target nor the read-back looks.
  if (!MapFits(Bch18::kDataBytes))
    BBRaise(553, __LINE__, kFile, "BBT map of %u blocks does not fit the first 1024 bytes of its page", m_dev_blocks);
  if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "No memory for the BCH-18 tables");
  PartitionsRead();
  MapsAllocate(545, __LINE__, kFile, "No engoht memory for m_dwBlockMap\n");
  // The gap selection needs the partitions in ascending order.
  RequireAscending();
  SelectGaps(true, true);
  m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 1, 1);
  m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 2, 1);
  m_flashapi_p->BlockEnableCommit();
  WorkSpaceTake("");
}

// The page as the controller reads it: 1024 data bytes, their parity, the
// next 1024 data bytes, their parity; the image's spare bytes are dropped.
void BBMgr_Skip_SG_BBT_MPF_V2::SealPage(uint8_t* page) {
  m_bch.LayoutPage(page, 2 * Bch18::kSectorBytes, m_main_bytes);
}

int BBMgr_Skip_SG_BBT_MPF_V2::BadBlocksReadNotify() {
  int r = SgBbtMpf::BadBlocksReadNotify();
  if (m_host_stop) r = 1;
  m_host_stop = false;
  return r;
}

int BBMgr_Skip_SG_BBT_MPF_V2::BB_InitialHandleBBMark() {
  m_host_stop = false;
  m_read_back.Start(m_bb_scan, m_dev_blocks, Bch18::kDataBytes);
  return 1;
}

int BBMgr_Skip_SG_BBT_MPF_V2::BB_TableQueryPage(int index, int& block, int& page) {
  return m_read_back.Where(index, &block, &page) ? 1 : 0;
}

int BBMgr_Skip_SG_BBT_MPF_V2::BB_TableAnalyzeResult(int index, uint16_t** pages) {
  if (index < 0 || index >= SgBbtReadBack::kPages) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  m_read_back.Analyze(index, pages, m_page_size + m_spare_size, active);
  return active ? 1 : 0;
}

int BBMgr_Skip_SG_BBT_MPF_V2::BB_GetBadBlockInfo(uint8_t* scan) {
  if (!scan || !m_bb_scan || m_read_back.FoundIndex() < 0) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = 0; s < kDuts; ++s) {
    if (!(active & (1u << s)) || m_read_back.TableBlock(s) != 0) continue;
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "Fresh and Reprogram devices are mixed %x",
                  unsigned(m_read_back.FoundIndex()));
    m_flashapi_p->EvtLogWrite(m_msg_buf);
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0x4242, 1) == 0) m_host_stop = true;
  }
  std::memcpy(scan, m_bb_scan, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTER("Skip SG BBT MPF V2", 0x110, BBMgr_Skip_SG_BBT_MPF_V2::Construct);
