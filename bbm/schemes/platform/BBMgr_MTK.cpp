#include "bbm/schemes/platform/BBMgr_MTK.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
}  // namespace

BBMgr_MTK::BBMgr_MTK(BB_SCHEME_CTOR_PARAMS, const char* variantName) : BBMgr_MtkBase(BB_SCHEME_CTOR_ARGS) {
  if (variantName) {
    m_class_name = variantName;
    m_trace = false;
  }
  dbgprintf("%s: ctor\n", m_class_name);
}

BBMgr_MTK::~BBMgr_MTK() { dbgprintf("%s: dtor\n", m_class_name); }

void BBMgr_MTK::ReadPartition(int i) {
  const char* const kField[4] = {"Start", "Size", "CodeFlag", "MFlag"};
  uint32_t* const dst[4] = {&m_part_start[i], &m_part_size[i], &m_part_code_flag[i], &m_part_mflag[i]};
  for (int f = 0; f < 4; ++f) {
    char name[48];
    std::snprintf(name, sizeof name, "MTK Partition %d %s", i + 1, kField[f]);
    SFValueGetPrivate(name, dst[f], __LINE__, kFile);
  }
}

void BBMgr_MTK::Initialize() {
  BadBlockMgr::Initialize();
  if (m_page_size * m_dev_word_size < 512 || m_spare_sz_bytes < 16)
    BBRaise(552, __LINE__, kFile, "Pages of %u + %u bytes have no MTK spare layout", m_page_size * m_dev_word_size,
            m_spare_sz_bytes);
  // The older pair's large page is 2048 bus words.
  m_rule = {m_page_size == 2048, 2, true};
  if (m_rule.large && m_spare_sz_bytes < 64)
    BBRaise(552, __LINE__, kFile, "A 2048-word page needs 64 spare bytes, %u given", m_spare_sz_bytes);

  m_has_fs = false;
  m_FS_Start = m_dev_blocks;  // without a file-system partition the whole device is code area
  m_Codepart_num = m_region_num = m_logical_blk_num = 0;
  bool fsMet = false;
  uint32_t fsSize = 0;
  for (int i = 0; i < kParts; ++i) {
    ReadPartition(i);
    const uint32_t start = m_part_start[i];
    if (start != kUnused) {
      if (start > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Partition Address exceeds device size.");
      if (uint64_t(start) + m_part_size[i] > m_dev_blocks)
        BBRaise(553, __LINE__, kFile, "MTK Partition %d runs past the device end", i + 1);
    }
    if (m_part_code_flag[i] != 0 || fsMet) continue;
    fsMet = true;
    if (start != kUnused) {
      m_FS_Start = start;
      m_has_fs = true;
      fsSize = m_part_size[i];
      m_region_num = fsSize / MtkFsArea::kRegionBlocks;
      m_Codepart_num = uint32_t(i);
      m_logical_blk_num = FsLogicalCount(i);
    }
    Trace("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n", int(m_region_num),
              int(m_logical_blk_num), int(m_Codepart_num));
  }
  ReadSchemeSettings();

  m_code_end = 0;
  for (uint32_t i = 0; i < m_Codepart_num; ++i)
    if (m_part_start[i] != kUnused) m_code_end = std::max(m_code_end, m_part_start[i] + m_part_size[i]);
  m_fs_table.clear();
  if (m_has_fs) {
    if (m_code_end > m_FS_Start)
      BBRaise(553, __LINE__, kFile, "The code partitions overlap the file-system partition at block %u", m_FS_Start);
    if (uint64_t(m_logical_blk_num) > uint64_t(MtkFsArea::kUsable) * m_region_num)
      BBRaise(553, __LINE__, kFile, "%u file-system blocks do not fit in %u regions of %u usable blocks",
              m_logical_blk_num, m_region_num, MtkFsArea::kUsable);
    // The table follows the data and pattern blocks in the image.
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    const MtkImageReader reader(m_flashapi_p, uint64_t(m_img_blocks) * blockBytes);
    const uint64_t at = (uint64_t(m_FS_Start) + m_logical_blk_num + m_region_num) * blockBytes;
    if (!reader.Le32Array(at, m_logical_blk_num, m_fs_table))
      BBRaise(553, __LINE__, kFile, "The file-system table (%u entries at block %u) lies outside the image",
              m_logical_blk_num, m_FS_Start + m_logical_blk_num + m_region_num);
    if (!MtkTableAscends(m_fs_table))
      BBRaise(553, __LINE__, kFile, "The file-system table values must ascend without repeats");
  }

  MapsAlloc(m_blk_map);
  for (int d = 0; d < kDuts; ++d) {
    m_page_buf[d].assign(m_page_sz_bytes, 0xFF);
    m_BadBlksInRegion[d].assign(m_region_num, 0);
  }

  for (uint32_t i = 0; i < m_Codepart_num; ++i)
    if (m_part_start[i] < m_dev_blocks) m_flashapi_p->BlockEnableSet(1, m_part_start[i], 1);
  if (!m_has_fs) return;
  const uint32_t patterns = m_FS_Start + m_logical_blk_num;
  for (uint32_t r = 0; r < m_region_num; ++r) m_flashapi_p->BlockEnableSet(1, patterns + r, 1);
  // With the file system first there is no gap before it.
  uint32_t nBlk = m_code_end;
  for (; nBlk < m_FS_Start; ++nBlk) m_flashapi_p->BlockEnableSet(1, nBlk, 0);
  Trace("nBlk = %d, m_FS_Start = %d\n", int(nBlk), int(m_FS_Start));
  for (nBlk = patterns + m_region_num; nBlk < m_dev_blocks; ++nBlk) m_flashapi_p->BlockEnableSet(1, nBlk, 0);
  Trace("nBlk = %d, m_dev_blocks = %d\n", int(nBlk), int(m_dev_blocks));
  m_flashapi_p->BlockEnableCommit();
}

int BBMgr_MTK::BadBlocksReadNotify() {
  // The limit is taken unsigned, as the target counts it; Initialize keeps
  // the image blocks within the regions' usable ones.
  const uint64_t fsLimit = uint64_t(MtkFsArea::kUsable) * m_region_num - m_logical_blk_num;
  const uint32_t fsBlocks = m_has_fs ? MtkFsArea::kRegionBlocks * m_region_num : 0;
  return MapSockets(m_FS_Start, fsBlocks, fsLimit, [&](int d) -> const char* {
    const char* why = MapBlocks(d);
    if (!why) return nullptr;
    std::snprintf(m_why, sizeof m_why, "DUT%u: %s", unsigned(SocketNumChange(uint32_t(d) + 1)), why);
    return m_why;
  });
}

uint64_t BBMgr_MTK::SkipMap(int d, uint32_t* map, uint32_t first, uint32_t end, uint64_t phys) const {
  return first < end ? SkipMapRange(d, map, first, end - 1, uint32_t(std::min<uint64_t>(phys, kUnmapped))) : phys;
}

const char* BBMgr_MTK::MapCodeArea(int d, uint32_t* map) {
  SkipMap(d, map, 0, m_FS_Start, 0);
  return nullptr;
}

const char* BBMgr_MTK::MapBlocks(int d) {
  uint32_t* map = m_blk_map[d];
  if (const char* why = MapCodeArea(d, map)) return why;
  if (!m_has_fs) return nullptr;
  // Code blocks must stay below the file-system area; the unused gap
  // before it may not.
  for (uint32_t l = 0; l < m_FS_Start; ++l) {
    if (map[l] == kUnmapped || map[l] < m_FS_Start) continue;
    if (l < m_code_end) return "the code partitions run into the file-system area";
    map[l] = kUnmapped;
  }
  const std::vector<uint32_t> bad = SortedBad(d);
  const MtkFsArea area{m_FS_Start, m_region_num, m_logical_blk_num, m_FS_Start};
  if (const char* why = area.Map(bad.data(), uint32_t(bad.size()), m_fs_table, map, m_BadBlksInRegion[d].data()))
    return why;
  for (uint32_t r = 0; r < m_region_num; ++r) {
    Trace("m_BadBlksInRegion[%d][%d] = %d\n", d, int(r), int(m_BadBlksInRegion[d][r]));
    Trace("Make Pattern blk %d ==> %d\n", int(area.PatternLogical(r)), int(map[area.PatternLogical(r)]));
  }
  return nullptr;
}

void BBMgr_MTK::Finish(int d, DATA_MODE_E& mode, uint8_t** data) {
  mode = DATA_MODE_PER_DUT;
  data[d] = m_page_buf[d].data();
}

void BBMgr_MTK::SpareSet(int d, bool fs, uint32_t fsWord) {
  uint8_t* buf = m_page_buf[d].data();
  MtkSpareLayout1(buf, buf + PageMainBytes(), m_spare_sz_bytes, m_rule, fs, fsWord);
}

void BBMgr_MTK::PartitionTag(int k, uint8_t* p) const {
  if (m_part_mflag[k] == 1) std::memcpy(p, "ENFB", 4);
}

void BBMgr_MTK::PartitionList(int d, uint8_t* main, int first, int last) const {
  for (int k = first; k <= last; ++k) {
    // Bytes 0-7 of an entry are the image's; 8-11 the physical start
    // (little-endian, 0 for a partition that is no code partition), 12-15 its tag.
    uint8_t* e = main + 16 * (k - first);
    MtkPutLe32(e + 8, uint32_t(k) < m_Codepart_num ? PhysOf(d, m_part_start[k]) : 0);
    PartitionTag(k, e + 12);
  }
}

bool BBMgr_MTK::CodePageGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                            uint8_t** data) {
  if (block != m_part_start[1] || page != m_pages_per_blk - 1) return false;
  for (int d = 0; d < kDuts; ++d) {
    uint8_t* main = Begin(d);
    PartitionList(d, main, 1, 10);
    MtkPutLe16(main + 160, m_Codepart_num - 1);  // 16-bit little-endian count
    SpareSet(d, false, 0);
    Finish(d, mode, data);
  }
  return true;
}

