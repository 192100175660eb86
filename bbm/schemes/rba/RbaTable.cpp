#include "bbm/schemes/rba/RbaTable.h"

#include <cstdio>
#include <cstring>

#include "platform/ose.h"

RbaTableFrame::~RbaTableFrame() {
  for (auto& p : m_pBBTPage)
    if (p) m_flashapi_p->MemFree(p);
  if (m_PBankpage) m_flashapi_p->MemFree(m_PBankpage);
  m_maps.Release(m_flashapi_p);
}

void RbaTableFrame::Initialize() {
  const BBSource src = SchemeSource();
  const uint32_t D = m_dev_blocks;
  m_lay = Layout{};
  SetLayout(m_lay);
  const Layout& l = m_lay;
  char line[96];
  if (l.logReserveSize)
    std::snprintf(line, sizeof line, "Device Total Blocks=%d, Reserved Area Blocks = %d", static_cast<int>(D),
                  static_cast<int>(l.rbaSize));
  else
    std::snprintf(line, sizeof line, "Device Total Blocks=%d, Reserved Area Blocks", static_cast<int>(D));
  m_flashapi_p->EvtLogWrite(line);
  std::snprintf(line, sizeof line, "User Block Start=%d", static_cast<int>(l.ubaStart));
  m_flashapi_p->EvtLogWrite(line);

  if (m_img_blocks > D) BBRaise(553, src, "Image blks exceed device blks");
  if (l.ubaStart >= D) BBRaise(553, src, "UBA area exceeds device size.");
  // Also a layout whose table blocks or candidates fall outside the device
  // (a device too small for the scheme's fixed blocks).
  if (D < l.rbaStart || uint64_t(l.rbaStart) + l.rbaSize > D || l.tbl1 >= D || l.tbl2 >= D || l.candTop >= D ||
      l.numProg > D)
    BBRaise(553, src, "RBA area exceeds device size.");
  if (l.rbaStart <= l.ubaStart && uint64_t(l.ubaStart) <= uint64_t(l.rbaStart) + l.rbaSize)
    BBRaise(553, src, "UBA start block is in RBA area.");

  m_page_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
  // No more bad blocks than the reserve serves and the table page holds.
  const uint32_t fits = TableCapacity();
  if (m_blk_bad_max > l.rbaSize) m_blk_bad_max = l.rbaSize;
  if (m_blk_bad_max > fits) m_blk_bad_max = fits;
  BadBlockMgr::Initialize();

  if (!m_maps.Allocate(m_flashapi_p, D)) BBRaise(545, src, "No memory for the block maps of %u blocks", D);
  m_maps.Clear();
  for (auto& p : m_pBBTPage) {
    if (!p) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_bytes));
    if (!p) BBRaise(545, src, "No memory for the bad block table pages");
    std::memset(p, TablePageFill(), m_page_bytes);
  }
  if (l.blankPages && !m_PBankpage) {
    m_PBankpage = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_bytes));
    if (!m_PBankpage) BBRaise(553, src, "No enough space for malloc m_PBankpage.");
    BuildBlankPage(m_PBankpage);
  }

  // The reserve and the blocks past the copies stay unprogrammed; the
  // copies are programmed (cleared first: the ranges may overlap).
  for (uint32_t b = l.clearFrom; b < l.clearTo; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();
  m_flashapi_p->BlockEnableSet(1, l.tbl1, 1);
  m_flashapi_p->BlockEnableSet(1, l.tbl2, 1);
  const int t1 = static_cast<int>(l.tbl1), t2 = static_cast<int>(l.tbl2);
  switch (l.lines) {
    case Layout::kLge25Lines:
      dbgprintf("%d devices set enabled for BBT program\n", t1);
      dbgprintf("%d devices set enabled for BBT duplicate program\n", t2);
      break;
    case Layout::kLge14Lines: dbgprintf("%d devices set enabled for BBT program", t1); break;
    case Layout::kBcmLines: dbgprintf("%d & %d devices set enabled for BBT program", t1, t2); break;
    case Layout::kHyundaiLines:
      dbgprintf("%d devices set enabled for BBT program\n", t1);
      dbgprintf("%d devices set enabled for BBT program\n", t2);
      break;
  }
  m_flashapi_p->BlockEnableCommit();
}

