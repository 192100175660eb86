// The U-Boot table scheme's page-check scan from arbitrary read results:
// any device size and active sockets, a mismatch word per bus word of page
// 0 of blocks the fuzzer picks (block numbers past the device too), then
// the scan table it hands over, the bad-block lists built from it and the
// table pages of the last two blocks. A scan entry written outside the
// table, or a table page read outside its buffer, shows up under the
// sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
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
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 9000);
  host.settings["Bad block handling type"] = 0xB8;
  for (uint32_t p = 1; p <= 16; ++p) {
    const std::string k = "QMP Partition " + std::to_string(p);
    const bool used = p == 1 && n > 8;
    host.settings[k + " Start"] = used ? 0 : 0xFFFFFFFFu;
    host.settings[k + " End"] = used ? n - 5 : 0xFFFFFFFFu;
    host.settings[k + " Length"] = used ? 1 : 0;
  }
  const schemefuzz::Geometry g{n, n, 64, 2048, 64, in.ConsumeIntegralInRange<uint32_t>(0, 80), 8};
  bool ready = false;
  BadBlockMgr* m = schemefuzz::Bring(host, g, ready);
  if (!m) return 0;
  schemefuzz::Guarded([&] {
    if (!ready) return;
    m->BB_InitialHandleBBMark();
    std::vector<uint16_t> expect(2112), mask(2112), result(2112);
    const int reads = in.ConsumeIntegralInRange<int>(0, 64);
    for (int r = 0; r < reads && in.remaining_bytes() > 0; ++r) {
      const int block = in.ConsumeIntegralInRange<int>(-2, int(n) + 2);
      int page = -1;
      for (int i = 0; i < m->BB_MarkGetNumPages(block); ++i) {
        m->BB_MarkQueryPage(i, block, page, expect.data(), mask.data());
        for (auto& w : result) w = 0;
        for (uint32_t w : {512u, 517u, 2048u}) result[w] = in.ConsumeIntegral<uint16_t>();
        m->BB_MarkAnalyzePageResult(i, block, result.data());
      }
    }
    std::vector<uint8_t> scan(n, 0);
    if (!m->BB_GetBadBlockInfo(scan.data())) return;
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < n; ++b)
      if (scan[b]) m->ReportBadBlock(scan[b], b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() != 0) return;
    std::vector<uint8_t> image(2112, 0x5A);
    for (uint32_t b = n >= 2 ? n - 2 : 0; b < n; ++b) {
      ImagePageInfo w{};
      w.beg_data_p = image.data();
      w.end_data_p = image.data() + image.size() - 1;
      w.beg_addr = uint32_t(uint64_t(b) * 64u * 2112u);
      schemefuzz::Fetch(m, g, b, 0, w);
    }
  });
  m->DeleteObj();
  return 0;
}
