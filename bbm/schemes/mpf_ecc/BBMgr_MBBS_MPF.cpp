// "Multi bad block scheme multi partition style" (0xF3): the ALG_MBBS
// partitions in three block groups, split by "ALG_MBBS: BBS 0 partition"
// (B0, default 0) and "ALG_MBBS: BBS 1 partition" (B1, default 1):
//  - partitions 0 .. B0 in place: good blocks keep their numbers, a bad
//    block's data is left out on that socket;
//  - B0 + 1 .. B1 in pairs from each start: a pair is written only when both
//    its blocks are good (an odd size takes the block after the end);
//  - the rest skip their bad blocks inside the partition.
// The mark array comes from "Special BB Mark Valid", "Bad Block Marker
// Offset" and "Bad Block Mark Masks".
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/MbbsPartitions.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_MBBS_MPF : public BBMgr_MbbsBase {
 public:
  using BBMgr_MbbsBase::BBMgr_MbbsBase;
  ~BBMgr_MBBS_MPF() override { dbgprintf("BBMgr_MBBS_MPF: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MBBS_MPF>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    ReadMbbsPartitions(false);
    m_bbs_last[0] = ReadBbs(0);
    m_bbs_last[1] = ReadBbs(1);
    m_flashapi_p->BlockEnableCommit();
    SelectProgramBlocks();
    MapsAllocate();
    BadTablesAllocate();
    if (!m_special_bbmark_p) {
      const uint32_t bytes = m_mainarea_sz_bytes;
      if (bytes != 512 && bytes != 2048 && bytes != 4096) BBRaise(553, __LINE__, kFile, "Page Size is not supported");
      MarkFromSettings(MarkEntriesInSpare(m_spare_size * m_dev_word_size));
    }
  }

  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

 protected:
  const char* GroupDropWhy(uint32_t i) const override {
    if (i <= m_bbs_last[0]) return kInPlaceWhy;
    return i <= m_bbs_last[1] ? "pair with a bad block left out" : nullptr;
  }
  int MapSocket(int dut) override {
    const uint32_t b0 = m_bbs_last[0];
    // A group 2 that ends before group 1 is empty; group 3 starts after both.
    const uint32_t b1 = m_bbs_last[1] > b0 ? m_bbs_last[1] : b0;
    int r = MapGroupInPlace(dut, 0, b0, 0);
    if (MapGroupPairs(dut, b0 + 1, b1)) r = 1;
    if (MapGroupSkip(dut, b1 + 1)) r = 1;
    return r;
  }

 private:
  int MapGroupPairs(int dut, uint32_t first, uint32_t last) {
    uint32_t* map = Map(dut);
    for (uint32_t a = first; a <= last && a < m_num_parts; ++a) {
      const MPFPartition& p = m_parts[a];
      if (!p.Used()) continue;
      bool any = false;
      const uint64_t end = uint64_t(p.start) + p.size;
      for (uint64_t b = p.start; b < end; b += 2) {
        // The second block of a pair at the device's end does not exist:
        // the first is then taken alone.
        const bool second = b + 1 < m_dev_blocks;
        map[b] = BBBlockMaps::kUnmapped;
        if (second) map[b + 1] = BBBlockMaps::kUnmapped;
        if (!Good(dut, b) || (second && !Good(dut, b + 1))) continue;
        map[b] = uint32_t(b);
        if (second) map[b + 1] = uint32_t(b + 1);
        any = true;
      }
      if (!any) return PartitionFail(dut, a);
    }
    return 0;
  }

  uint32_t m_bbs_last[2] = {0, 1};
};

BB_SCHEME_REGISTER("Multi bad block scheme multi partition style", 0xF3, BBMgr_MBBS_MPF::Construct);
