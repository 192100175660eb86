/*
 * Lays out a NAND device in partitions, maps logical to physical blocks for each DUT around its
 * bad blocks, and builds or reads back the bad block table kept near the device's end. Initialize
 * reads and checks the partitions and selects the blocks to program; BadBlocksReadNotify then
 * rebuilds the maps from the bad block lists, and PageDataGet puts the built table pages in place
 * of the image's. On read-back the BB_ methods look for a table in the last four blocks and gather
 * its entries in m_bb_scan. The page buffers serve both building and read-back, and m_host_stop
 * carries a host's wish to stop from Fail to BadBlocksReadNotify.
 */
#include "bbm/schemes/bbt/GmpfNfcFrame.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bbm/SpecialMarks.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

// kUnused in both Start and End marks a partition as not in use, so that is the state until
// ReadPartitions fills the arrays.
GmpfNfcFrame::GmpfNfcFrame(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS) {
  for (uint32_t i = 0; i < kParts; ++i) {
    m_part_start[i] = m_part_end[i] = kUnused;
    m_part_length[i] = m_part_size[i] = 0;
  }
  std::memset(m_part_bad_cnt, 0, sizeof m_part_bad_cnt);
}

// All these buffers come from the host's allocator and go back to it, so m_flashapi_p must still
// be valid here.
GmpfNfcFrame::~GmpfNfcFrame() {
  for (auto& p : m_page_buf)
    if (p) m_flashapi_p->MemFree(p);
  if (m_bb_scan) m_flashapi_p->MemFree(m_bb_scan);
  if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
  m_blk_map.Release(m_flashapi_p);
}

// Formats the reason into a local buffer, cut at 119 characters, and raises it with error 553.
// Callers such as MarkSet go straight on to use the value just refused, so they count on BBRaise
// not returning.
void GmpfNfcFrame::Refuse(const char* fmt, ...) {
  char text[120];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  BBRaise(553, Config().src, "%s", text);
}

void GmpfNfcFrame::Log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(m_msg_buf, sizeof m_msg_buf, fmt, ap);
  va_end(ap);
  m_flashapi_p->EvtLogWrite(m_msg_buf);
}

// Logs the message and reports a read failure for one DUT, given to the host as a bit mask: dut 2
// becomes 0x04. A return of 0 from the host only sets m_host_stop. The caller runs on, and
// BadBlocksReadNotify turns the flag into its result later.
void GmpfNfcFrame::Fail(int dut, uint32_t address, uint16_t data, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(m_msg_buf, sizeof m_msg_buf, fmt, ap);
  va_end(ap);
  m_flashapi_p->EvtLogWrite(m_msg_buf);
  if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << dut), address, data) == 0) m_host_stop = true;
}

void* GmpfNfcFrame::Alloc(uint32_t bytes) {
  void* p = m_flashapi_p->MemAlloc(bytes);
  if (!p) BBRaise(553, Config().src, "Malloc is not successful.");
  return p;
}

// The level starts at 1, which stands if the host call leaves it untouched.
uint32_t GmpfNfcFrame::DebugLevelRead() {
  uint32_t level = 1;
  m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &level);
  return level;
}

void GmpfNfcFrame::Initialize() {
  const Member& c = Config();
  // Members without this setting keep 0 here, also when the object is initialized again.
  m_bbt_enabled = 0;
  if (c.bbtSetting) {
    // Required: the selection and the mapping depend on it, and only 0 and
    // 1 have a meaning.
    SFValueGetPrivate("BBT Enabled", &m_bbt_enabled, c.src.line, c.src.file);
    if (m_bbt_enabled > 1) Refuse("BBT Enabled must be 0 or 1 (%u).", m_bbt_enabled);
  }
  m_debug_level = DebugLevelRead();
  if (c.buildLine) Log(c.buildLine, __DATE__, __TIME__, m_bbt_enabled, m_debug_level);

  // The base class goes first because the checks and allocations below use the device geometry,
  // such as m_dev_blocks and m_page_sz_bytes.
  BBMgr_Qualcomm::Initialize();

  if (c.tables || c.readBack) {
    // The table page is laid out for one geometry only, and the read-back
    // takes the last four blocks.
    if (m_page_sz_bytes != c.layout.pageBytes || m_mainarea_sz_bytes + c.spareBytes != c.layout.pageBytes)
      Refuse("Page size %u + %u is not supported.", m_mainarea_sz_bytes,
             m_page_sz_bytes - m_mainarea_sz_bytes);
    // At least kReadPages blocks are needed because the read-back and the reserved tail compute
    // m_dev_blocks - kReadPages in unsigned arithmetic, which would wrap on a smaller device.
    if (m_dev_blocks < kReadPages || m_dev_blocks > c.layout.maxBlocks)
      Refuse("Device of %u blocks is not supported.", m_dev_blocks);

    // Buffers from an earlier Initialize are kept, so a repeated call does not allocate them
    // twice.
    for (auto& p : m_page_buf)
      if (!p) p = static_cast<uint8_t*>(Alloc(m_page_sz_bytes));
    if (!m_bb_scan) {
      m_bb_scan = static_cast<uint8_t*>(Alloc(m_dev_blocks));
      std::memset(m_bb_scan, 0, m_dev_blocks);
    }
  }

  // SelectBlocks works from the partition arrays and m_used_parts, so the partitions must be read
  // and accepted first.
  ReadPartitions();
  SelectBlocks();

  if (!m_blk_map.Allocate(m_flashapi_p, m_dev_blocks)) BBRaise(553, c.src, "Malloc is not successful.");
  // Each map starts as the identity, so a translation asked for before the bad blocks are known
  // yields the block's own number.
  for (int s = 0; s < kDuts; ++s)
    for (uint32_t k = 0; k < m_dev_blocks; ++k) m_blk_map.Map(s)[k] = k;

  if (!m_special_bbmark_p) {
    // Filled (and refused) before it is taken from the host; it ends inside
    // the spare words.
    uint16_t mark[kMarkEntries];
    m_mark_entries = special_marks::EntriesInSpare(kMarkEntries, m_spare_size);
    for (uint32_t k = 0; k < m_mark_entries; ++k) mark[k] = SBM_NONE;
    // The last entry is held back for the end mark. MarkSet refuses to write there, so a reader of
    // the array always meets its end.
    mark[m_mark_entries - 1] = SBM_END;
    MarkArrayFill(mark);
    m_special_bbmark_p = static_cast<uint16_t*>(Alloc(m_mark_entries * 2));
    std::memcpy(m_special_bbmark_p, mark, m_mark_entries * 2);
  }
}

