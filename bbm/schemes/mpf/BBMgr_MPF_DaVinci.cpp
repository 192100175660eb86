// "MPF - Davinci": the 16 "QMP Partition" settings for a DaVinci boot ROM.
// Partitions 1 and 2 (the boot loaders) lie block for block: a bad block
// there is not skipped but left without data. Partitions 3-16 skip bad
// blocks. Image block 1 must carry the boot loader's signature.
#include <cstdarg>
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kBootParts = 2;  // partitions placed block for block
}  // namespace

class BBMgr_MPF_DaVinci : public BBMgr_QualcommMPF {
 public:
  BBMgr_MPF_DaVinci(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_MPF_DaVinci() override { dbgprintf("BBMgr_MPF_DaVinci: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MPF_DaVinci>(params); }

  // The boot ROM's test of page 0 of image block 1: a page whose bytes 1-3
  // are all non-zero and none of them ED AC A1 in its place is refused.
  static bool SignatureOk(const uint8_t* q) {
    return !(q[1] && q[2] && q[3] && q[1] != 0xED && q[2] != 0xAC && q[3] != 0xA1);
  }

  void Initialize() override {
    m_kernel_blk = 50;
    m_flashapi_p->SFValueGet("Kernel Block #", &m_kernel_blk);
    m_dbg_level = 1;
    m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &m_dbg_level);
    Log("BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d", __DATE__, __TIME__, int(m_kernel_blk),
        int(m_dbg_level));
    BBMgr_QualcommMPF::Initialize();
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical > m_dev_blocks - 1) BBRaise(552, __LINE__, kFile, "Wrong Block # Passed In");
    BBMgr_QualcommMPF::BlockNumTranslate(logical, phys);
  }

  int BadBlocksReadNotify() override {
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0 || !Map(0)) return r;
    r = MapBlocks();
    // Blocks outside the partitions translate to themselves.
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
      if (!InPartition(b))
        for (int d = 0; d < kDuts; ++d) Map(d)[b] = b;
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = kDuts - 1; s >= 0; --s)
      if (active & (1u << s))
        for (uint32_t n = 0; n < m_part_num; ++n) PrintPartitionTable(s, n);
    for (int s = kDuts - 1; s >= 0; --s) PrintMappedBlocks(s);
    // The host's answer to a shortage report counts (0 fails the job).
    return r;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_COMMON;
    if (block == 1 && page == 0 && block < m_kernel_blk && data[0] && !SignatureOk(data[0])) {
      const uint8_t* q = data[0];
      Log("Image does not have proper Signature- %2X %2X %2X %2X!", q[1], q[2], q[3], q[4]);
      BBRaise(552, __LINE__, kFile, "Signature missing in image.");
    }
    // A socket whose block for this one is bad gets no data there: below
    // the kernel block, and in the boot-loader partitions above it too
    // (their bad blocks are not skipped). Where a partition skips, the
    // translated block is good and nothing changes.
    uint32_t phys[kDuts];
    if (!m_blk_map.Translate(block, phys)) return;
    for (int d = 0; d < kDuts; ++d) {
      if (phys[d] >= m_dev_blocks || !BlockListed(d, phys[d])) continue;
      if (mode == DATA_MODE_COMMON) {
        for (int k = 1; k < kDuts; ++k) data[k] = data[0];
        mode = DATA_MODE_PER_DUT;
      }
      data[d] = nullptr;
      if (m_dbg_level && page == 0)
        Log("Device bad block igored DUT %x block#: %x", unsigned(kDuts - d), unsigned(block));
    }
  }

  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    uint32_t phys[kDuts];
    if (!m_blk_map.Translate(block, phys) || phys[dut] >= m_dev_blocks || !BlockListed(dut, phys[dut])) return nullptr;
    return "boot-loader area is block for block";
  }

  int BBMDisturbBlankCheck() override { return 1; }
  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int GetNumBlocksPreProg() override { return 0; }

 protected:
  void CheckPageSize() override {}

  void CheckTable() override {
    for (uint32_t i = 0; i < m_num_parts; ++i) {
      const MPFPartition& p = m_parts[i];
      if (p.end == MPFPartition::kUnused) continue;
      if (p.end > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
      if (p.end < p.start) BBRaise(553, __LINE__, kFile, "Partition Start address exceeds end address.");
      if (p.size < p.length) BBRaise(553, __LINE__, kFile, "Partition length exceeds partition size.");
      if (i > 0 && p.start <= m_parts[i - 1].end) BBRaise(553, __LINE__, kFile, "Partition overlap.");
    }
    m_part_num = 0;
    for (uint32_t i = 0; i < m_num_parts; ++i)
      if (m_parts[i].Used()) m_part_num = i + 1;
  }

  void SelectProgramBlocks() override {
    SelectNone();
    for (uint32_t i = 0; i < m_part_num; ++i) {
      const MPFPartition& p = m_parts[i];
      if (!p.Used()) continue;
      for (uint64_t b = p.start; b < p.DataEnd() && b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b), 1);
    }
    m_flashapi_p->BlockEnableCommit();
  }

  void AllocateMaps() override { MapsAllocate(553, __LINE__, kFile, "Malloc is not successful."); }

  bool PartitionShort(int dut, uint32_t i) const override {
    const MPFPartition& p = m_parts[i];
    m_short_boot = i < kBootParts;
    return m_short_boot ? p.bad[dut] >= p.size : p.bad[dut] > p.size - p.length;
  }
  const char* ShortageFormat() const override {
    return m_short_boot ? "Not enough good blocks in partition %d on DUT%d \n"
                        : "Not enough blocks in partition %d on DUT%d \n";
  }

  void MapPartition(int dut, uint32_t i) override {
    const MPFPartition& p = m_parts[i];
    if (i >= kBootParts) {
      BBMgr_QualcommMPF::MapPartition(dut, i);
      return;
    }
    uint32_t* map = Map(dut);
    uint32_t idx = 0;
    for (uint64_t b = p.start; b <= p.end; ++b) {
      map[b] = static_cast<uint32_t>(b);
      if (m_dbg_level > 1 && BlockListed(dut, static_cast<uint32_t>(b))) {
        while (idx < m_bad_blk_listed[dut] && m_bad_blk_list[dut][idx].block <= b) ++idx;
        Log("BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d", kDuts - dut, int(i), int(idx),
            int(b), int(b), int(p.end));
      }
    }
  }

  void BuildMarkArray() override {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      BBRaise(553, __LINE__, kFile, "device data width specified nither 16 nor 8!?");
    MarkFromSettings(64, true);
  }

 private:
  bool InPartition(uint32_t b) const {
    for (uint32_t i = 0; i < m_part_num; ++i)
      if (m_parts[i].Used() && b >= m_parts[i].start && b <= m_parts[i].end) return true;
    return false;
  }
  void PrintPartitionTable(int s, uint32_t n) {
    if (n == 0) Log("Skt P StartB EndB Size BB");
    const MPFPartition& p = m_parts[n];
    if (p.Used())
      Log("%3X %1X %4d %4d %4d %4d", unsigned(kDuts - s), unsigned(n), int(p.start), int(p.end), int(p.length),
          int(p.bad[s]));
  }
  void PrintMappedBlocks(int s) {
    for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) {
      const uint32_t b = m_bad_blk_list[s][i].block;
      const uint32_t m = b < m_dev_blocks ? Map(s)[b] : b;
      if (m != b)
        Log("SKT:%d, Blocks mapped %d --> %d", kDuts - s, int(b), int(m));
      else if (m_dbg_level > 1)
        Log("SKT:%d, Blocks mapped %d --> Not used", kDuts - s, int(b));
    }
  }
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  uint32_t m_part_num = 0;
  uint32_t m_kernel_blk = 50;
  uint32_t m_dbg_level = 1;
  mutable bool m_short_boot = false;  // the partition PartitionShort last looked at is a boot one
};

void BBMgr_MPF_DaVinci::Log(const char* fmt, ...) {
  char text[100];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  m_flashapi_p->EvtLogWrite(text);
}

BB_SCHEME_REGISTER("MPF - Davinci", 0x11C, BBMgr_MPF_DaVinci::Construct);
