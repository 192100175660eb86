// The run both MediaTek fuzz targets make once settings and image are set:
// Initialize, fuzzed bad blocks (blocks 1 .. badSpan - 1), the maps, then
// every translation and every page the scheme hands out. A host error (553
// for a bad job or image, 40 for a block outside the layout) is the scheme's
// answer, not a finding.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "bbm/BadBlockMgr.h"
#include "fake_host.h"

inline void MtkFuzzRun(FuzzedDataProvider& in, FakeHost& host, BadBlockMgr::BB_SCHEME_PARAMS& p, uint32_t badSpan) {
  const uint32_t pageBytes = (p.page_size + p.spare_size) * (p.dev_width / 8);
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    std::vector<uint8_t> table(p.dev_blocks, 0);
    for (int d = 0; d < 4; ++d)
      for (uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, p.blk_bad_max + 1); n > 0; --n)
        table[in.ConsumeIntegralInRange<uint32_t>(1, badSpan - 1)] |= uint8_t(1u << d);
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < p.dev_blocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    if (m->BadBlocksReadNotify() == 0) {
      uint32_t phys[4];
      volatile uint32_t sink = 0;
      for (uint32_t b = 0; b < p.dev_blocks; ++b) {
        m->BlockNumTranslate(b, phys);
        for (uint32_t q : phys) sink = sink + q;
      }
      ImagePageInfo w{};
      w.beg_data_p = host.image.data();
      w.end_data_p = host.image.data() + host.image.size() - 1;
      for (uint32_t b = 0; b < p.img_blocks && b < m->NumBlocksProgGet(); ++b)
        for (uint32_t pg = 0; pg < p.pages_per_blk; ++pg) {
          BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
          uint8_t* pages[4] = {};
          try {
            m->PageDataGet(b, pg, mode, pages, w);
          } catch (const HostError&) {
            continue;
          }
          for (uint8_t* page : pages)
            if (page)
              for (uint32_t i = 0; i < pageBytes; ++i) sink = sink + page[i];
        }
    }
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
}
