/*
 * Times the UBI spare codes, the header CRC and a whole page build, the sector and CRC runs over
 * the same repeatable pseudo-random bytes.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/mpf_ecc/UbiBch.h"
#include "bbm/schemes/mpf_ecc/UbiEcPage.h"

namespace {

std::vector<uint8_t> Sector() {
  std::vector<uint8_t> s(512);
  uint32_t x = 0x2468ACE1;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    // The low bits of this generator repeat after short periods, so the byte comes from bits 16 to
    // 23.
    b = uint8_t(x >> 16);
  }
  return s;
}

// The UBI schemes' spare codes, one 512-byte sector each.
template <void (*Code)(const uint8_t*, uint8_t*)>
void BM_Sector(benchmark::State& state) {
  const std::vector<uint8_t> s = Sector();
  // Shared by both codes: eight correctable bits at 13 parity bits each make 104 bits, 13 bytes.
  uint8_t p[13];
  for (auto _ : state) {
    Code(s.data(), p);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
// Plain wrappers, so that the report shows these names instead of template arguments.
void BM_UbiBch4Sector(benchmark::State& state) { BM_Sector<ubi_ecc::Bch4Sector>(state); }
void BM_UbiBch8Sector(benchmark::State& state) { BM_Sector<ubi_ecc::Bch8Sector>(state); }
BENCHMARK(BM_UbiBch4Sector);
BENCHMARK(BM_UbiBch8Sector);

// The header CRC over its 60 bytes.
void BM_UbiHeaderCrc(benchmark::State& state) {
  const std::vector<uint8_t> s = Sector();
  for (auto _ : state) benchmark::DoNotOptimize(ubi_ec::HeaderCrc(s.data(), 60));
}
BENCHMARK(BM_UbiHeaderCrc);

// A whole UBI page: header, CRC and four sectors of BCH-8 parity.
void BM_UbiEcPage(benchmark::State& state) {
  // Reused without clearing: each pass after the first builds over the previous page.
  std::vector<uint8_t> page(2112);
  const uint8_t seq[4] = {1, 2, 3, 4};
  for (auto _ : state) {
    ubi_ec::Build(page.data(), 2048, 64, seq, ubi_ec::Layout::kBigEndian, ubi_ec::Ecc::kBch8, false);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UbiEcPage);

}  // namespace
