#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "bbm/EccGen3.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"
#include "bbm/schemes/rba/BBMgr_Lexmark_RBA.h"
#include "bbm/schemes/rba/BBMgr_Motorola_NAND.h"
#include "bbm/schemes/rba/RbaCodes.h"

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

// The GBBM 2.2 spare codes: one per special page and set of devices.
void BM_AdiEcc8(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { AdiEcc(d, 1, out); });
}
BENCHMARK(BM_AdiEcc8);

void BM_AdiEcc16(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { AdiEcc(d, 2, out); });
}
BENCHMARK(BM_AdiEcc16);

void BM_PiaGetEcc(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) {
    uint8_t code[4];
    PiaGetEcc(d, code);
    benchmark::DoNotOptimize(code);
  });
}
BENCHMARK(BM_PiaGetEcc);

// Lexmark's spare code: the two patched pages of block 0, per socket.
void BM_GenerateECCandCRC_512(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) {
    uint32_t ecc;
    uint8_t crc;
    GenerateECCandCRC_512(d, &ecc, &crc);
    benchmark::DoNotOptimize(ecc);
    benchmark::DoNotOptimize(crc);
  });
}
BENCHMARK(BM_GenerateECCandCRC_512);

// Its CRC-16 alone over the sector.
void BM_LexmarkCrc16_512(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { out[0] = static_cast<uint8_t>(LexmarkCrc16(d, 512)); });
}
BENCHMARK(BM_LexmarkCrc16_512);

// Motorola's table-page sector code: four per table page handed out.
void BM_ECC_Hamming_3BYTE(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t* out) { ECC_Hamming_3BYTE(d, out, 1); });
}
BENCHMARK(BM_ECC_Hamming_3BYTE);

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

// The RBA table schemes' chunk codes: once per table page and set of
// devices, the blank page once per job.
void BM_RbaBch14(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) {
    uint8_t e[7];
    RbaBch14(d, d + 100, e);
    benchmark::DoNotOptimize(e);
  });
}
BENCHMARK(BM_RbaBch14);

void BM_RbaBch13(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) {
    uint8_t e[7];
    RbaBch13(d, e);
    benchmark::DoNotOptimize(e);
  });
}
BENCHMARK(BM_RbaBch13);

void BM_RbaRs10Sector(benchmark::State& state) {
  static uint8_t sector[528];
  RunEcc(state, [](uint8_t* d, uint8_t*) {
    std::memcpy(sector, d, 512);
    RbaRs10Sector(sector);
    benchmark::DoNotOptimize(sector);
  });
}
BENCHMARK(BM_RbaRs10Sector);

// PocketMory's sector parity: a context page's four sectors and its meta, per
// socket and bank, once a power-up.
void BM_PocketMoryBch(benchmark::State& state) {
  RunEcc(state, [](uint8_t* d, uint8_t*) {
    uint8_t e[7];
    PocketMoryBch(d, 512, e);
    benchmark::DoNotOptimize(e);
  });
}
BENCHMARK(BM_PocketMoryBch);

}  // namespace
