// "Voicemate2" parity code: a 128-byte management-page half and one 4-byte
// address word (each moved word of the per-socket tables gets one).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bbm/schemes/rba/Voicemate2Regions.h"

namespace {

void BM_Voicemate2Ecc(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  uint8_t d[128];
  uint32_t x = 0x2468ACE1u;
  for (uint8_t& b : d) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  uint32_t i = 0;
  for (auto _ : state) {
    d[i & 3] = uint8_t(i);  // a new word every call
    benchmark::DoNotOptimize(Voicemate2Ecc(d, n));
    ++i;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_Voicemate2Ecc)->Arg(128)->Arg(4);

}  // namespace
