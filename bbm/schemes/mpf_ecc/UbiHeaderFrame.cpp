#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/schemes/mpf_ecc/UbiBch.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kNone = BBBlockMaps::kUnmapped;
}  // namespace

BBMgr_UbiHeaderFrame::~BBMgr_UbiHeaderFrame() {
  dbgprintf("%s", m_policy.dtorText);
  m_maps.Release(m_flashapi_p);
  for (auto& p : m_ubi_page)
    if (p) m_flashapi_p->MemFree(p), p = nullptr;
  for (auto& p : m_zero_page)
    if (p) m_flashapi_p->MemFree(p), p = nullptr;
  if (m_blank_page) m_flashapi_p->MemFree(m_blank_page);
  m_blank_page = nullptr;
}

void BBMgr_UbiHeaderFrame::EntryRefuse(uint16_t line, uint32_t i, const char* why, ...) {
  char text[160];
  va_list ap;
  va_start(ap, why);
  std::vsnprintf(text, sizeof text, why, ap);
  va_end(ap);
  BBRaise(552, line, kFile, "Image Error: partition entry %u: %s", i, text);
}

void BBMgr_UbiHeaderFrame::ReadImage(uint32_t offset, uint8_t* dst, uint32_t length, const char* what) {
  void* p = dst;
  const uint32_t n = m_flashapi_p->ImageDataRead(offset, &p, length);
  if (n != length || !p)
    BBRaise(552, __LINE__, kFile, "Image Error: the image ends inside the %s (%u of %u bytes at offset %u)", what, n,
            length, offset);
  if (p != dst) std::memcpy(dst, p, length);
}

void BBMgr_UbiHeaderFrame::Select(uint64_t first, uint64_t end, int on) {
  if (end > m_img_blocks) end = m_img_blocks;
  for (uint64_t b = first; b < end; ++b) m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b), on);
  m_flashapi_p->BlockEnableCommit();
}

uint8_t* BBMgr_UbiHeaderFrame::PageAlloc(uint8_t*& p) {
  if (!p) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(kPageBytes));
  if (!p) BBRaise(553, __LINE__, kFile, "Out of host memory for the UBI pages");
  return p;
}

void BBMgr_UbiHeaderFrame::CheckGeometry() {
  // The image stride, the page buffers and the spare parity placement are
  // those of 2048 + 64-byte pages, 64 a block.
  if (m_mainarea_sz_bytes != kMain || m_spare_sz_bytes != kSpare || m_page_sz_bytes != kPageBytes ||
      m_pages_per_blk != kPages)
    BBRaise(553, __LINE__, kFile, "%s: only devices of %u + %u-byte pages, %u pages a block are supported",
            m_policy.cls, kMain, kSpare, kPages);
  if (m_img_blocks == 0 || m_img_blocks > m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "%s: image area of %u blocks on a device of %u", m_policy.cls, m_img_blocks,
            m_dev_blocks);
}

void BBMgr_UbiHeaderFrame::ReadHeader() {
  uint8_t count[4], table[kTableBytes], flags[kMaxParts];
  ReadImage(kCountAt, count, sizeof count, "partition count");
  ReadImage(kTableAt, table, sizeof table, "partition table");
  ReadImage(kFlagsAt, flags, sizeof flags, "UBI flags");
  m_num_partitions = CountDecode(count);
  std::memcpy(m_IsUBIFS, flags, sizeof m_IsUBIFS);
  std::memset(m_part_info, 0, sizeof m_part_info);
  dbgprintf("m_num_partitions = %u\n", m_num_partitions);
  const bool ubifs = m_policy.texts == UbiPolicy::kUbifsTexts;
  dbgprintf("IsUBIFS = ");
  for (uint32_t i = 0; i < m_num_partitions && i < kMaxParts; ++i)
    ubifs ? dbgprintf("Part[%u] : 0x%X ", i, m_IsUBIFS[i]) : dbgprintf("0x%X ", m_IsUBIFS[i]);
  dbgprintf("\n");
  if (m_num_partitions == 0) BBRaise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
  if (m_num_partitions > kMaxParts)
    BBRaise(552, __LINE__, kFile, "Image Error: Number of Partitions %u exceeds the table's %u entries.",
            m_num_partitions, kMaxParts);
  const bool wide = m_dev_word_size == 2;
  m_used = m_num_partitions;
  for (uint32_t i = 0; i < m_num_partitions; ++i) {
    const uint8_t* w = table + 16 * i;
    const Entry e{WordDecode(w, wide), WordDecode(w + 4, wide), WordDecode(w + 8, wide), WordDecode(w + 12, wide)};
    if (i <= m_used)
      dbgprintf("ubi: %u, LStart = %u, LSize = %u, PStart = %u, PSize = %u\n", i, e.lstart, e.lsize, e.pstart,
                e.psize);
    if (i >= m_used) {
      // Data behind an empty entry would be neither placed nor refused.
      if (e.lsize != 0) EntryRefuse(__LINE__, i, "follows the empty entry %u", m_used);
      continue;
    }
    if (e.lsize == 0) {
      m_used = i;
      continue;
    }
    m_part_info[i] = e;
  }
  if (m_policy.zeroBlock && m_used < 3)
    BBRaise(553, __LINE__, kFile,
            "Image Error: the zero-block page needs partition entries 1 and 2; the header holds %u non-empty entries",
            m_used);
}

