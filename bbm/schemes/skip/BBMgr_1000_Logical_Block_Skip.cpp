// "1000 Logical Block Skip": zones of 1024 blocks holding 1000 logical
// blocks, logical block 0 an extra block of zone 0; more than 22 bad blocks
// in a zone fail the socket.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

class BBMgr_1000_Logical_Block_Skip : public BBZoneSkip {
 public:
  BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS) : BBZoneSkip(BB_SCHEME_CTOR_ARGS, true, 22) {
    m_zones = static_cast<uint16_t>(m_dev_blocks / kZoneBlocks);
    uint32_t offset = SkipMarkerOffsetSetting(m_flashapi_p, m_page_size, 53);
    if (offset) m_bb_mark_offset = offset;
  }
  ~BBMgr_1000_Logical_Block_Skip() override { dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return PlaceScheme<BBMgr_1000_Logical_Block_Skip>(params);
  }
};

BB_SCHEME_REGISTER("1000 Logical Block Skip", 0x15, BBMgr_1000_Logical_Block_Skip::Construct);
