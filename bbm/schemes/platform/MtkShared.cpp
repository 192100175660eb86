#include "bbm/schemes/platform/MtkShared.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>

#include "bbm/EccGen3.h"
#include "core/FlashProgAPI.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
// The parity core's raw code holds line pair b at bits 2b (index bit b
// clear) and 2b + 1 (set), and column pair k at bits cp + 2k and cp + 2k + 1.
inline uint32_t Bit(uint32_t raw, unsigned n) { return (raw >> n) & 1u; }
}  // namespace

const std::array<uint8_t, 256> XORTable = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = uint8_t(__builtin_parity(b));
  return t;
}();

void GetECCVal(const uint8_t* data, uint8_t* ecc) {
  const uint32_t raw = EccParity512(data);
  // Even halves in bytes 0-1, odd halves in bytes 2-3: LE4..LE0 CE2..CE0,
  // then 0000 LE8..LE5 (and the same with LO and CO).
  for (unsigned odd = 0; odd < 2; ++odd) {
    uint32_t lo = 0, hi = 0;
    for (unsigned k = 0; k < 3; ++k) lo |= Bit(raw, 18 + 2 * k + odd) << k;
    for (unsigned b = 0; b < 5; ++b) lo |= Bit(raw, 2 * b + odd) << (3 + b);
    for (unsigned b = 5; b < 9; ++b) hi |= Bit(raw, 2 * b + odd) << (b - 5);
    ecc[2 * odd] = uint8_t(lo);
    ecc[2 * odd + 1] = uint8_t(hi);
  }
}

void make_ecc_256_ECC2(uint8_t* ecc, const uint8_t* data) {
  const uint32_t raw = ~EccParity256(data);  // every code bit inverted
  // 24 bits from the top: 0 LE7..LE1 | LE0 CE2..CE0 0 LO7..LO5 | LO4..LO0 CO2..CO0
  uint32_t v = 0;
  for (int b = 7; b >= 0; --b) v = v << 1 | Bit(raw, 2 * b);  // LE7..LE0
  for (int k = 2; k >= 0; --k) v = v << 1 | Bit(raw, 16 + 2 * k);
  v <<= 1;
  for (int b = 7; b >= 0; --b) v = v << 1 | Bit(raw, 2 * b + 1);
  for (int k = 2; k >= 0; --k) v = v << 1 | Bit(raw, 17 + 2 * k);
  ecc[0] = uint8_t(v >> 16);
  ecc[1] = uint8_t(v >> 8);
  ecc[2] = uint8_t(v);
}

void make_ecc_8_ECC2(uint8_t* ecc, const uint8_t* data) {
  uint32_t rows = 0, cols = 0;
  for (unsigned i = 0; i < 8; ++i) {
    rows |= uint32_t(XORTable[data[i]]) << i;
    cols ^= data[i];
  }
  static constexpr uint8_t kOdd[3] = {0xAA, 0xCC, 0xF0};
  uint32_t even = 0, odd = 0;
  for (unsigned k = 0; k < 3; ++k) {
    even |= uint32_t(XORTable[cols & ~kOdd[k] & 0xFF]) << k | uint32_t(XORTable[rows & ~kOdd[k] & 0xFF]) << (3 + k);
    odd |= uint32_t(XORTable[cols & kOdd[k]]) << k | uint32_t(XORTable[rows & kOdd[k]]) << (3 + k);
  }
  even |= uint32_t(XORTable[rows]) << 6;  // index bit 3 is clear for all eight bytes: LE3 covers all, LO3 none
  ecc[0] = uint8_t(~even & 0x7F);
  ecc[1] = uint8_t(~odd & 0x7F);
}

void MtkSpareLayout1(const uint8_t* main, uint8_t* spare, uint32_t spareBytes, const MtkSpareRule& rule, bool fs,
                     uint32_t fsWord) {
  const unsigned sectors = !rule.large ? 1 : fs ? rule.fsSectors : 4;
  for (unsigned s = 0; s < sectors; ++s) {
    const unsigned at = fs ? (rule.large ? 8 + 16 * s : 0) : (rule.large ? 44 + 4 * s : 8);
    GetECCVal(main + 512 * s, spare + at);
  }
  if (fs) {
    if (rule.fsWord) MtkPutLe32(spare + (rule.large ? 4 : 12), fsWord);
    return;
  }
  // Code page: every little-endian spare word but the last, summed into it.
  uint32_t sum = 0;
  for (uint32_t k = 0; k + 1 < spareBytes / 2; ++k) sum += MtkImageReader::Le16(spare + 2 * k);
  MtkPutLe16(spare + spareBytes - 2, sum);
}

