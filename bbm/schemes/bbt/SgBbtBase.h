// What the SG "BBT" schemes share. Each socket's two highest good blocks
// carry one copy each of its table: a header page ("BBT" 00, 0, copy
// number, a size word, the bad-block count) and a two-bit map page (11
// good, 00 bad). Copy 0 is logical block N - 1 on the highest good block,
// copy 1 logical N - 2 on the next one down; both are built in the host's
// work space (four pages per socket: H0, M0, H1, M1) after every scan, and
// each table page gets its page code over the finished bytes.
//
// SgBbtBase<Base> holds the table pages for a scheme on any skip base;
// SgBbtMpf adds the 16 "QMP Partition" settings with skip inside each
// partition.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"

template <class Base>
class SgBbtBase : public Base {
 public:
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

  // Pages of 2048 main-area bus words only; the factory mark is read at
  // spare byte 48.
  SgBbtBase(BB_SCHEME_CTOR_PARAMS);

  // Pages 0 .. m_table_pages - 1 of logical N - 1 and N - 2 are the socket's
  // table pages (from page 2 on they repeat 0 and 1); every other page is
  // the image's.
  void PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info) override;
  // Table pages erased, the headers' first m_hdr_zeros bytes 0.
  void NewDevicesNotify() override;
  // Both table copies, logical N - 1 and N - 2, built at power-up.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return this->m_dev_blocks - 1 - index; }

 protected:
  // The header's size word.
  virtual uint32_t SizeWord() const { return 0x200; }
  // The page code over a finished table page, in place. Default: the 16-bit
  // chunk codes in spare bytes 0..15 unless m_hw_ecc.
  virtual void SealPage(uint8_t* page);

  // The start of a version-1 Initialize: the base's, then m_hw_ecc from the
  // mandatory "Hardware ECC" (non-zero: the target's controller codes the
  // table pages), logged as "ECC config for BBT %d \n" (the line is left in
  // `line`), and 553 for a map larger than one page.
  void InitializeV1(char* line, size_t size);
  // True when the two-bit map of every device block fits `bytes`.
  bool MapFits(uint32_t bytes) const;
  // The host work space for every socket's four pages; 545 with `prefix`
  // and "Work Space not large enough, check Database !!!" when it is short.
  void WorkSpaceTake(const char* prefix);
  // Socket dut's copies on its two highest good blocks, both above
  // `lastData` (the highest physical block with data, kNoBlock for none):
  // map[N - 1] and map[N - 2] set and the pages built. A socket without two
  // such blocks fails; 1 when the host answered 0 to that.
  int PlaceTables(int dut, uint32_t* map, uint32_t lastData);
  // Page `which` (0 H0, 1 M0, 2 H1, 3 M1) of the socket's tables.
  uint8_t* TablePage(int dut, uint32_t which) const;

  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t m_page_bytes;
  uint32_t m_block_bytes;
  uint8_t* m_work_space_p = nullptr;
  uint32_t m_hdr_zeros = 31;   // header bytes 0 .. m_hdr_zeros - 1 are 0 before the fields
  uint32_t m_table_pages = 2;  // pages of each table block the copy takes
  uint32_t m_hw_ecc = 0;

 private:
  void BuildTables(int dut);
};

// The partition variant: up to 16 partitions from "QMP Partition %d Start",
// "End", "Length" and "Attribute" (read, not used); each partition's
// logical blocks on the socket's good blocks from its start, never past its
// end.
class SgBbtMpf : public SgBbtBase<BBMgr_PartitionBase<BBMgr_Skip>> {
 public:
  static constexpr uint32_t kPartitions = 16;

  SgBbtMpf(BB_SCHEME_CTOR_PARAMS) : SgBbtBase(BB_SCHEME_CTOR_ARGS) {}

  // The base check, then the maps, then the tables. Non-zero when the job
  // must fail: the base refused, or the host answered 0 to a socket report.
  int BadBlocksReadNotify() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int HasSpecialBBmark() override { return 0; }

 protected:
  // Reads the 16 partitions and refuses unsound ones: outside the device,
  // overlapping, more data than blocks, or data on the table blocks
  // (logical N - 2, N - 1). The maps are the caller's to allocate next.
  void PartitionsRead();
  void MapPartition(int dut, uint32_t i) override { MapRunInside(dut, Partition(i).start, Partition(i).end); }
  int PartitionCheck(int dut, uint32_t i) override;

  char m_msg_buf[100] = {};

 private:
  uint8_t m_failed = 0;  // sockets failed in this power-up's mapping
};

extern template class SgBbtBase<BBMgr_Skip>;
extern template class SgBbtBase<BBMgr_PartitionBase<BBMgr_Skip>>;
