// The NFC frame schemes on a fake host: the sixteen partition settings and
// a scheme built for a given geometry.
#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "fake_host.h"

namespace nfcframe {

using Settings = std::map<std::string, uint32_t>;

// Partitions 1.. from {Start, End, Length}; the others unused.
inline Settings Partitions(std::vector<std::array<uint32_t, 3>> parts, Settings extra = {}) {
  Settings s;
  for (uint32_t n = 1; n <= 16; ++n) {
    const std::string k = "QMP Partition " + std::to_string(n);
    const bool used = n <= parts.size();
    s[k + " Start"] = used ? parts[n - 1][0] : 0xFFFFFFFFu;
    s[k + " End"] = used ? parts[n - 1][1] : 0xFFFFFFFFu;
    s[k + " Length"] = used ? parts[n - 1][2] : 0;
  }
  for (auto& kv : extra) s[kv.first] = kv.second;
  return s;
}

inline BadBlockMgr* Make(FakeHost& host, uint32_t id, const Settings& settings, uint32_t pageSize = 2048,
                         uint32_t spare = 64, uint32_t blocks = 1024, uint8_t width = 8) {
  host.settings = settings;
  host.settings["Bad block handling type"] = id;
  BB_SCHEME_PARAMS p{};
  p.dev_blocks = blocks;
  p.img_blocks = blocks;
  p.pages_per_blk = 64;
  p.blk_bad_max = 20;
  p.page_size = pageSize;
  p.spare_size = spare;
  p.flashapi_p = &host;
  p.dev_width = width;
  return BadBlockMgr::Construct(&p, nullptr);
}

}  // namespace nfcframe