// Reads Start, End and Length of each partition and refuses a layout that does not fit the device.
// End is inclusive: Start 10 and End 19 give a size of 10, and a Length of 8 then leaves two
// blocks to replace bad ones. Later methods rely on these checks, for instance when they subtract
// Length from size without a test of their own.
void GmpfNfcFrame::ReadPartitions() {
  const Member& c = Config();
  static const char* const kField[3] = {"Start", "End", "Length"};
  for (uint32_t f = 0; f < 3; ++f)
    for (uint32_t i = 0; i < kParts; ++i)
      std::snprintf(m_names[f][i], sizeof m_names[f][i], "QMP Partition %u %s", i + 1, kField[f]);
  for (uint32_t i = 0; i < kParts; ++i) {
    SFValueGetPrivate(m_names[0][i], &m_part_start[i], c.src.line, c.src.file);
    SFValueGetPrivate(m_names[1][i], &m_part_end[i], c.src.line, c.src.file);
    SFValueGetPrivate(m_names[2][i], &m_part_length[i], c.src.line, c.src.file);
    m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
    const bool used = m_part_start[i] != kUnused;
    // Only a partition with both ends unset is passed over. One with just a single end set goes on
    // to the checks below and is refused there.
    if (m_part_end[i] == kUnused && !used) continue;
    // The last block must be a device block: End = N would map past the
    // device.
    const bool detail = c.partitionDetail;
    if (m_part_end[i] >= m_dev_blocks) {
      if (detail)
        Log("Partition Table Error: Partition End Address exceeds device size %x  %u %u ", i, m_dev_blocks,
            m_part_end[i]);
      Refuse("Partition End Address exceeds device size.");
    }
    if (m_part_end[i] < m_part_start[i]) {
      if (detail)
        Log("Partition Table Error: Partition Start address exceeds end address %x  %u %u %u", i, m_dev_blocks,
            m_part_start[i], m_part_end[i]);
      Refuse("Partition Start address exceeds end address.");
    }
    if (m_part_size[i] < m_part_length[i]) {
      if (detail)
        Log("Partition Table Error: Partition length exceeds partition size %x  %u %u %u", i, m_dev_blocks,
            m_part_start[i], m_part_end[i]);
      Refuse("%s", c.sizeText);
    }
    // A partition in use after one not in use meets End -1 here.
    if (i > 0 && m_part_start[i] <= m_part_end[i - 1]) Refuse("Partition overlap.");
  }
  // Because a gap between used partitions is refused above, this is both the number of partitions
  // in use and the index after the last one. The last one is the table partition where tables are
  // built without a reserved tail.
  m_used_parts = 0;
  for (uint32_t i = 0; i < kParts; ++i)
    if (m_part_start[i] != kUnused) m_used_parts = int32_t(i + 1);
  if (m_used_parts == 0) Refuse("No partition in use.");
  // On a device of 1024 blocks the last partition may end at 1019 at most, since 1019 + 5 is 1024.
  // Blocks 1020 to 1023 then stay free for the tables.
  if (TablesBuilt() && c.reservedTail) {
    // The last four blocks stay outside every partition.
    if (m_part_end[m_used_parts - 1] + 5 > m_dev_blocks) Refuse("There are no enough blocks for BBTs.");
  } else if (TablesBuilt()) {
    // Every table-area block (main copy, mirror, ...) needs a block of the
    // table partition of its own.
    const uint32_t last = uint32_t(m_used_parts - 1);
    const uint32_t need = c.tableAreaBlocks < 2 ? 2 : c.tableAreaBlocks;
    if (m_part_size[last] < need)
      Refuse("The table partition %u needs %u blocks or more.", last, need);
  }
}

