#include "bbm/BBMgr_Skip.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
  for (int k = 0; k < kDuts; ++k) phys[k] = logical;
  for (int k = 0; k < kDuts; ++k) {
    uint64_t p = SkipWalk(k, logical, start);
    if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    phys[k] = static_cast<uint32_t>(p);
  }
}

uint32_t BBMgr_Skip::NumBlocksProgGet() {
  uint32_t room = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < room ? m_img_blocks : room;
}

BB_SCHEME_REGISTER("Skip Bad Blocks", 0x1, BBMgr_Skip::Construct);
