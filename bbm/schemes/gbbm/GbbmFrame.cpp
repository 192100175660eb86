#include "bbm/schemes/gbbm/GbbmFrame.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccGen3.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// The word-index parities come from each word's own parity, the bit-position
// parities from the XOR of all words; both are linear, so one pass does.
void ECC_GenM(const uint8_t* s, uint8_t* out) {
  uint32_t all = 0;    // XOR of the 256 words
  uint32_t index = 0;  // XOR of the indices of the words with odd parity
  uint32_t odd = 0;    // number of such words, mod 2
  for (uint32_t w = 0; w < 256; ++w) {
    uint32_t v = static_cast<uint32_t>(s[2 * w]) << 8 | s[2 * w + 1];
    all ^= v;
    uint32_t p = v ^ (v >> 8);
    p ^= p >> 4;
    p ^= p >> 2;
    p ^= p >> 1;
    if (p & 1u) {
      index ^= w;
      odd ^= 1u;
    }
  }
  uint32_t code = 0;
  for (uint32_t b = 0; b < 8; ++b) {
    uint32_t set = (index >> b) & 1u;  // parity of the odd words with bit b set
    code |= (set ^ odd) << (2 * b) | set << (2 * b + 1);
  }
  static const uint32_t kPosMask[4] = {0xAAAAu, 0xCCCCu, 0xF0F0u, 0xFF00u};
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t one = all & kPosMask[c], zero = all & ~kPosMask[c] & 0xFFFFu;
    uint32_t p1 = 0, p0 = 0;
    for (; one; one &= one - 1) p1 ^= 1u;
    for (; zero; zero &= zero - 1) p0 ^= 1u;
    code |= p0 << (16 + 2 * c) | p1 << (17 + 2 * c);
  }
  code = ~code;
  out[0] = static_cast<uint8_t>(code);
  out[1] = static_cast<uint8_t>(code >> 8);
  out[2] = static_cast<uint8_t>(code >> 16);
}

const char* const GbbmFrame::m_OS_startblk_str = "OS: Start block";
const char* const GbbmFrame::m_OS_numblks_str = "OS: Number of blocks";
const char* const GbbmFrame::m_unlocked_start_str = "Unlocked area: Start block";
const char* const GbbmFrame::m_part_format_str = "Partition Table Format start size";

GbbmFrame::GbbmFrame(BB_SCHEME_CTOR_PARAMS, const Design& design)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_design(design) {}

GbbmFrame::~GbbmFrame() {
  FreePages();
  ose::heap_free(m_partinfo_records);
}

void GbbmFrame::FreePages() {
  ose::heap_free(m_pages);
  m_pages = nullptr;
  std::memset(m_special_page, 0, sizeof m_special_page);
  std::memset(m_large_page, 0, sizeof m_large_page);
  m_ff_page = m_extra_page = nullptr;
}

