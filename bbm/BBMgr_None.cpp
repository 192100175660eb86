// "None": logical block n is physical block n on every socket; bad blocks
// are reported and logged but never refused.
#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_None : public BadBlockMgr {
 public:
  BBMgr_None(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &v) && v == 1) {
      if (m_page_size != 2048) BBRaise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
      m_bb_mark_offset = 48;
    }
  }
  ~BBMgr_None() override { dbgprintf("BBMgr_None: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_None>(params); }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (int k = 0; k < kDuts; ++k) phys[k] = logical;
  }
  uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }
  int BadBlocksReadNotify() override { return 0; }
};

BB_SCHEME_REGISTER("None", 0x0, BBMgr_None::Construct);