int RbaTableFrame::CheckWithoutBlock0() {
  int result = 0;
  const uint64_t from = m_needed_good_blk_start, to = from + m_needed_good_blk_size;
  for (int k = 0; k < kDuts; ++k) {
    const unsigned skt = SocketNumChange(static_cast<uint32_t>(k) + 1);
    char text[96] = "";
    if (m_bad_blk_listed[k] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "To many bad blocks on Skt%u, need:%u blocks", skt, m_bad_blk_listed[k] + 1);
      m_bad_blk_listed[k] = m_blk_bad_max;
    } else {
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
        const uint32_t b = m_bad_blk_list[k][i].block;
        if (b != 0 && b >= from && b < to) {
          std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%u", skt);
          break;
        }
      }
    }
    if (text[0] && SocketFail(k, text) == 0) result = 1;
  }
  return result;
}

int RbaTableFrame::BadBlocksReadNotify() {
  if (m_lay.block0BaseCheck ? BadBlockMgr::BadBlocksReadNotify() : CheckWithoutBlock0()) return 1;
  const bool refused = MapBlocks();
  dbgprintf("BBMgrRBA4LGE::BMPBufferGenerate()\n");
  for (int k = 0; k < kDuts; ++k) {
    std::memset(m_pBBTPage[k], TablePageFill(), m_page_bytes);
    dbgprintf("BBMgrRBA4LGE::Make BadBlock Table Data\n");
    BuildTablePage(k, m_pBBTPage[k]);
    if (m_lay.lines == Layout::kBcmLines || m_lay.lines == Layout::kHyundaiLines) DumpTablePage(m_pBBTPage[k]);
  }
  return refused ? 1 : 0;
}

void RbaTableFrame::DumpTablePage(const uint8_t* page) const {
  const bool hyundai = m_lay.lines == Layout::kHyundaiLines;
  auto rows = [&](const uint8_t* at, uint32_t first, uint32_t n) {
    for (uint32_t r = 0; r < n; ++r) {
      dbgprintf("0x%8Xh : ", first + 16 * r);
      for (uint32_t c = 0; c < 16; ++c) dbgprintf(hyundai ? "%3X " : "%3X", at[16 * r + c]);
      dbgprintf("\n");
    }
  };
  dbgprintf("=========== Bad Block Information Page View ===================\n");
  rows(page, 0, 10);
  if (hyundai && m_page_bytes >= m_mainarea_sz_bytes + 64) {
    dbgprintf("=========== Bad Block Information Spare View ===================\n");
    rows(page + m_mainarea_sz_bytes, 0, 4);
  }
  dbgprintf("================================================================\n");
}

bool RbaTableFrame::MapBlocks() {
  dbgprintf("MapBlocks()\n");
  for (int k = 0; k < kDuts; ++k) dbgprintf("BadBlockNum[%d] = %d\n", k, static_cast<int>(m_bad_blk_listed[k]));
  dbgprintf("m_usRBAStart#%d\n", static_cast<int>(m_lay.rbaStart));
  bool refused = false;
  for (int k = 0; k < kDuts; ++k)
    if (MapDut(k)) refused = true;
  if (m_lay.lines == Layout::kBcmLines || m_lay.lines == Layout::kHyundaiLines) {
    // Every logical block the maps move, per socket.
    static const char kRule[] = "============Bad Block ReAlocate Debug Log============\n";
    dbgprintf("%s", kRule);
    for (int k = 0; k < kDuts; ++k) {
      dbgprintf("SOCKET = %d\n", static_cast<int>(SocketNumChange(static_cast<uint32_t>(k) + 1)));
      const uint32_t* map = m_maps.Map(k);
      for (uint32_t m = 0; m < m_dev_blocks; ++m)
        if ((map[m] & ~kNoData) != m) dbgprintf("Log Block#%d\t Phy Block#%d\n", static_cast<int>(m), static_cast<int>(map[m] & ~kNoData));
      dbgprintf("-------------------------\n");
    }
    dbgprintf("%s", kRule);
  }
  return refused;
}

