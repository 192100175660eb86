// "MTK Android Nand Writer 6516": skipping, with one extra logical block, the
// marker block, always on the device's last block: marker pages with a fixed
// text and a mark byte, and a page listing the socket's bad blocks. Erasing
// goes through the scheme.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/BBMgr_SkipExtraBlock.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_MTK6516 : public BBMgr_SkipExtraBlock {
 public:
  static const char MARK[41];
  static constexpr uint32_t kDefaultMarkPos = 24;  // also what 0x0FFFFFFF stands for

  using BBMgr_SkipExtraBlock::BBMgr_SkipExtraBlock;
  ~BBMgr_MTK6516() override {
    m_list_page.Release(m_flashapi_p);
    m_flashapi_p->MemFree(m_mark_page);
    m_mark_page = nullptr;
    m_flashapi_p->MemFree(m_blank_page);
    m_blank_page = nullptr;
    dbgprintf("BBMgr_MTK6516: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK6516>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    m_mark_pos = kDefaultMarkPos;
    m_flashapi_p->SFValueGet("BB: mark position", &m_mark_pos);
    if (m_mark_pos == 0x0FFFFFFF) m_mark_pos = kDefaultMarkPos;
    // The mark byte lies at main-area bytes + 2 x position: inside the page.
    if (m_mark_pos >= m_page_sz_bytes || m_mainarea_sz_bytes + 2ull * m_mark_pos >= m_page_sz_bytes)
      BBRaise(553, __LINE__, kFile, "\"BB: mark position\" %u puts the marker byte outside the page", m_mark_pos);
    if (!m_list_page.Allocate(m_flashapi_p, m_page_sz_bytes, 0x00) || !TakePage(&m_mark_page) ||
        !TakePage(&m_blank_page))
      BBRaise(545, __LINE__, kFile, "No enough memory for the marker block pages");
    BuildMarkPage();
    std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
    m_mark_blk = NumBlocksProgGet() - 1;
    m_flashapi_p->BlockEnableSet(1, NumBlocksProgGet() - 1, 1);
    m_flashapi_p->BlockEnableCommit();
    dbgprintf("BBMgr_MTK6516::Initialize\n");
  }

  // The marker block lies past the image's blocks: written at the first
  // pass whatever the host's window covers.
  uint32_t OwnLogicalBlockCount() override { return 1; }
  uint32_t OwnLogicalBlockGet(uint32_t) override { return m_mark_blk; }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
  void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) override {
    if (logical == m_mark_blk) {
      for (int k = 0; k < kDuts; ++k) phys[k] = m_dev_blocks - 1;
      return;
    }
    BBMgr_Skip::BlockNumTranslate(logical, phys, start);
  }

  // Marker pages 0, 1, pages - 4 and pages - 2 (one buffer); the list page on
  // the last page (a buffer per socket, the image's page before the first
  // scan); every other page of the marker block 0xFF.
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block != m_mark_blk || page >= m_pages_per_blk || (page == m_pages_per_blk - 1 && !m_bSetBBTable)) {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
      return;
    }
    if (page == m_pages_per_blk - 1) {
      mode = DATA_MODE_PER_DUT;
      for (int k = 0; k < kDuts; ++k) {
        BuildListPage(k);
        data[k] = m_list_page[k];
      }
      return;
    }
    const bool marker = page == 0 || page == 1 || page + 4 == m_pages_per_blk || page + 2 == m_pages_per_blk;
    mode = DATA_MODE_COMMON;
    for (int k = 0; k < kDuts; ++k) data[k] = marker ? m_mark_page : m_blank_page;
  }

  // The marker block is always the last device block: a socket where it is
  // bad cannot take it.
  int BadBlocksReadNotify() override {
    m_bSetBBTable = 0;
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int k = 0; k < kDuts; ++k) {
      char text[96];
      text[0] = '\0';
      uint32_t skt = SocketNumChange(uint32_t(k) + 1);
      if (BlockListed(k, m_dev_blocks - 1))
        std::snprintf(text, sizeof text, "Marker block %u is bad on Skt%u", m_dev_blocks - 1, skt);
      else if (m_bad_blk_listed[k] > ListRoom())
        std::snprintf(text, sizeof text, "Bad block list too long for its page on Skt%u", skt);
      if (text[0] && SocketFail(k, text) == 0) result = 1;
    }
    dbgprintf("MARK = %s\n", MARK);
    m_bSetBBTable = 1;
    dbgprintf("m_bSetBBTable = %d\n", m_bSetBBTable);
    return result;
  }

  int NeedBBMStyleErase() override { return 1; }

 private:
  bool TakePage(uint8_t** page) {
    if (!*page) *page = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    return *page != nullptr;
  }
  uint32_t ListRoom() const { return m_page_sz_bytes / 4; }

  // Marker page: MARK and its NUL at byte 0, 0x00 at main-area bytes + 2 x
  // mark position, 0xFF elsewhere; on a 16-bit bus the first 41 bytes are
  // swapped in pairs.
  void BuildMarkPage() {
    std::memset(m_mark_page, 0xFF, m_page_sz_bytes);
    std::memcpy(m_mark_page, MARK, sizeof MARK);
    m_mark_page[m_mainarea_sz_bytes + 2 * m_mark_pos] = 0x00;
    if (m_dev_word_size == 2) SwapBuff(m_mark_page, sizeof MARK);
  }
  // List page: the listed blocks as big-endian u32 from byte 0, then 0x00.
  void BuildListPage(int dut) {
    uint8_t* p = m_list_page[dut];
    std::memset(p, 0x00, m_page_sz_bytes);
    uint32_t n = m_bad_blk_listed[dut] < ListRoom() ? m_bad_blk_listed[dut] : ListRoom();
    for (uint32_t i = 0; i < n; ++i) skippages::PutBe32(p + 4 * i, m_bad_blk_list[dut][i].block);
  }

  uint32_t m_mark_blk = 0xFFFFFFFFu;
  uint8_t m_bSetBBTable = 0;
  uint32_t m_mark_pos = kDefaultMarkPos;
  skippages::DutPages m_list_page;
  uint8_t* m_mark_page = nullptr;
  uint8_t* m_blank_page = nullptr;
};

const char BBMgr_MTK6516::MARK[41] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

BB_SCHEME_REGISTER("MTK Android Nand Writer 6516", 0xEE, BBMgr_MTK6516::Construct);
