#include "bbm/schemes/platform/FlashFxBmp.h"

#include <cstdio>
#include <cstring>

#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The bad-block mark of a 16-bit device: low bytes of spare words 0 and 2.
const uint16_t kSpecialMark[9] = {BadBlockMgr::SBM_LOBYTE_ALL, BadBlockMgr::SBM_NONE, BadBlockMgr::SBM_LOBYTE_ALL,
                                  BadBlockMgr::SBM_NONE,       BadBlockMgr::SBM_NONE, BadBlockMgr::SBM_NONE,
                                  BadBlockMgr::SBM_END,        BadBlockMgr::SBM_END,  BadBlockMgr::SBM_END};
}  // namespace

namespace ffx {

uint32_t BlockSizeCode(uint32_t blockBytes) {
  for (uint32_t code = 15; code <= 21; ++code)
    if (blockBytes == (1u << code)) return code;
  return blockBytes;
}

unsigned BitCount(uint32_t v) {
  unsigned n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// BMP main area, little-endian fields:
//   0 signature DB C0 95 77 7A 5C F7 2C, 8 RBA start (parity bit 31),
//   12 block-size code (parity bit 15), 14 copy flag 0000/FFFF, 16 and 20
//   the same two fields again, 22 page class, 24 FF FF, 26 and 28 R (parity
//   bit 15), 30 FF FF, 32 the reserve map.
void BuildBmpPage(uint8_t* page, uint32_t pageBytes, uint32_t mainBytes, const BmpHeader& h, const uint32_t* map,
                  int copy, bool x16) {
  static const uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
  std::memset(page, 0xFF, pageBytes);
  if (mainBytes < 32 || mainBytes > pageBytes) return;
  std::memcpy(page, kSignature, 8);
  PutLe32(page + 8, h.rbaStart);
  PutLe16(page + 12, h.sizeCode);
  PutLe16(page + 14, copy ? 0xFFFF : 0x0000);
  PutLe32(page + 16, h.rbaStart);
  PutLe16(page + 20, h.sizeCode);
  PutLe16(page + 22, h.pageClass);
  PutLe16(page + 26, h.reserved);
  PutLe16(page + 28, h.reserved);
  const uint32_t n = MapEntries(mainBytes);
  for (uint32_t k = 0; k < n; ++k) PutLe32(page + 32 + 4 * k, map[k]);
  if (x16)
    for (uint32_t i = 0; i + 1 < pageBytes; i += 2) {
      uint8_t t = page[i];
      page[i] = page[i + 1];
      page[i + 1] = t;
    }
}

uint32_t MarvelMapEntry(uint32_t block, uint32_t /*userStart*/) { return block | kMapReplaces; }

bool MarvelReserveWalk(BadBlockMgr::BB_LIST_ENTRY* list, uint32_t n, uint32_t lastBlock, uint32_t rbaStart,
                       uint32_t* map, uint32_t mapEntries, uint32_t* bmpPhys, uint32_t userStart,
                       uint32_t (*entryOf)(uint32_t block, uint32_t userStart)) {
  for (uint32_t k = 0; k < mapEntries; ++k) map[k] = kMapFree;
  // Entry k describes block lastBlock - k; every write below is at k < the
  // number of RBA blocks, kept inside the map by the bounds.
  const uint64_t rbaBlocks = uint64_t(lastBlock) + 1 - rbaStart;
  auto room = [&](uint64_t k) { return k < mapEntries && k < rbaBlocks; };
  uint64_t k = 0, used = 2;
  int64_t top = lastBlock;
  // The BMP pair below the bad blocks at the very top; a bad block just
  // below a good top block takes that good block with it.
  for (uint32_t i = n; i-- > 0;) {
    const int64_t b = list[i].block;
    if (b == top) {
      if (!room(k)) return false;
      map[k++] = kMapBad;
      top -= 1;
      used += 1;
    } else if (b == top - 1) {
      if (!room(k + 1)) return false;
      map[k] = map[k + 1] = kMapBad;
      k += 2;
      top -= 2;
      used += 2;
    } else {
      break;
    }
  }
  if (top - 1 < int64_t(rbaStart) || !room(k + 1)) return false;
  map[k] = map[k + 1] = kMapBmp;
  k += 2;
  *bmpPhys = uint32_t(top - 1);

  // Replacements from below the pair downward, past runs of bad blocks;
  // listed blocks below userStart take no candidate.
  uint64_t skipped = 0, passed = 0;
  for (uint32_t i = 0; i < n && list[i].block <= rbaStart; ++i) {
    if (list[i].block < userStart) {
      ++passed;
      continue;
    }
    auto cand = [&] {
      return int64_t(lastBlock) - int64_t(used) - int64_t(i - passed) - int64_t(skipped);
    };
    for (uint32_t j = n; j-- > 0;)
      if (int64_t(list[j].block) == cand()) {
        if (!room(k)) return false;
        map[k++] = kMapBad;
        ++skipped;
      }
    const int64_t c = cand();
    if (c < int64_t(rbaStart)) return false;  // onto user data
    list[i].aux = uint32_t(c);
    if (list[i].block < rbaStart) {
      if (!room(k)) return false;
      map[k++] = entryOf(list[i].block, userStart);
    }
  }
  return true;
}

}  // namespace ffx

FlashFxBmpBase::FlashFxBmpBase(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_rba_start(0),
      m_rba_size(0),
      m_uba_start(0),
      m_bmp_block(0),
      m_page_buf_sz(0),
      m_bmp_page{},
      m_ff_page(nullptr),
      m_special_bbmark_p(nullptr),
      m_last_block(dev_blocks - 1),
      m_bmp_phys{} {}

FlashFxBmpBase::~FlashFxBmpBase() {
  for (auto& socket : m_bmp_page)
    for (auto& p : socket) {
      ose::heap_free(p);
      p = nullptr;
    }
  ose::heap_free(m_ff_page);
  m_ff_page = nullptr;
  if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
  m_special_bbmark_p = nullptr;
}

void FlashFxBmpBase::InsertParityBit(uint32_t& v, int mode, int bit) {
  if (bit < 0 || bit > 31) BBRaise(553, __LINE__, kFile, "parity bit location invalid");
  const uint32_t mask = 1u << bit;
  v &= ~mask;
  const bool even = (ffx::BitCount(v) & 1u) == 0;
  if (mode == 1 ? even : !even) v |= mask;
}

void FlashFxBmpBase::InsertParityBit(uint16_t& v, int mode, int bit) {
  if (bit < 0 || bit > 15) BBRaise(553, __LINE__, kFile, "parity bit location invalid");
  uint32_t w = v;
  InsertParityBit(w, mode, bit);
  v = static_cast<uint16_t>(w);
}

void FlashFxBmpBase::Initialize() {
  const uint32_t r = (m_dev_blocks * 24u) >> 10;
  m_blk_bad_max = r;
  BadBlockMgr::Initialize();
  InitializeAreas(r);

  char line[64];
  const uint64_t words = m_page_size + (m_prog_spare == 1 ? m_spare_size : 0);
  std::snprintf(line, sizeof line, "Max user data size = %d bytes",
                int(words * m_dev_word_size * m_bmp_block * m_pages_per_blk));
  m_flashapi_p->EvtLogWrite(line);
}

void FlashFxBmpBase::InitializeAreas(uint32_t r) {
  for (auto& n : m_bad_blk_listed) n = 0;

  m_page_buf_sz = m_dev_word_size * (m_page_size + m_spare_size);
  for (auto& socket : m_bmp_page)
    for (auto& p : socket)
      if (!p) p = static_cast<uint8_t*>(ose::heap_alloc(m_page_buf_sz));
  if (!m_ff_page) m_ff_page = static_cast<uint8_t*>(ose::heap_alloc(m_page_buf_sz));
  for (auto& socket : m_bmp_page)
    for (auto* p : socket)
      if (!p) BBRaise(553, __LINE__, kFile, "No enough memory for the block map pages");
  if (!m_ff_page) BBRaise(553, __LINE__, kFile, "No enough memory for the block map pages");
  std::memset(m_ff_page, 0xFF, m_page_buf_sz);
  for (auto& socket : m_bmp_page)
    for (auto* p : socket) std::memset(p, 0xFF, m_page_buf_sz);

  m_rba_start = m_dev_blocks - r;
  m_rba_size = r;
  m_uba_start = 0;
  if (m_img_blocks > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (m_uba_start >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "UBA area exceeds device size.");
  if (uint64_t(m_rba_start) + m_rba_size > m_dev_blocks) BBRaise(553, __LINE__, kFile, "RBA area exceeds device size.");
  if (m_uba_start >= m_rba_start && m_rba_start + m_rba_size >= m_uba_start)
    BBRaise(553, __LINE__, kFile, "UBA start block is in RBA area.");
  // The map describes every reserved block, and the user area is what the
  // image area leaves beside the reserve.
  if (m_rba_size > MapEntries())
    BBRaise(553, __LINE__, kFile, "%u reserved blocks do not fit the %u entries of the block map", m_rba_size,
            MapEntries());
  if (m_img_blocks < m_uba_start + m_rba_size)
    BBRaise(553, __LINE__, kFile, "Image blks %u leave no room for the %u reserved blocks", m_img_blocks, m_rba_size);
  m_bmp_block = m_uba_start < m_rba_start ? m_img_blocks - m_uba_start - m_rba_size : m_img_blocks - m_uba_start;

  m_flashapi_p->BlockEnableSet(1, m_bmp_block, 1);
  m_flashapi_p->BlockEnableSet(1, m_bmp_block + 1, 1);
  m_flashapi_p->BlockEnableCommit();

  if (!m_special_bbmark_p && HasSpecialBBmark()) {
    void* mem = m_flashapi_p->MemAlloc(sizeof kSpecialMark);
    if (!mem) BBRaise(553, __LINE__, kFile, "No enough memory for the special bad block mark");
    if (m_dev_width == 8) {
      m_flashapi_p->MemFree(mem);
      BBRaise(553, __LINE__, kFile, "should not be calculating special BBMark if device has 8 bit words!?");
    }
    if (m_dev_width != 16) {
      m_flashapi_p->MemFree(mem);
      BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
    m_special_bbmark_p = static_cast<uint16_t*>(mem);
    std::memcpy(m_special_bbmark_p, kSpecialMark, sizeof kSpecialMark);
  }
}

void FlashFxBmpBase::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  const uint32_t u = m_bmp_block;
  if (logical == u || logical == u + 1) {
    for (int s = 0; s < kDuts; ++s) phys[s] = m_bmp_phys[s] + (logical - u);
    return;
  }
  uint64_t p = uint64_t(logical) + m_uba_start;
  if (m_uba_start <= m_rba_start && m_rba_start <= p) p += m_rba_size;
  if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
  for (int s = 0; s < kDuts; ++s) {
    phys[s] = uint32_t(p);
    for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i)
      if (m_bad_blk_list[s][i].block == p) {
        phys[s] = m_bad_blk_list[s][i].aux;
        break;
      }
  }
}

uint32_t FlashFxBmpBase::NumWordsProgPerPageGet(uint32_t block, uint32_t) {
  return m_prog_spare || block >= m_bmp_block ? m_page_size + m_spare_size : m_page_size;
}

uint32_t FlashFxBmpBase::NumWordsReadPerPageGet(uint32_t, uint32_t) {
  return m_prog_spare ? m_page_size + m_spare_size : m_page_size;
}

void FlashFxBmpBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
  if (block < m_bmp_block) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return;
  }
  if (page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  if (page != 0) {
    mode = DATA_MODE_COMMON;
    for (int s = 0; s < kDuts; ++s) data[s] = m_ff_page;
    return;
  }
  const uint32_t copy = block - m_bmp_block;
  if (copy >= 2) ExcErrorMsg(32, __LINE__, kFile, "assert failed: bmp_copy<2 && bmp_copy>=0");
  mode = DATA_MODE_PER_DUT;
  for (int s = 0; s < kDuts; ++s) data[s] = m_bmp_page[s][copy];
}

int FlashFxBmpBase::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  return BMPBufferGenerate() ? 1 : 0;
}