// Switches every block off, then turns on the data blocks of the partitions and the blocks of the
// table area, all by logical number. It also notes which table blocks are the scheme's own and
// which are to be programmed first. Where the host selects the blocks, both lists are left empty
// and no selection is changed.
void GmpfNfcFrame::SelectBlocks() {
  const Member& c = Config();
  m_own_count = m_pre_prog_count = 0;
  if (c.hostSelects) return;
  for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  bool tableSelected[2] = {false, false};  // logical N - 1, N - 2
  auto select = [&](uint32_t b) {
    m_flashapi_p->BlockEnableSet(1, b, 1);
    if (b + 2 >= m_dev_blocks && b < m_dev_blocks) tableSelected[m_dev_blocks - 1 - b] = true;
  };
  const bool allFromStart = c.dataFromStart || c.reservedTail;
  // The number of partitions whose data is selected from Start upward. The table partition is left
  // out when its data or table area is selected from the top: with three partitions in use that
  // gives 2, otherwise 3.
  const uint32_t skipped = uint32_t(m_used_parts) - (TablesBuilt() && !allFromStart ? 1 : 0);
  for (uint32_t i = 0; i < skipped; ++i)
    for (uint32_t k = 0; k < m_part_length[i]; ++k) select(m_part_start[i] + k);
  if (TablesBuilt() && allFromStart) {
    // The table area itself, whatever the partitions select.
    for (uint32_t k = 0; k < c.tableAreaBlocks; ++k) select(m_dev_blocks - 1 - k);
  } else if (TablesBuilt()) {
    const uint32_t last = uint32_t(m_used_parts - 1);
    if (c.bbtSetting) {
      // The table partition's data sits at its top.
      uint32_t n = m_part_length[last];
      if (n > m_part_size[last]) n = m_part_size[last];
      // Counts down from End: with End 99 and Length 5 this selects 99 to 95. MapTableArea treats
      // the same blocks as data and keeps the table off them.
      for (uint32_t k = 0; k < n; ++k) select(m_part_end[last] - k);
      // Below N - 1 the map puts the built copies under that data: they
      // are programmed like any table block, whatever the image reaches.
      if (m_part_end[last] + 1 < m_dev_blocks)
        for (uint32_t k = 0; k < (c.mirrorBuilt ? 2u : 1u); ++k) select(m_dev_blocks - 1 - k);
    } else {
      // The table area itself (logical N - 1 down), which the map puts on
      // the partition's highest good blocks; on a partition ending at N - 1
      // these are its top blocks.
      for (uint32_t k = 0; k < c.tableAreaBlocks; ++k) select(m_dev_blocks - 1 - k);
    }
  }
  // The selection is committed once, after all blocks are set.
  m_flashapi_p->BlockEnableCommit();
  // A built table block the job programs is one of the scheme's own; it is
  // programmed first, as is the member's own first block even unselected,
  // so none waits for the image to reach it.
  const uint32_t built = !TablesBuilt() ? 0 : c.mirrorBuilt ? 2 : 1;
  for (uint32_t k = 0; k < built; ++k) {
    const uint32_t b = m_dev_blocks - 1 - k;
    if (tableSelected[k]) m_own[m_own_count++] = b;
    if (tableSelected[k] || k < c.preProgBlocks) m_pre_prog[m_pre_prog_count++] = b;
  }
}

// Tells why a block has no place in the layout. It returns true with a rule for a block of the
// table partition, and false for a block that carries data. A block past a partition's Length, or
// outside all partitions, is left to PartitionGapRule. The text is built in m_unplaced_why, so the
// next call overwrites that buffer.
bool GmpfNfcFrame::UnplacedRuleGet(uint32_t block, UnplacedRule* rule) {
  if (m_used_parts <= 0) return false;
  const Member& c = Config();
  const uint32_t used = uint32_t(m_used_parts);
  // kParts is an index no partition has, so without a table partition the comparison in the loop
  // never matches.
  const uint32_t tablePart = TablesBuilt() && !(c.dataFromStart || c.reservedTail) ? used - 1 : kParts;
  for (uint32_t i = 0; i < used; ++i) {
    if (m_part_start[i] == kUnused || block < m_part_start[i] || block > m_part_end[i]) continue;
    if (i == tablePart) {
      std::snprintf(m_unplaced_why, sizeof m_unplaced_why, "table partition (QMP Partition %u)", i + 1);
      *rule = {m_part_end[i], m_unplaced_why};
      return true;
    }
    // A data block switched off is no rule of the layout.
    if (block < uint64_t(m_part_start[i]) + m_part_length[i]) return false;
  }
  auto span = [this](uint32_t i, uint32_t* first, uint32_t* last) {
    *first = m_part_start[i];
    *last = m_part_end[i];
    return m_part_start[i] != kUnused;
  };
  return PartitionGapRule(block, used, span, "QMP Partition ", 1, m_unplaced_why, sizeof m_unplaced_why, rule);
}

