#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SpecialMarks.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

template <class Base>
BBMgr_PartitionBase<Base>::~BBMgr_PartitionBase() {
  m_blk_map.Release(this->m_flashapi_p);
  if (m_has_data_p) this->m_flashapi_p->MemFree(m_has_data_p);
  m_has_data_p = nullptr;
  if (m_special_bbmark_p) this->m_flashapi_p->MemFree(m_special_bbmark_p);
  m_special_bbmark_p = nullptr;
  if (m_parts) ose::heap_free(m_parts);
  m_parts = nullptr;
}

template <class Base>
void BBMgr_PartitionBase<Base>::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (!m_blk_map.Translate(logical, phys)) this->BBRaise(40, __LINE__, kFile, nullptr);
  if (!HasData(logical) && this->m_flashapi_p->CurrentOpGet()[0] == 13) {
    for (int k = 0; k < BadBlockMgr::kDuts; ++k) phys[k] = logical;
    return;
  }
  // A block no partition maps (gaps, or data pushed past the device) has no
  // place on an active socket: its number would reach another block through
  // the address cycles.
  // Left out on a socket: that socket gets no data (PageDataGet). A read
  // job cannot leave one socket out, and reading another block in its
  // place would hand back wrong data: it is refused as below.
  if (m_drop_unplaced && HasData(logical) && this->m_flashapi_p->CurrentOpGet()[0] != 13) return;
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < BadBlockMgr::kDuts; ++k)
    if ((active & (1u << k)) && phys[k] >= this->m_dev_blocks) this->BBRaise(40, __LINE__, kFile, nullptr);
}

template <class Base>
void BBMgr_PartitionBase<Base>::PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode,
                                            uint8_t** data, ImagePageInfo& info) {
  Base::PageDataGet(block, page, mode, data, info);
  if (!m_drop_unplaced) return;
  uint32_t phys[BadBlockMgr::kDuts];
  if (!m_blk_map.Translate(block, phys)) return;
  for (int k = 0; k < BadBlockMgr::kDuts; ++k) {
    if (phys[k] < this->m_dev_blocks) continue;
    if (mode == BadBlockMgr::DATA_MODE_COMMON)
      for (int j = 1; j < BadBlockMgr::kDuts; ++j) data[j] = data[0];
    mode = BadBlockMgr::DATA_MODE_PER_DUT;
    data[k] = nullptr;
  }
}

template <class Base>
void BBMgr_PartitionBase<Base>::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  if (!HasData(block)) {
    data = nullptr;
    return;
  }
  Base::PageDataGetRead(block, page, data, info);
}

template <class Base>
bool BBMgr_PartitionBase<Base>::UnplacedRuleGet(uint32_t block, BadBlockMgr::UnplacedRule* rule) {
  if (!m_has_data_p || HasData(block)) return false;
  auto span = [this](uint32_t i, uint32_t* first, uint32_t* last) {
    *first = m_parts[i].start;
    *last = m_parts[i].end;
    return m_parts[i].Used();
  };
  if (!this->PartitionGapRule(block, m_num_parts, span, m_name_prefix, m_name_first, m_unplaced_why,
                              sizeof m_unplaced_why, rule))
    return false;
  // The run ends at the next block with data.
  for (uint32_t b = block + 1; b <= rule->last; ++b)
    if (HasData(b)) rule->last = b - 1;
  return true;
}

template <class Base>
int BBMgr_PartitionBase<Base>::BadBlocksReadNotify() {
  int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  return MapBlocks();
}

template <class Base>
bool BBMgr_PartitionBase<Base>::PartitionShort(int dut, uint32_t i) const {
  const MPFPartition& p = m_parts[i];
  return p.bad[dut] > p.size - p.length;
}

template <class Base>
void BBMgr_PartitionBase<Base>::MapPartition(int dut, uint32_t i) {
  const MPFPartition& p = m_parts[i];
  MapRun(dut, p.start, p.end, p.start);
}

