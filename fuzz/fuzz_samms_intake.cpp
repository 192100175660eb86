// "Samsung Windows CE style"'s image intake from arbitrary image sizes and
// window placements: the image's first page read at Initialize and the
// read-ahead of the next block's first page for a block's last page. Every
// page handed out is read whole, so a pointer outside its buffer shows up
// under the sanitizer.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

#include "scheme_fuzz.h"

namespace {
constexpr uint32_t kBlocks = 64, kPages = 8;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings = {{"Bad block handling type", 0x10}};
  const uint32_t imgBlocks = in.ConsumeIntegralInRange<uint32_t>(1, kBlocks);
  const uint32_t windowFrom = in.ConsumeIntegral<uint32_t>();
  const uint32_t windowLen = in.ConsumeIntegralInRange<uint32_t>(1, 3 * 528);
  const uint32_t begAddr = in.ConsumeIntegral<uint32_t>();
  const uint32_t block = in.ConsumeIntegral<uint32_t>();
  const uint32_t page = in.ConsumeIntegralInRange<uint32_t>(0, kPages);
  host.image = in.ConsumeRemainingBytes<uint8_t>();

  std::vector<uint8_t> window(windowLen, 0x5A);
  if (!host.image.empty()) {
    const size_t from = windowFrom % host.image.size();
    std::memcpy(window.data(), host.image.data() + from, std::min<size_t>(windowLen, host.image.size() - from));
  }
  ImagePageInfo info{};
  info.beg_data_p = window.data();
  info.end_data_p = window.data() + window.size() - 1;
  info.beg_addr = begAddr;

  const schemefuzz::Geometry geo{kBlocks, imgBlocks, kPages, 256, 8, 4, 16};
  bool ready = false;
  BadBlockMgr* m = schemefuzz::Bring(host, geo, ready);
  if (!m) return 0;
  if (ready) {
    const uint32_t n = m->NumBlocksProgGet();
    for (uint32_t l : {block % n, n - 1, n > 1 ? n - 2 : 0})
      for (uint32_t pg : {page, kPages - 1}) schemefuzz::Fetch(m, geo, l, pg, info);
  }
  m->DeleteObj();
  return 0;
}
