// "WSP NAND Training" (0x94): user blocks (UBA) at the bottom, B + 2
// reserved blocks (RBA) at the top. Bad UBA blocks are replaced one to one
// by the reserve upward; the two highest good blocks take the table block
// copies (logical D - 1 and D - 2) the target's loader reads: next free
// reserve block, bit mask of the UBA, bad-block table, with a software
// Hamming code in the spare of each rebuilt page.
#include "bbm/schemes/platform/BBMgr_MTK_WSP.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "core/FlashProgAPI.h"
#include "platform/ose.h"

// The line and column pairs of the 256-byte Hamming core in another order.
void WspChunkParity(const uint8_t* chunk, uint32_t* p1, uint32_t* p0) {
  const uint32_t raw = EccParity256(chunk);
  *p1 = *p0 = 0;
  for (uint32_t b = 0; b < 11; ++b) {
    const uint32_t even = b < 3 ? 16 + 2 * b : 2 * (b - 3);  // the "bit clear" parity
    *p0 |= ((raw >> even) & 1u) << b;
    *p1 |= ((raw >> (even + 1)) & 1u) << b;
  }
}

// Chunk j at o = 8 + 16 (j / 2) + 4 (j % 2): P1 at o, P0 at o + 2, each
// 16-bit little-endian.
void WspUpdateEccLargeBlk(const uint8_t* page, uint8_t* spare) {
  for (uint32_t j = 0; j < 8; ++j) {
    uint32_t p1, p0;
    WspChunkParity(page + 256 * j, &p1, &p0);
    uint8_t* o = spare + 8 + 16 * (j / 2) + 4 * (j % 2);
    o[0] = uint8_t(p1);
    o[1] = uint8_t(p1 >> 8);
    o[2] = uint8_t(p0);
    o[3] = uint8_t(p0 >> 8);
  }
}

class BBMgr_MTK_WSP : public BadBlockMgr {
 public:
  explicit BBMgr_MTK_WSP(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_MTK_WSP::ctor\n");
  }
  ~BBMgr_MTK_WSP() override {
    dbgprintf("BBMgr_MTK_WSP: dtor\n");
    FreeBuffers();
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK_WSP>(params); }

