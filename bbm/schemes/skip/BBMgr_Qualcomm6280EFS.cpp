// "Qualcomm MSM6280 EFS style": the map of "Qualcomm MSM6100 EFS style";
// every listed bad block of the socket, wherever it lies, must fit in the
// padding.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/BBMgr_QualcommEFS.h"
#include "platform/ose.h"

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
 public:
  BBMgr_Qualcomm6280EFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommEFS(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Qualcomm6280EFS>(params); }

 protected:
  const char* SocketCheck(int dut, char* text, size_t len) override {
    uint32_t n = m_bad_blk_listed[dut];
    if (n <= m_fs_padding) return nullptr;
    std::snprintf(text, len, "Reserved block array too small, need:%d blocks on DUT%d \n", n,
                  SocketNumChange(static_cast<uint32_t>(dut) + 1));
    return text;
  }
};

BB_SCHEME_REGISTER("Qualcomm MSM6280 EFS style", 0x38, BBMgr_Qualcomm6280EFS::Construct);