void BBMgr_UbiHeaderFrame::CheckEntries() {
  uint64_t real = m_hdr_blocks;
  for (uint32_t i = 0; i < m_used; ++i) real += m_part_info[i].lsize;
  for (uint32_t i = 0; i < m_used; ++i) {
    const Entry& e = m_part_info[i];
    const uint64_t lFirst = uint64_t(e.lstart) + m_hdr_blocks, lEnd = lFirst + e.lsize;
    const uint64_t pEnd = uint64_t(e.pstart) + e.psize;
    if (e.lsize > e.psize) EntryRefuse(__LINE__, i, "LSize %u exceeds PSize %u", e.lsize, e.psize);
    if (pEnd > m_dev_blocks)
      EntryRefuse(__LINE__, i, "device blocks %u + %u run past the device's %u blocks", e.pstart, e.psize,
                  m_dev_blocks);
    if (lEnd > m_img_blocks)
      EntryRefuse(__LINE__, i, "image blocks %llu..%llu run past the image area's %u blocks",
                  static_cast<unsigned long long>(lFirst), static_cast<unsigned long long>(lEnd - 1), m_img_blocks);
    // The extra blocks follow the image's own blocks: data must not reach them.
    if (lEnd > real)
      EntryRefuse(__LINE__, i, "image blocks up to %llu reach past the %llu blocks of the header and the data",
                  static_cast<unsigned long long>(lEnd - 1), static_cast<unsigned long long>(real));
    for (uint32_t j = 0; j < i; ++j) {
      const Entry& o = m_part_info[j];
      const uint64_t oFirst = uint64_t(o.lstart) + m_hdr_blocks;
      if (lFirst < oFirst + o.lsize && oFirst < lEnd) EntryRefuse(__LINE__, i, "image blocks overlap entry %u's", j);
      if (e.pstart < uint64_t(o.pstart) + o.psize && o.pstart < pEnd)
        EntryRefuse(__LINE__, i, "device blocks overlap entry %u's", j);
    }
  }
}

bool BBMgr_UbiHeaderFrame::UnplacedRuleGet(uint32_t block, UnplacedRule* rule) {
  if (!m_ready || block >= m_img_blocks) return false;
  if (block < m_hdr_blocks) {
    *rule = {m_hdr_blocks - 1, nullptr};
    return true;
  }
  uint32_t last = m_img_blocks - 1;
  for (uint32_t i = 0; i < m_used; ++i) {
    const Entry& e = m_part_info[i];
    const uint64_t lFirst = uint64_t(e.lstart) + m_hdr_blocks, lEnd = lFirst + e.lsize;
    if (block >= lFirst && block < lEnd) {
      if (m_IsUBIFS[i] == 1) {
        // The pages after a blank page 0 that took the UBI page.
        if (!m_policy.replaceBlank || m_blankdatacheck != 1 || m_currentblocknum != block) return false;
        *rule = {block, "blank page 0: the UBI page alone is written"};
        return true;
      }
      std::snprintf(m_unplaced_why, sizeof m_unplaced_why, "partition entry %u is not flagged UBIFS", i);
      *rule = {static_cast<uint32_t>(lEnd - 1), m_unplaced_why};
      return true;
    }
    if (lFirst > block && lFirst - 1 < last) last = static_cast<uint32_t>(lFirst - 1);
  }
  *rule = {last, "outside every partition entry"};
  return true;
}

