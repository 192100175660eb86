// "RBALGE25": user blocks 0 .. U - 1, the table area U .. S - 1 with two
// copies, the reserve S .. D - 1; table pages in big-endian words with the
// GF(2^14) BCH code in every chunk's spare.
#pragma once
#include "bbm/schemes/rba/RbaTable.h"

class BBMgrRBALGE25 : public RbaTableFrame {
 public:
  using RbaTableFrame::RbaTableFrame;
  ~BBMgrRBALGE25() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrRBALGE25>(params); }

 protected:
  // The table area's first block and the reserve's first.
  virtual uint32_t UserBlocks() const { return 1976; }
  virtual uint32_t ReserveStart() const { return 1984; }

  void SetLayout(Layout& l) override;
  uint32_t TableCapacity() override;
  void BuildTablePage(int dut, uint8_t* page) override;
  void BuildBlankPage(uint8_t* page) override;
  BBSource SchemeSource() const override;

  // The GF(2^14) code in bytes 9 .. 15 of each chunk's 16 spare bytes.
  void SetSpareAreaValues(uint8_t* page, uint8_t* spare) const;
};
