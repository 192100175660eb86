// "Skip with Required Good Blocks": the skip placement; the blocks of the
// job's required range must be good, a bad one fails its socket during the
// scan.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_Skip_RGB : public BBRequiredGood {
 public:
  BBMgr_Skip_RGB(BB_SCHEME_CTOR_PARAMS) : BBRequiredGood(BB_SCHEME_CTOR_ARGS, "BBMgr_Skip_RGB") {}
  ~BBMgr_Skip_RGB() override { dbgprintf("BBMgr_Skip_RGB: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_RGB>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();  // refuses a range beyond the device
    LargePageRequire();
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_rgb_start))
      BBRaise(553, __LINE__, kFile, "Missed Special Feature 'Required good block area: Start block'");
    if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_rgb_count))
      BBRaise(553, __LINE__, kFile, "Missed Special Feature 'Required good block area: Number of blocks'");
    dbgprintf("RequiredGood Block start=#%d, Number of Required good block=#%d\n", static_cast<int>(m_rgb_start),
              static_cast<int>(m_rgb_count));
  }
};

BB_SCHEME_REGISTER("Skip with Required Good Blocks", 0x5E, BBMgr_Skip_RGB::Construct);