void BBMgr_UbiHeaderFrame::SelectBlocks() {
  // IP8855E leaves block 1 out too unless an entry's data holds it.
  Select(0, m_policy.zeroBlock ? m_hdr_blocks + 1 : m_hdr_blocks, 0);
  uint64_t tot = m_hdr_blocks;
  for (uint32_t i = 0; i < m_used; ++i) tot += m_part_info[i].lsize;
  m_tot_real_img_blks = static_cast<uint32_t>(tot);
  if (m_policy.texts != UbiPolicy::kUbifsTexts) dbgprintf("m_tot_img_blks = %u\n", m_tot_real_img_blks);
  dbgprintf("m_tot_real_img_blks = %u\n", m_tot_real_img_blks);
  for (uint32_t i = 0; i < m_used; ++i) {
    const Entry& e = m_part_info[i];
    const uint64_t lFirst = uint64_t(e.lstart) + m_hdr_blocks;
    if (m_IsUBIFS[i] != 1) {
      if (m_policy.zeroBlock) Select(lFirst, lFirst + e.lsize, 1);
      continue;
    }
    Select(lFirst, lFirst + e.lsize, 1);
    const uint64_t dwSt = tot;
    uint64_t dwEnd = dwSt + (e.psize - e.lsize);
    if (m_policy.fold && dwEnd > m_img_blocks && dwSt < m_img_blocks) {
      // The cut-off extra block goes to the device's last block, which must
      // then be this partition's own.
      if (uint64_t(e.pstart) + e.psize != m_dev_blocks)
        EntryRefuse(__LINE__, i, "its last extra block would fold onto device block %u outside its blocks %u..%u",
                    m_dev_blocks - 1, e.pstart, e.pstart + e.psize - 1);
      m_block0_used = 1;
      m_fold_entry = i;
      Select(0, 1, 1);
      dwEnd = m_img_blocks;
    }
    if (dwSt >= m_img_blocks) BBRaise(32, __LINE__, kFile, "assert failed: dwSt < m_img_blocks");
    if (dwEnd > m_img_blocks)
      BBRaise(32, __LINE__, kFile, m_policy.fold ? "assert failed: dwEnd <= m_img_blocks" : "assert failed: dwEnd < m_img_blocks");
    m_Blank_info[i] = {static_cast<uint32_t>(dwSt), static_cast<uint32_t>(dwEnd)};
    dbgprintf("ubi: %u, dwSt = %u, PSize = %u, LSize = %u, dwEnd = %u\n", i, m_Blank_info[i].start, e.psize, e.lsize,
              m_Blank_info[i].end);
    Select(dwSt, dwEnd, 1);
    tot += e.psize - e.lsize;
  }
  if (m_policy.zeroBlock) Select(0, 1, 1);
  m_tot_img_blks = static_cast<uint32_t>(tot);
  // The host programs no block past the image's end: data blocks there
  // would silently be left erased, extra blocks without their UBI pages.
  const uint32_t used = m_tot_img_blks < m_img_blocks ? m_tot_img_blks : m_img_blocks;
  uint8_t last = 0;
  void* at = &last;
  if (used > m_hdr_blocks && m_flashapi_p->ImageDataRead(used * m_pages_per_blk * m_page_sz_bytes - 1, &at, 1) != 1)
    BBRaise(552, __LINE__, kFile, "Image Error: the image ends before block %u, the end of %s; pad it with 0xFF", used,
            m_tot_img_blks > m_tot_real_img_blks ? "the UBI partitions' extra blocks" : "the partitions' data");
  for (uint32_t i = 0; i < m_num_partitions && i < kMaxParts; ++i)
    dbgprintf(m_policy.texts == UbiPolicy::kUbifsTexts ? "ubi: [%u], dwinfo -> start = %u, end = %u\n"
                                                       : "m_Blank_info[%u] start = %u, end = %u\n",
              i, m_Blank_info[i].start, m_Blank_info[i].end);
  dbgprintf("m_tot_img_blks = %u\nm_tot_real_img_blks = %u\n", m_tot_img_blks, m_tot_real_img_blks);
  Select(m_tot_img_blks, m_img_blocks, 0);
}

