// Replacement pools taken downwards from a top block: the k-th pick is the
// k-th block below the top that the socket's (ascending) bad-block list does
// not hold, so bad pool blocks are passed over. Also the pool size setting
// of the PXA3xx pool schemes.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

// Writes the first `count` picks below `top` to out; false when block 0 is
// passed before all are found.
inline bool PoolPickDown(const BadBlockMgr::BB_LIST_ENTRY* list, uint32_t listed, uint32_t top, uint32_t count, uint32_t* out) {
  int64_t c = int64_t(top) - 1;
  int64_t q = int64_t(listed) - 1;  // the highest listed block not above c
  for (uint32_t j = 0; j < count; ++j) {
    for (;; --c) {
      while (q >= 0 && int64_t(list[q].block) > c) --q;
      if (c < 0) return false;
      if (q < 0 || int64_t(list[q].block) != c) break;
    }
    out[j] = uint32_t(c--);
  }
  return true;
}

// "MON: Number of Reserved blocks", the pool size R of the PXA3xx pool
// schemes: mandatory, at most the device's blocks, and the NR table (4R + 4
// bytes) must fit the main area. Raises 553 (with the caller's line and file)
// through the host.
inline uint32_t MonReservedBlocksGet(FlashProgAPI* api, uint32_t devBlocks, uint32_t mainBytes, uint16_t line,
                                     const char* file) {
  const char* fault = nullptr;
  uint32_t r = 16;
  if (!api->SFValueGet("MON: Number of Reserved blocks", &r))
    fault = "Missed Special Feature 'MON: Number of Reserved blocks'";
  else if (r > devBlocks)
    fault = "the value of 'MON: Number of Reserved blocks' is over range!";
  else if (4ull * r + 4 >= mainBytes)
    fault = "No Enough space for the BB table\n";
  if (fault) {
    api->ErrorRaise(553, line, file, fault);
    ExcErrorMsg(553, line, file, fault);
  }
  dbgprintf("Number of Reserved blocks=#%d\n", int(r));
  return r;
}
