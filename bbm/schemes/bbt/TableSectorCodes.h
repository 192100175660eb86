// The 512-byte sector codes that one frame member each uses, defined in the
// member's own file; declared here for their tests and benchmarks. Each
// reads page[offset .. offset + 511] and writes its code to code[0 ..].
#pragma once
#include <cstdint>

namespace xilinx_bbt {
void Compute512_Xil(const uint8_t* page, uint8_t* code, uint32_t offset);  // 3 bytes
}
namespace mpc8313_bbt {
void Compute512_MPC8313(const uint8_t* page, uint8_t* code, uint32_t offset);  // 3 bytes
}
namespace mecc_bbt {
void ComputeECC_V1(const uint8_t* page, uint8_t* code, uint32_t offset);  // 4 bytes
}
