// The ICERA schemes' read-back of the bitmap pages at power-up, on pages as
// four DUTs might return them: any bytes, any width, any device size up to
// the page's bitmap, some sockets inactive. Nothing may be read or written
// outside the pages or the table, and a table is handed over only when every
// active socket had a page with a sound code.
//
// A host error (HostError) is the scheme's answer, not a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "bbm/schemes/platform/IceraBootArea.h"
#include "fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  const uint16_t active = in.ConsumeIntegralInRange<uint16_t>(1, 15);
  FakeHostScope scope(host, active);
  const bool bch4 = in.ConsumeBool();
  const bool x16 = in.ConsumeBool();
  const uint32_t blocks = in.ConsumeIntegralInRange<uint32_t>(40, 16384);
  const uint32_t copies = in.ConsumeIntegralInRange<uint32_t>(2, 6);
  host.settings = {{"Bad block handling type", bch4 ? 0xF0u : 0x98u}, {"ICERA: Header Copies", copies},
                   {"ICERA: Filesystem Start Block", copies + 4}};
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = p.img_blocks = blocks;
  p.pages_per_blk = 64;
  p.blk_bad_max = 20;
  p.page_size = x16 ? 1024 : 2048;
  p.spare_size = x16 ? 32 : 64;
  p.flashapi_p = &host;
  p.dev_width = x16 ? 16 : 8;
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    const uint32_t words = p.page_size + p.spare_size;
    std::vector<std::vector<uint16_t>> pages(4, std::vector<uint16_t>(words));
    uint16_t* ptr[4];
    m->BB_InitialHandleBBMark();
    for (int index = 0; index < m->BB_TableGetNumPages(); ++index) {
      int block = -1, page = -1;
      if (!m->BB_TableQueryPage(index, block, page) || block != index || page != 1) std::abort();
      for (int d = 0; d < 4; ++d) {
        for (auto& w : pages[d]) w = x16 ? in.ConsumeIntegral<uint16_t>() : in.ConsumeIntegral<uint8_t>();
        ptr[d] = pages[d].data();
      }
      if (!m->BB_TableAnalyzeResult(index, ptr)) break;
    }
    // The table is D bytes: a guard byte after it must stay.
    std::vector<uint8_t> table(blocks + 1, 0xA5);
    if (m->BB_GetBadBlockInfo(table.data())) {
      for (uint32_t b = 0; b < blocks; ++b)
        if (table[b] & ~active & 0x0F) std::abort();  // only active sockets' bits
    }
    if (table[blocks] != 0xA5) std::abort();
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
