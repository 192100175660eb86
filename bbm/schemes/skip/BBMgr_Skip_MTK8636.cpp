// "Skip MTK8636": the skip placement; a block is bad where byte 1024 or 1025
// of page 0 or 1 reads 0x00 (page-check scan, when the job's "bad block
// detection" asks for the scheme's style).
#include <cstring>
#include <new>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Skip_MTK8636 : public BBMgr_Skip {
 public:
  BBMgr_Skip_MTK8636(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) { dbgprintf("BBMgr_Skip_MTK8636: Ctor\n"); }
  ~BBMgr_Skip_MTK8636() override {
    dbgprintf("BBMgr_Skip_MTK8636: dtor\n");
    delete[] m_bb_info;
    m_bb_info = nullptr;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MTK8636>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    const uint32_t w = MarkWord();
    dbgprintf("BBMARKPOS1 = 0x%d\n", static_cast<int>(w));
    dbgprintf("BBMARKPOS2 = 0x%d\n", static_cast<int>(w + 1));
    if (m_dev_word_size != 1) BBRaise(553, __LINE__, kFile, "Current only support 8 bit device.");
    if (m_page_size != 2048 || m_spare_size != 64) BBRaise(553, __LINE__, kFile, "Current only support 2048+64 8bit.");
    if (!m_bb_info) {
      m_bb_info = new (std::nothrow) uint8_t[m_dev_blocks];
      if (!m_bb_info) BBRaise(553, __LINE__, kFile, "Not Enough Available Memory.");
      std::memset(m_bb_info, 0, m_dev_blocks);
    }
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override {
    if (m_bb_info) std::memset(m_bb_info, 0, m_dev_blocks);
    return 1;
  }
  int BB_MarkGetNumPages(int) override { return 2; }
  // Only bits 0-7 of the two mark bytes are compared, with 0x00.
  int BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* mask) override {
    const uint32_t w = MarkWord();
    page = index;
    for (uint32_t i = 0; i < m_full_page_size; ++i) mask[i] = 0xFFFF;
    expected[w] = expected[w + 1] = 0;
    mask[w] = mask[w + 1] = 0xFF00;
    return 1;
  }
  int BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
    const uint32_t w = MarkWord();
    // A result bit is set where the byte differed from 0x00.
    uint32_t bad = ActiveDUTMaskGet() & (~result[w] | ~result[w + 1]) & 0xFu;
    if (bad && m_bb_info && block >= 0 && static_cast<uint32_t>(block) < m_dev_blocks)
      m_bb_info[block] = static_cast<uint8_t>(m_bb_info[block] | bad);
    return 0;
  }
  int BB_GetBadBlockInfo(uint8_t* scanTable) override {
    if (!m_bb_info) return 0;
    std::memcpy(scanTable, m_bb_info, m_dev_blocks);
    return 1;
  }

 private:
  uint32_t MarkWord() const { return m_mainarea_sz_bytes / 2; }

  uint8_t* m_bb_info = nullptr;
};

BB_SCHEME_REGISTER("Skip MTK8636", 0x122, BBMgr_Skip_MTK8636::Construct);
