// "Marvell File System": the QMP-16 partitions with a fixed small mark array
// (spare byte or word 0 and 5). Its selection leaves the blocks after the
// last partition's data as the host set them when all 16 partitions are
// used, and it makes no commit call: the host applies each selection as it
// is set.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "platform/ose.h"

class BBMgr_Marvell : public BBMgr_QualcommMPF {
 public:
  BBMgr_Marvell(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
    m_select_tail = false;
    m_select_commit = false;
  }
  ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Marvell>(params); }

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
  void CheckPageSize() override {}
  // 7 codes in room for 9.
  void BuildMarkArray() override { MarkFixed(7, 9, {0, 5}, MarkAllCode()); }
};

BB_SCHEME_REGISTER("Marvell File System", 0x69, BBMgr_Marvell::Construct);
