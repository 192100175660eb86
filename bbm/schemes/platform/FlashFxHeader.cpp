#include "bbm/schemes/platform/FlashFxHeader.h"

#include <cstdio>
#include <cstring>

#include "bbm/EccGen3.h"
#include "bbm/ecc/Crc32.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Bits 0, 2, 4, ... of v (below 2^18) packed into bits 0..8.
uint32_t Compact9(uint32_t v) {
  v &= 0x15555u;
  v = (v | v >> 1) & 0x33333u;
  v = (v | v >> 2) & 0x0F0F0Fu;
  v = (v | v >> 4) & 0x00FF00FFu;
  v = (v | v >> 8) & 0x1FFu;
  return v;
}
}  // namespace

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count) {
  if (count != 512) ExcErrorMsg(32, __LINE__, kFile, "assert failed: count == 512");
  const uint32_t raw = EccParity512(data);
  const uint32_t cp = raw >> 18;  // CP0..CP5: positions with bit c clear, set
  const uint32_t colSet = (cp >> 1 & 1) | (cp >> 3 & 1) << 1 | (cp >> 5 & 1) << 2;
  const uint32_t colClear = (cp & 1) | (cp >> 2 & 1) << 1 | (cp >> 4 & 1) << 2;
  return colSet | Compact9(raw >> 1) << 3 | colClear << 12 | Compact9(raw) << 15;
}

FlashFxHeaderBase::FlashFxHeaderBase(BB_SCHEME_CTOR_PARAMS, uint32_t per1024, bool tera)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_HeaderSize(0),
      m_HeaderBuf{},
      m_PageBuf{},
      m_ReservedAreaBlocks(0),
      m_SerialNumber(0),
      m_HeaderPhyBlock{},
      m_HeaderPhyBlockNext{},
      m_per1024(per1024),
      m_tera(tera),
      m_served{} {
  if (!tera)
    for (int s = 0; s < kDuts; ++s) {
      m_HeaderPhyBlock[s] = dev_blocks - 2;
      m_HeaderPhyBlockNext[s] = dev_blocks - 1;
    }
}

FlashFxHeaderBase::~FlashFxHeaderBase() {
  for (int s = 0; s < kDuts; ++s) {
    ose::heap_free(m_HeaderBuf[s]);
    ose::heap_free(m_PageBuf[s]);
    m_HeaderBuf[s] = m_PageBuf[s] = nullptr;
  }
}

