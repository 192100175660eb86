// The i.MX28 scheme's power-up DBBT read-back from arbitrary device pages:
// the 25 pages of blocks 4.. as StdNand hands them over (one 16-bit word a
// bus byte), headers and list pages often well-formed so the decode runs,
// any active sockets and device size, then the verdict and the maps built
// from it. A scan entry at or past the device, or a read outside a page,
// shows up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "scheme_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(0, 15));
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(12, 4000);
  host.settings["Bad block handling type"] = 0x119;
  for (uint32_t p = 1; p <= 16; ++p) {
    const std::string k = "QMP Partition " + std::to_string(p);
    const bool used = p <= 3;
    const uint32_t starts[3] = {0, 4, 8}, ends[3] = {3, 7, n - 1};
    host.settings[k + " Start"] = used ? starts[p - 1] : 0xFFFFFFFFu;
    host.settings[k + " End"] = used ? ends[p - 1] : 0xFFFFFFFFu;
    host.settings[k + " Length"] = used ? 1 : 0;
  }
  const schemefuzz::Geometry g{n, n, 64, 2048, 64, in.ConsumeIntegralInRange<uint32_t>(0, 600), 8};
  bool ready = false;
  BadBlockMgr* m = schemefuzz::Bring(host, g, ready);
  if (!m) return 0;
  schemefuzz::Guarded([&] {
    if (!ready) return;
    m->BB_InitialHandleBBMark();
    std::vector<uint16_t> pages[4];
    for (int index = 0; index < m->BB_TableGetNumPages() + 1; ++index) {
      int block = 0, page = 0;
      if (!m->BB_TableQueryPage(index, block, page)) break;
      uint16_t* ptrs[4] = {};
      for (int s = 0; s < 4; ++s) {
        std::vector<uint8_t> b(2112, 0xFF);
        const int kind = in.ConsumeIntegralInRange<int>(0, 3);
        const uint32_t c = in.ConsumeIntegral<uint32_t>() % 700;
        if (kind == 1) {  // a header with a right sum
          std::memcpy(&b[14], "DBBT", 4);
          for (int i = 0; i < 4; ++i) b[22 + i] = uint8_t(c >> (8 * i));
          uint32_t sum = 0;
          for (uint32_t i = 14; i < 522; ++i) sum += b[i];
          sum = ~sum;
          for (int i = 0; i < 4; ++i) b[10 + i] = uint8_t(sum >> (8 * i));
        } else if (kind == 2) {  // a list page
          b[0] = 0;
          for (int i = 0; i < 4; ++i) b[14 + i] = uint8_t(c >> (8 * i));
        }
        const size_t writes = in.ConsumeIntegralInRange<size_t>(0, 64);
        for (size_t w = 0; w < writes && in.remaining_bytes() > 0; ++w)
          b[in.ConsumeIntegralInRange<size_t>(0, 2111)] = in.ConsumeIntegral<uint8_t>();
        pages[s].assign(b.begin(), b.end());
        ptrs[s] = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : pages[s].data();
      }
      if (!m->BB_TableAnalyzeResult(index, ptrs)) break;
    }
    std::vector<uint8_t> scan(n, 0);
    if (!m->BB_GetBadBlockInfo(scan.data())) return;
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < n; ++b)
      if (scan[b]) m->ReportBadBlock(scan[b], b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() == 0) {
      uint32_t phys[4];
      for (uint32_t b = 0; b < n; b += 7) m->BlockNumTranslate(b, phys);
    }
  });
  m->DeleteObj();
  return 0;
}
