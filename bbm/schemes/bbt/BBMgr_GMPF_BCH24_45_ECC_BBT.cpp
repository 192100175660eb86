// "Generic MPF NFC BBT ECC" (BCH24_45): stream at page offset j and
// "Bbt0"/"1tbB", 01 at 2059..2063 of a 2048 + 64 page; the device's own
// controller adds its code, so the page carries none. Nothing read
// back.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "platform/ose.h"

class BBMgr_GMPF_BCH24_45_ECC_BBT : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_GMPF_BCH24_45_ECC_BBT() override { dbgprintf("BBMgr_GMPF_BCH24_45_ECC_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_BCH24_45_ECC_BBT>(p); }

 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }

 private:
  static Member Make() {
    Member m = Row(BB_SOURCE, "BBMgr_GMPF_BCH24_45_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d",
                   {2112, 2059, 0, 0, 8192}, 512, 0, 0);
    m.pageLine = 1;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", 0x130, BBMgr_GMPF_BCH24_45_ECC_BBT::Construct);
