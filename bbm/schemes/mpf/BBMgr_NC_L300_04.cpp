// "NComputing L300 0.4": the QMP v2.1 settings, where partition 0 is copied
// block for block (image block L to device block L - offset; a block bad
// on a socket is left out there and the blocks after it do not move) and
// the partitions from 1 on skip bad blocks from Start - offset on. Block 7
// must be good on every socket (tested once per used partition from 1 on).
// On a x16 device "BB Mark position" names the spare word itself.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF_21.h"
#include "platform/ose.h"

class BBMgr_NC_L300_04 : public BBMgr_QualcommMPF_21 {
 public:
  BBMgr_NC_L300_04(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
    m_drop_unplaced = true;
  }
  ~BBMgr_NC_L300_04() override { dbgprintf("BBMgr_NC_L300_04: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_NC_L300_04>(params); }

 protected:
  int PartitionCheck(int dut, uint32_t i) override {
    if (i == 0) return 0;  // partition 0 has no reserve
    int r = BBMgr_QualcommMPF_21::PartitionCheck(dut, i);
    if (BlockListed(dut, kRequiredGood))
      r |= FailSocket(dut, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(dut + 1u)));
    return r;
  }
  // From partition 1 on the walk starts at Start - offset and passes the
  // bad blocks there too: they take reserve blocks as well, or the data
  // would run past End unreported.
  bool PartitionShort(int dut, uint32_t i) const override {
    const MPFPartition& p = Partition(i);
    const uint32_t from = p.start > m_data_offset_blks ? p.start - m_data_offset_blks : 0;
    return ListedInRange(dut, from, p.end) > p.size - p.length;
  }
  void MapPartition(int dut, uint32_t i) override {
    const MPFPartition& p = Partition(i);
    const uint32_t o = m_data_offset_blks;
    uint32_t* map = Map(dut);
    // Logical blocks whose device block would lie before block 0 stay unmapped.
    const uint32_t first = p.start > o ? p.start : o;
    if (i != 0) {
      MapRun(dut, first, p.end, first - o);
      return;
    }
    for (uint64_t l = first; l <= p.end; ++l) {
      const uint32_t b = static_cast<uint32_t>(l - o);
      if (!BlockListed(dut, b)) map[l] = b;
    }
  }
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    const MPFPartition& p = Partition(0);
    if (!p.Used() || block < p.start || block > p.end || block >= m_dev_blocks || Map(dut)[block] < m_dev_blocks)
      return nullptr;
    return "partition 0 is block for block";
  }
  void BuildMarkArray() override {
    static const char* const kPos = "BB Mark position";
    const uint16_t code = MarkAllCode();
    MarkAllocate(64);
    const uint32_t def = m_page_size == 512 && m_dev_word_size == 1 ? 5 : 0;
    uint32_t pos = def;
    m_flashapi_p->SFValueGet(kPos, &pos);
    MarkSet(def, code, kPos);
    MarkSet(pos, code, kPos);
  }

 private:
  static constexpr uint32_t kRequiredGood = 7;
};

BB_SCHEME_REGISTER("NComputing L300 0.4", 0xB6, BBMgr_NC_L300_04::Construct);
