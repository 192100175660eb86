// "Humax Multiple Partition style": the QMP-16 partitions for main areas of
// 512, 2048 or 4096 bytes only; other page sizes have no mark layout here
// and are refused.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_HumaxHDRMPF : public BBMgr_QualcommMPF {
 public:
  BBMgr_HumaxHDRMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_HumaxHDRMPF() override { dbgprintf("BBMgr_HumaxHDRMPF: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_HumaxHDRMPF>(params); }

 protected:
  void CheckPageSize() override {
    const uint32_t bytes = m_mainarea_sz_bytes;
    if (bytes != 512 && bytes != 2048 && bytes != 4096) BBRaise(553, __LINE__, kFile, "Page Size is not supported");
  }
};

BB_SCHEME_REGISTER("Humax Multiple Partition style", 0x9A, BBMgr_HumaxHDRMPF::Construct);
