// "MP BBT with 12BitECC": arbitrary partition settings, device sizes and
// active sockets, then the page check of the target's marks from arbitrary
// per-DUT mismatch words, the bad blocks it yields, the pool, the maps and
// the table pages. A mark outside the device, a map entry at or past it or
// a read outside a page shows up under the sanitizer or the check below.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "scheme_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  const uint16_t active = in.ConsumeIntegralInRange<uint16_t>(0, 15);
  FakeHostScope scope(host, active);
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 4200);
  host.settings["Bad block handling type"] = 0x12E;
  const uint32_t parts = in.ConsumeIntegralInRange<uint32_t>(3, 8);
  host.settings["MP BBT Totoal Partition:"] = parts;
  auto value = [&]() -> uint32_t {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: return 0xFFFFFFFFu;
      case 1: return in.ConsumeIntegral<uint32_t>();
      default: return in.ConsumeIntegralInRange<uint32_t>(0, n);
    }
  };
  for (uint32_t p = 2; p < parts; ++p) {
    const std::string k = "MP BBT Partition " + std::to_string(p) + " ";
    for (const char* f : {"Attribute", "Start", "End", "Length"})
      if (in.ConsumeIntegralInRange<int>(0, 31)) host.settings[k + f] = value();
  }
  const uint32_t maxBad = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const uint32_t spareWords = in.ConsumeBool() ? 128u : 64u;
  const schemefuzz::Geometry g{n, n, 64, 2048, spareWords, maxBad, 8};
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->BB_InitialHandleBBMark();
    const uint32_t words = 2176;
    std::vector<uint16_t> expected(words), mask(words), result(words);
    const int pages = m->BB_MarkGetNumPages(0);
    while (in.remaining_bytes() > 4 && in.ConsumeIntegralInRange<int>(0, 15)) {
      // Mostly real blocks, sometimes any number at all.
      const int block = in.ConsumeBool() ? int(in.ConsumeIntegralInRange<uint32_t>(0, n - 1)) : in.ConsumeIntegral<int>();
      const int index = in.ConsumeIntegralInRange<int>(0, pages);
      int page = -1;
      m->BB_MarkQueryPage(index, block, page, expected.data(), mask.data());
      for (uint32_t w = 510; w < 516; ++w) result[w] = in.ConsumeIntegral<uint16_t>();
      m->BB_MarkAnalyzePageResult(index, block, result.data());
    }
    std::vector<uint8_t> scan(n, 0);
    m->NewDevicesNotify();
    if (m->BB_GetBadBlockInfo(scan.data()))
      for (uint32_t b = 0; b < n; ++b)
        if (scan[b] & 0xF) m->ReportBadBlock(scan[b] & 0xF, b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() == 0) {
      uint32_t phys[4];
      for (uint32_t b = 0; b < m->NumBlocksProgGet(); ++b) {
        m->BlockNumTranslate(b, phys);
        for (uint32_t p : phys)
          if (p >= n) std::abort();
      }
      std::vector<uint8_t> image(size_t(3) * 64 * 2176, 0x5A);
      ImagePageInfo info{};
      info.beg_data_p = image.data();
      info.end_data_p = image.data() + image.size() - 1;
      for (uint32_t b : {1u, 2u}) {
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* out[4];
        m->PageDataGet(b, 0, mode, out, info);
        for (uint8_t* q : out)
          if (q) fuzzutil::Touch(q, 2176);
      }
    }
  });
  m->DeleteObj();
  return 0;
}
