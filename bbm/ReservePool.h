// Replacement pools taken downwards from a top block: the k-th pick is the
// k-th block below the top that the socket's (ascending) bad-block list does
// not hold, so bad pool blocks are passed over.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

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