bool RbaTableFrame::FindTableBlocks(int dut, uint32_t& a, uint32_t& b, bool& refused) {
  // The lowest good block below the area's last for A, the highest above A
  // for B.
  const uint32_t top = m_lay.rbaStart;
  a = GoodUp(dut, m_lay.tbl1, top - 1, 0);
  const int64_t hi = a < top - 1 ? GoodDown(dut, top, a + 1, 0) : -1;
  if (hi >= 0 && static_cast<uint32_t>(hi) > a) {
    b = static_cast<uint32_t>(hi);
    return true;
  }
  char text[96];
  std::snprintf(text, sizeof text, "Fewer than two good blocks for the bad block table in %u-%u on DUT%u",
                m_lay.tbl1, top - 1, static_cast<unsigned>(SocketNumChange(dut + 1)));
  if (SocketFail(dut, text) == 0) refused = true;
  return false;
}

bool RbaTableFrame::MapDut(int k) {
  const Layout& l = m_lay;
  const uint32_t D = m_dev_blocks, n = m_bad_blk_listed[k];
  const unsigned skt = SocketNumChange(static_cast<uint32_t>(k) + 1);
  BB_LIST_ENTRY* list = m_bad_blk_list[k];
  bool refused = false;
  char text[96];
  for (uint32_t i = 0; i < n; ++i) list[i].aux = 0;

  if (l.block0Report && Listed(k, 0)) {
    std::snprintf(text, sizeof text, "0 block is bad block on DUT%u \n", skt);
    if (SocketFail(k, text) == 0) refused = true;
  }

  // Replacements from the top of the reserve down, in ascending order of
  // the bad blocks; bad candidates are passed over and counted.
  uint32_t count = l.countBelow ? ListedInRange(k, 0, l.countBelow - 1) : 0;
  int64_t j = l.candTop;
  uint32_t at = 0;
  while (at < n && j >= l.candLow) {
    while (at < n && list[at].block >= l.replBelow) ++at;
    if (at == n) break;
    while (j >= l.candLow && Listed(k, static_cast<uint32_t>(j))) {
      ++count;
      --j;
    }
    if (j < l.candLow) break;
    list[at].aux = static_cast<uint32_t>(j);
    dbgprintf("Skt#%u: fill a Replace Block of Invalid Block:: InvalidBlock#%u, RelocatedBlock#%u\n", skt,
              list[at].block, list[at].aux);
    if (l.countGiven) ++count;
    ++at;
    --j;
  }
  m_head[k].count = count;
  m_head[k].next = static_cast<uint32_t>(j);
  const uint32_t next = m_head[k].next;
  if (l.lines == Layout::kHyundaiLines) {
    const uint32_t stored = ((count & 0xFF) << 8) | ((count >> 8) & 0xFF);  // its two bytes exchanged
    dbgprintf("dwBadBlkCnt : %4X \n", count);
    dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", stored, at);
  } else {
    // RBALGE14 keeps the header words byte-reversed.
    auto shown = [&](uint32_t v) { return l.lines == Layout::kLge14Lines ? __builtin_bswap32(v) : v; };
    dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", shown(count), at);
    dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", shown(next), shown(next));
  }
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].block < l.replBelow && list[i].aux == 0) {
      std::snprintf(text, sizeof text, "Reserved area has no good block left for block %u on DUT%u", list[i].block,
                    skt);
      if (SocketFail(k, text) == 0) refused = true;
      break;
    }

  // Every block to itself, a replaced one to its replacement; a listed
  // block without one gets no data.
  uint32_t* map = m_maps.Map(k);
  for (uint32_t m = 0; m < D; ++m) map[m] = m;
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].block < D) map[list[i].block] = list[i].aux ? list[i].aux : (list[i].block | kNoData);
  const bool bcmText = l.lines == Layout::kBcmLines || l.lines == Layout::kHyundaiLines;
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].aux && list[i].block < l.rbaStart)
      dbgprintf(bcmText ? "Skt#%u: Rererved alloc Blk#%u to Blk#%u\n" : "Skt#%u: Reserved alloc Blk#%u to Blk#%u\n", skt,
                list[i].block, list[i].aux);

  uint32_t a = l.tbl1, b = l.tbl2;
  bool placed = FindTableBlocks(k, a, b, refused);
  if (!placed) {
    map[l.tbl1] = l.tbl1 | kNoData;
    map[l.tbl2] = l.tbl2 | kNoData;
    return refused;
  }
  map[l.tbl1] = Listed(k, a) ? (a | kNoData) : a;
  if (l.tbl2 != l.tbl1) map[l.tbl2] = (Listed(k, b) || b == a) ? (b | kNoData) : b;
  // A copy's block carries no image data of another logical block.
  for (uint32_t m = 0; m < l.numProg; ++m) {
    if (m == l.tbl1 || m == l.tbl2) continue;
    const uint32_t p = map[m] & ~kNoData;
    if (p == a || p == b) map[m] = p | kNoData;
  }
  if (l.lines == Layout::kLge25Lines) dbgprintf("%u ==> %u\n%u ==> %u\nfill a dwBlockMap End\n", l.tbl1, a, l.tbl2, b);
  return refused;
}