void MtkSpareLayout2(const uint8_t* main, uint8_t* spare, const MtkSpareRule& rule, bool fs) {
  const unsigned sectors = !rule.large ? 1 : fs ? rule.fsSectors : 4;
  for (unsigned s = 0; s < sectors; ++s) {
    uint8_t* g = spare + (rule.large ? 16 * s : 0);
    make_ecc_256_ECC2(g + 8, main + 512 * s);
    make_ecc_256_ECC2(g + 11, main + 512 * s + 256);
    if (fs) make_ecc_8_ECC2(g + 14, g);
  }
}

void MtkBootTable(uint8_t* main, const uint16_t values[6]) {
  for (int piece = 0; piece < 8; ++piece)
    for (int k = 0; k < 6; ++k) MtkPutLe16(main + 64 * piece + 50 + 2 * k, values[k]);
}

void MtkRecordsPage(uint8_t* main, uint32_t count, const MtkRecord records[14], const uint8_t slot[16]) {
  MtkPutLe32(main + 4, count);
  std::copy_n(slot, 16, main + 128);
  std::fill_n(main + 192, 76, uint8_t(0));
  for (int k = 0; k < 14; ++k) {
    uint8_t* r = main + (k < 10 ? 8 + 12 * k : 144 + 12 * (k - 10));
    const MtkRecord& rec = records[k];
    MtkPutLe32(r, rec.used ? rec.first : 0);
    MtkPutLe32(r + 4, rec.used ? rec.last : 0);
    MtkPutLe32(r + 8, rec.used ? rec.end : 0);
  }
  uint32_t sum = 0;
  for (int w = 0; w < 67; ++w) sum += MtkImageReader::Le32(main + 4 * w);
  MtkPutLe32(main + 268, sum);
}

bool MtkImageReader::Read(uint64_t offset, uint32_t n, uint8_t* out) const {
  if (!m_pairSwap) return ReadRaw(offset, n, out);
  // Whole pairs around the bytes asked for, exchanged.
  const uint64_t from = offset & ~uint64_t(1);
  const uint64_t to = (offset + n + 1) & ~uint64_t(1);
  if (to < from || to - from > 0xFFFFFFFFull) return false;
  std::vector<uint8_t> buf(size_t(to - from));
  if (!ReadRaw(from, uint32_t(to - from), buf.data())) return false;
  for (size_t i = 0; i + 1 < buf.size(); i += 2) std::swap(buf[i], buf[i + 1]);
  std::copy_n(buf.data() + (offset - from), n, out);
  return true;
}

bool MtkImageReader::ReadMain(uint64_t base, uint64_t addr, uint32_t n, uint8_t* out, uint32_t mainBytes,
                              uint32_t pageBytes) const {
  if (mainBytes == 0 || pageBytes < mainBytes) return false;
  for (uint32_t done = 0; done < n;) {
    const uint64_t a = addr + done;
    const uint32_t inPage = uint32_t(a % mainBytes);
    const uint32_t piece = std::min<uint32_t>(n - done, mainBytes - inPage);
    if (!Read(base + (a / mainBytes) * pageBytes + inPage, piece, out + done)) return false;
    done += piece;
  }
  return true;
}

bool MtkImageReader::ReadRaw(uint64_t offset, uint32_t n, uint8_t* out) const {
  if (offset > m_imageBytes || n > m_imageBytes - offset || offset + n > 0xFFFFFFFFull + 1) return false;
  uint32_t done = 0;
  while (done < n) {
    void* buf = out + done;
    const uint32_t got = m_api->ImageDataRead(uint32_t(offset + done), &buf, n - done);
    if (got == 0 || got > n - done) return false;
    if (buf != out + done) std::copy_n(static_cast<const uint8_t*>(buf), got, out + done);
    done += got;
  }
  return true;
}

