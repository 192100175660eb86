// "Skip Bad Blocks within PrivateArea": the skip placement of at most "Blocks
// of Private Area" logical blocks.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Skip_PRA : public BBSkipCopy {
 public:
  BBMgr_Skip_PRA(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_PRA() override { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_PRA>(params); }

  void Initialize() override {
    dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
    BadBlockMgr::Initialize();
    if (m_spare_size != 64) BBRaise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
    if (!m_flashapi_p->SFValueGet("Blocks of Private Area", &m_pra_blocks))
      BBRaise(553, __LINE__, kFile, "Missed Special Feature 'Blocks of Private Area'");
    if (m_pra_blocks > m_dev_blocks - m_blk_bad_max)
      BBRaise(553, __LINE__, kFile, "the value of 'Blocks of Private Area' is over range!");
    dbgprintf("Blocks of Private Area=#%d\n", static_cast<int>(m_pra_blocks));
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_pra_blocks ? m_img_blocks : m_pra_blocks; }
  // Only the private area is programmed; the image may go on past it.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block < m_pra_blocks || block >= m_img_blocks) return false;
    *rule = {m_img_blocks - 1, "past \"Blocks of Private Area\""};
    return true;
  }

 private:
  uint32_t m_pra_blocks = 0;
};

BB_SCHEME_REGISTER("Skip Bad Blocks within PrivateArea", 0x6B, BBMgr_Skip_PRA::Construct);