void FlashFxHeaderBase::Initialize() {
  uint32_t r = (m_dev_blocks * m_per1024) >> 10, v = 0;
  if (m_flashapi_p->SFValueGet("BB: max allowed", &v) && v < m_dev_blocks) r = v;
  m_blk_bad_max = r;
  m_ReservedAreaBlocks = r + 2;
  dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", unsigned(r), unsigned(r + 2));
  m_SerialNumber = 0;
  m_flashapi_p->SFValueGet("Serial Number", &m_SerialNumber);
  dbgprintf("Serial Number = 0x%X\n", unsigned(m_SerialNumber));
  OwnSettingsRead();
  // The header block lies inside the image area and the reserve below it
  // must leave it room; the reserve lies inside the device.
  if (m_img_blocks > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (m_img_blocks < (m_tera ? 1u : 2u))
    BBRaise(553, __LINE__, kFile, "Image blks %u leave no block for the header", m_img_blocks);
  if (uint64_t(r) + 2 >= m_img_blocks)
    BBRaise(553, __LINE__, kFile, "Reserved area of %u blocks leaves no user blocks in the %u image blocks", r + 2,
            m_img_blocks);
  BadBlockMgr::Initialize();
  m_HeaderSize = 48 + 4 * (r + 2);

  const uint32_t page = m_page_sz_bytes;
  for (int s = 0; s < kDuts; ++s) {
    ose::heap_free(m_HeaderBuf[s]);  // the header size follows the settings of each job
    m_HeaderBuf[s] = static_cast<uint8_t*>(ose::heap_alloc(m_HeaderSize + page));
    if (!m_PageBuf[s]) m_PageBuf[s] = static_cast<uint8_t*>(ose::heap_alloc(page));
    if (!m_HeaderBuf[s] || !m_PageBuf[s]) BBRaise(553, __LINE__, kFile, "NO enough memory gotten\n");
    std::memset(m_HeaderBuf[s], 0xFF, m_HeaderSize + page);
    std::memset(m_PageBuf[s], 0xFF, page);
    m_served[s] = false;
  }

  const uint32_t hl = HeaderLogical();
  char line[320];
  if (m_img_blocks < m_dev_blocks) {
    std::snprintf(line, sizeof line,
                  "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, Please "
                  "note the block#%dth within your data file have to be empty, otherwise this BBM CANNOT work "
                  "properly!\n",
                  int(m_img_blocks), int(m_dev_blocks), int(hl));
    m_flashapi_p->EvtLogWrite(line);
  }
  std::snprintf(line, sizeof line,
                "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block reserved "
                "area!\n",
                int(m_dev_blocks - r), int(m_dev_blocks - 1));
  m_flashapi_p->EvtLogWrite(line);
  // Every block of the reserve stays unprogrammed but the header's: the
  // replacements are taken from all R + 2 of them.
  for (uint32_t b = m_dev_blocks - 1; b + 1 > m_dev_blocks - (r + 2); --b)
    if (b < m_img_blocks && b != hl) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableSet(1, hl, 1);
  m_flashapi_p->BlockEnableCommit();
  m_flashapi_p->EvtLogWrite("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void FlashFxHeaderBase::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical == HeaderLogical()) {
    for (int s = 0; s < kDuts; ++s) phys[s] = m_HeaderPhyBlock[s];
    dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", int(phys[0]), int(phys[1]),
              int(phys[2]), int(phys[3]));
    return;
  }
  if (logical >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
  for (int s = 0; s < kDuts; ++s) {
    phys[s] = logical;
    for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i)
      if (m_bad_blk_list[s][i].block == logical) {
        phys[s] = m_bad_blk_list[s][i].aux;
        break;
      }
  }
}

bool FlashFxHeaderBase::FindHeaderBlocks(int s, const char** why) {
  const int64_t dev = m_dev_blocks, r = m_blk_bad_max, bottom = dev - (r + 2);
  const uint32_t n = m_bad_blk_listed[s];
  int64_t upper, lower;
  const char* upperFail = "FAILED to found m_HeaderPhyBlockNext at dut%d";
  const char* lowerFail = "FAILED to found m_HeaderPhyBlock at dut%d";
  if (m_tera) {
    // The header in the top good block (below a good last block when the
    // one under it is bad), the other header block next below.
    const int64_t highest = n ? int64_t(m_bad_blk_list[s][n - 1].block) : -1;
    upper = highest == dev - 1 ? dev - 2 : highest == dev - 2 ? dev - 3 : dev - 1;
  } else {
    upper = dev - 1;
  }
  while (BlockListed(s, uint32_t(upper)))
    if (--upper <= dev - r) return *why = upperFail, false;
  lower = upper - 1;
  while (lower >= 0 && BlockListed(s, uint32_t(lower)))
    if (--lower < dev - r) return *why = lowerFail, false;
  if (upper < bottom || lower < bottom) return *why = m_tera ? upperFail : lowerFail, false;
  if (m_tera) {
    m_HeaderPhyBlock[s] = uint32_t(upper);
    m_HeaderPhyBlockNext[s] = uint32_t(lower);
  } else {
    m_HeaderPhyBlockNext[s] = uint32_t(upper);
    m_HeaderPhyBlock[s] = uint32_t(lower);
  }
  return true;
}

bool FlashFxHeaderBase::PlaceSocket(int s, const char** why) {
  if (!FindHeaderBlocks(s, why)) return false;
  const int64_t dev = m_dev_blocks, r = m_blk_bad_max, bottom = dev - (r + 2);
  int64_t c = dev;
  for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) {
    BB_LIST_ENTRY& e = m_bad_blk_list[s][i];
    if (int64_t(e.block) > dev - r) {
      e.aux = e.block;
      continue;
    }
    --c;
    while (c >= bottom && (c == m_HeaderPhyBlockNext[s] || c == m_HeaderPhyBlock[s] || BlockListed(s, uint32_t(c))))
      --c;
    // The replacement must stay inside the reserve, never on image blocks.
    if (c < bottom) return *why = "Reserved area too small for the bad blocks at dut%d", false;
    e.aux = uint32_t(c);
  }
  return true;
}

