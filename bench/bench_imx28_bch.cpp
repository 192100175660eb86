#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/bbt/Imx28Bch8.h"

namespace {

// A whole 2112-byte page through the i.MX28 BCH-8 code (four chunks, the
// first with the metadata): what each DBBT page and the CHIP_ID page cost,
// once per socket and power-up.
void BM_Imx28Bch8_Page(benchmark::State& state) {
  Imx28Bch8 code;
  if (!code.Init()) {
    state.SkipWithError("no memory for the BCH tables");
    return;
  }
  std::vector<uint8_t> page(2112, 0x00);
  uint32_t x = 0x2468ACE1;
  for (auto& b : page) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  for (auto _ : state) {
    code.Page(page.data(), uint32_t(page.size()));
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2058);
}
BENCHMARK(BM_Imx28Bch8_Page);

}  // namespace
