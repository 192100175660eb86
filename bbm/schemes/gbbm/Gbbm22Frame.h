// The GBBM 2.2 six-control-block design on the GBBM2 frame, shared by the
// SMD/AMAX schemes and the XSR schemes built on it.
//
// Six control blocks a socket: the first four good blocks from the RBA start
// (two blank, UPCB#1, UPCB#2) and the two highest good blocks of the RBA (the
// LPCB, then a blank one), as logical blocks after the user blocks. Special
// pages: 0 ULOCKPCH naming UPCB#2, 1 XSRPARTI, 2 LOCKPCHD, 3 UBMP, 4 LBMP,
// and per variant 5 (a second ULOCKPCH naming UPCB#1, or an empty map
// sector) and 6 (EPIA).
#pragma once
#include "bbm/schemes/gbbm/GbbmFrame.h"

class Gbbm22Frame : public GbbmFrame {
 public:
  struct Variant {
    uint8_t specials;
    // "NumOfPartEntry" with mandatory partitions, the EPIA page, pages in
    // the host's work space, two map sectors and a code per composite chunk.
    bool smd;
    bool lpcbNamesItself;     // LOCKPCHD names the LPCB, not the block below it
    bool readsCtrl;           // read jobs cover the six control blocks
    bool rebuildAtFirstPage;  // every fetch of logical block 0, page 0 rebuilds
    uint32_t partVersion;     // XSRPARTI version field
  };
  static constexpr uint32_t kCtrl = 6;

  Gbbm22Frame(BB_SCHEME_CTOR_PARAMS, const Variant& v);

  uint32_t NumBlocksReadGet() override { return m_user_blks + (m_v.readsCtrl ? kCtrl : 0); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  bool PCBBufferGenerate() override;
  uint32_t OwnLogicalBlockCount() override { return kCtrl; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return FirstCtrlLogical() + index; }
  // The control blocks stand where the image has those six blocks.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    const uint32_t first = FirstCtrlLogical();
    if (block < first || block - first >= kCtrl) return false;
    *rule = {first + kCtrl - 1, "the six control blocks take their place"};
    return true;
  }

  // The EPIA bytes as the settings gave them (FF where they gave none).
  const uint8_t* EpiaInfo() const { return m_EPIA_info; }

 protected:
  // Logical number of control block 0.
  virtual uint32_t FirstCtrlLogical() const { return m_user_blks; }
  // Bytes 8.. of a large page's special spare over its first sector, before
  // the swap rule; the SMD design writes none there.
  virtual void LargeSpareCode(const uint8_t* /*main*/, uint8_t* /*spare*/) const {}
  // Page 1 of UPCB#1 and of the LPCB on composite pages.
  virtual void MapPage(uint8_t* out, const uint8_t* map, int dut) const;

  void ReadSettingsFirst() override;
  void ReadSettingsAfterAreas() override;
  void ReadSettingsLast() override;
  void SelectControlBlocks() override;
  void PrepareSpecials(int dut) override;
  void SpecialMain(int dut, int s, uint8_t* page) override;
  void SpecialSpare(int s, uint8_t* page) override;

  // Control block k's page p for every socket.
  void ControlPage(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info);

  const Variant m_v;
  uint32_t m_part_count = 0;  // "NumOfPartEntry"
  uint32_t m_EPIA_ID = 0;
  uint32_t m_EPIA_size = 0;
  uint8_t m_EPIA_info[512] = {};

 private:
  void ReadEpia();
};
