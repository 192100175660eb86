#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/schemes/bbt/ecc/Bch12.h"
#include "bbm/schemes/bbt/ecc/Bch18.h"

namespace {

// A 512-byte sector (or any length) through one BCH code: the per-sector
// figure beside the Hamming generators of bench_ecc.cpp.
void RunBch(benchmark::State& state, unsigned m, uint32_t prim, unsigned t, size_t len, Bch::BitOrder order) {
  std::vector<uint8_t> g(Bch::kMaxDegree + 1);
  unsigned deg = Bch::BuildGenerator(m, prim, t, g.data(), unsigned(g.size()));
  Bch bch;
  if (!deg || !bch.Init(g.data(), deg, order)) {
    state.SkipWithError("no code");
    return;
  }
  std::vector<uint8_t> s(len);
  uint32_t x = 0x12345678;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  uint8_t parity[Bch::kMaxParityBytes];
  for (auto _ : state) {
    bch.Encode(s.data(), s.size(), order, parity, order);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

// GF(2^13), t = 8: 13 parity bytes a 512-byte sector.
void BM_Bch104_512(benchmark::State& state) { RunBch(state, 13, 0x201B, 8, 512, Bch::kMsbFirst); }
BENCHMARK(BM_Bch104_512);

// GF(2^14), t = 12: 21 parity bytes over 1024 data and 9 spare bytes.
void BM_Bch168_1033(benchmark::State& state) { RunBch(state, 14, 0x4443, 12, 1033, Bch::kLsbFirst); }
BENCHMARK(BM_Bch168_1033);

// The same code per 512 bytes, to compare with the sector Hamming codes.
void BM_Bch168_512(benchmark::State& state) { RunBch(state, 14, 0x4443, 12, 512, Bch::kLsbFirst); }
BENCHMARK(BM_Bch168_512);

// GF(2^13), t = 4: the 7-byte code of the L5000 signature and table pages,
// per 512-byte sector and over the 29-byte spare field.
void BM_Bch52_512(benchmark::State& state) { RunBch(state, 13, 0x201B, 4, 512, Bch::kMsbFirst); }
BENCHMARK(BM_Bch52_512);
void BM_Bch52_29(benchmark::State& state) { RunBch(state, 13, 0x201B, 4, 29, Bch::kMsbFirst); }
BENCHMARK(BM_Bch52_29);
// The same code fed LSB-first: a register under 64 bits held at the low end
// of its word.
void BM_Bch52Lsb_512(benchmark::State& state) { RunBch(state, 13, 0x201B, 4, 512, Bch::kLsbFirst); }
BENCHMARK(BM_Bch52Lsb_512);
// One 538-byte table-page sector of "MP BBT with 12BitECC": 518 bytes in,
// 20 parity bytes out (four a table page).
void BM_Bch12_518(benchmark::State& state) {
  BCH12 bch;
  if (!bch.Init()) {
    state.SkipWithError("no code");
    return;
  }
  std::vector<uint8_t> s(BCH12::kDataBytes, 0xA5);
  uint8_t parity[BCH12::kParityBytes];
  for (auto _ : state) {
    bch.Encode(s.data(), parity);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}
BENCHMARK(BM_Bch12_518);

// One 2112-byte table page laid out with BCH-18: two 1024-byte sectors,
// 32 parity bytes each.
void BM_Bch18_Page2112(benchmark::State& state) {
  Bch18 bch;
  if (!bch.Init()) {
    state.SkipWithError("no code");
    return;
  }
  std::vector<uint8_t> img(2112), page(2112);
  uint32_t x = 0x2468ACE1;
  for (auto& b : img) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  for (auto _ : state) {
    page = img;
    bch.LayoutPage(page.data(), page.size(), 2048);
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2048);
}
BENCHMARK(BM_Bch18_Page2112);

}  // namespace
