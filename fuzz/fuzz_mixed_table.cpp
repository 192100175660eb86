// "Mixed style Multiple Partition"'s on-device table reader from arbitrary
// partition settings and arbitrary table pages read back per socket:
// BB_TableQueryPage for every index, BB_TableAnalyzeResult on the pages, and
// the bad-block table it hands over. A page read back comes as one 16-bit
// word per byte, in a buffer of exactly one page, so a read past it shows up
// under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "scheme_fuzz.h"

namespace {

constexpr uint32_t kBlocks = 96, kPages = 64, kMain = 2048, kSpare = 64, kPageBytes = kMain + kSpare;

volatile uint32_t g_sink;

using schemefuzz::Guarded;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = 0x9C;
  // Up to four partitions, mostly inside the device, any style.
  const uint32_t parts = in.ConsumeIntegralInRange<uint32_t>(1, 4);
  for (uint32_t n = 1; n <= parts; ++n) {
    const std::string k = "QMP Partition " + std::to_string(n) + " ";
    const uint32_t start = in.ConsumeIntegralInRange<uint32_t>(0, kBlocks + 4);
    host.settings[k + "Start"] = start;
    host.settings[k + "End"] = start + in.ConsumeIntegralInRange<uint32_t>(0, 40);
    host.settings[k + "Length"] = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    if (in.ConsumeBool())
      host.settings[k + "Style"] = in.ConsumeIntegralInRange<uint32_t>(0, 5);
    else
      host.settings[k + "Attribute"] = in.ConsumeIntegral<uint32_t>();
  }
  const int indexes = in.ConsumeIntegralInRange<int>(0, 80);
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = p.img_blocks = kBlocks;
  p.pages_per_blk = kPages;
  p.blk_bad_max = 20;
  p.page_size = kMain;
  p.spare_size = kSpare;
  p.flashapi_p = &host;
  p.dev_width = 8;
  BadBlockMgr* m = nullptr;
  Guarded([&] { m = BadBlockMgr::Construct(&p, nullptr); });
  if (!m) return 0;
  bool ready = false;
  Guarded([&] {
    m->Initialize();
    m->NewDevicesNotify();
    ready = m->BB_InitialHandleBBMark() != 0;
  });
  if (ready) {
    // One page per socket; the fuzz bytes fill them in turn.
    std::vector<uint16_t> pages[4];
    uint16_t* ptrs[4];
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
      pages[k].assign(kPageBytes, 0xFFFF);
      uint8_t* raw = reinterpret_cast<uint8_t*>(pages[k].data());
      const size_t n = bytes.empty() ? 0 : std::min<size_t>(2 * kPageBytes, bytes.size() - at % bytes.size());
      if (n) std::memcpy(raw, bytes.data() + at % bytes.size(), n);
      at += 2 * kPageBytes;
      ptrs[k] = pages[k].data();
    }
    for (int i = -1; i <= indexes; ++i) {
      Guarded([&] {
        int block = -1, page = -1;
        m->BB_TableQueryPage(i, block, page);
        m->BB_TableAnalyzeResult(i, ptrs);
      });
    }
    std::vector<uint8_t> table(kBlocks, 0);
    Guarded([&] {
      if (m->BB_GetBadBlockInfo(table.data())) {
        uint32_t sum = 0;
        for (uint8_t v : table) sum += v;
        g_sink = sum;
      }
    });
  }
  m->DeleteObj();
  return 0;
}
