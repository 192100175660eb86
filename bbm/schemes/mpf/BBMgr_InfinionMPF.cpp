// "Infinion Multiple Partitions style": the QMP-16 partitions under the
// "IMP Partition n Start/End/Length" settings; on large pages the factory
// mark is looked for at spare byte 0, 52 and 53 (x8) or word 0, 26 and 27
// (x16), small pages keep the default mark check.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

class BBMgr_InfinionMPF : public BBMgr_QualcommMPF {
 public:
  BBMgr_InfinionMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
    m_name_prefix = "IMP Partition ";
  }
  ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_InfinionMPF>(params); }

  int HasSpecialBBmark() override { return m_page_size > 512 ? 1 : 0; }

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
  void CheckPageSize() override {}
  void BuildMarkArray() override {
    const uint16_t code = MarkAllCode();
    if (code == SBM_LOBYTE_ALL)
      MarkFixed(55, 55, {0, 52, 53}, code);
    else
      MarkFixed(29, 55, {0, 26, 27}, code);
  }
};

BB_SCHEME_REGISTER("Infinion Multiple Partitions style", 0x88, BBMgr_InfinionMPF::Construct);
