#include "bbm/schemes/gbbm/Gbbm22Frame.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccGen3.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void StoredEcc3(const uint8_t* sector, uint8_t* out) {
  EccGen3(sector, true);
  std::memcpy(out, ecc_gen, 3);
}
}  // namespace

Gbbm22Frame::Gbbm22Frame(BB_SCHEME_CTOR_PARAMS, const Variant& v)
    : GbbmFrame(BB_SCHEME_CTOR_ARGS, Design{4, 2, v.specials, false, v.smd}), m_v(v) {}

void Gbbm22Frame::ReadSettingsFirst() {
  if (!m_v.smd) return InitializePartInfo(true);
  SFValueGetPrivate("NumOfPartEntry", &m_part_count, __LINE__, kFile);
  // The arrays, the records and the 512-byte page hold 31.
  if (m_part_count > kMaxPartitions)
    BBRaise(553, __LINE__, kFile, "NumOfPartEntry = %u, at most %u partition entries fit the XSRPARTI page",
            m_part_count, kMaxPartitions);
  ReadPartitions(m_parts, m_part_count);
  m_partition_num = static_cast<uint8_t>(m_part_count);
}

void Gbbm22Frame::ReadSettingsAfterAreas() {
  if (m_v.smd) ReadEpia();
}

// An absent byte string leaves its half 0xFF; a present one gives the first
// 252 bytes of the host's buffer, and the buffer goes back.
void Gbbm22Frame::ReadEpia() {
  SFValueGetPrivate("EPIAID", &m_EPIA_ID, __LINE__, kFile);
  SFValueGetPrivate("EPIASize", &m_EPIA_size, __LINE__, kFile);
  std::memset(m_EPIA_info, 0xFF, sizeof m_EPIA_info);
  static const char* const kNames[2] = {"EPIAInf1", "EPIAInf2"};
  for (int i = 0; i < 2; ++i) {
    void* d = nullptr;
    if (!m_flashapi_p->SFDataGet(kNames[i], &d) || !d) continue;
    std::memcpy(m_EPIA_info + 252 * i, d, 252);
    m_flashapi_p->MemFree(d);
  }
}

void Gbbm22Frame::ReadSettingsLast() {
  if (m_v.smd) {
    if (!m_partinfo_records)
      m_partinfo_records = static_cast<uint32_t(*)[4]>(ose::heap_alloc(sizeof(uint32_t[kMaxPartitions][4])));
    if (!m_partinfo_records) BBRaise(545, __LINE__, kFile, "No enough memory for the partition records");
    std::memset(m_partinfo_records, 0, sizeof(uint32_t[kMaxPartitions][4]));
  } else {
    ReadPartitionFormat();
  }
  // A 512-word page carries map sector 0 only.
  m_map_capacity = (m_v.smd && m_page_size != 512) ? 2 * kMapEntries : kMapEntries;
}

// The logical numbers of the six control blocks, whatever the UBA and the
// image area: the walk programs them from these numbers.
void Gbbm22Frame::SelectControlBlocks() {
  const uint32_t first = FirstCtrlLogical();
  for (uint32_t b = first; b < first + kCtrl; ++b) {
    m_flashapi_p->BlockEnableSet(1, b, 1);
    m_flashapi_p->BlockEnableSet(0, b, 1);
  }
  m_flashapi_p->BlockEnableCommit();
}

int Gbbm22Frame::BadBlocksReadNotify() {
  m_quiet = false;
  return GbbmFrame::BadBlocksReadNotify();
}

bool Gbbm22Frame::PCBBufferGenerate() {
  FillPartitionRecords();
  return GbbmFrame::PCBBufferGenerate();
}

void Gbbm22Frame::PrepareSpecials(int dut) {
  GbbmFrame::PrepareSpecials(dut);
  std::memset(Special(1, dut), 0xFF, m_page_buf_bytes);
  if (m_design.specials > 6) std::memset(Special(6, dut), 0xFF, m_page_buf_bytes);
}

