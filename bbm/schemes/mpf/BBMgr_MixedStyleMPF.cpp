#include "bbm/schemes/mpf/BBMgr_MixedStyleMPF.h"

#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
const uint32_t kUnset = 0xFFFFFFFFu;
const uint32_t kCacheChunk = BBMgr_MixedStyleMPF::kChunkData + BBMgr_MixedStyleMPF::kParityBytes;
}  // namespace

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_gf(10, 0x409, 2), m_rs(m_gf, 8, 1) {
  for (Partition& p : m_part) p = {kUnset, kUnset, kUnset, 0, 1, 0, false};
  m_chunks = m_full_page_sz_bytes / kChunk;
  dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
  dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
  for (auto*& b : m_table_buf_p) {
    if (b) m_flashapi_p->MemFree(b);
    b = nullptr;
  }
  for (uint8_t** p : {&m_BadBlockInfo_p, &m_page_buf_p, &m_block_part_p, &m_chunk_cache_p, &m_chunk_valid_p}) {
    if (*p) m_flashapi_p->MemFree(*p);
    *p = nullptr;
  }
}

void* BBMgr_MixedStyleMPF::HostAlloc(uint32_t bytes, const char* what) {
  void* p = m_flashapi_p->MemAlloc(bytes);
  if (!p) BBRaise(545, __LINE__, kFile, "Out of host memory for the %s", what);
  return p;
}

int BBMgr_MixedStyleMPF::IsPartitionUsed(uint32_t n) const { return n < kPartitions && Used(m_part[n]) ? 1 : 0; }

uint32_t BBMgr_MixedStyleMPF::ImageFirst(const Partition& p) const {
  // A padded style-2 image holds the partition's whole size, its data last.
  return p.style == 2 && !p.no_padding ? p.data_start + (p.end - p.start + 1 - p.length) : p.data_start;
}

void BBMgr_MixedStyleMPF::Initialize() {
  dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
  BadBlockMgr::Initialize();
  m_bbmap_blk = -1;
  if (m_chunks == 0) BBRaise(553, __LINE__, kFile, "Page of %u bytes holds no table chunk", m_full_page_sz_bytes);
  for (auto*& b : m_table_buf_p)
    if (!b) b = static_cast<uint8_t*>(HostAlloc(m_full_page_sz_bytes, "table pages"));
  if (!m_page_buf_p) m_page_buf_p = static_cast<uint8_t*>(HostAlloc(m_full_page_sz_bytes, "page buffer"));

  ReadPartitions();
  CheckPartitions();
  LogPartitions();
  BuildLookup();

  for (uint32_t b = 0; b < NumBlocksProgGet(); ++b) {
    const uint32_t n = m_block_part_p[b];
    if (n == kNone) {
      m_flashapi_p->BlockEnableSet(1, b, 0);
      m_flashapi_p->BlockEnableCommit();
    } else if (m_part[n].style == 2 || m_part[n].style == 3) {
      m_bbmap_blk = static_cast<int32_t>(b);
      dbgprintf("Found BBMAP block, setting program flag for block #%d\n", static_cast<int>(b));
      m_flashapi_p->BlockEnableSet(1, b, 1);
      m_flashapi_p->BlockEnableCommit();
    }
  }

  if (!m_BadBlockInfo_p) {
    m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
    if (!m_BadBlockInfo_p) ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
  }

  m_bbmarkmask = 0xFF00;
  m_bb_mark_location = m_chunks * kChunk - 15;
  if (m_dev_word_size == 2)
    m_flashapi_p->EvtLogWrite(
        "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
        "16bit mode.\n");

  // One table entry per block, four per byte of a page's main area.
  const uint32_t perPage = 4 * m_mainarea_sz_bytes;
  m_BBTablepagesPerBlock = m_dev_blocks / perPage + (m_dev_blocks % perPage ? 1 : 0);
  const uint32_t first = FirstMapPartition();
  m_BBTablepages = first == kNone ? 0 : m_BBTablepagesPerBlock * m_part[first].length;
  if (m_BBTablepagesPerBlock > m_pages_per_blk)
    BBRaise(553, __LINE__, kFile, "Bad block table of %u pages does not fit in a block", m_BBTablepagesPerBlock);
  dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", static_cast<int>(m_BBTablepagesPerBlock),
            static_cast<int>(m_BBTablepages));
  char line[80];
  std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                static_cast<int>((m_bb_mark_location - m_mainarea_sz_words) / m_dev_word_size), m_bbmarkmask);
  m_flashapi_p->EvtLogWrite(line);

  if (!m_chunk_cache_p) {
    const uint32_t pages = kDuts * m_BBTablepagesPerBlock;
    m_chunk_cache_p = static_cast<uint8_t*>(HostAlloc(pages * m_chunks * kCacheChunk, "bad block table"));
    m_chunk_valid_p = static_cast<uint8_t*>(HostAlloc(pages, "bad block table"));
    std::memset(m_chunk_valid_p, 0, pages);
  }
}

