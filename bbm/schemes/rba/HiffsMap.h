// The HiFFS map sector: the 512-byte record a HiFFS target reads from the
// start of each map page.
#pragma once
#include <cstdint>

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