// Writes one entry of the mark array and refuses an index at or past the end mark. With 32
// entries, 30 is the highest index accepted.
void GmpfNfcFrame::MarkSet(uint16_t* mark, uint32_t entry, uint16_t code, const char* setting) {
  if (entry >= m_mark_entries - 1) Refuse("%s %u lies outside the bad block mark array.", setting, entry);
  mark[entry] = code;
}

void GmpfNfcFrame::MarkArrayFill(uint16_t* mark) {
  uint32_t refused = 0;
  const special_marks::Fault f = special_marks::Fill(mark, m_mark_entries, m_dev_word_size, m_page_size,
                                                     special_marks::Read(m_flashapi_p), true, &refused);
  if (f == special_marks::Fault::kWidth) Refuse("device data width specified nither 16 nor 8!?");
  if (f == special_marks::Fault::kOffset)
    Refuse("%s %u lies outside the bad block mark array.", "Bad Block Marker Offset", refused);
}

// The range test comes first, so the map is never asked about a block beyond the device.
void GmpfNfcFrame::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= m_dev_blocks || !m_blk_map.Translate(logical, phys))
    BBRaise(552, Config().src, "Wrong Block # Passed In");
}

// ---- the maps ----

int GmpfNfcFrame::BadBlocksReadNotify() {
  const int r = BBMgr_Qualcomm::BadBlocksReadNotify();
  if (r != 0) {
    m_host_stop = false;
    return r;
  }
  const Member& c = Config();
  if (c.lines == Member::kHammingLines) m_debug_level = DebugLevelRead();
  MapBlocks();
  if (c.listings && (c.lines != Member::kHammingLines || m_debug_level != 0)) PrintListings();
  if (m_host_stop) {
    m_host_stop = false;
    return 1;
  }
  return 0;
}

// Rebuilds the maps of all DUTs from the identity, so nothing is left from an earlier device and
// blocks outside the partitions keep their numbers. The bad count must be stored before
// CheckPartition and MapTableArea run, as both read it. ReadPartitions guarantees at least one
// used partition, so last does not wrap.
void GmpfNfcFrame::MapBlocks() {
  const Member& c = Config();
  const uint32_t last = uint32_t(m_used_parts - 1);
  for (int s = 0; s < kDuts; ++s) {
    uint32_t* map = m_blk_map.Map(s);
    for (uint32_t k = 0; k < m_dev_blocks; ++k) map[k] = k;
    for (uint32_t i = 0; i < kParts; ++i) m_part_bad_cnt[s][i] = 0;
    for (uint32_t i = 0; i <= last; ++i) {
      if (m_part_start[i] == kUnused) continue;
      const uint32_t start = m_part_start[i], end = m_part_end[i];
      const uint32_t count = ListedInRange(s, start, end);
      m_part_bad_cnt[s][i] = count;
      CheckPartition(s, i);
      if (TablesBuilt() && i == last && !c.reservedTail)
        MapTableArea(s, i);
      else
        MapPartition(s, i);
    }
    if (TablesBuilt() && c.reservedTail) MapReservedTail(s);
  }
}

// The spare room is size minus Length: 10 blocks with a Length of 8 tolerate two bad ones, and a
// third is reported. The report does not end the mapping, which continues as far as good blocks
// allow.
void GmpfNfcFrame::CheckPartition(int s, uint32_t i) {
  if (m_part_bad_cnt[s][i] > m_part_size[i] - m_part_length[i])
    Fail(s, 0, 1, Config().shortage, int(i), int(SocketNumChange(uint32_t(s) + 1)));
}

// Logical and physical numbers climb together, and p runs ahead by one for each bad block. With
// Start 10, End 14 and block 11 bad, 11 maps to 12, 12 to 13 and 13 to 14. Logical 14 finds
// nothing left and keeps 14, so it shares that block with 13.
void GmpfNfcFrame::MapPartition(int s, uint32_t i) {
  // Skip inside the partition only: the top m_part_bad_cnt logical blocks
  // find no good block before End, keep their own number and carry no data.
  const uint32_t start = m_part_start[i], end = m_part_end[i];
  uint32_t* map = m_blk_map.Map(s);
  uint32_t p = start;
  for (uint32_t l = start; l <= end; ++l, ++p) {
    while (p <= end && BlockListed(s, p)) ++p;
    if (p > end) break;
    map[l] = p;
  }
}