void GbbmFrame::Initialize() {
  ReadSettingsFirst();
  SFValueGetPrivate(m_unlocked_start_str, &m_UnlockedAreaStartBlk, __LINE__, kFile);
  SFValueGetPrivate(m_spec_func_RBA_size, &m_rba_size_first, __LINE__, kFile);
  // Fewer RBA blocks than control blocks would wrap the maximum.
  if (m_rba_size_first < Ctrl())
    BBRaise(553, __LINE__, kFile, "RBA area of %u blocks cannot hold the %u control blocks", m_rba_size_first,
            Ctrl());
  m_blk_bad_max = m_rba_size_first - Ctrl();
  BadBlockMgr::Initialize();

  // One heap block: the special pages (unless the work space holds them),
  // the per-socket composite pages, the FF page and the image page read
  // from outside the window.
  FreePages();
  m_page_buf_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
  const uint32_t specials = m_design.workSpace ? 0 : m_design.specials * kDuts;
  const uint32_t count = specials + kDuts + 2;
  m_pages = static_cast<uint8_t*>(ose::heap_alloc(static_cast<size_t>(count) * m_page_buf_bytes));
  if (!m_pages) BBRaise(545, __LINE__, kFile, "No enough memory for %u control pages", count);
  std::memset(m_pages, 0xFF, static_cast<size_t>(count) * m_page_buf_bytes);
  uint8_t* p = m_pages;
  for (int k = 0; k < kDuts; ++k) {
    if (!m_design.workSpace)
      for (int s = 0; s < m_design.specials; ++s, p += m_page_buf_bytes) m_special_page[s][k] = p;
    m_large_page[k] = p;
    p += m_page_buf_bytes;
  }
  m_ff_page = p;
  m_extra_page = p + m_page_buf_bytes;
  if (m_design.workSpace) {
    void* ws = nullptr;
    const uint64_t have = m_flashapi_p->WorkSpaceGet(&ws);
    const uint64_t need = static_cast<uint64_t>(m_design.specials) * kDuts * m_page_buf_bytes;
    if (!ws || have < need)
      BBRaise(545, __LINE__, kFile, "Work space of %u bytes is too small for the %u control pages of %u bytes",
              static_cast<unsigned>(have), m_design.specials * kDuts, m_page_buf_bytes);
    static const int kOrder[kMaxSpecial] = {0, 1, 3, 4, 2, 6, 5};
    uint8_t* w = static_cast<uint8_t*>(ws);
    for (int g = 0; g < kMaxSpecial; ++g) {
      if (kOrder[g] >= m_design.specials) continue;
      for (int k = 0; k < kDuts; ++k, w += m_page_buf_bytes) m_special_page[kOrder[g]][k] = w;
    }
    std::memset(ws, 0xFF, need);
  }

  ReadAreaSettings();
  ReadSettingsAfterAreas();
  CheckAreas();
  CheckPageLayout();
  ReadSettingsLast();
  SelectControlBlocks();
}

void GbbmFrame::ReadAreaSettings() {
  char line[96];
  SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, kFile);
  SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, kFile);
  std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                static_cast<int>(m_usRBABlkAmount));
  m_flashapi_p->EvtLogWrite(line);
  SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, kFile);
  std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_usUBAStartNo));
  m_flashapi_p->EvtLogWrite(line);
  if (m_design.readOsSettings) {
    uint32_t dropped = 0;
    SFValueGetPrivate(m_OS_startblk_str, &dropped, __LINE__, kFile);
    SFValueGetPrivate(m_OS_numblks_str, &dropped, __LINE__, kFile);
  }
  std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
  m_flashapi_p->EvtLogWrite(line);
}

