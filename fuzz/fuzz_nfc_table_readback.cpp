// The NFC frame table schemes' power-up read-back (i.MX35, i.MX25, i.MX27,
// MECC, NFC-Hamming image table) from arbitrary device
// pages: page 0 of the last four blocks as StdNand hands them over (one
// 16-bit word a bus byte), any device size, any active sockets, then the
// verdict and the maps built from it. A scan entry at or past the device,
// or a read outside the page or the stream, shows up under the sanitizer.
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
  static const uint32_t kIds[] = {0xDC, 0xFC, 0x10E, 0xEA, 0xAD};
  const uint32_t id = kIds[in.ConsumeIntegralInRange<size_t>(0, 4)];
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 9000);
  host.settings["Bad block handling type"] = id;
  host.settings["BBT Enabled"] = in.ConsumeIntegralInRange<uint32_t>(0, 1);
  host.settings["Debug Messages in Eventlog"] = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  for (uint32_t p = 1; p <= 16; ++p) {
    const std::string k = "QMP Partition " + std::to_string(p);
    const bool used = p <= 2 && n >= 8;
    host.settings[k + " Start"] = !used ? 0xFFFFFFFFu : p == 1 ? 0 : n / 2;
    // i.MX27: the last four blocks outside the partitions.
    host.settings[k + " End"] = !used ? 0xFFFFFFFFu : p == 1 ? n / 2 - 1 : id == 0x10E ? n - 5 : n - 1;
    host.settings[k + " Length"] = used ? 1 : 0;
  }
  const schemefuzz::Geometry g{n, n, 64, 2048, 64, 64, 8};
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->BB_InitialHandleBBMark();
    std::vector<uint16_t> pages[4];
    const int count = m->BB_TableGetNumPages() + 2;
    for (int index = 0; index < count; ++index) {
      int block = 0, page = 0;
      m->BB_TableQueryPage(index, block, page);
      uint16_t* ptrs[4] = {};
      for (int s = 0; s < 4; ++s) {
        pages[s].assign(2112, 0x00FF);
        // Signature bytes often right (main copy or mirror), so the decode runs.
        if (in.ConsumeBool()) {
          const bool mirror = in.ConsumeIntegralInRange<int>(0, 3) == 0;
          const uint8_t sig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF}, mir[6] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF};
          for (int k = 0; k < 6; ++k) pages[s][512 + k] = mirror ? mir[k] : sig[k];
        }
        const size_t words = in.ConsumeIntegralInRange<size_t>(0, 2112);
        for (size_t w = 0; w < words && in.remaining_bytes() > 0; ++w)
          pages[s][in.ConsumeIntegralInRange<size_t>(0, 2111)] = in.ConsumeIntegral<uint16_t>();
        ptrs[s] = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : pages[s].data();
      }
      if (!m->BB_TableAnalyzeResult(index, ptrs)) break;
    }
    std::vector<uint8_t> scan(n, 0);
    if (m->BB_GetBadBlockInfo(scan.data())) {
      m->NewDevicesNotify();
      for (uint32_t b = 0; b < n; ++b)
        if (scan[b]) m->ReportBadBlock(scan[b], b);
      m->PostBadBlockInfo();
      if (m->BadBlocksReadNotify() == 0) {
        uint32_t phys[4];
        for (uint32_t b = n >= 4 ? n - 4 : 0; b < n; ++b) m->BlockNumTranslate(b, phys);
      }
    }
  });
  m->DeleteObj();
  return 0;
}