void BBMgr_MixedStyleMPF::ReadPartitions() {
  char name[48];
  auto get = [&](uint32_t n, const char* what, uint32_t* v) {
    std::snprintf(name, sizeof name, "QMP Partition %u %s", n + 1, what);
    return m_flashapi_p->SFValueGet(name, v) != 0;
  };
  for (uint32_t n = 0; n < kPartitions; ++n) {
    Partition& p = m_part[n];
    p = {kUnset, kUnset, kUnset, 0, 1, 0, false};
    get(n, "Start", &p.start);
    p.data_start = p.start;
    get(n, "End", &p.end);
    get(n, "Length", &p.length);
    uint32_t attr = kUnset, v = kUnset;
    const bool hasAttr = get(n, "Attribute", &attr);
    // Attribute: bits 0-6 style, bit 7 NO PADDING, bits 16-31 maximum bad blocks.
    if (get(n, "Style", &v) && v != kUnset) {
      p.style = v;
    } else if (hasAttr && (attr & 0xFF) != 0xFF) {
      p.style = attr & 0x7F;
      p.no_padding = (attr & 0x80) != 0;
    }
    v = kUnset;
    if (get(n, "maxBB", &v) && v != kUnset) {
      p.max_bb = v;
    } else if (hasAttr && (attr >> 16) != 0xFFFF) {
      p.max_bb = attr >> 16;
    } else if (p.style == 0) {
      p.max_bb = p.end - p.start;
    } else if (p.style == 3) {
      p.max_bb = p.end == p.start ? 0 : p.end - p.start - 1;
    } else {
      p.max_bb = p.end - p.start - p.length + 1;
    }
  }
}