void GbbmFrame::CheckAreas() {
  const uint64_t rbaEnd = static_cast<uint64_t>(m_usRBAStartNo) + m_usRBABlkAmount;
  if (m_img_blocks > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (m_usUBAStartNo >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "UBA area exceeds device size.");
  if (rbaEnd > m_dev_blocks) BBRaise(553, __LINE__, kFile, "RBA area exceeds device size.");
  if (rbaEnd != m_dev_blocks) BBRaise(553, __LINE__, kFile, "RBA area is not at the end of the device");
  if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
    BBRaise(553, __LINE__, kFile, "UBA start block is in RBA area.");
  if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
    BBRaise(553, __LINE__, kFile, "Start of second partition is below UBA start");
  if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
    BBRaise(553, __LINE__, kFile, "Start of second partition overlaps with RBA area");
  // The blocks below the UBA and the RBA come off the image area; a smaller
  // image area would wrap the count.
  if (static_cast<uint64_t>(m_usUBAStartNo) + m_usRBABlkAmount > m_img_blocks)
    BBRaise(553, __LINE__, kFile, "Image area of %u blocks is smaller than the UBA start %u plus the RBA's %u blocks",
            m_img_blocks, m_usUBAStartNo, m_usRBABlkAmount);
  m_user_blks = m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount;
}

// The control blocks are programmed even where the job has no data.
void GbbmFrame::SelectControlBlocks() {
  for (uint32_t b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
    m_flashapi_p->BlockEnableSet(1, b, 1);
    m_flashapi_p->BlockEnableSet(0, b, 1);
  }
  m_flashapi_p->BlockEnableCommit();
}

// Refused here rather than at the first control page, after the user blocks
// would already be programmed.
void GbbmFrame::CheckPageLayout() {
  switch (m_page_size) {
    case 512:
      if (m_spare_sz_bytes >= kChunk * m_dev_word_size) return;
      break;
    case 2048:
      if (!Supports2048Words()) BBRaise(552, __LINE__, kFile, "Under development.");
      [[fallthrough]];
    case 1024:
      // Four sectors and four 16-byte chunks: 2048 + 64 bytes.
      if (CompositeFits()) return;
      break;
    case 256: BBRaise(552, __LINE__, kFile, "Under development.");
    default: break;
  }
  dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
  BBRaise(552, __LINE__, kFile, "Not defined spare area.");
}

void GbbmFrame::PageSizeError(uint16_t line) {
  if (m_page_size == 256 || m_page_size == 2048) BBRaise(552, line, kFile, "Under development.");
  dbgprintf("m_page_size = %d\n", static_cast<int>(m_page_size));
  BBRaise(552, line, kFile, "Not defined spare area.");
}

uint32_t GbbmFrame::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
  return m_page_size + ((m_prog_spare || block >= m_user_blks) ? m_spare_size : 0);
}

uint32_t GbbmFrame::NumWordsReadPerPageGet(uint32_t, uint32_t) {
  return m_page_size + (m_prog_spare == 1 ? m_spare_size : 0);
}

int GbbmFrame::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  return PCBBufferGenerate() ? 1 : 0;
}

GbbmFrame::Replace GbbmFrame::ReplacementRule(uint32_t bad) const {
  if (bad < m_UnlockedAreaStartBlk) return kReplaceDown;  // locked area, and below the UBA
  if (bad < m_usRBAStartNo) return kReplaceUp;
  return kReplaceSelf;
}

bool GbbmFrame::CalculateReplacementBlks() {
  const int64_t lo = m_usRBAStartNo, hi = static_cast<int64_t>(m_usRBAStartNo) + m_usRBABlkAmount;  // the RBA
  for (int k = 0; k < kDuts; ++k) {
    // Every search stays inside the RBA; leaving it is the overflow too.
    int64_t t = hi;
    for (int j = 0; j < m_design.top; ++j) {
      --t;
      while (t >= lo && BlockListed(k, static_cast<uint32_t>(t))) --t;
      if (t < lo) BBRaise(552, __LINE__, kFile, "RBA table overflow");
      m_ctrl_blk[m_design.bottom + j][k] = static_cast<uint32_t>(t);
    }
    int64_t down = t - 1;
    int64_t u = lo - 1;
    for (int j = 0; j < m_design.bottom; ++j) {
      ++u;
      while (u < hi && BlockListed(k, static_cast<uint32_t>(u))) ++u;
      if (u >= hi) BBRaise(552, __LINE__, kFile, "RBA table overflow");
      m_ctrl_blk[j][k] = static_cast<uint32_t>(u);
    }
    int64_t up = u + 1;
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
      BB_LIST_ENTRY& e = m_bad_blk_list[k][i];
      switch (ReplacementRule(e.block)) {
        case kReplaceDown:
          while (down >= lo && BlockListed(k, static_cast<uint32_t>(down))) --down;
          if (down < lo) BBRaise(552, __LINE__, kFile, "RBA table overflow");
          e.aux = static_cast<uint32_t>(down--);
          break;
        case kReplaceUp:
          while (up < hi && BlockListed(k, static_cast<uint32_t>(up))) ++up;
          if (up >= hi) BBRaise(552, __LINE__, kFile, "RBA table overflow");
          e.aux = static_cast<uint32_t>(up++);
          break;
        case kReplaceSelf: e.aux = e.block; break;
        case kReplaceNone: break;
      }
    }
    // The lowest block taken from the top at or below the highest taken from
    // the bottom: both fronts hold one block.
    if (down + 1 <= up - 1) BBRaise(552, __LINE__, kFile, "RBA table overflow");
    // The six-block design: bottom ones RBA good 1, 2, UPCB 1, 2; top ones LPCB 1, 2.
    if (m_design.bottom == 4 && m_design.top == 2)
      dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", k, int(m_ctrl_blk[2][k]), k,
                int(m_ctrl_blk[4][k]));
  }
  return false;
}