ffx::BmpHeader FlashFxBmpBase::Header() {
  ffx::BmpHeader h{};
  h.rbaStart = m_rba_start;
  InsertParityBit(h.rbaStart, 1, 31);
  uint32_t size = ffx::BlockSizeCode(m_page_size * m_pages_per_blk * m_dev_word_size);
  InsertParityBit(size, 1, 15);
  h.sizeCode = static_cast<uint16_t>(size);
  h.reserved = static_cast<uint16_t>(m_rba_size);
  InsertParityBit(h.reserved, 1, 15);
  h.pageClass = m_mainarea_sz_bytes <= 512 ? 512 : 2048;
  return h;
}

void FlashFxBmpBase::BuildPages(int s, const uint32_t* map) {
  const ffx::BmpHeader h = Header();
  for (int copy = 0; copy < 2; ++copy)
    ffx::BuildBmpPage(m_bmp_page[s][copy], m_page_buf_sz, m_mainarea_sz_bytes, h, map, copy, m_dev_word_size == 2);
}

bool FlashFxBmpBase::CountChecks(int s, uint32_t n, bool* refused) {
  char line[96];
  bool failed = false;
  if (n > m_blk_bad_max || int64_t(n) > int64_t(m_rba_size) - 2) {
    std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n", int(n), s + 1);
    if (SocketFail(s, line) == 0) *refused = true;
    failed = true;
  }
  if (int64_t(n) > int64_t(MapEntries()) - 2) {
    std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", int(n), s + 1);
    if (SocketFail(s, line) == 0) *refused = true;
    failed = true;
  }
  return failed;
}

void FlashFxBmpBase::LeaveSocket(int s) {
  for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) m_bad_blk_list[s][i].aux = m_bad_blk_list[s][i].block;
  m_bmp_phys[s] = m_last_block - 1;
  for (auto* p : m_bmp_page[s]) std::memset(p, 0xFF, m_page_buf_sz);
}

bool FlashFxBmpBase::GenerateSockets(uint32_t* map, uint8_t leaveMask) {
  bool refused = false;
  for (int s = 0; s < kDuts; ++s) {
    if (leaveMask & (1u << s)) {
      LeaveSocket(s);
      continue;
    }
    // A failed socket gets no map: it is counted before the walk, which
    // relies on the counts for its room, and replacing its blocks could only
    // run out of reserve and end the job for the others.
    if (CountChecks(s, m_bad_blk_listed[s], &refused)) {
      LeaveSocket(s);
      continue;
    }
    const char* why = nullptr;
    if (!MapSocket(s, map, &why)) {
      char line[100];
      std::snprintf(line, sizeof line, why, int(m_bad_blk_listed[s]), s + 1);
      if (SocketFail(s, line) == 0) refused = true;
      LeaveSocket(s);
      continue;
    }
    BuildPages(s, map);
    FinishPages(s);
  }
  return refused;
}
