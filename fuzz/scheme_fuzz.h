// Shared by the fuzz targets of one scheme's intake: the scheme built on the
// test host and brought up through a power-up without bad blocks, and page
// fetches whose every byte is read, so that a pointer outside its buffer
// shows up under the sanitizer. A host error (HostError) is the scheme's
// answer to bad input, not a finding.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"

namespace schemefuzz {

struct Geometry {
  uint32_t devBlocks, imgBlocks, pages, mainWords, spareWords, maxBad;
  uint8_t width;
  uint32_t PageBytes() const { return (mainWords + spareWords) * (width / 8u); }
};

template <class F>
void Guarded(F&& f) {
  fuzzutil::Guarded<HostError>(f);
}

// The job's scheme (host.settings name it) built for the geometry; null
// when construction failed.
inline BadBlockMgr* Construct(FakeHost& host, const Geometry& g) {
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = g.devBlocks;
  p.img_blocks = g.imgBlocks;
  p.pages_per_blk = g.pages;
  p.blk_bad_max = g.maxBad;
  p.page_size = g.mainWords;
  p.spare_size = g.spareWords;
  p.flashapi_p = &host;
  p.dev_width = g.width;
  BadBlockMgr* m = nullptr;
  Guarded([&] { m = BadBlockMgr::Construct(&p, nullptr); });
  return m;
}

// The job's scheme after Initialize and an empty power-up; null when
// construction failed. `ready` tells whether the power-up went through.
inline BadBlockMgr* Bring(FakeHost& host, const Geometry& g, bool& ready) {
  ready = false;
  BadBlockMgr* m = Construct(host, g);
  if (!m) return nullptr;
  Guarded([&] {
    m->Initialize();
    m->NewDevicesNotify();
    ready = m->BadBlocksReadNotify() == 0;
  });
  return m;
}

// A scan table of `blocks` entries (bit s: DUT index s has the block bad)
// with up to maxRuns runs of up to maxLen blocks, block 0 always good. In:
// a FuzzedDataProvider.
template <class In>
std::vector<uint8_t> FuzzedScan(In& in, uint32_t blocks, int maxRuns, uint32_t maxLen) {
  std::vector<uint8_t> table(blocks, 0);
  for (int n = in.ConsumeIntegralInRange(0, maxRuns); n > 0; --n) {
    const uint32_t first = in.template ConsumeIntegralInRange<uint32_t>(1, blocks - 1);
    const uint32_t len = in.template ConsumeIntegralInRange<uint32_t>(1, maxLen);
    const uint8_t mask = in.template ConsumeIntegralInRange<uint8_t>(1, 15);
    for (uint32_t b = first; b < first + len && b < blocks; ++b) table[b] |= mask;
  }
  return table;
}

// A window of one block over buf (a block's bytes) at image block `block`.
inline ImagePageInfo BlockWindow(std::vector<uint8_t>& buf, uint32_t block) {
  ImagePageInfo w{};
  w.beg_data_p = buf.data();
  w.end_data_p = buf.data() + buf.size() - 1;
  w.beg_addr = block * uint32_t(buf.size());
  w.num_sectors = 1;
  return w;
}

// Built and set up as Bring does, but the power-up reports the bad blocks
// of `table` (bit s: bad on DUT s), as StdNand's scan does.
inline BadBlockMgr* BringScanned(FakeHost& host, const Geometry& g, const std::vector<uint8_t>& table, bool& ready) {
  ready = false;
  BadBlockMgr* m = Construct(host, g);
  if (!m) return nullptr;
  Guarded([&] {
    m->Initialize();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < g.devBlocks && b < table.size(); ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->PostBadBlockInfo();
    ready = m->BadBlocksReadNotify() == 0;
  });
  return m;
}

// PageDataGet of (block, page), every page it hands out read whole.
inline void Fetch(BadBlockMgr* m, const Geometry& g, uint32_t block, uint32_t page, ImagePageInfo& info) {
  Guarded([&] {
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* out[4];
    m->PageDataGet(block, page, mode, out, info);
    for (int k = 0; k < 4; ++k) {
      const uint8_t* q = out[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : k];
      if (q) fuzzutil::Touch(q, g.PageBytes());
    }
  });
}

}  // namespace schemefuzz
