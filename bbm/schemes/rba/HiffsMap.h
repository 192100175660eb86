// The HiFFS map sector: the 512-byte record a HiFFS target reads from the
// start of each map page; and the frame both HiFFS schemes share.
#pragma once
#include <cstdint>

#include "bbm/schemes/rba/RbaFrame.h"

namespace hiffs {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kEntriesPerSector = 120;
constexpr uint32_t kEntryFree = 0x00FFFFFFu;
constexpr uint32_t kEntryMap = 0x00FFFFFCu;
constexpr uint32_t kEntryBad = 0x00FFFFF9u;
constexpr uint32_t kEntryNone = 0xFFFFFFFFu;  // past the reserved blocks

// Writes the sector for reserved-block entries [120 * pageIndex, +120) of
// `entries` (n of them; 0xFFFFFFFF past n). Returns the checksum written.
uint32_t BuildMapSector(uint8_t* sector, uint32_t sequence, uint32_t pageIndex, const uint32_t* entries, uint32_t n);

}  // namespace hiffs

// What both HiFFS schemes keep alike: their map copies sit on consecutive
// logical blocks and are built from the bad blocks alone, so they are the
// scheme's own blocks, programmed at the first pass whatever the window
// covers (and named at power-down on a socket that misses one).
class HiffsFrame : public RbaFrame {
 public:
  using RbaFrame::RbaFrame;
  uint32_t OwnLogicalBlockCount() override { return m_map_count; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    return index < m_map_count ? m_map_first + index : 0xFFFFFFFFu;
  }

 protected:
  // Set at Initialize: the first map copy's logical block and the copies.
  void MapCopiesSet(uint32_t first, uint32_t count) {
    m_map_first = first;
    m_map_count = count;
  }

 private:
  uint32_t m_map_first = 0;
  uint32_t m_map_count = 0;
};
