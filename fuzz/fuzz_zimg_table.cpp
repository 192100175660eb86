// "BBM ZIMG": the bad-block tables it reads back from the device's last four
// blocks in place of the factory marks, on fuzzed table pages (some with the
// "Bbt0"/"1tbB" signature so that the entries are parsed) and a fuzzed
// debug level; then the scan table it hands StdNand. A host error is the
// scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "fuzz_partition_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = 0x4B;
  const uint32_t parts[3][3] = {{0, 7, 4}, {8, 23, 10}, {24, 39, 10}};
  fuzzpart::Qmp16(host, parts, 3);
  host.settings["Debug Messages in Eventlog"] = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  BadBlockMgr::BB_SCHEME_PARAMS p = fuzzpart::DeviceParams(host);
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    m->BB_InitialHandleBBMark();
    m->NewDevicesNotify();
    // One page as the scan reads it: a 16-bit word per byte.
    std::vector<uint16_t> pages[4];
    const uint32_t words = kDevMainBytes + kDevSpareBytes;
    for (int q = 0; q < m->BB_TableGetNumPages() && q < 8; ++q) {
      int block = 0, page = 0;
      if (!m->BB_TableQueryPage(q, block, page)) break;
      uint16_t* ptrs[4] = {};
      for (int s = 0; s < 4; ++s) {
        pages[s].assign(words, 0xFF);
        if (in.ConsumeBool()) continue;  // a socket whose read gave nothing
        const std::vector<uint8_t> main = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, kDevMainBytes));
        for (size_t i = 0; i < main.size(); ++i) pages[s][i] = main[i];
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        const char* sig = (kind & 3) == 1 ? "Bbt0" : (kind & 3) == 2 ? "1tbB" : nullptr;
        if (sig)
          for (int i = 0; i < 4; ++i) pages[s][kDevMainBytes + 8 + uint32_t(i)] = uint8_t(sig[i]);
        pages[s][kDevMainBytes + 12] = (kind & 4) ? 0x01 : in.ConsumeIntegral<uint8_t>();
        ptrs[s] = pages[s].data();
      }
      if (!m->BB_TableAnalyzeResult(q, ptrs)) break;
    }
    std::vector<uint8_t> table(kDevBlocks + 64, 0xA5);
    if (m->BB_GetBadBlockInfo(table.data()))
      for (uint32_t b = kDevBlocks; b < table.size(); ++b)
        if (table[b] != 0xA5) __builtin_trap();  // written past the device's blocks
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
