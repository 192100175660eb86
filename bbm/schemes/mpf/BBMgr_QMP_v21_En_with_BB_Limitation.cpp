// "QMP v21 En with BB Limitation": QMP v2.1 with up to 16 areas of device
// blocks, "BBL Partition k Start/End" with "BBL Partition k Maximum Num of
// BB Allowed": a socket with more bad blocks in area k than allowed fails,
// tested with partition k - 1 when that partition is used. An area not set
// never fails.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF_21.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_QMP_v21_En_with_BB_Limitation : public BBMgr_QualcommMPF_21 {
 public:
  static constexpr uint32_t kAreas = 16;

  BBMgr_QMP_v21_En_with_BB_Limitation(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
  }
  ~BBMgr_QMP_v21_En_with_BB_Limitation() override { dbgprintf("BBMgr_QMP_v21_En_with_BB_Limitation: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_QMP_v21_En_with_BB_Limitation>(params);
  }

  void Initialize() override {
    for (uint32_t k = 0; k < kAreas; ++k) {
      Area& a = m_areas[k];
      a = Area();
      char start[48], end[48], max[64];
      std::snprintf(start, sizeof start, "BBL Partition %u Start", k + 1);
      std::snprintf(end, sizeof end, "BBL Partition %u End", k + 1);
      std::snprintf(max, sizeof max, "BBL Partition %u Maximum Num of BB Allowed", k + 1);
      m_flashapi_p->SFValueGet(start, &a.start);
      m_flashapi_p->SFValueGet(end, &a.end);
      m_flashapi_p->SFValueGet(max, &a.max);
      if (a.end != kNone && a.end > m_dev_blocks)
        BBRaise(553, __LINE__, kFile, "BBL Partition End Address exceeds device size.");
      if (a.start != kNone && a.end != kNone && a.end < a.start)
        TableRefuse(__LINE__, kFile, end, "%u is below the area's start %u", a.end, a.start);
    }
    BBMgr_QualcommMPF_21::Initialize();
  }

 protected:
  int PartitionCheck(int dut, uint32_t i) override {
    int r = 0;
    if (i < kAreas) {
      const Area& a = m_areas[i];
      if (ListedInRange(dut, a.start, a.end) > a.max)
        r = FailSocket(dut, "Actual numbers of BB are over max number of BB allowed in the Special Area  %d on DUT%d \n",
                       static_cast<int>(i + 1), static_cast<int>(SocketNumChange(dut + 1u)));
    }
    return r | BBMgr_QualcommMPF_21::PartitionCheck(dut, i);
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Area {
    uint32_t start = kNone, end = kNone, max = kNone;
  };
  Area m_areas[kAreas];
};

BB_SCHEME_REGISTER("QMP v21 En with BB Limitation", 0x12A, BBMgr_QMP_v21_En_with_BB_Limitation::Construct);
