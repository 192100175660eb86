// "Qualcomm Multi PartFormat 2.1": QMP v2.1 whose Length settings may carry
// a format flag in bit 31, which is cleared; the table is logged as read.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF_21.h"
#include "platform/ose.h"

class BBMgr_QualcommMultiFormat_21 : public BBMgr_QualcommMPF_21 {
 public:
  BBMgr_QualcommMultiFormat_21(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
  }
  ~BBMgr_QualcommMultiFormat_21() override { dbgprintf("BBMgr_QualcommMultiFormat_21: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_QualcommMultiFormat_21>(params);
  }

 protected:
  void CountTaken() override { Log("m_num_partitions = %d\n", static_cast<int>(m_num_parts)); }
  void OffsetTaken() override { Log("m_data_offset = %d\n", static_cast<int>(m_data_offset)); }
  // Before the End check, which may refuse the partition.
  void PartitionConvert(MPFPartition& p) override {
    p.length &= 0x7FFFFFFFu;
    Log("QMP Partition %d Length = 0x%x\n", static_cast<int>(&p - &Part(0)), p.length);
  }

 private:
  template <class... A>
  void Log(const char* fmt, A... a) {
    char line[80];
    std::snprintf(line, sizeof line, fmt, a...);
    m_flashapi_p->EvtLogWrite(line);
  }
};

BB_SCHEME_REGISTER("Qualcomm Multi PartFormat 2.1", 0x132, BBMgr_QualcommMultiFormat_21::Construct);
