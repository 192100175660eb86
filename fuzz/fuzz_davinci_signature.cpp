// "MPF - Davinci": the boot-loader signature it tests in page 0 of image
// block 1, and the data it leaves out for bad blocks, on fuzzed image pages,
// a fuzzed kernel block and fuzzed bad blocks. A host error (552 for a page
// without the signature) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "fuzz_partition_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = 0x11C;
  const uint32_t parts[3][3] = {{0, 3, 2}, {4, 7, 2}, {8, 23, 8}};
  fuzzpart::Qmp16(host, parts, 3);
  host.settings["Kernel Block #"] = in.ConsumeIntegralInRange<uint32_t>(0, 30);
  host.settings["Debug Messages in Eventlog"] = in.ConsumeIntegralInRange<uint32_t>(0, 2);
  BadBlockMgr::BB_SCHEME_PARAMS p = fuzzpart::DeviceParams(host);
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    std::vector<uint8_t> table(kDevBlocks, 0);
    for (uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 12); n > 0; --n)
      table[in.ConsumeIntegralInRange<uint32_t>(1, 30)] |= uint8_t(1u << in.ConsumeIntegralInRange<int>(0, 3));
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < kDevBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->BadBlocksReadNotify();
    // The image window: blocks 0 and 1, page 0 of block 1 fuzzed.
    host.image.assign(2 * kDevBlockBytes, 0xFF);
    const std::vector<uint8_t> page = in.ConsumeBytes<uint8_t>(kDevPageBytes);
    std::copy(page.begin(), page.end(), host.image.begin() + kDevBlockBytes);
    ImagePageInfo w{};
    w.beg_data_p = host.image.data();
    w.end_data_p = host.image.data() + host.image.size() - 1;
    w.num_sectors = 2;
    for (uint32_t block = 0; block < 2; ++block) {
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
      uint8_t* pages[4] = {};
      m->PageDataGet(block, 0, mode, pages, w);
      volatile uint32_t sink = 0;
      for (uint8_t* q : pages)
        if (q)
          for (uint32_t i = 0; i < kDevPageBytes; ++i) sink = sink + q[i];
    }
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
