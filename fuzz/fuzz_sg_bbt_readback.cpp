// The SG "BBT" version-2 schemes' power-up read-back from arbitrary device
// pages: pages 0 and 1 of the top two blocks as StdNand hands them over
// (one 16-bit element a bus byte), any device size and active sockets, then
// the verdict and the maps and tables built from it. A scan entry past the
// device, or a read outside a page, shows up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "product_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(0, 15));
  const uint32_t id = in.ConsumeBool() ? 0x110 : 0x12F;
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 4200);
  host.settings["Bad block handling type"] = id;
  for (uint32_t p = 1; p <= 16; ++p) {
    const std::string k = "QMP Partition " + std::to_string(p);
    const bool used = p == 1 && n >= 8;
    host.settings[k + " Start"] = used ? 0 : 0xFFFFFFFFu;
    host.settings[k + " End"] = used ? n - 3 : 0xFFFFFFFFu;
    host.settings[k + " Length"] = used ? in.ConsumeIntegralInRange<uint32_t>(0, n - 2) : 0;
    host.settings[k + " Attribute"] = 0;
  }
  BB_SCHEME_PARAMS prm = ProductParams(&host);
  prm.dev_blocks = prm.img_blocks = n;
  prm.blk_bad_max = 64;
  BadBlockMgr* m = nullptr;
  fuzzutil::Guarded<HostError>([&] { m = BadBlockMgr::Construct(&prm, nullptr); });
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    for (int scan = 0; scan < 2; ++scan) {
      m->BB_InitialHandleBBMark();
      std::vector<uint16_t> pages[4];
      for (int index = 0; index < m->BB_TableGetNumPages() + 1; ++index) {
        int block = 0, page = 0;
        m->BB_TableQueryPage(index, block, page);
        uint16_t* ptrs[4] = {};
        for (int s = 0; s < 4; ++s) {
          const size_t words = in.ConsumeIntegralInRange<size_t>(0, 2112);
          pages[s].assign(2112, 0xFFFF);
          // The signature often right, so that the map decode runs.
          if (in.ConsumeBool()) pages[s][0] = 0x42, pages[s][1] = 0x42, pages[s][2] = 0x54, pages[s][3] = 0;
          for (size_t w = 0; w < words && in.remaining_bytes() > 0; ++w)
            pages[s][in.ConsumeIntegralInRange<size_t>(0, 2111)] = in.ConsumeIntegral<uint16_t>();
          ptrs[s] = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : pages[s].data();
        }
        if (!m->BB_TableAnalyzeResult(index, ptrs)) break;
      }
      std::vector<uint8_t> table(n, 0);
      if (!m->BB_GetBadBlockInfo(table.data())) continue;
      m->NewDevicesNotify();
      for (uint32_t b = 0; b < n; ++b)
        if (table[b]) m->ReportBadBlock(table[b], b);
      m->PostBadBlockInfo();
      if (m->BadBlocksReadNotify() != 0) continue;
      uint32_t phys[4];
      for (uint32_t b = n >= 2 ? n - 2 : 0; b < n; ++b) m->BlockNumTranslate(b, phys);
    }
  });
  m->DeleteObj();
  return 0;
}
