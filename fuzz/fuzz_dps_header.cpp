// "Skip with DPS": the header pages it reads from the image and rewrites for
// each socket's bad blocks, on fuzzed headers and fuzzed bad-block lists. A
// host error (40 for a pointer translated past the device) is the scheme's
// answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = 0x54;
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = in.ConsumeIntegralInRange<uint32_t>(4, kDevBlocks);
  p.pages_per_blk = kDevPagesPerBlock;
  p.blk_bad_max = in.ConsumeIntegralInRange<uint32_t>(0, 40);
  p.page_size = kDevMainBytes;
  p.spare_size = kDevSpareBytes;
  p.flashapi_p = &host;
  p.dev_width = 8;
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    std::vector<uint8_t> table(kDevBlocks, 0);
    for (int d = 0; d < 4; ++d)
      for (uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, p.blk_bad_max + 1); n > 0; --n)
        table[in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks - 1)] |= uint8_t(1u << d);
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < kDevBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->BadBlocksReadNotify();
    const uint32_t block = m->NumBlocksProgGet() - 1 - in.ConsumeIntegralInRange<uint32_t>(0, 3);
    host.image = in.ConsumeBytes<uint8_t>(kDevPageBytes);
    host.image.resize(kDevPageBytes, 0xFF);
    ImagePageInfo w{};
    w.beg_data_p = host.image.data();
    w.end_data_p = host.image.data() + host.image.size() - 1;
    w.beg_addr = block * kDevBlockBytes;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* pages[4] = {};
    m->PageDataGet(block, 0, mode, pages, w);
    volatile uint32_t sink = 0;
    for (uint8_t* page : pages)
      if (page)
        for (uint32_t i = 0; i < kDevPageBytes; ++i) sink = sink + page[i];
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