void GbbmFrame::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= NumBlocksProgGet()) BBRaise(40, __LINE__, kFile, nullptr);
  if (logical >= m_user_blks) {
    for (int k = 0; k < kDuts; ++k) phys[k] = m_ctrl_blk[logical - m_user_blks][k];
    return;
  }
  const uint64_t p = static_cast<uint64_t>(m_usUBAStartNo) + logical;
  for (int k = 0; k < kDuts; ++k) {
    if (p >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "effective block number exceeds device size");
    phys[k] = static_cast<uint32_t>(p);
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
      if (m_bad_blk_list[k][i].block == p) {
        phys[k] = m_bad_blk_list[k][i].aux;
        break;
      }
  }
}

bool GbbmFrame::PCBBufferGenerate() {
  if (CalculateReplacementBlks()) return true;
  bool refused = false;
  for (int k = 0; k < kDuts; ++k) {
    PrepareSpecials(k);
    const uint32_t n = m_bad_blk_listed[k];
    if (n > m_map_capacity) {
      if (m_quiet) continue;
      char text[80];
      std::snprintf(text, sizeof text, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n), k + 1);
      if (SocketFail(k, text) == 0) refused = true;
      continue;
    }
    for (int s = 0; s < m_design.specials; ++s) {
      uint8_t* page = Special(s, k);
      SpecialMain(k, s, page);
      SpecialSpare(s, page);
      ApplySwapRule(page);
    }
  }
  return refused;
}

void GbbmFrame::PrepareSpecials(int dut) {
  std::memset(Special(3, dut), 0xFF, m_page_buf_bytes);
  std::memset(Special(4, dut), 0xFF, m_page_buf_bytes);
}

void GbbmFrame::SpecialMain(int dut, int s, uint8_t* page) {
  switch (s) {
    case 0: WritePcbHeader(page, "ULOCKPCH", m_ctrl_blk[1][dut]); break;
    case 2: WritePcbHeader(page, "LOCKPCHD", m_ctrl_blk[2][dut]); break;
    case 3: WriteMapSector(page, dut, true, 1); break;
    case 4: WriteMapSector(page, dut, false, m_lbmp_version); break;
    default: break;  // blank
  }
}

void GbbmFrame::SpecialSpare(int s, uint8_t* page) {
  if (m_page_size == 512) {
    if (m_dev_width == 8) SetSpareAreaValues(page, SpareOf(page), static_cast<uint8_t>(s));
    else std::memset(SpareOf(page), 0xFF, m_spare_sz_bytes);
  } else {
    SetSpareAreaValuesLargeDW(page, SpareOf(page), static_cast<uint8_t>(s));
  }
}

void GbbmFrame::WritePcbHeader(uint8_t* main, const char* signature, uint32_t block) {
  // 0: 8 ASCII bytes, 8: 01, 9: 00, 10: block (16 bits, LE), 12: 8 x 00.
  std::memcpy(main, signature, 8);
  main[8] = 0x01;
  main[9] = 0x00;
  PutLe16(main + 10, block);
  std::memset(main + 12, 0, 8);
}

