// The FlashFX 3.3 header design shared by the 3.3, BCM5892 and Tera
// schemes: a reserved area of R + 2 blocks at the device end, each bad user
// block replaced from it, and the "dBBM5.00" header with its CRC-32
// programmed through one logical block into one of the two top good blocks.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// The 24-bit sector code of the 3.3 variants (bits 24-31 zero): bits 0-2
// the column parities of bit positions with bit 0, 1, 2 set, 3 + k the
// line parity of index bit k set, 12-14 the column parities of positions
// with bit 0, 1, 2 clear, 15 + k the line parity of index bit k clear.
// Stored inverted, low byte first. count must be 512.
uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t count);

class FlashFxHeaderBase : public BadBlockMgr {
 public:
  // per1024: reserved blocks per 1024; tera: the header in the top good
  // block of logical block m_img_blocks - 1.
  FlashFxHeaderBase(BB_SCHEME_CTOR_PARAMS, uint32_t per1024, bool tera);
  ~FlashFxHeaderBase() override;

  void Initialize() override;                                          // 1
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;  // 2
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }       // 3
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }  // 4
  // The bad-block reserve at the device's top, but the header's block: the
  // image's blocks there are not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= m_dev_blocks || block + m_ReservedAreaBlocks < m_dev_blocks || block == HeaderLogical()) return false;
    *rule = {m_dev_blocks - 1, "the bad block reserved area"};
    return true;
  }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info) override;                      // 7
  int BadBlocksReadNotify() override;                                  // 12
  void NewImageDataNotify() override {}                                // 13
  // The header block, built at power-up from the bad blocks alone.
  uint32_t OwnLogicalBlockCount() override { return 1; }
  uint32_t OwnLogicalBlockGet(uint32_t) override { return HeaderLogical(); }
  // Slot 44: the four headers; 0.
  virtual int BMPBufferGenerate();

 protected:
  // A header page of socket s before it is handed out (the variants' spare
  // bytes).
  virtual void TagPage(int /*s*/, uint8_t* /*page*/) {}
  // The variant's own settings, read right after the serial number.
  virtual void OwnSettingsRead() {}
  uint32_t HeaderLogical() const { return m_img_blocks - (m_tera ? 1 : 2); }
  uint32_t Sectors() const { return m_mainarea_sz_bytes / 512; }

  uint32_t m_HeaderSize;
  uint8_t* m_HeaderBuf[kDuts];
  uint8_t* m_PageBuf[kDuts];
  uint32_t m_ReservedAreaBlocks;
  uint32_t m_SerialNumber;
  uint32_t m_HeaderPhyBlock[kDuts];
  uint32_t m_HeaderPhyBlockNext[kDuts];

 private:
  // The header blocks and replacements of socket s; false with the
  // event-log text in `why` when the socket cannot be served.
  bool PlaceSocket(int s, const char** why);
  bool FindHeaderBlocks(int s, const char** why);
  void BuildHeader(int s);

  const uint32_t m_per1024;
  const bool m_tera;
  bool m_served[kDuts];
};
