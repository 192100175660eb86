// "Lexmark RBA style" (0xDE): the top R blocks are the reserve; the k-th
// listed bad block is replaced by N - 1 - k. Block 0 records the work: a
// media header patched into page 0 and the (bad, replacement) table in page
// 30 (512-byte pages) or 63 (2048-byte pages), each sector with its spare
// code. At power-up the table can stand in for the factory marks.
#include "bbm/schemes/rba/BBMgr_Lexmark_RBA.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {

const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kEntriesAt = 176;     // in the header page
constexpr uint32_t kReadBackSlots = 64;  // table entries read at power-up
constexpr uint32_t kCodeBytes = 16;

// Row k, entry x: the register change of byte x followed by k zero bytes
// (row 0 the usual byte table), so that eight bytes take eight independent
// look-ups.
struct CrcTables {
  uint16_t t[8][256];
  constexpr CrcTables() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0x8408u : c >> 1;
      t[0][i] = static_cast<uint16_t>(c);
    }
    for (int k = 1; k < 8; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = static_cast<uint16_t>(t[k - 1][i] >> 8 ^ t[0][t[k - 1][i] & 0xFF]);
  }
};
constexpr CrcTables kCrc;

}  // namespace

uint16_t LexmarkCrc16(const uint8_t* d, uint32_t n) {
  const auto& t = kCrc.t;
  uint32_t crc = 0xFFFF;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t c = crc ^ (d[i] | uint32_t(d[i + 1]) << 8);
    crc = t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][d[i + 2]] ^ t[4][d[i + 3]] ^ t[3][d[i + 4]] ^ t[2][d[i + 5]] ^
          t[1][d[i + 6]] ^ t[0][d[i + 7]];
  }
  for (; i < n; ++i) crc = crc >> 8 ^ t[0][(crc ^ d[i]) & 0xFF];
  return static_cast<uint16_t>(crc);
}

void GenerateECCandCRC_512(const uint8_t* sector, uint32_t* ecc, uint8_t* crcLow) {
  // The ~a half is a XORed with 0xFFF once per set bit.
  const uint32_t v = EccSetBitAddresses(EccParity512(sector));
  const uint32_t a = v & 0xFFF;
  const uint32_t inv = (v >> 12 ? 0xFFFu : 0u) ^ a;
  *ecc = inv << 16 | a;
  *crcLow = static_cast<uint8_t>(LexmarkCrc16(sector, 512));
}

