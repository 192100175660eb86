#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/bbt/ecc/Imx51Bch.h"

namespace {

// One sector through the i.MX51 spare code: what each table or boot page
// sector costs, once per socket and power-up.
void BM_Imx51Bch(benchmark::State& state) {
  Imx51Bch code(state.range(0) == 4 ? Imx51Bch::kT4 : Imx51Bch::kT8);
  if (!code.Init()) {
    state.SkipWithError("no memory for the BCH tables");
    return;
  }
  std::vector<uint8_t> data(code.DataBytes());
  uint32_t x = 0x13579BDF;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  uint8_t out[Imx51Bch::kMaxCodeBytes];
  for (auto _ : state) {
    code.Encode(data.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * code.DataBytes());
}
BENCHMARK(BM_Imx51Bch)->Arg(4)->Arg(8);

}  // namespace
