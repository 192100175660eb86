// The multi-partition NFC frame: schemes whose target keeps a two-bit
// bad-block table on the device, read through its NAND controller's spare
// ECC. A member derives from GmpfNfcFrame, gives its Member record (layout
// row, texts, switches) and its sector code, and overrides only what its
// target does differently.
//
// What the frame does: up to 16 partitions from "QMP Partition n
// Start/End/Length"; image blocks of a partition skip the socket's bad
// blocks inside it (never past its End); when the tables are built ("BBT
// Enabled" 0, or always for members without the setting) the last used
// partition is the table partition: its data sits at its top, and the table
// area (main copy, logical N - 1, then the mirror, N - 2, then any further
// table-area blocks) goes down onto its highest good blocks, each on a block
// of its own; its other data blocks keep their own good blocks. Page 0 of the main copy and the mirror is built per socket.
// At the next power-up page 0 of the last four blocks is read back; a
// device carrying the main signature gives its bad blocks from its table,
// and fresh and reprogrammed devices may not be mixed in one run.
#pragma once
#include <cstdint>

#include "bbm/BBBlockMaps.h"
#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/schemes/bbt/TwoBitTable.h"

class GmpfNfcFrame : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kParts = 16;
  static constexpr uint32_t kUnused = 0xFFFFFFFFu;
  static constexpr uint32_t kMarkEntries = 64;
  static constexpr uint32_t kReadPages = 4;

  // What tells the members apart, beside their sector code.
  struct Member {
    BBSource src;              // named with the frame's errors
    TwoBitLayout layout;       // the table page
    uint32_t sectorBytes;      // a coded sector of the table page
    uint32_t parityAt;         // the code's place in a sector
    uint32_t parityBytes;
    const char* buildLine;     // event-log line at Initialize ("%s %s" date, time, then BBT, dbg); null: none
    bool bbtSetting;           // "BBT Enabled" chooses; false: the tables are always built
    uint32_t tableAreaBlocks;  // logical N - 1 down: main copy, mirror, then blocks placed with them
    uint32_t maxMove;          // a table-area block moved further down fails the socket (0: no limit)
    uint32_t preProgBlocks;    // 1: the main copy (2: and the mirror) is programmed first even unselected
    bool readBack;             // tables read back at power-up
    bool erasedTablePages;     // pages 1.. of the table blocks are programmed erased
    bool swapBeforeCode;       // x16: byte pairs always exchanged, before the code; else after it, when SysParamGet(8) is 0
    bool ownBlockItself;       // own-block entry selects the block read; else logical N - 1
    bool listings;             // partition table and moved blocks to the event log after each scan
    const char* shortage;      // "Not enough blocks in partition %d on DUT%d \n"
    const char* tableShort;    // "Too many bad (%d) blocks in partition %d on DUT%d"
    const char* sizeText;      // "Partition length exceeds partition size."
    uint32_t spareBytes = 64;  // spare bytes of the one page geometry the layout row is for
    bool mirrorBuilt = true;   // false: only the main copy (logical N - 1) is built
    // Every partition's first Length blocks carry image data, the table
    // partition's too (else its data sits at its top).
    bool dataFromStart = false;
    // The table area lies in the last four blocks, outside every partition
    // (else on the table partition's highest good blocks).
    bool reservedTail = false;
    bool acceptMirror = false;  // read-back: the mirror serves a DUT whose main copy was not met first
    // "PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X" for page 0 of the two
    // table blocks: 0 never, 1 always, 2 when the tables are built.
    uint8_t pageLine = 0;
    // False: no table anywhere (no page built, nothing pre-programmed, no
    // table partition, any page geometry): every partition is an ordinary
    // one.
    bool tables = true;
    // The moved-blocks listing names the map entry also of a bad block the
    // map leaves in place (else "Not used").
    bool listInPlace = false;
    // Pages 1.. of the table blocks get no data on any socket (else the
    // image's, or erased pages with erasedTablePages).
    bool unwrittenTablePages = false;
    // The host's selection stands: no block is deselected or selected.
    bool hostSelects = false;
    // Each refused partition check is preceded by a detail line on the event
    // log.
    bool partitionDetail = false;
    // Where the diagnostics go: to the event log by debug level; as the NFC
    // Hamming members write them (the level read at each mapping and
    // read-back, kept when the setting is absent, their read-back texts); or
    // to the debug port whatever the level, each line ended by "\n".
    enum Lines : uint8_t { kLevelled, kHammingLines, kDebugPortLines };
    Lines lines = kLevelled;
    bool mapListing = true;  // the listings include the moved blocks
    const char* readPrefix = "GMPF_NFC_BBT_ECC- ";  // of the read-back's search and per-DUT lines
    bool markOffsetText = true;  // "ofst:%x" in the line of a table marking its own block
    // The line after each sector's code: "ecc-tblNCheck blk:" with nine
    // code bytes (sector N at level 1, 2, 3, 3); "ecc-tbl0Check" with page
    // bytes 0..3 and the three code bytes, every sector, at level 1; or the
    // two page-byte lines of a two-sector page, sector 0's at level 2 and
    // sector 1's at level 1.
    enum CodeLines : uint8_t { kCodeBlk, kCodePageStart, kCodeTwoSectors };
    CodeLines codeLines = kCodeBlk;
  };

  GmpfNfcFrame(BB_SCHEME_CTOR_PARAMS);
  ~GmpfNfcFrame() override;

  void Initialize() override;
  // 552 "Wrong Block # Passed In" past the device.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  // Non-zero when the job must stop: the base refused, or the host answered
  // 0 to a socket failure.
  int BadBlocksReadNotify() override;
  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }
  // The table blocks the scheme builds: the member's own first block(s),
  // and every one the job programs, so that they are on the devices
  // whatever the host's window covers.
  int GetNumBlocksPreProg() override { return int(m_pre_prog_count); }
  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override;
  // The built table blocks the frame selects: a socket without them fails
  // at power-down.
  uint32_t OwnLogicalBlockCount() override { return m_own_count; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return index < m_own_count ? m_own[index] : kUnused; }
  BBMARK_STYLE_E BB_QueryStyle() override { return Config().readBack ? BBMARK_TABLE : BBMARK_DEFAULT; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  // Decodes page 0 of block N - 4 + index of every active DUT: untrusted
  // words, any N; reads nothing outside the page or the stream.
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
  int BB_TableGetNumPages() override { return Config().readBack ? int(kReadPages) : 0; }
  int BB_GetBadBlockInfo(uint8_t* scan) override;

  int IsPartitionUsed(uint32_t i) const { return i < kParts && m_part_start[i] != kUnused; }
  // Blocks outside the partitions' data, and the image blocks of the table
  // partition: the layout leaves them unprogrammed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override;
  // The table copies at logical N - 1 (and the mirror at N - 2) in place of
  // the image's blocks there.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!TablesBuilt() || block >= m_dev_blocks || block + (Config().mirrorBuilt ? 2 : 1) < m_dev_blocks) return false;
    *rule = {m_dev_blocks - 1, "the bad-block table copies take their place"};
    return true;
  }

 protected:
  // The record a member starts from and sets its twist on: its layout row
  // and code, "BBT Enabled", main copy and mirror, nothing programmed
  // first unless selected, no read-back, the listings and the frame's
  // texts.
  static Member Row(BBSource src, const char* buildLine, TwoBitLayout layout, uint32_t sectorBytes,
                    uint32_t parityAt, uint32_t parityBytes) {
    return {src, layout, sectorBytes, parityAt, parityBytes, buildLine,
            /*bbtSetting*/ true, /*tableAreaBlocks*/ 2, /*maxMove*/ 0, /*preProgBlocks*/ 0, /*readBack*/ false,
            /*erasedTablePages*/ false, /*swapBeforeCode*/ false, /*ownBlockItself*/ false, /*listings*/ true,
            "Not enough blocks in partition %d on DUT%d \n", "Too many bad (%d) blocks in partition %d on DUT%d",
            "Partition length exceeds partition size."};
  }
  // A member without any table: no "BBT Enabled", every partition an
  // ordinary one.
  static Member NoTableRow(BBSource src) {
    Member m = Row(src, nullptr, {0, 0, 0, 0, 0}, 0, 0, 0);
    m.bbtSetting = false;
    m.tableAreaBlocks = 0;
    m.tables = false;
    return m;
  }

  // ---- hooks ----
  virtual const Member& Config() const = 0;
  // The code of the sector at page + offset into out[0 .. parityBytes - 1].
  // Default: none, for a page that carries no code (parityBytes 0).
  virtual void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const {
    (void)page, (void)out, (void)offset;
  }
  // The code of the signature sector as the target expects it before any
  // entry (null: none to check).
  virtual const uint8_t* SignatureCode(bool mirror) const { (void)mirror; return nullptr; }
  // Sectors of a table page that get the code. Default: every sector, none
  // without a code.
  virtual uint32_t CodedSectors() const {
    return Config().parityBytes ? Config().layout.pageBytes / Config().sectorBytes : 0;
  }
  // Page offset of sector k's code. Default: in the sector, at parityAt.
  virtual uint32_t CodeOffset(uint32_t k) const { return k * Config().sectorBytes + Config().parityAt; }
  // The bytes a table page starts from; `image` is the image's page (may be
  // null). Default: all 0xFF.
  virtual void StartTablePage(uint8_t* page, const uint8_t* image);
  // The special bad-block-mark array (m_mark_entries codes: kMarkEntries
  // cut to end inside the spare words, all SBM_NONE but the SBM_END last).
  // Default: byte (x16: word) 0, on small x8 pages 5 instead, also 5 on
  // small x16 pages, "Bad Block Marker Offset" when "Special BB Mark Valid"
  // is set, which also lets "Bad Block Mark Masks" pick a x16 word's byte.
  virtual void MarkArrayFill(uint16_t* mark);
  // The debug level: "Debug Messages in Eventlog", 1 when absent.
  virtual uint32_t DebugLevelRead();
  // The power-up check of partition i on socket s (its bad count in
  // m_part_bad_cnt), before it is mapped. Default: the shortage line when
  // the count exceeds Size - Length.
  virtual void CheckPartition(int s, uint32_t i);
  // Socket s's map of partition i (the map starts as the identity).
  // Default: its logical blocks on its good blocks, never past its End.
  virtual void MapPartition(int s, uint32_t i);

  // ---- services ----
  // 553 with the text, at the member's own line.
  [[noreturn]] void Refuse(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // A mark code at entry; 553 when it lies on or past the terminator.
  void MarkSet(uint16_t* mark, uint32_t entry, uint16_t code, const char* setting);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // The line to the event log and the socket's failure (READ); the host's
  // answer 0 makes the next BadBlocksReadNotify stop the job.
  void Fail(int dut, uint32_t address, uint16_t data, const char* fmt, ...) __attribute__((format(printf, 5, 6)));
  // The partition table and the moved blocks to the event log.
  void PrintListings();
  bool TablesBuilt() const { return Config().tables && m_bbt_enabled == 0; }

  uint32_t m_part_start[kParts];
  uint32_t m_part_end[kParts];
  uint32_t m_part_length[kParts];
  uint32_t m_part_size[kParts];
  uint32_t m_part_bad_cnt[kDuts][kParts];
  uint16_t* m_special_bbmark_p = nullptr;
  uint32_t m_mark_entries = kMarkEntries;
  BBBlockMaps m_blk_map;
  uint8_t* m_page_buf[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  int32_t m_tbl_found_index = -1;
  uint8_t* m_bb_scan = nullptr;
  uint32_t m_tbl_block[kDuts] = {0, 0, 0, 0};
  int32_t m_used_parts = 0;
  uint32_t m_bbt_enabled = 0;
  uint32_t m_debug_level = 1;
  bool m_host_stop = false;  // the host answered 0 to a socket failure since the last scan
  char m_msg_buf[100] = {};

 private:
  void ReadPartitions();
  // The host selection; the table blocks it selects into m_own.
  void SelectBlocks();
  void MapBlocks();
  void MapTableArea(int dut, uint32_t part);
  void MapReservedTail(int dut);
  void BuildTablePage(int dut, uint32_t block, uint8_t* page);
  void* Alloc(uint32_t bytes);
  char m_names[3][kParts][32] = {};
  char m_unplaced_why[64] = {};
  // Main copy (logical N - 1), then the mirror: those selected, and those
  // programmed first.
  uint32_t m_own[2] = {kUnused, kUnused};
  uint32_t m_own_count = 0;
  uint32_t m_pre_prog[2] = {kUnused, kUnused};
  uint32_t m_pre_prog_count = 0;
};
