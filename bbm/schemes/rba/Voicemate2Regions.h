// The region engine of the two "Voicemate2" layouts (0x33 and 0x41). The
// device is cut into fixed regions; inside a region logical blocks skip the
// socket's bad blocks and are held at the region's end. File runs need
// pairs and runs of consecutive good blocks, and language regions of 398
// blocks sit at the device's top, each opening with two pairs PA and PB.
//
// Per socket the scheme writes a management page ("Voicemate2", the regions'
// byte addresses and the bad blocks, each 128-byte half with its parity
// code) into page 0 of logical blocks 0 and 65, and rewrites the address
// tables the image carries in a few blocks: one copy per socket in the host
// work space, every address moved to that socket's block, with the word's
// parity code beside it.
//
// A class gives only its regions, entries and work-space layout.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BBBlockMaps.h"
#include "bbm/BBMgr_Skip.h"

// The 24-bit parity code of n bytes (n at most 128): column parities at bits
// 16-21, line parities over the byte index at bits 0-13 (bits 0-3 only when
// n <= 4). No bit inverted: all-0x00 and all-0xFF data give 0.
uint32_t Voicemate2Ecc(const uint8_t* data, uint32_t n);

class Voicemate2Regions : public BBMgr_Skip {
 public:
  static constexpr uint32_t kLangBlocks = 398;
  static constexpr uint32_t kMaxLang = 5;

  Voicemate2Regions(BB_SCHEME_CTOR_PARAMS);
  ~Voicemate2Regions() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;
  int BadBlocksReadNotify() override;
  using BBMgr_Skip::BlockNumTranslate;

  // The first good block at or after b.
  uint32_t Search_Valid_Block(int dut, uint32_t block) const;
  // The first b' >= b with b' .. b' + count - 1 all good.
  uint32_t Assign_Dynamic_Region(int dut, uint32_t block, uint32_t count) const;
  static uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t n) { return Voicemate2Ecc(data, n); }

 protected:
  // A table block of the image outside the language regions: its addresses
  // all move into one block of the socket's file runs. The table is at
  // `unit`, its codes at unit + 1, DUT i's copies at unit + 2(i + 1) and the
  // one after.
  struct FixedTable {
    uint32_t logical;  // the table's image block; its codes are the next one
    uint32_t unit;
    uint32_t fileIndex;  // m_file_blk entry whose block + 2 takes the addresses
  };

  // ---- what a layout gives ----
  virtual const char* Name() const = 0;
  // Reads the layout's own settings (after the management pages exist).
  virtual void LayoutSettings() {}
  virtual uint32_t LangCount() const = 0;
  virtual uint32_t LangStart(uint32_t r) const = 0;
  virtual uint32_t LangUnit(uint32_t r) const = 0;
  virtual uint32_t WorkUnits() const = 0;
  virtual uint32_t MinDevBlocks() const = 0;
  virtual uint32_t FixedTableCount() const = 0;
  virtual FixedTable FixedTableAt(uint32_t i) const = 0;
  // The entries set for every new set of devices.
  virtual void FixedEntries(int dut) = 0;
  // The socket's file runs into m_file_blk with their entries; false when
  // they do not fit below `filesEnd`.
  virtual bool FileSearch(int dut) = 0;
  // The physical block of logical l outside the language regions (kOutside
  // past the device).
  virtual uint64_t FixedTranslate(int dut, uint32_t l) const = 0;

  // ---- services for the layouts ----
  static constexpr uint64_t kOutside = ~uint64_t(0);
  // Slot-44 skip translation from `start`, a result beyond `hold` held there.
  uint64_t SkipHeld(int dut, uint32_t l, uint32_t start, uint32_t hold) const;
  // Writes block x U, big-endian, at entry n's place; false past the main area.
  bool Store_Address_Into_Managment_Block(int dut, uint32_t entry, uint64_t block);
  void Store_ECC_Into_Managment_Block(int dut, uint32_t half, uint32_t code);

  uint8_t* m_mgmt_page_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_file_blk[kDuts][10] = {};
  uint32_t m_lang_pair[kDuts][2 * kMaxLang] = {};
  uint8_t* m_work_p = nullptr;
  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t m_page_bytes;

 private:
  uint64_t UnitBytes() const { return uint64_t(m_page_bytes) * m_pages_per_blk; }
  uint8_t* Unit(uint32_t u) const { return m_work_p + UnitBytes() * u; }
  void ReadImageBlock(uint32_t block, uint32_t unit);
  void CopyUnits(uint32_t from, uint32_t to, uint32_t n);
  uint64_t LangTranslate(int dut, uint32_t r, uint32_t c) const;
  uint64_t Translate(int dut, uint32_t l) const;
  // The language region of logical l (LangCount() when none).
  uint32_t LangOf(uint32_t l) const;
  // The socket's searches and management page; false with the reason.
  bool BuildSocket(int dut, char* why, size_t whyLen);
  void BuildMap(int dut);
  // Rewrites the addresses of table unit `src` into DUT copies: for each DUT
  // the word's new block from `to`, its code into the codes unit.
  template <class To>
  void MoveAddresses(uint32_t src, uint32_t dutUnit0, uint32_t dutStride, uint32_t codeOffset, To to);
  // DUT i's copy of logical block l, null when l is no table block.
  uint8_t* CopyOf(int dut, uint32_t l) const;

  BBBlockMaps m_maps;
  bool m_mapped = false;
  bool m_dropLogged[kDuts] = {};
};
