// The i.MX28 scheme's intake of the image: arbitrary boot-area settings, an
// image whose FCB page and DBBT template the fuzzer writes, then a power-up
// with bad blocks of its choosing and every page of the boot area and the
// chip-ID page fetched and read whole. A read or write outside a page or
// the image shows up under the sanitizer.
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
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(0, 15));
  const uint32_t n = 64, page = 2112, ppb = 4;
  host.settings["Bad block handling type"] = 0x119;
  host.settings["iMX FCB Copies"] = in.ConsumeIntegralInRange<uint32_t>(0, 6);
  host.settings["iMX FW Starting Block #"] = in.ConsumeIntegralInRange<uint32_t>(0, 10);
  host.settings["iMX DBBT Create?"] = in.ConsumeIntegralInRange<uint32_t>(0, 1);
  host.settings["iMX DBBT last partition included in DBBT"] = in.ConsumeIntegralInRange<uint32_t>(0, 18);
  host.settings["ChipID-Programming"] = in.ConsumeIntegralInRange<uint32_t>(0, 1);
  host.settings["ChipID-Sector"] = in.ConsumeIntegralInRange<uint32_t>(0, n + 2);
  if (in.ConsumeBool()) {
    const std::string sig = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 40));
    host.dataSettings["SIGNATURE"] = std::vector<uint8_t>(sig.begin(), sig.end());
  }
  for (uint32_t p = 1; p <= 16; ++p) {
    const std::string k = "QMP Partition " + std::to_string(p);
    const bool used = p <= 3;
    const uint32_t starts[3] = {0, 4, 8}, ends[3] = {3, 7, n - 1};
    host.settings[k + " Start"] = used ? starts[p - 1] : 0xFFFFFFFFu;
    host.settings[k + " End"] = used ? ends[p - 1] : 0xFFFFFFFFu;
    host.settings[k + " Length"] = used ? in.ConsumeIntegralInRange<uint32_t>(0, 5) : 0;
  }
  // Image: erased but for the fuzzer's bytes in the first blocks' page 0.
  host.image.assign(size_t(in.ConsumeIntegralInRange<uint32_t>(0, 12)) * ppb * page, 0xFF);
  while (in.remaining_bytes() > 4 && !host.image.empty()) {
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, host.image.size() - 1);
    host.image[(at / (ppb * page)) * ppb * page + at % page] = in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeIntegralInRange<int>(0, 40) == 0) break;
  }
  const schemefuzz::Geometry g{n, n, ppb, 2048, 64, 20, 8};
  bool ready = false;
  BadBlockMgr* m = schemefuzz::Bring(host, g, ready);
  if (!m) return 0;
  schemefuzz::Guarded([&] {
    if (!ready) return;
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < 12; ++b)
      if (uint8_t mask = in.ConsumeIntegralInRange<uint8_t>(0, 15)) m->ReportBadBlock(mask, b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() != 0) return;
    std::vector<uint8_t> window(page * ppb * 12, 0x00);
    for (size_t i = 0; i < window.size() && i < host.image.size(); ++i) window[i] = host.image[i];
    for (uint32_t b = 0; b < 12 && b < n; ++b) {
      ImagePageInfo w{};
      w.beg_data_p = window.data();
      w.end_data_p = window.data() + window.size() - 1;
      w.beg_addr = 0;
      w.num_sectors = 12;
      for (uint32_t p = 0; p < ppb; ++p) schemefuzz::Fetch(m, g, b, p, w);
    }
  });
  m->DeleteObj();
  return 0;
}
