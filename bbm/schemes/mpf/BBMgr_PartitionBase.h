// What the partition schemes share: a table of partitions read from the job
// settings, per-socket block maps rebuilt after every bad-block scan, and a
// special bad-block-mark array. A partition scheme derives from
// BBMgr_PartitionBase<BBMgr_Qualcomm> (or <BBMgr_Skip>), reads its table in
// Initialize with the services below, and changes only what its layout needs
// through the hooks.
//
// Translation is one look-up in the socket's map. Blocks without data (gaps,
// reserves, a data offset) are never selected for programming; asked for
// anyway, an entry off the device raises 40 on an active socket. A read job
// reads nothing of them: PageDataGetRead gives no place for their pages.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "bbm/BBBlockMaps.h"
#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/SpecialMarks.h"

struct MPFPartition {
  static constexpr uint32_t kUnused = 0xFFFFFFFFu;
  uint32_t start = kUnused;  // first device block
  uint32_t end = kUnused;    // last device block, inclusive
  uint32_t length = 0;       // blocks of image data
  uint32_t size = 0;         // end - start + 1 (32-bit)
  uint32_t bad[4] = {};      // per DUT: listed bad blocks in [start, end] at the last scan
  uint32_t gap = 0;          // blocks switched off for it before its start
  bool Used() const { return start != kUnused; }
  // One past the last data block, wide so that no sum wraps.
  uint64_t DataEnd() const { return uint64_t(start) + length; }
};

template <class Base>
class BBMgr_PartitionBase : public Base {
 public:
  using Base::Base;
  ~BBMgr_PartitionBase() override;