class BBMgrLexmarkRBA : public RbaFrame {
 public:
  explicit BBMgrLexmarkRBA(BB_SCHEME_CTOR_PARAMS) : RbaFrame(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgrLexmarkRBA: ctor\n");
    m_rsv_blocks = m_blk_bad_max;
    m_rsv_next_blk = m_dev_blocks;
    for (int32_t& t : m_tbl_read) t = -1;
  }
  ~BBMgrLexmarkRBA() override {
    dbgprintf("BBMgrLexmarkRBA: dtor\n");
    for (int k = 0; k < kDuts; ++k) {
      for (void* p : {static_cast<void*>(m_repl_blk_p[k]), static_cast<void*>(m_hdr_page_p[k]),
                      static_cast<void*>(m_special_page_p[k])})
        if (p) m_flashapi_p->MemFree(p);
    }
    if (m_BadBlockInfo_p) m_flashapi_p->MemFree(m_BadBlockInfo_p);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrLexmarkRBA>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
  uint32_t NumBlocksProgGet() override {
    const uint32_t top = m_dev_blocks - m_rsv_blocks;
    return m_img_blocks < top ? m_img_blocks : top;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGetRead(block, page, data, info);
  }
  int BadBlocksReadNotify() override;
  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override {
    for (int32_t& t : m_tbl_read) t = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
  }
  int BB_TableQueryPage(int index, int& block, int& page) override {
    if (index != 0) return 0;
    block = 0;
    page = static_cast<int>(TablePage());
    return 1;
  }
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
  int BB_TableGetNumPages() override { return 1; }
  int BB_GetBadBlockInfo(uint8_t* scanTable) override {
    if (!scanTable || !m_BadBlockInfo_p) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    for (int k = 0; k < kDuts; ++k)
      if ((active & (1u << k)) && m_tbl_read[k] != 0) return 0;
    std::memcpy(scanTable, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
  }
  int ErrorBitsAllowedPerSector(int block) override {
    if (m_no_err_start <= block && block < m_no_err_start + m_no_err_blocks) return 0;
    return ErrorBitsAllowedPerPage(block);
  }
  int TotallyErrorBitsAllowedInBlock(int /*block*/) override { return m_max_err_bits_blk; }

  // Slot 44: replacements followed while they are listed themselves.
  virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

 private:
  bool Small() const { return m_mainarea_sz_bytes == 512; }
  uint32_t TablePage() const { return Small() ? 30 : 63; }
  uint32_t TableAt() const { return Small() ? 0 : 1024; }  // main byte of the entries
  uint32_t CodeAt() const { return Small() ? 0 : 32; }     // spare byte of the table sector's code
  int Find(int dut, uint32_t block) const {
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i)
      if (m_bad_blk_list[dut][i].block == block) return static_cast<int>(i);
    return -1;
  }
  // One 32-bit value in the swap mode's byte order.
  void PutSwapped(uint8_t* p, uint32_t v) const {
    if (m_swap_mode == 2) {
      PutLe32(p, v);
    } else if (m_swap_mode == 1) {
      PutLe16(p, v >> 16);
      PutLe16(p + 2, v);
    } else {
      PutBe32(p, v);
    }
  }
  uint32_t GetSwapped(const uint8_t* p) const {
    if (m_swap_mode == 2) return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (m_swap_mode == 1) return static_cast<uint32_t>(p[0] | p[1] << 8) << 16 | (p[2] | p[3] << 8);
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }
  // The sector's 16-byte spare code, computed over its 4-byte-reversed copy.
  static void SectorCode(const uint8_t* sector, uint8_t* code) {
    uint8_t r[512];
    for (uint32_t i = 0; i < 512; i += 4)
      for (uint32_t j = 0; j < 4; ++j) r[i + j] = sector[i + 3 - j];
    uint32_t ecc = 0;
    uint8_t crc = 0;
    GenerateECCandCRC_512(r, &ecc, &crc);
    // 00, the CRC's low byte x3, the Hamming value LE x3.
    code[0] = 0x00;
    code[1] = code[2] = code[3] = crc;
    for (uint32_t c = 0; c < 3; ++c) PutLe32(code + 4 + 4 * c, ecc);
  }
  void* Alloc(uint32_t bytes) {
    void* p = m_flashapi_p->MemAlloc(bytes);
    if (!p) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    return p;
  }

  uint32_t m_rsv_blocks = 0;
  uint32_t m_rsv_next_blk = 0;
  uint32_t m_swap_mode = 2;
  uint8_t* m_hdr_page_p[kDuts] = {};
  uint32_t* m_repl_blk_p[kDuts] = {};
  uint32_t m_manuf_id = 0xFF, m_dev_id = 0xFF;
  uint32_t m_tbl_offset = 0;
  int32_t m_tbl_read[kDuts];
  uint8_t* m_BadBlockInfo_p = nullptr;
  uint8_t* m_special_page_p[kDuts] = {};
  int32_t m_max_err_bits_blk = -1, m_no_err_start = 0, m_no_err_blocks = 0;
  bool m_dut_ok[kDuts] = {};  // replacements and header built
};

void BBMgrLexmarkRBA::Initialize() {
  BadBlockMgr::Initialize();
  const uint32_t D = m_dev_blocks;
  m_manuf_id = m_dev_id = 0xFF;
  m_rsv_blocks = m_blk_bad_max;
  if (!m_flashapi_p->SFValueGet("Lex: Manufactory ID", &m_manuf_id))
    BBRaise(553, __LINE__, kFile, "Missed Special Feature 'Lex: Manufactory ID'");
  if (!m_flashapi_p->SFValueGet("Lex: Device ID", &m_dev_id))
    BBRaise(553, __LINE__, kFile, "Missed Special Feature 'Lex: Device ID'");
  if (!m_flashapi_p->SFValueGet("Lex: Number of Reserved blocks", &m_rsv_blocks))
    BBRaise(553, __LINE__, kFile, "Missed Special Feature 'Lex: Number of Reserved blocks'");
  if (m_rsv_blocks > D) BBRaise(553, __LINE__, kFile, "the value of 'Lex: Number of Reserved blocks' is over range!");
  m_rsv_next_blk = D;
  m_flashapi_p->SFValueGet("Lex: Next Block of Reserved Area", &m_rsv_next_blk);
  m_swap_mode = 2;
  m_flashapi_p->SFValueGet("Lex: Data Swap Mode", &m_swap_mode);
  uint32_t v = 0xFFFFFFFFu;
  m_flashapi_p->SFValueGet("Max Error Bits Per Block", &v);
  m_max_err_bits_blk = static_cast<int32_t>(v);
  v = 0;
  m_flashapi_p->SFValueGet("No Error Bits Area: Start Block", &v);
  m_no_err_start = static_cast<int32_t>(v);
  v = 0;
  m_flashapi_p->SFValueGet("No Error Bits Area: Num Blocks", &v);
  m_no_err_blocks = static_cast<int32_t>(v);

  // Only these two page sizes have a header offset and a table page.
  if (m_mainarea_sz_bytes != 512 && m_mainarea_sz_bytes != 2048)
    BBRaise(552, __LINE__, kFile, "Main areas of %u bytes have no table page: 512 or 2048 bytes needed",
            m_mainarea_sz_bytes);
  if (m_spare_sz_bytes < CodeAt() + kCodeBytes || m_pages_per_blk <= TablePage())
    BBRaise(552, __LINE__, kFile, "Pages of %u spare bytes, %u a block hold no table page", m_spare_sz_bytes,
            m_pages_per_blk);
  // The power-up read-back holds 64 entries.
  if (m_rsv_blocks > kReadBackSlots)
    BBRaise(553, __LINE__, kFile, "'Lex: Number of Reserved blocks' of %u exceeds the table's %u entries",
            m_rsv_blocks, kReadBackSlots);
  // Replacements N - R .. N - 1 must lie on the device, above the programmed blocks.
  if (m_rsv_next_blk > D || m_rsv_next_blk - m_rsv_blocks < NumBlocksProgGet() || m_rsv_next_blk < m_rsv_blocks)
    BBRaise(553, __LINE__, kFile,
            "'Lex: Next Block of Reserved Area' %u: replacements %u - 1 .. down by %u leave the device or meet the "
            "programmed blocks",
            m_rsv_next_blk, m_rsv_next_blk, m_rsv_blocks);

  char text[96];
  int n = std::snprintf(text, sizeof text, "Only #%d error-bits allowed at maximum per block\n", m_max_err_bits_blk);
  MgrLogMsg(text, n);
  n = std::snprintf(text, sizeof text, "#%d Block(s) from #%d DO NOT allow error-bits\n", m_no_err_blocks,
                    m_no_err_start);
  MgrLogMsg(text, n);
  m_tbl_offset = Small() ? 15360 : 130048;
  for (uint32_t b = D - m_rsv_blocks; b < D; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();
  for (int k = 0; k < kDuts; ++k) {
    if (!m_repl_blk_p[k]) m_repl_blk_p[k] = static_cast<uint32_t*>(Alloc(4 * (m_rsv_blocks ? m_rsv_blocks : 1)));
    if (!m_hdr_page_p[k]) m_hdr_page_p[k] = static_cast<uint8_t*>(Alloc(m_page_sz_bytes));
    if (!m_special_page_p[k]) m_special_page_p[k] = static_cast<uint8_t*>(Alloc(m_page_sz_bytes));
    std::memset(m_hdr_page_p[k], 0xFF, m_page_sz_bytes);
  }
  if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(D ? D : 1));
  if (!m_BadBlockInfo_p) BBRaise(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
  std::memset(m_BadBlockInfo_p, 0, D);
}

int BBMgrLexmarkRBA::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  int result = 0;
  const uint32_t D = m_dev_blocks, P = NumBlocksProgGet();
  for (int k = 0; k < kDuts; ++k) {
    m_dut_ok[k] = false;
    const uint32_t n = m_bad_blk_listed[k];
    const unsigned skt = static_cast<unsigned>(SocketNumChange(k + 1));
    char text[112];
    if (n > m_rsv_blocks) {
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n), int(skt),
                    int(m_rsv_blocks));
      if (SocketFail(k, text) == 0) result = 1;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) m_repl_blk_p[k][i] = m_rsv_next_blk - 1 - i;  // the list ascends
    // A programmed block must end on a good block within the device.
    bool lost = false;
    for (uint32_t i = 0; i < n && !lost; ++i) {
      if (m_bad_blk_list[k][i].block >= P) continue;
      uint32_t p = m_bad_blk_list[k][i].block;
      for (uint32_t step = 0; step <= n && !lost; ++step) {
        const int at = Find(k, p);
        if (at < 0) break;
        p = m_repl_blk_p[k][at];
        lost = step == n;
      }
      lost = lost || p >= D;
    }
    if (lost) {
      std::snprintf(text, sizeof text, "No good replacement block in the reserved area on DUT%u \n", skt);
      if (SocketFail(k, text) == 0) result = 1;
      continue;
    }
    // Header fields at their offsets, entries from 176, in the swap mode.
    uint8_t* h = m_hdr_page_p[k];
    std::memset(h, 0xFF, m_page_sz_bytes);
    const uint32_t perBlock = m_page_size * m_pages_per_blk;
    PutSwapped(h + 68, (m_manuf_id & 0xFF) | (m_dev_id & 0xFF) << 8);
    PutSwapped(h + 72, perBlock);
    PutSwapped(h + 76, D * perBlock);
    PutSwapped(h + 104, m_blk_bad_max);
    PutSwapped(h + 108, m_tbl_offset & 0x00FFFFFFu);
    PutSwapped(h + 132, m_mainarea_sz_bytes);
    for (uint32_t i = 0; i < n; ++i)
      PutSwapped(h + kEntriesAt + 4 * i, (m_bad_blk_list[k][i].block & 0xFFFF) << 16 | (m_repl_blk_p[k][i] & 0xFFFF));
    m_dut_ok[k] = true;
  }
  return result;
}

