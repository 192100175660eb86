// "Skip HCC EFFS": skipping, with the last page of logical block 0 replaced
// on each socket by a page listing the socket's bad blocks for the HCC
// flash file system, with its CRC and check word. The layout is that of a
// 2048-byte main area with at least 12 spare bytes; other pages are refused.
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

using skippages::PutLe16;
using skippages::PutLe32;

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMain = 2048;
constexpr uint32_t kListAt = 10;
}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
 public:
  BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS)
      : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_page_bytes(m_dev_word_size * (m_page_size + m_spare_size)) {}
  ~BBMgr_Skip_HCC_EFFS() override {
    dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
    m_list_page.Release(m_flashapi_p);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_HCC_EFFS>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMain || m_spare_sz_bytes < 12)
      BBRaise(553, __LINE__, kFile, "Skip HCC EFFS needs pages of 2048 main and at least 12 spare bytes, not %u + %u",
              m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (!m_list_page.Allocate(m_flashapi_p, m_page_bytes, 0xFF))
      BBRaise(545, __LINE__, kFile, "No enough memory for the bad block list pages");
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block != 0 || page != m_pages_per_blk - 1) {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
      return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) data[k] = m_list_page[k];
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int k = 0; k < kDuts; ++k)
      if (!BuildListPage(k)) {
        char text[96];
        std::snprintf(text, sizeof text, "Bad block list too long for its page on Skt%u: %u blocks, room for %u",
                      SocketNumChange(uint32_t(k) + 1), m_bad_blk_listed[k], ListRoom());
        if (SocketFail(k, text) == 0) result = 1;
      }
    return result;
  }

  // CRC of the list: 32-bit register from 1, bits of each byte from bit 0,
  // shifted right with 0x84088000 fed back; no final XOR.
  static uint32_t CalculateECC_Page63_CRC32(uint8_t* out, const uint8_t* data, uint32_t length) {
    uint32_t crc = 1;
    if (data)
      for (uint32_t i = 0; i < length; ++i) crc = CRC32Helper(crc, data[i]);
    PutLe32(out, crc);
    return crc;
  }
  static uint32_t CRC32Helper(uint32_t crc, uint8_t byte) {
    for (int b = 0; b < 8; ++b, byte >>= 1) crc = ((crc ^ byte) & 1) ? (crc >> 1) ^ 0x84088000u : crc >> 1;
    return crc;
  }
  // Check word: XOR of (g << 16) | (0xFFFF - g) over every set bit g (g = 8 x
  // byte offset + bit number).
  static uint32_t CalculateECC_SpareArea(uint8_t* out, const uint8_t* data, uint32_t length) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < length; ++i)
      for (uint32_t b = 0; b < 8; ++b)
        if (data[i] & (1u << b)) {
          uint32_t g = 8 * i + b;
          word ^= (g << 16) | (0xFFFFu - g);
        }
    PutLe32(out, word);
    return word;
  }

 private:
  uint32_t ListRoom() const { return (kMain - kListAt) / 2; }

  // Page: 0-3 42 23 1A BB; 4-7 CRC of bytes 8-2047; 8-9 count n; from 10 the
  // n listed blocks (u16); 0xFF to 2047; spare 4-7 the check word of bytes
  // 0-2047; spare 8-11 53 74 98 78; all fields low byte first, the rest 0xFF.
  // False (and an erased page) when the list does not fit.
  bool BuildListPage(int dut) {
    uint8_t* p = m_list_page[dut];
    std::memset(p, 0xFF, m_page_bytes);
    uint32_t n = m_bad_blk_listed[dut];
    if (n > ListRoom()) return false;
    static const uint8_t kHead[4] = {0x42, 0x23, 0x1A, 0xBB};
    static const uint8_t kTail[4] = {0x53, 0x74, 0x98, 0x78};
    std::memcpy(p, kHead, 4);
    std::memcpy(p + kMain + 8, kTail, 4);
    PutLe16(p + 8, n);
    for (uint32_t k = 0; k < n; ++k) PutLe16(p + kListAt + 2 * k, m_bad_blk_list[dut][k].block);
    CalculateECC_Page63_CRC32(p + 4, p + 8, kMain - 8);
    CalculateECC_SpareArea(p + kMain + 4, p, kMain);
    return true;
  }

  uint32_t m_page_bytes;
  skippages::DutPages m_list_page;
};

BB_SCHEME_REGISTER("Skip HCC EFFS", 0xA6, BBMgr_Skip_HCC_EFFS::Construct);
