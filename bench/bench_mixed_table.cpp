// The mixed-style scheme's table parity: one 512-byte chunk (a table page
// has four; they are built once per scan and socket, then reused for every
// table-carrying block).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/mpf/BBMgr_MixedStyleMPF.h"

namespace {

void BM_MixedChunkParity(benchmark::State& state) {
  std::vector<uint8_t> chunk(512);
  uint32_t x = 0x2468ACE1;
  for (auto& b : chunk) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  BBMgr_MixedStyleMPF s(1024, 1024, 64, 20, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0, 0);
  uint8_t parity[10];
  for (auto _ : state) {
    s.ChunkParity(chunk.data(), parity);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_MixedChunkParity);

}  // namespace
