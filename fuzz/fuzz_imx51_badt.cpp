// "Skip_MX51"'s BADT page from an arbitrary image: the page the boot
// structure names (checked at Initialize) and the boot area around it, with
// fuzzed entries, mark settings and bad-block lists, on small devices of
// 4096 + 224 byte pages; every page handed out read. A read or write outside
// a buffer shows up under the sanitizer.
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
constexpr uint32_t kPage = 4320;
constexpr uint32_t kPages = 4;
constexpr uint32_t kBlock = kPages * kPage;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(5, 200);
  const uint32_t maxBad = in.ConsumeIntegralInRange<uint32_t>(0, n);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(0, 15));
  host.settings["Bad block handling type"] = 0xB1;
  if (in.ConsumeBool()) host.settings["Bad Block Marker Offset"] = in.ConsumeIntegralInRange<uint32_t>(0, 260);
  if (in.ConsumeBool()) host.settings["Special BB Mark Valid"] = in.ConsumeIntegral<uint8_t>();
  host.workSpace.assign(5 * kBlock, 0);
  host.image.assign(size_t(n) * kBlock, 0xFF);
  // The boot area: the signature, entries whose blocks often lie on the
  // device, one of them followed by a zero one (the BADT block).
  uint8_t* area = &host.image[size_t(n - 4) * kBlock];
  const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
  std::memcpy(area, sig, 4);
  for (uint32_t j = 0; j < imxboot::kEntries; ++j) {
    const uint32_t o = imxboot::EntryOffset(j, 26);
    const uint32_t type = in.ConsumeBool() ? imxboot::kUnusedType : in.ConsumeIntegral<uint32_t>();
    const uint32_t block = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, n + 2);
    for (int k = 0; k < 4; ++k) area[o + 4 + k] = uint8_t(type >> (8 * k)), area[o + 8 + k] = uint8_t(block >> (8 * k));
  }
  // Every block's page 0: the BADT signature or not, and arbitrary bytes.
  const bool badt = in.ConsumeBool();
  for (uint32_t b = 0; b + 4 < n; ++b) {
    if (badt) std::memcpy(&host.image[size_t(b) * kBlock], "BADT", 4);
  }
  const size_t edits = in.ConsumeIntegralInRange<size_t>(0, 32);
  for (size_t e = 0; e < edits && in.remaining_bytes() > 0; ++e)
    host.image[in.ConsumeIntegralInRange<size_t>(0, host.image.size() - 1)] = in.ConsumeIntegral<uint8_t>();

  BB_SCHEME_PARAMS prm = ProductParams(&host);
  prm.dev_blocks = prm.img_blocks = n;
  prm.pages_per_blk = kPages;
  prm.blk_bad_max = maxBad;
  prm.page_size = 4096;
  prm.spare_size = 224;
  BadBlockMgr* m = nullptr;
  fuzzutil::Guarded<HostError>([&] { m = BadBlockMgr::Construct(&prm, nullptr); });
  if (!m) return 0;
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    if (const uint16_t* marks = m->GetSpecialBBmark()) {
      uint32_t i = 0;
      while (marks[i] != BadBlockMgr::SBM_END) ++i;  // ends inside its 200 entries
    }
    for (int round = 0; round < 2; ++round) {
      m->NewDevicesNotify();
      for (uint32_t b = 0; b < n; ++b) {
        const uint8_t mask = in.ConsumeIntegralInRange<uint8_t>(0, 15) & in.ConsumeIntegral<uint8_t>();
        if (mask) m->ReportBadBlock(mask, b);
      }
      if (m->BadBlocksReadNotify() != 0) continue;
      ImagePageInfo w{};
      w.beg_data_p = host.image.data();
      w.end_data_p = host.image.data() + host.image.size() - 1;
      w.num_sectors = n;
      for (uint32_t b = 0; b < n; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
          BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
          uint8_t* pages[4] = {};
          fuzzutil::Guarded<HostError>([&] { m->PageDataGet(b, p, mode, pages, w); });
          for (uint8_t* page : pages)
            if (page) fuzzutil::Touch(page, kPage);
        }
    }
  });
  m->DeleteObj();
  return 0;
}
