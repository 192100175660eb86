#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "bbm/EccGen3.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"

namespace {

template <typename Gen>
void RunEcc(benchmark::State& state, Gen gen, int64_t bytes = 512) {
  std::array<uint8_t, 512> s;
  uint32_t x = 0x12345678;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  uint8_t out[3];
  for (auto _ : state) {
    gen(s.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(ecc_gen);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_EccGen3(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) { EccGen3(d, true); });
}
BENCHMARK(BM_EccGen3);

void BM_EccGen_S(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { EccGen_S(d, out); });
}
BENCHMARK(BM_EccGen_S);

void BM_make_ecc_512(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) { make_ecc_512(d); });
}
BENCHMARK(BM_make_ecc_512);

// The XSR sector code: four per 1024-word control page handed out.
void BM_ECC_GenM(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { ECC_GenM(d, out); });
}
BENCHMARK(BM_ECC_GenM);

// One 256-byte half, for targets that keep a code per half sector.
void BM_EccParity256(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { EccPack(EccParity256(d), true, out); }, 256);
}
BENCHMARK(BM_EccParity256);

// The ZIMG spare code of a table page's sector: each group of four bytes
// taken in reverse order, the code not inverted (head pages: in order).
void BM_ZimgTableSectorCode(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { EccPack(EccParity512(d, 3), false, out); });
}
BENCHMARK(BM_ZimgTableSectorCode);

}  // namespace