void BBMgr_UbiHeaderFrame::LoadUbiPages() {
  const bool wide = m_dev_word_size == 2;
  for (uint32_t i = 0; i < m_used; ++i) {
    if (m_IsUBIFS[i] != 1) {
      if (m_policy.source == UbiPolicy::kBuilt) dbgprintf("UBIFSNONE[%u]\n", i);
      continue;
    }
    uint8_t* page = PageAlloc(m_ubi_page[i]);
    if (m_policy.source != UbiPolicy::kBuilt) {
      const uint32_t stride = m_policy.source == UbiPolicy::kCopy2112 ? kPageBytes : m_page_sz_bytes;
      ReadImage((i + 1) * stride, page, m_page_sz_bytes, "UBI page of the header block");
      continue;
    }
    // The sequence number of page 0 of the partition's first image block,
    // rebuilt for every job: another image may carry another one.
    const uint64_t at = (uint64_t(m_part_info[i].lstart) + m_hdr_blocks) * kPages * kPageBytes + 24;
    if (at > 0xFFFFFFFFu) EntryRefuse(__LINE__, i, "its first image block lies beyond a 32-bit image offset");
    uint8_t seq[4];
    ReadImage(static_cast<uint32_t>(at), seq, sizeof seq, "image sequence number");
    if (m_policy.texts == UbiPolicy::kHumaxTexts) dbgprintf("UBI[%u]'s PartitionStart = %0X\n", i, unsigned(at - 24));
    dbgprintf("UBI[%u]'s img_seq = %02X%02X%02X%02X\n", i, seq[0], seq[1], seq[2], seq[3]);
    if (!ubi_ec::Build(page, kMain, kSpare, seq, m_policy.layout, m_policy.ecc, wide))
      BBRaise(553, __LINE__, kFile, "%s: the spare parity does not fit the spare area", m_policy.cls);
  }
  dbgprintf(m_policy.texts == UbiPolicy::kUbifsTexts ? "UBI Loading complete\n" : "UBI Loading complite\n");
}

void BBMgr_UbiHeaderFrame::Initialize() {
  dbgprintf("%s::Initialize\n", m_policy.cls);
  BadBlockMgr::Initialize();
  CheckGeometry();
  for (auto& r : m_Blank_info) r = {0, 0};
  m_blankdatacheck = m_currentblocknum = 0;
  if (m_policy.replaceBlank) dbgprintf("blankdatacheck == %d, currentblocknum == %d\n", 0, 0);
  m_block0_used = 0;
  m_fold_entry = kMaxParts;
  m_tot_img_blks = m_tot_real_img_blks = 0;
  m_used = 0;
  m_ready = false;
  m_maps.Clear();  // nothing of an earlier job's maps is used before the next scan
  ReadHeader();
  CheckEntries();
  SelectBlocks();
  if (!m_maps.Allocate(m_flashapi_p, m_img_blocks))
    BBRaise(553, __LINE__, kFile, "Out of host memory for the block maps");
  m_maps.Clear();
  LoadUbiPages();
  if (m_policy.zeroBlock)
    for (auto& z : m_zero_page) PageAlloc(z);
  PageAlloc(m_blank_page);
  std::memset(m_blank_page, 0xFF, kPageBytes);
  m_ready = true;
}

