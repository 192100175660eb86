// Shared by the partition schemes' fuzz targets: a fake host with a QMP-16
// partition table, and the scheme record of this device on it.
#pragma once
#include <string>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"

namespace fuzzpart {

// "QMP Partition n Start/End/Length" for n = 1..16: the first `used` from
// `parts` ({start, end, length}), the others unused.
inline void Qmp16(FakeHost& host, const uint32_t (*parts)[3], uint32_t used) {
  for (uint32_t i = 0; i < 16; ++i) {
    const std::string n = "QMP Partition " + std::to_string(i + 1);
    host.settings[n + " Start"] = i < used ? parts[i][0] : 0xFFFFFFFFu;
    host.settings[n + " End"] = i < used ? parts[i][1] : 0xFFFFFFFFu;
    host.settings[n + " Length"] = i < used ? parts[i][2] : 0;
  }
}

inline BadBlockMgr::BB_SCHEME_PARAMS DeviceParams(FakeHost& host) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = kDevBlocks;
  p.pages_per_blk = kDevPagesPerBlock;
  p.blk_bad_max = 20;
  p.page_size = kDevMainBytes;
  p.spare_size = kDevSpareBytes;
  p.flashapi_p = &host;
  p.dev_width = 8;
  return p;
}

}  // namespace fuzzpart