void GbbmFrame::WriteMapSector(uint8_t* sector, int dut, bool unlockedSide, uint8_t version, uint32_t skip) const {
  // FE FC version 00, then per entry {bad block, replacement - RBA start},
  // 16 bits each, little-endian, in list order.
  sector[0] = 0xFE;
  sector[1] = 0xFC;
  sector[2] = version;
  sector[3] = 0x00;
  uint32_t j = 0;
  for (uint32_t i = 0; i < m_bad_blk_listed[dut] && j < kMapEntries; ++i) {
    const BB_LIST_ENTRY& e = m_bad_blk_list[dut][i];
    bool mine = unlockedSide ? (e.block >= m_UnlockedAreaStartBlk && e.block < m_usRBAStartNo)
                             : e.block < m_UnlockedAreaStartBlk;
    if (!mine || ReplacementRule(e.block) == kReplaceNone) continue;
    if (skip) {
      --skip;
      continue;
    }
    PutLe16(sector + 4 + 4 * j, e.block);
    PutLe16(sector + 6 + 4 * j, e.aux - m_usRBAStartNo);
    ++j;
  }
}

void GbbmFrame::SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t s) {
  EccGen3(main, false);
  uint8_t* at = spare;
  if (s == 0 || s == 2 || s == 3) {
    // P: the first page of the block the kind lives in (+2 for the UBMP),
    // 24 bits little-endian; the same on every page that carries it.
    uint32_t page = s == 2 ? (m_dev_blocks - 1) * m_pages_per_blk : m_usRBAStartNo * m_pages_per_blk + (s == 3 ? 2 : 0);
    at[0] = static_cast<uint8_t>(page);
    at[1] = static_cast<uint8_t>(page >> 8);
    at[2] = static_cast<uint8_t>(page >> 16);
    at += 3;
  } else if (s == 1) {
    return;
  }
  const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(at, tail, sizeof tail);
}

void GbbmFrame::SetSpareAreaValuesLargeDW(uint8_t*, uint8_t* spare, uint8_t s) {
  if (s >= m_design.specials) {
    dbgprintf("special_block = %d\n", s);
    BBRaise(552, __LINE__, kFile, "Not a special block.");
  }
  static const uint8_t kHead[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
  std::memset(spare, 0xFF, m_spare_sz_bytes);
  std::memcpy(spare, kHead, sizeof kHead);
}

bool GbbmFrame::SwapRule() const { return m_dev_word_size == 2 && m_flashapi_p->SysParamGet(8) == 0; }

void GbbmFrame::ApplySwapRule(uint8_t* page) {
  if (SwapRule()) BBMgr_SwapEndian(page, m_page_buf_bytes, nullptr, 16);
}

void GbbmFrame::SmallSpare16(uint8_t* page) const {
  uint8_t* spare = SpareOf(page);
  std::memset(spare, 0xFF, m_spare_sz_bytes);
  spare[5] = spare[21] = 0xFE;
}

void GbbmFrame::PutSector(uint8_t* page, int c, const uint8_t* src) const {
  std::memcpy(SectorOf(page, c), src, kSector);
}

void GbbmFrame::PutChunk(uint8_t* page, int c, const uint8_t* src) const {
  std::memcpy(ChunkOf(page, c), src + m_mainarea_sz_bytes, kChunk);
}

void GbbmFrame::ComposeHeaderPage(uint8_t* out, const uint8_t* base, const uint8_t* header) const {
  if (base) std::memcpy(out, base, m_page_buf_bytes);
  else std::memset(out, 0xFF, m_page_buf_bytes);
  for (int c = 0; c < 2; ++c) {
    PutSector(out, c, header);
    PutChunk(out, c, header);
  }
}

void GbbmFrame::ComposeMapPage(uint8_t* out, const uint8_t* map) const {
  std::memset(out, 0xFF, m_page_buf_bytes);
  for (int c = 0; c < 4; ++c) {
    if (c < 2) PutSector(out, c, map);
    else std::memcpy(SectorOf(out, c), map, 4);  // the map header alone
    PutChunk(out, c, map);
  }
}

void GbbmFrame::ComposeHalves(uint8_t* out, const uint8_t* x, uint32_t xAt, const uint8_t* y, uint32_t yAt) const {
  for (int c = 0; c < 4; ++c) {
    const uint8_t* src = c < 2 ? x : y;
    const uint8_t* from = src ? src : m_ff_page;
    PutSector(out, c, from + (src ? (c < 2 ? xAt : yAt) : 0));
    PutChunk(out, c, from);
  }
}

void GbbmFrame::WriteChunkCodes(uint8_t* page, const ChunkCode& policy) const {
  for (int c = 0; c < 4; ++c) {
    uint8_t e[3];
    policy.code(SectorOf(page, c), e);
    uint8_t* chunk = ChunkOf(page, c);
    for (int i = 0; i < 3; ++i) chunk[policy.at[i]] = e[i];
  }
}

void GbbmFrame::HandOutPerDut(DATA_MODE_E& mode, uint8_t** data, uint8_t* const* pages) const {
  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k) data[k] = pages[k];
}

