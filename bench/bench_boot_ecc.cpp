#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bbm/schemes/platform/BBMgr_Datalight_v3.h"
#include "bbm/schemes/platform/BBMgr_MTK_WSP.h"
#include "bbm/schemes/platform/BBMgr_PantechH9_Skip.h"
#include "bbm/schemes/platform/FlashFxHeader.h"
#include "bbm/schemes/platform/IceraBootArea.h"
#include "bbm/schemes/platform/Monahans_BCH.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> s(n);
  uint32_t x = 0x12345678;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return s;
}

template <typename Gen>
void Run(benchmark::State& state, size_t len, Gen gen) {
  const std::vector<uint8_t> s = Data(len);
  uint8_t out[600];
  for (auto _ : state) {
    gen(s.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
}

// The boot ROM's BCH parity of one 2080-byte page (main and the spare
// bytes in front of the code).
void BM_CalBootRomEcc(benchmark::State& state) {
  Run(state, 2080, [](const uint8_t* d, uint8_t* o) { CalBootRomEcc(d, o); });
}
BENCHMARK(BM_CalBootRomEcc);

// Per 512-byte sector: the 6-byte boot-ROM code and the two 3-byte codes.
void BM_ECC_Monahans_6BYTE(benchmark::State& state) {
  Run(state, 512, [](const uint8_t* d, uint8_t* o) { ECC_Monahans_6BYTE(d, o, 1); });
}
BENCHMARK(BM_ECC_Monahans_6BYTE);

void BM_ECC_Monahans_2_3BByte(benchmark::State& state) {
  Run(state, 512, [](const uint8_t* d, uint8_t* o) { ECC_Monahans_2_3BByte(d, o); });
}
BENCHMARK(BM_ECC_Monahans_2_3BByte);

// The ICERA chunk codes over a 2112-byte page: four 528-byte chunks, the
// 52-bit register (the last chunk 520 bytes) and the 16-bit code.
void BM_IceraParity52Page(benchmark::State& state) {
  Run(state, 2112, [](const uint8_t* d, uint8_t* o) {
    uint32_t w[2];
    for (int c = 0; c < 4; ++c) {
      IceraBootArea::CalculateParity(d + 528 * c, c == 3 ? 520 : 528, w);
      o[2 * c] = uint8_t(w[0]);
      o[2 * c + 1] = uint8_t(w[1]);
    }
  });
}
BENCHMARK(BM_IceraParity52Page);

// The 52-bit register over 512 bytes, beside the BCH codes' per-sector figures.
void BM_IceraParity52_512(benchmark::State& state) {
  Run(state, 512, [](const uint8_t* d, uint8_t* o) {
    uint32_t w[2];
    IceraBootArea::CalculateParity(d, 512, w);
    o[0] = uint8_t(w[0]);
    o[1] = uint8_t(w[1]);
  });
}
BENCHMARK(BM_IceraParity52_512);

void BM_IceraChunkCodePage(benchmark::State& state) {
  Run(state, 2112, [](const uint8_t* d, uint8_t* o) {
    for (int c = 0; c < 4; ++c) o[c] = uint8_t(IceraBootArea::mphalnand_ECCCalculate(d + 528 * c, 528));
  });
}
BENCHMARK(BM_IceraChunkCodePage);

// The FlashFX sector codes.
void BM_DclEccGenerate(benchmark::State& state) {
  Run(state, 512, [](const uint8_t* d, uint8_t* o) {
    const uint32_t e = BBMgrDatalight_v3::DclEccGenerate(d, 512);
    o[0] = uint8_t(e);
  });
}
BENCHMARK(BM_DclEccGenerate);

void BM_NANDCalcSwEcc(benchmark::State& state) {
  Run(state, 512, [](const uint8_t* d, uint8_t* o) { o[0] = uint8_t(NANDCalcSwEcc(d, 512)); });
}
BENCHMARK(BM_NANDCalcSwEcc);

// One 520-byte sector of the Pantech system block.
void BM_PantechShmGenEcc520(benchmark::State& state) {
  Run(state, 520, [](const uint8_t* d, uint8_t* o) { PantechShmGenEcc520(d, o); });
}
BENCHMARK(BM_PantechShmGenEcc520);

// The spare code of a "WSP NAND Training" table page: eight 256-byte chunks.
void BM_WspUpdateEccLargeBlk(benchmark::State& state) {
  Run(state, 2048, [](const uint8_t* d, uint8_t* o) { WspUpdateEccLargeBlk(d, o); });
}
BENCHMARK(BM_WspUpdateEccLargeBlk);

}  // namespace
