// "Mixed style Multiple Partition" (0xCB): two fixed partitions. The code,
// image blocks 0-3, on device blocks 0-7; the file system, image blocks 4 on
// ("Phoenix FileSystem Partition Length" of them), from device block 8 to
// the end. Each skips the socket's bad blocks inside its own range.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kCodeBlocks = 4;  // image blocks of code
constexpr uint32_t kFsStart = 8;     // first device block of the file system
}  // namespace

class BBMgr_PhoenixSkipType : public BBMgr_PartitionBase<BBMgr_Skip> {
 public:
  BBMgr_PhoenixSkipType(BB_SCHEME_CTOR_PARAMS) : BBMgr_PartitionBase(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_PhoenixSkipType: construct\n");
  }
  ~BBMgr_PhoenixSkipType() override { dbgprintf("BBMgr_PhoenixSkipType: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_PhoenixSkipType>(params); }

  void Initialize() override {
    dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    if (m_dev_blocks <= kFsStart) BBRaise(553, __LINE__, kFile, "The device has no blocks after the code partition");
    PartitionsAllocate(2);
    MPFPartition& code = Part(0);
    code.start = 0;
    code.end = kFsStart - 1;
    code.length = kCodeBlocks;
    m_reserve[0] = kCodeBlocks;
    MPFPartition& fs = Part(1);
    fs.start = kFsStart;
    fs.end = m_dev_blocks - 1;
    fs.length = m_dev_blocks - m_blk_bad_max - kFsStart;  // the default
    if (m_blk_bad_max > m_dev_blocks - kFsStart) fs.length = 0;
    uint32_t v = 0;
    static const char* const kLength = "Phoenix FileSystem Partition Length";
    if (m_flashapi_p->SFValueGet(kLength, &v)) fs.length = v;
    // A longer file system would wrap the selection below.
    if (fs.length > m_dev_blocks - kFsStart)
      TableRefuse(__LINE__, kFile, kLength, "%u blocks do not fit in the %u blocks from block %u on", fs.length,
                  m_dev_blocks - kFsStart, kFsStart);
    for (uint32_t i = 0; i < 2; ++i) Part(i).size = Part(i).end - Part(i).start + 1;
    // Never more than the blocks the data leaves free: a socket with more
    // bad blocks than that would push its data past the device.
    const uint32_t spare = fs.size - fs.length;
    m_reserve[1] = spare < 20 || spare < m_blk_bad_max ? spare : m_blk_bad_max;

    const uint32_t data = kCodeBlocks + fs.length;  // image blocks 0 .. data - 1
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, b < data ? 1 : 0);
    m_flashapi_p->BlockEnableCommit();
    MapsAllocate();
    if (m_dev_word_size == 2)
      m_flashapi_p->EvtLogWrite(
          "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function under "
          "16bit mode.\n");
  }

  // A partition short of blocks is reported; the host's answer does not
  // stop the job and every socket keeps its map.
  int BadBlocksReadNotify() override {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r == 0) MapBlocks();
    return r;
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int HasSpecialBBmark() override { return 0; }

 protected:
  const char* ShortageFormat() const override { return "Not enough blocks in partition %d on skt %d \n"; }
  bool PartitionShort(int dut, uint32_t i) const override { return m_parts[i].bad[dut] > m_reserve[i]; }
  // The file system's image blocks follow the code's: logical 4 on.
  void DataRange(uint32_t i, uint64_t* first, uint64_t* end) const override {
    *first = i == 0 ? 0 : kCodeBlocks;
    *end = *first + m_parts[i].length;
  }
  void MapPartition(int dut, uint32_t i) override {
    const MPFPartition& p = m_parts[i];
    MapRun(dut, i == 0 ? p.start : p.start - kCodeBlocks, p.end, p.start);
  }

 private:
  uint32_t m_reserve[2] = {};
};

BB_SCHEME_REGISTER("Mixed style Multiple Partition", 0xCB, BBMgr_PhoenixSkipType::Construct);
