// "Palm MultiPartition": three partitions fixed by settings, boot code from
// block 0, tokens from "PMP: Tokens Parition Physical Block starts" and the
// OS image from "PMP: OS Image Parition Physical Block starts" to the device
// end. Bad blocks are skipped inside each partition on its own, so one
// partition's bad blocks never move the next one's data. The last
// "PMP: BootCode Parition MaxBB" blocks before the tokens start and the
// last "PMP: Tokens Parition MaxBB" blocks before the OS start are reserves
// without data; the OS keeps the rest of the bad-block allowance at the
// device end.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_PalmMP : public BadBlockMgr {
 public:
  BBMgr_PalmMP(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) { dbgprintf("BBMgr_PalmMP: contruct\n"); }
  ~BBMgr_PalmMP() override { dbgprintf("BBMgr_PalmMP: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_PalmMP>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    Require("PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB, "Missed Special Feature 'PMP: BootCode Parition MaxBB'");
    Require("PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB, "Missed Special Feature 'PMP: Tokens Parition MaxBB'");
    Require("PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
            "Missed PMP: Tokens Parition Physical Block starts'");
    Require("PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
            "Missed PMP: OS Image Parition Physical Block starts'");
    if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock)
      BBRaise(553, __LINE__, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    // The OS start must follow the tokens start and lie on the device, or
    // the tokens partition's size below would wrap.
    if (m_dwOSImagePhyStartBlock < m_dwTokensPhyStartBlock)
      BBRaise(553, __LINE__, kFile, "ERROR: m_dwOSImagePhyStartBlock<m_dwTokensPhyStartBlock");
    if (m_dwOSImagePhyStartBlock >= m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "PMP: OS Image Parition Physical Block starts: %u is not below the device's %u blocks",
              m_dwOSImagePhyStartBlock, m_dev_blocks);
    if (m_dwTokensMaxBB >= m_dwOSImagePhyStartBlock - m_dwTokensPhyStartBlock)
      BBRaise(553, __LINE__, kFile, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    for (uint32_t b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock; ++b)
      m_flashapi_p->BlockEnableSet(1, b, 0);
    for (uint32_t b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock; ++b)
      m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableCommit();
    dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(m_dwBootCodeMaxBB),
              static_cast<int>(m_dwTokensMaxBB), static_cast<int>(m_dwTokensPhyStartBlock),
              static_cast<int>(m_dwOSImagePhyStartBlock));
  }

  uint32_t NumBlocksProgGet() override {
    const int64_t n = int64_t(m_dev_blocks) - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    const int64_t lim = n < 0 ? 0 : n > m_dev_blocks ? m_dev_blocks : n;
    return m_img_blocks < lim ? m_img_blocks : static_cast<uint32_t>(lim);
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The bad-block reserve of the boot code and of the tokens, the blocks
  // before the next partition: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB && block < m_dwTokensPhyStartBlock) {
      *rule = {m_dwTokensPhyStartBlock - 1, "the boot code's reserve"};
      return true;
    }
    if (block >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB && block < m_dwOSImagePhyStartBlock) {
      *rule = {m_dwOSImagePhyStartBlock - 1, "the tokens' reserve"};
      return true;
    }
    return false;
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (InReserve(logical)) {
      // Never programmed: the last block good on every socket.
      uint32_t b = m_dev_blocks;
      while (b-- > 0 && !GoodEverywhere(b)) {
      }
      if (b >= m_dev_blocks || NumBlocksProgGet() > b)
        BBRaise(553, __LINE__, kFile, "Too many BadBlocks ERROR: Please use another chip to load!");
      for (int k = 0; k < kDuts; ++k) phys[k] = b;
      return;
    }
    const uint32_t start = logical < m_dwTokensPhyStartBlock   ? 0
                           : logical < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                                : m_dwOSImagePhyStartBlock;
    const uint16_t active = ActiveDUTMaskGet();
    for (int k = 0; k < kDuts; ++k) {
      const uint64_t p = SkipWalk(k, logical, start);
      if (p >= m_dev_blocks && (active & (1u << k))) BBRaise(40, __LINE__, kFile, nullptr);
      phys[k] = p >= m_dev_blocks ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
    }
  }

  int BadBlocksReadNotify() override {
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    for (int d = 0; d < kDuts; ++d) {
      char text[112];
      if (m_bad_blk_listed[d] > m_blk_bad_max) {
        std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(m_bad_blk_listed[d]), static_cast<int>(SocketNumChange(d + 1u)),
                      static_cast<int>(m_blk_bad_max));
        if (SocketFail(d, text) == 0) r = 1;
        continue;
      }
      // Each partition's own blocks: a bad block at a partition's first
      // block is that partition's, so its data cannot run into the next.
      const uint32_t boot = ListedInRange(d, 0, m_dwTokensPhyStartBlock - 1u);
      const uint32_t tokens = ListedInRange(d, m_dwTokensPhyStartBlock, m_dwOSImagePhyStartBlock - 1u);
      if (m_dwTokensPhyStartBlock > 0 && boot > m_dwBootCodeMaxBB) {
        std::snprintf(text, sizeof text, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                      static_cast<int>(boot), d);
      } else if (tokens > m_dwTokensMaxBB) {
        std::snprintf(text, sizeof text, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                      static_cast<int>(tokens), d);
      } else {
        continue;
      }
      if (SocketFail(d, text) == 0) r = 1;
    }
    return r;
  }

 private:
  void Require(const char* name, uint32_t* value, const char* missing) {
    if (!m_flashapi_p->SFValueGet(name, value)) BBRaise(553, __LINE__, kFile, "%s", missing);
  }
  bool InReserve(uint32_t l) const {
    return (l >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB && l < m_dwTokensPhyStartBlock) ||
           (l >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB && l < m_dwOSImagePhyStartBlock);
  }
  bool GoodEverywhere(uint32_t b) const {
    for (int k = 0; k < kDuts; ++k)
      if (BlockListed(k, b)) return false;
    return true;
  }

  uint32_t m_dwBootCodeMaxBB = 0;
  uint32_t m_dwTokensMaxBB = 0;
  uint32_t m_dwTokensPhyStartBlock = 0;
  uint32_t m_dwOSImagePhyStartBlock = 0;
};

BB_SCHEME_REGISTER("Palm MultiPartition", 0x5D, BBMgr_PalmMP::Construct);
