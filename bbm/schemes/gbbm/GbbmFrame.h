// The Samsung GBBM2 replacement-block design, shared by the GBBM2 family and
// the XSR schemes built on it.
//
// A device has a user area (from the UBA start), split into a locked and an
// unlocked side, and a reserved block area (RBA) that ends at the device's
// end. Each socket's control blocks are good blocks of the RBA, `bottom` of
// them counted up from the RBA start and `top` counted down from the device
// end; a bad user block gets a replacement from one of two fronts that grow
// into the RBA from both ends, kept in the aux word of its list entry. The
// control blocks follow the user blocks as logical blocks: bottom ones first
// (upwards), then top ones (downwards).
//
// The control pages ("special blocks") are built once per set of devices in
// page buffers of main + spare bytes, one per kind and socket, and only
// handed out or put together while programming.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"

// Hamming code of a 512-byte sector read as 256 big-endian 16-bit words: the
// parities over the word index and the bit position, inverted, as E0 E1 E2.
void ECC_GenM(const uint8_t* sector, uint8_t* out);

class GbbmFrame : public BadBlockMgr {
 public:
  static constexpr int kMaxCtrl = 6;
  static constexpr int kMaxSpecial = 7;
  static constexpr int kMaxPartitions = 31;
  static constexpr uint32_t kSector = 512;
  static constexpr uint32_t kChunk = 16;
  static constexpr uint32_t kMapEntries = 127;  // 4 + 127 x 4 fills a sector

  // Where a listed bad block's replacement comes from. kReplaceNone: the
  // block is placed around by the scheme itself (skipped over), not
  // replaced; its aux word stays 0, it has no map entry and no translation
  // ever takes it.
  enum Replace { kReplaceDown, kReplaceUp, kReplaceSelf, kReplaceNone };

  struct Design {
    uint8_t bottom;    // control blocks from the RBA start up
    uint8_t top;       // control blocks from the RBA end down
    uint8_t specials;  // kinds of control page
    bool readOsSettings;
    // The special pages carved from the host's work space, grouped by kind
    // in this order (kinds 0, 1, 3, 4, 2, 6, 5), four sockets a group.
    bool workSpace = false;
  };

