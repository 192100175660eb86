// The V310 page-check scan: fuzzed read-back words for fuzzed blocks and
// checks, fuzzed sockets in the job, then the scheme's verdict and table.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "bbm/BadBlockMgr.h"
#include "fake_host.h"
#include "mtk_v310_ref.h"

namespace {
constexpr uint32_t kBlocks = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  host.settings["Bad block handling type"] = 0xE8;
  const bool x16 = in.ConsumeBool();
  const v310ref::Geo g = v310ref::SmallGeo(x16 ? 16 : 8);
  v310ref::ImSpec s;
  s.boot = {{1, 1, 0, 0}};
  s.images = {{2, 1, 0, 0}};
  for (uint32_t b = 0; b < 20; ++b) s.ctrl.push_back(b);
  host.image.assign(8 * g.Block(), 0xFF);
  v310ref::WriteIm(host.image, s, g);
  if (x16) v310ref::SwapPairs(host.image);
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kBlocks;
  p.img_blocks = 8;
  p.pages_per_blk = g.pages;
  p.blk_bad_max = 4;
  p.page_size = x16 ? g.main / 2 : g.main;
  p.spare_size = x16 ? g.spare / 2 : g.spare;
  p.flashapi_p = &host;
  p.dev_width = uint8_t(g.width);
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    const uint32_t words = p.page_size + p.spare_size;
    std::vector<uint16_t> expected(words), mask(words), read(words);
    while (in.remaining_bytes() > 4) {
      const int index = in.ConsumeIntegralInRange<int>(-2, 3);
      const int block = in.ConsumeIntegralInRange<int>(-1, kBlocks);
      int page = -1;
      m->BB_MarkQueryPage(index, block < 0 ? 0 : block, page, expected.data(), mask.data());
      for (auto& w : read) w = in.ConsumeIntegral<uint16_t>();
      try {
        const int v = m->BB_MarkAnalyzePageResult(index, block, read.data());
        if (v & ~0xFF) __builtin_trap();
      } catch (const HostError&) {
      }
    }
    std::vector<uint8_t> table(kBlocks, 0);
    m->BB_GetBadBlockInfo(table.data());
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