void RbaTableFrame::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= m_lay.numProg || logical >= m_maps.Entries()) BBRaise(40, SchemeSource(), nullptr);
  for (int k = 0; k < kDuts; ++k) {
    const uint32_t p = m_maps.Map(k)[logical] & ~kNoData;
    if (p >= m_dev_blocks) BBRaise(40, SchemeSource(), nullptr);
    phys[k] = p;
  }
}

void RbaTableFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block >= m_lay.numProg || block >= m_maps.Entries()) return;
  uint8_t* ptr[kDuts];
  bool perDut = false;
  const bool table = block == m_lay.tbl1 || block == m_lay.tbl2;
  for (int k = 0; k < kDuts; ++k) {
    ptr[k] = data[0];
    if (table && page == 0) {
      ptr[k] = m_pBBTPage[k];
      perDut = true;
    } else if (table && m_lay.blankPages) {
      ptr[k] = m_PBankpage;
    }
    if (m_maps.Map(k)[block] & kNoData) {
      ptr[k] = nullptr;
      perDut = true;
    }
  }
  if (table && page == 0) dbgprintf("Map Block = %u\n", block);
  mode = perDut ? DATA_MODE_PER_DUT : DATA_MODE_COMMON;
  for (int k = 0; k < kDuts; ++k) data[k] = ptr[k];
}

uint32_t RbaTableFrame::ChunkTableCapacity() {
  const uint32_t chunks = m_mainarea_sz_bytes / 512;
  if (chunks == 0 || m_mainarea_sz_bytes % 512 || m_spare_sz_bytes < 16 * chunks)
    BBRaise(552, SchemeSource(), "The table page needs 512-byte chunks with 16 spare bytes each, %u + %u given",
            m_mainarea_sz_bytes, m_spare_sz_bytes);
  return (m_mainarea_sz_bytes - 12) / 8;
}

void RbaTableFrame::PutBeTable(int dut, uint8_t* page, uint32_t signature) const {
  PutBe32(page, signature);
  PutBe32(page + 4, m_head[dut].count);
  PutBe32(page + 8, m_head[dut].next);
  uint8_t* at = page + 12;
  ForEachPair(dut, [&](uint32_t bad, uint32_t repl) {
    PutBe32(at, bad);
    PutBe32(at + 4, repl);
    at += 8;
  });
}
