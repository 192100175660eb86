// "Skip_SG_BBT_MPF": the "BBT" table (version 1) of "Skip_SG_BBT" with the
// image in up to 16 partitions, skip inside each. Only the partitions' data
// blocks and the two table blocks are programmed.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/SgBbtBase.h"
#include "platform/ose.h"

class BBMgr_SG_BBT_MPF : public SgBbtMpf {
 public:
  BBMgr_SG_BBT_MPF(BB_SCHEME_CTOR_PARAMS) : SgBbtMpf(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_SG_BBT_MPF() override { dbgprintf("BBMgr_SG_BBT_MPF: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SG_BBT_MPF>(params); }

  void Initialize() override {
    char line[100];
    InitializeV1(line, sizeof line);
    PartitionsRead();
    MapsAllocate();
    SelectDataOnly(m_dev_blocks - 1);
    m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 2, 1);
    m_flashapi_p->BlockEnableCommit();
    WorkSpaceTake(line);
  }
};

BB_SCHEME_REGISTER("Skip_SG_BBT_MPF", 0xF4, BBMgr_SG_BBT_MPF::Construct);
