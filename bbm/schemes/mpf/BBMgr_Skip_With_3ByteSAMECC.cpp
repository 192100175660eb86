// "Skip With 3ByteSAMECC": the QMP-16 partitions as they are; the scheme
// computes no ECC (the image carries it).
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

class BBMgr_Skip_With_3ByteSAMECC : public BBMgr_QualcommMPF {
 public:
  BBMgr_Skip_With_3ByteSAMECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_Skip_With_3ByteSAMECC() override { dbgprintf("BBMgr_Skip_With_3ByteSAMECC: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_With_3ByteSAMECC>(params); }
};

BB_SCHEME_REGISTER("Skip With 3ByteSAMECC", 0x127, BBMgr_Skip_With_3ByteSAMECC::Construct);
