// "Harman Multiple Partition V2 style": the Harman partitions, where
// partitions 5 on (of the run of used partitions from the first) carry a
// valid-page count, "QMP Partition n validpagecnt". In a partition's last
// data block the pages after page (count - (Length - 1) x pages per block)
// are left erased; that page itself is still programmed, as the target's
// loader expects. A count below the earlier blocks' pages wraps and keeps
// every page. Reads serve every page from the image.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_HarmanMPF.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_HarmanMPF_V2 : public BBMgr_HarmanMPF {
 public:
  static constexpr uint32_t kFirstCounted = 4;  // partition 5, from 0

  BBMgr_HarmanMPF_V2(BB_SCHEME_CTOR_PARAMS) : BBMgr_HarmanMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_HarmanMPF_V2() override { dbgprintf("BBMgr_HarmanMPF_V2: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_HarmanMPF_V2>(params); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    for (uint32_t i = kFirstCounted; i < m_used_cnt; ++i) {
      const MPFPartition& p = Partition(i);
      if (p.length == 0 || block != p.start + p.length - 1) continue;
      const uint32_t keep = m_valid_pages[i] - (p.length - 1) * m_pages_per_blk;
      if (keep < page && page < m_pages_per_blk) {
        mode = DATA_MODE_COMMON;
        for (int k = 0; k < kDuts; ++k) data[k] = nullptr;
        return;
      }
    }
    BBMgr_HarmanMPF::PageDataGet(block, page, mode, data, info);
  }
  // The last data block's pages past the valid-page count stay erased.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    for (uint32_t i = kFirstCounted; i < m_used_cnt; ++i) {
      const MPFPartition& p = Partition(i);
      if (p.length == 0 || block != p.start + p.length - 1) continue;
      std::snprintf(m_count_why, sizeof m_count_why, "pages past QMP Partition %u validpagecnt", i + 1);
      *rule = {block, m_count_why};
      return true;
    }
    return BBMgr_HarmanMPF::UnplacedRuleGet(block, rule);
  }

 protected:
  void CheckTable() override {
    BBMgr_HarmanMPF::CheckTable();
    m_used_cnt = 0;
    while (m_used_cnt < m_num_parts && Partition(m_used_cnt).Used()) ++m_used_cnt;
    for (uint32_t i = kFirstCounted; i < m_used_cnt; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", i + 1);
      SFValueGetPrivate(name, &m_valid_pages[i], __LINE__, kFile);
    }
  }

 private:
  uint32_t m_valid_pages[kPartitions] = {};
  char m_count_why[64] = {};
  uint32_t m_used_cnt = 0;  // used partitions from the first up to the first unused
};

BB_SCHEME_REGISTER("Harman Multiple Partition V2 style", 0xDD, BBMgr_HarmanMPF_V2::Construct);