// Walks down from the last block and gives each good one to the next table copy. With 1024 blocks
// and 1023 bad, logical 1023 goes to 1022 and logical 1022 to 1021.
void GmpfNfcFrame::MapReservedTail(int s) {
  // Main copy (logical N - 1), then the mirror, on the highest good blocks
  // of the last four.
  const Member& c = Config();
  uint32_t* map = m_blk_map.Map(s);
  const uint32_t n = m_dev_blocks, skt = SocketNumChange(uint32_t(s) + 1);
  uint32_t k = 0;
  for (uint32_t p = n; p-- > n - kReadPages && k < c.tableAreaBlocks;)
    if (!BlockListed(s, p)) map[n - 1 - k++] = p;
  if (k == c.tableAreaBlocks && k >= 2)
    Log("SKT:%u BBT[0] mapped %u --> %u, BBT[1] mapped %u --> %u\n", skt, n - 1, map[n - 1], n - 2, map[n - 2]);
  else if (k < c.tableAreaBlocks)
    Fail(s, kReadPages - k, 0x5555, "Too many bad (%u) blocks in BBTs reserved blocks on DUT%u", kReadPages - k, skt);
}

// Places the table copies and displaced data blocks with one cursor that only moves down, which is
// what keeps two of them from landing on the same block. Take 1024 blocks, a two-block table area,
// and a partition 1000 to 1009 with Length 3. Data holds 1007 to 1009, so logical 1023 goes to
// 1006 and 1022 to 1005. If 1008 is bad, it moves to 1004.
void GmpfNfcFrame::MapTableArea(int s, uint32_t part) {
  const Member& c = Config();
  const uint32_t start = m_part_start[part], end = m_part_end[part];
  uint32_t* map = m_blk_map.Map(s);
  const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
  const uint32_t bad = m_part_bad_cnt[s][part];
  // Data blocks apart from the table area (a table partition ending below
  // N - 1 with its data at its top) keep their own numbers on good blocks.
  // The table area (main copy, mirror, ...) goes on the partition's highest
  // good blocks that hold no such data, and after it each data block whose
  // own block is bad, on the next one down: never below Start, never two on
  // one block.
  uint64_t dataLow = 0, dataEnd = 0;
  // The data window is dataLow up to but not including dataEnd. It is cut at the first logical
  // table block: for a partition ending at 1023 with Length 3 and two table blocks, only 1021
  // remains as data. Without the setting the window is empty.
  if (c.bbtSetting) {
    const uint32_t len = m_part_length[part] < m_part_size[part] ? m_part_length[part] : m_part_size[part];
    const uint64_t below = c.tableAreaBlocks < m_dev_blocks ? m_dev_blocks - c.tableAreaBlocks : 0;
    dataEnd = uint64_t(end) + 1 < below ? uint64_t(end) + 1 : below;
    dataLow = uint64_t(end) + 1 - len;
    if (dataLow > dataEnd) dataLow = dataEnd;
  }
  // The cursor is signed so that it can drop to -1 when the partition starts at block 0.
  int64_t p = end;
  auto place = [&](uint32_t l) {
    while (p >= int64_t(start) && (BlockListed(s, uint32_t(p)) || (uint64_t(p) >= dataLow && uint64_t(p) < dataEnd)))
      --p;
    if (p < int64_t(start)) return false;
    map[l] = uint32_t(p--);
    return true;
  };
  bool placedAll = true;
  for (uint32_t k = 0; k < c.tableAreaBlocks && k < 4 && placedAll; ++k) {
    const uint32_t l = m_dev_blocks - 1 - k;
    if (!(placedAll = place(l))) break;
    const uint32_t at = map[l];
    if (l != at) {
      if (c.lines == Member::kDebugPortLines)
        dbgprintf("Mapped socket: %u  BB/PP-table %u blocks to: %u \n", skt, l, at);
      else if (k == 0 && c.tableAreaBlocks <= 2)
        Log("Mapped socket: %u  BB/PP-table blocks to: %u ", skt, at);
      else
        dbgprintf("Mapped socket: %u  BB/PP-table %u blocks to: %u \n", skt, l, at);
    }
    // How far it moved from its place on a partition without bad blocks
    // (on a partition ending at N - 1: from its own number).
    if (c.maxMove && int64_t(end) - int64_t(k) - int64_t(at) > int64_t(c.maxMove))
      Fail(s, bad, 0x4444, c.tableShort, int(bad), int(part), int(skt));
  }
  // Runs only after the table copies have their blocks, so they get the highest ones. Once a block
  // finds no place the loop ends, and those not reached keep their own numbers.
  for (uint64_t l = dataEnd; placedAll && l-- > dataLow;)
    if (BlockListed(s, uint32_t(l))) placedAll = place(uint32_t(l));
  if (!placedAll) Fail(s, bad, 0x4444, c.tableShort, int(bad), int(part), int(skt));
}

