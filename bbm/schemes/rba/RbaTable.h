// The RBA table schemes: a user area, a reserve at the device end handing
// out replacements from the top down, and one or two table copies whose
// first page lists each socket's (bad, replacement) pairs. This frame holds
// the walk, the maps, the checks and the page hand-out; a scheme gives its
// layout, its table page and its spare code.
#pragma once
#include <cstdint>

#include "bbm/BBBlockMaps.h"
#include "bbm/schemes/rba/RbaFrame.h"

class RbaTableFrame : public RbaFrame {
 public:
  using RbaFrame::RbaFrame;
  ~RbaTableFrame() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_lay.numProg; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // The table copies of a layout with copiesFirst: page 0 from the scan,
  // their other pages the blank page or the image's own, so written at the
  // first pass whatever the window covers.
  uint32_t OwnLogicalBlockCount() override { return !m_lay.copiesFirst ? 0 : m_lay.tbl1 == m_lay.tbl2 ? 1 : 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return index == 0 ? m_lay.tbl1 : m_lay.tbl2; }

 protected:
  struct Layout {
    uint32_t rbaSize = 0, rbaStart = 0, ubaStart = 0, userBlocks = 0;
    uint32_t tbl1 = 0, tbl2 = 0;  // logical blocks of the copies; equal: one copy
    uint32_t numProg = 0;
    uint32_t candTop = 0, candLow = 0;  // replacements from candTop down to candLow
    uint32_t replBelow = 0;             // listed blocks below it get a replacement
    uint32_t pairBelow = 0;             // replaced blocks below it are listed in the table
    uint32_t countBelow = 0;            // the count starts with the listed blocks below it; 0: with none
    bool countGiven = false;            // each replacement given adds one to the count
    uint32_t clearFrom = 0, clearTo = 0;  // logical blocks left unprogrammed
    bool block0Report = false;            // the map fails a socket whose block 0 is bad
    bool block0BaseCheck = true;          // the base check's own block-0 test
    bool blankPages = false;              // the copies' other pages: the blank page (else image)
    bool logReserveSize = true;           // "Reserved Area Blocks = n" in the first log line
    bool copiesFirst = false;             // the copies written at the first pass (else by the image's walk)
    // Whose debug lines: the skeleton's (RBALGE25/22), RBALGE14's, BCM's
    // or HYUNDAI's.
    enum Lines : uint8_t { kLge25Lines, kLge14Lines, kBcmLines, kHyundaiLines };
    Lines lines = kLge25Lines;
  };
  struct Head {
    uint32_t count = 0;  // dwBadBlkCnt
    uint32_t next = 0;   // dwReDirectBlkIdx
  };

  // The scheme's layout from m_dev_blocks and the page size.
  virtual void SetLayout(Layout& l) = 0;
  // Largest listed count whose table fits a page; 552 for a page the table
  // or code cannot use.
  virtual uint32_t TableCapacity() = 0;
  // The physical blocks of the copies on a DUT; false when the socket has no
  // room (the scheme logged and reported it; `refused` set on a 0 answer).
  virtual bool FindTableBlocks(int dut, uint32_t& a, uint32_t& b, bool& refused);
  virtual void BuildTablePage(int dut, uint8_t* page) = 0;
  virtual void BuildBlankPage(uint8_t* /*page*/) {}
  virtual uint8_t TablePageFill() const { return 0x00; }
  // A line of the scheme's own source file, named by the frame's errors.
  virtual BBSource SchemeSource() const = 0;
  const char* SchemeFile() const { return SchemeSource().file; }

  // 552 unless the main area is whole 512-byte chunks with 16 spare bytes
  // each; the pairs a big-endian table page holds.
  uint32_t ChunkTableCapacity();
  // BCM's and HYUNDAI's view of a built table page on the debug port.
  void DumpTablePage(const uint8_t* page) const;
  // The big-endian table: signature, count, next candidate, then the pairs
  // of the entries InTable, 32-bit words from byte 0.
  void PutBeTable(int dut, uint8_t* page, uint32_t signature) const;

  // Whether a list entry is in the table: replaced and below pairBelow.
  bool InTable(const BB_LIST_ENTRY& e) const { return e.aux != 0 && e.block < m_lay.pairBelow; }
  // f(bad, replacement) for the table's pairs, in list order.
  template <class F>
  void ForEachPair(int dut, F f) const {
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i)
      if (InTable(m_bad_blk_list[dut][i])) f(m_bad_blk_list[dut][i].block, m_bad_blk_list[dut][i].aux);
  }

  Layout m_lay;
  uint32_t m_page_bytes = 0;  // main + spare bytes
  uint8_t* m_pBBTPage[kDuts] = {};
  uint8_t* m_PBankpage = nullptr;
  Head m_head[kDuts];

 private:
  bool MapBlocks();
  bool MapDut(int k);
  int CheckWithoutBlock0();

  // Entry L: physical block of logical L; kNoData set: nothing goes there on
  // that socket (a listed block, or one a table copy holds).
  static constexpr uint32_t kNoData = 0x80000000u;
  BBBlockMaps m_maps;
};