void BBMgr_MixedStyleMPF::CheckPartitions() {
  char name[48];
  auto refuse = [&](uint32_t n, const char* setting, const char* why, uint32_t a, uint32_t b) {
    std::snprintf(name, sizeof name, "QMP Partition %u %s", n + 1, setting);
    char text[160];
    std::snprintf(text, sizeof text, why, a, b);
    BBRaise(553, __LINE__, kFile, "%s: %s", name, text);
  };
  for (uint32_t n = 0; n < kPartitions; ++n) {
    const Partition& p = m_part[n];
    if (!Used(p)) continue;
    if (p.end != kUnset && p.end > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
    if (p.end == kUnset) refuse(n, "End", "missing for a used partition%.0u%.0u", 0, 0);
    if (p.end >= m_dev_blocks) refuse(n, "End", "%u is not below the device's %u blocks", p.end, m_dev_blocks);
    if (p.start > p.end) refuse(n, "Start", "%u lies beyond the partition's end %u", p.start, p.end);
    if (p.length > p.end - p.start + 1)
      refuse(n, "Length", "%u blocks do not fit in the partition's %u blocks", p.length, p.end - p.start + 1);
    if (p.style > 3) refuse(n, "Style", "style %u is not supported%.0u", p.style, 0);
    for (uint32_t k = 0; k < n; ++k) {
      const Partition& q = m_part[k];
      if (Used(q) && p.start <= q.end && q.start <= p.end)
        refuse(n, "Start", "partition overlaps the blocks of partition %u%.0u", k + 1, 0);
    }
  }
  // NO PADDING: the image leaves out the partition's reserve, so the data of
  // every partition above it starts that much earlier in the image.
  for (uint32_t n = 0; n < kPartitions; ++n) {
    const Partition& p = m_part[n];
    if (!Used(p) || !p.no_padding) continue;
    const uint32_t shift = p.end - p.start - p.length + 1;
    for (Partition& q : m_part)
      if (Used(q) && q.start > p.start) q.data_start -= shift;
  }
  for (uint32_t n = 0; n < kPartitions; ++n)
    for (uint32_t k = 0; k < n; ++k) {
      const Partition& p = m_part[n];
      const Partition& q = m_part[k];
      if (!Used(p) || !Used(q)) continue;
      const uint64_t a = ImageFirst(p), b = ImageFirst(q);
      if (a < b + q.length && b < a + p.length)
        refuse(n, "Attribute", "partition's image data overlaps that of partition %u%.0u", k + 1, 0);
    }
}

void BBMgr_MixedStyleMPF::LogPartitions() {
  for (uint32_t n = 0; n < kPartitions; ++n) {
    const Partition& p = m_part[n];
    if (!Used(p)) continue;
    char line[256];
    std::snprintf(line, sizeof line,
                  "Partition#%d: start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) %sstyle = 0x%X, maxBB = "
                  "#%d [IN BLOCK]\n",
                  static_cast<int>(n), p.start, p.end, p.length, static_cast<int>(p.data_start),
                  p.no_padding ? "NO PADDING " : "", p.style, static_cast<int>(p.max_bb));
    m_flashapi_p->EvtLogWrite(line);
  }
  m_flashapi_p->EvtLogWrite(
      "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
}

void BBMgr_MixedStyleMPF::BuildLookup() {
  if (!m_block_part_p) m_block_part_p = static_cast<uint8_t*>(HostAlloc(m_dev_blocks, "partition lookup"));
  std::memset(m_block_part_p, kNone, m_dev_blocks);
  // Partitions in reverse so that the first one holding a block stands.
  for (uint32_t n = kPartitions; n-- > 0;) {
    const Partition& p = m_part[n];
    if (!Used(p)) continue;
    const uint64_t first = ImageFirst(p);
    for (uint64_t b = first; b < first + p.length && b < m_dev_blocks; ++b) m_block_part_p[b] = static_cast<uint8_t>(n);
  }
}

uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t block) const {
  if (!m_block_part_p || block >= m_dev_blocks) return kNone;
  return m_block_part_p[block];
}

uint32_t BBMgr_MixedStyleMPF::FirstMapPartition() const {
  for (uint32_t n = 0; n < kPartitions; ++n)
    if (Used(m_part[n]) && (m_part[n].style == 2 || m_part[n].style == 3)) return n;
  return kNone;
}

bool BBMgr_MixedStyleMPF::Exchanging() {
  // Only when block 0 carries data and is programmed itself: else the table
  // block would be left out and block 0 asked for where it has none.
  if (m_bbmap_blk < 0 || FindPartition(0) == kNone) return false;
  const uint32_t op = m_flashapi_p->CurrentOpGet()[0];
  return (op == 3 || op == 10) && m_flashapi_p->BlockEnableGet(1, 0) != 0;
}

uint32_t BBMgr_MixedStyleMPF::Exchanged(uint32_t logical) {
  if (!Exchanging()) return logical;
  if (logical == 0) return static_cast<uint32_t>(m_bbmap_blk);
  if (logical == static_cast<uint32_t>(m_bbmap_blk)) return 0;
  return logical;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  logical = Exchanged(logical);
  const uint32_t n = FindPartition(logical);
  if (n == kNone && logical < m_dev_blocks && m_flashapi_p->CurrentOpGet()[0] == 13) {
    // A read job reads none of its pages (PageDataGetRead).
    for (int k = 0; k < kDuts; ++k) phys[k] = logical;
    return;
  }
  if (n == kNone) BBRaise(40, __LINE__, kFile, nullptr);
  const Partition& p = m_part[n];
  const uint32_t d = logical - ImageFirst(p) + DeviceFirst(p);
  for (int k = 0; k < kDuts; ++k) phys[k] = d;
  switch (p.style) {
    case 0:
    case 3:
      return;
    case 1:
      BlockNumTranslate_Skip(d, phys, p.start);
      break;
    case 2:
      Skip_Rev(d, phys, p.end);
      break;
    default:
      BBRaise(40, __LINE__, kFile, nullptr);
  }
  // A socket whose bad blocks push data out of its partition gets nothing
  // written there: that block belongs to another partition or to none.
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k)
    if ((active & (1u << k)) && (phys[k] < p.start || phys[k] > p.end)) BBRaise(40, __LINE__, kFile, nullptr);
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t d, uint32_t* phys, uint32_t end) {
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    int64_t hi = end, lo = d;
    for (;;) {
      if (lo < 0) break;
      const uint32_t j = ListedInRange(k, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
      if (j == 0) break;
      hi = lo - 1;
      lo -= j;
    }
    const bool outside = lo < 0 || lo >= int64_t(m_dev_blocks);
    if (outside && (active & (1u << k))) BBRaise(40, __LINE__, kFile, nullptr);
    phys[k] = lo < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(lo);
  }
}

