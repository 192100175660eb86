#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bbm/schemes/gbbm/GbbmFrame.h"

namespace {

// The XSR sector code, four of which a 1024-word control page computes when
// it is handed out.
void BM_ECC_GenM(benchmark::State& state) {
  std::array<uint8_t, 512> s;
  uint32_t x = 0x9E3779B9u;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  uint8_t out[3];
  for (auto _ : state) {
    ECC_GenM(s.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_ECC_GenM);

}  // namespace
