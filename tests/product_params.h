// The scheme parameters of the module's own device (1024 blocks of 64 pages,
// 2048+64 bytes, 8-bit bus, 20 bad blocks allowed) for schemes built on a
// fake host.
#pragma once
#include "bbm/BadBlockMgr.h"
#include "core/FlashProgAPI.h"

inline BadBlockMgr::BB_SCHEME_PARAMS ProductParams(FlashProgAPI* host) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = 1024;
  p.img_blocks = 1024;
  p.pages_per_blk = 64;
  p.blk_bad_max = 20;
  p.page_size = 2048;
  p.spare_size = 64;
  p.flashapi_p = host;
  p.dev_width = 8;
  return p;
}
