// Per-socket logical-to-physical block maps in host memory, as the partition
// and table schemes keep them: one array per DUT, entry L the physical block
// of logical block L, kUnmapped where there is none.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/FlashProgAPI.h"

class BBBlockMaps {
 public:
  static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
  static constexpr int kDuts = 4;

  // Takes host memory for maps of `entries` entries, keeping maps of that
  // size already held. False when the host has no memory (nothing is held
  // then).
  bool Allocate(FlashProgAPI* api, uint32_t entries) {
    if (entries == 0 || entries > 0x3FFFFFFFu) return false;
    if (entries != m_entries) Release(api);
    for (auto& m : m_map) {
      if (!m) m = static_cast<uint32_t*>(api->MemAlloc(entries * 4u));
      if (!m) {
        Release(api);
        return false;
      }
    }
    m_entries = entries;
    return true;
  }
  void Release(FlashProgAPI* api) {
    for (auto& m : m_map) {
      if (m) api->MemFree(m);
      m = nullptr;
    }
    m_entries = 0;
  }
  // Every entry of every map unmapped: the start of each rebuild.
  void Clear() {
    for (auto* m : m_map)
      if (m) std::memset(m, 0xFF, m_entries * 4u);
  }
  uint32_t* Map(int dut) { return m_map[dut]; }
  uint32_t Entries() const { return m_entries; }
  // phys[k] = map k's entry; false (phys untouched) outside the maps.
  bool Translate(uint32_t logical, uint32_t* phys) const {
    if (logical >= m_entries || !m_map[0]) return false;
    for (int k = 0; k < kDuts; ++k) phys[k] = m_map[k][logical];
    return true;
  }

 private:
  uint32_t* m_map[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_entries = 0;
};
