// "Generic MPF NFC BBT ECC" (MPC8313): the table page of a 512 + 16 page:
// stream at page offset j, the controller's 3-byte Hamming code of the main
// area at 518..520, "Bbt0"/"1tbB" and version 01 at 523..527. Other page
// geometries are refused: on them the sector codes would land on the
// signature. Nothing read back.
#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "bbm/schemes/bbt/TableSectorCodes.h"
#include "platform/ose.h"

namespace mpc8313_bbt {

// Code bytes, high bit first: O3 E3 O2 E2 O1 E1 O0 E0 | O7 .. E4 | C5 .. C0
// O8 E8, always complemented: the shared core's even parities packed in
// order.
void Compute512_MPC8313(const uint8_t* page, uint8_t* code, uint32_t offset) {
  EccPack(EccParity512(page + offset), true, code);
}

}  // namespace mpc8313_bbt

class BBMgr_GMPF_MPC8313_ECC_BBT : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_GMPF_MPC8313_ECC_BBT() override { dbgprintf("BBMgr_GMPF_MPC8313_ECC_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_MPC8313_ECC_BBT>(p); }


 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }
  void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const override {
    mpc8313_bbt::Compute512_MPC8313(page, out, offset);
  }

 private:
  static Member Make() {
    Member m = Row(BB_SOURCE, "BBMgr_GMPF_MPC8313_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d",
                   {528, 523, 0, 0, 2048}, 512, 518, 3);
    m.swapBeforeCode = true;
    m.spareBytes = 16;
    m.pageLine = 1;
    m.codeLines = Member::kCodePageStart;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", 0x123, BBMgr_GMPF_MPC8313_ECC_BBT::Construct);
