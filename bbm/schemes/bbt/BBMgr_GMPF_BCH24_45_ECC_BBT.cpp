// "Generic MPF NFC BBT ECC" (BCH24_45): stream at page offset j and
// "Bbt0"/"1tbB", 01 at 2059..2063 of a 2048 + 64 page; the device's own
// controller adds its code, so the page carries none. Nothing
// pre-programmed, nothing read back.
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
  void SectorCode(const uint8_t*, uint8_t*, uint32_t) const override {}
  uint32_t CodedSectors() const override { return 0; }

 private:
  static Member Make() {
    Member m = {BB_SOURCE, {2112, 2059, 0, 0, 8192}, 512, 0, 0,
                "BBMgr_GMPF_BCH24_45_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d",
                /*bbtSetting*/ true, /*tableAreaBlocks*/ 2, /*maxMove*/ 0, /*preProgBlocks*/ 0, /*readBack*/ false,
                /*erasedTablePages*/ false, /*swapBeforeCode*/ false, /*ownBlockItself*/ false, /*listings*/ true,
                "Not enough blocks in partition %d on DUT%d \n", "Too many bad (%d) blocks in partition %d on DUT%d",
                "Partition length exceeds partition size."};
    m.pageLine = 1;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", 0x130, BBMgr_GMPF_BCH24_45_ECC_BBT::Construct);
