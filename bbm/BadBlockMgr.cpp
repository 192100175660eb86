#include "bbm/BadBlockMgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/DeviceTypes.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

const char* const kFile = BB_SRC_FILE;

const char* SpareAreaName(uint32_t v) {
  static const char* const kNames[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field",
                                       "ecc imx31"};
  return v < sizeof kNames / sizeof kNames[0] ? kNames[v] : "unkonw option";
}

// Appends to a text buffer without running past its end.
void Append(char* buf, size_t len, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void Append(char* buf, size_t len, const char* fmt, ...) {
  size_t used = std::strlen(buf);
  if (used + 1 >= len) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf + used, len - used, fmt, ap);
  va_end(ap);
}

}  // namespace

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* api, uint8_t width, uint32_t die_area_start,
                         uint32_t die_data_start, uint32_t die_area_end, uint32_t die_data_end,
                         uint32_t dev_user_max, uint32_t bb_mark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_area_start(die_area_start),
      m_die_data_start(die_data_start),
      m_dev_user_max(dev_user_max),
      m_die_area_end(die_area_end),
      m_die_data_end(die_data_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(page_size),
      m_mainarea_sz_words(page_size),
      m_spare_size(spare_size),
      m_full_page_size(page_size + spare_size),
      m_mainarea_sz_bytes((page_size * width) >> 3),
      m_spare_sz_bytes((spare_size * width) >> 3),
      m_full_page_sz_bytes((width / 8u) * (page_size + spare_size)),
      m_page_sz_bytes((width / 8u) * (page_size + spare_size)),
      m_dev_word_size(width / 8u),
      m_dev_width(width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(0),
      m_flashapi_p(api),
      m_bad_blk_list{nullptr, nullptr, nullptr, nullptr},
      m_bb_table(nullptr),
      m_bad_blk_listed{0, 0, 0, 0},
      m_bad_blk_found{0, 0, 0, 0},
      m_bb_mark_offset(bb_mark_offset),
      m_post_info_cnt(0),
      m_bad_blk_cap(0) {}

BadBlockMgr::~BadBlockMgr() {
  dbgprintf("BadBlockMgr: dtor\n");
  FreeLists();
}

uint32_t BadBlockMgr::GetPreProgBlock(uint32_t index, uint32_t* phys) {
  if (index >= OwnLogicalBlockCount()) return 0xFFFFFFFFu;
  const uint32_t logical = OwnLogicalBlockGet(index);
  BlockNumTranslate(logical, phys);
  return logical;
}

uint32_t BadBlockMgr::OwnBlocksGet(int dut, uint32_t* blocks, uint32_t max) {
  const uint32_t n = OwnLogicalBlockCount();
  if (dut < 0 || dut >= kDuts) return 0;
  for (uint32_t i = 0; i < n && i < max; ++i) {
    uint32_t phys[kDuts] = {0, 0, 0, 0};
    BlockNumTranslate(OwnLogicalBlockGet(i), phys);
    blocks[i] = phys[dut];
  }
  return n;
}

void BadBlockMgr::FreeLists() {
  for (auto& list : m_bad_blk_list) {
    ose::heap_free(list);
    list = nullptr;
  }
  ose::heap_free(m_bb_table);
  m_bb_table = nullptr;
  m_bad_blk_cap = 0;
}

void BadBlockMgr::BBRaise(uint32_t code, uint16_t line, const char* file, const char* fmt, ...) {
  char msg[256];
  const char* text = nullptr;
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    text = msg;
  }
  if (m_flashapi_p) m_flashapi_p->ErrorRaise(code, line, file, text);
  ExcErrorMsg(code, line, file, text);
}

void BadBlockMgr::BBRaise(uint32_t code, BBSource at, const char* fmt, ...) {
  char msg[256];
  if (!fmt) BBRaise(code, at.line, at.file, nullptr);
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  BBRaise(code, at.line, at.file, "%s", msg);
}

void BadBlockMgr::RequireInitialized(uint16_t line) const {
  if (!m_initialized) ExcErrorMsg(32, line, kFile, "not intialized");
}

void BadBlockMgr::Initialize() {
  m_needed_good_blk_start = 0;
  m_needed_good_blk_size = 0;
  m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_needed_good_blk_start);
  m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_needed_good_blk_size);
  // Summed wide: a start near 2^32 must not wrap into range.
  if (static_cast<uint64_t>(m_needed_good_blk_start) + m_needed_good_blk_size > m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "NeededGoodBlock area exceeds device size.");

  m_prog_spare = 1;
  uint32_t spare = 0;
  if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
    char line[64];
    std::snprintf(line, sizeof line, "Spare Area settings = %s", SpareAreaName(spare));
    m_flashapi_p->EvtLogWrite(line);
    dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other handling\n");
  }
  dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

  // A list never needs more entries than the device has blocks, whatever
  // maximum a job or a scheme asks for.
  FreeLists();
  uint32_t cap = (m_blk_bad_max < m_dev_blocks ? m_blk_bad_max : m_dev_blocks) + 1;
  for (auto& list : m_bad_blk_list) {
    list = static_cast<BB_LIST_ENTRY*>(ose::heap_alloc(sizeof(BB_LIST_ENTRY) * cap));
    if (list) std::memset(list, 0, sizeof(BB_LIST_ENTRY) * cap);
  }
  m_bb_table = static_cast<uint32_t*>(ose::heap_alloc(sizeof(uint32_t) * cap));
  if (m_bb_table) std::memset(m_bb_table, 0, sizeof(uint32_t) * cap);
  for (auto* list : m_bad_blk_list)
    if (!list || !m_bb_table) {
      FreeLists();
      BBRaise(545, __LINE__, kFile, "No enough memory for the bad block lists (%u entries)", cap);
    }
  m_bad_blk_cap = cap;
  for (int k = 0; k < kDuts; ++k) m_bad_blk_listed[k] = m_bad_blk_found[k] = 0;
  m_post_info_cnt = 0;
  m_initialized = 1;
}

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
  return m_page_size + (m_prog_spare == 1 ? m_spare_size : 0);
}

