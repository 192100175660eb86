// "MTK File Trans format" and "MTK NAND FDM 4.5": the partition settings,
// the file-system table they read from the image and the bad-block lists,
// all fuzzed; then the maps and every page the schemes rebuild.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "mtk_fuzz_run.h"

namespace {
constexpr uint32_t kBlocks = 1024, kPages = 2, kMain = 512, kSpare = 16;
constexpr uint32_t kPageBytes = kMain + kSpare, kBlockBytes = kPages * kPageBytes;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  const bool fdm = in.ConsumeBool();
  host.settings["Bad block handling type"] = fdm ? 0x9D : 0x63;
  host.settings["Version"] = in.ConsumeIntegralInRange<uint32_t>(1, 2);
  host.settings["Feature set"] = in.ConsumeIntegralInRange<uint32_t>(0, 1);
  const int parts = in.ConsumeIntegralInRange<int>(0, 16);
  for (int i = 0; i < 16; ++i) {
    const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
    const bool used = i < parts;
    host.settings[n + "Start"] = used ? in.ConsumeIntegralInRange<uint32_t>(0, kBlocks + 1) : 0xFFFFFFFFu;
    host.settings[n + "Size"] = in.ConsumeIntegralInRange<uint32_t>(0, 800);
    host.settings[n + "CodeFlag"] = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    const uint32_t flag = in.ConsumeIntegralInRange<uint32_t>(0, 500);
    host.settings[n + (fdm ? "MRFlag" : "MFlag")] = flag;
    host.settings[n + "Max blocks"] = in.ConsumeIntegralInRange<uint32_t>(0, 500);
  }
  const uint32_t imageBlocks = in.ConsumeIntegralInRange<uint32_t>(1, 120);
  host.image.assign(size_t(imageBlocks) * kBlockBytes, 0xFF);
  // The rest of the input lands at a chosen block: table values, mostly.
  const uint32_t at = in.ConsumeIntegralInRange<uint32_t>(0, imageBlocks - 1);
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4096));
  for (size_t i = 0; i < bytes.size() && size_t(at) * kBlockBytes + i < host.image.size(); ++i)
    host.image[size_t(at) * kBlockBytes + i] = bytes[i];
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kBlocks;
  p.img_blocks = imageBlocks;
  p.pages_per_blk = kPages;
  p.blk_bad_max = in.ConsumeIntegralInRange<uint32_t>(0, 40);
  p.page_size = kMain;
  p.spare_size = kSpare;
  p.flashapi_p = &host;
  p.dev_width = 8;
  MtkFuzzRun(in, host, p, kBlocks);
  return 0;
}