  void Initialize() override {
    uint32_t bbt = 0, mask = 0;
    SFValueGetPrivate("Bad Block Table Size", &bbt, __LINE__, BB_SRC_FILE);
    SFValueGetPrivate("Bit Mask Table Size", &mask, __LINE__, BB_SRC_FILE);
    dbgprintf("m_usBBTSize = %u\n", bbt);
    dbgprintf("m_usBitMaskSize = %u\n", mask);
    const uint32_t D = m_dev_blocks;
    // The table's entries and the next-reserve field are 16-bit, and the
    // RBA must lie inside the device.
    if (bbt > 0xFFFF || static_cast<uint64_t>(bbt) + 2 > D)
      BBRaise(553, __LINE__, BB_SRC_FILE, "Bad Block Table Size %u does not fit a device of %u blocks", bbt, D);
    m_usBBTSize = bbt;
    m_usBitMaskSize = mask;
    m_rbaSize = bbt + 2;
    m_rbaStart = D - m_rbaSize;
    m_ubaStart = 0;
    m_blk_bad_max = bbt;
    BadBlockMgr::Initialize();
    const uint32_t M = m_mainarea_sz_bytes;
    m_pageBytes = m_page_sz_bytes;
    if (mask > M) BBRaise(553, __LINE__, BB_SRC_FILE, "Bit Mask Table Size %u exceeds a page's %u main bytes", mask, M);
    if (M < 2 || 4 + (static_cast<uint64_t>(bbt) + M / 2 - 1) / (M / 2) > m_pages_per_blk)
      BBRaise(553, __LINE__, BB_SRC_FILE, "A bad-block table of %u bytes needs more pages than a block has", bbt);
    if (D < m_img_blocks) BBRaise(553, __LINE__, BB_SRC_FILE, "Image blks exceed device blks");
    // The RBA ends the device; it must leave the user area's start below it.
    if (m_rbaStart <= m_ubaStart) BBRaise(553, __LINE__, BB_SRC_FILE, "UBA start block is in RBA area.");
    // The table blocks come from the image's last two blocks.
    if (m_img_blocks != D)
      BBRaise(553, __LINE__, BB_SRC_FILE, "The image must cover the whole device: %u of %u blocks", m_img_blocks, D);
    m_ubaBlocks = m_img_blocks - m_rbaSize;
    FreeBuffers();
    for (int k = 0; k < kDuts; ++k) {
      m_bbt[k] = new (std::nothrow) uint8_t[bbt ? bbt : 1];
      m_bitMask[k] = new (std::nothrow) uint8_t[mask ? mask : 1];
      m_pageBuf[k] = new (std::nothrow) uint8_t[m_pageBytes];
      if (!m_bbt[k] || !m_bitMask[k] || !m_pageBuf[k])
        BBRaise(545, __LINE__, BB_SRC_FILE, "No memory for the table block buffers");
      std::memset(m_bbt[k], 0xFF, bbt);
      std::memset(m_bitMask[k], 0xFF, mask);
      std::memset(m_pageBuf[k], 0xFF, m_pageBytes);
    }
    for (uint32_t b = m_rbaStart; b < D - 2; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableSet(1, D - 2, 1);
    m_flashapi_p->BlockEnableSet(1, D - 1, 1);
    m_flashapi_p->BlockEnableCommit();
  }

  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
  // Both table copies, logical D - 1 and D - 2: written at the first pass
  // whatever the host's window covers.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_dev_blocks - 1 - index; }
  uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t) override {
    return m_page_size + (m_prog_spare || block >= m_ubaBlocks ? m_spare_size : 0);
  }
  uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
    return m_page_size + (m_prog_spare == 1 ? m_spare_size : 0);
  }

  int BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return 1;
    return CalculateReplacementBlks() ? 1 : 0;
  }
  void NewImageDataNotify() override {}

  virtual bool CalculateReplacementBlks() {  // 44
    bool result = false;
    const uint32_t D = m_dev_blocks;
    for (int s = 0; s < kDuts; ++s) {
      std::memset(m_bitMask[s], 0xFF, m_usBitMaskSize);
      uint32_t u = D - 1;
      while (u > 0 && BlockListed(s, u)) --u;
      m_tableBlk[s][0] = u;
      do --u;
      while (u > 0 && BlockListed(s, u));
      m_tableBlk[s][1] = u;
      m_nextReserve[s] = m_rbaStart;
      uint32_t ubaBad = 0;
      bool unmasked = false;
      BB_LIST_ENTRY* list = m_bad_blk_list[s];
      for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) {
        const uint32_t b = list[i].block;
        if (b >= m_rbaStart) {
          list[i].aux = b;
          continue;
        }
        while (BlockListed(s, m_nextReserve[s])) ++m_nextReserve[s];
        if (b / 8 < m_usBitMaskSize)
          m_bitMask[s][b / 8] = static_cast<uint8_t>(m_bitMask[s][b / 8] & ~(1u << (b % 8)));
        else
          unmasked = true;
        list[i].aux = m_nextReserve[s]++;
        ++ubaBad;
      }
      char text[112];
      text[0] = '\0';
      if (!(m_nextReserve[s] - 1 < m_tableBlk[s][1]))
        std::snprintf(text, sizeof text, "Bad block Table overflow : %u bad blocks on DUT%d \n", m_bad_blk_listed[s],
                      s + 1);
      else if (2 * ubaBad > m_usBBTSize)
        std::snprintf(text, sizeof text, "Bad block Table overflow : %u bad user blocks on DUT%d, room for %u\n",
                      ubaBad, s + 1, m_usBBTSize / 2);
      else if (unmasked)
        std::snprintf(text, sizeof text, "Bad block beyond the %u-byte bit mask on DUT%d\n", m_usBitMaskSize, s + 1);
      if (text[0]) {
        if (SocketFail(s, text) == 0) result = true;
        continue;
      }
      // 16-bit little-endian numbers of the bad UBA blocks in list order,
      // 0xFF behind the last.
      std::memset(m_bbt[s], 0xFF, m_usBBTSize);
      uint32_t at = 0;
      for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i)
        if (list[i].block < m_rbaStart) {
          m_bbt[s][at++] = uint8_t(list[i].block);
          m_bbt[s][at++] = uint8_t(list[i].block >> 8);
        }
    }
    return result;
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    const uint32_t D = m_dev_blocks;
    if (logical >= NumBlocksProgGet()) BBRaise(40, __LINE__, BB_SRC_FILE, nullptr);
    if (logical < m_ubaBlocks) {
      uint32_t e = logical + m_ubaStart;
      if (m_ubaStart <= m_rbaStart && m_rbaStart <= e) e += m_rbaSize;
      for (int s = 0; s < kDuts; ++s) {
        if (e >= D) BBRaise(553, __LINE__, BB_SRC_FILE, "effective block number exceeds device size");
        phys[s] = e;
        for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i)
          if (m_bad_blk_list[s][i].block == e) phys[s] = m_bad_blk_list[s][i].aux;
      }
      return;
    }
    // The reserve is never programmed: its logical blocks have no place.
    if (logical < D - 2) BBRaise(40, __LINE__, BB_SRC_FILE, nullptr);
    for (int s = 0; s < kDuts; ++s) phys[s] = m_tableBlk[s][logical == D - 1 ? 0 : 1];
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const uint32_t D = m_dev_blocks;
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, BB_SRC_FILE, nullptr);
    if (block < m_ubaBlocks) {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
      return;
    }
    if (block < D - 2) BBRaise(40, __LINE__, BB_SRC_FILE, nullptr);
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t half = m_mainarea_sz_bytes / 2;
    const uint32_t tablePages = (m_usBBTSize + half - 1) / half;
    if (page != 0 && !(page >= 3 && page < 4 + tablePages)) return;
    if (page == 3) dbgprintf("Make BitMaskTable : blk = %u, page = %u\n", block, page);
    if (page >= 4) dbgprintf("Make BadBlkTable : blk = %u, page = %u\n", block, page);
    const uint8_t* image = data[0];
    const bool x16 = m_dev_width == 16;
    const uint32_t M = m_mainarea_sz_bytes;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) {
      uint8_t* buf = m_pageBuf[s];
      std::memcpy(buf, image, m_pageBytes);
      if (x16) SwapPairs(buf);
      if (page == 0) {
        // Bytes 12-13: the next free reserve block, 16-bit little-endian.
        buf[12] = uint8_t(m_nextReserve[s]);
        buf[13] = uint8_t(m_nextReserve[s] >> 8);
      } else if (page == 3) {
        std::memcpy(buf, m_bitMask[s], m_usBitMaskSize);
      } else {
        const uint32_t from = (page - 4) * half;
        const uint32_t n = m_usBBTSize - from < half ? m_usBBTSize - from : half;
        std::memcpy(buf, m_bbt[s] + from, n);
      }
      // The code covers 2048 main bytes and spare up to byte 63.
      if (M == 2048 && m_pageBytes - M == 64) WspUpdateEccLargeBlk(buf, buf + M);
      if (x16) SwapPairs(buf);
      data[s] = buf;
    }
  }

 private:
  void SwapPairs(uint8_t* p) const {
    for (uint32_t i = 0; i + 1 < m_pageBytes; i += 2) {
      const uint8_t t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    }
  }
  void FreeBuffers() {
    for (int k = 0; k < kDuts; ++k) {
      delete[] m_bbt[k];
      delete[] m_bitMask[k];
      delete[] m_pageBuf[k];
      m_bbt[k] = m_bitMask[k] = m_pageBuf[k] = nullptr;
    }
  }

  uint32_t m_rbaStart = 0, m_rbaSize = 0, m_ubaStart = 0;
  uint32_t m_usBitMaskSize = 0, m_usBBTSize = 0;
  uint32_t m_pageBytes = 0;
  uint32_t m_nextReserve[kDuts] = {};
  uint32_t m_ubaBlocks = 0;
  uint8_t* m_bbt[kDuts] = {};
  uint8_t* m_bitMask[kDuts] = {};
  uint8_t* m_pageBuf[kDuts] = {};
  uint32_t m_tableBlk[kDuts][2] = {};
};

BB_SCHEME_REGISTER("WSP NAND Training", 0x94, BBMgr_MTK_WSP::Construct);
