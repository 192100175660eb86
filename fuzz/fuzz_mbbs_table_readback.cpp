// The power-up read-back of "Multi bad block scheme multi partition style"
// (0xF9) from arbitrary device pages: page 0 of blocks L, L - 1, .. as
// StdNand hands them over (one 16-bit word a bus word), any device size,
// either bus, any active sockets; then the verdict, the maps and the table
// pages built from what was kept. A scan entry at or past the device, or a
// read outside a page, shows up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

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
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(4, 8300);
  const bool wide = in.ConsumeBool();
  host.settings["Bad block handling type"] = 0xF9;
  host.settings["ALG_MBBS: Partition 0 Start"] = 0;
  host.settings["ALG_MBBS: Partition 0 Length"] = 0;
  host.settings["ALG_MBBS: Partition 0 Size"] = 3;
  if (in.ConsumeBool()) host.settings["BB-Table location"] = in.ConsumeIntegralInRange<uint32_t>(0, n);
  if (in.ConsumeBool()) host.settings["BB-Table reserved block number"] = in.ConsumeIntegralInRange<uint32_t>(0, 6);
  const schemefuzz::Geometry g{n, n, 64, wide ? 1024u : 2048u, wide ? 32u : 64u, 64, static_cast<uint8_t>(wide ? 16 : 8)};
  const uint32_t words = g.mainWords + g.spareWords;
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->BB_InitialHandleBBMark();
    std::vector<uint16_t> pages[4];
    const int count = m->BB_TableGetNumPages() + 2;
    for (int index = 0; index < count; ++index) {
      int block = 0, page = 0;
      if (!m->BB_TableQueryPage(index, block, page)) continue;
      uint16_t* ptrs[4] = {};
      for (int s = 0; s < 4; ++s) {
        pages[s].assign(words, wide ? 0xFFFF : 0x00FF);
        // The signature often right, so the decode runs: controller bytes
        // 2104..2107 (x16: exchanged in pairs).
        if (in.ConsumeBool()) {
          const char* sig = in.ConsumeBool() ? "Bbt0" : "1tbB";
          for (int k = 0; k < 4; ++k) {
            if (!wide) {
              pages[s][2104 + k] = uint8_t(sig[k]);
            } else {
              // After the pair exchange logical byte 2104 + k is device byte (2104 + k) ^ 1.
              const uint32_t b = (2104 + k) ^ 1u, w = b / 2;
              const uint16_t v = pages[s][w];
              pages[s][w] = b % 2 ? uint16_t((v & 0xFF00) | uint8_t(sig[k])) : uint16_t((v & 0x00FF) | sig[k] << 8);
            }
          }
        }
        const size_t edits = in.ConsumeIntegralInRange<size_t>(0, 600);
        for (size_t w = 0; w < edits && in.remaining_bytes() > 0; ++w)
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
    if (m->BadBlocksReadNotify() != 0) return;
    std::vector<uint8_t> image(64u * 2112u, 0xA5);
    for (uint32_t b = n - 2; b < n; ++b) {
      uint32_t phys[4];
      m->BlockNumTranslate(b, phys);
      ImagePageInfo w{};
      w.beg_data_p = image.data();
      w.end_data_p = image.data() + image.size() - 1;
      w.beg_addr = b * uint32_t(image.size());
      w.num_sectors = 1;
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
      uint8_t* d[4] = {};
      m->PageDataGet(b, 0, mode, d, w);
      for (int k = 0; k < 4; ++k) {
        const uint8_t* dk = mode == BadBlockMgr::DATA_MODE_PER_DUT ? d[k] : d[0];
        if (dk) fuzzutil::Touch(dk, 2112);
      }
    }
  });
  m->DeleteObj();
  return 0;
}
