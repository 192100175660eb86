// "Generic MPF NFC BBT ECC" (i.MX35): the frame's reference member. Table
// page of four 528-byte sectors, each with the controller's Reed-Solomon
// code at its bytes 519..527.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"
#include "platform/ose.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_GMPF_NFC_IMX35_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX35_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_NFC_IMX35_BBT>(p); }

 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }
  void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const override {
    imxnfc::ParityImx35(page, out, offset);
  }
  const uint8_t* SignatureCode(bool mirror) const override {
    return mirror ? imxnfc::kMirrorSignatureCode : imxnfc::kMainSignatureCode;
  }
  // The level-1 lines are always written.
  uint32_t DebugLevelRead() override {
    const uint32_t level = GmpfNfcFrame::DebugLevelRead();
    return level ? level : 1;
  }

 private:
  static Member Make() {
    // Stream byte j at j + 16 (j div 512): the main area of each sector;
    // signature, version 1 and 0xFF at 512..517 (sector 0's spare).
    Member m = Row(BB_SOURCE, "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
                   {2112, 512, 512, 528, 8192}, imxnfc::kSectorBytes, imxnfc::kParityAt, imxnfc::kParityBytes);
    m.preProgBlocks = 1;
    m.readBack = true;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC BBT ECC", 0xDC, BBMgr_GMPF_NFC_IMX35_BBT::Construct);