int FlashFxHeaderBase::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  for (int s = 0; s < kDuts; ++s) {
    const char* why = nullptr;
    m_served[s] = PlaceSocket(s, &why);
    if (m_served[s]) continue;
    // A socket left out keeps its blocks where they are.
    for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) m_bad_blk_list[s][i].aux = m_bad_blk_list[s][i].block;
    char line[96];
    std::snprintf(line, sizeof line, why, s);
    if (SocketFail(s, line) == 0) return 1;
  }
  return BMPBufferGenerate();
}

int FlashFxHeaderBase::BMPBufferGenerate() {
  for (int s = 0; s < kDuts; ++s) {
    std::memset(m_HeaderBuf[s], 0xFF, m_HeaderSize);
    if (m_served[s]) BuildHeader(s);
  }
  return 0;
}

// "dBBM5.00" header, little-endian: 8 serial number, 12 the value 12, 16
// pages per block (16 bits), 18 log2 of the main bytes, 19 0, 20 R + 2 (16
// bits), 22 0, 24 first reserved block, 28 R + 2, 32 1, 36 the other header
// block (24 bits), 39 0, 40 0, 44 CRC-32 over the header with these four
// bytes 0, 48 one word per reserved block from the last block down.
void FlashFxHeaderBase::BuildHeader(int s) {
  uint8_t* h = m_HeaderBuf[s];
  const uint32_t reserve = m_ReservedAreaBlocks;
  std::memcpy(h, "dBBM5.00", 8);
  PutLe32(h + 8, m_SerialNumber);
  PutLe32(h + 12, 12);
  h[16] = uint8_t(m_pages_per_blk);
  h[17] = uint8_t(m_pages_per_blk >> 8);
  uint32_t log2 = 1;
  while ((1u << log2) < m_mainarea_sz_bytes && log2 < 31) ++log2;
  h[18] = uint8_t(log2);
  h[19] = 0;
  h[20] = uint8_t(reserve);
  h[21] = uint8_t(reserve >> 8);
  h[22] = h[23] = 0;
  PutLe32(h + 24, m_dev_blocks - reserve);
  PutLe32(h + 28, reserve);
  PutLe32(h + 32, 1);
  const uint32_t next = m_HeaderPhyBlockNext[s];
  h[36] = uint8_t(next);
  h[37] = uint8_t(next >> 8);
  h[38] = uint8_t(next >> 16);
  h[39] = 0;
  PutLe32(h + 40, 0);
  PutLe32(h + 44, 0);
  // Placement keeps every replacement inside the reserve.
  for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) {
    const BB_LIST_ENTRY& e = m_bad_blk_list[s][i];
    PutLe32(h + 44 + 4 * (m_dev_blocks - e.aux), e.block & 0x0FFFFFFFu);
  }
  PutLe32(h + 44 + 4 * (m_dev_blocks - m_HeaderPhyBlock[s]), m_HeaderPhyBlock[s] | 0x10000000u);
  PutLe32(h + 44 + 4 * (m_dev_blocks - next), next | 0x10000000u);
  PutLe32(h + 44, Crc32(h, m_HeaderSize));
  BBMgr_SwapEndian(h, m_HeaderSize, nullptr, 0);
}

void FlashFxHeaderBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint32_t main = m_mainarea_sz_bytes;
  if (block != HeaderLogical() || main == 0 || page > m_HeaderSize / main) return;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_DUT;
  for (int s = 0; s < kDuts; ++s) {
    // The image page with the header over its main area (the buffer holds a
    // page beyond the header, so the last piece never reads past it).
    std::memcpy(m_PageBuf[s], image, m_page_sz_bytes);
    std::memcpy(m_PageBuf[s], m_HeaderBuf[s] + page * main, main);
    TagPage(s, m_PageBuf[s]);
    data[s] = m_PageBuf[s];
  }
}