void BBMgr_MixedStyleMPF::ChunkParity(const uint8_t* data, uint8_t* parity) const {
  uint16_t r[8];
  m_rs.Encode(data, kChunkData, r);
  std::memset(parity, 0, kParityBytes);
  for (uint32_t k = 0; k < 8; ++k)
    for (uint32_t bit = 0; bit < 10; ++bit)
      if (r[k] & (1u << bit)) {
        const uint32_t at = 10 * k + bit;
        parity[at / 8] = static_cast<uint8_t>(parity[at / 8] | (1u << (at % 8)));
      }
}

void BBMgr_MixedStyleMPF::BuildTableChunks(int dut, uint32_t page, uint8_t* out) const {
  for (uint32_t j = 0; j < m_chunks; ++j) {
    uint8_t* entries = out + j * kCacheChunk;
    std::memset(entries, 0xFF, kChunkData);
    // Two bits a block, four blocks a byte, the lowest block in bits 0-1;
    // 11 good, 00 bad.
    const uint64_t first = uint64_t(page) * 4 * m_mainarea_sz_bytes + uint64_t(4) * kChunkData * j;
    if (first <= m_dev_blocks)
      for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) {
        const uint64_t b = m_bad_blk_list[dut][i].block;
        if (b < first || b >= first + 4 * kChunkData) continue;
        const uint32_t e = static_cast<uint32_t>(b - first);
        entries[e / 4] = static_cast<uint8_t>(entries[e / 4] & ~(3u << (2 * (e % 4))));
      }
    ChunkParity(entries, entries + kChunkData);
  }
}

const uint8_t* BBMgr_MixedStyleMPF::TableChunks(int dut, uint32_t page) {
  const uint32_t slot = static_cast<uint32_t>(dut) * m_BBTablepagesPerBlock + page;
  uint8_t* chunks = m_chunk_cache_p + static_cast<size_t>(slot) * m_chunks * kCacheChunk;
  if (!m_chunk_valid_p[slot]) {
    BuildTableChunks(dut, page, chunks);
    m_chunk_valid_p[slot] = 1;
  }
  return chunks;
}

