// "Samsung Windows CE style": a BBFI table of one 16-bit unit per device
// block in the last good block T, bad blocks replaced downward from T - 1,
// and the image shifted by one page: image page 0 in page 0 of the table
// block, every other device page the image page after its own position.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaFrame.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}  // namespace

class BBMgr_SamMS : public RbaFrame {
 public:
  using RbaFrame::RbaFrame;
  ~BBMgr_SamMS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SamMS>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override {
    const uint32_t n = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < n ? m_img_blocks : n;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

  // Byte position of block b's unit in a table buffer.
  uint32_t GetPointerToBlockInBBFI(uint32_t b) const {
    return 2 * (1 + b + m_spare_size * ((b + 1) / m_page_size));
  }

 private:
  uint8_t* Alloc(uint8_t*& p, uint32_t bytes);
  uint32_t TableLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
  uint16_t Entry(int dut, uint32_t b) const {
    const uint8_t* u = m_table[dut] + GetPointerToBlockInBBFI(b);
    return static_cast<uint16_t>(u[0] | u[1] << 8);
  }

  uint32_t m_T[kDuts] = {};
  uint32_t m_K[kDuts] = {};
  uint32_t m_table_pages = 0;
  uint8_t* m_table[kDuts] = {};
  uint8_t* m_first_page = nullptr;
  uint8_t* m_read_ahead = nullptr;
  uint8_t* m_spare_template = nullptr;
  uint8_t* m_ff_page = nullptr;
};

BBMgr_SamMS::~BBMgr_SamMS() {
  dbgprintf("BBMgr_SamMS: dtor\n");
  for (uint8_t* p : {m_first_page, m_read_ahead, m_spare_template, m_ff_page})
    if (p) m_flashapi_p->MemFree(p);
  for (uint8_t* p : m_table)
    if (p) m_flashapi_p->MemFree(p);
}

uint8_t* BBMgr_SamMS::Alloc(uint8_t*& p, uint32_t bytes) {
  if (!p) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
  if (!p) BBRaise(553, __LINE__, kFile, "No memory for %u bytes of the BBFI table's buffers", bytes);
  return p;
}

void BBMgr_SamMS::Initialize() {
  // The units are 16-bit bus words, and every block's unit must fit the
  // table's m_pages_per_blk - 1 pages.
  const uint64_t lastUnit = 1ull + (m_dev_blocks ? m_dev_blocks - 1 : 0) +
                            static_cast<uint64_t>(m_spare_size) * (m_dev_blocks / (m_page_size ? m_page_size : 1));
  const uint32_t unitsPerPage = m_page_size + m_spare_size ? m_page_size + m_spare_size : 1;
  if (m_dev_width != 16)
    BBRaise(552, __LINE__, kFile, "The BBFI table needs a 16-bit bus, the device has %u bits", m_dev_width);
  const uint64_t pages = lastUnit / unitsPerPage + 1;
  if (m_pages_per_blk < 2) BBRaise(553, __LINE__, kFile, "Bad pBFFI");
  if (pages > m_pages_per_blk - 1)
    BBRaise(552, __LINE__, kFile, "The BBFI table needs %u pages, a block has %u with the image's first page",
            static_cast<unsigned>(pages), m_pages_per_blk);
  if (static_cast<uint64_t>(m_blk_bad_max) + 1 >= m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "Maximum of %u bad blocks leaves no user block on %u blocks", m_blk_bad_max,
            m_dev_blocks);
  m_table_pages = m_pages_per_blk - 1;
  Alloc(m_first_page, m_page_sz_bytes);
  Alloc(m_read_ahead, m_page_sz_bytes);
  Alloc(m_spare_template, m_spare_size * m_dev_word_size);
  Alloc(m_ff_page, m_page_sz_bytes);
  std::memset(m_ff_page, 0xFF, m_page_sz_bytes);
  void* dst = m_first_page;
  if (m_flashapi_p->ImageDataRead(0, &dst, m_page_sz_bytes) != m_page_sz_bytes)
    BBRaise(553, __LINE__, kFile, "The image's first page of %u bytes could not be read", m_page_sz_bytes);
  std::memcpy(m_spare_template, m_first_page + m_page_size * m_dev_word_size, m_spare_size * m_dev_word_size);
  for (int k = 0; k < kDuts; ++k) {
    Alloc(m_table[k], m_table_pages * m_page_sz_bytes);
    std::memset(m_table[k], 0xFF, m_table_pages * m_page_sz_bytes);
    m_T[k] = m_dev_blocks - 1;
  }
  BadBlockMgr::Initialize();
}

int BBMgr_SamMS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  const uint32_t D = m_dev_blocks, M = m_blk_bad_max;
  bool refused = false;
  for (int k = 0; k < kDuts; ++k) {
    char text[80];
    std::snprintf(text, sizeof text, "Number of bad blocks exceeds maximum on dut%d",
                  static_cast<int>(SocketNumChange(static_cast<uint32_t>(k) + 1)));
    uint8_t* table = m_table[k];
    uint32_t K = 0;
    std::memset(table, 0xFF, m_table_pages * m_page_sz_bytes);
    uint32_t T = D - 1;
    while (BlockListed(k, T) && T > D - M - 2) {
      ++K;
      --T;
    }
    m_T[k] = T;
    if (K >= M) {
      if (SocketFail(k, text) == 0) refused = true;
      continue;
    }
    // Bad blocks take the good blocks below the table block, downward.
    uint32_t R = T - 1;
    for (uint32_t b = 0; b < D; ++b) {
      if (!BlockListed(k, b)) continue;
      ++K;
      while (BlockListed(k, R & 0xFFFFu) && K <= M) {
        --R;
        ++K;
      }
      PutLe16(table + GetPointerToBlockInBBFI(b), R);
      --R;
    }
    m_K[k] = K;
    if (K >= M && SocketFail(k, text) == 0) refused = true;
    // Unit 0: the count; the spare of each full page: the template with
    // the make_ecc_512 code of its first 512 main bytes at bytes 8-10.
    PutLe16(table, K);
    const uint32_t units = m_page_size + m_spare_size;
    const uint32_t last = GetPointerToBlockInBBFI(D - 1) / 2;
    for (uint32_t p = 0; p < m_table_pages && p * units + m_page_size - 1 <= last; ++p) {
      uint8_t* page = table + p * m_page_sz_bytes;
      uint8_t* spare = page + m_page_size * m_dev_word_size;
      std::memcpy(spare, m_spare_template, m_spare_size * m_dev_word_size);
      make_ecc_512(page);
      std::memcpy(spare + 8, ecc_gen, 3);
    }
  }
  return refused ? 1 : 0;
}

void BBMgr_SamMS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= NumBlocksProgGet()) BBRaise(40, __LINE__, kFile, nullptr);
  for (int k = 0; k < kDuts; ++k) {
    if (logical == TableLogical()) {
      phys[k] = m_T[k];
      continue;
    }
    const uint16_t e = m_table[k] ? Entry(k, logical) : 0xFFFF;
    phys[k] = e == 0xFFFF ? logical : e;
  }
}

void BBMgr_SamMS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  if (!m_table[0]) BBRaise(32, __LINE__, kFile, "not intialized");
  if (block == TableLogical()) {
    // The same logical block on every socket, whichever block T is.
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) data[k] = page == 0 ? m_first_page : m_table[k] + (page - 1) * m_page_sz_bytes;
    return;
  }
  if (page + 1 < m_pages_per_blk) return BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
  // The last page: the first image page of the next block, from the window
  // or read ahead; past the image area it is 0xFF.
  mode = DATA_MODE_COMMON;
  const uint64_t next = block + 1ull;
  for (int k = 0; k < kDuts; ++k) data[k] = m_ff_page;
  if (next >= m_img_blocks) return;
  const uint64_t off = next * m_pages_per_blk * m_page_sz_bytes;
  const uint8_t* beg = info.beg_data_p;
  const uint64_t have = (beg && info.end_data_p >= beg) ? static_cast<uint64_t>(info.end_data_p - beg) + 1 : 0;
  if (off >= info.beg_addr && off - info.beg_addr + m_page_sz_bytes <= have)
    return BadBlockMgr::PageDataGet(static_cast<uint32_t>(next), 0, mode, data, info);
  void* dst = m_read_ahead;
  if (off > 0xFFFFFFFFu || m_flashapi_p->ImageDataRead(static_cast<uint32_t>(off), &dst, m_page_sz_bytes) != m_page_sz_bytes)
    BBRaise(553, __LINE__, kFile, "Image page at byte %llu could not be read", static_cast<unsigned long long>(off));
  for (int k = 0; k < kDuts; ++k) data[k] = m_read_ahead;
}

BB_SCHEME_REGISTER("Samsung Windows CE style", 0x10, BBMgr_SamMS::Construct);
