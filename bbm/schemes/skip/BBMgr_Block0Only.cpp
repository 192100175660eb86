// "Block 0 Only": a job programs block 0 alone, through the skip placement.
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
 public:
  BBMgr_Block0OnlyType(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_Block0OnlyType: construct\n");
  }
  ~BBMgr_Block0OnlyType() override { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Block0OnlyType>(params); }

  void Initialize() override {
    dbgprintf("BBMgr_Block0OnlyType::Initialize(): block 0 only\n");
    BadBlockMgr::Initialize();
    // Every other block leaves the program selection, the last one too: it
    // would go through the skip translation and run past the device on a
    // socket with any bad block.
    m_flashapi_p->BlockEnableSet(1, 0, 1);
    for (uint32_t b = 1; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableCommit();
  }
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block == 0 || block >= m_dev_blocks) return false;
    *rule = {m_dev_blocks - 1, "the scheme programs block 0 only"};
    return true;
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  int BadBlocksReadNotify() override { return BadBlockMgr::BadBlocksReadNotify(); }
};

BB_SCHEME_REGISTER("Block 0 Only", 0xD1, BBMgr_Block0OnlyType::Construct);