// The first listing covers active sockets only and shows Length under Size. The second goes
// through all sockets and, where mapListing is set, prints where each listed bad block was mapped.
void GmpfNfcFrame::PrintListings() {
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = kDuts - 1; s >= 0; --s) {
    if (!(active & (1u << s))) continue;
    const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
    Log("Skt P StartB EndB Size BB");
    for (int32_t i = 0; i < m_used_parts; ++i)
      if (m_part_start[i] != kUnused)
        Log("%3X %1X %4u %4u %4u %4u", skt, unsigned(i), m_part_start[i], m_part_end[i], m_part_length[i],
            m_part_bad_cnt[s][i]);
  }
  for (int s = kDuts - 1; s >= 0 && Config().mapListing; --s) {
    const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
    // The listed count is checked against the capacity too, so the loop stays inside the list even
    // when more bad blocks were counted than it can hold.
    for (uint32_t k = 0; k < m_bad_blk_listed[s] && k < m_bad_blk_cap; ++k) {
      const uint32_t b = m_bad_blk_list[s][k].block;
      // A bad block still mapped to itself has no replacement, so it is printed as not used unless
      // listInPlace is set.
      if (b < m_dev_blocks && (m_blk_map.Map(s)[b] != b || Config().listInPlace))
        Log("SKT:%u, Blocks mapped %u --> %u", skt, b, m_blk_map.Map(s)[b]);
      else
        Log("SKT:%u, Blocks mapped %u --> Not used", skt, b);
    }
  }
}

// Returns the logical block to program at this position and passes its mapped place back through
// phys. An index past the end of the list falls back to the last logical block.
uint32_t GmpfNfcFrame::GetPreProgBlock(uint32_t index, uint32_t* phys) {
  // Without tables there is no block to program first.
  if (!Config().tables) return BBMgr_Qualcomm::GetPreProgBlock(index, phys);
  const uint32_t b = index < m_pre_prog_count ? m_pre_prog[index] : m_dev_blocks - 1;
  BlockNumTranslate(b, phys);
  if (b + Config().preProgBlocks >= m_dev_blocks)
    Log("PreProgram (BB-table) Block # %u ", b);
  else
    dbgprintf("PreProgram (BB-table) Block # %u \n", b);
  return b;
}

// ---- table pages ----

void GmpfNfcFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const Member& c = Config();
  BBMgr_Qualcomm::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_COMMON;
  if (page == 0 && block + 2 >= m_dev_blocks && block < m_dev_blocks &&
      (c.pageLine == 1 || (c.pageLine == 2 && TablesBuilt()))) {
    if (c.lines == Member::kDebugPortLines)
      dbgprintf("PageDataGet Blk:%u P:%u S:%u\n", block, page, m_page_sz_bytes);
    else
      Log("PageDataGet Blk:%u P:%u S:%u BBT-enabled? %X", block, page, m_page_sz_bytes, m_bbt_enabled);
  }
  if (!TablesBuilt() || block + (c.mirrorBuilt ? 2 : 1) < m_dev_blocks || block >= m_dev_blocks) return;
  if (page != 0) {
    if (c.unwrittenTablePages) {
      // Nothing at all, whatever the image holds there.
      mode = DATA_MODE_COMMON;
      for (int s = 0; s < kDuts; ++s) data[s] = nullptr;
      return;
    }
    // Without this setting the image's own data stays in place for the later pages of a table
    // block.
    if (!c.erasedTablePages) return;
    for (int s = 0; s < kDuts; ++s) {
      std::memset(m_page_buf[s], 0xFF, m_page_sz_bytes);
      data[s] = m_page_buf[s];
    }
    return;
  }
  // Each DUT has its own bad blocks, so page 0 differs from socket to socket.
  mode = DATA_MODE_PER_DUT;
  const uint16_t active = ActiveDUTMaskGet();
  // Taken before the loop, because the first pass may replace data[0].
  const uint8_t* image = data[0];
  for (int s = 0; s < kDuts; ++s) {
    StartTablePage(m_page_buf[s], image);
    if (!c.erasedTablePages && !(active & (1u << s))) continue;  // keeps the base's pointer
    data[s] = m_page_buf[s];
    if (active & (1u << s)) BuildTablePage(s, block, m_page_buf[s]);
  }
  // Socket 0 may be inactive and still hold the base's pointer, which can be null; 0xFF is logged
  // in that case.
  const unsigned b512 = data[0] ? data[0][512] : 0xFF, b513 = data[0] ? data[0][513] : 0xFF;
  if (c.lines == Member::kDebugPortLines)
    dbgprintf("Added BB-TABLE in image.bin %u %u %x %x\n", block, page, b512, b513);
  else if (m_debug_level >= 1)
    Log("Added BB-TABLE in image.bin %u %u %x %x", block, page, b512, b513);
}

// Starts from the erased state, so BuildTablePage only has to write the signature, the bad block
// entries and the codes.
void GmpfNfcFrame::StartTablePage(uint8_t* page, const uint8_t* /*image*/) {
  std::memset(page, 0xFF, m_page_sz_bytes);
}

