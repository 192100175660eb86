// "BroadCom XOR Remapping": the QMP-16 layout in the address space the
// target sees through its remapping: a system block's byte address plus a
// start offset, with the bits of 0x1FC00000 flipped, is the device's. Bad
// blocks are turned into system blocks, skipped there, and every mapped
// system block turned back into a device block.
#include <algorithm>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint64_t kFlip = 0x1FC00000u;
constexpr uint64_t kWindow = 0x20000000u;  // 512 MiB: the remapped window
}  // namespace

class BBMgr_BH200_Broadcom : public BBMgr_QualcommMPF {
 public:
  BBMgr_BH200_Broadcom(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_BH200_Broadcom() override {
    dbgprintf("BBMgr_BH200_Broadcom: dtor\n");
    m_sys_bad.Release(m_flashapi_p);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_BH200_Broadcom>(params); }

  void Initialize() override {
    BBMgr_QualcommMPF::Initialize();
    StartOffsetSet();
    dbgprintf("m_dev_blocks = %u, m_dwStartOffset = 0x%4X\n", m_dev_blocks, unsigned(m_dwStartOffset));
    for (uint32_t i = 0; i < m_num_parts; ++i)
      if (m_parts[i].Used() && uint64_t(m_parts[i].start) * BlockBytes() >= kWindow)
        TableRefuse(__LINE__, kFile, SettingName(i, kStart), "block %u lies beyond the remapped 512 MiB", m_parts[i].start);
    if (!m_sys_bad.Allocate(m_flashapi_p, m_dev_blocks))
      BBRaise(545, __LINE__, kFile, "Out of host memory for the converted bad-block lists");
  }

  int BadBlocksReadNotify() override {
    if (!m_sys_bad.Map(0)) return BBMgr_QualcommMPF::BadBlocksReadNotify();
    // The converted lists first: the partition checks count in them.
    StartOffsetSet();
    for (int d = 0; d < kDuts; ++d) {
      uint32_t* sys = m_sys_bad.Map(d);
      const uint32_t n = m_bad_blk_listed[d] < m_dev_blocks ? m_bad_blk_listed[d] : m_dev_blocks;
      for (uint32_t k = 0; k < n; ++k) sys[k] = ToSystem(m_bad_blk_list[d][k].block);
      std::sort(sys, sys + n);
      m_sys_listed[d] = n;
    }
    return BBMgr_QualcommMPF::BadBlocksReadNotify();
  }

  uint32_t ToDevice(uint64_t s) const {
    const uint64_t b = BlockBytes();
    return static_cast<uint32_t>(((s * b + m_dwStartOffset) ^ kFlip) / b);
  }
  uint32_t ToSystem(uint64_t d) const {
    const uint64_t b = BlockBytes();
    return static_cast<uint32_t>((((d * b) ^ kFlip) - m_dwStartOffset) / b);
  }

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on DUT%d \n"; }
  void CheckPageSize() override {}
  void BuildMarkArray() override {}
  int HasSpecialBBmark() override { return 0; }

  bool PartitionShort(int dut, uint32_t i) const override {
    const MPFPartition& p = m_parts[i];
    const uint32_t* sys = const_cast<BBBlockMaps&>(m_sys_bad).Map(dut);
    const uint32_t n = m_sys_listed[dut];
    const uint32_t c = uint32_t(std::upper_bound(sys, sys + n, p.end) - std::lower_bound(sys, sys + n, p.start));
    return c > p.size - p.length;
  }

  // The skip walk over system blocks; each one turned into its device block.
  void MapPartition(int dut, uint32_t i) override {
    const MPFPartition& p = m_parts[i];
    uint32_t* map = Map(dut);
    const uint32_t* sys = m_sys_bad.Map(dut);
    const uint32_t n = m_sys_listed[dut];
    uint32_t k = uint32_t(std::lower_bound(sys, sys + n, p.start) - sys);
    uint64_t s = p.start;
    for (uint64_t l = p.start; l <= p.end; ++l, ++s) {
      while (k < n && sys[k] == s) ++s, ++k;
      map[l] = s < m_dev_blocks ? ToDevice(s) : BBBlockMaps::kUnmapped;
    }
  }

 private:
  uint64_t BlockBytes() const { return uint64_t(m_page_size) * m_dev_word_size * m_pages_per_blk; }

  // The offset follows the device size; only sizes on which every system
  // block reaches a device block are served (128 MiB, 256 MiB, multiples
  // of 512 MiB below 4 GiB, blocks of at most 4 MiB).
  void StartOffsetSet() {
    const uint64_t b = BlockBytes(), size = b * m_dev_blocks;
    m_dwStartOffset = size <= 0x8000000u ? 0x18000000u : size <= 0x10000000u ? 0x10000000u : 0;
    const bool served = b != 0 && b <= 0x400000u && (size == 0x8000000u || size == 0x10000000u ||
                                                     (size % kWindow == 0 && size < 0x100000000ull));
    if (!served)
      BBRaise(553, __LINE__, kFile,
              "XOR remapping needs a device of 128 MiB, 256 MiB or a multiple of 512 MiB, not %u blocks of %u bytes",
              m_dev_blocks, unsigned(b));
  }

  BBBlockMaps m_sys_bad;  // per DUT: the bad blocks as system blocks, ascending
  uint32_t m_sys_listed[kDuts] = {};
  uint32_t m_dwStartOffset = 0;
};

BB_SCHEME_REGISTER("BroadCom XOR Remapping", 0x56, BBMgr_BH200_Broadcom::Construct);
