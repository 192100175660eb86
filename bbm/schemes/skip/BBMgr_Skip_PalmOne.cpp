// "Skip PalmOne": skipping, with page 15 of logical block 0 replaced on each
// socket by a page listing the socket's bad blocks, protected by a CRC-32 in
// the spare area. More than two bad blocks among blocks 0-3 fail a socket.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

using skippages::PutLe32;

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Skip_PalmOne : public BadBlockMgr {
 public:
  static constexpr uint32_t kListPage = 15;
  static constexpr uint32_t kMagicStart = 0xBAADFACE;
  static constexpr uint32_t kMagicEnd = 0xCAFEDEAF;

  // The mark offset belongs to the page geometry and is asked for (slot 14)
  // before Initialize runs: 0 on a 2048-word main area, else 5.
  BBMgr_Skip_PalmOne(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    m_bb_mark_offset = page_size == 2048 ? 0 : 5;
  }
  ~BBMgr_Skip_PalmOne() override {
    dbgprintf("BBMgr_Skip_PalmOne: dtor\n");
    for (auto& n : m_list_count) n = 0;
    m_list_page.Release(m_flashapi_p);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_PalmOne>(params); }

  void Initialize() override {
    crc32_init();
    for (auto& n : m_list_count) n = 0;
    // A whole page in bytes, also on a 16-bit bus.
    if (!m_list_page.Allocate(m_flashapi_p, m_page_sz_bytes, 0xFF))
      BBRaise(545, __LINE__, kFile, "No enough memory for the bad block list pages");
    BadBlockMgr::Initialize();
  }

  uint32_t NumBlocksProgGet() override {
    uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // The skip translation from block 0 for every socket, active or not.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (int k = 0; k < kDuts; ++k) phys[k] = logical;
    for (int k = 0; k < kDuts; ++k) {
      uint64_t p = SkipWalk(k, logical, 0);
      if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
      phys[k] = uint32_t(p);
    }
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (MapBlocks()) result = 1;
    return result;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block != 0 || page != kListPage) {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
      return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) {
      BuildListPage(k);
      data[k] = m_list_page[k];
    }
  }

  // Direct (non-reflected) CRC-32, polynomial 0x04C11DB7, with the first four
  // bytes loaded inverted and no zero bytes appended.
  static uint32_t calc_crc(const uint8_t* buf, uint32_t length) {
    if (length < 4) return 0;
    uint32_t r = ~(uint32_t(buf[0]) << 24 | uint32_t(buf[1]) << 16 | uint32_t(buf[2]) << 8 | buf[3]);
    for (uint32_t i = 4; i < length; ++i) r = ((r << 8) | buf[i]) ^ crctab[r >> 24];
    return ~r;
  }

 private:
  static void crc32_init() {
    for (uint32_t t = 0; t < 256; ++t) {
      uint32_t c = t << 24;
      for (int i = 0; i < 8; ++i) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      crctab[t] = c;
    }
  }

  // Entries the main area holds between the two magics and the count.
  uint32_t ListRoom() const { return m_mainarea_sz_bytes >= 12 ? (m_mainarea_sz_bytes - 12) / 4 : 0; }

  // Reports sockets with more than two bad blocks among blocks 0-3 (one
  // report for each beyond the second) and those whose list does not fit the
  // page; non-zero when the host ends the job.
  int MapBlocks() {
    int result = 0;
    for (int k = 0; k < kDuts; ++k) {
      uint32_t skt = SocketNumChange(uint32_t(k) + 1);
      char text[96];
      int early = 0;
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
        if (m_bad_blk_list[k][i].block < 4 && ++early > 2) {
          std::snprintf(text, sizeof text, "Too many early bad blocks on Skt%d", skt);
          if (SocketFail(k, text) == 0) result = 1;
        }
      m_list_count[k] = m_bad_blk_listed[k];
      if (m_list_count[k] > ListRoom()) {
        std::snprintf(text, sizeof text, "Bad block list too long for its page on Skt%u: %u blocks, room for %u", skt,
                      m_list_count[k], ListRoom());
        if (SocketFail(k, text) == 0) result = 1;
        m_list_count[k] = ListRoom();
      }
    }
    return result;
  }

  // List page, little-endian u32 fields from byte 0: start magic, count n,
  // the n listed blocks, end magic; 0xFF to the end of the page. The CRC of
  // the main area goes to spare bytes 1-4 with mark offset 0, else to spare
  // bytes 0-3, low byte first.
  void BuildListPage(int dut) {
    uint8_t* p = m_list_page[dut];
    std::memset(p, 0xFF, m_page_sz_bytes);
    uint32_t n = m_list_count[dut];
    PutLe32(p, kMagicStart);
    PutLe32(p + 4, n);
    for (uint32_t j = 0; j < n; ++j) PutLe32(p + 8 + 4 * j, m_bad_blk_list[dut][j].block);
    PutLe32(p + 8 + 4 * n, kMagicEnd);
    uint32_t crc = calc_crc(p, m_mainarea_sz_bytes);
    uint32_t at = m_mainarea_sz_bytes + (m_bb_mark_offset == 0 ? 1 : 0);
    if (at + 4 <= m_page_sz_bytes) PutLe32(p + at, crc);
  }

  static uint32_t crctab[256];
  skippages::DutPages m_list_page;
  uint32_t m_list_count[kDuts] = {0, 0, 0, 0};
};

uint32_t BBMgr_Skip_PalmOne::crctab[256];

BB_SCHEME_REGISTER("Skip PalmOne", 0x27, BBMgr_Skip_PalmOne::Construct);