void GbbmFrame::HandOutSpecial(DATA_MODE_E& mode, uint8_t** data, int s) const {
  HandOutPerDut(mode, data, m_special_page[s]);
}

void GbbmFrame::HandOutFF(DATA_MODE_E& mode, uint8_t** data, bool common) const {
  mode = common ? DATA_MODE_COMMON : DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k) data[k] = m_ff_page;
}

void GbbmFrame::SmallPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                             ImagePageInfo& info, int lpcbMiddle) {
  if (k == 1 || (k == 0 && page >= 2 && page < 4)) return HandOutFF(mode, data, false);
  if (page < 2) return HandOutSpecial(mode, data, k == 0 ? 0 : 2);
  if (page >= 4) return HandOutSpecial(mode, data, k == 0 ? 3 : 4);
  if (lpcbMiddle >= 0) return HandOutSpecial(mode, data, lpcbMiddle);
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

void GbbmFrame::DoubledSmallPageGet(int role, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  static const int kTable[2][4] = {{0, -1, 3, 3}, {2, 1, 4, 4}};
  const int s = (role < 0 || page >= 4) ? -1 : kTable[role][page];
  if (s < 0) return HandOutFF(mode, data, role >= 0 && page >= 4);
  for (int d = 0; d < kDuts; ++d) {
    std::memcpy(m_large_page[d], Special(s, d), m_page_buf_bytes);
    std::memcpy(m_large_page[d] + kSector, m_large_page[d], kSector);
  }
  HandOutPerDut(mode, data, m_large_page);
}

uint32_t GbbmFrame::CtrlIndex(uint32_t block, uint32_t page) {
  if (block >= NumBlocksProgGet() || block < m_user_blks || page >= m_pages_per_blk)
    BBRaise(40, __LINE__, kFile, nullptr);
  return block - m_user_blks;
}

void GbbmFrame::ReadPartitionsUntilMissing(Partitions& p) {
  p.count = 0;
  static const char* const kField[4] = {"ID", "Attribute", "Start", "Length"};
  uint32_t* const dst[4] = {p.id, p.attr, p.start, p.length};
  for (uint32_t n = 1; n <= kMaxPartitions; ++n) {
    for (int f = 0; f < 4; ++f) {
      char name[40];
      std::snprintf(name, sizeof name, "Partition %u %s", n, kField[f]);
      uint32_t v = 0;
      if (!m_flashapi_p->SFValueGet(name, &v)) return;
      dst[f][n - 1] = v;
    }
    p.count = n;
  }
}

void GbbmFrame::ReadPartitions(Partitions& p, uint32_t n) {
  static const char* const kField[4] = {"ID", "Attribute", "Start", "Length"};
  uint32_t* const dst[4] = {p.id, p.attr, p.start, p.length};
  p.count = 0;
  for (uint32_t i = 1; i <= n && i <= kMaxPartitions; ++i) {
    for (int f = 0; f < 4; ++f) {
      char name[40];
      std::snprintf(name, sizeof name, "Partition %u %s", i, kField[f]);
      SFValueGetPrivate(name, &dst[f][i - 1], __LINE__, kFile);
    }
    p.count = i;
  }
}

uint32_t GbbmFrame::PartitionBlocks(uint32_t value, uint32_t format) const {
  if (!format) return value;
  const uint64_t blockBytes = static_cast<uint64_t>(m_pages_per_blk) * m_page_size * m_dev_word_size;
  return blockBytes ? static_cast<uint32_t>(value / blockBytes) : 0;
}

void GbbmFrame::InitializePartInfo(bool countStarts) {
  ReadPartitionsUntilMissing(m_parts);
  const uint32_t n = m_parts.count;
  uint32_t nonZero = 0;
  for (uint32_t i = 0; i < n; ++i) {
    dbgprintf("m_Partition = %d, m_dwDevicePartitionID = %4X, m_dwDevicePartitionAttribute = %4X, "
              "m_dwDevicePartitionStart = %4X, m_dwDevicePartitionLength = %4X, \n",
              static_cast<int>(i), m_parts.id[i], m_parts.attr[i], m_parts.start[i], m_parts.length[i]);
    if (m_parts.start[i]) ++nonZero;
  }
  if (n < kMaxPartitions) {
    char text[160];
    std::snprintf(text, sizeof text, "Partition info number is %d \n", static_cast<int>(n));
    m_flashapi_p->EvtLogWrite(text);
    // With no partition read the line shows zeros.
    const uint32_t last = n ? n - 1 : 0;
    std::snprintf(text, sizeof text,
                  "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                  static_cast<int>(n), n ? m_parts.id[last] : 0, n ? m_parts.attr[last] : 0,
                  n ? m_parts.start[last] : 0, n ? m_parts.length[last] : 0);
    MgrLogMsg(text, static_cast<int>(sizeof text));
  }
  // One record per non-zero start plus the first partition's; never more
  // records than partitions read, whose values alone are defined.
  const uint32_t num = countStarts ? 1 + nonZero : n;
  m_partition_num = static_cast<uint8_t>(num < n ? num : n);
  dbgprintf("m_partition_num = %d\n", m_partition_num);
}

void GbbmFrame::ReadPartitionFormat() {
  SFValueGetPrivate(m_part_format_str, &m_part_format, __LINE__, kFile);
  if (!m_partinfo_records)
    m_partinfo_records = static_cast<uint32_t(*)[4]>(ose::heap_alloc(sizeof(uint32_t[kMaxPartitions][4])));
  if (!m_partinfo_records) BBRaise(545, __LINE__, kFile, "No enough memory for the partition records");
  std::memset(m_partinfo_records, 0, sizeof(uint32_t[kMaxPartitions][4]));
}

void GbbmFrame::FillPartitionRecords() {
  for (uint32_t r = 0; r < m_partition_num && r < kMaxPartitions; ++r) {
    m_partinfo_records[r][0] = m_parts.id[r];
    m_partinfo_records[r][1] = m_parts.attr[r];
    m_partinfo_records[r][2] = PartitionBlocks(m_parts.start[r], m_part_format);
    m_partinfo_records[r][3] = PartitionBlocks(m_parts.length[r], m_part_format);
  }
}

void GbbmFrame::WritePartitionPage(uint8_t* main, const char* signature, uint32_t sigLen, uint32_t count,
                                   const uint32_t (*records)[4], uint32_t version) {
  // 0: signature, zero-padded to 8 bytes; 8: version; 12: count;
  // 16 + 16r: ID, Attribute, Start, Length; all little-endian.
  std::memset(main, 0, 8);
  std::memcpy(main, signature, sigLen);
  PutLe32(main + 8, version);
  PutLe32(main + 12, count);
  for (uint32_t r = 0; r < count && r < kMaxPartitions; ++r)
    for (int f = 0; f < 4; ++f) PutLe32(main + 16 + 16 * r + 4 * f, records[r][f]);
}
