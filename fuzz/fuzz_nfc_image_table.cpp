// The NFC-Hamming image-table scheme's table page from an arbitrary image:
// page 0 of the image's last block, checked at Initialize and again when the
// table page is built, then rebuilt per socket from arbitrary bad-block
// lists on devices of any size. A read or write outside the page shows up
// under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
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
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(0, 15));
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(8, 2100);
  const bool x16 = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  host.settings["Bad block handling type"] = 0xAD;
  host.settings["Debug Messages in Eventlog"] = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  for (uint32_t p = 1; p <= 16; ++p) {
    const std::string k = "QMP Partition " + std::to_string(p);
    const bool used = p <= 2;
    host.settings[k + " Start"] = !used ? 0xFFFFFFFFu : p == 1 ? 0 : n / 2;
    host.settings[k + " End"] = !used ? 0xFFFFFFFFu : p == 1 ? n / 2 - 1 : n - 1;
    host.settings[k + " Length"] = used ? in.ConsumeIntegralInRange<uint32_t>(0, 3) : 0;
  }
  // Page 0 of the last block: often the signature, then arbitrary bytes.
  std::vector<uint8_t> page(2112, 0xFF);
  if (in.ConsumeBool()) std::memcpy(page.data(), "Bbt0\x01\xFF", 6);
  const size_t edits = in.ConsumeIntegralInRange<size_t>(0, 64);
  for (size_t e = 0; e < edits && in.remaining_bytes() > 0; ++e)
    page[in.ConsumeIntegralInRange<size_t>(0, 2111)] = in.ConsumeIntegral<uint8_t>();
  // The host serves it at Initialize, or not (the table block then reads it).
  if (in.ConsumeBool()) {
    host.image.assign(size_t(n) * 64 * 2112, 0xFF);
    std::memcpy(&host.image[size_t(n - 1) * 64 * 2112], page.data(), page.size());
  }
  const schemefuzz::Geometry g{n, n, 64, x16 ? 1024u : 2048u, x16 ? 32u : 64u, 64, static_cast<uint8_t>(x16 ? 16 : 8)};
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->NewDevicesNotify();
    const size_t bad = in.ConsumeIntegralInRange<size_t>(0, 80);
    for (size_t k = 0; k < bad && in.remaining_bytes() > 0; ++k)
      m->ReportBadBlock(in.ConsumeIntegralInRange<uint8_t>(1, 15), in.ConsumeIntegralInRange<uint32_t>(0, n + 2));
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() != 0) return;
    for (uint32_t b = n - 2; b < n; ++b) {
      ImagePageInfo w{};
      w.beg_data_p = page.data();
      w.end_data_p = page.data() + page.size() - 1;
      w.beg_addr = b * 64u * 2112u;
      BadBlockMgr::DATA_MODE_E mode;
      uint8_t* out[4] = {};
      m->PageDataGet(b, 0, mode, out, w);
      for (int s = 0; s < 4; ++s)
        if (out[s]) fuzzutil::Touch(out[s], 2112);
    }
  });
  m->DeleteObj();
  return 0;
}
