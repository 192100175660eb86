#include "bbm/schemes/skip/BBMgr_TechsonicTable.h"

#include <cstdio>
#include <cstring>

#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

const char* const BBMgr_TechsonicTable::m_spec_func_offset = "device blocks offset";

BBMgr_TechsonicTable::BBMgr_TechsonicTable(const Style& style, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_style(style), m_tbl_page{nullptr, nullptr, nullptr, nullptr}, m_blk_offset(0) {}

BBMgr_TechsonicTable::~BBMgr_TechsonicTable() {
  dbgprintf("%s", m_style.dtorText);
  for (auto& p : m_tbl_page) {
    ose::heap_free(p);
    p = nullptr;
  }
}

void BBMgr_TechsonicTable::Initialize() {
  BadBlockMgr::Initialize();
  for (auto& p : m_tbl_page) {
    if (!p) p = static_cast<uint8_t*>(ose::heap_alloc(m_page_sz_bytes));
    if (!p) BBRaise(545, __LINE__, kFile, "No enough memory for the bad block table pages");
    std::memset(p, 0xFF, m_page_sz_bytes);
  }
  m_blk_offset = 0;
  m_flashapi_p->SFValueGet(m_spec_func_offset, &m_blk_offset);
  if (m_style.selectTableBlock) {
    uint32_t n = NumBlocksProgGet();
    m_flashapi_p->BlockEnableSet(1, n - 1, 1);
    m_flashapi_p->BlockEnableSet(0, n - 1, 1);
    m_flashapi_p->BlockEnableCommit();
  }
}

uint32_t BBMgr_TechsonicTable::Room() const {
  // One block more than the bad-block maximum stays free: the table block
  // (or the first of the offset's blocks) takes a good block of its own, so
  // a socket with the maximum of bad blocks still holds every image block.
  return m_dev_blocks - m_blk_offset - m_blk_bad_max - 1;
}

uint32_t BBMgr_TechsonicTable::NumBlocksProgGet() {
  uint32_t x = Room();
  return (m_img_blocks < x ? m_img_blocks : x) + (HasTableBlock() ? 1 : 0);
}

uint32_t BBMgr_TechsonicTable::NumBlocksReadGet() {
  uint32_t x = Room();
  return m_img_blocks < x ? m_img_blocks : x;
}

void BBMgr_TechsonicTable::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (HasTableBlock() && logical == NumBlocksProgGet() - 1)
    BBMgr_Skip::BlockNumTranslate(0, phys, 0);
  else
    BBMgr_Skip::BlockNumTranslate(logical + m_blk_offset + 1, phys, 0);
}

void BBMgr_TechsonicTable::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                       ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  if (HasTableBlock() && block == NumBlocksProgGet() - 1) {
    // Every page of the table block, main and spare area, is the table page.
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) data[k] = m_tbl_page[k];
    return;
  }
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

uint32_t BBMgr_TechsonicTable::TableRoom() const {
  uint32_t page = m_page_sz_bytes > ListStart() ? (m_page_sz_bytes - ListStart()) / 2 : 0;
  uint32_t count = m_style.countBytes == 1 ? 0xFFu - 1 : 0xFFFFu - 1;
  return page < count ? page : count;
}

// Table page: 0-12 signature, 13 0x00, 14-15 0xFF 0xFF, then n + 1 (one byte,
// or two bytes low first), two 0x00 bytes, the n listed blocks as 16-bit
// numbers low byte first, 0xFF to the end of the page.
void BBMgr_TechsonicTable::BuildTable(int dut) {
  uint8_t* p = m_tbl_page[dut];
  std::memset(p, 0xFF, m_page_sz_bytes);
  std::memcpy(p, m_style.signature, 13);
  p[13] = 0x00;
  uint32_t n = m_bad_blk_listed[dut];
  uint32_t at = 16;
  p[at++] = uint8_t(n + 1);
  if (m_style.countBytes == 2) p[at++] = uint8_t((n + 1) >> 8);
  p[at++] = 0x00;
  p[at++] = 0x00;
  for (uint32_t i = 0; i < n; ++i, at += 2) {
    uint32_t b = m_bad_blk_list[dut][i].block;
    p[at] = uint8_t(b);
    p[at + 1] = uint8_t(b >> 8);
  }
}

int BBMgr_TechsonicTable::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  for (int k = 0; k < kDuts; ++k) {
    if (m_bad_blk_listed[k] > TableRoom()) {
      char text[96];
      std::snprintf(text, sizeof text, "Bad block table too long for its page on Skt%u: %u blocks, room for %u",
                    SocketNumChange(uint32_t(k) + 1), m_bad_blk_listed[k], TableRoom());
      if (SocketFail(k, text) == 0) result = 1;
      std::memset(m_tbl_page[k], 0xFF, m_page_sz_bytes);
      continue;
    }
    BuildTable(k);
  }
  return result;
}
