// Table blocks that carry one page per socket in page 0 and nothing else.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// Page 0: each socket's own table page; any other page is not programmed
// (stays erased).
inline void TablePage0Only(uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data, uint8_t* const* tables) {
  mode = page == 0 ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_COMMON;
  for (int d = 0; d < BadBlockMgr::kDuts; ++d) data[d] = page == 0 ? tables[d] : nullptr;
}