void BBMgr_MTK::BlockTablePage(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                               uint8_t** data) {
  for (uint32_t i = 0; i < m_Codepart_num; ++i) {
    if (m_part_start[i] != block || m_part_mflag[i] != 1 || m_part_code_flag[i] != 1) continue;
    const uint32_t n = m_page_size / 4;  // entries per page
    const uint64_t first = uint64_t(page) * n;
    if (first > m_part_size[i]) return;
    const uint32_t entries = uint32_t(std::min<uint64_t>(n, m_part_size[i] - first));
    for (int d = 0; d < kDuts; ++d) {
      uint8_t* main = Begin(d);
      // Entry e: the physical block of logical Start + 1 + first + e, 32-bit little-endian.
      for (uint32_t e = 0; e < entries; ++e) MtkPutLe32(main + 4 * e, PhysOf(d, uint64_t(block) + 1 + first + e));
      SpareSet(d, false, 0);
      Finish(d, mode, data);
    }
    return;
  }
}

void BBMgr_MTK::PatternPage(uint32_t block, DATA_MODE_E& mode, uint8_t** data) {
  const uint32_t r = block - (m_FS_Start + m_logical_blk_num);
  for (int d = 0; d < kDuts; ++d) {
    const uint32_t c = m_BadBlksInRegion[d][r] + MtkFsArea::kReserve;
    uint8_t* main = Begin(d);
    MtkPutLe32(main + 64, c);
    MtkPutLe32(main + 320, c);
    Trace("m_BadBlksInRegion[%d][%d] = %d (%d)\n", d, int(r), int(m_BadBlksInRegion[d][r]), int(c));
    SpareSet(d, true, c);
    Finish(d, mode, data);
  }
}

void BBMgr_MTK::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  SourceSet(block, page);
  if (block == 0 && page == 0) {
    // Boot table: in each 64-byte piece of bytes 0-511, bytes 50-61 hold the
    // low 16 bits of the physical blocks of logical 1..6 (little-endian), 0
    // past partition index 0.
    for (int d = 0; d < kDuts; ++d) {
      uint8_t* main = Begin(d);
      uint16_t values[6];
      for (uint32_t l = 1; l <= 6; ++l) values[l - 1] = uint16_t(l < m_part_size[0] ? PhysOf(d, l) : 0);
      MtkBootTable(main, values);
      SpareSet(d, false, 0);
      Finish(d, mode, data);
    }
  } else if (block < m_FS_Start) {
    if (!CodePageGet(block, page, mode, data)) BlockTablePage(block, page, mode, data);
  } else if (m_has_fs && page == 0 && block - (m_FS_Start + m_logical_blk_num) < m_region_num &&
             block >= m_FS_Start + m_logical_blk_num) {
    PatternPage(block, mode, data);
  }
  DropUnmapped(block, mode, data);
}

BB_SCHEME_REGISTER("MTK File Trans format", 0x63, BBMgr_MTK::Construct);
