// "Samsung GBBM2 XSR": the three-control-block GBBM2 design with a "PARTI"
// partition page in the LPCB, its own locked-map header, doubled sectors on
// 16-bit 512-word pages and a 16-bit Hamming code per sector on 1024-word
// control pages.
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"
#include "platform/ose.h"

class BBMgr_Samsung_GBBM2_XSR : public GbbmFrame {
 public:
  explicit BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS, Design{2, 1, 5, false}) {
    dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
    m_lbmp_version = 0;
  }
  ~BBMgr_Samsung_GBBM2_XSR() override { dbgprintf("BBMgr_Samsung_GBBM2_XSR: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Samsung_GBBM2_XSR>(params); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;

  bool PCBBufferGenerate() override {
    FillPartitionRecords();
    return GbbmFrame::PCBBufferGenerate();
  }

 private:
  bool Supports2048Words() const override { return false; }
  void ReadSettingsFirst() override {
    dbgprintf("OK1\n");
    InitializePartInfo(true);
    dbgprintf("OK1\n");
  }
  // Read once here: with no partition record it would otherwise never be
  // checked.
  void ReadSettingsLast() override { ReadPartitionFormat(); }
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
    if (m_page_size == 512 && m_dev_width == 16) return SmallSpare16(page);
    GbbmFrame::SpecialSpare(s, page);
  }
};

void BBMgr_Samsung_GBBM2_XSR::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                          ImagePageInfo& info) {
  if (block == 511 && block >= m_user_blks) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(block - m_user_blks));
  if (block < m_user_blks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint32_t k = CtrlIndex(block, page);
  if (m_page_size == 512 && m_dev_width == 8) return SmallPageGet(k, block, page, mode, data, info, 1);
  if (m_page_size == 512) return DoubledSmallPageGet(k == 0 ? 0 : k == 2 ? 1 : -1, page, mode, data);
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
