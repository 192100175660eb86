#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/bbt/TableSectorCodes.h"
#include "bbm/schemes/bbt/ecc/NfcHamming.h"

namespace {

// A table sector: erased with a few entries, as table pages are.
std::vector<uint8_t> TableSector() {
  std::vector<uint8_t> s(528, 0xFF);
  uint32_t x = 0x12345678;
  for (uint32_t i = 0; i < 512; i += 37) {
    x = x * 1103515245u + 12345u;
    s[i] = uint8_t(x >> 16);
  }
  return s;
}

// The NFC Hamming pair of the i.MX27 and image-table pages: 3 bytes over 512,
// 2 over the spare's first 3; once per socket and table copy.
void BM_NfcHamming_512_3(benchmark::State& state) {
  const auto s = TableSector();
  uint8_t code[5];
  for (auto _ : state) {
    nfcham::StoreSectorCode(s.data(), s.data() + 512, code);
    benchmark::DoNotOptimize(code);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 515);
}
BENCHMARK(BM_NfcHamming_512_3);

template <void (*Code)(const uint8_t*, uint8_t*, uint32_t)>
void BM_Form512(benchmark::State& state) {
  const auto s = TableSector();
  uint8_t code[4];
  for (auto _ : state) {
    Code(s.data(), code, 0);
    benchmark::DoNotOptimize(code);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
// Xilinx: four sectors a table page; MPC8313: one; MECC: two.
BENCHMARK(BM_Form512<xilinx_bbt::Compute512_Xil>)->Name("BM_XilinxHamming_512");
BENCHMARK(BM_Form512<mpc8313_bbt::Compute512_MPC8313>)->Name("BM_Mpc8313Hamming_512");
BENCHMARK(BM_Form512<mecc_bbt::ComputeECC_V1>)->Name("BM_MeccHamming_512");

}  // namespace
