// "MPF MECC": the i.MX35 table page (four 528-byte sectors, signature at 512,
// stream byte j at j + 16 (j div 512)) with a 4-byte Hamming code of its own
// on the main areas of sectors 0 and 1, at 519..522 and 1047..1050; the
// bytes after each code stay 0xFF. The table block is programmed first and
// tables are read back.
#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "bbm/schemes/bbt/TableSectorCodes.h"
#include "platform/ose.h"

namespace mecc_bbt {

// Odd word: C1 C3 C5 in bits 0..2, Ok in bit k + 3; even word: C0 C2 C4,
// Ek. Each stored complemented, high byte first: odd word, then even.
void ComputeECC_V1(const uint8_t* page, uint8_t* code, uint32_t offset) {
  const uint32_t raw = EccParity512(page + offset);  // bit 2k Ek, 2k + 1 Ok, 18 + n Cn
  uint32_t odd = (raw >> 19 & 1u) | (raw >> 21 & 1u) << 1 | (raw >> 23 & 1u) << 2;
  uint32_t even = (raw >> 18 & 1u) | (raw >> 20 & 1u) << 1 | (raw >> 22 & 1u) << 2;
  for (int k = 0; k <= 8; ++k) {
    even |= (raw >> (2 * k) & 1u) << (k + 3);
    odd |= (raw >> (2 * k + 1) & 1u) << (k + 3);
  }
  code[0] = uint8_t(~(odd >> 8));
  code[1] = uint8_t(~odd);
  code[2] = uint8_t(~(even >> 8));
  code[3] = uint8_t(~even);
}

}  // namespace mecc_bbt

class BBMgr_MPF_MECC : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_MPF_MECC() override { dbgprintf("BBMgr_MPF_MECC: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_MPF_MECC>(p); }


 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }
  void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const override {
    mecc_bbt::ComputeECC_V1(page, out, offset);
  }
  uint32_t CodedSectors() const override { return 2; }

 private:
  static Member Make() {
    Member m = Row(BB_SOURCE, "BBMgr_MPF_MECC was built on %s %s    Bbt-P?:%d dbg:%d", {2112, 512, 512, 528, 4096},
                   528, 519, 4);
    m.preProgBlocks = 1;
    m.readBack = true;
    m.swapBeforeCode = true;
    m.pageLine = 2;
    m.readPrefix = "BBMgr_MPF_MECC- ";
    m.markOffsetText = false;
    m.codeLines = Member::kCodeTwoSectors;
    return m;
  }
};

BB_SCHEME_REGISTER("MPF MECC", 0xEA, BBMgr_MPF_MECC::Construct);
