// "Skip_iMX51_2Kpage" (0xC5) on the test host with fuzzed byte-address
// partitions, mark offset, bad-block maximum and bad blocks: set up, a scan,
// then every selected block's translation and page 0 / page 1 data.
//
// A host error is the scheme's answer. Findings: a sanitizer report, a
// block translated off the device, or a table page that is not the
// socket's own bad blocks.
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

constexpr uint32_t kBlockMain = kDevPagesPerBlock * kDevMainBytes;

uint32_t Address(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return 0xFFFFFFFFu;
    case 1: return in.ConsumeIntegral<uint32_t>();
    default: return in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks + 2) * kBlockMain + in.ConsumeIntegralInRange(-1, 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(1, 15));
  host.settings["Bad block handling type"] = 0xC5;
  const uint32_t parts = in.ConsumeIntegralInRange<uint32_t>(0, 18);
  if (in.ConsumeIntegralInRange(0, 15)) host.settings["SMP Partition Number"] = parts;
  for (uint32_t i = 1; i <= parts; ++i) {
    const std::string n = "SMP Partition " + std::to_string(i);
    host.settings[n + " Start"] = Address(in);
    host.settings[n + " End"] = Address(in);
    if (in.ConsumeIntegralInRange(0, 15)) host.settings[n + " Length"] = Address(in);
  }
  if (in.ConsumeBool()) host.settings["Bad Block Marker Offset"] = in.ConsumeIntegralInRange<uint32_t>(0, 300);
  const uint32_t badMax = in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks + 1);
  const std::vector<uint8_t> table = schemefuzz::FuzzedScan(in, kDevBlocks, 12, 24);
  host.failAnswer = in.ConsumeBool() ? 1 : 0;

  const schemefuzz::Geometry g{kDevBlocks, kDevBlocks, kDevPagesPerBlock, kDevMainBytes, kDevSpareBytes, badMax, 8};
  BadBlockMgr* m = schemefuzz::Construct(host, g);
  if (!m) return 0;
  std::vector<uint8_t> page(kDevBlockBytes, 0x5A);
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < kDevBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() != 0) return;
    for (uint32_t l = 0; l < kDevBlocks; ++l) {
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      for (int k = 0; k < 4; ++k)
        if (phys[k] >= kDevBlocks) Finding("a block off the device");
      if (!host.BlockEnabled(1, l)) continue;
      ImagePageInfo w = schemefuzz::BlockWindow(page, l);
      for (uint32_t pg : {0u, 1u}) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* d[4] = {};
        m->PageDataGet(l, pg, mode, d, w);
        for (int k = 0; k < 4; ++k) {
          const uint8_t* dk = mode == BadBlockMgr::DATA_MODE_PER_DUT ? d[k] : d[0];
          if (!dk) continue;
          fuzzutil::Touch(dk, kDevPageBytes);
          if (mode != BadBlockMgr::DATA_MODE_PER_DUT) continue;
          // The socket's table: block b bad exactly when the scan said so
          // (the listed blocks, at most the maximum, are the first ones).
          uint32_t listed = 0;
          for (uint32_t b = 0; b < kDevBlocks; ++b) {
            const bool bad = ((dk[b / 4] >> (2 * (b % 4))) & 3u) == 0;
            const bool want = (table[b] >> k & 1u) && listed < badMax;
            if (table[b] >> k & 1u) ++listed;
            if (bad != want) Finding("a table entry that is not the socket's");
          }
        }
      }
    }
  });
  m->DeleteObj();
  return 0;
}