void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                              ImagePageInfo& info) {
  mode = DATA_MODE_COMMON;
  uint64_t offset = (static_cast<uint64_t>(block) * m_pages_per_blk + page) * m_page_sz_bytes;
  uint64_t imageEnd = static_cast<uint64_t>(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes;
  if (offset >= imageEnd) BBRaise(40, __LINE__, kFile, nullptr);
  if (block > NumBlocksProgGet() && block > NumBlocksReadGet()) BBRaise(40, __LINE__, kFile, nullptr);
  if (page > m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);

  // The page must lie wholly inside the window: neither before its first
  // byte nor past its last.
  uint64_t windowStart = (static_cast<uint64_t>(info.beg_addr_hi) << 32) | info.beg_addr;
  if (!info.beg_data_p || !info.end_data_p || info.end_data_p < info.beg_data_p || offset < windowStart)
    BBRaise(40, __LINE__, kFile, nullptr);
  uint64_t windowLen = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
  uint64_t rel = offset - windowStart;
  if (rel > windowLen || m_page_sz_bytes > windowLen - rel) BBRaise(40, __LINE__, kFile, nullptr);

  uint8_t* p = info.beg_data_p + rel;
  for (int k = 0; k < kDuts; ++k) data[k] = p;
}

void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  DATA_MODE_E mode;
  uint8_t* ptrs[kDuts];
  BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
  data = ptrs[0];
}

int BadBlockMgr::ReportBadBlock(uint16_t dutMask, uint32_t block) {
  RequireInitialized(__LINE__);
  for (int k = 0; k < kDuts; ++k) {
    if (!(dutMask & (1u << k))) continue;
    uint32_t& listed = m_bad_blk_listed[k];
    if (listed <= m_blk_bad_max && listed < m_bad_blk_cap) {
      m_bad_blk_list[k][listed] = {block, 0};
      ++listed;
    }
    ++m_bad_blk_found[k];
  }
  return 0;
}

