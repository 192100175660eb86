#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/mpf_ecc/BtssCodes.h"
#include "bbm/schemes/mpf_ecc/MbbsBch4.h"
#include "bbm/schemes/mpf_ecc/SmartMediaEcc.h"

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

}  // namespace
