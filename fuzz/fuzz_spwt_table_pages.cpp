// "Skip in Partitions with Table" (0xB7) on the test host with fuzzed
// "SPWT:" settings, a geometry the scheme accepts (4096-byte main areas,
// any block count and block size within reach) and bad-block lists: set up,
// a scan, every logical block's translation, then every page of the eight
// table blocks handed out and read whole.
//
// A host error is the scheme's answer. Findings: a sanitizer report, or a
// physical block off the device.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "fuzz_util.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  __builtin_trap();
}

uint32_t Value(FuzzedDataProvider& in, uint32_t hi) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return 0xFFFFFFFFu - in.ConsumeIntegralInRange<uint32_t>(0, 8);
    case 1: return in.ConsumeIntegral<uint32_t>();
    default: return in.ConsumeIntegralInRange<uint32_t>(0, hi);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host, in.ConsumeIntegralInRange<uint16_t>(1, 15));
  host.settings["Bad block handling type"] = 0xB7;
  const uint32_t blocks = in.ConsumeIntegralInRange<uint32_t>(1, 4200);
  const uint32_t pages = in.ConsumeIntegralInRange<uint32_t>(1, 130);
  const uint32_t spare = in.ConsumeBool() ? 128 : in.ConsumeIntegralInRange<uint32_t>(120, 256);
  if (in.ConsumeBool()) host.settings["SPWT:Table Partition Start Block"] = Value(in, blocks);
  if (in.ConsumeBool()) host.settings["SPWT:Table Partition Block Number"] = Value(in, blocks);
  if (in.ConsumeBool()) host.settings["SPWT:Data Partition Start Block"] = Value(in, blocks);
  if (in.ConsumeBool()) host.settings["SPWT:Free Block Numer"] = Value(in, 600);
  const uint32_t badMax = in.ConsumeIntegralInRange<uint32_t>(0, blocks);
  std::vector<uint8_t> table(blocks, 0);
  for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n) {
    const uint32_t first = in.ConsumeIntegralInRange<uint32_t>(0, blocks - 1);
    const uint32_t len = in.ConsumeIntegralInRange<uint32_t>(1, 64);
    const uint8_t mask = in.ConsumeIntegralInRange<uint8_t>(1, 15);
    for (uint32_t b = first; b < first + len && b < blocks; ++b) table[b] |= mask;
  }
  host.failAnswer = in.ConsumeBool() ? 1 : 0;

  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = blocks;
  p.img_blocks = in.ConsumeBool() ? blocks : in.ConsumeIntegralInRange<uint32_t>(0, blocks);
  p.pages_per_blk = pages;
  p.blk_bad_max = badMax;
  p.page_size = 4096;
  p.spare_size = spare;
  p.flashapi_p = &host;
  p.dev_width = 8;
  BadBlockMgr* m = nullptr;
  fuzzutil::Guarded<HostError>([&] { m = BadBlockMgr::Construct(&p, nullptr); });
  if (!m) return 0;
  const uint32_t pageBytes = 4096 + spare;
  std::vector<uint8_t> block(size_t(pages) * pageBytes, 0x5A);
  fuzzutil::Guarded<HostError>([&] {
    m->Initialize();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < blocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->PostBadBlockInfo();
    if (m->BadBlocksReadNotify() != 0) return;
    const uint32_t n = m->NumBlocksProgGet();
    for (uint32_t l = 0; l < n; ++l) {
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      for (uint32_t k : phys)
        if (k >= blocks) Finding("a physical block off the device");
    }
    // The table blocks lie from the table partition's start on.
    uint32_t t = 64;
    host.SFValueGet("SPWT:Table Partition Start Block", &t);
    for (uint32_t b = t; b < t + 8 && b < n; ++b) {
      ImagePageInfo w{};
      w.beg_data_p = block.data();
      w.end_data_p = block.data() + block.size() - 1;
      w.beg_addr = b * pages * pageBytes;
      w.num_sectors = 1;
      for (uint32_t pg = 0; pg < pages; ++pg) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* d[4] = {};
        m->PageDataGet(b, pg, mode, d, w);
        for (int k = 0; k < 4; ++k) {
          const uint8_t* dk = mode == BadBlockMgr::DATA_MODE_PER_DUT ? d[k] : d[0];
          if (dk) fuzzutil::Touch(dk, pageBytes);
        }
      }
    }
  });
  m->DeleteObj();
  return 0;
}