void BadBlockMgr::NewDevicesNotify() {
  RequireInitialized(__LINE__);
  for (int k = 0; k < kDuts; ++k) {
    std::memset(m_bad_blk_list[k], 0, sizeof(BB_LIST_ENTRY) * m_bad_blk_cap);
    m_bad_blk_listed[k] = 0;
    m_bad_blk_found[k] = 0;
  }
}

int BadBlockMgr::SocketFail(int dut, const char* text, uint16_t data) {
  m_flashapi_p->EvtLogWrite(text);
  return m_flashapi_p->SocketFailReport(READ, static_cast<uint8_t>(1u << dut), 0, data);
}

int BadBlockMgr::BadBlocksReadNotify() {
  int result = 0;
  uint64_t areaStart = m_needed_good_blk_start;
  uint64_t areaEnd = areaStart + m_needed_good_blk_size;
  for (int k = 0; k < kDuts; ++k) {
    uint32_t skt = SocketNumChange(static_cast<uint32_t>(k) + 1);
    char text[96];
    text[0] = '\0';
    if (m_bad_blk_listed[k] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "To many bad blocks on Skt%u, need:%u blocks", skt,
                    m_bad_blk_listed[k] + 1);
      m_bad_blk_listed[k] = m_blk_bad_max;
    } else {
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
        uint32_t b = m_bad_blk_list[k][i].block;
        if (b == 0) {
          std::snprintf(text, sizeof text, "Block 0 is bad on Skt%u", skt);
          break;
        }
        if (b >= areaStart && b < areaEnd) {
          std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%u", skt);
          break;
        }
      }
    }
    if (text[0] && SocketFail(k, text) == 0) result = 1;
  }
  return result;
}

void BadBlockMgr::PostBadBlockInfo() {
  ++m_post_info_cnt;
  uint32_t most = 0;
  for (uint32_t n : m_bad_blk_listed) most = n > most ? n : most;
  // Room for the widest block number, a blank and a comma per entry.
  size_t len = 12u * most + 60u;
  char* text = static_cast<char*>(ose::heap_alloc(len));
  if (!text) BBRaise(545, __LINE__, kFile, "No enough memory for the bad block report");
  uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    std::memset(text, 0, len);
    std::snprintf(text, len, "Skt%u bad blocks= ", SocketNumChange(static_cast<uint32_t>(k) + 1));
    if (!(active & (1u << k))) {
      Append(text, len, "<disabled> ");
    } else {
      Append(text, len, "<%2u>", m_bad_blk_found[k]);
      if (m_bad_blk_found[k] > m_bad_blk_listed[k]) Append(text, len, " found(only %2u listed)", m_bad_blk_listed[k]);
    }
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
      if (std::strlen(text) + 6 >= len) {
        ose::heap_free(text);
        ExcErrorMsg(32, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
      }
      Append(text, len, " %u,", m_bad_blk_list[k][i].block);
    }
    if (len > static_cast<size_t>(kEvtLineMax))
      MgrLogMsg(text, static_cast<int>(len));
    else
      m_flashapi_p->EvtLogWrite(text);
  }
  ose::heap_free(text);
}

int BadBlockMgr::MgrLogMsg(const char* text, int bufLen) {
  if (!text) return 0;
  if (bufLen <= 0 || !text[0]) {
    m_flashapi_p->EvtLogWrite(text);
    return 1;
  }
  size_t n = 0;
  while (n < static_cast<size_t>(bufLen) && text[n]) ++n;
  char line[kEvtLineMax + 1];
  int lines = 0;
  size_t pos = 0;
  while (pos < n) {
    size_t take = n - pos;
    if (take > static_cast<size_t>(kEvtLineMax)) {
      // Cut after the last comma of the window; a window without one is cut
      // at its full width.
      take = kEvtLineMax;
      for (size_t c = pos + kEvtLineMax - 1; c > pos; --c)
        if (text[c] == ',') {
          take = c - pos + 1;
          break;
        }
    }
    std::memcpy(line, text + pos, take);
    line[take] = '\0';
    m_flashapi_p->EvtLogWrite(line);
    ++lines;
    pos += take;
  }
  return lines;
}

uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t maxBytes) {
  // An empty text is 0; blanks and a line end around the number are not
  // part of it. Anything else, or a size past 32 bits (it would wrap below
  // the limits checked next), is refused.
  const char* info = m_flashapi_p->JobInfoStringGet(18);
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  uint64_t size = 0;
  const char* p = info ? info : "";
  while (blank(*p)) ++p;
  const bool empty = *p == '\0';
  bool digits = false;
  for (; *p >= '0' && *p <= '9' && size <= 0xFFFFFFFFu; ++p, digits = true)
    size = size * 10 + static_cast<uint32_t>(*p - '0');
  while (blank(*p)) ++p;
  if (!empty && (!digits || *p || size > 0xFFFFFFFFu))
    BBRaise(553, __LINE__, kFile, "Invalid user data image size in job information: \"%.100s\"",
            info ? info : "(none)");
  uint32_t sz = static_cast<uint32_t>(size);
  const char* kFmt = "%s (%u bytes provided, %u bytes max)";
  if (m_dev_user_max == 0) {
    if (sz > maxBytes)
      BBRaise(41, __LINE__, kFile, kFmt, "User data image size exceeds maximum available size", sz, maxBytes);
    return sz;
  }
  if (sz > m_dev_user_max)
    BBRaise(41, __LINE__, kFile, kFmt,
            "Whole user data image size exceeds whole maximum available size on the devic", sz, m_dev_user_max);
  uint32_t dieData = m_die_data_end - m_die_data_start;
  uint32_t dieArea = m_die_area_end - m_die_area_start;
  if (dieData > dieArea)
    BBRaise(41, __LINE__, kFile, kFmt,
            "User data image size for the Die exceeds maximum available size on the Die", dieData, dieArea);
  if (dieArea > maxBytes)
    BBRaise(41, __LINE__, kFile, kFmt,
            "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme",
            dieArea, maxBytes);
  return sz;
}

uint64_t BadBlockMgr::SkipWalk(int dut, uint32_t logical, uint32_t start) const {
  const BB_LIST_ENTRY* list = m_bad_blk_list[dut];
  uint32_t listed = m_bad_blk_listed[dut];
  uint64_t lo = start;
  uint64_t p = logical;
  for (;;) {
    uint32_t j = 0;
    for (uint32_t i = 0; i < listed; ++i)
      if (list[i].block >= lo && list[i].block <= p) ++j;
    if (j == 0) return p;
    lo = p + 1;
    p += j;
  }
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t* phys, uint32_t start) {
  for (int k = 0; k < kDuts; ++k) phys[k] = logical;
  uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    uint64_t p = SkipWalk(k, logical, start);
    if (p >= m_dev_blocks && (active & (1u << k))) BBRaise(40, __LINE__, kFile, nullptr);
    phys[k] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
  }
}

bool BadBlockMgr::BlockListed(int dut, uint32_t block) const {
  for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i)
    if (m_bad_blk_list[dut][i].block == block) return true;
  return false;
}

uint32_t BadBlockMgr::ListedInRange(int dut, uint32_t first, uint32_t last) const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) {
    uint32_t b = m_bad_blk_list[dut][i].block;
    if (b >= first && b <= last) ++n;
  }
  return n;
}

bool BadBlockMgr::ImageBlockHasData(uint32_t logical, uint8_t* page) {
  const uint32_t P = m_page_sz_bytes;
  for (uint32_t pg = 0; pg < m_pages_per_blk; ++pg) {
    const uint64_t at = (uint64_t(logical) * m_pages_per_blk + pg) * P;
    if (at > 0xFFFFFFFFu) return false;
    void* dst = page;
    uint32_t got = m_flashapi_p->ImageDataRead(uint32_t(at), &dst, P);
    if (got == 0 || !dst) return false;
    if (got > P) got = P;
    const uint8_t* d = static_cast<const uint8_t*>(dst);
    for (uint32_t i = 0; i < got; ++i)
      if (d[i] != 0xFF) return true;
  }
  return false;
}

uint64_t BadBlockMgr::NextGoodBlock(int dut, uint64_t from) const {
  while (from <= 0xFFFFFFFFu && BlockListed(dut, static_cast<uint32_t>(from))) ++from;
  return from;
}

