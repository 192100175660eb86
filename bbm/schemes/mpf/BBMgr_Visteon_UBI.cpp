// "BBM_Visteon_UBI": the 256 Visteon partitions, where those from
// "MTD1 Start block" on hold UBI volumes. A UBI partition may lose blocks
// to bad blocks without failing the socket: its data blocks that find no
// good block up to the partition's end are left out on that socket (and
// logged). Partitions below the MTD1 start, or all of them when it is not
// given, keep the reserve test. No logical block is placed past its
// partition's end on any socket; from the MTD1 start on, each one left out
// goes to the debug port.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_Visteon.h"
#include "platform/ose.h"

class BBMgr_Visteon_UBI : public BBMgr_Visteon {
 public:
  BBMgr_Visteon_UBI(BB_SCHEME_CTOR_PARAMS) : BBMgr_Visteon(BB_SCHEME_CTOR_ARGS) {
    m_drop_unplaced = true;
    m_dtor_text = nullptr;
  }
  ~BBMgr_Visteon_UBI() override { dbgprintf("BBMgr_Visteon_UBI: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Visteon_UBI>(params); }

  void Initialize() override {
    BBMgr_Visteon::Initialize();
    // The gap steps, from the top partition down.
    for (uint32_t n = PartitionCount(); n-- > 0;) {
      const bool used = Partition(n).Used();
      if (used && n + 1 != PartitionCount()) dbgprintf("PassCCCCC\n");
      if (used ? n == 0 : n > 0 && Partition(n - 1).Used())
        dbgprintf("m_dwPad[%d]=%x\n", static_cast<int>(n), static_cast<unsigned>(Partition(n).gap));
    }
    for (int n = 0; n < 4; ++n) {
      char name[24];
      std::snprintf(name, sizeof name, "MTD%d Start block", n + 1);
      if (m_flashapi_p->SFValueGet(name, &m_mtd_start[n]))
        dbgprintf("m_MTD%d_StartBLK=%x\n", n + 1, static_cast<unsigned>(m_mtd_start[n]));
    }
  }

 protected:
  bool PartitionShort(int dut, uint32_t i) const override {
    return !Ubi(i) && BBMgr_Visteon::PartitionShort(dut, i);
  }
  void MapPartition(int dut, uint32_t i) override {
    const MPFPartition& p = Partition(i);
    uint32_t* map = Map(dut);
    uint64_t phys = p.start;
    for (uint64_t l = p.start; l <= p.end; ++l, ++phys) {
      phys = NextGoodBlock(dut, phys);
      if (phys > p.end) {
        if (phys >= m_mtd_start[0]) dbgprintf("m_dwBlockMap[3][%x]=%x\n", static_cast<unsigned>(l), 0xFFFFFFFFu);
        continue;
      }
      map[l] = static_cast<uint32_t>(phys);
    }
  }
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    if (block >= m_dev_blocks || Map(dut)[block] < m_dev_blocks) return nullptr;
    for (uint32_t i = 0; i < PartitionCount(); ++i) {
      const MPFPartition& p = Partition(i);
      if (p.Used() && block >= p.start && block <= p.end)
        return Ubi(i) ? "no good block left in UBI partition" : nullptr;
    }
    return nullptr;
  }

 private:
  // Without an MTD1 start no partition holds UBI volumes.
  bool Ubi(uint32_t i) const { return m_mtd_start[0] != 0 && Partition(i).start >= m_mtd_start[0]; }

  uint32_t m_mtd_start[4] = {};  // "MTD1 Start block" .. "MTD4 Start block"
};

BB_SCHEME_REGISTER("BBM_Visteon_UBI", 0x114, BBMgr_Visteon_UBI::Construct);
