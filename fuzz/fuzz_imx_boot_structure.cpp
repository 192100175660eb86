// The i.MX boot-area schemes' boot structure from an arbitrary image: the
// parser on fuzzed areas and device shapes, then "Skip_MX31" on a small
// device with that area at image block N - 4 and fuzzed bad-block lists,
// every boot page handed out read. A read or write outside a buffer shows
// up under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/bbt/ImxBootArea.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "product_params.h"

namespace {
constexpr uint32_t kPage = 2112;
constexpr uint32_t kPages = 64;
constexpr uint32_t kArea = 8 * kPage;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(1, 12);
  const uint32_t maxBad = in.ConsumeIntegralInRange<uint32_t>(0, n);
  // The area: often the signature and entries in use, then arbitrary bytes.
  std::vector<uint8_t> area(kArea, 0xFF);
  if (in.ConsumeBool()) {
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    std::memcpy(area.data(), sig, 4);
  }
  for (uint32_t j = 0; j < imxboot::kEntries && in.ConsumeBool(); ++j) {
    const uint32_t o = imxboot::EntryOffset(j, 16);
    const uint32_t type = in.ConsumeBool() ? imxboot::kUnusedType : in.ConsumeIntegral<uint32_t>();
    const uint32_t block = in.ConsumeIntegralInRange<uint32_t>(0, n + 2);
    for (int k = 0; k < 4; ++k) area[o + 4 + k] = uint8_t(type >> (8 * k)), area[o + 8 + k] = uint8_t(block >> (8 * k));
  }
  const size_t edits = in.ConsumeIntegralInRange<size_t>(0, 32);
  for (size_t e = 0; e < edits && in.remaining_bytes() > 0; ++e)
    area[in.ConsumeIntegralInRange<size_t>(0, kArea - 1)] = in.ConsumeIntegral<uint8_t>();

  // The parser alone, on any length and shape.
  imxboot::Entry entries[imxboot::kEntries];
  uint32_t badEntry = 0;
  const size_t len = in.ConsumeIntegralInRange<size_t>(0, kArea);
  imxboot::ParseBootStructure(area.data(), len, in.ConsumeBool() ? 16 : 26, in.ConsumeIntegral<uint32_t>(),
                              in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>(), entries, &badEntry);

  // The scheme on a device of n blocks.
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(0, 15));
  host.settings["Bad block handling type"] = 0x86;
  host.workSpace.assign(in.ConsumeBool() ? 5 * kArea : in.ConsumeIntegralInRange<uint32_t>(0, 5 * kArea), 0);
  if (n >= 4) {
    host.image.assign(size_t(n - 4) * kPages * kPage, 0x5A);
    host.image.insert(host.image.end(), area.begin(), area.begin() + in.ConsumeIntegralInRange<size_t>(0, kArea));
    host.image.resize(size_t(n) * kPages * kPage, 0x33);
  }
  BB_SCHEME_PARAMS prm = ProductParams(&host);
  prm.dev_blocks = prm.img_blocks = n;
  prm.blk_bad_max = maxBad;
  BadBlockMgr* m = nullptr;
  fuzzutil::Guarded<HostError>([&] { m = BadBlockMgr::Construct(&prm, nullptr); });
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    for (int round = 0; round < 2; ++round) {
      m->NewDevicesNotify();
      std::vector<uint8_t> table(n, 0);
      for (uint32_t b = 0; b < n; ++b) table[b] = in.ConsumeIntegralInRange<uint8_t>(0, 15) & in.ConsumeIntegral<uint8_t>();
      for (uint32_t b = 0; b < n; ++b)
        if (table[b]) m->ReportBadBlock(table[b], b);
      if (m->BadBlocksReadNotify() != 0) continue;
      uint32_t phys[4];
      for (uint32_t b = 0; b < n; ++b) m->BlockNumTranslate(b, phys);
      ImagePageInfo w{};
      w.beg_data_p = host.image.data();
      w.end_data_p = host.image.data() + host.image.size() - 1;
      w.num_sectors = n;
      for (uint32_t b = n - 4; b < n; ++b)
        for (uint32_t p = 0; p < 9; ++p) {
          BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
          uint8_t* pages[4] = {};
          m->PageDataGet(b, p, mode, pages, w);
          for (uint8_t* page : pages)
            if (page) fuzzutil::Touch(page, kPage);
        }
    }
  });
  m->DeleteObj();
  return 0;
}
