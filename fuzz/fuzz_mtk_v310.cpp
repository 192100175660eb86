// The V310 IM file on two roads: the reader and placement alone, the file
// mostly well-formed with fuzzed values and fuzzed raw bytes over it, on four
// sockets with fuzzed bad blocks (every placed block on the device, off the
// socket's bad blocks, no two logical blocks on one physical block); and
// the scheme as the module drives it, with every translation and every page
// it hands out.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/platform/MtkImFile.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "mtk_fuzz_run.h"
#include "mtk_v310_ref.h"

namespace {

constexpr uint32_t kBlocks = 64;

int ReaderAndPlacement(FuzzedDataProvider& in, FakeHost& host) {
  const v310ref::Geo g = v310ref::SmallGeo(in.ConsumeBool() ? 16 : 8);
  const uint32_t imgBlocks = in.ConsumeIntegralInRange<uint32_t>(1, kBlocks);
  host.image.assign(imgBlocks * g.Block(), 0xFF);
  v310ref::ImSpec s;
  auto small = [&](uint32_t hi) { return in.ConsumeIntegralInRange<uint32_t>(0, hi); };
  if (!in.ConsumeBool()) s.fdmVer = small(0x600);
  for (uint32_t n = small(4); n > 0; --n) s.boot.push_back({small(kBlocks), small(8), 0, small(4)});
  for (uint32_t n = small(6); n > 0; --n) {
    static const uint32_t kAttrs[] = {0, 0x01, 0x04, 0x10, 0x20, 0x40, 0x61, 0x80};
    s.images.push_back({small(kBlocks), small(12), kAttrs[small(7)], small(6)});
  }
  for (uint32_t n = small(kBlocks); n > 0; --n) s.ctrl.push_back(small(kBlocks + 2));
  s.normalCbr = small(4);
  for (uint32_t f = small(2); f > 0; --f) {
    std::vector<v310ref::DiskSpec> ds;
    for (uint32_t k = small(3); k > 0; --k) {
      v310ref::DiskSpec d;
      d.tableOffset = small(2);
      d.groups = small(9);
      d.dataBlks = small(6);
      d.firstSpare = small(12);
      d.tableBytes = small(2100);
      for (uint32_t n = small(16); n > 0; --n) d.list.push_back(small(kBlocks + 1) << 8 | small(9));
      ds.push_back(d);
    }
    s.disks.push_back(ds);
  }
  if (host.image.size() >= g.Block() * 2) {
    std::vector<uint8_t> full(kBlocks * g.Block(), 0xFF);
    v310ref::WriteIm(full, s, g);
    std::copy_n(full.begin(), host.image.size(), host.image.begin());
  }
  for (uint32_t n = small(8); n > 0 && !host.image.empty(); --n)
    host.image[small(uint32_t(host.image.size() - 1))] = uint8_t(small(255));
  if (g.width == 16) v310ref::SwapPairs(host.image);

  MtkImFile im;
  MtkImFile::Geometry geo{kBlocks, kBlocks - small(8), imgBlocks, g.pages, g.main,
                          g.spare, g.width};
  try {
    if (im.Read(&host, geo)) return 0;
  } catch (const HostError&) {
    return 0;
  }
  for (int sock = 0; sock < 4; ++sock) {
    std::vector<uint8_t> bad(kBlocks, 0);
    for (uint32_t n = small(10); n > 0; --n) bad[small(kBlocks - 1)] = 1;
    const std::vector<uint8_t> factory = bad;
    MtkImFile::Placement pl;
    if (im.Place(bad, pl) != MtkImFile::kPlaced) continue;
    std::vector<int> owner(kBlocks, -1);
    for (uint32_t l = 0; l < kBlocks; ++l) {
      const uint32_t p = pl.remap[l];
      if (p == MtkImFile::kNone) continue;
      if (p >= kBlocks || factory[p] || owner[p] >= 0 || l >= geo.progBlocks) __builtin_trap();
      owner[p] = int(l);
    }
    for (const MtkImFile::Patch& pa : pl.patches) {
      const MtkImFile::Disk& d = im.disks.at(pa.fs).at(pa.disk);
      if (pa.entry >= d.dataBlkCnt || pa.index >= d.listCnt || 2 * pa.entry + 2 > d.tableBytes - 16) __builtin_trap();
    }
  }
  return 0;
}

int SchemeJob(FuzzedDataProvider& in, FakeHost& host) {
  host.settings["Bad block handling type"] = 0xE8;
  const v310ref::Geo g = v310ref::SmallGeo();
  auto small = [&](uint32_t hi) { return in.ConsumeIntegralInRange<uint32_t>(0, hi); };
  v310ref::ImSpec s;
  s.boot.push_back({1 + small(3), 1 + small(3), 0, small(3)});
  for (uint32_t n = small(2); n > 0; --n) s.boot.push_back({8 + small(4), small(3), 0, small(3)});
  s.images.push_back({16 + small(2), 1 + small(3), 0, 0});
  for (uint32_t n = small(4); n > 0; --n) {
    static const uint32_t kAttrs[] = {0, 0x01, 0x10, 0x21, 0x40, 0x61, 0x80};
    s.images.push_back({22 + small(16), small(4), kAttrs[small(6)], small(3)});
  }
  s.normalCbr = 1 + small(1);
  for (uint32_t b = small(4); b < 48; ++b) s.ctrl.push_back(b);
  if (in.ConsumeBool()) {
    s.images.push_back({40, 6, 0x04, 0});
    v310ref::DiskSpec d;
    d.groups = 1 + small(2);
    d.dataBlks = small(4);
    d.firstSpare = d.dataBlks;
    d.tableBytes = 16 + 2 * d.dataBlks + 2 * small(1100);
    for (uint32_t n = d.dataBlks + small(6); n > 0; --n) d.list.push_back((48 + small(15)) << 8 | small(d.groups - 1));
    s.disks = {{d}};
  }
  if (in.ConsumeBool()) host.dataSettings["MTK: Rmark pattern"] = in.ConsumeBytes<uint8_t>(small(520));
  const uint32_t imgBlocks = 2 + small(kBlocks - 2);
  std::vector<uint8_t> full(kBlocks * g.Block(), 0xFF);
  v310ref::WriteIm(full, s, g);
  host.image.assign(full.begin(), full.begin() + imgBlocks * g.Block());
  for (uint32_t n = small(6); n > 0; --n) host.image[small(uint32_t(host.image.size() - 1))] = uint8_t(small(255));
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kBlocks;
  p.img_blocks = imgBlocks;
  p.pages_per_blk = g.pages;
  p.blk_bad_max = small(8);
  p.page_size = g.main;
  p.spare_size = g.spare;
  p.flashapi_p = &host;
  p.dev_width = 8;
  MtkFuzzRun(in, host, p, kBlocks);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  FakeHost host;
  FakeHostScope scope(host);
  return in.ConsumeBool() ? ReaderAndPlacement(in, host) : SchemeJob(in, host);
}
