// "Samsung GBBM2 XSR": the three-control-block GBBM2 design with a "PARTI"
// partition page in the LPCB, its own locked-map header, doubled sectors on
// 16-bit 512-word pages and a 16-bit Hamming code per sector on 1024-word
// control pages.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Samsung_GBBM2_XSR : public GbbmFrame {
 public:
  explicit BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS, Design{2, 1, 5, false}) {
    dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
    m_lbmp_version = 0;
  }
  ~BBMgr_Samsung_GBBM2_XSR() override {
    dbgprintf("BBMgr_Samsung_GBBM2_XSR: dtor\n");
    ose::heap_free(m_partinfo_records);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Samsung_GBBM2_XSR>(params); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

  bool PCBBufferGenerate() override {
    for (uint32_t r = 0; r < m_partition_num; ++r) {
      m_partinfo_records[r][0] = m_parts.id[r];
      m_partinfo_records[r][1] = m_parts.attr[r];
      m_partinfo_records[r][2] = PartitionBlocks(m_parts.start[r], m_part_format);
      m_partinfo_records[r][3] = PartitionBlocks(m_parts.length[r], m_part_format);
    }
    return GbbmFrame::PCBBufferGenerate();
  }

 private:
  bool Supports2048Words() const override { return false; }
  void ReadSettingsFirst() override {
    dbgprintf("OK1\n");
    InitializePartInfo();
    dbgprintf("OK1\n");
  }
  // Read once here: with no partition record it would otherwise never be
  // checked.
  void ReadSettingsLast() override {
    SFValueGetPrivate(m_part_format_str, &m_part_format, __LINE__, kFile);
    if (!m_partinfo_records)
      m_partinfo_records = static_cast<uint32_t(*)[4]>(ose::heap_alloc(sizeof(uint32_t[kMaxPartitions][4])));
    if (!m_partinfo_records) BBRaise(545, __LINE__, kFile, "No enough memory for the partition records");
    std::memset(m_partinfo_records, 0, sizeof(uint32_t[kMaxPartitions][4]));
  }
  void InitializePartInfo();
  void PrepareSpecials(int dut) override {
    GbbmFrame::PrepareSpecials(dut);
    uint8_t* parti = Special(1, dut);
    std::memset(parti, 0x00, m_mainarea_sz_bytes);
    std::memset(SpareOf(parti), 0xFF, m_spare_sz_bytes);
  }
  void SpecialMain(int dut, int s, uint8_t* page) override {
    if (s == 1) return WritePartitionPage(page, "PARTI", 5, m_partition_num, m_partinfo_records);
    GbbmFrame::SpecialMain(dut, s, page);
  }
  void SpecialSpare(int s, uint8_t* page) override {
    if (m_page_size == 512 && m_dev_width == 16) {
      // FE in bus byte 5 and 21, before the swap rule.
      uint8_t* spare = SpareOf(page);
      std::memset(spare, 0xFF, m_spare_sz_bytes);
      spare[5] = spare[21] = 0xFE;
      return;
    }
    GbbmFrame::SpecialSpare(s, page);
  }

  Partitions m_parts{};
  uint8_t m_partition_num = 0;
  uint32_t m_part_format = 0;
  uint32_t (*m_partinfo_records)[4] = nullptr;
};

void BBMgr_Samsung_GBBM2_XSR::InitializePartInfo() {
  ReadPartitionsUntilMissing(m_parts);
  const uint32_t n = m_parts.count;
  uint32_t nonZero = 0;
  for (uint32_t i = 0; i < n; ++i) {
    dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
              "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
              static_cast<int>(i), m_parts.id[i], m_parts.attr[i], m_parts.start[i], m_parts.length[i]);
    if (m_parts.start[i]) ++nonZero;
  }
  if (n < kMaxPartitions) {
    char text[160];
    std::snprintf(text, sizeof text, "Partition info number is %d \n", static_cast<int>(n));
    m_flashapi_p->EvtLogWrite(text);
    // With no partition read the line shows zeros.
    const uint32_t last = n ? n - 1 : 0;
    std::snprintf(text, sizeof text,
                  "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                  static_cast<int>(n), n ? m_parts.id[last] : 0, n ? m_parts.attr[last] : 0,
                  n ? m_parts.start[last] : 0, n ? m_parts.length[last] : 0);
    MgrLogMsg(text, static_cast<int>(sizeof text));
  }
  // One record per non-zero start plus the first partition's; never more
  // records than partitions read, whose values alone are defined.
  uint32_t num = 1 + nonZero;
  m_partition_num = static_cast<uint8_t>(num < n ? num : n);
  dbgprintf("m_partition_num = %d\n", m_partition_num);
}

void BBMgr_Samsung_GBBM2_XSR::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
  if (block == 511 && block >= m_user_blks) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(block - m_user_blks));
  if (block < m_user_blks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint32_t k = CtrlIndex(block, page);
  if (m_page_size == 512 && m_dev_width == 8) return SmallPageGet(k, block, page, mode, data, info, 1);
  if (m_page_size == 512) {
    // 16-bit: the special page with main bytes 512-1023 a copy of 0-511.
    int s = -1;
    if (k != 1 && page < 4) {
      static const int kTable[2][4] = {{0, -1, 3, 3}, {2, 1, 4, 4}};
      s = kTable[k == 2][page];
    }
    if (s < 0) return HandOutFF(mode, data, k != 1 && page >= 4);
    for (int d = 0; d < kDuts; ++d) {
      std::memcpy(m_large_page[d], Special(s, d), m_page_buf_bytes);
      std::memcpy(m_large_page[d] + kSector, m_large_page[d], kSector);
    }
    return HandOutPerDut(mode, data, m_large_page);
  }
  if (m_page_size != 1024) PageSizeError(__LINE__);
  if (k == 1 || page >= 2) return HandOutFF(mode, data, false);
  static const ChunkCode kCode = {ECC_GenM, {9, 8, 11}};  // chunk bytes 8, 9, 11 = E1, E0, E2
  for (int d = 0; d < kDuts; ++d) {
    uint8_t* out = m_large_page[d];
    if (page == 1) {
      ComposeMapPage(out, Special(k == 0 ? 3 : 4, d));
    } else if (k == 0) {
      ComposeHeaderPage(out, nullptr, Special(0, d));
      for (int c = 2; c < 4; ++c) {
        static const uint8_t kMark[4] = {0x01, 0xF8, 0x00, 0x00};
        std::memcpy(SectorOf(out, c) + 4, kMark, 4);
        ChunkOf(out, c)[4] = 0xFE;
      }
    } else {
      ComposeHeaderPage(out, nullptr, Special(2, d));
      for (int c = 2; c < 4; ++c) {
        PutSector(out, c, Special(1, d));
        PutChunk(out, c, Special(1, d));
      }
    }
    for (int c = 0; c < 4; ++c) ChunkOf(out, c)[10] = ChunkOf(out, c)[11];
    WriteChunkCodes(out, kCode);
  }
  HandOutPerDut(mode, data, m_large_page);
}

BB_SCHEME_REGISTER("Samsung GBBM2 XSR", 0x106, BBMgr_Samsung_GBBM2_XSR::Construct);
