#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/mpf_ecc/BtssCodes.h"
#include "bbm/schemes/mpf_ecc/MbbsBch4.h"
#include "bbm/schemes/mpf_ecc/SmartMediaEcc.h"
#include "bbm/schemes/mpf_ecc/UbiBch.h"
#include "core/DeviceTypes.h"
#include "core/LM_Phapi.h"
#include "sim/sim_host.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> s(n);
  uint32_t x = 0x2468ACE1;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return s;
}

// The BCH-8 of the block-0 list and status pages, one 512-byte sector.
void BM_BtssBch8_512(benchmark::State& state) {
  btss::Bch8 bch;
  if (!bch.Init()) {
    state.SkipWithError("no tables");
    return;
  }
  const auto s = Pattern(512);
  uint8_t parity[btss::Bch8::kParity];
  for (auto _ : state) {
    bch.Sector(s.data(), parity);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_BtssBch8_512);

// The block-group table page's BCH-4, one 512-byte sector.
void BM_MbbsBch4_512(benchmark::State& state) {
  mbbs::Bch4 bch;
  if (!bch.Init()) {
    state.SkipWithError("no tables");
    return;
  }
  const auto s = Pattern(512);
  uint8_t parity[mbbs::Bch4::kParity];
  for (auto _ : state) {
    bch.Chunk(s.data(), 512, parity);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_MbbsBch4_512);

// The list pages' CRC-16 over a 2 KB main area.
void BM_BtssCrc16_2048(benchmark::State& state) {
  const auto s = Pattern(2048);
  for (auto _ : state) {
    uint16_t c = btss::Crc16(s.data(), s.size());
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_BtssCrc16_2048);

// The boot page's SmartMedia code: eight 256-byte units, 2 KB.
void BM_SmartMedia_2048(benchmark::State& state) {
  const auto s = Pattern(2048);
  for (auto _ : state) {
    for (int j = 0; j < 8; ++j) {
      smartmedia::Ecc e = smartmedia::Unit256(s.data() + 256 * j);
      benchmark::DoNotOptimize(e);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_SmartMedia_2048);

// "Skip in Partitions with Table": the swapped-bytes BCH-8 of one sector
// (message and chunk bytes from one pattern).
void BM_SpwtBch8Swapped_512(benchmark::State& state) {
  const auto s = Pattern(515);
  uint8_t parity[ubi_ecc::kBch8Parity];
  for (auto _ : state) {
    ubi_ecc::Bch8SwappedSector(s.data(), s.data() + 512, parity);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_SpwtBch8Swapped_512);

// One even table page of the scheme's own geometry built for the four
// sockets (copy of the image page, the fields, four sector codes each).
// Items: socket pages.
void BM_SpwtEvenTablePage(benchmark::State& state) {
  constexpr uint32_t kBlocks = 4096, kPages = 128, kPageBytes = 4096 + 128;
  sim::SimHost host;
  host.SetSetting("Bad block handling type", "183");
  FlashProgAPI* saved = LM_Phapi::m_flashapi_p;
  LM_Phapi::m_flashapi_p = &host;
  BadBlockMgr::BB_SCHEME_PARAMS p{};
  p.dev_blocks = kBlocks;
  p.img_blocks = kBlocks;
  p.pages_per_blk = kPages;
  p.blk_bad_max = 100;
  p.page_size = 4096;
  p.spare_size = 128;
  p.flashapi_p = &host;
  p.dev_width = 8;
  BadBlockMgr* m = nullptr;
  std::vector<uint8_t> window = Pattern(size_t(kPages) * kPageBytes);
  ImagePageInfo w{};
  w.beg_data_p = window.data();
  w.end_data_p = window.data() + window.size() - 1;
  w.beg_addr = 64 * kPages * kPageBytes;
  w.num_sectors = 1;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    m->Initialize();
    m->NewDevicesNotify();
    m->ReportBadBlock(0x5, 100);
    m->ReportBadBlock(0xA, 301);
    m->BadBlocksReadNotify();
    for (auto _ : state) {
      BadBlockMgr::DATA_MODE_E mode;
      uint8_t* d[4];
      m->PageDataGet(64, 2, mode, d, w);
      benchmark::DoNotOptimize(d[3]);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
  } catch (const HostError& e) {
    state.SkipWithError(e.msg);
  }
  if (m) m->DeleteObj();
  LM_Phapi::m_flashapi_p = saved;
}
BENCHMARK(BM_SpwtEvenTablePage);

}  // namespace
