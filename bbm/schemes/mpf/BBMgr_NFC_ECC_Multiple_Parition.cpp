// "NFC MPF": the generic multiple partitions with a fixed mark array at
// spare byte 0 and 53 (x8) or word 0 and 5 (x16) for every page size, and
// each socket's bad blocks filled with zeros by the program run.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_GenericMPF.h"
#include "platform/ose.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
 public:
  BBMgr_NFC_ECC_Multiple_Parition(BB_SCHEME_CTOR_PARAMS) : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_NFC_ECC_Multiple_Parition>(params);
  }

  void Initialize() override {
    // In place of the generic array: 64 codes.
    if (!m_special_bbmark_p) {
      const uint16_t code = MarkAllCode();
      if (code == SBM_LOBYTE_ALL)
        MarkFixed(55, 64, {0, 53}, code);
      else
        MarkFixed(7, 64, {0, 5}, code);
    }
    BBMgr_GenericMPF::Initialize();
  }
  int HasSpecialBBmark() override { return 1; }
  int FillBadBlocksWithZeros() override { return 1; }
};

BB_SCHEME_REGISTER("NFC MPF", 0x81, BBMgr_NFC_ECC_Multiple_Parition::Construct);
