#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/bbt/SgChunkCode.h"

namespace {

// The 16-bit SG chunk code over one 256-byte chunk of a map page (erased
// with a few cleared pairs); eight per table page, four table pages per
// socket and power-up.
void BM_SgChunkCode_256(benchmark::State& state) {
  std::vector<uint8_t> chunk(256, 0xFF);
  for (uint32_t i = 0; i < 256; i += 29) chunk[i] = 0xF3;
  for (auto _ : state) {
    uint16_t e = sgbbt::ChunkCode(chunk.data());
    benchmark::DoNotOptimize(e);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_SgChunkCode_256);

}  // namespace
