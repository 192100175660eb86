// "MTK WCT/SE2/CS5 Style" and the base of its V306 revision: partitions from
// the job, the image format ("Feature set" bits 0-1) and the file-system
// generation ("FMD Version": 0x500 FMD 5, else FMD 4) choose how code and
// file-system blocks are placed; per socket the boot page, partition list,
// FOTA pages, block tables, ex-header, FMD 5 mapping tables and FMD 4 pattern
// pages are rebuilt with their block values.
#pragma once
#include <vector>

#include "bbm/schemes/platform/MtkShared.h"

class BBMgr_MTK_WCT : public BBMgr_MtkBase {
 public:
  BBMgr_MTK_WCT(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK_WCT(BB_SCHEME_CTOR_ARGS, false) {}
  ~BBMgr_MTK_WCT() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK_WCT>(params); }

  void Initialize() override;
  // The header blocks before the first partition and the region headers
  // are the scheme's own input; a code partition's blocks past its size
  // and the blocks after the file system are not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

 protected:
  static constexpr int kParts = 16;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kFmd5 = 0x500;

  // quiet: a revision that writes nothing to the debug port.
  BBMgr_MTK_WCT(BB_SCHEME_CTOR_PARAMS, bool quiet);

  // Attribute bits.
  static constexpr uint32_t kTable = 1u << 0, kResb = 1u << 1, kFsFirst = 1u << 2, kListFirst = 1u << 3,
                            kUImage = 1u << 4, kTableAtPage1 = 1u << 5, kRotate = 1u << 6, kBImage = 1u << 7;

  // An FMD 5 region as its 48-byte header and entry table give it.
  struct Region {
    uint32_t first;  // image block of the header
    uint32_t disk;   // file-system partition, from 0
    uint32_t headerBlocks, groups, physBlocks, dataBlocks, reserveStart, tableSize;
    uint32_t reserveStartLog;  // header word 6, shown only
    std::vector<uint32_t> entries;  // physical block x 256 + group
    uint32_t MapBlock() const { return first + headerBlocks; }
  };
  // A replaced FMD 5 data block, for the mapping-table pages.
  struct RemapRec {
    uint8_t region;
    uint16_t index;
    uint8_t group;
    uint16_t nextSlot, slot;
  };

  // ---- what the V306 revision changes ----
  // Code partitions before the format-1 file-system search: 0 here.
  virtual uint32_t CodePartsBeforeSearch(uint32_t maxParts) const { return m_Feature == 1 ? 0 : maxParts; }
  // The U-image (and B-image) rule over the code partitions.
  virtual void CheckImageKinds();
  // The last code partition changes the list and space counts.
  virtual bool LastIsSpecial() const;
  // A U-image partition other than the last; -1 for none.
  virtual int UImageIndex() const { return -1; }
  // Attribute bits that give a partition block tables.
  virtual uint32_t TableBits() const { return kTable; }
  // Rotates the placement of partition p after it is placed; true if done.
  virtual bool RotatePlaced(int d, int p) {
    (void)d, (void)p;
    return false;
  }
  // The 16-byte slot at 128-143 of the space page.
  virtual void SpaceSlot(int d, uint32_t limit, uint8_t* slot) const;
  // Image block whose ex-header bytes the ex-header page of `block` carries.
  virtual uint32_t ExHeaderSource(uint32_t block) const { (void)block; return m_ex_header0; }

  // ---- shared pieces ----
  // The block value of the list, space, block-table and ex-header pages:
  // under FMD 5 the block-list index.
  uint32_t Value(int d, uint64_t logical) const;
  uint32_t LastBlock(int k) const { return m_dwPartitionStartBlock[k] + m_dwPartitionSize[k] - 1; }
  // 128 ex-header bytes of image block `block`, patched for socket d.
  void ExHeader(int d, uint32_t block, uint8_t* out);
  void MakeExHeaderPage(int d, uint8_t* ex) const;
  // The partition limit and count of the list page (space false) or the
  // space page, signed so that too few code partitions show.
  void Counts(bool space, int& limit, int& count) const;

  uint32_t m_dwPartitionStartBlock[kParts] = {};
  uint32_t m_dwPartitionSize[kParts] = {};
  uint32_t m_dwPartitionAttribute[kParts] = {};
  uint32_t m_dwPartitionMaxblocks[kParts] = {};
  uint32_t m_ecc_version = 0, m_fmd_version = 0, m_Feature = 0, m_map_table_offset = 0;
  uint32_t m_max_partitions = 0;
  uint32_t m_num_code_partitions = 0;
  uint32_t m_num_fs_partitions = 0;
  uint32_t* m_list_index[kDuts] = {};
  std::vector<uint8_t> m_pattern_data;
  uint32_t m_FS_Start_L = 0, m_FS_Start_P = 0, m_FS_phys_blocks = 0;
  uint32_t m_region_num = 0;
  uint32_t m_logical_blk_num = 0;
  std::vector<uint32_t> m_BadBlksInRegion[kDuts];
  std::vector<RemapRec> m_remap_rec[kDuts];
  std::vector<Region> m_regions;
  char m_unplaced_why[64] = {};
  uint32_t m_ex_header0 = 0, m_ex_header1 = 0, m_ex_addr = 0;
  bool m_has_fs = false;
  // 128 ex-header bytes that end at a page end lie in one page only; else
  // the next page is rebuilt too, with none of them.
  bool m_ex_one_piece = false;
  MtkSpareRule m_rule{};
  std::vector<uint32_t> m_fs_table;
  // The block list of FMD 5, read as far as needed.
  std::vector<uint32_t> m_list;
  // Why a socket cannot take the layout.
  char m_why[112] = {};

 private:
  void ReadSettings();
  void MakeFSData();
  void SelectBlocks();
  const char* FMD4MapBlocks(int d);
  const char* FMD5MapBlocks(int d);
  const char* PlaceCodePartitions(int d, int from);
  uint32_t GetBlkDataInFile(uint32_t i);
  bool Bad(int d, uint32_t block) const { return block >= m_dev_blocks || BlockListed(d, block); }
  MtkImageReader Reader() const;

  // Page building: Begin, then Finish.
  uint8_t* Build(int d, const uint8_t* src = nullptr);
  void Finish(int d, DATA_MODE_E& mode, uint8_t** data, bool spare = true, bool fs = false, uint32_t word = 0);
  void BootPage(DATA_MODE_E& mode, uint8_t** data);
  bool CodeAreaPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  void ListHeaderPage(DATA_MODE_E& mode, uint8_t** data);
  void ListPage(int first, int last, DATA_MODE_E& mode, uint8_t** data);
  void SpacePage(DATA_MODE_E& mode, uint8_t** data);
  bool BlockTablePage(int from, uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  bool ExHeaderPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  bool MappingTablePage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  bool PatternPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  // Whether any page of the block may be rebuilt (a superset).
  bool RebuildsIn(uint32_t block) const;

  // Pages of most blocks are the image's: whether `m_plain_for` is one.
  uint32_t m_plain_for = kNone;
  bool m_plain = false;
};
