// "MTK WCT/SE2/CS5 Style" and "... V306" over arbitrary image bytes: the map
// table and FMD 5 block list, the file-system table, the region headers and
// entry tables, the ex-header and the pattern page, with fuzzed settings and
// bad-block lists; then the maps and every page the schemes rebuild.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "mtk_fuzz_run.h"

namespace {
constexpr uint32_t kBlocks = 1024, kPages = 4, kMain = 512, kSpare = 16;
constexpr uint32_t kPageBytes = kMain + kSpare, kBlockBytes = kPages * kPageBytes;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = in.ConsumeBool() ? 0xB9 : 0xB2;
  host.settings["FMD Version"] = in.ConsumeBool() ? 0x500 : 0x400;
  host.settings["ECC Version"] = in.ConsumeIntegralInRange<uint32_t>(1, 2);
  host.settings["Feature set"] = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint32_t imageBlocks = in.ConsumeIntegralInRange<uint32_t>(1, 60);
  host.settings["Map Table Offset"] = in.ConsumeIntegralInRange<uint32_t>(0, imageBlocks * kBlockBytes);
  host.settings["Ex-Header Block"] = in.ConsumeIntegral<uint32_t>() & 0x003F003F;
  host.settings["Ex-Header Addr"] = in.ConsumeIntegralInRange<uint32_t>(0, kPages * kMain);
  if (in.ConsumeBool()) {
    host.settings["FielSystem Start Block"] = in.ConsumeIntegralInRange<uint32_t>(0, 80);
    host.settings["FielSystem Start Physical Block"] = in.ConsumeIntegralInRange<uint32_t>(0, 300);
    host.settings["FileSystem Physical number of Blocks"] = in.ConsumeIntegralInRange<uint32_t>(0, 800);
  } else {
    host.settings["FielSystem Start Block"] = 0xFFFFFFFFu;
  }
  const uint32_t parts = in.ConsumeIntegralInRange<uint32_t>(0, 17);
  host.settings["Max Partitions"] = parts;
  uint32_t start = 0;
  for (uint32_t i = 0; i < parts && i < 16; ++i) {
    const std::string n = "MTK Partition " + std::to_string(i) + " ";
    start += in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const uint32_t sz = in.ConsumeIntegralInRange<uint32_t>(0, 12);
    host.settings[n + "Start"] = in.ConsumeBool() ? start : in.ConsumeIntegralInRange<uint32_t>(0, kBlocks + 1);
    host.settings[n + "Size"] = sz;
    host.settings[n + "Attribute"] = in.ConsumeIntegralInRange<uint32_t>(0, 0xFF);
    host.settings[n + "Max Blks"] = in.ConsumeIntegralInRange<uint32_t>(0, 20) & (in.ConsumeBool() ? 0 : 0xFF);
    start += sz;
  }
  host.image.assign(size_t(imageBlocks) * kBlockBytes, 0xFF);
  // Pieces of the input land at chosen offsets: headers, tables, lists.
  for (int piece = in.ConsumeIntegralInRange<int>(0, 4); piece > 0; --piece) {
    const size_t at = in.ConsumeIntegralInRange<size_t>(0, host.image.size() - 1);
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 1024));
    for (size_t i = 0; i < bytes.size() && at + i < host.image.size(); ++i) host.image[at + i] = bytes[i];
  }
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kBlocks;
  p.img_blocks = imageBlocks;
  p.pages_per_blk = kPages;
  p.blk_bad_max = in.ConsumeIntegralInRange<uint32_t>(0, 40);
  p.page_size = kMain;
  p.spare_size = kSpare;
  p.flashapi_p = &host;
  p.dev_width = 8;
  MtkFuzzRun(in, host, p, 80);
  return 0;
}
