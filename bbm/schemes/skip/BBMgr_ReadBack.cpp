// "BBM_ReadBack": for read and master-loading jobs. A window of chip blocks
// is read, either to the same block numbers of the image or from image
// block 0 on; bad blocks are left out (or read like good ones), and the mark
// check may be a one-position special mark. No socket is ever refused.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_ReadBack : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_ReadBack() override {
    dbgprintf("BBMgr_ReadBack: dtor\n");
    FreeMark();
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_ReadBack>(params); }

  void Initialize() override {
    static const char* const kWarning[] = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Veltrane Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n"};
    for (const char* line : kWarning) m_flashapi_p->EvtLogWrite(line);
    BadBlockMgr::Initialize();

    // Defaults first: a job never inherits the last job's window or mark.
    FreeMark();
    const uint32_t t0 = m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
    m_read_bad_blocks = 0;
    m_move_read_blocks = 0;
    m_chip_start = 0;
    m_read_total = t0;
    m_default_mark = 1;
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("BBM RB: Read Bad Blocks", &v) && v) m_read_bad_blocks = 1;
    if (m_flashapi_p->SFValueGet("BBM RB: Move Read Blocks", &v) && v) m_move_read_blocks = 1;
    if (m_flashapi_p->SFValueGet("BBM RB: Read Chip Blocks From", &v))
      m_chip_start = v < (m_move_read_blocks ? m_dev_blocks : t0) ? v : 0;
    const uint32_t s = m_chip_start;
    if (m_flashapi_p->SFValueGet("BBM RB: Total Read Blocks", &v)) {
      if (m_move_read_blocks) {
        m_read_total = (v != 0 && v <= m_img_blocks && uint64_t(s) + v <= m_dev_blocks) ? v : m_dev_blocks - s;
        if (m_read_total > m_img_blocks) m_read_total = m_img_blocks;
      } else {
        m_read_total = (v != 0 && uint64_t(s) + v <= t0) ? v : t0 - s;
      }
    } else if (m_move_read_blocks) {
      m_read_total = t0 < m_dev_blocks - s ? t0 : m_dev_blocks - s;
    }

    uint32_t style = 0;
    if (m_flashapi_p->SFValueGet("BBM RB: BB Mark Style", &style) && style) {
      m_default_mark = 0;
      uint32_t loc = 0;
      if (!m_flashapi_p->SFValueGet("BBM RB: BB Mark Location", &loc))
        BBRaise(553, __LINE__, kFile, "'BBM RB: BB Mark Location' missed");
      if (loc >= m_spare_size) BBRaise(553, __LINE__, kFile, "'BBM RB: BB Mark Location' has bad value");
      m_special_bbmark_p = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(2 * m_spare_size + 20));
      if (!m_special_bbmark_p) BBRaise(545, __LINE__, kFile, "No enough memory for the bad block mark array");
      // SBM_NONE before the location, the style there, SBM_END after it.
      for (uint32_t i = 0; i <= m_spare_size; ++i)
        m_special_bbmark_p[i] = i < loc ? uint16_t(SBM_NONE) : i == loc ? uint16_t(style) : uint16_t(SBM_END);
      Log("BB mark located at #%dth of spare area, style is 0x%X\n", loc, style);
    }

    m_flashapi_p->EvtLogWrite("\nAccording the default settings and/or the special feature settings, \n");
    m_flashapi_p->EvtLogWrite("This BBM will work as below information: \n");
    if (m_read_bad_blocks) {
      m_flashapi_p->EvtLogWrite("As enabled to read the bad block, Please pay attention to the below settings:\n");
      m_flashapi_p->EvtLogWrite(
          "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
      m_flashapi_p->EvtLogWrite("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const uint32_t last = s + m_read_total - 1;
    Log("Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is meaningless\n", s,
        last);
    if (m_move_read_blocks)
      Log("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", s, last,
          m_read_total - 1);
    else
      Log("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", s, last);
    m_flashapi_p->EvtLogWrite(
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
  }

  uint32_t NumBlocksProgGet() override {
    if (m_move_read_blocks) return m_read_total;
    return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // A read scheme: a program job writes nothing.
  bool UnplacedRuleGet(uint32_t /*block*/, UnplacedRule* rule) override {
    *rule = {m_dev_blocks ? m_dev_blocks - 1 : 0, "a read-only scheme"};
    return true;
  }

  // Chip block K of the image block; a listed bad block is read from block 0
  // (and not stored) unless bad blocks are read.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    const uint32_t chip = ChipBlock(logical);
    for (int k = 0; k < kDuts; ++k) {
      phys[k] = chip;
      if (!m_read_bad_blocks && BlockListed(k, chip)) {
        phys[k] = 0;
        dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", k, chip);
      }
    }
  }

  // The page's place in the window (error 40 outside it), or null where the
  // page is not stored: outside the chip window, or a bad block's page.
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
    // The page must lie wholly inside the window, neither before its first
    // byte nor past its last.
    const uint64_t at = (uint64_t(block) * m_pages_per_blk + page) * m_page_sz_bytes;
    const uint64_t windowStart = uint64_t(info.beg_addr_hi) << 32 | info.beg_addr;
    if (!info.beg_data_p || !info.end_data_p || info.end_data_p < info.beg_data_p || at < windowStart ||
        at - windowStart + m_page_sz_bytes > uint64_t(info.end_data_p - info.beg_data_p) + 1)
      BBRaise(40, __LINE__, kFile, nullptr);
    data = info.beg_data_p + (at - windowStart);
    const uint32_t s = m_chip_start, t = m_read_total;
    if (!m_move_read_blocks && (block < s || uint64_t(block) >= uint64_t(s) + t)) {
      if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", block);
      data = nullptr;
      return;
    }
    if (m_move_read_blocks && block >= t) {
      if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", block);
      data = nullptr;
      return;
    }
    if (m_read_bad_blocks) return;
    const uint32_t chip = ChipBlock(block);
    for (int k = 0; k < kDuts; ++k)
      if (BlockListed(k, chip)) {
        if (page == 0) dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", k, chip);
        data = nullptr;
        return;
      }
  }

  // A verify compares what a read would store.
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    uint8_t* p = nullptr;
    PageDataGetRead(block, page, p, info);
    mode = DATA_MODE_COMMON;
    for (int k = 0; k < kDuts; ++k) data[k] = p;
  }

  int BadBlocksReadNotify() override { return 0; }
  int HasSpecialBBmark() override { return m_default_mark == 0; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

 private:
  uint32_t ChipBlock(uint32_t block) const { return m_move_read_blocks ? block + m_chip_start : block; }
  void FreeMark() {
    m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
  }
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char line[192];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_flashapi_p->EvtLogWrite(line);
  }

  uint8_t m_read_bad_blocks = 0;
  uint8_t m_move_read_blocks = 0;
  uint32_t m_chip_start = 0;
  uint32_t m_read_total = 0;
  uint8_t m_default_mark = 1;
  uint16_t* m_special_bbmark_p = nullptr;
};

BB_SCHEME_REGISTER("BBM_ReadBack", 0x8C, BBMgr_ReadBack::Construct);