void BBMgr_UbiHeaderFrame::ZeroRecord(uint32_t a1, uint32_t a2, uint8_t* out) {
  // Bytes 0..23 fixed; A1 and A2 little-endian at 24 and 28; 32..47 FF;
  // 48..51 00 04 00 00; 52..59 FF.
  static const uint8_t kHead[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                                    0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
  std::memcpy(out, kHead, sizeof kHead);
  for (int k = 0; k < 4; ++k) {
    out[24 + k] = static_cast<uint8_t>(a1 >> (8 * k));
    out[28 + k] = static_cast<uint8_t>(a2 >> (8 * k));
  }
  std::memset(out + 32, 0xFF, 16);
  out[48] = 0x00;
  out[49] = 0x04;
  out[50] = 0x00;
  out[51] = 0x00;
  std::memset(out + 52, 0xFF, 8);
}

void BBMgr_UbiHeaderFrame::BuildZeroPage(int dut) {
  uint8_t* page = m_zero_page[dut];
  std::memset(page, 0xFF, kPageBytes);
  uint32_t a[2];
  for (int k = 0; k < 2; ++k) {
    const uint32_t start = m_part_info[k + 1].pstart;
    const uint32_t below = start ? ListedInRange(dut, 0, start - 1) : 0;
    a[k] = (start + below) * 64u;
  }
  ZeroRecord(a[0], a[1], page);
  // Not byte-exchanged on a 16-bit bus.
  if (!ubi_ecc::Bch8Spare(page, kMain, page + kMain, kSpare))
    BBRaise(553, __LINE__, kFile, "%s: no spare parity for the zero-block page", m_policy.cls);
}

int BBMgr_UbiHeaderFrame::MapBlocks() {
  // Maps of a header that was refused would place blocks it never checked.
  if (!m_ready) return 1;
  dbgprintf("%s::MapBlocks \n", m_policy.cls);
  m_maps.Clear();
  int result = 0;
  for (int s = 0; s < kDuts; ++s) {
    uint32_t* map = m_maps.Map(s);
    for (uint32_t i = 0; i < m_used; ++i) {
      const Entry& e = m_part_info[i];
      const uint32_t pEnd = e.pstart + e.psize;  // checked: within the device
      if (ListedInRange(s, e.pstart, pEnd - 1) > e.psize - e.lsize) {
        char text[96];
        std::snprintf(text, sizeof text, "Not enough blocks in partition %u on SKT %u \n", i,
                      SocketNumChange(static_cast<uint32_t>(s) + 1));
        if (SocketFail(s, text) == 0) result = 1;
      }
      // Data, then (UBI entries) the extra blocks, on the good blocks from
      // PStart on; what does not fit before the partition's end stays
      // unmapped rather than reach a neighbour.
      uint64_t p = e.pstart;
      const uint32_t first = e.lstart + m_hdr_blocks;
      dbgprintf("part: %u, logBlock = %u, logEnd = %u, PhyBlock = %u, phyEnd = %u\n", i, first, first + e.lsize,
                e.pstart, pEnd);
      for (uint32_t n = 0; n < e.lsize; ++n) {
        p = NextGoodBlock(s, p);
        if (p >= pEnd) break;
        map[first + n] = static_cast<uint32_t>(p++);
      }
      if (m_IsUBIFS[i] != 1) continue;
      dbgprintf("ubi: %u, dwSt = %u, dwNextSt = %u\n", i, m_Blank_info[i].start, m_Blank_info[i].end);
      for (uint32_t l = m_Blank_info[i].start; l < m_Blank_info[i].end; ++l) {
        p = NextGoodBlock(s, p);
        if (p >= pEnd) {
          dbgprintf("m_dwBlockMap[%d][%u] = %llu --> m_dwBlockMap[%d][%u] = -1\n", s, l,
                    static_cast<unsigned long long>(p), s, l);
        } else {
          map[l] = static_cast<uint32_t>(p);
        }
        ++p;
      }
    }
    if (m_block0_used) map[0] = m_bad_blk_listed[s] ? kNone : m_dev_blocks - 1;
    if (m_policy.zeroBlock) {
      BuildZeroPage(s);
      map[0] = 0;
    }
  }
  return result;
}

int BBMgr_UbiHeaderFrame::BadBlocksReadNotify() {
  dbgprintf("%s::BadBlocksReadNotify\n", m_policy.cls);
  int r = BadBlockMgr::BadBlocksReadNotify();
  if (r == 0) r = MapBlocks();
  m_blankdatacheck = m_currentblocknum = 0;
  if (m_policy.replaceBlank) dbgprintf("blankdatacheck == %d, currentblocknum == %d\n", 0, 0);
  return r;
}

void BBMgr_UbiHeaderFrame::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (!m_maps.Translate(logical, phys)) BBRaise(40, __LINE__, kFile, nullptr);
  const bool traced = m_policy.texts == UbiPolicy::kIp8855Texts
                          ? logical >= 1 && logical <= 29
                          : m_policy.texts == UbiPolicy::kHumaxTexts && logical < m_tot_img_blks &&
                                uint64_t(logical) + 10 > m_tot_img_blks;
  for (int s = 0; traced && s < kDuts; ++s)
    dbgprintf("skt = %d, blk = %u, actual blk = %d\n", s, logical, int32_t(phys[s]));
  // A socket without a place for the block gets no page of it; its own
  // number keeps the address cycles on the device.
  for (int s = 0; s < kDuts; ++s)
    if (phys[s] == kNone) phys[s] = logical < m_dev_blocks ? logical : 0;
}

