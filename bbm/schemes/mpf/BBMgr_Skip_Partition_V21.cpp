// "Skip with Partition V21 style": the SMP partitions, and inside the
// partition that holds the whole special range ("SWP: Special Range Start
// Block" .. "End Block", default 509 .. 3708, an even number of blocks) the
// data is placed two blocks at a time on pairs of good blocks.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_Skip_Partition.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_SkipMPF_V21 : public BBMgr_SkipMPF {
 public:
  BBMgr_SkipMPF_V21(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_SkipMPF_V21() override { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SkipMPF_V21>(params); }

 protected:
  void ReadExtraSettings() override {
    m_swp_start = 509;
    m_swp_end = 3708;
    m_flashapi_p->SFValueGet("SWP: Special Range Start Block", &m_swp_start);
    m_flashapi_p->SFValueGet("SWP: Special Range End Block", &m_swp_end);
    if ((m_swp_end - m_swp_start + 1) % 2 != 0)
      BBRaise(553, __LINE__, kFile, "The special Range must have even number of blocks!");
  }
  // A skipped pair costs two blocks of reserve: the socket is short when
  // the last data block would fall past the partition's end.
  bool PartitionShort(int dut, uint32_t i) const override {
    if (BBMgr_SkipMPF::PartitionShort(dut, i)) return true;
    const MPFPartition& p = m_parts[i];
    return Pairs(p) && p.length > 0 && Walk(dut, p, nullptr) > p.end;
  }
  void MapPartition(int dut, uint32_t i) override {
    const MPFPartition& p = m_parts[i];
    if (Pairs(p))
      Walk(dut, p, Map(dut));
    else
      BBMgr_SkipMPF::MapPartition(dut, i);
  }

 private:
  bool Pairs(const MPFPartition& p) const { return p.start <= m_swp_start && m_swp_end <= p.end; }
  bool Bad(int dut, uint64_t b) const { return b < m_dev_blocks && BlockListed(dut, static_cast<uint32_t>(b)); }
  // Lays logical start .. end out (into map when given); returns the
  // physical block of the partition's last data block.
  uint64_t Walk(int dut, const MPFPartition& p, uint32_t* map) const {
    uint64_t m = p.start, lastData = 0;
    const uint64_t lastDataLogical = uint64_t(p.start) + p.length - 1;
    auto put = [&](uint64_t k, uint64_t phys) {
      if (map) map[k] = phys < m_dev_blocks ? static_cast<uint32_t>(phys) : BBBlockMaps::kUnmapped;
      if (k == lastDataLogical) lastData = phys;
    };
    for (uint64_t k = p.start; k <= p.end;) {
      if (k >= m_swp_start && k + 1 <= m_swp_end) {
        while (Bad(dut, m) || Bad(dut, m + 1)) m += 2;
        put(k, m);
        put(k + 1, m + 1);
        k += 2;
        m += 2;
      } else {
        m = NextGoodBlock(dut, m);
        put(k, m);
        ++k;
        ++m;
      }
    }
    return lastData;
  }

  uint32_t m_swp_start = 509;
  uint32_t m_swp_end = 3708;
};

BB_SCHEME_REGISTER("Skip with Partition V21 style", 0xD7, BBMgr_SkipMPF_V21::Construct);