void Gbbm22Frame::SpecialMain(int dut, int s, uint8_t* page) {
  const bool twoSectors = m_map_capacity > kMapEntries;
  switch (s) {
    case 0: return WritePcbHeader(page, "ULOCKPCH", m_ctrl_blk[3][dut]);
    case 1:
      return WritePartitionPage(page, "XSRPARTI", 8, m_partition_num, m_partinfo_records, m_v.partVersion);
    case 2: return WritePcbHeader(page, "LOCKPCHD", m_ctrl_blk[m_v.lpcbNamesItself ? 4 : 5][dut]);
    case 3:
    case 4:
      WriteMapSector(page, dut, s == 3, 1);
      if (twoSectors) WriteMapSector(page + kSector, dut, s == 3, 1, kMapEntries);
      return;
    case 5:
      if (m_v.smd) return WritePcbHeader(page, "ULOCKPCH", m_ctrl_blk[2][dut]);
      // The empty map sector: the header alone.
      page[0] = 0xFE;
      page[1] = 0xFC;
      page[2] = 0x01;
      page[3] = 0x00;
      return;
    case 6:
      // EPIA: 0 ID, 4 size (LE 32), 8 the first 252 info bytes, 260 the next.
      PutLe32(page, m_EPIA_ID);
      PutLe32(page + 4, m_EPIA_size);
      std::memcpy(page + 8, m_EPIA_info, 504);
      return;
    default: return;
  }
}

void Gbbm22Frame::SpecialSpare(int s, uint8_t* page) {
  if (m_page_size == 512) {
    if (m_dev_width == 8) return SetSpareAreaValues(page, SpareOf(page), static_cast<uint8_t>(s));
    return SmallSpare16(page);
  }
  SetSpareAreaValuesLargeDW(page, SpareOf(page), static_cast<uint8_t>(s));
  LargeSpareCode(page, SpareOf(page) + 8);
}

void Gbbm22Frame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  if (m_v.rebuildAtFirstPage && block == 0 && page == 0) {
    // The pages again from the lists as they are, without a second report
    // of a socket already reported.
    m_quiet = true;
    PCBBufferGenerate();
    m_quiet = false;
  }
  const uint32_t first = FirstCtrlLogical();
  if (block < first || block >= first + kCtrl) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  ControlPage(block - first, block, page, mode, data, info);
}

void Gbbm22Frame::MapPage(uint8_t* out, const uint8_t* map, int) const {
  if (m_map_capacity > kMapEntries) ComposeHalves(out, map, 0, map, kSector);
  else ComposeMapPage(out, map);
}

void Gbbm22Frame::ControlPage(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
  // k: 0, 1 blank, 2 UPCB#1, 3 UPCB#2, 4 LPCB, 5 blank.
  if (m_page_size == 512 && m_dev_width == 8) {
    if (k != 2 && k != 4) return HandOutFF(mode, data, k < 2);
    return SmallPageGet(k == 2 ? 0 : 2, block, page, mode, data, info, 1);
  }
  if (m_page_size == 512) return DoubledSmallPageGet(k == 2 ? 0 : k == 4 ? 1 : -1, page, mode, data);
  if (!CompositeFits()) PageSizeError(__LINE__);
  const bool words2048 = m_page_size == 2048;
  const bool upcb2 = k == 3 && m_v.smd && words2048;
  if (page >= 2 || (k != 2 && k != 4 && !upcb2)) return HandOutFF(mode, data, k < 2);
  for (int d = 0; d < kDuts; ++d) {
    uint8_t* out = m_large_page[d];
    if (page == 1) {
      MapPage(out, Special(k == 4 ? 4 : 3, d), d);
    } else if (k == 4) {
      ComposeHalves(out, Special(2, d), 0, Special(1, d), 0);
    } else {
      const uint8_t* epia = (m_v.smd && words2048) ? Special(6, d) : nullptr;
      ComposeHalves(out, Special(k == 2 ? 0 : 5, d), 0, epia, 0);
    }
    // Chunk bytes 8-10: the stored code of the sector as the page holds it.
    if (m_v.smd) WriteChunkCodes(out, ChunkCode{StoredEcc3, {8, 9, 10}});
  }
  HandOutPerDut(mode, data, m_large_page);
}