bool BBMgr_UbiHeaderFrame::ImagePageBlank(const uint8_t* page) const {
  return std::memcmp(page, m_blank_page, m_page_sz_bytes) == 0;
}

void BBMgr_UbiHeaderFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                       ImagePageInfo& info) {
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (!m_maps.Map(0) || block >= m_maps.Entries()) BBRaise(40, __LINE__, kFile, nullptr);
  if (m_policy.zeroBlock && block == 0) {
    if (page == 0) {
      // Built by the last scan; before one the maps place nothing.
      mode = DATA_MODE_PER_DUT;
      for (int s = 0; s < kDuts; ++s) {
        data[s] = m_maps.Map(s)[0] != kNone ? m_zero_page[s] : nullptr;
        dbgprintf("zero block : block_num == %u && page_num == %u on Skt = %d\n", block, page, s);
      }
    } else {
      for (int s = 0; s < kDuts; ++s) data[s] = nullptr;
    }
    return;
  }
  uint8_t* const image = data[0];
  uint8_t* chosen = image;
  // The debug-port line for a socket the block has no place on.
  enum { kNoLine, kDataLine, kExtraLine } skipLine = kNoLine;
  if (m_policy.fold && block == 0) {
    chosen = page == 0 && m_block0_used ? m_ubi_page[m_fold_entry] : nullptr;
    if (page == 0 && m_block0_used) skipLine = kExtraLine;
  } else if (block < m_tot_real_img_blks) {
    for (uint32_t i = 0; i < m_used && m_policy.replaceBlank; ++i) {
      const Entry& e = m_part_info[i];
      if (m_IsUBIFS[i] != 1 || block < e.lstart + m_hdr_blocks || block >= e.lstart + m_hdr_blocks + e.lsize) continue;
      skipLine = kDataLine;
      if (m_currentblocknum != block) m_blankdatacheck = m_currentblocknum = 0;
      if (page == 0 && ImagePageBlank(image)) {
        chosen = m_ubi_page[i];
        m_blankdatacheck = 1;
        m_currentblocknum = block;
      } else if (m_blankdatacheck == 1 && m_currentblocknum == block && page != 0) {
        chosen = nullptr;  // the rest of a block whose page 0 was replaced
      }
    }
  } else if (block < m_tot_img_blks) {
    chosen = nullptr;
    for (uint32_t i = 0; i < m_used; ++i)
      if (m_IsUBIFS[i] == 1 && m_Blank_info[i].start <= block && block < m_Blank_info[i].end && page == 0 &&
          (!m_policy.replaceBlank || ImagePageBlank(image))) {
        chosen = m_ubi_page[i];
        skipLine = kExtraLine;
      }
  }
  // Every socket with a place gets the one choice; the others nothing.
  bool all = true;
  for (int s = 0; s < kDuts; ++s) all = all && m_maps.Map(s)[block] != kNone;
  if (!all) mode = DATA_MODE_PER_DUT;
  for (int s = 0; s < kDuts; ++s) {
    data[s] = all || m_maps.Map(s)[block] != kNone ? chosen : nullptr;
    if (all || m_maps.Map(s)[block] != kNone) continue;
    if (skipLine == kDataLine)
      dbgprintf("Skip to program : block_num == %u && page_num == %u on Skt = %d\n", block, page, s);
    else if (skipLine == kExtraLine)
      dbgprintf("Skip to program on skt %d: block_num == %u && page_num == %u\n", s, block, page);
  }
}
