// Bad-block reports to a scheme as StdNand makes them after a scan.
#pragma once
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bbm/BadBlockMgr.h"

using BlockList = std::vector<uint32_t>;
using PerDut = std::vector<BlockList>;  // four entries, DUT order

inline BlockList Range(uint32_t first, uint32_t n) {
  BlockList v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// A new set of devices, then each bad block in ascending order with the mask
// of the DUTs it is bad on. Returns the scan table.
inline std::vector<uint8_t> ReportScan(BadBlockMgr& s, const PerDut& bad, uint32_t devBlocks = 1024) {
  std::vector<uint8_t> table(devBlocks, 0);
  for (int k = 0; k < 4; ++k)
    for (uint32_t b : bad[k]) table[b] |= static_cast<uint8_t>(1u << k);
  s.NewDevicesNotify();
  for (uint32_t b = 0; b < devBlocks; ++b) {
    if (table[b]) {
      EXPECT_EQ(s.ReportBadBlock(table[b], b), 0);
    }
  }
  return table;
}
