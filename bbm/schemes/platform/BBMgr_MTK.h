// "MTK File Trans format" and the base of "MTK NAND FDM 4.5": up to 16
// partitions from the job, code partitions skip-mapped from block 0, the
// file-system partition placed region by region, and per socket the pages
// that hold block numbers rebuilt with new spare bytes.
#pragma once
#include <vector>

#include "bbm/schemes/platform/MtkShared.h"

class BBMgr_MTK : public BBMgr_MtkBase {
 public:
  BBMgr_MTK(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK(BB_SCHEME_CTOR_ARGS, nullptr) {}
  ~BBMgr_MTK() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK>(params); }

  void Initialize() override;
  // Between the code partitions and the file system, and after the file
  // system: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!m_has_fs || block >= m_dev_blocks) return false;
    if (block >= m_code_end && block < m_FS_Start) {
      *rule = {m_FS_Start - 1, "the gap before the file system"};
      return true;
    }
    if (block < uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num) return false;
    *rule = {m_dev_blocks - 1, "after the file system"};
    return true;
  }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

 protected:
  static constexpr int kParts = 16;

  // A variant names its class (its ctor and dtor lines) and writes none of
  // this scheme's other debug lines.
  BBMgr_MTK(BB_SCHEME_CTOR_PARAMS, const char* variantName);
  static constexpr uint32_t kUnused = 0xFFFFFFFFu;

  // The settings of partition index i (the flag into m_part_mflag).
  virtual void ReadPartition(int i);
  // Settings read after the partitions.
  virtual void ReadSchemeSettings() {}
  // Image file-system blocks of the file-system partition i.
  virtual uint32_t FsLogicalCount(int i) const { return m_part_mflag[i]; }
  // Maps the code area of socket d; null or the reason the socket fails.
  virtual const char* MapCodeArea(int d, uint32_t* map);
  // Rebuilds a page of the code area other than the boot table and the
  // block tables; false when the page is not one.
  virtual bool CodePageGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  // Spare of a rebuilt page in socket d's buffer.
  virtual void SpareSet(int d, bool fs, uint32_t fsWord);
  // Partition-table tag of partition k into p[0..3]; image bytes otherwise.
  virtual void PartitionTag(int k, uint8_t* p) const;

  // Hands socket d's rebuilt page out.
  void Finish(int d, DATA_MODE_E& mode, uint8_t** data);
  // Skip-maps logical blocks [first, end) onto the socket's good blocks from
  // phys on; returns the next candidate.
  uint64_t SkipMap(int d, uint32_t* map, uint32_t first, uint32_t end, uint64_t phys) const;
  // The partition list of the partition table and the FOTA list: for
  // k = first..last the 16-byte entry at main byte 16(k - first).
  void PartitionList(int d, uint8_t* main, int first, int last) const;
  const MtkSpareRule& Rule() const { return m_rule; }
  uint32_t PageMainBytes() const { return m_page_size * m_dev_word_size; }

  uint32_t m_part_start[kParts] = {};
  uint32_t m_part_size[kParts] = {};
  uint32_t m_part_code_flag[kParts] = {};
  uint32_t m_part_mflag[kParts] = {};
  uint32_t m_Codepart_num = 0;
  uint32_t m_FS_Start = 0;
  uint32_t m_region_num = 0;
  uint32_t m_logical_blk_num = 0;
  std::vector<uint32_t> m_BadBlksInRegion[kDuts];
  bool m_has_fs = false;
  // End of the last code partition (0 with none).
  uint32_t m_code_end = 0;
  std::vector<uint32_t> m_fs_table;
  MtkSpareRule m_rule{};
  const char* m_class_name = "BBMgr_MTK";
  char m_why[112] = {};

 private:
  const char* MapBlocks(int d);
  void PatternPage(uint32_t block, DATA_MODE_E& mode, uint8_t** data);
  void BlockTablePage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
};
