// "Boot Rom": the NR relocation table with a pool placed by the "RBA area"
// settings, searched downward or upward, and the table page always
// protected by the boot ROM's BCH code.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_BootRom : public MonahansNrBase {
 public:
  BBMgr_BootRom(BB_SCHEME_CTOR_PARAMS) : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_BootRom", BB_SOURCE) {
    m_reserved_blks = dev_blocks * 2 / 100;
    m_reserve_start = dev_blocks - m_reserved_blks;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_BootRom>(p); }
  void Initialize() override {
    MonahansNrBase::Initialize();
    BuildBootRomBch();
  }

 protected:
  void ReadSettings() override {
    if (m_dev_width != 8 && m_dev_width != 16) BBRaise(553, __LINE__, kFile, "Not Supportted A\n");
    if (!m_flashapi_p->SFValueGet(m_spec_func_RBA_size, &m_reserved_blks))
      BBRaise(553, __LINE__, kFile, "Missed Special Feature 'RBA area: Number of blocks'");
    if (m_reserved_blks > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "the value of 'RBA area: Number of blocks' is over range!");
    if (4ull * m_reserved_blks + 4 >= m_mainarea_sz_bytes)
      BBRaise(553, __LINE__, kFile, "No Enough space for the BB table\n");
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("Reserved block direction", &v)) m_search_down = v == 1;
    if (m_flashapi_p->SFValueGet(m_spec_func_RBA_start, &v)) {
      // The pool S .. S + R - 1 must lie on the device.
      if (uint64_t(v) + m_reserved_blks > m_dev_blocks)
        BBRaise(553, __LINE__, kFile, "the value of 'RBA area: Start block' is over range!");
      m_reserve_start = v;
      if (v + m_reserved_blks < m_dev_blocks) m_reserve_end = v + m_reserved_blks;
    }
    if (m_reserve_end < m_reserved_blks || (!m_search_down && m_reserve_start >= m_dev_blocks))
      BBRaise(553, __LINE__, kFile, "the value of 'RBA area: Number of blocks' is over range!");
    // The walk takes every image block below D - R; a replacement on one of
    // them would overwrite that block's data.
    const uint32_t poolLow = m_search_down ? m_reserve_end - m_reserved_blks : m_reserve_start;
    if (poolLow < NumBlocksProgGet())
      BBRaise(553, __LINE__, kFile,
              "the RBA area from block %u lies under image blocks %u..%u that the job programs", poolLow, poolLow,
              NumBlocksProgGet() - 1);
    m_update_ecc = 1;
  }
  void TablePageCode(uint8_t* page) override { CodeBootRomBch(page, false); }
};

BB_SCHEME_REGISTER("Boot Rom", 0xE1, BBMgr_BootRom::Construct);
