// The PAN boot area: its size comes from the device geometry, its data part
// keeps good blocks in place and each bad data block is replaced by a good
// block counted down from the top of the area. Nothing of the replacement
// is stored on the device; everything from the reserve up stays unwritten.
#pragma once
#include "bbm/BadBlockMgr.h"

class PanBootArea : public BadBlockMgr {
 public:
  uint32_t NumBlocksProgGet() override { return m_img_blocks < DataBlocks() ? m_img_blocks : DataBlocks(); }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;

 protected:
  // Looks the geometry up (40 when no row fits) and allocates the maps.
  explicit PanBootArea(BB_SCHEME_CTOR_PARAMS);
  ~PanBootArea() override;

  // 553 when the device is smaller than the boot area, then deselects every
  // block from the reserve to the device end and commits that.
  void DeselectFromReserve();
  // The DUT's map: identity, each listed data block on the next good block
  // counted down from the top of the boot area. False when the reserve runs
  // out; the map is then left as identity for the caller to fail the socket.
  bool BuildMap(int dut);
  void Identity(int dut);
  uint32_t DataBlocks() const { return m_boot_blocks - m_boot_rsv; }

  uint32_t m_boot_blocks = 0;  // N
  uint32_t m_boot_rsv = 0;     // R
  uint32_t* m_boot_map_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};

 private:
  void FreeMaps();
};
