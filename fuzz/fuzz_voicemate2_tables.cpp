// "Voicemate2" (0x33, 0x41): the address-table intake from arbitrary image
// blocks (table and code blocks of every language region and the fixed
// tables), any bad blocks per socket, devices of both layouts' sizes, small
// pages so the run is quick; then every table, management and image page
// handed out is read whole. A word rewritten outside its copy, a copy
// outside the work space or a block past the device shows up under the
// sanitizer or the checks below.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "scheme_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(1, 15));
  const bool layout41 = in.ConsumeBool();
  const uint32_t langs = in.ConsumeIntegralInRange<uint32_t>(3, 6);
  host.settings["Bad block handling type"] = layout41 ? 0x41 : 0x33;
  host.settings["Voicemate2 - language cnt"] = langs;
  const bool small = in.ConsumeBool();
  const uint32_t mainBytes = small ? 512 : 2048, spareBytes = small ? 16 : 64, pages = 2;
  const uint32_t pageBytes = mainBytes + spareBytes, blockBytes = pages * pageBytes;
  const uint32_t dev = in.ConsumeIntegralInRange<uint32_t>(2030, 2500);
  const uint32_t units = layout41 ? 20 + 30 * langs : 100;
  host.workSpace.assign(static_cast<size_t>(units) * blockBytes - (in.ConsumeIntegralInRange<int>(0, 15) == 0), 0);
  host.image.assign(static_cast<size_t>(dev) * blockBytes, 0xFF);

  // Table words aimed at the image's table blocks: runs of big-endian
  // values, often block addresses of the device.
  const uint32_t U = pages * mainBytes;
  auto s = [&](uint32_t r) { return layout41 ? dev - 398 * (langs - r) : dev - 1524 + 398 * r; };
  std::vector<uint32_t> tables = layout41 ? std::vector<uint32_t>{80, 81, 84, 85} : std::vector<uint32_t>{79, 80};
  for (uint32_t r = 0; r < (layout41 ? langs : 3); ++r)
    for (uint32_t k : {0u, 1u, 2u, 3u, 68u, 69u})
      if (s(r) + k < dev) tables.push_back(s(r) + k);
  const size_t writes = in.ConsumeIntegralInRange<size_t>(0, 400);
  for (size_t w = 0; w < writes && in.remaining_bytes() > 4; ++w) {
    const uint32_t block = tables[in.ConsumeIntegralInRange<size_t>(0, tables.size() - 1)];
    const uint32_t at = in.ConsumeIntegralInRange<uint32_t>(0, blockBytes - 4);
    const uint32_t v = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, dev + 8) * U + in.ConsumeIntegral<uint16_t>()
                                        : in.ConsumeIntegral<uint32_t>();
    uint8_t* p = &host.image[static_cast<size_t>(block) * blockBytes + at];
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }

  const uint32_t maxBad = in.ConsumeIntegralInRange<uint32_t>(0, 120);
  const schemefuzz::Geometry g{dev, dev, pages, mainBytes, spareBytes, maxBad, 8};
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    // Bad blocks: scattered, or runs where the pairs and tables sit.
    std::vector<uint8_t> table(dev, 0);
    const size_t bads = in.ConsumeIntegralInRange<size_t>(0, 150);
    for (size_t i = 0; i < bads && in.remaining_bytes() > 0; ++i) {
      const uint32_t base = in.ConsumeBool() ? tables[in.ConsumeIntegralInRange<size_t>(0, tables.size() - 1)] : 0;
      const uint32_t b = std::min<uint32_t>(dev - 1, base + in.ConsumeIntegralInRange<uint32_t>(0, dev - 1) % (base ? 80 : dev));
      table[b] |= in.ConsumeIntegralInRange<uint8_t>(1, 15);
    }
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < dev; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    if (m->BadBlocksReadNotify()) return;
    ImagePageInfo w{};
    w.beg_data_p = host.image.data();
    w.end_data_p = host.image.data() + host.image.size() - 1;
    w.num_sectors = dev;
    std::vector<uint32_t> walk = tables;
    for (uint32_t l : {0u, 1u, 64u, 65u, 82u, 128u, 192u, dev - 1})
      walk.push_back(l);
    for (uint32_t l : walk) {
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      for (int k = 0; k < 4; ++k)
        if (phys[k] >= dev) std::abort();
      for (uint32_t pg = 0; pg < pages; ++pg) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* out[4] = {};
        m->PageDataGet(l, pg, mode, out, w);
        for (int k = 0; k < 4; ++k) {
          const uint8_t* q = out[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : k];
          if (q) fuzzutil::Touch(q, pageBytes);
        }
      }
    }
  });
  m->DeleteObj();
  return 0;
}
