// "Skip_iMX51_2Kpage": i.MX51 targets with 2048 + 64-byte pages. The image
// skips bad blocks from block 0 over the whole device; the partitions the
// job gives as main-area byte addresses ("SMP Partition n ...") only say
// which blocks carry data. Each socket gets its own two-bit bad-block table
// as page 0 of the last two blocks: the main copy ("Bbt0") in block N - 1,
// the mirror ("1tbB") in N - 2, with the controller's BCH-4 code.
//
// The table blocks stay on physical N - 1 and N - 2 (where the target looks
// for them): the skip never places data there, and a socket on which one
// of them is bad fails.
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/bbt/ecc/Imx51Bch.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMaxPartitions = 16;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr uint32_t kMaxBlocks = 2048;  // the stream's 512 bytes end where the signature starts

// Table page: stream byte j at page byte j (0..511); signature, version 0x01
// and 0xFF at 512..517, 518..519 0xFF; the BCH-4 code of bytes 0..519 at
// 520..527; the rest 0xFF. No byte exchange on a 16-bit bus.
constexpr TwoBitLayout kLayout = {kPageBytes, 512, 0, 0, kMaxBlocks};
constexpr uint32_t kCoded = 520;
}  // namespace

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
 public:
  BBMgr_Skip_iMX51_2Kpage(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
    m_main_bytes = m_dev_word_size * m_page_size;
    m_spare_bytes = m_dev_word_size * m_spare_size;
    uint32_t offset = 0;
    if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset)) {
      // StdNand takes the low 8 bits as a spare byte: anything else would
      // look for the mark outside the spare area.
      if (offset >= m_spare_bytes || offset > 0xFF)
        BBRaise(553, __LINE__, kFile, "Bad Block Marker Offset %u lies outside the %u spare bytes", offset,
                m_spare_bytes);
      m_bb_mark_offset = offset;
    } else {
      m_bb_mark_offset = 0;
    }
  }
  ~BBMgr_Skip_iMX51_2Kpage() override {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    if (m_tbl_buf) m_flashapi_p->MemFree(m_tbl_buf);
    for (auto* map : m_blk_map)
      if (map) m_flashapi_p->MemFree(map);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_iMX51_2Kpage>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    ReadPartitions();
    if (m_main_bytes != kMainBytes) {
      dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
      BBRaise(40, __LINE__, kFile, nullptr);
    }
    // The table page is 2048 + 64 bytes and its stream covers 2048 blocks.
    if (m_spare_bytes != kSpareBytes)
      BBRaise(553, __LINE__, kFile, "Skip_iMX51_2Kpage needs 64 spare bytes per page, not %u", m_spare_bytes);
    if (m_dev_blocks > kMaxBlocks || m_dev_blocks < 4)
      BBRaise(553, __LINE__, kFile, "Skip_iMX51_2Kpage: a table page covers 4 to %u blocks, not %u", kMaxBlocks,
              m_dev_blocks);
    const uint32_t reserve = m_blk_bad_max > 2 ? m_blk_bad_max : 2;
    m_data_blocks = reserve < m_dev_blocks ? m_dev_blocks - reserve : 0;
    CheckDataPlaceable();
    for (auto& map : m_blk_map) {
      if (!map) map = static_cast<uint32_t*>(SkipHostAlloc(m_flashapi_p, m_dev_blocks * 4u, "block maps", __LINE__, kFile, 553));
      for (uint32_t l = 0; l < m_dev_blocks; ++l) map[l] = l;  // in place until the power-up maps them
    }
    SelectBlocks();
    if (!m_tbl_buf)
      m_tbl_buf = static_cast<uint8_t*>(SkipHostAlloc(m_flashapi_p, kDuts * 2 * kPageBytes, "table pages", __LINE__, kFile, 553));
    if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "Not enough memory for the BCH tables");
    std::memset(m_tbl_buf, 0xFF, kDuts * 2 * kPageBytes);
    for (int s = 0; s < kDuts; ++s) {
      twobit::PutSignature(Mirror(s), kLayout, true);
      twobit::PutSignature(Main(s), kLayout, false);
      Code(s);
    }
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    for (int s = 0; s < kDuts; ++s) phys[s] = m_blk_map[s][logical];
  }
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The table and its mirror, logical N - 1 and N - 2, built at power-up.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_dev_blocks - 1 - index; }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (page != 0 || block + 2 < m_dev_blocks || block >= m_dev_blocks) {
      BadBlockMgr::PageDataGet(block, page, mode, data, info);
      return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) data[s] = block == m_dev_blocks - 1 ? Main(s) : Mirror(s);
  }

  int BadBlocksReadNotify() override {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    const uint32_t n = m_dev_blocks;
    int result = 0;
    for (int s = 0; s < kDuts; ++s) {
      uint32_t* map = m_blk_map[s];
      for (uint32_t l = 0; l < n; ++l) map[l] = l;
      char text[112];
      text[0] = '\0';
      if (m_data_blocks) SkipMapRange(s, map, 0, m_data_blocks - 1, 0);
      // Data blocks the skip would put on a table block (or past the device)
      // have no room on this socket: only a block with data fails it.
      for (uint32_t l = 0; l < m_data_blocks; ++l) {
        if (map[l] < n - 2) continue;
        map[l] = l;
        if (!text[0] && m_flashapi_p->BlockEnableGet(1, l))
          std::snprintf(text, sizeof text, "Not enough good blocks for logical block %u on DUT%u", l,
                        SocketNumChange(uint32_t(s) + 1));
      }
      for (uint32_t t = n - 2; t < n && !text[0]; ++t)
        if (BlockListed(s, t))
          std::snprintf(text, sizeof text, "Bad block table block %u is bad on DUT%u", t,
                        SocketNumChange(uint32_t(s) + 1));
      if (text[0] && SocketFail(s, text) == 0) result = 1;
      BuildTables(s);
    }
    return result;
  }

 private:
  uint8_t* Mirror(int dut) const { return m_tbl_buf + uint32_t(dut) * 2 * kPageBytes; }  // page A
  uint8_t* Main(int dut) const { return Mirror(dut) + kPageBytes; }                     // page B

  void Code(int dut) {
    m_bch.Encode(Mirror(dut), Mirror(dut) + kCoded);
    m_bch.Encode(Main(dut), Main(dut) + kCoded);
  }

  void BuildTables(int dut) {
    uint8_t* a = Mirror(dut);
    uint8_t* b = Main(dut);
    std::memset(a, 0xFF, 512);
    std::memset(b, 0xFF, 512);
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) {
      const uint32_t blk = m_bad_blk_list[dut][i].block;
      if (blk >= m_dev_blocks) continue;
      twobit::SetBad(a, kLayout, blk);
      twobit::SetBad(b, kLayout, blk);
    }
    Code(dut);
  }

  // Byte addresses of the main area to blocks: Start and End rounded
  // inwards to whole blocks, Length up.
  void ReadPartitions() {
    SFValueGetPrivate("SMP Partition Number", &m_part_count, __LINE__, kFile);
    if (m_part_count == 0 || m_part_count > kMaxPartitions)
      BBRaise(553, __LINE__, kFile, "SMP Partition Number %u: 1 to %u partitions are supported", m_part_count,
              kMaxPartitions);
    const uint64_t blockMain = uint64_t(m_pages_per_blk) * m_main_bytes;
    if (blockMain == 0) BBRaise(553, __LINE__, kFile, "Blocks without main-area bytes");
    for (uint32_t i = 0; i < m_part_count; ++i) {
      char name[40];
      uint32_t start = 0, end = 0, length = 0;
      std::snprintf(name, sizeof name, "SMP Partition %u Start", i + 1);
      SFValueGetPrivate(name, &start, __LINE__, kFile);
      std::snprintf(name, sizeof name, "SMP Partition %u End", i + 1);
      SFValueGetPrivate(name, &end, __LINE__, kFile);
      std::snprintf(name, sizeof name, "SMP Partition %u Length", i + 1);
      SFValueGetPrivate(name, &length, __LINE__, kFile);
      const uint64_t s = start / blockMain;
      const uint64_t e1 = (uint64_t(end) + 1) / blockMain;  // End + 1 in blocks
      const uint64_t len = length / blockMain + (length % blockMain ? 1 : 0);
      if (e1 > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
      if (e1 <= s) BBRaise(553, __LINE__, kFile, "Partition %u: End Address lies before its first block", i + 1);
      if (len > e1 - s)
        BBRaise(553, __LINE__, kFile, "Partition %u: Length of %llu blocks exceeds its %llu blocks", i + 1,
                static_cast<unsigned long long>(len), static_cast<unsigned long long>(e1 - s));
      m_part_start[i] = uint32_t(s);
      m_part_end[i] = uint32_t(e1 - 1);
      m_part_length[i] = uint32_t(len);
    }
  }

  // Data in the logical blocks between the skip's range and the table
  // blocks could not be placed on any socket.
  void CheckDataPlaceable() {
    for (uint32_t i = 0; i < m_part_count; ++i) {
      const uint32_t first = m_part_start[i], last = m_part_start[i] + m_part_length[i];  // [first, last)
      if (last > m_data_blocks && first < m_dev_blocks - 2 && m_part_length[i])
        BBRaise(553, __LINE__, kFile,
                "Partition %u: data up to block %u, but the skip places only blocks below %u (the rest are the "
                "bad-block reserve and the two table blocks)",
                i + 1, last - 1, m_data_blocks);
    }
  }

  // Data blocks of each partition on, its reserve off; after the last
  // partition everything off but the two table blocks, which stay on even
  // inside a partition's reserve.
  // A partition's blocks past its Length and the blocks after the last
  // partition: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    for (uint32_t i = 0; i < m_part_count; ++i)
      if (block >= m_part_start[i] && block < uint64_t(m_part_start[i]) + m_part_length[i]) return false;
    auto span = [this](uint32_t i, uint32_t* first, uint32_t* last) {
      *first = m_part_start[i];
      *last = m_part_end[i];
      return true;
    };
    if (block >= m_dev_blocks - 2) return false;
    if (!PartitionGapRule(block, m_part_count, span, "SMP Partition ", 1, m_unplaced_why, sizeof m_unplaced_why, rule))
      return false;
    if (rule->last >= m_dev_blocks - 2) rule->last = m_dev_blocks - 3;
    return true;
  }
  char m_unplaced_why[64] = {};

  void SelectBlocks() {
    FlashProgAPI* api = m_flashapi_p;
    for (uint32_t i = 0; i < m_part_count; ++i) {
      const uint32_t dataEnd = m_part_start[i] + m_part_length[i];
      for (uint32_t b = m_part_start[i]; b < dataEnd; ++b) api->BlockEnableSet(1, b, 1);
      for (uint32_t b = dataEnd; b <= m_part_end[i]; ++b) api->BlockEnableSet(1, b, 0);
    }
    const uint32_t last = m_part_count - 1;
    uint32_t tail = m_part_end[last] + 1;
    if (m_part_start[last] + m_part_length[last] > tail) tail = m_part_start[last] + m_part_length[last];
    for (uint32_t b = tail; b < m_dev_blocks; ++b) api->BlockEnableSet(1, b, b >= m_dev_blocks - 2);
    // No block of these logical blocks: nothing of them is programmed.
    for (uint32_t b = m_data_blocks; b < m_dev_blocks - 2; ++b) api->BlockEnableSet(1, b, 0);
    api->BlockEnableSet(1, m_dev_blocks - 2, 1);
    api->BlockEnableSet(1, m_dev_blocks - 1, 1);
    api->BlockEnableCommit();
  }

  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t* m_blk_map[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_tbl_buf = nullptr;  // per DUT: mirror page (A), then main page (B)
  uint32_t m_part_start[kMaxPartitions] = {};
  uint32_t m_part_end[kMaxPartitions] = {};
  uint32_t m_part_length[kMaxPartitions] = {};
  uint32_t m_part_count = 0;
  uint32_t m_data_blocks = 0;  // logical blocks the skip places: 0 .. N - max(bad max, 2) - 1
  Imx51Bch m_bch{Imx51Bch::kT4};
};

BB_SCHEME_REGISTER("Skip_iMX51_2Kpage", 0xC5, BBMgr_Skip_iMX51_2Kpage::Construct);
