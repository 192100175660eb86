// The UBI image-header schemes: the header block's table and the frame set
// up from it, on fuzzed header blocks, image lengths and bad-block lists.
// Every block a map holds must lie inside the device blocks of the entry
// whose data or extra blocks the logical block is (or be the zero block or
// the UBIFS fold's last block). A host error is the scheme's answer to a
// header it refuses, not a finding.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"
#include "core/DeviceDefinition.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"

namespace {

constexpr uint32_t kIds[] = {0xFA, 0x104, 0x11A, 0xFD};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whether socket s's map entry for `logical` lies where the header allows.
bool Placed(BBMgr_UbiHeaderFrame& m, uint32_t id, uint32_t logical, uint32_t phys, uint32_t devBlocks) {
  if (phys >= devBlocks) return false;
  if (logical == 0) return (id == 0xFD && phys == 0) || (id == 0x11A && phys == devBlocks - 1);
  for (uint32_t i = 0; i < m.UsedEntries(); ++i) {
    const auto& e = m.PartInfo(i);
    const auto& r = m.BlankInfo(i);
    const bool data = logical >= e.lstart + 1 && logical < e.lstart + 1 + e.lsize;
    const bool extra = logical >= r.start && logical < r.end;
    if ((data || extra) && phys >= e.pstart && phys < e.pstart + e.psize) return true;
  }
  return false;
}

}  // namespace

// The input: scheme (byte 0, of four), bus (byte 1 bit 0), image area in
// blocks (bytes 2-3), maximum bad blocks (4), image length in blocks (5; 0:
// only bytes 6-7's length of the header block), 800 header-block bytes, then
// bad blocks as {DUT, block low, block high} triples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  FakeHost host;
  FakeHostScope scope(host);
  const uint32_t id = kIds[data[0] % 4];
  host.settings["Bad block handling type"] = id;
  const bool wide = data[1] & 1;
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kDevBlocks;
  p.img_blocks = (data[2] | uint32_t(data[3]) << 8) % kDevBlocks + 1;
  p.pages_per_blk = kDevPagesPerBlock;
  p.blk_bad_max = data[4] % 25;
  p.page_size = wide ? kDevMainBytes / 2 : kDevMainBytes;
  p.spare_size = wide ? kDevSpareBytes / 2 : kDevSpareBytes;
  p.flashapi_p = &host;
  p.dev_width = wide ? 16 : 8;
  const uint32_t blocks = data[5] % 25;
  const size_t cut = (data[6] | size_t(data[7]) << 8) % 801;
  const size_t head = std::min<size_t>(size - 8, 800);
  host.image.assign(blocks ? size_t(blocks) * kDevBlockBytes : cut, 0xFF);
  const size_t n = std::min(head, host.image.size());
  if (n) std::memcpy(host.image.data(), data + 8, n);
  std::vector<uint8_t> table(kDevBlocks, 0);
  for (size_t at = 8 + head; at + 3 <= size; at += 3)
    table[(data[at + 1] | uint32_t(data[at + 2]) << 8) % kDevBlocks] |= uint8_t(1u << (data[at] % 4));

  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < kDevBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->BadBlocksReadNotify();
    auto& f = *static_cast<BBMgr_UbiHeaderFrame*>(m);
    for (int s = 0; s < 4; ++s)
      for (uint32_t l = 0; l < p.img_blocks; ++l) {
        const uint32_t phys = f.MapEntry(s, l);
        if (phys != BBBlockMaps::kUnmapped) Check(Placed(f, id, l, phys, p.dev_blocks));
      }
    // The page data of the blocks the image holds, through a window on it.
    if (!host.image.empty()) {
      ImagePageInfo w{};
      w.beg_data_p = host.image.data();
      w.end_data_p = host.image.data() + host.image.size() - 1;
      w.beg_addr = 0;
      w.num_sectors = blocks;
      for (uint32_t b = 0; b < blocks && b < p.img_blocks; ++b)
        for (uint32_t pg : {0u, 1u, 63u}) {
          BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
          uint8_t* pages[4] = {};
          m->PageDataGet(b, pg, mode, pages, w);
          uint32_t phys[4];
          m->BlockNumTranslate(b, phys);
          volatile uint32_t sink = 0;
          for (int s = 0; s < 4; ++s) {
            Check(phys[s] < p.dev_blocks);
            const uint8_t* page = mode == BadBlockMgr::DATA_MODE_PER_DUT ? pages[s] : pages[0];
            if (page) sink = sink + page[0] + page[kDevPageBytes - 1];
          }
        }
    }
  } catch (const HostError&) {
  }
  if (m) m->DeleteObj();
  return 0;
}
