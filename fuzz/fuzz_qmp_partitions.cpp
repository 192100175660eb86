// The QMP-16 partition schemes ("Qualcomm Multiple Partition style", "QMP
// with BRCM ECC", "Skip MPF BTSS", "Skip with mixed ECC", "Skip ECC BL") on
// the test host with fuzzed partition settings and fuzzed bad blocks: set
// up, a scan, then every selected block's translation and page data.
//
// A host error is the scheme's answer. Findings: a sanitizer report, a
// physical block outside the device, and, in the schemes that keep a
// socket's data inside its partition, a block with data outside the
// partition of its logical block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"

namespace {

const uint32_t kIds[] = {0x1A, 0xE7, 0xED, 0x103, 0x105};

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  __builtin_trap();
}

uint32_t Value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return 0xFFFFFFFFu;
    case 1: return in.ConsumeIntegral<uint32_t>();
    default: return in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t id = kIds[in.ConsumeIntegralInRange<size_t>(0, sizeof kIds / sizeof kIds[0] - 1)];
  const bool bounded = id == 0xED || id == 0x103 || id == 0x105;
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = id;
  host.settings["Check BB Marker In DataFile"] = 0;
  uint32_t start[16], end[16];
  const int used = in.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < 16; ++i) {
    const std::string n = "QMP Partition " + std::to_string(i + 1);
    start[i] = i < used ? Value(in) : 0xFFFFFFFFu;
    end[i] = i < used ? Value(in) : 0xFFFFFFFFu;
    host.settings[n + " Start"] = start[i];
    host.settings[n + " End"] = end[i];
    host.settings[n + " Length"] = i < used ? Value(in) : 0;
    host.settings[n + " Attribute"] = 0;
  }
  const uint32_t badMax = in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks);
  std::vector<uint8_t> table(kDevBlocks, 0);
  // Runs of bad blocks, so that partitions run short.
  for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n) {
    const uint32_t first = in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks - 1);
    const uint32_t len = in.ConsumeIntegralInRange<uint32_t>(1, 64);
    const uint8_t mask = in.ConsumeIntegralInRange<uint8_t>(1, 15);
    for (uint32_t b = first; b < first + len && b < kDevBlocks; ++b) table[b] |= mask;
  }
  host.failAnswer = in.ConsumeBool() ? 1 : 0;
  host.image.assign(kDevBlockBytes, 0xA5);

  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = kDevBlocks;
  p.pages_per_blk = kDevPagesPerBlock;
  p.blk_bad_max = badMax;
  p.page_size = kDevMainBytes;
  p.spare_size = kDevSpareBytes;
  p.flashapi_p = &host;
  p.dev_width = 8;
  BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
  if (!m) return 0;
  std::vector<uint8_t> page(kDevBlockBytes, 0x5A);
  try {
    m->Initialize();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < kDevBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->PostBadBlockInfo();
    m->BadBlocksReadNotify();
    for (uint32_t l = 0; l < kDevBlocks; ++l) {
      if (!host.BlockEnabled(1, l)) continue;
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      for (uint32_t b : phys)
        if (b >= kDevBlocks) Finding("a selected block placed outside the device");
      // Page 0 through a one-block window at the block, as the blank check asks.
      ImagePageInfo w{};
      w.beg_data_p = page.data();
      w.end_data_p = page.data() + page.size() - 1;
      w.beg_addr = l * kDevBlockBytes;
      w.file_pos_hi = w.file_pos_lo = 0xFFFFFFFFu;
      w.num_sectors = 1;
      BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
      uint8_t* d[4] = {};
      m->PageDataGet(l, 0, mode, d, w);
      if (!bounded || l == 0) continue;
      int part = -1;
      for (int i = 0; i < 16; ++i)
        if (start[i] != 0xFFFFFFFFu && start[i] <= l && l <= end[i]) part = i;
      for (int k = 0; k < 4; ++k) {
        const uint8_t* dk = mode == BadBlockMgr::DATA_MODE_PER_DUT ? d[k] : d[0];
        if (!dk) continue;
        if (part < 0 || phys[k] < start[part] || phys[k] > end[part]) Finding("data outside its partition");
      }
    }
  } catch (const HostError&) {
  }
  m->DeleteObj();
  return 0;
}
