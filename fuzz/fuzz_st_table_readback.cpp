// "ST Skip Bad Blocks" power-up read-back from arbitrary device pages: page
// 0 and the last page of the last four blocks as StdNand hands them over
// (one 16-bit word a bus byte; x16 too), any device size, bad-block
// maximum and active sockets, then the verdict and the maps and table pages
// built from it. A scan entry at or past the device, or a read outside the
// page or the map, shows up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "bbm/BadBlockMgr.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "scheme_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  const uint16_t active = in.ConsumeIntegralInRange<uint16_t>(0, 15);
  FakeHostScope scope(host, active);
  host.settings["Bad block handling type"] = 0x11D;
  host.failAnswer = in.ConsumeIntegralInRange<int>(0, 1);
  const bool x16 = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 4200);
  const uint32_t img = in.ConsumeIntegralInRange<uint32_t>(0, n);
  const uint32_t maxBad = in.ConsumeIntegralInRange<uint32_t>(0, n < 80 ? n : 80);
  const schemefuzz::Geometry g{n, img, 64, x16 ? 1024u : 2048u, x16 ? 32u : 64u, maxBad, static_cast<uint8_t>(x16 ? 16 : 8)};
  const uint32_t words = g.mainWords + g.spareWords;
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->BB_InitialHandleBBMark();
    std::vector<uint16_t> pages[4];
    const int count = m->BB_TableGetNumPages() + 2;
    for (int index = -1; index < count; ++index) {
      int block = 0, page = 0;
      m->BB_TableQueryPage(index, block, page);
      uint16_t* ptrs[4] = {};
      for (int s = 0; s < 4; ++s) {
        pages[s].assign(words, x16 ? 0xFFFF : 0x00FF);
        // The main signature often right, so the map is taken.
        if (in.ConsumeBool()) {
          const uint8_t sig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
          for (int k = 0; k < 6; ++k) pages[s][k] = sig[k];
        }
        const size_t changes = in.ConsumeIntegralInRange<size_t>(0, words);
        for (size_t w = 0; w < changes && in.remaining_bytes() > 0; ++w)
          pages[s][in.ConsumeIntegralInRange<size_t>(0, words - 1)] = in.ConsumeIntegral<uint16_t>();
        ptrs[s] = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : pages[s].data();
      }
      if (!m->BB_TableAnalyzeResult(index, ptrs)) break;
    }
    std::vector<uint8_t> scan(n, 0);
    m->BB_GetBadBlockInfo(scan.data());
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < n; ++b)
      if (scan[b]) m->ReportBadBlock(scan[b], b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() == 0) {
      uint32_t phys[4];
      for (uint32_t b = n >= 4 ? n - 4 : 0; b < m->NumBlocksProgGet(); ++b) m->BlockNumTranslate(b, phys);
      m->GetPreProgBlock(0, phys);
    }
  });
  m->DeleteObj();
  return 0;
}