void BBMgr_MixedStyleMPF::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (m_chunk_valid_p) std::memset(m_chunk_valid_p, 0, kDuts * m_BBTablepagesPerBlock);
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
  if (Exchanging() && (block == 0 || block == static_cast<uint32_t>(m_bbmap_blk))) {
    // The other block's image page, read from the job's file.
    const uint32_t other = block == 0 ? static_cast<uint32_t>(m_bbmap_blk) : 0;
    const uint64_t offset = (uint64_t(other) * m_pages_per_blk + page) * m_page_sz_bytes;
    if (page >= m_pages_per_blk || offset > 0xFFFFFFFFu) BBRaise(40, __LINE__, kFile, nullptr);
    void* buf = m_page_buf_p;
    if (m_flashapi_p->ImageDataRead(static_cast<uint32_t>(offset), &buf, m_page_sz_bytes) != m_page_sz_bytes)
      BBRaise(40, __LINE__, kFile, "Image page %u of block %u could not be read", page, other);
    if (buf != m_page_buf_p) std::memcpy(m_page_buf_p, buf, m_page_sz_bytes);
    mode = DATA_MODE_COMMON;
    for (int k = 0; k < kDuts; ++k) data[k] = m_page_buf_p;
    block = other;
  } else {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
  }
  const uint32_t n = FindPartition(block);
  if (n == kNone) BBRaise(40, __LINE__, kFile, nullptr);
  const Partition& p = m_part[n];
  const uint32_t d = block - ImageFirst(p) + DeviceFirst(p);

  if (p.style == 0 || p.style == 3)
    for (int k = 0; k < kDuts; ++k)
      if (BlockListed(k, d)) {
        mode = DATA_MODE_PER_DUT;
        data[k] = nullptr;
      }
  if ((p.style != 2 && p.style != 3) || page >= m_BBTablepagesPerBlock) return;

  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k) {
    if (!data[k]) continue;
    uint8_t* buf = m_table_buf_p[k];
    std::memcpy(buf, data[k], m_full_page_sz_bytes);
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    // Chunk j: bytes 0-511 entries, 518-527 parity; chunk 1 byte 512 = 1;
    // chunk 0 bytes 514-517 the signature, "Bbt0" in the copy on the
    // device's last block. Every other byte is the image's.
    std::memcpy(buf + 514, d == m_dev_blocks - 1 ? "Bbt0" : "1tbB", 4);
    const uint8_t* chunks = TableChunks(k, page);
    for (uint32_t j = 0; j < m_chunks; ++j) {
      uint8_t* c = buf + j * kChunk;
      std::memcpy(c, chunks + j * kCacheChunk, kChunkData);
      if (j == 1) c[512] = 0x01;
      std::memcpy(c + kParityAt, chunks + j * kCacheChunk + kChunkData, kParityBytes);
    }
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    data[k] = buf;
  }
}

const char* BBMgr_MixedStyleMPF::SocketDropRuleGet(uint32_t block, int dut) {
  const uint32_t n = FindPartition(block);
  if (n == kNone) return nullptr;
  const Partition& p = m_part[n];
  const uint64_t d = uint64_t(block) - ImageFirst(p) + DeviceFirst(p);
  return (p.style == 0 || p.style == 3) && d < m_dev_blocks && BlockListed(dut, uint32_t(d))
             ? "bad block in a style \"None\" partition"
             : nullptr;
}

void BBMgr_MixedStyleMPF::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  if (FindPartition(block) == kNone) {
    data = nullptr;  // a block without data: nothing to read back
    return;
  }
  BadBlockMgr::PageDataGetRead(block, page, data, info);
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
  int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  if (m_chunk_valid_p) std::memset(m_chunk_valid_p, 0, kDuts * m_BBTablepagesPerBlock);
  for (int k = 0; k < kDuts; ++k) {
    uint32_t count[kPartitions] = {};
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
      const uint32_t b = m_bad_blk_list[k][i].block;
      for (uint32_t n = 0; n < kPartitions; ++n)
        if (Used(m_part[n]) && b >= m_part[n].start && b <= m_part[n].end) {
          ++count[n];
          break;
        }
    }
    for (uint32_t n = 0; n < kPartitions; ++n) {
      if (!Used(m_part[n]) || count[n] <= m_part[n].max_bb) continue;
      char line[128];
      std::snprintf(line, sizeof line, "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                    static_cast<int>(count[n]), static_cast<int>(n), k, static_cast<int>(m_part[n].max_bb));
      m_flashapi_p->EvtLogWrite(line);
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::BBT_READ, static_cast<uint8_t>(1u << k), 0, 1) == 0) return 1;
    }
  }
  return 0;
}

int BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
  if (m_disturb < 0) {
    m_disturb = 0;
    for (const Partition& p : m_part)
      if (Used(p) && (p.style == 0 || p.style == 3)) m_disturb = 1;
  }
  return m_disturb;
}

BadBlockMgr::BBMARK_STYLE_E BBMgr_MixedStyleMPF::BB_QueryStyle() {
  return FirstMapPartition() == kNone ? BBMARK_DEFAULT : BBMARK_TABLE;
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
  for (auto& f : m_bbt_found) f = -1;
  if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int index, int& block, int& page) {
  if (index < 0 || static_cast<uint32_t>(index) >= m_BBTablepages || m_BBTablepagesPerBlock == 0) return 0;
  const uint32_t q = static_cast<uint32_t>(index);
  const uint32_t n = FirstMapPartition();
  if (n == kNone) return 0;
  const Partition& p = m_part[n];
  const uint32_t copy = q / m_BBTablepagesPerBlock;
  const uint32_t b = (p.style == 3 ? p.start : p.end - p.length + 1) + copy;
  if (b >= m_dev_blocks) return 0;
  block = static_cast<int>(b);
  page = static_cast<int>(q % m_BBTablepagesPerBlock);
  dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
  return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int index, uint16_t** pages) {
  if (index < 0 || static_cast<uint32_t>(index) >= m_BBTablepages || !pages || !m_BadBlockInfo_p) return 0;
  const uint32_t q = static_cast<uint32_t>(index);
  const uint32_t page = q % m_BBTablepagesPerBlock;
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    if (!(active & (1u << k)) || !pages[k]) continue;
    uint8_t* buf = m_table_buf_p[k];
    std::memset(buf, 0xFF, m_full_page_sz_bytes);
    BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(pages[k]), 0, 0);
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    bool good = true;
    for (uint32_t j = 0; j < m_chunks && good; ++j) {
      const uint64_t first = uint64_t(page) * 4 * m_mainarea_sz_bytes + uint64_t(4) * kChunkData * j;
      if (first > m_dev_blocks) break;
      const uint8_t* c = buf + j * kChunk;
      // The writer signs chunk 0 only.
      if (j == 0 && std::memcmp(c + 514, "Bbt0", 4) != 0 && std::memcmp(c + 514, "1tbB", 4) != 0) {
        dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
        good = false;
        break;
      }
      uint8_t parity[kParityBytes];
      ChunkParity(c, parity);
      if (std::memcmp(parity, c + kParityAt, kParityBytes) != 0) {
        dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
        good = false;
        break;
      }
      for (uint32_t e = 0; e < 4 * kChunkData; ++e) {
        const uint64_t b = first + e;
        if (b >= m_dev_blocks) break;
        if (((c[e / 4] >> (2 * (e % 4))) & 3) != 3) m_BadBlockInfo_p[b] = static_cast<uint8_t>(m_BadBlockInfo_p[b] | (1u << k));
      }
    }
    if (good && m_bbt_found[k] < static_cast<int32_t>(page)) m_bbt_found[k] = static_cast<int32_t>(page);
  }
  return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* scanTable) {
  if (!scanTable || !m_BadBlockInfo_p) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k)
    if ((active & (1u << k)) && m_bbt_found[k] < static_cast<int32_t>(m_BBTablepagesPerBlock) - 1) return 0;
  std::memcpy(scanTable, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTER("Mixed style Multiple Partition", 0x9C, BBMgr_MixedStyleMPF::Construct);
