// "Qualcomm Multiple Partition style" under ID 0xD9: the QMP-16 partitions
// with a mark array of 16, 64 or 224 codes for main areas of 512, 2048 or
// 4096 bytes, whatever the spare size (ended right after the device's
// spare words where it is longer); other page sizes are refused.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Skip_MPF_OMAP : public BBMgr_QualcommMPF {
 public:
  BBMgr_Skip_MPF_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MPF_OMAP>(params); }

 protected:
  void CheckPageSize() override { (void)Entries(); }
  void BuildMarkArray() override {
    MarkFromSettings(MarkEntriesInSpare(Entries()));
  }

 private:
  uint32_t Entries() {
    switch (m_mainarea_sz_bytes) {
      case 512: return 16;
      case 2048: return 64;
      case 4096: return 224;
      default: BBRaise(553, __LINE__, kFile, "Page Size is not supported");
    }
  }
};

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", 0xD9, BBMgr_Skip_MPF_OMAP::Construct);