// Builds one DUT's table page in a fixed order: signature, check of the code engine, bad block
// entries, then the codes. The codes have to come after the entries, since an entry written later
// would no longer match the code of its sector.
void GmpfNfcFrame::BuildTablePage(int s, uint32_t block, uint8_t* page) {
  const Member& c = Config();
  const bool mirror = block != m_dev_blocks - 1;
  const uint32_t codeAt = c.parityAt;
  uint8_t code[16];
  std::memset(code, 0xFF, sizeof code);  // codes shorter than nine bytes log 0xFF after theirs
  twobit::PutSignature(page, c.layout, mirror);
  if (const uint8_t* want = SignatureCode(mirror)) {
    // The engine against the code the target's signature sector carries.
    std::memcpy(page + codeAt, want, c.parityBytes);
    const uint8_t kept = page[codeAt];
    page[codeAt] = 0xFF;
    SectorCode(page, code, 0);
    page[codeAt] = kept;
    if (m_debug_level >= 1 && c.lines != Member::kDebugPortLines)
      Log("ecc-SanityChk blk:%u  %X %X %X %X %X %X %X %X %X", block, code[0], code[1], code[2], code[3], code[4],
          code[5], code[6], code[7], code[8]);
    // A mismatch raises an error before any entry is added, so a page with wrong codes is not
    // handed out for programming.
    for (uint32_t j = 0; j < c.parityBytes; ++j)
      if (code[j] != want[j]) {
        Log("BB-TABLE ECC Calculation Error! %X %X %X ", j, want[j], code[j]);
        BBRaise(552, c.src, "Bbt0 Signature has wrong ECC value.");
      }
    // The known code belongs to the bare signature sector. It is wiped here, and the loop below
    // stores the code for the finished contents.
    std::memset(page + codeAt, 0xFF, c.parityBytes);
  }
  const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
  for (uint32_t k = 0; k < m_bad_blk_listed[s] && k < m_bad_blk_cap; ++k) {
    const uint32_t b = m_bad_blk_list[s][k].block;
    uint32_t at = 0;
    // Entries beyond the device, or ones the layout cannot hold, are left out without an error.
    if (b >= m_dev_blocks || !twobit::SetBad(page, c.layout, b, &at)) continue;
    if (c.lines == Member::kDebugPortLines)
      dbgprintf("skt: %x Tbl:%x: Adding B.Blk# %4u loc:%4x dat:%2x %2x\n", skt, m_dev_blocks - block, b, at, page[at],
                b % 4);
    else if (m_debug_level >= 2)
      Log("Dut: %x Tbl:%x: Adding B.Blk# %4u loc:%4x dat:%2x %2x", skt, m_dev_blocks - block, b, at, page[at], b % 4);
  }
  const bool x16 = m_dev_word_size == 2;
  // On 16-bit devices the swap happens once, on one side of the code step. Done here, the codes
  // cover the swapped bytes and are stored unswapped. Done at the end, the codes cover the
  // original order and are swapped along with the page.
  if (x16 && c.swapBeforeCode) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
  // The controller's code over every sector it protects, stored in place.
  static const char* const kCheck[4] = {"ecc-tbl0Check", "ecc-tbl1Check", "ecc-tbl2Check", "ecc-tbl3Check"};
  const uint32_t sectors = CodedSectors();
  for (uint32_t k = 0; k < sectors; ++k) {
    const uint32_t off = k * c.sectorBytes, at = CodeOffset(k);
    // The first sector whose data or code would reach past the page ends the loop. The sums are in
    // 64 bits so that they cannot wrap.
    if (uint64_t(at) + c.parityBytes > m_page_sz_bytes || uint64_t(off) + c.sectorBytes > m_page_sz_bytes) break;
    SectorCode(page, code, off);
    std::memcpy(page + at, code, c.parityBytes);
    if (c.lines == Member::kDebugPortLines) continue;
    static const uint32_t kLevel[4] = {1, 2, 3, 3};
    if (c.codeLines == Member::kCodeBlk && k < 4 && m_debug_level >= kLevel[k]) {
      Log("%s blk:%u  %X %X %X %X %X %X %X %X %X", kCheck[k], block, code[0], code[1], code[2], code[3], code[4],
          code[5], code[6], code[7], code[8]);
    } else if (c.codeLines == Member::kCodePageStart && m_debug_level >= 1) {
      Log("ecc-tbl0Check %X %X %X %X   %X %X %X", page[0], page[1], page[2], page[3], code[0], code[1], code[2]);
    } else if (c.codeLines == Member::kCodeTwoSectors && k < 2 && m_debug_level >= 2 - k) {
      const uint8_t* b = page + at;  // the code and the bytes behind it, nine in all
      Log("%s %X %X %X %X %X %X %X %X %X", kCheck[k], b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
    }
  }
  if (x16 && !c.swapBeforeCode && m_flashapi_p->SysParamGet(8) == 0)
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
}

// ---- read-back ----

int GmpfNfcFrame::BB_InitialHandleBBMark() {
  m_tbl_found_index = -1;
  m_host_stop = false;
  // Every scan starts from nothing found: a socket keeps no table from a
  // device it held before.
  for (auto& t : m_tbl_block) t = 0;
  if (m_bb_scan) std::memset(m_bb_scan, 0, m_dev_blocks);
  return 1;
}

// Index 0 to 3 name the last four blocks in rising order: with 1024 blocks, index 0 is block 1020
// and index 3 is 1023. Any other index returns 0, which leaves block and page untouched.
int GmpfNfcFrame::BB_TableQueryPage(int index, int& block, int& page) {
  if (index < 0 || index >= int(kReadPages) || m_dev_blocks < kReadPages) return 0;
  block = int(m_dev_blocks - kReadPages + uint32_t(index));
  page = 0;
  return 1;
}

// Looks for a table signature in each active socket's page and collects the bad blocks it lists.
// m_bb_scan has one byte per block and one bit per DUT, so a block bad on DUT 0 and DUT 2 ends up
// as 0x05. The result is 1 even when no table was found; m_tbl_found_index tells the difference.
int GmpfNfcFrame::BB_TableAnalyzeResult(int index, uint16_t** pages) {
  const Member& c = Config();
  const bool hamming = c.lines == Member::kHammingLines, port = c.lines == Member::kDebugPortLines;
  if (hamming) m_debug_level = DebugLevelRead();
  if (index < 0 || index >= int(kReadPages) || !pages || !m_bb_scan || m_dev_blocks < kReadPages) return 0;
  const uint32_t block = m_dev_blocks - kReadPages + uint32_t(index);
  if (hamming && index == 0) Log("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", index, m_page_size);
  for (int pass = 0; pass < 2 && c.lines == Member::kLevelled; ++pass)
    if (pass == 0 ? m_debug_level >= 1 && index == 0 : m_debug_level >= 3)
      Log("%sSearching BB-tbl pageindex:#%d Blk#:%x Psize:%X", c.readPrefix, index, block, m_page_size);
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = 0; s < kDuts; ++s) {
    if (!(active & (1u << s)) || !pages[s] || !m_page_buf[s]) continue;
    uint8_t* buf = m_page_buf[s];
    // The page is decoded from a copy in the socket's own buffer, so the byte swap does not alter
    // the host's data.
    BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(pages[s]), m_page_size + m_spare_size, 0);
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
    if (port)
      dbgprintf("GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x\n", s, block, index,
                m_page_size, active, s, buf[512], buf[513]);
    else if (!hamming && m_debug_level >= 2)
      Log("%sHello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", c.readPrefix, s, block, index,
          m_page_size, active, s, buf[512], buf[513]);
    // The mirror serves only a DUT whose main copy was not met before it.
    if (!twobit::HasMainSignature(buf, c.layout) &&
        !(c.acceptMirror && m_tbl_block[s] == 0 && twobit::HasMirrorSignature(buf, c.layout)))
      continue;
    if (port)
      dbgprintf("BB-Signature found in device: %u  block: %u  index: %d\n", skt, block, index);
    else if (m_debug_level >= (hamming ? 2u : 1u))
      Log("BB-Signature found in device: %u  block: %u  index: %d", skt, block, index);
    twobit::ForEachBad(buf, c.layout, m_dev_blocks, m_mainarea_sz_bytes, [&](uint32_t b, uint32_t at) {
      if (b != block) {
        m_bb_scan[b] = uint8_t(m_bb_scan[b] | (1u << s));
        return;
      }
      // The table lists its own block: not a bad block of the scan; the
      // table block is programmed anew, whatever the debug level.
      const uint32_t target = c.ownBlockItself ? block : m_dev_blocks - 1;
      if (port)
        dbgprintf("BBmark found: s:%u b:%u i:%d, Enabling Erase & Program for BBTABLE block.\n", skt, block, index);
      else if (!c.markOffsetText && m_debug_level >= 1)
        Log("BBmark found: s:%u b:%u i:%d, Enabling Erase & Program for BBTABLE block.", skt, block, index);
      else if (m_debug_level >= 1)
        Log("BBmark found: s:%u b:%u i:%d ofst:%x, Enabling Erase & Program for BBTABLE block.", skt, block, index,
            at - b / 4);
      m_flashapi_p->BlockEnableSet(0, target, 1);
      m_flashapi_p->BlockEnableSet(1, target, 1);
      m_flashapi_p->BlockEnableCommit();
    });
    // A table found at a higher index replaces the one noted before, so a main copy met after a
    // mirror takes over here, while the bits gathered from both stay in m_bb_scan.
    m_tbl_block[s] = block;
    m_tbl_found_index = index;
  }
  return 1;
}

// Returns 0 and leaves scan untouched if no socket had a table. If only some had one, each active
// socket without a table is reported as a failure, yet the scan is still copied out. The caller's
// buffer must hold m_dev_blocks bytes.
int GmpfNfcFrame::BB_GetBadBlockInfo(uint8_t* scan) {
  if (!scan || m_tbl_found_index < 0 || !m_bb_scan) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = 0; s < kDuts; ++s)
    if ((active & (1u << s)) && m_tbl_block[s] == 0)
      Fail(s, 0x4242, 1, "Fresh and Reprogram devices are mixed %x", unsigned(m_tbl_found_index));
  std::memcpy(scan, m_bb_scan, m_dev_blocks);
  return 1;
}
