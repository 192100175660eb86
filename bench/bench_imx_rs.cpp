#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"

namespace {

// One 528-byte table sector through the i.MX NFC Reed-Solomon code: a table
// page costs four of these (i.MX25: one or two), once per socket and table
// copy.
void BM_ImxNfcRs_528(benchmark::State& state) {
  std::vector<uint8_t> s(imxnfc::kSectorBytes, 0xFF);
  uint32_t x = 0x12345678;
  for (uint32_t i = 0; i < 512; i += 7) {
    x = x * 1103515245u + 12345u;
    s[i] = uint8_t(x >> 16);
  }
  uint8_t parity[imxnfc::kParityBytes];
  for (auto _ : state) {
    imxnfc::ParityImx35(s.data(), parity, 0);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 520);
}
BENCHMARK(BM_ImxNfcRs_528);

// The signature sector of a table without bad blocks in it: erased up to
// byte 512, as most table sectors are.
void BM_ImxNfcRs_528_Signature(benchmark::State& state) {
  std::vector<uint8_t> s(imxnfc::kSectorBytes, 0xFF);
  const uint8_t sig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
  for (uint32_t i = 0; i < 6; ++i) s[512 + i] = sig[i];
  uint8_t parity[imxnfc::kParityBytes];
  for (auto _ : state) {
    imxnfc::ParityImx35(s.data(), parity, 0);
    benchmark::DoNotOptimize(parity);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ImxNfcRs_528_Signature);

}  // namespace