template <class Base>
int BBMgr_PartitionBase<Base>::MapBlocks() {
  if (!m_blk_map.Map(0) || !m_parts) return 0;  // Initialize has not run
  int result = 0;
  m_blk_map.Clear();
  for (int d = 0; d < BadBlockMgr::kDuts; ++d) {
    for (uint32_t i = 0; i < m_num_parts; ++i) {
      MPFPartition& p = m_parts[i];
      p.bad[d] = 0;
      if (!p.Used()) continue;
      p.bad[d] = this->ListedInRange(d, p.start, p.end);
      if (PartitionCheck(d, i)) result = 1;
      if (p.end >= this->m_dev_blocks) ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
      if (static_cast<int32_t>(p.start) < 0) ExcErrorMsg(32, __LINE__, kFile, "assert failed: logBlock>=0");
      MapPartition(d, i);
    }
  }
  return result;
}

template <class Base>
int BBMgr_PartitionBase<Base>::PartitionCheck(int dut, uint32_t i) {
  if (!PartitionShort(dut, i)) return 0;
  return FailSocket(dut, ShortageFormat(), static_cast<int>(i),
                    static_cast<int>(BadBlockMgr::SocketNumChange(static_cast<uint32_t>(dut) + 1)));
}

template <class Base>
int BBMgr_PartitionBase<Base>::FailSocket(int dut, const char* fmt, ...) {
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The host decides: 0 fails the job, anything else drops the socket.
  return this->SocketFail(dut, text) == 0 ? 1 : 0;
}

template <class Base>
void BBMgr_PartitionBase<Base>::PartitionsAllocate(uint32_t n) {
  if (m_parts) ose::heap_free(m_parts);
  m_parts = nullptr;
  m_num_parts = 0;
  if (n == 0) return;
  m_parts = static_cast<MPFPartition*>(ose::heap_alloc(sizeof(MPFPartition) * n));
  if (!m_parts) this->BBRaise(545, __LINE__, kFile, "Out of memory for %u partitions", n);
  for (uint32_t i = 0; i < n; ++i) new (&m_parts[i]) MPFPartition();
  m_num_parts = n;
}

template <class Base>
const char* BBMgr_PartitionBase<Base>::SettingName(uint32_t i, Field f) {
  static const char* const kWord[] = {" Start", " End", " Length"};
  std::snprintf(m_names[f], sizeof m_names[f], "%s%u%s", m_name_prefix, i + m_name_first, kWord[f]);
  return m_names[f];
}

template <class Base>
void BBMgr_PartitionBase<Base>::PartitionRead(uint32_t i) {
  MPFPartition& p = m_parts[i];
  this->SFValueGetPrivate(SettingName(i, kStart), &p.start, __LINE__, kFile);
  this->SFValueGetPrivate(SettingName(i, kEnd), &p.end, __LINE__, kFile);
  this->SFValueGetPrivate(SettingName(i, kLength), &p.length, __LINE__, kFile);
  PartitionConvert(p);
  p.size = p.end - p.start + 1;
  if (p.end != MPFPartition::kUnused && p.end > this->m_dev_blocks)
    this->BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
}

template <class Base>
void BBMgr_PartitionBase<Base>::TableRefuse(uint16_t line, const char* file, const char* setting, const char* reason,
                                            ...) {
  char why[160];
  va_list ap;
  va_start(ap, reason);
  std::vsnprintf(why, sizeof why, reason, ap);
  va_end(ap);
  this->BBRaise(553, line, file, "%s: %s", setting, why);
}

template <class Base>
void BBMgr_PartitionBase<Base>::RequireSound() {
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& a = m_parts[i];
    if (!a.Used()) continue;
    if (a.end < a.start) TableRefuse(__LINE__, kFile, SettingName(i, kEnd), "%u is below the partition's start %u", a.end, a.start);
    if (a.length > a.size)
      TableRefuse(__LINE__, kFile, SettingName(i, kLength), "%u blocks do not fit in the partition's %u blocks", a.length,
                  a.size);
    for (uint32_t j = 0; j < i; ++j) {
      const MPFPartition& b = m_parts[j];
      if (b.Used() && a.start <= b.end && b.start <= a.end)
        TableRefuse(__LINE__, kFile, SettingName(i, kStart), "blocks %u..%u overlap blocks %u..%u of partition %u", a.start,
                    a.end, b.start, b.end, j + m_name_first);
    }
  }
}

