// "MTK_MTD_MP" (0xD5): the image holds up to 32 partitions' data packed one
// after another; each partition has its own physical start on the device.
// A logical block goes to its partition's start plus its offset in the
// partition's data, then onto a good block by the skip walk from block 0.
// Image blocks of no partition are not programmed.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "core/FlashProgAPI.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
 public:
  static constexpr int kParts = 32;
  static constexpr uint32_t kUnused = 0xFFFFFFFFu;

  explicit BBMgr_MTK_MTD_MP(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_MTK_MTD_MP: ctor\n");
  }
  ~BBMgr_MTK_MTD_MP() override { dbgprintf("BBMgr_MTK_MTD_MP: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK_MTD_MP>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint64_t blockBytes = static_cast<uint64_t>(m_mainarea_sz_bytes) * m_pages_per_blk;
    if (blockBytes == 0) BBRaise(552, __LINE__, BB_SRC_FILE, "A block of this device holds no main bytes");
    for (int p = 0; p < kParts; ++p) {
      char name[48];
      uint32_t start = 0, size = 0;
      std::snprintf(name, sizeof name, "Partition %d Physical Start", p);
      const bool used = m_flashapi_p->SFValueGet(name, &start) != 0;
      std::snprintf(name, sizeof name, "Partition %d Data Size", p);
      const bool sized = m_flashapi_p->SFValueGet(name, &size) != 0;
      if (!sized) size = 0;
      // A part block would shift every later partition's data.
      if ((used && start % blockBytes) || size % blockBytes)
        BBRaise(553, __LINE__, BB_SRC_FILE, "Partition %d: %s 0x%X is not a whole number of blocks (%u bytes)", p,
                used && start % blockBytes ? "Physical Start" : "Data Size", used && start % blockBytes ? start : size,
                static_cast<uint32_t>(blockBytes));
      // Its data would still take logical blocks, and never be programmed.
      if (!used && size)
        BBRaise(553, __LINE__, BB_SRC_FILE, "Partition %d has a Data Size but no Physical Start", p);
      m_phyStart[p] = used ? static_cast<uint32_t>(start / blockBytes) : kUnused;
      m_dataSize[p] = static_cast<uint32_t>(size / blockBytes);
      m_dataStart[p] = p == 0 ? 0 : m_dataStart[p - 1] + m_dataSize[p - 1];
      if (!used) continue;
      if (m_phyStart[p] >= m_dev_blocks)
        BBRaise(553, __LINE__, BB_SRC_FILE, "Partition %d starts at block %u, beyond the device's %u blocks", p,
                m_phyStart[p], m_dev_blocks);
      char line[112];
      std::snprintf(line, sizeof line, "Partition #%d: PhyStartBlock#%u, DataStartBlock#%u, DataBlocks#%u\n", p,
                    m_phyStart[p], m_dataStart[p], m_dataSize[p]);
      m_flashapi_p->EvtLogWrite(line);
    }
    // Each partition's data must fit before the next partition on the device
    // (bad blocks are counted per socket at BadBlocksReadNotify).
    for (int p = 0; p < kParts; ++p) {
      if (!IsPartitionUsed(p)) continue;
      m_limit[p] = m_dev_blocks;
      for (int q = 0; q < kParts; ++q) {
        if (q == p || !IsPartitionUsed(q)) continue;
        const bool after = m_phyStart[q] > m_phyStart[p] || (m_phyStart[q] == m_phyStart[p] && q > p);
        if (after && m_phyStart[q] < m_limit[p]) m_limit[p] = m_phyStart[q];
      }
      if (static_cast<uint64_t>(m_phyStart[p]) + m_dataSize[p] > m_limit[p])
        BBRaise(553, __LINE__, BB_SRC_FILE, "Partition %d: %u data blocks from block %u run past block %u", p,
                m_dataSize[p], m_phyStart[p], m_limit[p]);
    }
    const uint32_t n = NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b)
      if (m_flashapi_p->BlockEnableGet(1, b) && PartitionOf(b) < 0) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableCommit();
    m_flashapi_p->EvtLogWrite("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashapi_p->EvtLogWrite("Please note FW >= 5.35.00 required!!!!\n");
  }

  // Image blocks of no partition's data ("NO padding data"): not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= NumBlocksProgGet() || PartitionOf(block) >= 0) return false;
    *rule = {block, "in no partition's data"};
    return true;
  }

  int BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return 1;
    const uint16_t active = ActiveDUTMaskGet();
    int result = 0;
    for (int k = 0; k < kDuts; ++k) {
      if (!(active & (1u << k))) continue;
      for (int p = 0; p < kParts; ++p) {
        if (!IsPartitionUsed(p) || m_dataSize[p] == 0) continue;
        const uint64_t last = SkipWalk(k, m_phyStart[p] + m_dataSize[p] - 1, 0);
        if (last < m_limit[p]) continue;
        char text[112];
        std::snprintf(text, sizeof text, "Partition %d does not fit before block %u with the bad blocks on Skt%u", p,
                      m_limit[p], SocketNumChange(static_cast<uint32_t>(k) + 1));
        if (SocketFail(k, text) == 0) result = 1;
        break;
      }
    }
    return result;
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    const int p = PartitionOf(logical);
    if (p < 0) {
      dbgprintf("blk = #%u, doesn't belongs to any partition!\n", logical);
      BBRaise(40, __LINE__, BB_SRC_FILE, nullptr);
    }
    BlockNumTranslate_Skip(m_phyStart[p] + logical - m_dataStart[p], phys, 0);
    const uint16_t active = ActiveDUTMaskGet();
    for (int k = 0; k < kDuts; ++k)
      if ((active & (1u << k)) && phys[k] >= m_dev_blocks) {
        dbgprintf("blk = #%u, dut = #%d, translated_block_nums#%u OVER RANGE as >= #%u blcks\n", logical, k, phys[k],
                  m_dev_blocks);
        BBRaise(40, __LINE__, BB_SRC_FILE, nullptr);
      }
  }

  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  // A read covers the partitions' data only (it starts at logical block 0
  // with no gaps): a block past it has no place to be read from.
  uint32_t NumBlocksReadGet() override {
    const uint32_t data = m_dataStart[kParts - 1] + m_dataSize[kParts - 1];
    const uint32_t n = NumBlocksProgGet();
    return data < n ? data : n;
  }

  bool IsPartitionUsed(uint32_t p) const { return p < kParts && m_phyStart[p] != kUnused; }

 private:
  // The lowest-numbered used partition whose data holds the logical block.
  int PartitionOf(uint32_t logical) const {
    for (int p = 0; p < kParts; ++p)
      if (IsPartitionUsed(p) && logical >= m_dataStart[p] && logical - m_dataStart[p] < m_dataSize[p]) return p;
    return -1;
  }

  uint32_t m_phyStart[kParts] = {};
  uint32_t m_dataStart[kParts] = {};
  uint32_t m_dataSize[kParts] = {};
  uint32_t m_limit[kParts] = {};  // the next partition's start, or the device's end
};

BB_SCHEME_REGISTER("MTK_MTD_MP", 0xD5, BBMgr_MTK_MTD_MP::Construct);
