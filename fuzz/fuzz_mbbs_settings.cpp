// The block-group partition schemes ("Multi bad block scheme multi
// partition style", 0xF3 and 0xF9) on the test host with fuzzed ALG_MBBS
// partitions, group bounds, boot-loader run, table place and bad blocks:
// set up, a scan, then every selected block's translation and page data.
//
// A host error is the scheme's answer. Findings: a sanitizer report, or a
// socket that gets data for a block whose physical block is off the device.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"
#include "fuzz_util.h"

namespace {

// The trap is not a C++ exception, so a finding ends the run even when raised inside a
// Guarded<HostError> body.
[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  __builtin_trap();
}

// Half of the draws land in 0..hi, with hi included; a quarter are all ones and a quarter are any
// 32-bit number, so callers get values far past hi too. Once the input is used up the selector
// reads 0, and the result is 0xFFFFFFFF.
uint32_t Value(FuzzedDataProvider& in, uint32_t hi) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return 0xFFFFFFFFu;
    case 1: return in.ConsumeIntegral<uint32_t>();
    default: return in.ConsumeIntegralInRange<uint32_t>(0, hi);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t id = in.ConsumeBool() ? 0xF3 : 0xF9;
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(1, 15));
  host.settings["Bad block handling type"] = id;
  // Ascending partitions most of the time, so that the maps are built.
  uint32_t at = 0;
  const int used = in.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < used; ++i) {
    const std::string n = "ALG_MBBS: Partition " + std::to_string(i);
    const bool free = in.ConsumeIntegralInRange(0, 7) == 0;
    // One partition in eight is placed freely; the others start where the previous one ended, so
    // sizes 5 and 7 give starts 0, 5 and 12. A free one moves the chain as well, and the unsigned
    // sum may wrap: start 0xFFFFFFFF with size 3 puts the next start at 2.
    const uint32_t start = free ? Value(in, kDevBlocks + 2) : at;
    const uint32_t sz = free ? Value(in, kDevBlocks) : in.ConsumeIntegralInRange<uint32_t>(0, 80);
    const uint32_t len = free ? Value(in, kDevBlocks) : in.ConsumeIntegralInRange<uint32_t>(0, sz);
    at = start + sz;
    host.settings[n + " Start"] = start;
    // The chain has already moved on here, so later partitions still leave room for one that has
    // only a Start.
    if (in.ConsumeIntegralInRange(0, 15) == 0) continue;  // Length and Size missing
    host.settings[n + " Length"] = len;
    host.settings[n + " Size"] = sz;
  }
  // At most 16 partitions exist, numbered 0 to 15, so 16 and 17 select one that was never set.
  for (const char* k : {"ALG_MBBS: BBS 0 partition", "ALG_MBBS: BBS 1 partition"})
    if (in.ConsumeBool()) host.settings[k] = Value(in, 17);
  if (in.ConsumeBool()) host.settings["MBBS BCH4: Blocks Group for U-Boot"] = Value(in, 5);
  if (in.ConsumeBool()) host.settings["BB-Table location"] = Value(in, kDevBlocks);
  if (in.ConsumeBool()) host.settings["BB-Table reserved block number"] = Value(in, 8);
  if (in.ConsumeBool()) host.settings["MBBS BCH4: BB-Table Init Version"] = Value(in, 300);
  if (in.ConsumeBool()) {
    host.settings["Special BB Mark Valid"] = 1;
    host.settings["Bad Block Marker Offset"] = Value(in, 70);
    host.settings["Bad Block Mark Masks"] = Value(in, 3);
  }
  for (int g = in.ConsumeIntegralInRange(0, 4), i = 0; i < g; ++i)
    host.settings["Good Block " + std::to_string(i) + " number"] = Value(in, kDevBlocks);
  const bool wide = in.ConsumeIntegralInRange(0, 3) == 0;
  const uint32_t badMax = in.ConsumeIntegralInRange<uint32_t>(0, kDevBlocks);
  std::vector<uint8_t> table(kDevBlocks, 0);
  for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n) {
    // Runs start at block 1 or later, so block 0 stays good. They are cut at the device end, and
    // overlapping runs merge their socket bits: masks 1 and 4 give 5.
    const uint32_t first = in.ConsumeIntegralInRange<uint32_t>(1, kDevBlocks - 1);
    const uint32_t len = in.ConsumeIntegralInRange<uint32_t>(1, 64);
    const uint8_t mask = in.ConsumeIntegralInRange<uint8_t>(1, 15);
    for (uint32_t b = first; b < first + len && b < kDevBlocks; ++b) table[b] |= mask;
  }
  host.failAnswer = in.ConsumeBool() ? 1 : 0;

  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = kDevBlocks;
  p.pages_per_blk = kDevPagesPerBlock;
  p.blk_bad_max = badMax;
  // Page and spare sizes are counted in bus words, hence half the byte count on the 16-bit bus.
  p.page_size = wide ? kDevMainBytes / 2 : kDevMainBytes;
  p.spare_size = wide ? kDevSpareBytes / 2 : kDevSpareBytes;
  p.flashapi_p = &host;
  p.dev_width = wide ? 16 : 8;
  BadBlockMgr* m = nullptr;
  fuzzutil::Guarded<HostError>([&] { m = BadBlockMgr::Construct(&p, nullptr); });
  if (!m) return 0;
  std::vector<uint8_t> page(kDevBlockBytes, 0x5A);
  // A HostError at any step skips the remaining ones and still reaches DeleteObj below.
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->BB_InitialHandleBBMark();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < kDevBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() != 0) return;
    for (uint32_t l = 0; l < kDevBlocks; ++l) {
      if (!host.BlockEnabled(1, l)) continue;
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      ImagePageInfo w{};
      w.beg_data_p = page.data();
      // The end pointer is the last valid byte, not one past it.
      w.end_data_p = page.data() + page.size() - 1;
      w.beg_addr = l * kDevBlockBytes;
      w.num_sectors = 1;
      for (uint32_t pg : {0u, 1u}) {
        // Reset for every page, so a pointer from the previous page cannot pass for new data.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* d[4] = {};
        m->PageDataGet(l, pg, mode, d, w);
        for (int k = 0; k < 4; ++k) {
          // Outside per-DUT mode all four sockets share d[0], so each socket's physical block is
          // checked against that one buffer.
          const uint8_t* dk = mode == BadBlockMgr::DATA_MODE_PER_DUT ? d[k] : d[0];
          if (!dk) continue;
          fuzzutil::Touch(dk, kDevPageBytes);
          // Checked only after the null test: a socket without data may have a block off the
          // device.
          if (phys[k] >= kDevBlocks) Finding("data for a block off the device");
        }
      }
    }
  });
  m->DeleteObj();
  return 0;
}
