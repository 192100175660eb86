// "Marvell Multiple Partition style": the QMP-16 partitions under the
// "MMP Partition n Start/End/Length" settings, with the fixed mark array of
// a 224-byte spare area: the factory mark at spare byte 0 and 90 (x8), or
// word 0 and 45 (x16).
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

class MarvellMPF : public BBMgr_QualcommMPF {
 public:
  MarvellMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
    m_name_prefix = "MMP Partition ";
  }
  ~MarvellMPF() override { dbgprintf("MarvellMPF: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<MarvellMPF>(params); }

 protected:
  void CheckPageSize() override {}
  void BuildMarkArray() override {
    const uint16_t code = MarkAllCode();
    if (code == SBM_LOBYTE_ALL)
      MarkFixed(225, 225, {0, 90}, code);
    else
      MarkFixed(113, 225, {0, 45}, code);
  }
};

BB_SCHEME_REGISTER("Marvell Multiple Partition style", 0x11B, MarvellMPF::Construct);