  GbbmFrame(BB_SCHEME_CTOR_PARAMS, const Design& design);
  ~GbbmFrame() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_user_blks + Ctrl(); }
  uint32_t NumBlocksReadGet() override { return m_user_blks; }
  uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
  uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
  int BadBlocksReadNotify() override;
  void NewImageDataNotify() override {}
  // The control blocks, built at power-up from the bad blocks and settings.
  uint32_t OwnLogicalBlockCount() override { return Ctrl(); }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_user_blks + index; }

  // Slot 44: the control blocks, replacements and control pages of every
  // socket; true when the host refused to drop a failing socket.
  virtual bool PCBBufferGenerate();
  // Slot 45: the control blocks and every listed block's replacement.
  virtual bool CalculateReplacementBlks();

  // Per socket, after BadBlocksReadNotify.
  uint32_t CtrlBlock(int index, int dut) const { return m_ctrl_blk[index][dut]; }
  uint32_t UserBlocks() const { return m_user_blks; }

  static const char* const m_OS_startblk_str;
  static const char* const m_OS_numblks_str;
  static const char* const m_unlocked_start_str;
  static const char* const m_part_format_str;

 protected:
  uint32_t Ctrl() const { return static_cast<uint32_t>(m_design.bottom) + m_design.top; }
  uint8_t* Special(int s, int dut) const { return m_special_page[s][dut]; }
  uint8_t* SpareOf(uint8_t* page) const { return page + m_mainarea_sz_bytes; }

  // ---- hooks of Initialize ----
  // Before everything else (the XSR partition list).
  virtual void ReadSettingsFirst() {}
  // RBA start and size, UBA start, the OS settings and their log lines.
  virtual void ReadAreaSettings();
  // The area checks and the user-block count.
  virtual void CheckAreas();
  // Program (and erase) selection of the control blocks' logical numbers.
  virtual void SelectControlBlocks();
  // After the area settings and their log lines, before the checks.
  virtual void ReadSettingsAfterAreas() {}
  // Page geometries the scheme builds; raises 552 for any other.
  virtual bool Supports2048Words() const { return true; }
  // At the end of Initialize.
  virtual void ReadSettingsLast() {}

  // ---- hooks of PCBBufferGenerate ----
  virtual Replace ReplacementRule(uint32_t bad) const;
  // Buffers refilled before a socket's pages are built.
  virtual void PrepareSpecials(int dut);
  // Main-area content of special block s.
  virtual void SpecialMain(int dut, int s, uint8_t* page);
  // Spare area of special block s.
  virtual void SpecialSpare(int s, uint8_t* page);

  // ---- builders ----
  // PCB header: signature, 01 00, the block's low 16 bits, 8 zero bytes.
  static void WritePcbHeader(uint8_t* main, const char* signature, uint32_t block);
  // Map sector: FE FC version 00, then {bad, replacement - RBA start} of the
  // socket's listed blocks of one side from the skip-th on, little-endian, at
  // most kMapEntries.
  void WriteMapSector(uint8_t* sector, int dut, bool unlockedSide, uint8_t version, uint32_t skip = 0) const;
  // P (when the kind has one), FE FF FF, the plain EccGen3 of the first
  // sector, 00 00, FF x 5.
  void SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t special_block);
  // FF FF FF FF FF FE FF FF, no code.
  void SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t special_block);
  // A 16-bit device takes every page buffer with the bytes of each bus word
  // swapped unless the host says its data is already in bus order.
  bool SwapRule() const;
  void ApplySwapRule(uint8_t* page);
  // 512-word spare of a 16-bit device's special page: FE in bytes 5 and 21,
  // the rest FF, no code (before the swap rule).
  void SmallSpare16(uint8_t* page) const;

  // ---- pages of 2048 main + 64 spare bytes: four sectors, four chunks ----
  bool CompositeFits() const { return m_mainarea_sz_bytes == 4 * kSector && m_spare_sz_bytes >= 4 * kChunk; }
  uint8_t* SectorOf(uint8_t* page, int c) const { return page + c * kSector; }
  uint8_t* ChunkOf(uint8_t* page, int c) const { return page + m_mainarea_sz_bytes + c * kChunk; }
  // Sector c = bytes 0-511 of src, chunk c = its spare bytes 0-15.
  void PutSector(uint8_t* page, int c, const uint8_t* src) const;
  void PutChunk(uint8_t* page, int c, const uint8_t* src) const;
  // Sectors 0, 1 and chunks 0, 1 from a header buffer, over `base` (null: FF).
  void ComposeHeaderPage(uint8_t* out, const uint8_t* base, const uint8_t* header) const;
  // Sectors 0, 1 the map sector, sectors 2, 3 FF but the map header, every
  // chunk the map's.
  void ComposeMapPage(uint8_t* out, const uint8_t* map) const;
  // "X / Y": sectors 0, 1 = 512 bytes of x from main offset xAt, chunks 0, 1
  // = x's; sectors 2, 3 and chunks 2, 3 the same of y; null is all FF.
  void ComposeHalves(uint8_t* out, const uint8_t* x, uint32_t xAt, const uint8_t* y, uint32_t yAt) const;
  struct ChunkCode {
    void (*code)(const uint8_t* sector, uint8_t* out);
    uint8_t at[3];  // chunk bytes of E0, E1, E2
  };
  void WriteChunkCodes(uint8_t* page, const ChunkCode& policy) const;

  // ---- handing out ----
  void HandOutPerDut(DATA_MODE_E& mode, uint8_t** data, uint8_t* const* pages) const;
  void HandOutSpecial(DATA_MODE_E& mode, uint8_t** data, int s) const;
  void HandOutFF(DATA_MODE_E& mode, uint8_t** data, bool common) const;
  // 512-word control pages of the three-block design: UPCB#1 ULOCKPCH, FF,
  // UBMP; UPCB#2 FF; LPCB LOCKPCHD, then pages 2-3 the image (lpcbMiddle < 0)
  // or that special block, then LBMP.
  void SmallPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                    ImagePageInfo& info, int lpcbMiddle);
  // 512-word control pages of a 16-bit device, main bytes 512-1023 a copy of
  // 0-511: UPCB#1 (role 0) ULOCKPCH, FF, UBMP, UBMP; the LPCB (role 1)
  // LOCKPCHD, the partition page, LBMP, LBMP; pages 4 and up, and every page
  // of any other role (-1), FF.
  void DoubledSmallPageGet(int role, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  // Block and page of a control-page request; 40 beyond them.
  uint32_t CtrlIndex(uint32_t block, uint32_t page);
  // The unsupported page sizes, as the page builders report them.
  [[noreturn]] void PageSizeError(uint16_t line);

  // ---- partitions: sets of "Partition %d ID/Attribute/Start/Length" ----
  struct Partitions {
    uint32_t id[kMaxPartitions];
    uint32_t attr[kMaxPartitions];
    uint32_t start[kMaxPartitions];
    uint32_t length[kMaxPartitions];
    uint32_t count;  // sets read
  };
  // Sets 1, 2, ... until the first setting the job lacks (each tested with
  // SFValueGet first, so nothing has to be caught).
  void ReadPartitionsUntilMissing(Partitions& p);
  // The probed list of the XSR schemes into m_parts, with its two log lines
  // when it ends before 31; m_partition_num = 1 + the non-zero starts
  // (countStarts) or the sets read, never more than the sets read.
  void InitializePartInfo(bool countStarts);
  // "Partition Table Format start size", once, and the record buffer.
  void ReadPartitionFormat();
  // Records 0 .. m_partition_num - 1 from m_parts, Start and Length in
  // blocks when the format says bytes.
  void FillPartitionRecords();
  // Sets 1 .. n, every setting mandatory.
  void ReadPartitions(Partitions& p, uint32_t n);
  // "Partition Table Format start size" non-zero: values are bytes.
  uint32_t PartitionBlocks(uint32_t value, uint32_t format) const;
  // signature, version 0x11000, count, count x {ID, Attribute, Start, Length}.
  static void WritePartitionPage(uint8_t* main, const char* signature, uint32_t sigLen, uint32_t count,
                                 const uint32_t (*records)[4], uint32_t version = 0x11000u);

  const Design m_design;
  uint32_t m_usRBAStartNo = 0;
  uint32_t m_usRBABlkAmount = 0;
  uint32_t m_usUBAStartNo = 0;
  uint32_t m_user_blks = 0;
  uint32_t m_UnlockedAreaStartBlk = 0;
  uint32_t m_ctrl_blk[kMaxCtrl][kDuts] = {};
  uint32_t m_page_buf_bytes = 0;
  uint8_t m_lbmp_version = 1;
  uint32_t m_map_capacity = kMapEntries;  // listed blocks a socket may have
  uint8_t* m_special_page[kMaxSpecial][kDuts] = {};
  uint8_t* m_ff_page = nullptr;
  uint8_t* m_large_page[kDuts] = {};
  uint8_t* m_extra_page = nullptr;  // a page read from the image outside the window
  uint32_t m_rba_size_first = 0;    // "RBA area: Number of blocks" as first read
  bool m_quiet = false;             // a rebuild: no socket is reported again
  Partitions m_parts{};
  uint8_t m_partition_num = 0;
  uint32_t m_part_format = 0;
  uint32_t (*m_partinfo_records)[4] = nullptr;

 private:
  void FreePages();
  void CheckPageLayout();
  uint8_t* m_pages = nullptr;
};
