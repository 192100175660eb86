// "QMP with BRCM ECC": the QMP-16 partition scheme under its own ID; the
// image's spare bytes are programmed as they are (no ECC is computed here).
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
 public:
  BBMgr_QMP_BRCM_ECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
  }
  ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QMP_BRCM_ECC>(params); }

  void Initialize() override {
    dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
  }
};

BB_SCHEME_REGISTER("QMP with BRCM ECC", 0xE7, BBMgr_QMP_BRCM_ECC::Construct);