bool MtkImageReader::Le32Array(uint64_t offset, uint32_t count, std::vector<uint32_t>& out) const {
  out.clear();
  if (uint64_t(count) * 4 > m_imageBytes) return false;
  out.reserve(count);
  uint8_t chunk[1024];
  for (uint32_t i = 0; i < count;) {
    const uint32_t n = std::min<uint32_t>(count - i, sizeof chunk / 4);
    if (!Read(offset + uint64_t(i) * 4, n * 4, chunk)) return false;
    for (uint32_t k = 0; k < n; ++k) out.push_back(Le32(chunk + 4 * k));
    i += n;
  }
  return true;
}

bool MtkTableAscends(const std::vector<uint32_t>& table) {
  for (size_t i = 1; i < table.size(); ++i)
    if (table[i] <= table[i - 1]) return false;
  return true;
}

const char* MtkFsArea::Map(const uint32_t* bad, uint32_t nBad, const std::vector<uint32_t>& table, uint32_t* map,
                           uint32_t* badInRegion) const {
  std::vector<uint8_t> isBad(size_t(regions) * kRegionBlocks, 0);
  for (uint32_t i = 0; i < nBad; ++i)
    if (bad[i] >= phys && bad[i] - phys < uint64_t(regions) * kRegionBlocks) isBad[bad[i] - phys] = 1;
  std::vector<uint64_t> limit(regions);  // F[r]: file-system positions held by regions 0..r
  std::vector<uint32_t> pattern(regions);
  uint64_t f = 0;
  for (uint32_t r = 0; r < regions; ++r) {
    uint32_t n = 0, first = kRegionBlocks;
    for (uint32_t k = 0; k < kRegionBlocks; ++k) {
      if (isBad[size_t(r) * kRegionBlocks + k]) ++n;
      else if (first == kRegionBlocks) first = k;
    }
    if (first == kRegionBlocks) return "no good block in a file-system region";
    badInRegion[r] = n;
    pattern[r] = first;
    f += n < kUsable ? kUsable - n : 0;
    limit[r] = f;
  }
  auto mapPattern = [&](uint32_t r) { map[PatternLogical(r)] = phys + kRegionBlocks * r + pattern[r]; };
  uint32_t next = 0;  // the first region whose pattern block is not yet mapped
  uint32_t k = 0;     // the last data block's place in its region
  for (uint32_t l = 0; l < logical; ++l) {
    const uint32_t v = table[l];
    const uint32_t j = uint32_t(std::upper_bound(limit.begin(), limit.end(), uint64_t(v)) - limit.begin());
    if (j >= regions) return "a file-system table value lies beyond the file-system area";
    if (j + 1 > next) {
      while (next <= j) mapPattern(next++);
      k = pattern[j];
    }
    const uint8_t* region = &isBad[size_t(j) * kRegionBlocks];
    do ++k;
    while (k < kRegionBlocks && region[k]);
    if (k >= kRegionBlocks) return "a file-system region holds more blocks than it has";
    map[start + l] = phys + kRegionBlocks * j + k;
  }
  while (next < regions) mapPattern(next++);
  return nullptr;
}

BBMgr_MtkBase::~BBMgr_MtkBase() { MapsFree(m_blk_map); }

void BBMgr_MtkBase::MapsAlloc(uint32_t** maps) {
  for (int d = 0; d < kDuts; ++d) {
    if (!maps[d]) maps[d] = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4u));
    if (!maps[d]) BBRaise(553, __LINE__, kFile, "No enough memory for the block maps");
    std::fill_n(maps[d], m_dev_blocks, kNoPlace);
  }
  m_facts_block = kNoPlace;
}

void BBMgr_MtkBase::MapsFree(uint32_t** maps) {
  for (int d = 0; d < kDuts; ++d)
    if (maps[d]) {
      m_flashapi_p->MemFree(maps[d]);
      maps[d] = nullptr;
    }
}

uint32_t BBMgr_MtkBase::NumBlocksProgGet() { return m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0; }

void BBMgr_MtkBase::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  for (int d = 0; d < kDuts; ++d) {
    phys[d] = PhysOf(d, logical);
    if (phys[d] == kNoPlace) {
      if (m_unmapped_line == kUnmappedPerSocket) dbgprintf("unused %d blk in %d has called\n", int(logical), d);
      if (m_unmapped_line == kUnmappedBlockOnly || (m_unmapped_line == kUnmappedSocket0 && d == 0))
        dbgprintf("unused %d blk has called\n", int(logical));
      phys[d] = m_dev_blocks - 1;
    }
  }
}