template <class Base>
void BBMgr_PartitionBase<Base>::MapsAllocate() {
  MapsAllocate(545, __LINE__, kFile, "Out of host memory for the block maps");
}

template <class Base>
void BBMgr_PartitionBase<Base>::MapsAllocate(uint32_t code, uint16_t line, const char* file, const char* noMemory) {
  const uint32_t blocks = this->m_dev_blocks;
  if (!m_blk_map.Allocate(this->m_flashapi_p, blocks)) this->BBRaise(code, line, file, "%s", noMemory);
  if (!m_has_data_p) m_has_data_p = static_cast<uint8_t*>(this->m_flashapi_p->MemAlloc(blocks));
  if (!m_has_data_p) this->BBRaise(code, line, file, "%s", noMemory);
  std::memset(m_has_data_p, 0, blocks);
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    if (!m_parts[i].Used()) continue;
    uint64_t first = 0, end = 0;
    DataRange(i, &first, &end);
    for (uint64_t b = first; b < end && b < blocks; ++b) m_has_data_p[b] = 1;
  }
}

template <class Base>
uint16_t* BBMgr_PartitionBase<Base>::MarkAllocate(uint32_t entries, uint32_t bytes) {
  entries = MarkEntriesInSpare(entries);
  if (bytes < entries * 2u) bytes = entries * 2u;
  auto* m = static_cast<uint16_t*>(this->m_flashapi_p->MemAlloc(bytes));
  if (!m) this->BBRaise(545, __LINE__, kFile, "Out of host memory for the bad block mark array");
  for (uint32_t i = 0; i + 1 < entries; ++i) m[i] = BadBlockMgr::SBM_NONE;
  m[entries - 1] = BadBlockMgr::SBM_END;
  m_special_bbmark_p = m;
  m_mark_entries = entries;
  return m;
}

template <class Base>
void BBMgr_PartitionBase<Base>::MarkSet(uint32_t entry, uint16_t code, const char* setting) {
  // entry + 1 would wrap for the largest value.
  if (m_mark_entries == 0 || entry >= m_mark_entries - 1)
    TableRefuse(__LINE__, kFile, setting, "position %u is outside the %u mark positions of the spare area", entry,
                m_mark_entries - 1);
  m_special_bbmark_p[entry] = code;
}

template <class Base>
void BBMgr_PartitionBase<Base>::MarkFixed(uint32_t entries, uint32_t room, std::initializer_list<uint32_t> at,
                                          uint16_t code) {
  const uint32_t spare = this->m_spare_size;
  const uint32_t bound = entries - 1 < spare ? entries - 1 : spare;
  uint16_t* m = MarkAllocate(entries, room * 2u);
  m[bound] = BadBlockMgr::SBM_END;
  m_mark_entries = bound + 1;
  for (uint32_t pos : at)
    if (pos < bound) m[pos] = code;
}

template <class Base>
uint16_t BBMgr_PartitionBase<Base>::MarkAllCode() {
  if (this->m_dev_word_size == 1) return BadBlockMgr::SBM_LOBYTE_ALL;
  if (this->m_dev_word_size == 2) return BadBlockMgr::SBM_WORD_ALL;
  this->BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
}

template <class Base>
void BBMgr_PartitionBase<Base>::SelectNone() {
  for (uint32_t b = 0; b < this->m_dev_blocks; ++b) this->m_flashapi_p->BlockEnableSet(1, b, 0);
}

template <class Base>
void BBMgr_PartitionBase<Base>::MapRunInside(int dut, uint32_t first, uint32_t last) {
  MapRun(dut, first, last, first);
  uint32_t* map = Map(dut);
  for (uint64_t l = first; l <= last && l < this->m_dev_blocks; ++l)
    if (map[l] != BBBlockMaps::kUnmapped && map[l] > last) map[l] = BBBlockMaps::kUnmapped;
}

