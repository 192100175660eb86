// The MediaTek spare layouts of one 2048 + 64 byte page and their sector
// codes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/platform/MtkSectorBch.h"
#include "bbm/schemes/platform/MtkShared.h"

namespace {

std::vector<uint8_t> Page() {
  std::vector<uint8_t> s(2112);
  uint32_t x = 0x12345678;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return s;
}

// Layout 1 of a code page: four 4-byte sector codes and the spare sum.
void BM_MtkSpareLayout1(benchmark::State& state) {
  std::vector<uint8_t> p = Page();
  for (auto _ : state) {
    MtkSpareLayout1(p.data(), p.data() + 2048, 64, {true, 2, true}, false, 0);
    benchmark::DoNotOptimize(p.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_MtkSpareLayout1);

// Layout 2 of a file-system page: two 3-byte codes per sector and the
// spare code of every group.
void BM_MtkSpareLayout2(benchmark::State& state) {
  std::vector<uint8_t> p = Page();
  for (auto _ : state) {
    MtkSpareLayout2(p.data(), p.data() + 2048, {true, 4, true}, true);
    benchmark::DoNotOptimize(p.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_MtkSpareLayout2);

void BM_MtkEcc8(benchmark::State& state) {
  std::vector<uint8_t> p = Page();
  uint8_t e[2];
  for (auto _ : state) {
    make_ecc_8_ECC2(e, p.data());
    benchmark::DoNotOptimize(e);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MtkEcc8);

// The 4-bit BCH of one 528-byte sector (V310's rebuilt pages, four a page).
void BM_MtkSectorBch4(benchmark::State& state) {
  std::vector<uint8_t> s = Page();
  MtkSectorBch code;
  if (!code.Init()) state.SkipWithError("no memory");
  for (auto _ : state) {
    code.Encode(s.data());
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * MtkSectorBch::kSectorBytes);
}
BENCHMARK(BM_MtkSectorBch4);

}  // namespace