  // phys[k] = socket k's map entry, all four sockets; 40 when an active
  // socket's entry is not on the device. In a read job a block without data
  // answers itself (none of its pages is read).
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  // Null for the pages of a block without data.
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
  // With m_drop_unplaced: a socket without a place for the block gets no
  // data for its pages (mode 1), the others the image page.
  void PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info) override;
  uint32_t NumBlocksProgGet() override { return this->m_dev_blocks; }
  // The base acceptance check, then the maps. Non-zero when the job must
  // fail: the base refused, or the host answered 0 to a shortage report.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }
  // A block no partition's data holds: past a partition's Length, between
  // partitions or after the last one. The layout leaves it unprogrammed.
  bool UnplacedRuleGet(uint32_t block, BadBlockMgr::UnplacedRule* rule) override;

  uint32_t PartitionCount() const { return m_num_parts; }
  const MPFPartition& Partition(uint32_t i) const { return m_parts[i]; }
  int IsPartitionUsed(uint32_t i) const { return i < m_num_parts && m_parts[i].Used() ? 1 : 0; }

 protected:
  // ---- hooks ----
  // Fills socket dut's map for partition i (the map is cleared and the
  // shortage checked before). Default: logical start .. end on the good
  // blocks from start on.
  virtual void MapPartition(int dut, uint32_t i);
  // True when socket dut cannot hold partition i's data (checked before the
  // partition is mapped). Default: more listed bad blocks than the reserve.
  virtual bool PartitionShort(int dut, uint32_t i) const;
  // Turns the values of partition i's settings into blocks (settings in
  // other units). Default: they are blocks.
  virtual void PartitionConvert(MPFPartition& /*p*/) {}
  // The image blocks of partition i's data: [*first, *end). Default: start
  // .. start + length.
  virtual void DataRange(uint32_t i, uint64_t* first, uint64_t* end) const {
    *first = m_parts[i].start;
    *end = m_parts[i].DataEnd();
  }
  // The shortage line, filled with the partition index and the socket number.
  virtual const char* ShortageFormat() const { return "Not enough blocks in partition %d on DUT%d \n"; }
  // The power-up checks of partition i on socket dut, before it is mapped;
  // 1 when the job must fail (the host answered 0 to a report). Default:
  // the shortage report when PartitionShort.
  virtual int PartitionCheck(int dut, uint32_t i);

  // ---- services ----
  // A table of n unused partitions (heap); 545 when there is no memory.
  void PartitionsAllocate(uint32_t n);
  MPFPartition& Part(uint32_t i) { return m_parts[i]; }
  // The job setting of partition i's field: m_name_prefix, the partition's
  // number (i + m_name_first) and " Start", " End" or " Length". Valid until
  // the next call for the same field.
  enum Field { kStart, kEnd, kLength };
  const char* SettingName(uint32_t i, Field f);
  // Reads partition i's three mandatory settings (553 "Missing parameter"
  // for an absent one), converts them, sets its size, and refuses an end beyond the device
  // (553 "Partition End Address exceeds device size.").
  void PartitionRead(uint32_t i);
  // 553 "<name>: <reason>" naming the partition's setting, raised with the
  // caller's line and file.
  [[noreturn]] void TableRefuse(uint16_t line, const char* file, const char* setting, const char* reason, ...)
      __attribute__((format(printf, 5, 6)));
  // Refuses a used partition that ends before it starts, holds more data
  // than blocks, or overlaps another used partition.
  void RequireSound();
  // Maps for every socket and the table of blocks with data (host memory;
  // 545 when the host has none); call once the table is read and checked.
  void MapsAllocate();
  // The same with the scheme's own code and text, raised at its line of its
  // file.
  void MapsAllocate(uint32_t code, uint16_t line, const char* file, const char* noMemory);
  bool HasData(uint32_t logical) const { return m_has_data_p && logical < this->m_dev_blocks && m_has_data_p[logical]; }
  // A mark array of `entries` codes, cut to end right after the device's
  // spare words, all SBM_NONE but the last SBM_END, from host memory of at
  // least `bytes`; 545 when the host has none.
  uint16_t* MarkAllocate(uint32_t entries, uint32_t bytes = 0);
  // Sets a code of the mark array; an entry at or past the terminator
  // raises 553 naming the setting that chose it.
  void MarkSet(uint32_t entry, uint16_t code, const char* setting);
  // Maps partition i on socket dut: logical first .. last on the good blocks
  // from `phys` on. Entries past the device stay unmapped.
  void MapRun(int dut, uint32_t first, uint32_t last, uint32_t phys) {
    if (first <= last) this->SkipMapRange(dut, m_blk_map.Map(dut), first, last, phys);
  }
  // As MapRun from `first`, bounded: logical blocks that the socket's bad
  // blocks push past `last` stay unmapped instead of reaching the blocks
  // that follow.
  void MapRunInside(int dut, uint32_t first, uint32_t last);
  uint32_t* Map(int dut) { return m_blk_map.Map(dut); }
  // The socket failure with a formatted text; 1 when the host answered 0.
  int FailSocket(int dut, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // A fixed mark array of `entries` codes (host memory for `room` entries),
  // `code` at each of `at`. Where the array runs past the device's spare
  // words, the end code comes right after them, so the mark walk stays in
  // the page; positions beyond do not exist on this device.
  void MarkFixed(uint32_t entries, uint32_t room, std::initializer_list<uint32_t> at, uint16_t code);
  // A mark array of n codes cut to end right after the device's spare
  // words, so the mark walk stays in the page.
  uint32_t MarkEntriesInSpare(uint32_t n) const { return special_marks::EntriesInSpare(n, this->m_spare_size); }
  // The whole-mark code of the bus: SBM_LOBYTE_ALL (x8) or SBM_WORD_ALL
  // (x16); 553 for another width.
  uint16_t MarkAllCode();
  // Used partitions from the first on, each starting at or after the end of
  // the data of the one before and its data inside the device (553
  // otherwise): the order the gap selection needs.
  void RequireAscending();
  // Switches off the blocks without data, partition by partition from the
  // top down (gap below each used partition, and above the last data when
  // `tail`), one commit a step when `commit`; gaps kept in each partition.
  void SelectGaps(bool tail, bool commit);
  // Every block of the program selection off.
  void SelectNone();
  // 553 "Partition Start Address is invalid value." or "Partition Length is
  // invalid value." for a used partition whose start or data lies past the
  // device.
  void RequireInDevice();
  // Every block off, then each used partition's data blocks on, and block
  // `also` too when it is on the device; committed.
  void SelectDataOnly(uint32_t also = MPFPartition::kUnused);
  // The mark array of the QMP-16 design with `entries` codes, cut to end
  // inside the spare words: the factory mark at spare byte (x8) or word
  // (x16) 0, also at 5 on small pages, and where "Bad Block Marker Offset"
  // says when "Special BB Mark Valid" is set ("Bad Block Mark Masks" then
  // picks the byte of a x16 word). `smallAtFiveOnly`: small x8 pages carry
  // the factory mark at 5 alone.
  void MarkFromSettings(uint32_t entries, bool smallAtFiveOnly = false);

  MPFPartition* m_parts = nullptr;
  uint32_t m_num_parts = 0;
  BBBlockMaps m_blk_map;
  uint16_t* m_special_bbmark_p = nullptr;
  uint32_t m_mark_entries = 0;
  uint8_t* m_has_data_p = nullptr;  // per logical block: 1 when a partition's data holds it
  const char* m_name_prefix = "QMP Partition ";
  uint32_t m_name_first = 1;
  // A data block that has no place on a socket (its entry unmapped) is left
  // out there instead of failing the job: translation hands back the
  // unmapped entry and PageDataGet gives that socket no data.
  bool m_drop_unplaced = false;

  // Rebuilds every socket's map from its bad-block list; non-zero when the
  // host answered 0 to a shortage report.
  int MapBlocks();

 private:
  char m_names[3][48] = {};
  char m_unplaced_why[64] = {};
};

extern template class BBMgr_PartitionBase<BBMgr_Qualcomm>;
extern template class BBMgr_PartitionBase<BBMgr_Skip>;
