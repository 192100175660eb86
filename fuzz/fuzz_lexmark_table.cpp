// "Lexmark RBA style": the power-up read-back of the table page from
// arbitrary device pages (8- or 16-bit bus, 512- or 2048-byte pages, any
// active sockets, any swap mode and reserve), then the maps built from the
// verdict, the translations and the two patched pages. A scan entry past the
// device, a loop in the replacements or a read outside a page shows up
// under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/rba/BBMgr_Lexmark_RBA.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "scheme_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  const uint16_t active = in.ConsumeIntegralInRange<uint16_t>(0, 15);
  FakeHostScope scope(host, active);
  const bool wide = in.ConsumeBool(), small = in.ConsumeBool();
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 4096);
  const uint32_t mainBytes = small ? 512 : 2048, spareBytes = small ? 16 : 64;
  const uint32_t wb = wide ? 2 : 1;
  host.settings["Bad block handling type"] = 0xDE;
  host.settings["Lex: Manufactory ID"] = in.ConsumeIntegral<uint8_t>();
  host.settings["Lex: Device ID"] = in.ConsumeIntegral<uint8_t>();
  host.settings["Lex: Number of Reserved blocks"] = in.ConsumeIntegralInRange<uint32_t>(0, 80);
  if (in.ConsumeBool()) host.settings["Lex: Next Block of Reserved Area"] = in.ConsumeIntegralInRange<uint32_t>(0, n + 2);
  host.settings["Lex: Data Swap Mode"] = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint32_t img = in.ConsumeIntegralInRange<uint32_t>(1, n);
  const uint32_t maxBad = in.ConsumeIntegralInRange<uint32_t>(0, 70);
  const schemefuzz::Geometry g{n, img, 64, mainBytes / wb, spareBytes / wb, maxBad, static_cast<uint8_t>(8 * wb)};
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  const uint32_t words = (mainBytes + spareBytes) / wb, pageBytes = mainBytes + spareBytes;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->BB_InitialHandleBBMark();
    int block = 0, page = 0;
    m->BB_TableQueryPage(0, block, page);
    std::vector<uint16_t> pages[4];
    uint16_t* ptrs[4] = {};
    const uint32_t at = small ? 0 : 1024, codeAt = mainBytes + (small ? 0 : 32);
    for (int s = 0; s < 4; ++s) {
      std::vector<uint8_t> bytes(pageBytes, 0xFF);
      const size_t changes = in.ConsumeIntegralInRange<size_t>(0, 300);
      for (size_t c = 0; c < changes && in.remaining_bytes() > 0; ++c)
        bytes[in.ConsumeIntegralInRange<size_t>(at, at + 255)] = in.ConsumeIntegral<uint8_t>();
      // Often a sound code, so that the entries are decoded.
      if (in.ConsumeBool()) {
        uint8_t r[512];
        for (int i = 0; i < 512; ++i) r[i] = bytes[at + (i & ~3) + 3 - (i & 3)];
        uint32_t ecc = 0;
        uint8_t crc = 0;
        GenerateECCandCRC_512(r, &ecc, &crc);
        bytes[codeAt] = 0;
        for (int i = 1; i < 4; ++i) bytes[codeAt + i] = crc;
        for (int i = 0; i < 12; ++i) bytes[codeAt + 4 + i] = static_cast<uint8_t>(ecc >> (8 * (i % 4)));
      }
      if (in.ConsumeBool()) bytes[in.ConsumeIntegralInRange<size_t>(0, pageBytes - 1)] = in.ConsumeIntegral<uint8_t>();
      pages[s].resize(words);
      for (uint32_t w = 0; w < words; ++w)
        pages[s][w] = wide ? static_cast<uint16_t>(bytes[2 * w] | bytes[2 * w + 1] << 8) : bytes[w];
      ptrs[s] = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : pages[s].data();
    }
    m->BB_TableAnalyzeResult(0, ptrs);
    std::vector<uint8_t> scan(n, 0);
    if (!m->BB_GetBadBlockInfo(scan.data())) return;
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < n; ++b)
      if (scan[b]) m->ReportBadBlock(scan[b], b);
    if (m->BadBlocksReadNotify() != 0) return;
    uint32_t phys[4];
    const uint32_t prog = m->NumBlocksProgGet();
    for (uint32_t b = 0; b < prog && b < 64; ++b) {
      m->BlockNumTranslate(b, phys);
      for (int k = 0; k < 4; ++k)
        if ((active >> k & 1) && phys[k] >= n) __builtin_trap();
    }
    std::vector<uint8_t> img(static_cast<size_t>(pageBytes) * 64, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = img.data();
    info.end_data_p = img.data() + img.size() - 1;
    for (uint32_t p : {0u, static_cast<uint32_t>(page)}) {
      BadBlockMgr::DATA_MODE_E mode;
      uint8_t* out[4] = {};
      m->PageDataGet(0, p, mode, out, info);
      for (int k = 0; k < 4; ++k) {
        const uint8_t* q = out[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : k];
        if (q) fuzzutil::Touch(q, pageBytes);
      }
    }
  });
  m->DeleteObj();
  return 0;
}