void BBMgr_MtkBase::Trace(const char* fmt, ...) const {
  if (!m_trace) return;
  char text[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  dbgprintf("%s", text);
}

uint32_t BBMgr_MtkBase::PhysOf(int d, uint64_t logical) const {
  return logical < m_dev_blocks && m_blk_map[d] ? m_blk_map[d][logical] : kNoPlace;
}

std::vector<uint32_t> BBMgr_MtkBase::SortedBad(int d) const {
  std::vector<uint32_t> bad(m_bad_blk_listed[d]);
  for (uint32_t i = 0; i < bad.size(); ++i) bad[i] = m_bad_blk_list[d][i].block;
  std::sort(bad.begin(), bad.end());
  return bad;
}

void BBMgr_MtkBase::SourceSet(uint32_t block, uint32_t page) {
  m_src_block = block;
  m_src_page = page;
  m_src_valid = false;
}

uint8_t* BBMgr_MtkBase::Begin(int d, const uint8_t* src) {
  if (!src) {
    if (!m_src_valid) {
      const uint64_t at = (uint64_t(m_src_block) * m_pages_per_blk + m_src_page) * m_page_sz_bytes;
      const MtkImageReader reader(m_flashapi_p, uint64_t(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes);
      m_src.resize(m_page_sz_bytes);
      if (!reader.Read(at, m_page_sz_bytes, m_src.data()))
        BBRaise(40, __LINE__, kFile, "Image page %u of block %u could not be read", m_src_page, m_src_block);
      m_src_valid = true;
    }
    src = m_src.data();
  }
  m_page_buf[d].resize(m_page_sz_bytes);
  std::copy_n(src, m_page_sz_bytes, m_page_buf[d].data());
  return m_page_buf[d].data();
}

void BBMgr_MtkBase::DropUnmapped(uint32_t block, DATA_MODE_E& mode, uint8_t** data) {
  // Once per block: every page of it asks.
  if (block != m_facts_block) {
    m_facts_block = block;
    m_unmapped_mask = 0;
    for (int d = 0; d < kDuts; ++d)
      if (PhysOf(d, block) == kNoPlace) m_unmapped_mask |= 1u << d;
  }
  const unsigned unmapped = m_unmapped_mask;
  if (!unmapped) return;
  if (unmapped == (1u << kDuts) - 1) BBRaise(40, __LINE__, kFile, "Block %u has no place on any socket", block);
  mode = DATA_MODE_PER_DUT;
  for (int d = 0; d < kDuts; ++d)
    if (unmapped & (1u << d)) data[d] = nullptr;
}

int BBMgr_MtkBase::MapSockets(uint32_t fsFirst, uint32_t fsBlocks, uint64_t fsLimit,
                              const std::function<const char*(int)>& map) {
  m_facts_block = kNoPlace;
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  bool failed[kDuts] = {};
  auto fail = [&](int d, const char* text) {
    failed[d] = true;
    if (SocketFail(d, text) == 0) result = 1;
  };
  for (int d = 0; d < kDuts; ++d) {
    const uint32_t dut = SocketNumChange(uint32_t(d) + 1);
    char text[112];
    if (m_bad_blk_listed[d] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                    int(m_bad_blk_listed[d]), int(dut), int(m_blk_bad_max));
      fail(d, text);
      continue;
    }
    if (!fsBlocks) continue;
    const uint32_t inFs = ListedInRange(d, fsFirst, fsFirst + fsBlocks - 1);
    if (inFs > fsLimit) {
      std::snprintf(text, sizeof text, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                    int(inFs), int(dut), int(fsLimit));
      fail(d, text);
    }
  }
  if (result) return result;
  for (int d = 0; d < kDuts; ++d) {
    std::fill_n(m_blk_map[d], m_dev_blocks, kNoPlace);
    if (failed[d]) continue;
    if (const char* why = map(d)) {
      std::fill_n(m_blk_map[d], m_dev_blocks, kNoPlace);
      fail(d, why);
    }
  }
  return result;
}
