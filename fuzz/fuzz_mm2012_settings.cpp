// "BBM Mixed MM2012" (0x11F) on the test host with fuzzed typed partitions
// (attributes, start blocks, pages and sizes), reserve, header version and
// bad blocks: set up, a scan, then every selected block's translation and
// page data (page 0, 1 and the last).
//
// A host error is the scheme's answer. Findings: a sanitizer report, or a
// translation or a socket's data for a block off the device.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"
#include "fuzz_util.h"
#include "scheme_fuzz.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  __builtin_trap();
}

uint32_t Value(FuzzedDataProvider& in, uint32_t hi) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return 0xFFFFFFFFu;
    case 1: return in.ConsumeIntegral<uint32_t>();
    default: return in.ConsumeIntegralInRange<uint32_t>(0, hi);
  }
}

// Type bytes of the kinds, their neighbours and the list end.
const uint8_t kTypes[] = {0x20, 0x21, 0x22, 0x23, 0x2F, 0x30, 0x31, 0x40, 0x41, 0x42, 0x6F,
                          0x70, 0x71, 0x9F, 0xA0, 0xA1, 0xA2, 0xB0, 0xB1, 0xB2, 0x00, 0xFF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(1, 15));
  host.settings["Bad block handling type"] = 0x11F;
  // A layout that the scheme takes most of the time: the three boot copies,
  // RAW, RSC, ARM DSP and its image near their usual places.
  const uint32_t sane[][2] = {{0x20, 1}, {0x21, 2}, {0x22, 3}, {0x30, 8}, {0x40, 20}, {0x70, 600}, {0xA0, 100}, {0xB0, 102}};
  const int used = in.ConsumeIntegralInRange(0, 12);
  for (int n = 1; n <= 256; ++n) {
    const std::string pre = "MM2012 Partition " + std::to_string(n) + " ";
    if (in.ConsumeIntegralInRange(0, 255) == 0) continue;  // missing
    uint32_t attr = n <= used ? 0 : n == used + 1 ? 0xFFFFFFFFu : 0;
    uint32_t start = 0;
    if (n <= used) {
      const bool free = in.ConsumeIntegralInRange(0, 5) == 0;
      const int k = (n - 1) % 8;
      const uint8_t type = free ? kTypes[in.ConsumeIntegralInRange<size_t>(0, sizeof kTypes - 1)] : uint8_t(sane[k][0]);
      attr = uint32_t(type) << 24 | in.ConsumeIntegralInRange<uint32_t>(0, 0xFFFFFF);
      start = free ? Value(in, kDevBlocks + 2) : sane[k][1] + in.ConsumeIntegralInRange<uint32_t>(0, 3);
    } else if (in.ConsumeIntegralInRange(0, 31) == 0) {
      attr = Value(in, 0xFFFFFFFFu);
    }
    host.settings[pre + "Attribute"] = attr;
    if (in.ConsumeIntegralInRange(0, 63) == 0) continue;  // positions missing
    host.settings[pre + "StartBlk"] = start;
    host.settings[pre + "StartPage"] = Value(in, 63);
    host.settings[pre + "SizeByte"] = in.ConsumeBool() ? Value(in, 90 * kDevBlockBytes)
                                                       : in.ConsumeIntegralInRange<uint32_t>(0, 30) * kDevBlockBytes;
  }
  if (in.ConsumeIntegralInRange(0, 15)) host.settings["MON: Number of Reserved blocks"] = Value(in, 600);
  if (in.ConsumeBool()) host.settings["bootHeaderVersion"] = Value(in, 4);
  if (in.ConsumeBool()) host.settings["StartBootAddr"] = in.ConsumeIntegral<uint32_t>();
  for (int i = 0; i < 3; ++i)
    if (in.ConsumeIntegralInRange(0, 7)) host.settings["ARMDSP Checksum " + std::to_string(i) + " "] = i;
  const bool wide = in.ConsumeIntegralInRange(0, 3) == 0;
  const uint32_t badMax = in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks);
  std::vector<uint8_t> table(kDevBlocks, 0);
  for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n) {
    const uint32_t first = in.ConsumeIntegralInRange<uint32_t>(1, kDevBlocks - 1);
    const uint32_t len = in.ConsumeIntegralInRange<uint32_t>(1, 40);
    const uint8_t mask = in.ConsumeIntegralInRange<uint8_t>(1, 15);
    for (uint32_t b = first; b < first + len && b < kDevBlocks; ++b) table[b] |= mask;
  }
  host.failAnswer = in.ConsumeBool() ? 1 : 0;

  const schemefuzz::Geometry g{kDevBlocks, kDevBlocks, kDevPagesPerBlock, wide ? kDevMainBytes / 2 : kDevMainBytes,
                               wide ? kDevSpareBytes / 2 : kDevSpareBytes, badMax, uint8_t(wide ? 16 : 8)};
  bool ready = false;
  BadBlockMgr* m = schemefuzz::BringScanned(host, g, table, ready);
  if (!m) return 0;
  std::vector<uint8_t> page(kDevBlockBytes, 0x5A);
  for (uint32_t l = 0; ready && l < m->NumBlocksProgGet(); ++l) {
    if (!host.BlockEnabled(1, l)) continue;
    uint32_t phys[4] = {};
    schemefuzz::Guarded([&] { m->BlockNumTranslate(l, phys); });
    for (uint32_t k = 0; k < 4; ++k)
      if (phys[k] >= kDevBlocks) Finding("translation off the device");
    ImagePageInfo w{};
    w.beg_data_p = page.data();
    w.end_data_p = page.data() + page.size() - 1;
    w.beg_addr = l * kDevBlockBytes;
    w.num_sectors = 1;
    for (uint32_t pg : {0u, 1u, kDevPagesPerBlock - 1}) schemefuzz::Fetch(m, g, l, pg, w);
  }
  m->DeleteObj();
  return 0;
}