uint64_t BadBlockMgr::KthGoodBelow(int dut, uint64_t limit, uint32_t k) const {
  for (uint64_t b = limit; b-- > 0;)
    if (!BlockListed(dut, static_cast<uint32_t>(b)) && k-- == 0) return b;
  return kNoGoodBlock;
}

uint64_t BadBlockMgr::SkipMapRange(int dut, uint32_t* map, uint32_t firstLogical, uint32_t lastLogical,
                                   uint32_t firstPhys) const {
  uint64_t cand = firstPhys;
  for (uint64_t l = firstLogical; l <= lastLogical; ++l) {
    cand = NextGoodBlock(dut, cand);
    map[l] = cand < m_dev_blocks ? static_cast<uint32_t>(cand) : 0xFFFFFFFFu;
    ++cand;
  }
  return cand;
}

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width) {
  if (!src) BBRaise(553, __LINE__, kFile, "wrong parameters 1\n");
  if (!dst) dst = src;
  if (width == 0) width = static_cast<uint8_t>(8 * m_dev_word_size);
  if (n == 0) n = m_page_sz_bytes;
  switch (width) {
    case 8:
      if (dst != src) std::memmove(dst, src, n);
      return;
    case 16:
      if (n % 2) BBRaise(553, __LINE__, kFile, "wrong parameters A\n");
      for (uint32_t i = 0; i < n; i += 2) {
        uint8_t b0 = src[i], b1 = src[i + 1];
        dst[i] = b1;
        dst[i + 1] = b0;
      }
      return;
    case 32:
      if (n % 4) BBRaise(553, __LINE__, kFile, "wrong parameters A\n");
      for (uint32_t i = 0; i < n; i += 4) {
        uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2], b3 = src[i + 3];
        dst[i] = b3;
        dst[i + 1] = b2;
        dst[i + 2] = b1;
        dst[i + 3] = b0;
      }
      return;
    default:
      BBRaise(553, __LINE__, kFile, "wrong parameters 2\n");
  }
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n, uint8_t width) {
  if (width == 0) width = static_cast<uint8_t>(8 * m_dev_word_size);
  if (n == 0) n = m_page_size + m_spare_size;
  if (!dst || !src || (width != 8 && width != 16)) BBRaise(553, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
  // src is an array of n 16-bit words; the bytes come from the word values.
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t w;
    std::memcpy(&w, src + 2u * i, sizeof w);
    if (width == 8) {
      dst[i] = static_cast<uint8_t>(w & 0xFF);
    } else {
      dst[2u * i] = static_cast<uint8_t>(w >> 8);
      dst[2u * i + 1] = static_cast<uint8_t>(w & 0xFF);
    }
  }
}

uint32_t BadBlockMgr::GetBadBlockTable(uint32_t dut, uint32_t** table) {
  if (!table) ExcErrorMsg(32, __LINE__, kFile, "assert failed: pBBTable != NULL");
  if (dut >= static_cast<uint32_t>(MAX_SOCKET_NUM)) ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
  RequireInitialized(__LINE__);
  std::memset(m_bb_table, 0, sizeof(uint32_t) * m_bad_blk_cap);
  for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) m_bb_table[i] = m_bad_blk_list[dut][i].block;
  *table = m_bb_table;
  return m_bad_blk_listed[dut];
}

int BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
  int r = m_flashapi_p->SFValueGet(name, value);
  if (r) return r;
  char msg[100];
  std::snprintf(msg, sizeof msg, "Missing parameter: %s", name);
  BBRaise(553, line, file, "%s", msg);
}

void BadBlockMgr::DeleteObj() {
  this->~BadBlockMgr();
  LM_Phapi::AlignedBufFree(this);
}

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
  void* p = LM_Phapi::AlignedBufGet(static_cast<unsigned int>(size));
  // Only without a registered host does the buffer answer null; nothing may
  // be built there then.
  if (!p) ExcErrorMsg(31, __LINE__, kFile, "no room for the bad block scheme object");
  return p;
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }
