#include "bbm/schemes/platform/MonahansNr.h"

#include <cstdio>
#include <cstring>

#include "bbm/ReservePool.h"
#include "bbm/schemes/platform/Monahans_BCH.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kForcedPages = 24;  // pages P - 24 .. P - 2 with the force flag (and the table page)
}  // namespace

MonahansNrBase::MonahansNrBase(BB_SCHEME_CTOR_PARAMS, const char* className, BBSource src)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_class(className), m_src(src), m_reserve_end(dev_blocks), m_reserve_start(0) {}

MonahansNrBase::~MonahansNrBase() {
  dbgprintf("%s: dtor\n", m_class);
  for (int i = 0; i < kDuts; ++i) {
    if (m_replace_blk[i]) m_flashapi_p->MemFree(m_replace_blk[i]);
    if (m_table_page[i]) m_flashapi_p->MemFree(m_table_page[i]);
  }
  if (m_scratch) m_flashapi_p->MemFree(m_scratch);
}

void MonahansNrBase::ReadSettings() {
  m_reserved_blks = MonReservedBlocksGet(m_flashapi_p, m_dev_blocks, m_mainarea_sz_bytes, m_src.line, m_src.file);
  uint32_t v = 0;
  m_update_ecc = m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &v) && v != 0;
  if (m_update_ecc) dbgprintf("Need to Update ECC field\n");
  ReadExtraSettings();
  m_force_ff = m_flashapi_p->SFValueGet("MON: Force filling FF to reserved bad block tables", &v) && v == 1;
  m_reserve_end = m_dev_blocks;
  if (m_flashapi_p->SFValueGet("MON: Next Block of Reserved Area", &v)) m_reserve_end = v;
  // Replacements below N - R would land on blocks the image walks, and
  // beyond the device they cannot be programmed.
  if (m_reserve_end > m_dev_blocks || m_reserve_end < m_reserved_blks ||
      m_reserve_end - m_reserved_blks < NumBlocksProgGet())
    BBRaise(553, m_src, "the value of 'MON: Next Block of Reserved Area' is over range!");
}

// The last R blocks of the device, whatever N is.
uint32_t MonahansNrBase::PoolFirst() const { return m_dev_blocks - m_reserved_blks; }

void MonahansNrBase::Initialize() {
  dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_class, int(m_dev_word_size));
  BadBlockMgr::Initialize();
  // The codes sit in a 64-byte spare behind a 2048-byte main area.
  if (m_spare_sz_bytes != kSpareBytes || m_mainarea_sz_bytes != kMainBytes)
    BBRaise(553, m_src, "Only Large page devices supportted by this BBM now");
  ReadSettings();

  const uint32_t first = PoolFirst();
  for (uint32_t b = first; b < first + m_reserved_blks && b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();

  for (int i = 0; i < kDuts; ++i) {
    if (m_replace_blk[i]) m_flashapi_p->MemFree(m_replace_blk[i]);
    if (m_table_page[i]) m_flashapi_p->MemFree(m_table_page[i]);
    m_replace_blk[i] = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(4u * (m_reserved_blks + 1)));
    m_table_page[i] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    if (!m_replace_blk[i] || !m_table_page[i]) BBRaise(553, m_src, "No Enough memory allocated\n");
    std::memset(m_table_page[i], 0xFF, m_page_sz_bytes);
  }
  if (!m_scratch) m_scratch = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
  if (!m_scratch) BBRaise(553, m_src, "No Enough memory allocated\n");
}

uint32_t MonahansNrBase::NumBlocksProgGet() {
  const uint32_t first = PoolFirst();
  return m_img_blocks < first ? m_img_blocks : first;
}

// The j-th listed bad block gets the (j + 1)-th unlisted block counting from
// the pool's search start; a bad block of the pool is passed over.
bool MonahansNrBase::Replace(int dut) {
  const BB_LIST_ENTRY* list = m_bad_blk_list[dut];
  const uint32_t n = m_bad_blk_listed[dut];
  if (m_search_down) return PoolPickDown(list, n, m_reserve_end, n, m_replace_blk[dut]);
  uint64_t c = m_reserve_start;
  uint32_t q = 0;  // the lowest listed block not below c
  for (uint32_t j = 0; j < n; ++j) {
    for (;; ++c) {
      while (q < n && list[q].block < c) ++q;
      if (c >= m_dev_blocks) return false;
      if (q == n || list[q].block != c) break;
    }
    m_replace_blk[dut][j] = uint32_t(c++);
  }
  return true;
}

void MonahansNrBase::BuildTable(int dut) {
  uint8_t* t = m_table_page[dut];
  std::memset(t, 0xFF, m_page_sz_bytes);
  if (m_dev_width != 8 && m_dev_width != 16) {
    dbgprintf("Not Supportted A\n");
    return;
  }
  // 16-bit little-endian words as the boot ROM reads them; an x16 page
  // buffer holds each bus word high byte first.
  const bool x16 = m_dev_width == 16;
  auto put = [&](uint32_t at, uint32_t v) {
    t[at + (x16 ? 1 : 0)] = uint8_t(v);
    t[at + (x16 ? 0 : 1)] = uint8_t(v >> 8);
  };
  const uint32_t n = m_bad_blk_listed[dut];
  put(0, 0x524E);  // "NR"
  put(2, n);
  const uint32_t poolFirst = m_reserve_end - m_reserved_blks;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t b = m_bad_blk_list[dut][j].block;
    put(4 + 4 * j, b);
    put(6 + 4 * j, b >= poolFirst ? 0xFFFF : m_replace_blk[dut][j]);
  }
}

int MonahansNrBase::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  int result = ScanChecks();
  for (int i = 0; i < kDuts; ++i) {
    const uint32_t n = m_bad_blk_listed[i];
    char text[112];
    text[0] = '\0';
    if (n > m_reserved_blks) {
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n),
                    int(SocketNumChange(uint32_t(i) + 1)), int(m_reserved_blks));
    } else if (!Replace(i)) {
      // The search runs down from the reserve's end or up from its start.
      std::snprintf(text, sizeof text, "Not enough good blocks for %d bad blocks %s block %u on DUT%d\n", int(n),
                    m_search_down ? "below" : "from", unsigned(m_search_down ? m_reserve_end : m_reserve_start),
                    int(SocketNumChange(uint32_t(i) + 1)));
    }
    if (text[0]) {
      // A dropped socket translates every block to itself.
      for (uint32_t j = 0; j < n && j <= m_reserved_blks; ++j) m_replace_blk[i][j] = m_bad_blk_list[i][j].block;
      std::memset(m_table_page[i], 0xFF, m_page_sz_bytes);
      if (SocketFail(i, text) == 0) result = 1;
      continue;
    }
    BuildTable(i);
  }
  return result;
}

void MonahansNrBase::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t /*start*/) {
  for (int i = 0; i < kDuts; ++i) {
    phys[i] = logical;
    const uint32_t n = m_bad_blk_listed[i] < m_reserved_blks ? m_bad_blk_listed[i] : m_reserved_blks;
    for (uint32_t j = 0; j < n; ++j)
      if (m_bad_blk_list[i][j].block == logical) {
        phys[i] = m_replace_blk[i][j];
        break;
      }
    if (phys[i] >= m_dev_blocks) BBRaise(40, m_src, nullptr);
  }
}

void MonahansNrBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, m_src, nullptr);
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || page + kForcedPages < m_pages_per_blk) return;
  if (page == m_pages_per_blk - 1) {
    const uint32_t tableBytes = 4 * m_reserved_blks + 4;
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (int i = 0; i < kDuts; ++i) {
      uint8_t* t = m_table_page[i];
      std::memcpy(t + tableBytes, image + tableBytes, m_page_sz_bytes - tableBytes);
      if (m_update_ecc) TablePageCode(t);
      data[i] = t;
    }
  } else if (m_force_ff) {
    mode = DATA_MODE_COMMON;
    for (int i = 0; i < kDuts; ++i) data[i] = nullptr;
  }
}

void MonahansNrBase::PutSectorCode(uint8_t* page, uint32_t s, const uint8_t* e, bool exchange) const {
  uint8_t* spare = page + m_mainarea_sz_bytes + 40 + 6 * s;
  for (int k = 0; k < 6; ++k) spare[k] = e[exchange ? k ^ 1 : k];
}

void MonahansNrBase::Code6Byte(uint8_t* page) const {
  for (uint32_t s = 0; s < m_mainarea_sz_bytes / 512; ++s) {
    uint8_t e[6];
    ECC_Monahans_6BYTE(page + 512 * s, e, uint8_t(m_dev_word_size));
    PutSectorCode(page, s, e, m_dev_width == 16);
  }
}

void MonahansNrBase::CodeLeftToChip(uint8_t* page) const {
  for (uint32_t s = 0; s < m_mainarea_sz_bytes / 512; ++s)
    std::memset(page + m_mainarea_sz_bytes + 16 * s + 8, 0xFF, 8);
}

void MonahansNrBase::BuildBootRomBch() {
  if (!BootRomBch().Encoder().Ready()) BBRaise(553, m_src, "No enough memory for the boot ROM's BCH tables");
}

// The 2080 bytes then the parity last byte first are the codeword's bit
// stream, so the code goes to spare 32..61 reversed (on x16 with the bytes
// of each bus word exchanged as well).
void MonahansNrBase::CodeBootRomBch(uint8_t* page, bool exchangeOnX16) {
  const bool x16 = m_dev_width == 16;
  const uint8_t* in = page;
  if (x16 && exchangeOnX16) {
    for (uint32_t k = 0; k < BCH::kDataBytes; k += 2) {
      m_scratch[k] = page[k + 1];
      m_scratch[k + 1] = page[k];
    }
    in = m_scratch;
  }
  uint8_t e[30];
  CalBootRomEcc(in, e);
  uint8_t* spare = page + m_mainarea_sz_bytes + 32;
  for (int t = 0; t < 30; ++t) spare[x16 ? t ^ 1 : t] = e[29 - t];
}