template <class Base>
void BBMgr_PartitionBase<Base>::RequireInDevice() {
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (!p.Used()) continue;
    if (static_cast<int32_t>(p.start) < 0 || p.start > this->m_dev_blocks)
      this->BBRaise(553, __LINE__, kFile, "Partition Start Address is invalid value.");
    if (static_cast<int32_t>(p.start + p.length) < 0 || p.DataEnd() > this->m_dev_blocks)
      this->BBRaise(553, __LINE__, kFile, "Partition Length is invalid value.");
  }
}

template <class Base>
void BBMgr_PartitionBase<Base>::SelectDataOnly(uint32_t also) {
  SelectNone();
  if (also < this->m_dev_blocks) this->m_flashapi_p->BlockEnableSet(1, also, 1);
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (!p.Used()) continue;
    for (uint64_t b = p.start; b < p.DataEnd() && b < this->m_dev_blocks; ++b)
      this->m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b), 1);
  }
  this->m_flashapi_p->BlockEnableCommit();
}

template <class Base>
void BBMgr_PartitionBase<Base>::MarkFromSettings(uint32_t entries, bool smallAtFiveOnly) {
  const uint32_t word = this->m_dev_word_size;
  if (word != 1 && word != 2) this->BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  uint16_t* m = MarkAllocate(entries);
  const uint32_t n = m_mark_entries;
  uint32_t refused = 0;
  if (special_marks::Fill(m, n, word, this->m_page_size, special_marks::Read(this->m_flashapi_p), smallAtFiveOnly,
                           &refused) !=
      special_marks::Fault::kNone)
    TableRefuse(__LINE__, kFile, "Bad Block Marker Offset", "position %u is outside the %u mark positions of the spare area",
                refused, n - 1);
}

template <class Base>
void BBMgr_PartitionBase<Base>::RequireAscending() {
  bool unusedSeen = false;
  uint64_t prevDataEnd = 0;
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    const MPFPartition& p = m_parts[i];
    if (!p.Used()) {
      unusedSeen = true;
      continue;
    }
    if (unusedSeen) TableRefuse(__LINE__, kFile, SettingName(i, kStart), "partition follows an unused partition");
    if (p.start < prevDataEnd)
      TableRefuse(__LINE__, kFile, SettingName(i, kStart), "%u lies before the end of the previous partition's data", p.start);
    if (p.DataEnd() > this->m_dev_blocks)
      TableRefuse(__LINE__, kFile, SettingName(i, kLength), "data runs past the device's %u blocks", this->m_dev_blocks);
    prevDataEnd = p.DataEnd();
  }
}

template <class Base>
void BBMgr_PartitionBase<Base>::SelectGaps(bool tail, bool commit) {
  // Gaps from the top partition down; the table was checked, so no gap is
  // negative and every block switched off lies inside the device.
  auto off = [this](uint64_t from, uint64_t to) {  // blocks to - 1 down to from
    for (uint64_t b = to; b > from; --b) this->m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b - 1), 0);
  };
  const uint32_t last = m_num_parts - 1;
  for (uint32_t n = m_num_parts; n-- > 0;) {
    MPFPartition& p = m_parts[n];
    uint64_t gap = 0;
    if (!p.Used()) {
      if (n > 0 && m_parts[n - 1].Used()) {
        gap = this->m_dev_blocks - m_parts[n - 1].DataEnd();
        off(this->m_dev_blocks - gap, this->m_dev_blocks);
      }
    } else {
      if (n == last && tail) off(p.DataEnd(), this->m_dev_blocks);
      gap = n == 0 ? p.start : p.start - m_parts[n - 1].DataEnd();
      off(p.start - gap, p.start);
    }
    p.gap = static_cast<uint32_t>(gap);
    if (commit) this->m_flashapi_p->BlockEnableCommit();
  }
}

template class BBMgr_PartitionBase<BBMgr_Qualcomm>;
template class BBMgr_PartitionBase<BBMgr_Skip>;
