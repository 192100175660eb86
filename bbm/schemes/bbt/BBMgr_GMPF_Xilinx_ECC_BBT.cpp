// "Generic MPF NFC BBT ECC" (Xilinx): signature in the spare of a 2048 + 64
// page at 2056, the stream at page offset j, and the controller's 3-byte
// Hamming code of each 512-byte main sector j at 2100 + 3j. Nothing read
// back.
#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "bbm/schemes/bbt/TableSectorCodes.h"
#include "platform/ose.h"

namespace xilinx_bbt {

// Code bytes, high bit first: E4 E3 E2 E1 E0 C4 C2 C0 | O0 C5 C3 C1 E8 E7
// E6 E5 | O8 .. O1 (Ek/Ok: parity of the bytes whose index has bit k
// clear/set, Cn the column parities); all complemented when the sector
// holds an even number of 1 bits.
void Compute512_Xil(const uint8_t* page, uint8_t* code, uint32_t offset) {
  const uint32_t raw = EccParity512(page + offset);  // bit 2k Ek, 2k + 1 Ok, 18 + n Cn
  auto e = [&](int k) { return (raw >> (2 * k)) & 1u; };
  auto o = [&](int k) { return (raw >> (2 * k + 1)) & 1u; };
  auto c = [&](int n) { return (raw >> (18 + n)) & 1u; };
  const uint32_t b0 = e(4) << 7 | e(3) << 6 | e(2) << 5 | e(1) << 4 | e(0) << 3 | c(4) << 2 | c(2) << 1 | c(0);
  const uint32_t b1 = o(0) << 7 | c(5) << 6 | c(3) << 5 | c(1) << 4 | e(8) << 3 | e(7) << 2 | e(6) << 1 | e(5);
  uint32_t b2 = 0;
  for (int k = 1; k <= 8; ++k) b2 |= o(k) << (k - 1);
  const uint8_t inv = (e(0) ^ o(0)) ? 0x00 : 0xFF;
  code[0] = uint8_t(b0 ^ inv);
  code[1] = uint8_t(b1 ^ inv);
  code[2] = uint8_t(b2 ^ inv);
}

}  // namespace xilinx_bbt

class BBMgr_GMPF_Xilinx_ECC_BBT : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_GMPF_Xilinx_ECC_BBT() override { dbgprintf("BBMgr_GMPF_Xilinx_ECC_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_Xilinx_ECC_BBT>(p); }


 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }
  void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const override {
    xilinx_bbt::Compute512_Xil(page, out, offset);
  }
  uint32_t CodeOffset(uint32_t k) const override { return 2100 + 3 * k; }

 private:
  static Member Make() {
    // Stream byte j at j (2048 bytes: 8192 blocks); "Bbt0"/"1tbB", 01 at
    // 2056..2060, 0xFF up to the codes.
    Member m = Row(BB_SOURCE, "BBMgr_GMPF_Xilinx_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d",
                   {2112, 2056, 0, 0, 8192}, 512, 0, 3);
    m.swapBeforeCode = true;
    m.pageLine = 1;
    m.codeLines = Member::kCodePageStart;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", 0x121, BBMgr_GMPF_Xilinx_ECC_BBT::Construct);
