// "MTK NAND FDM 4.5": the File Trans layout with a fixed physical extent per
// code partition ("Max blocks"), "RESB" tags, a FOTA super block in the
// first block of partition 2 and, with "Version" 2, spare layout 2.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/BBMgr_MTK.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
}  // namespace

class BBMgr_MTK_FDM45 : public BBMgr_MTK {
 public:
  BBMgr_MTK_FDM45(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK(BB_SCHEME_CTOR_ARGS, "BBMgr_MTK_FDM45") {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MTK_FDM45>(params); }

 protected:
  void ReadPartition(int i) override {
    const char* const kField[5] = {"Start", "Size", "CodeFlag", "MRFlag", "Max blocks"};
    uint32_t* const dst[5] = {&m_part_start[i], &m_part_size[i], &m_part_code_flag[i], &m_part_mflag[i],
                              &m_part_max_blocks[i]};
    for (int f = 0; f < 5; ++f) {
      char name[48];
      std::snprintf(name, sizeof name, "MTK Partition %d %s", i + 1, kField[f]);
      SFValueGetPrivate(name, dst[f], __LINE__, kFile);
    }
  }

  // From the first partition placed by its predecessor's extent on, the
  // blocks between the partitions are not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!FileTransTables()) {
      const int e = ExtentEnd(), s = ExtentStart(e);
      for (int p = s + 1; s != e && p <= e; ++p) {
        const uint32_t from = m_part_start[p - 1] + m_part_size[p - 1];
        const uint32_t to = p < e ? m_part_start[p] : m_FS_Start;
        if (block >= from && block < to) {
          std::snprintf(m_unplaced_why, sizeof m_unplaced_why, "past the size of MTK Partition %d", p);
          *rule = {to - 1, m_unplaced_why};
          return true;
        }
      }
    }
    return BBMgr_MTK::UnplacedRuleGet(block, rule);
  }
  char m_unplaced_why[48] = {};

  void ReadSchemeSettings() override {
    SFValueGetPrivate("Version", &m_version, __LINE__, kFile);
    SFValueGetPrivate("Feature set", &m_feature_set, __LINE__, kFile);
    if (FileTransTables()) return;
    // The FOTA super block counts the code partitions from index 2 on.
    if (m_Codepart_num < 2)
      BBRaise(553, __LINE__, kFile, "The FOTA super block needs two code partitions before the file system, %u given",
              m_Codepart_num);
    // The extents follow one another: each partition after the previous one
    // and below the file system.
    const int e = ExtentEnd();
    for (int p = 1; p < e; ++p)
      if (uint64_t(m_part_start[p]) < uint64_t(m_part_start[p - 1]) + m_part_size[p - 1] ||
          uint64_t(m_part_start[p]) + m_part_size[p] > m_FS_Start)
        BBRaise(553, __LINE__, kFile, "MTK Partition %d overlaps its neighbours", p + 1);
    // From the first partition placed by its predecessor's extent on, only
    // the partitions have a place: the blocks between stay unprogrammed.
    const int s = ExtentStart(e);
    if (s == e) return;
    for (int p = s + 1; p <= e; ++p) {
      const uint32_t from = m_part_start[p - 1] + m_part_size[p - 1];
      const uint32_t to = p < e ? m_part_start[p] : m_FS_Start;
      for (uint32_t b = from; b < to; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    }
  }

  uint32_t FsLogicalCount(int i) const override { return m_part_max_blocks[i]; }

  const char* MapCodeArea(int d, uint32_t* map) override {
    if (FileTransTables()) return BBMgr_MTK::MapCodeArea(d, map);
    const int e = ExtentEnd();
    const int s = ExtentStart(e);
    SkipMap(d, map, 0, s == e ? m_FS_Start : m_part_start[s], 0);
    for (int p = s; p < e; ++p) {
      const int q = p - 1;
      const uint32_t qFirst = PhysOf(d, m_part_start[q]);
      const uint32_t qLast = PhysOf(d, uint64_t(m_part_start[q]) + (m_part_size[q] ? m_part_size[q] - 1 : 0));
      if (qFirst == kUnmapped || qLast == kUnmapped) return "a code partition runs past the device end";
      uint64_t first = uint64_t(qLast) + 1;
      if (m_part_max_blocks[q]) {
        first = uint64_t(qFirst) + m_part_max_blocks[q];
        // The previous partition with its bad blocks must fit its extent.
        if (m_part_size[q] && qLast >= first) return "a code partition outgrows its Max blocks extent";
      }
      SkipMap(d, map, m_part_start[p], m_part_start[p] + m_part_size[p], first);
    }
    return nullptr;
  }

  bool CodePageGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                   uint8_t** data) override {
    if (block != m_part_start[1]) return false;
    if (FileTransTables()) {
      if (page != m_pages_per_blk - 1) return false;
      for (int d = 0; d < kDuts; ++d) {
        uint8_t* main = Begin(d);
        PartitionList(d, main, 1, 10);
        MtkPutLe32(main + 160, m_Codepart_num - 1);
        SpareSet(d, false, 0);
        Finish(d, mode, data);
      }
      return true;
    }
    if (page > 2) return false;
    for (int d = 0; d < kDuts; ++d) {
      uint8_t* main = Begin(d);
      if (page == 0) {
        // The header text alone; the image's spare stays.
        std::memcpy(main, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        Finish(d, mode, data);
        continue;
      }
      if (page == 1) {
        PartitionRecords(d, main);
      } else {
        PartitionList(d, main, 2, 11);
        MtkPutLe32(main + 160, m_Codepart_num - 2);
      }
      SpareSet(d, false, 0);
      Finish(d, mode, data);
    }
    return true;
  }

  void SpareSet(int d, bool fs, uint32_t fsWord) override {
    if (m_version != 2) return BBMgr_MTK::SpareSet(d, fs, fsWord);
    uint8_t* buf = m_page_buf[d].data();
    MtkSpareLayout2(buf, buf + PageMainBytes(), Rule(), fs);
  }

  void PartitionTag(int k, uint8_t* p) const override {
    if (m_part_mflag[k] == 1) std::memcpy(p, "ENFB", 4);
    if (m_part_mflag[k] == 2) std::memcpy(p, "RESB", 4);
  }

 private:
  bool FileTransTables() const { return m_feature_set & 1u; }

  // The first partition from index 2 on that is no used code partition.
  int ExtentEnd() const {
    int e = 2;
    while (e < kParts && m_part_code_flag[e] == 1 && m_part_start[e] != kUnused) ++e;
    return e;
  }

  // The first partition from index 2 on with an extent, or e.
  int ExtentStart(int e) const {
    int s = 2;
    while (s < e && m_part_max_blocks[s] == 0) ++s;
    return s;
  }

  // FOTA page 1, little-endian words of physical blocks: count of code
  // partitions from index 2 at 4, 12-byte records (first, last, end of
  // extent) of indices 2-11 at 8 and 12-15 at 144, FF at 128-143, zero at
  // 192-267, the sum of the 67 words before it at 268.
  void PartitionRecords(int d, uint8_t* main) const {
    MtkRecord records[14] = {};
    for (int k = 2; k < kParts; ++k) {
      if (uint32_t(k) >= m_Codepart_num) continue;
      const uint32_t first = PhysOf(d, m_part_start[k]);
      const uint32_t last = PhysOf(d, uint64_t(m_part_start[k]) + (m_part_size[k] ? m_part_size[k] - 1 : 0));
      records[k - 2] = {true, first, last, m_part_max_blocks[k] ? first + m_part_max_blocks[k] - 1 : last};
    }
    uint8_t slot[16];
    std::memset(slot, 0xFF, sizeof slot);
    MtkRecordsPage(main, m_Codepart_num - 2, records, slot);
  }

  uint32_t m_part_max_blocks[kParts] = {};
  uint32_t m_version = 0;
  uint32_t m_feature_set = 0;
};

BB_SCHEME_REGISTER("MTK NAND FDM 4.5", 0x9D, BBMgr_MTK_FDM45::Construct);
