// The PXA3xx ("Monahans") boot ROM's "NR" relocation table: a pool of R
// reserved blocks, per socket a replacement for every listed bad block,
// and the table in the last page of block 0 followed by that page's image
// data and a spare-area code. The members of the family differ in their
// settings and in the code of the table page.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class MonahansNrBase : public BadBlockMgr {
 public:
  ~MonahansNrBase() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info) override;
  // A read job compares the plain image, the table page included: the base
  // PageDataGetRead.
  int BadBlocksReadNotify() override;
  // 44: the relocation translation; start is not used.
  virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);

  uint32_t ReservedBlocks() const { return m_reserved_blks; }
  uint32_t ReserveEnd() const { return m_reserve_end; }

 protected:
  // src: a line of the member's own source file, which its errors name.
  MonahansNrBase(BB_SCHEME_CTOR_PARAMS, const char* className, BBSource src);

  // The "MON:" settings; "Boot Rom" reads its own.
  virtual void ReadSettings();
  // The family's extra settings, read after "Spare area".
  virtual void ReadExtraSettings() {}
  // The spare-area code of a table page (main and spare bytes).
  virtual void TablePageCode(uint8_t* page) = 0;
  // Checks of the scanned sockets before the replacements; 1 when the host
  // refused to go on after a socket failure.
  virtual int ScanChecks() { return 0; }

  // Codes shared by members.
  void Code6Byte(uint8_t* page) const;        // ECC_Monahans_6BYTE at spare 40 + 6s
  void CodeLeftToChip(uint8_t* page) const;   // 0xFF at spare 16s + 8 .. 16s + 15
  void CodeBootRomBch(uint8_t* page, bool exchangeOnX16);  // CalBootRomEcc, reversed at spare 32..61
  // Builds CodeBootRomBch's code (553 without the memory for it).
  void BuildBootRomBch();
  // Stores six code bytes of sector s at spare 40 + 6s, pairs exchanged when asked.
  void PutSectorCode(uint8_t* page, uint32_t s, const uint8_t* e, bool exchange) const;

  const char* m_class;
  BBSource m_src;
  uint32_t m_reserved_blks = 16;  // R
  uint32_t m_reserve_end;         // N: the downward search starts below it
  uint32_t m_reserve_start;       // S: the upward search starts at it ("Boot Rom")
  uint8_t m_update_ecc = 0;
  uint8_t m_force_ff = 0;
  uint8_t m_search_down = 1;
  uint32_t* m_replace_blk[kDuts] = {};
  uint8_t* m_table_page[kDuts] = {};
  uint8_t* m_scratch = nullptr;   // the x16 exchange of the BCH input

  // First of the R blocks kept out of the image's walk and its program
  // selection.
  virtual uint32_t PoolFirst() const;

 private:
  bool Replace(int dut);
  void BuildTable(int dut);
};