void BBMgrLexmarkRBA::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t /*start*/) {
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    uint32_t p = logical;
    if (!m_dut_ok[k]) {  // a failed socket: nothing goes there
      phys[k] = p;
      continue;
    }
    for (uint32_t step = 0; step <= m_bad_blk_listed[k]; ++step) {
      const int at = Find(k, p);
      if (at < 0) break;
      p = m_repl_blk_p[k][at];
    }
    if ((p >= m_dev_blocks || Find(k, p) >= 0) && (active & (1u << k)))
      BBRaise(40, __LINE__, kFile, "Block %u translates to %u on DUT%u, not a good device block", logical, p,
              static_cast<unsigned>(SocketNumChange(k + 1)));
    phys[k] = p;
  }
}

void BBMgrLexmarkRBA::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
    BBRaise(40, __LINE__, kFile, "Page %u of block %u lies outside the image", page, block);
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || (page != 0 && page != TablePage())) return;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k) {
    if (!m_dut_ok[k]) {
      data[k] = nullptr;
      continue;
    }
    uint8_t* s = m_special_page_p[k];
    const uint8_t* h = m_hdr_page_p[k];
    std::memcpy(s, image, m_page_sz_bytes);
    uint32_t sector = 0;
    if (page == 0) {
      std::memcpy(s + 68, h + 68, 12);
      std::memcpy(s + 104, h + 104, 8);
      std::memcpy(s + 132, h + 132, 4);
    } else {
      // All read-back slots: the entries, 0xFF past them (an image byte
      // there would read back as a bad block).
      sector = TableAt();
      std::memcpy(s + sector, h + kEntriesAt, 4 * kReadBackSlots);
    }
    SectorCode(s + sector, s + m_mainarea_sz_bytes + (page == 0 ? 0 : CodeAt()));
    data[k] = s;
  }
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int index, uint16_t** pages) {
  if (index != 0 || !pages || !m_BadBlockInfo_p) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    if (!(active & (1u << k)) || !pages[k] || !m_hdr_page_p[k]) continue;
    uint8_t* h = m_hdr_page_p[k];
    std::memset(h, 0xFF, m_page_sz_bytes);
    BBTable_Flexmemcpy(h, reinterpret_cast<uint8_t*>(pages[k]), m_page_size + m_spare_size, 0);
    BBMgr_SwapEndian(h, m_page_sz_bytes, nullptr, 0);
    // Trusted only with its code right and every entry on the device; a
    // blank or foreign page leaves the DUT unread.
    const uint8_t* sector = h + TableAt();
    uint8_t code[kCodeBytes];
    SectorCode(sector, code);
    if (std::memcmp(code, h + m_mainarea_sz_bytes + CodeAt(), kCodeBytes) != 0) continue;
    bool sound = true;
    for (uint32_t e = 0; e < kReadBackSlots && sound; ++e) {
      const uint32_t v = GetSwapped(sector + 4 * e);
      const uint32_t bad = v >> 16, repl = v & 0xFFFF;
      if (bad == 0xFFFF) continue;
      sound = bad < m_dev_blocks && repl < m_dev_blocks;
    }
    if (!sound) continue;
    for (uint32_t e = 0; e < kReadBackSlots; ++e) {
      const uint32_t bad = GetSwapped(sector + 4 * e) >> 16;
      if (bad == 0xFFFF) continue;
      m_BadBlockInfo_p[bad] |= static_cast<uint8_t>(1u << k);
    }
    // The entries, for reference, where BadBlocksReadNotify keeps its own.
    std::memmove(h + kEntriesAt, sector, 4 * kReadBackSlots);
    m_tbl_read[k] = 0;
  }
  return 1;
}

BB_SCHEME_REGISTER("Lexmark RBA style", 0xDE, BBMgrLexmarkRBA::Construct);
