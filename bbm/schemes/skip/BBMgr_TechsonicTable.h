// The Techsonic table-page schemes: skipping, with each socket's bad-block
// table page on its first good block (the table block) and the image from
// its second good block on. An optional "device blocks offset" moves the
// image back by that many good blocks and leaves the table block out.
// MODE4 and MODE5 differ only in the constants of their Style.
#pragma once
#include "bbm/BBMgr_Skip.h"

class BBMgr_TechsonicTable : public BBMgr_Skip {
 public:
  struct Style {
    const char* signature;  // 13 characters
    uint32_t countBytes;    // width of the count field: 1 or 2
    bool selectTableBlock;  // Initialize selects the table block for program and erase
    const char* dtorText;
  };

  BBMgr_TechsonicTable(const Style& style, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_TechsonicTable() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // The table block holds nothing of the image: programmed first, whatever
  // the host's window covers.
  uint32_t OwnLogicalBlockCount() override { return HasTableBlock() ? 1 : 0; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    return index < OwnLogicalBlockCount() ? NumBlocksProgGet() - 1 : 0xFFFFFFFFu;
  }

  static const char* const m_spec_func_offset;

 protected:
  // Byte offset of the first listed block in the table page.
  uint32_t ListStart() const { return 16 + m_style.countBytes + 2; }
  // Blocks the table page holds: the page's room, and what the count field
  // (n + 1) can express.
  uint32_t TableRoom() const;
  // The image blocks that fit: the table block and the offset's good blocks
  // come off the device with the bad-block maximum.
  uint32_t Room() const;
  bool HasTableBlock() const { return m_blk_offset == 0; }
  void BuildTable(int dut);

  const Style& m_style;
  uint8_t* m_tbl_page[kDuts];
  uint32_t m_blk_offset;
};
