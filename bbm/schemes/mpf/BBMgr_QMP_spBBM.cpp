// "QMP with Special BB Mark": the QMP-16 partitions, where the job's own
// bad-block detection looks for the factory mark in the main area: "BBM
// bytes in Main Area" bytes from word "BBM location in Main Area" of
// "BBM location Pages" pages from "BBM location Page within Block" on. A
// block is bad on a socket when any of those bytes is not 0xFF on any of
// those pages. Settings out of their bounds (or 0 pages, 0 bytes) are
// ignored; the page count is held inside the block.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
 public:
  BBMgr_QMP_spBBM(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_QMP_spBBM construct\n");
  }
  ~BBMgr_QMP_spBBM() override {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    if (m_BBTable) ose::heap_free(m_BBTable);
    m_BBTable = nullptr;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QMP_spBBM>(params); }

  void Initialize() override {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) m_BBTable = static_cast<uint8_t*>(ose::heap_alloc(m_dev_blocks));
    if (!m_BBTable) BBRaise(553, __LINE__, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
    std::memset(m_BBTable, 0, m_dev_blocks);
    uint32_t v = 0;
    m_bbm_page = 0;
    if (m_flashapi_p->SFValueGet("BBM location Page within Block", &v) && v < m_pages_per_blk)
      m_bbm_page = static_cast<uint16_t>(v);
    const uint32_t room = m_pages_per_blk - m_bbm_page;
    m_bbm_pages = static_cast<uint16_t>(room < 2 ? room : 2);  // the default stays inside the block
    // No page or no byte to look at would find no bad block at all.
    if (m_flashapi_p->SFValueGet("BBM location Pages", &v) && v > 0 && v <= room)
      m_bbm_pages = static_cast<uint16_t>(v);
    m_bbm_loc = 0;
    if (m_flashapi_p->SFValueGet("BBM location in Main Area", &v) && v < m_page_size) m_bbm_loc = static_cast<uint16_t>(v);
    m_bbm_bytes = static_cast<uint16_t>(m_dev_word_size);
    if (m_flashapi_p->SFValueGet("BBM bytes in Main Area", &v) && v > 0 &&
        v <= (m_page_size - m_bbm_loc) * m_dev_word_size)
      m_bbm_bytes = static_cast<uint16_t>(v);
    char line[128];
    m_flashapi_p->EvtLogWrite("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  m_bbm_loc, m_bbm_bytes);
    m_flashapi_p->EvtLogWrite(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", m_bbm_page,
                  m_bbm_page + m_bbm_pages - 1);
    m_flashapi_p->EvtLogWrite(line);
    m_flashapi_p->EvtLogWrite("----------------------------------------------\n");
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override {
    if (m_BBTable) std::memset(m_BBTable, 0, m_dev_blocks);
    return 1;
  }
  int BB_MarkGetNumPages(int /*block*/) override { return m_bbm_pages; }
  // One code per bus word of the page, main area first: the main area is
  // expected erased and only the mark's bytes are compared (mask 0 = the
  // whole word, 0xFF00 = the low byte).
  int BB_MarkQueryPage(int index, int /*block*/, int& page, uint16_t* expected, uint16_t* mask) override {
    page = m_bbm_page + index;
    for (uint32_t w = 0; w < m_page_size; ++w) expected[w] = mask[w] = 0xFFFF;
    const uint32_t words = MarkWords();
    for (uint32_t i = 0; i < words; ++i) mask[m_bbm_loc + i] = m_dev_word_size == 1 ? 0xFF00 : 0x0000;
    if (m_dev_word_size == 2 && (m_bbm_bytes & 1)) mask[m_bbm_loc + words - 1] = 0xFF00;
    return 1;
  }
  int BB_MarkAnalyzePageResult(int /*index*/, int block, uint16_t* result) override {
    const uint32_t words = MarkWords();
    uint16_t r = 0;
    for (uint32_t i = 0; i < words; ++i) r |= result[m_bbm_loc + i];
    r &= 0x0F;
    if (m_BBTable && static_cast<uint32_t>(block) < m_dev_blocks) m_BBTable[block] |= static_cast<uint8_t>(r);
    return r;
  }
  int BB_GetBadBlockInfo(uint8_t* table) override {
    if (!m_BBTable) return 0;  // no scan of ours yet
    std::memcpy(table, m_BBTable, m_dev_blocks);
    return 1;
  }

 private:
  // Main-area words the mark covers.
  uint32_t MarkWords() {
    if (m_dev_word_size == 1) return m_bbm_bytes;
    if (m_dev_word_size == 2) return (m_bbm_bytes + 1u) / 2u;
    BBRaise(553, __LINE__, kFile, "DEVICE WIDTH not supported!\n");
  }

  uint8_t* m_BBTable = nullptr;  // per block: the DUT bits whose mark was found
  uint16_t m_bbm_page = 0;
  uint16_t m_bbm_pages = 2;
  uint16_t m_bbm_loc = 0;
  uint16_t m_bbm_bytes = 0;
};

BB_SCHEME_REGISTER("QMP with Special BB Mark", 0xDB, BBMgr_QMP_spBBM::Construct);
