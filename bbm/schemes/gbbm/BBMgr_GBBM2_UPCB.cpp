#include "bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

const char* const BBMgr_GBBM2_UPCB::m_LPCB_location_str = "LPCB location in image file";

BBMgr_GBBM2_UPCB::~BBMgr_GBBM2_UPCB() { dbgprintf("BBMgr_GBBM2_UPCB: dtor\n"); }

void BBMgr_GBBM2_UPCB::ReadSettingsAfterAreas() {
  uint32_t v = 0;
  SFValueGetPrivate(m_LPCB_location_str, &v, __LINE__, kFile);
  static const char* const kLines[3] = {"m_LPCB_Location=0, Next block after UPCB#2",
                                        "m_LPCB_Location=1, Last block of device image",
                                        "m_LPCB_Location=2, Last block of device image (DLL handle)"};
  char line[64];
  if (v > 2) {
    std::snprintf(line, sizeof line, "Error: m_LPCB_Location = %d is larger than 2", static_cast<int>(v));
    v = 0;
  } else {
    std::snprintf(line, sizeof line, "%s", kLines[v]);
  }
  m_flashapi_p->EvtLogWrite(line);
  m_LPCB_Location = v;
}

// The LPCB taken from the image's last device block needs an image area of
// the whole device; without it the job would fail only at the LPCB, after
// the user blocks are programmed.
void BBMgr_GBBM2_UPCB::ReadSettingsLast() {
  if (m_LPCB_Location != 0 && m_img_blocks != m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "LPCB location in image file %u needs an image area of all %u device blocks, not %u",
            m_LPCB_Location, m_dev_blocks, m_img_blocks);
}

void BBMgr_GBBM2_UPCB::SpecialSpare(int s, uint8_t* page) {
  // Page numbers and code on 512-word pages of both bus widths.
  if (m_page_size == 512) return SetSpareAreaValues(page, SpareOf(page), static_cast<uint8_t>(s));
  GbbmFrame::SpecialSpare(s, page);
}

uint8_t* BBMgr_GBBM2_UPCB::WindowPage(uint64_t offset, const ImagePageInfo& info) const {
  if (!info.beg_data_p || !info.end_data_p || info.end_data_p < info.beg_data_p) return nullptr;
  const uint64_t start = static_cast<uint64_t>(info.beg_addr_hi) << 32 | info.beg_addr;
  const uint64_t len = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
  if (offset < start || offset - start > len || m_page_sz_bytes > len - (offset - start)) return nullptr;
  return info.beg_data_p + (offset - start);
}

void BBMgr_GBBM2_UPCB::PageDataGetExtra(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                        ImagePageInfo& info) {
  mode = DATA_MODE_COMMON;
  const uint64_t off = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_sz_bytes;
  const uint64_t end = static_cast<uint64_t>(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes;
  if (off >= end || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  uint8_t* p = WindowPage(off, info);
  if (!p) {
    // Outside the window: the host reads it into our own buffer; a page it
    // cannot serve whole is refused.
    if (!m_extra_page || off > 0xFFFFFFFFu) BBRaise(40, __LINE__, kFile, nullptr);
    void* buf = m_extra_page;
    if (m_flashapi_p->ImageDataRead(static_cast<uint32_t>(off), &buf, m_page_sz_bytes) != m_page_sz_bytes)
      BBRaise(40, __LINE__, kFile, nullptr);
    p = m_extra_page;
  }
  for (int k = 0; k < kDuts; ++k) data[k] = p;
}

void BBMgr_GBBM2_UPCB::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  if (m_LPCB_Location == 1 && block == m_user_blks + 2) {
    // The LPCB is read back to the image's last device block, which must lie
    // in the host's buffer: a read into our own would be lost.
    const uint64_t off = (static_cast<uint64_t>(m_dev_blocks - 1) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (page >= m_pages_per_blk || !(data = WindowPage(off, info))) BBRaise(40, __LINE__, kFile, nullptr);
    return;
  }
  BadBlockMgr::PageDataGetRead(block, page, data, info);
}

void BBMgr_GBBM2_UPCB::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                   ImagePageInfo& info) {
  if (block < m_user_blks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint32_t k = CtrlIndex(block, page);
  if (m_page_size == 512) return SmallPageGet(k, block, page, mode, data, info, -1);
  if (m_page_size != 1024 && m_page_size != 2048) PageSizeError(__LINE__);
  if (page >= 2) return HandOutFF(mode, data, true);
  if (page == 1) {
    for (int d = 0; d < kDuts; ++d) ComposeMapPage(m_large_page[d], Special(k == 2 ? 4 : 3, d));
    return HandOutPerDut(mode, data, m_large_page);
  }
  // Page 0: the image page with the header over its first two sectors.
  uint8_t* image[kDuts] = {};
  DATA_MODE_E imageMode;
  if (k == 2 && m_LPCB_Location != 0) PageDataGetExtra(m_dev_blocks - 1, 0, imageMode, image, info);
  else BadBlockMgr::PageDataGet(block, 0, imageMode, image, info);
  const bool swap = SwapRule();
  for (int d = 0; d < kDuts; ++d) {
    uint8_t* out = m_large_page[d];
    ComposeHeaderPage(out, image[0], Special(k == 2 ? 2 : 0, d));
    if (k != 1) continue;
    // UPCB#2's header copies name UPCB#1, in the byte order of the rest of
    // the header: low byte first, swapped with it on a 16-bit bus.
    for (uint32_t at : {10u, 522u}) {
      const uint32_t blk = m_ctrl_blk[0][d];
      out[at + (swap ? 1 : 0)] = static_cast<uint8_t>(blk);
      out[at + (swap ? 0 : 1)] = static_cast<uint8_t>(blk >> 8);
    }
  }
  HandOutPerDut(mode, data, m_large_page);
}

BB_SCHEME_REGISTER("Samsung GBBM2_UPCB", 0x1C, BBMgr_GBBM2_UPCB::Construct);
