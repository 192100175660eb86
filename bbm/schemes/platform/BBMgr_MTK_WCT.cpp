#include "bbm/schemes/platform/BBMgr_MTK_WCT.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr uint32_t kGroupsMax = 8;  // the next slots of a region's groups fill the table's last 16 bytes
const char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";

// A 16-bit little-endian field at byte `at` of a table that runs across
// pages; only its bytes inside the page from pageStart are written.
void PutTable16(uint8_t* main, uint64_t pageStart, uint32_t mainBytes, uint64_t at, uint32_t v) {
  for (int i = 0; i < 2; ++i)
    if (at + i >= pageStart && at + i < pageStart + mainBytes) main[at + i - pageStart] = uint8_t(v >> (8 * i));
}
}  // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(BB_SCHEME_CTOR_PARAMS, bool quiet) : BBMgr_MtkBase(BB_SCHEME_CTOR_ARGS) {
  m_trace = !quiet;
  m_unmapped_line = quiet ? kNoUnmappedLine : kUnmappedSocket0;
  Trace("BBMgr_MTK_WCT: ctor\n");
}

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
  Trace("BBMgr_MTK_WCT: dtor\n");
  MapsFree(m_list_index);
}

MtkImageReader BBMgr_MTK_WCT::Reader() const {
  // Values of an x16 image are taken after its byte pairs are exchanged.
  return MtkImageReader(m_flashapi_p, uint64_t(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes, m_dev_word_size == 2);
}

void BBMgr_MTK_WCT::ReadSettings() {
  auto opt = [&](const char* name) {
    uint32_t v = 0;
    if (!m_flashapi_p->SFValueGet(name, &v)) v = 0;
    return v;
  };
  m_fmd_version = opt("FMD Version");
  m_ecc_version = opt("ECC Version");
  m_Feature = opt("Feature set");
  m_map_table_offset = opt("Map Table Offset");
  Trace("m_Feature = 0x%4X\n", unsigned(m_Feature));
  Trace("FMD Version = 0x%4X\n", unsigned(m_fmd_version));
  m_has_fs = false;
  m_FS_Start_L = m_dev_blocks;
  m_FS_Start_P = m_FS_phys_blocks = 0;
  if ((m_Feature & 3) == 1) {
    const uint32_t ex = opt("Ex-Header Block");
    m_ex_header0 = ex & 0xFFFF;
    m_ex_header1 = ex >> 16;
    m_ex_addr = opt("Ex-Header Addr");
    Trace("m_ex_header0 = 0x%4X\n", unsigned(m_ex_header0));
    Trace("m_ex_header1 = 0x%4X\n", unsigned(m_ex_header1));
    Trace("m_ex_addr = 0x%4X\n", unsigned(m_ex_addr));
  } else {
    const uint32_t fs = opt("FielSystem Start Block");
    if (fs != kNone) {
      m_has_fs = true;
      m_FS_Start_L = fs;
      m_FS_Start_P = opt("FielSystem Start Physical Block");
      m_FS_phys_blocks = opt("FileSystem Physical number of Blocks");
    }
  }
  m_max_partitions = opt("Max Partitions");
  if (m_max_partitions == 0) BBRaise(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
  if (m_max_partitions > kParts)
    BBRaise(553, __LINE__, kFile, "Max Partitions is %u, at most %d are supported", m_max_partitions, kParts);
  const char* const kField[4] = {"Start", "Size", "Attribute", "Max Blks"};
  for (uint32_t i = 0; i < m_max_partitions; ++i) {
    uint32_t* const dst[4] = {&m_dwPartitionStartBlock[i], &m_dwPartitionSize[i], &m_dwPartitionAttribute[i],
                              &m_dwPartitionMaxblocks[i]};
    for (int f = 0; f < 4; ++f) {
      char name[48];
      std::snprintf(name, sizeof name, "MTK Partition %u %s", unsigned(i), kField[f]);
      *dst[f] = opt(name);
    }
    Trace("m_dwPartitionMaxblocks[%d] = %4X, MFlash = %X\n", int(i), unsigned(m_dwPartitionMaxblocks[i]),
              unsigned(m_dwPartitionAttribute[i] & 1));
    if (m_dwPartitionStartBlock[i] != kNone && m_dwPartitionStartBlock[i] > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Partition Address exceeds device size.");
  }
}

void BBMgr_MTK_WCT::CheckImageKinds() {
  if ((m_Feature & 3) != 1) return;
  for (uint32_t i = 0; i + 1 < m_num_code_partitions; ++i)
    if (m_dwPartitionAttribute[i] & kUImage) BBRaise(553, __LINE__, kFile, "U-Image is not the last code image");
}

bool BBMgr_MTK_WCT::LastIsSpecial() const {
  return m_num_code_partitions && (m_dwPartitionAttribute[m_num_code_partitions - 1] & kUImage);
}

void BBMgr_MTK_WCT::Initialize() {
  BadBlockMgr::Initialize();
  Trace("BBMgr_MTK_WCT: Initialize\n");
  const uint32_t mainBytes = m_page_size * m_dev_word_size;
  if (mainBytes < 512 || m_spare_sz_bytes < 16 || (mainBytes == 2048 && m_spare_sz_bytes < 64))
    BBRaise(552, __LINE__, kFile, "Pages of %u + %u bytes have no MTK spare layout", mainBytes, m_spare_sz_bytes);
  ReadSettings();
  const uint32_t format = m_Feature & 3;
  const bool fmd5 = m_fmd_version == kFmd5;
  // The WCT pair's large page is 2048 bytes; FMD 5 pages carry no file-system word.
  m_rule = {mainBytes == 2048, 4, !fmd5};

  m_num_code_partitions = CodePartsBeforeSearch(m_max_partitions);
  if (format == 1)
    for (uint32_t i = 0; i < m_max_partitions; ++i)
      if (m_dwPartitionAttribute[i] & kFsFirst) {
        m_num_code_partitions = i;
        m_has_fs = true;
        break;
      }
  m_num_fs_partitions = m_max_partitions - m_num_code_partitions;
  Trace("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n", int(m_max_partitions),
            int(m_num_code_partitions), int(m_num_fs_partitions));

  // The partitions must lie on the device, in order and apart.
  for (uint32_t i = 0; i < m_max_partitions; ++i) {
    const uint32_t s = m_dwPartitionStartBlock[i];
    if (s == kNone) BBRaise(553, __LINE__, kFile, "MTK Partition %u Start is not set", unsigned(i));
    if (uint64_t(s) + m_dwPartitionSize[i] > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "MTK Partition %u runs past the device end", unsigned(i));
    if (i && s < uint64_t(m_dwPartitionStartBlock[i - 1]) + m_dwPartitionSize[i - 1])
      BBRaise(553, __LINE__, kFile, "MTK Partition %u overlaps the one before it", unsigned(i));
  }
  if (m_num_code_partitions == 0 || m_dwPartitionSize[0] == 0)
    BBRaise(553, __LINE__, kFile, "The boot partition (MTK Partition 0) holds no block");
  if (format == 1 && !fmd5) BBRaise(553, __LINE__, kFile, "Format 1 does not use FMD 4 (FMD Version 0x%X)", m_fmd_version);
  // FMD 4 places code blocks only by formats 1 to 3: format 0 would leave
  // the boot partition without a block on every socket.
  if (format == 0 && !fmd5)
    BBRaise(553, __LINE__, kFile, "Format 0 places no code block with FMD 4 (FMD Version 0x%X)", m_fmd_version);
  if (m_has_fs && fmd5 && format != 1)
    BBRaise(553, __LINE__, kFile, "An FMD 5 file system needs format 1 (Feature set %u)", m_Feature);
  // The counts the list and space pages carry must not wrap.
  if (format != 0) {
    int limit, count;
    Counts(false, limit, count);
    const int need = format == 3 ? 2 : format == 2 ? 2 : 3;
    int sLimit = 0, sCount = 0;
    if (format != 3) Counts(true, sLimit, sCount);
    if (int(m_num_code_partitions) < need || count < 0 || sCount < 0)
      BBRaise(553, __LINE__, kFile, "Format %u needs more code partitions than %u", format, m_num_code_partitions);
  }
  CheckImageKinds();

  const MtkImageReader reader = Reader();
  const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
  if (m_has_fs) m_FS_Start_L = format == 1 ? m_dwPartitionStartBlock[m_num_code_partitions] : m_FS_Start_L;
  const uint32_t codeEnd = m_dwPartitionStartBlock[m_num_code_partitions - 1] + m_dwPartitionSize[m_num_code_partitions - 1];
  if (m_FS_Start_L < codeEnd)
    BBRaise(553, __LINE__, kFile, "The code partitions overlap the file system at block %u", m_FS_Start_L);
  m_logical_blk_num = 0;
  m_region_num = 0;
  m_fs_table.clear();
  m_pattern_data.clear();
  m_list.clear();
  m_regions.clear();
  if (m_has_fs && !fmd5) {
    std::vector<uint32_t> word0;
    if (!reader.Le32Array(m_map_table_offset, 1, word0))
      BBRaise(553, __LINE__, kFile, "The map table offset 0x%X lies outside the image", m_map_table_offset);
    m_logical_blk_num = word0[0];
    m_region_num = m_FS_phys_blocks / MtkFsArea::kRegionBlocks;
    if (uint64_t(m_logical_blk_num) > uint64_t(MtkFsArea::kUsable) * m_region_num)
      BBRaise(553, __LINE__, kFile, "%u file-system blocks do not fit in %u regions of %u usable blocks",
              m_logical_blk_num, m_region_num, MtkFsArea::kUsable);
    if (uint64_t(m_FS_Start_L) + m_logical_blk_num + m_region_num > m_dev_blocks ||
        uint64_t(m_FS_Start_P) + uint64_t(MtkFsArea::kRegionBlocks) * m_region_num > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "The file-system area runs past the device end");
    // The pattern page is the image page just before the map table.
    Trace("Make m_pattern_data : %4X\n", unsigned(m_map_table_offset));
    m_pattern_data.resize(m_page_sz_bytes);
    const MtkImageReader raw(m_flashapi_p, uint64_t(m_img_blocks) * blockBytes);
    if (m_map_table_offset < m_page_sz_bytes ||
        !raw.Read(m_map_table_offset - m_page_sz_bytes, m_page_sz_bytes, m_pattern_data.data()))
      BBRaise(553, __LINE__, kFile, "No pattern page before the map table at 0x%X", m_map_table_offset);
    if (!reader.Le32Array(uint64_t(m_map_table_offset) + 4, m_logical_blk_num, m_fs_table))
      BBRaise(553, __LINE__, kFile, "The file-system table (%u entries) lies outside the image", m_logical_blk_num);
    if (!MtkTableAscends(m_fs_table))
      BBRaise(553, __LINE__, kFile, "The file-system table values must ascend without repeats");
  }
  if (format == 1) {
    if (m_ex_header0 >= m_img_blocks || m_ex_header1 >= m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Ex-Header Block 0x%X lies outside the image", m_ex_header0 | m_ex_header1 << 16);
    if (uint64_t(m_ex_addr) + 128 > uint64_t(m_pages_per_blk) * mainBytes)
      BBRaise(553, __LINE__, kFile, "Ex-Header Addr 0x%X: the 128 bytes run past the block", m_ex_addr);
  }

  MapsAlloc(m_blk_map);
  MapsAlloc(m_list_index);
  for (int d = 0; d < kDuts; ++d) {
    m_page_buf[d].assign(m_page_sz_bytes, 0xFF);
    m_BadBlksInRegion[d].assign(m_region_num, 0);
    m_remap_rec[d].clear();
  }
  SelectBlocks();
  m_plain_for = kNone;
  Trace("end of BBMgr_MTK_WCT: Initialize\n");
}

void BBMgr_MTK_WCT::Counts(bool space, int& limit, int& count) const {
  const int n = int(m_num_code_partitions);
  const uint32_t format = m_Feature & 3;
  limit = n;
  if (format == 3) {
    count = n - 1;
    return;
  }
  if (format != 1) {
    count = n - 2;
    return;
  }
  const bool special = LastIsSpecial();
  if (special) limit = n - 1;
  count = space ? (special ? n - 4 : n - 3) : (special ? n - 3 : n - 2);
  const int u = UImageIndex();
  if (u > 0 && u < limit) --count;
}

bool BBMgr_MTK_WCT::UnplacedRuleGet(uint32_t block, UnplacedRule* rule) {
  if (block >= m_dev_blocks) return false;
  if (m_num_code_partitions > 0 && block < m_dwPartitionStartBlock[0]) {
    *rule = {m_dwPartitionStartBlock[0] - 1, nullptr};
    return true;
  }
  for (const Region& r : m_regions)
    if (block >= r.first && block < r.MapBlock()) {
      *rule = {r.MapBlock() - 1, nullptr};
      return true;
    }
  for (uint32_t i = 0; i < m_num_code_partitions; ++i) {
    const uint64_t end = uint64_t(m_dwPartitionStartBlock[i]) + m_dwPartitionSize[i];
    const uint32_t next = i + 1 < m_num_code_partitions ? m_dwPartitionStartBlock[i + 1] : m_FS_Start_L;
    if (block >= end && block < next) {
      std::snprintf(m_unplaced_why, sizeof m_unplaced_why, "past the size of code partition %u", i);
      *rule = {next - 1, m_unplaced_why};
      return true;
    }
  }
  if (m_has_fs && m_fmd_version != kFmd5 && block >= uint64_t(m_FS_Start_L) + m_logical_blk_num + m_region_num) {
    *rule = {m_dev_blocks - 1, "after the file system"};
    return true;
  }
  return false;
}

void BBMgr_MTK_WCT::SelectBlocks() {
  FlashProgAPI* api = m_flashapi_p;
  const uint32_t s0 = m_dwPartitionStartBlock[0];
  for (uint32_t b = 0; b < s0; ++b) {
    Trace("header_blk = %d does not programmed\n", int(b));
    api->BlockEnableSet(1, b, 0);
  }
  api->BlockEnableCommit();
  if (m_has_fs) {
    if (m_fmd_version == kFmd5) {
      Trace("Make MakeFSData\n");
      MakeFSData();
    } else {
      const uint32_t patterns = m_FS_Start_L + m_logical_blk_num;
      for (uint32_t r = 0; r < m_region_num; ++r) {
        Trace("pattern block %d programmed\n", int(patterns + r));
        api->BlockEnableSet(1, patterns + r, 1);
      }
      api->BlockEnableCommit();
      for (uint32_t b = patterns + m_region_num; b < m_dev_blocks; ++b) api->BlockEnableSet(1, b, 0);
      api->BlockEnableCommit();
    }
    Trace("Make m_dwReMapIndex\n");
  }
  for (uint32_t i = 0; i < m_num_code_partitions; ++i) {
    const uint32_t start = m_dwPartitionStartBlock[i];
    Trace("m_dwPartitionStartBlock %d programmed\n", int(start));
    api->BlockEnableSet(1, start, 1);
    const uint32_t end = start + m_dwPartitionSize[i];
    const uint32_t next = i + 1 < m_num_code_partitions ? m_dwPartitionStartBlock[i + 1] : m_FS_Start_L;
    Trace("part_end = %d ~ next_st = %d does not programmed\n", int(end), int(next));
    for (uint32_t b = end; b < next && b < m_dev_blocks; ++b) api->BlockEnableSet(1, b, 0);
    api->BlockEnableCommit();
  }
}

void BBMgr_MTK_WCT::MakeFSData() {
  const MtkImageReader reader = Reader();
  const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
  const uint32_t mainBytes = m_page_size * m_dev_word_size;
  Trace("BBMgr_MTK_WCT: MakeFSData\n");
  Trace("disk_loop = %d\n", int(m_num_fs_partitions));
  for (uint32_t disk = 0; disk < m_num_fs_partitions; ++disk) {
    const uint32_t start = m_dwPartitionStartBlock[m_num_code_partitions + disk];
    const uint32_t size = m_dwPartitionSize[m_num_code_partitions + disk];
    Trace("disk_start = %d, disk_num_blks = %d, \n", int(start), int(size));
    for (uint32_t offset = 0; offset < size;) {
      // Region header: eight 32-bit little-endian words (H0, GroupNum,
      // PhysicalBlkNum, DataBlknum, unused, RvdBlkStartAddr,
      // RvdBlkStartLogAddr, mapping_table_size), then the entry table.
      Region r{};
      r.first = start + offset;
      r.disk = disk;
      std::vector<uint32_t> h;
      if (!reader.Le32Array(uint64_t(r.first) * blockBytes, 8, h))
        BBRaise(553, __LINE__, kFile, "The region header of block %u lies outside the image", r.first);
      r.headerBlocks = h[0], r.groups = h[1], r.physBlocks = h[2], r.dataBlocks = h[3];
      r.reserveStart = h[5], r.tableSize = h[7], r.reserveStartLog = h[6];
      if (r.groups == 0 || r.physBlocks == 0 || r.physBlocks > m_dev_blocks || r.dataBlocks > r.reserveStart ||
          r.reserveStart > r.physBlocks)
        BBRaise(553, __LINE__, kFile, "The region header of block %u has bad counts", r.first);
      if (uint64_t(offset) + r.headerBlocks + 1 + r.dataBlocks > size)
        BBRaise(553, __LINE__, kFile, "The region of block %u runs past its partition", r.first);
      if (r.tableSize < 16 || r.tableSize % 2 || uint64_t(r.dataBlocks) * 2 + 16 > r.tableSize ||
          r.tableSize > uint64_t(m_pages_per_blk) * mainBytes)
        BBRaise(553, __LINE__, kFile, "The mapping table size %u of the region at block %u is bad", r.tableSize,
                r.first);
      if (!reader.Le32Array(uint64_t(r.first) * blockBytes + 48, r.physBlocks, r.entries))
        BBRaise(553, __LINE__, kFile, "The entry table of the region at block %u lies outside the image", r.first);
      for (uint32_t v : r.entries)
        if ((v >> 8) >= m_dev_blocks || (v & 0xFF) >= kGroupsMax)
          BBRaise(553, __LINE__, kFile, "The region at block %u names block %u group %u", r.first, v >> 8, v & 0xFF);
      for (uint32_t b = r.first; b < r.MapBlock(); ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
      m_flashapi_p->BlockEnableCommit();
      m_flashapi_p->BlockEnableSet(1, r.MapBlock(), 1);
      m_flashapi_p->BlockEnableCommit();
      offset += r.headerBlocks + r.dataBlocks + 1;
      Trace("logical_blk_idx = %d \n", int(offset));
      m_regions.push_back(std::move(r));
      // Region numbers are one byte in the records.
      if (m_regions.size() > 255) BBRaise(553, __LINE__, kFile, "More than 255 file-system regions");
    }
  }
  m_region_num = uint32_t(m_regions.size());
  Trace("m_region_num = %d \n", int(m_region_num));
}

int BBMgr_MTK_WCT::BadBlocksReadNotify() {
  Trace("BBMgr_MTK_WCT: BadBlocksReadNotify\n");
  // Initialize keeps the image blocks within the regions' usable ones.
  const bool fsCheck = m_has_fs && (m_Feature & 3) != 1;
  const uint64_t fsLimit = uint64_t(MtkFsArea::kUsable) * m_region_num - m_logical_blk_num;
  return MapSockets(m_FS_Start_P, fsCheck ? m_FS_phys_blocks : 0, fsLimit, [&](int d) -> const char* {
    std::fill_n(m_list_index[d], m_dev_blocks, kNoPlace);
    m_remap_rec[d].clear();
    return m_fmd_version == kFmd5 ? FMD5MapBlocks(d) : FMD4MapBlocks(d);
  });
}

const char* BBMgr_MTK_WCT::PlaceCodePartitions(int d, int from) {
  uint32_t* map = m_blk_map[d];
  for (uint32_t p = uint32_t(from); p < m_num_code_partitions; ++p) {
    const uint32_t q = p - 1;
    const uint32_t qFirst = map[m_dwPartitionStartBlock[q]];
    const uint32_t qLast = m_dwPartitionSize[q] ? map[LastBlock(q)] : qFirst;
    if (qFirst == kUnmapped || qLast == kUnmapped) return "A code partition runs past the device end \n";
    uint64_t first = uint64_t(qLast) + (m_dwPartitionSize[q] ? 1 : 0);
    if (m_dwPartitionMaxblocks[q]) {
      first = uint64_t(qFirst) + m_dwPartitionMaxblocks[q];
      // With its bad blocks the previous partition must fit its extent.
      if (m_dwPartitionSize[q] && qLast >= first) {
        std::snprintf(m_why, sizeof m_why, "Partition %u outgrows its Max Blks on DUT%d \n", unsigned(q),
                      int(SocketNumChange(uint32_t(d) + 1)));
        return m_why;
      }
    }
    if (m_dwPartitionSize[p])
      SkipMapRange(d, map, m_dwPartitionStartBlock[p], LastBlock(p), uint32_t(std::min<uint64_t>(first, kUnmapped)));
    else if (first >= m_dev_blocks)
      return "A code partition runs past the device end \n";
  }
  return nullptr;
}

const char* BBMgr_MTK_WCT::FMD4MapBlocks(int d) {
  Trace("BBMgr_MTK_WCT: FMD4MapBlocks\n");
  uint32_t* map = m_blk_map[d];
  const uint32_t n = m_num_code_partitions, s0 = m_dwPartitionStartBlock[0];
  const uint32_t format = m_Feature & 3;
  const int dut = int(SocketNumChange(uint32_t(d) + 1));
  if (format == 3) {
    SkipMapRange(d, map, s0, m_FS_Start_L - 1, 0);
  } else if (format == 2) {
    uint32_t p = 2;
    while (p < n && m_dwPartitionMaxblocks[p] == 0) ++p;
    const uint32_t u = p < n ? m_dwPartitionStartBlock[p] : m_FS_Start_L;
    if (u > s0) SkipMapRange(d, map, s0, u - 1, 0);
    if (const char* why = PlaceCodePartitions(d, int(p))) return why;
  }
  if (format != 0) {
    // Every code block has a place, below the file system's physical start.
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t l = m_dwPartitionStartBlock[i]; l < m_dwPartitionStartBlock[i] + m_dwPartitionSize[i]; ++l) {
        if (map[l] == kUnmapped) return "A code partition runs past the device end \n";
        if (m_has_fs && map[l] >= m_FS_Start_P) {
          std::snprintf(m_why, sizeof m_why, "FS Image start after %d, on DUT%d, currently %d \n", int(m_FS_Start_P),
                        dut, int(map[l]));
          return m_why;
        }
      }
  }
  if (!m_has_fs) return nullptr;
  Trace("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n", int(m_FS_Start_L),
            int(m_logical_blk_num), int(m_FS_Start_P));
  const std::vector<uint32_t> bad = SortedBad(d);
  const MtkFsArea area{m_FS_Start_L, m_region_num, m_logical_blk_num, m_FS_Start_P};
  if (const char* why = area.Map(bad.data(), uint32_t(bad.size()), m_fs_table, map, m_BadBlksInRegion[d].data())) {
    std::snprintf(m_why, sizeof m_why, "DUT%d: %s \n", dut, why);
    return m_why;
  }
  for (uint32_t r = 0; r < m_region_num; ++r)
    Trace("m_BadBlksInRegion[%d][%d] = %d\n", d, int(r), int(m_BadBlksInRegion[d][r]));
  return nullptr;
}

uint32_t BBMgr_MTK_WCT::GetBlkDataInFile(uint32_t i) {
  // Entry i of the block list: the main-area stream position
  // T + 4 + 4i, 32-bit little-endian.
  if (i >= m_dev_blocks) return kUnmapped;
  const uint32_t mainBytes = m_page_size * m_dev_word_size;
  const MtkImageReader reader = Reader();
  while (m_list.size() <= i) {
    const uint32_t at = uint32_t(m_list.size());
    uint32_t n = std::min<uint32_t>(64, m_dev_blocks - at);
    std::vector<uint8_t> bytes(size_t(n) * 4);
    while (n && !reader.ReadMain(0, uint64_t(m_map_table_offset) + 4 + 4ull * at, 4 * n, bytes.data(), mainBytes,
                                 m_page_sz_bytes))
      n = n > 1 ? 1 : 0;
    if (!n) return kUnmapped;
    for (uint32_t k = 0; k < n; ++k) m_list.push_back(MtkImageReader::Le32(&bytes[4 * k]));
  }
  if (m_list[i] >= m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "Block-list entry %u names block %u beyond the device", i, m_list[i]);
  return m_list[i];
}

const char* BBMgr_MTK_WCT::FMD5MapBlocks(int d) {
  Trace("BBMgr_MTK_WCT: FMD5MapBlocks\n");
  uint32_t* map = m_blk_map[d];
  uint32_t* index = m_list_index[d];
  const int dut = int(SocketNumChange(uint32_t(d) + 1));
  const uint32_t s0 = m_dwPartitionStartBlock[0], last0 = LastBlock(0);
  SkipMapRange(d, map, s0, last0, 0);
  for (uint32_t l = s0; l <= last0; ++l) {
    if (map[l] == kUnmapped) return "A code partition runs past the device end \n";
    Trace("m_dwBlockMap[%d][%d] = %d \n", d, int(l), int(map[l]));
  }
  // The list continues after the entry of partition 0's last block.
  uint32_t k = 0;
  while (k < m_dev_blocks && GetBlkDataInFile(k) != map[last0]) {
    if (GetBlkDataInFile(k) == kUnmapped) {
      k = m_dev_blocks;
      break;
    }
    ++k;
  }
  if (k >= m_dev_blocks) {
    std::snprintf(m_why, sizeof m_why, "The block list has no entry for block %u, on DUT%d \n", unsigned(map[last0]),
                  dut);
    return m_why;
  }
  ++k;
  Trace("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", int(k),
            int(m_dwPartitionStartBlock[1]), int(m_FS_Start_L));
  bool rotated[kParts] = {};
  for (uint32_t p = 1; p < m_num_code_partitions; ++p) {
    const uint32_t q = p - 1;
    if (p >= 2 && m_dwPartitionMaxblocks[q]) {
      const uint32_t first = index[m_dwPartitionStartBlock[q]];
      if (m_dwPartitionSize[q] == 0 || first == kUnmapped) return "A code partition has no block-list entry \n";
      k = first + m_dwPartitionMaxblocks[q];
      if (index[LastBlock(q)] >= k) {
        std::snprintf(m_why, sizeof m_why, "Partition %u outgrows its Max Blks on DUT%d \n", unsigned(q), dut);
        return m_why;
      }
    }
    // Five list entries stay free before partition index 3 when it follows
    // its predecessor directly.
    const uint32_t after = m_dwPartitionStartBlock[q] + m_dwPartitionSize[q];
    if (m_max_partitions > 3 && m_dwPartitionStartBlock[3] == after && !rotated[q]) k += 5;
    for (uint32_t a = m_dwPartitionStartBlock[p]; a < m_dwPartitionStartBlock[p] + m_dwPartitionSize[p]; ++a) {
      uint32_t e;
      while ((e = GetBlkDataInFile(k)) != kUnmapped && BlockListed(d, e)) ++k;
      if (e == kUnmapped) {
        std::snprintf(m_why, sizeof m_why, "The block list ends before partition %u, on DUT%d \n", unsigned(p), dut);
        return m_why;
      }
      map[a] = e;
      index[a] = k++;
    }
    rotated[p] = RotatePlaced(d, int(p));
  }
  if (!m_has_fs) return nullptr;
  // File-system regions: data block e on its entry's block, a bad one
  // replaced from the reserve entries of its group; the map block from the
  // top of the entries down.
  for (uint32_t n = 0; n < m_region_num; ++n) {
    const Region& r = m_regions[n];
    Trace("Region.GroupNum = %d\n", int(r.groups));
    Trace("PhysicalBlkNum = %d, DataBlknum = %d\n", int(r.physBlocks), int(r.dataBlocks));
    Trace("RvdBlkStartLogAddr = %d, RvdBlkStartAddr = %d\n", int(r.reserveStartLog), int(r.reserveStart));
    Trace("Region.DataBlknum = %d\n", int(r.dataBlocks));
    const uint32_t base = r.MapBlock();
    uint32_t reserve[kGroupsMax];
    std::fill_n(reserve, kGroupsMax, r.reserveStart);
    for (uint32_t e = 0; e < r.dataBlocks; ++e) {
      const uint32_t g = r.entries[e] & 0xFF;
      uint32_t x = r.entries[e] >> 8;
      while (BlockListed(d, x)) {
        uint32_t& R = reserve[g];
        while (R < r.physBlocks && (r.entries[R] & 0xFF) != g) ++R;
        if (R >= r.physBlocks || m_remap_rec[d].size() >= m_blk_bad_max) {
          std::snprintf(m_why, sizeof m_why, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                        dut);
          return m_why;
        }
        x = r.entries[R] >> 8;
        m_remap_rec[d].push_back(
            {uint8_t(n), uint16_t(e), uint8_t(g), uint16_t(R / r.groups + 1), uint16_t(R / r.groups)});
        ++R;
      }
      map[base + 1 + e] = x;
      if (e == 0 && r.disk == 0 && x < m_FS_Start_P) {
        std::snprintf(m_why, sizeof m_why, "FS Image start after %d, on DUT%d, currently %d \n", int(m_FS_Start_P),
                      dut, int(x));
        return m_why;
      }
    }
    uint32_t found = kUnmapped;
    for (uint32_t idx = r.physBlocks - 1; idx > reserve[0] && found == kUnmapped; --idx) {
      Trace("remap_idx = %d  RvdBlkIdx[0]  = %d \n", int(idx), int(reserve[0]));
      const uint32_t x = r.entries[idx] >> 8;
      if ((r.entries[idx] & 0xFF) == 0 && !BlockListed(d, x)) found = x;
    }
    if (found != kUnmapped) Trace("physical_blk = %d  \n", int(found));
    if (found == kUnmapped) {
      std::snprintf(m_why, sizeof m_why, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                    dut);
      return m_why;
    }
    map[base] = found;
    Trace("FS map block : m_dwBlockMap[%d][%d] = %d  \n", d, int(base), int(found));
  }
  return nullptr;
}

uint32_t BBMgr_MTK_WCT::Value(int d, uint64_t logical) const {
  if (m_fmd_version != kFmd5) return PhysOf(d, logical);
  return logical < m_dev_blocks && m_list_index[d] ? m_list_index[d][logical] : kUnmapped;
}

void BBMgr_MTK_WCT::MakeExHeaderPage(int d, uint8_t* ex) const {
  // Little-endian block values: ten blocks from partition 1's start (from 0
  // with an ex-header block of 0) at 32 + 8k while inside the partition, its
  // last block at 108.
  const uint64_t s = m_ex_header0 ? m_dwPartitionStartBlock[1] : 0;
  const uint64_t l = uint64_t(m_dwPartitionStartBlock[1]) + m_dwPartitionSize[1] - 1;
  for (uint32_t k = 0; k < 10; ++k)
    if (s + k <= l) MtkPutLe32(ex + 32 + 8 * k, Value(d, s + k));
  MtkPutLe32(ex + 108, Value(d, l));
}

void BBMgr_MTK_WCT::ExHeader(int d, uint32_t block, uint8_t* out) {
  const uint32_t mainBytes = m_page_size * m_dev_word_size;
  const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
  if (!Reader().ReadMain(uint64_t(block) * blockBytes, m_ex_addr, 128, out, mainBytes, m_page_sz_bytes))
    BBRaise(553, __LINE__, kFile, "The ex-header of block %u lies outside the image", block);
  MakeExHeaderPage(d, out);
}

uint8_t* BBMgr_MTK_WCT::Build(int d, const uint8_t* src) {
  uint8_t* buf = Begin(d, src);
  // x16: the page is built in the pair-exchanged view.
  if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
  return buf;
}

void BBMgr_MTK_WCT::Finish(int d, DATA_MODE_E& mode, uint8_t** data, bool spare, bool fs, uint32_t word) {
  uint8_t* buf = m_page_buf[d].data();
  uint8_t* sp = buf + m_page_size * m_dev_word_size;
  if (spare) {
    if (m_ecc_version == 2)
      MtkSpareLayout2(buf, sp, m_rule, fs);
    else
      MtkSpareLayout1(buf, sp, m_spare_sz_bytes, m_rule, fs, word);
  }
  if (m_dev_word_size == 2) BBMgr_SwapEndian(buf, m_page_sz_bytes, nullptr, 16);
  mode = DATA_MODE_PER_DUT;
  data[d] = buf;
}

void BBMgr_MTK_WCT::BootPage(DATA_MODE_E& mode, uint8_t** data) {
  Trace("blk == 0 &&  page_num == 0\n");
  const uint32_t s0 = m_dwPartitionStartBlock[0];
  const uint32_t s1 = m_max_partitions > 1 ? m_dwPartitionStartBlock[1] : m_FS_Start_L;
  for (int d = 0; d < kDuts; ++d) {
    uint32_t x = 0;
    if ((m_Feature & 3) == 1) {
      uint8_t ex[128];
      ExHeader(d, m_ex_header0, ex);
      for (int w = 0; w < 32; ++w) x ^= MtkImageReader::Le32(ex + 4 * w);
    }
    uint8_t* buf = Build(d);
    uint16_t values[6];
    for (uint32_t r = 1; r <= 6; ++r) values[r - 1] = uint16_t(s0 + r < s1 ? PhysOf(d, s0 + r) : 0);
    MtkBootTable(buf, values);
    // Format 1: bytes 24-27 of each piece XOR the ex-header's 32 words.
    if (x)
      for (int piece = 0; piece < 8; ++piece)
        MtkPutLe32(buf + 64 * piece + 24, MtkImageReader::Le32(buf + 64 * piece + 24) ^ x);
    Finish(d, mode, data);
  }
}

void BBMgr_MTK_WCT::ListHeaderPage(DATA_MODE_E& mode, uint8_t** data) {
  // The header text alone; the image's spare stays.
  for (int d = 0; d < kDuts; ++d) {
    std::memcpy(Build(d), kFotaHeader, 31);
    Finish(d, mode, data, false);
  }
}

void BBMgr_MTK_WCT::ListPage(int first, int last, DATA_MODE_E& mode, uint8_t** data) {
  int limit, count;
  Counts(false, limit, count);
  const int u = UImageIndex();
  const bool format1 = (m_Feature & 3) == 1;
  for (int d = 0; d < kDuts; ++d) {
    uint8_t* buf = Build(d);
    for (int i = first; i <= last; ++i) {
      if (i == u) continue;  // the U-image entry stays as the image has it
      // Entry: bytes 0-7 the image's, 8-11 the start's block value
      // (little-endian), 12-15 the tag.
      uint8_t* e = buf + 16 * (i - first);
      if (i >= limit || (format1 && i == first)) {
        MtkPutLe32(e + 8, 0);
      } else {
        const uint32_t v = Value(d, m_dwPartitionStartBlock[i]);
        MtkPutLe32(e + 8, v);
        if (m_dwPartitionAttribute[i] & kListFirst) MtkPutLe32(buf + 8, v);
      }
      if (m_dwPartitionAttribute[i] & kTable)
        std::memcpy(e + 12, "ENFB", 4);
      else if (m_dwPartitionAttribute[i] & kResb)
        std::memcpy(e + 12, "RESB", 4);
    }
    MtkPutLe32(buf + 160, uint32_t(count));
    Finish(d, mode, data);
  }
}

void BBMgr_MTK_WCT::SpaceSlot(int d, uint32_t, uint8_t* slot) const {
  std::memset(slot, 0xFF, 16);
  const uint32_t last = m_num_code_partitions - 1;
  if (!(m_dwPartitionAttribute[last] & kUImage)) return;
  MtkPutLe32(slot, Value(d, m_dwPartitionStartBlock[last]));
  MtkPutLe32(slot + 4, Value(d, LastBlock(last)));
}

void BBMgr_MTK_WCT::SpacePage(DATA_MODE_E& mode, uint8_t** data) {
  int limit, count;
  Counts(true, limit, count);
  const int u = UImageIndex();
  const int from = (m_Feature & 3) == 1 ? 3 : 2;
  for (int d = 0; d < kDuts; ++d) {
    MtkRecord records[14] = {};
    for (int j = 0; j < 14; ++j) {
      const int i = from + j;
      if (i >= limit || i == u) continue;  // tested first: index 16 is past the partitions
      const uint32_t first = Value(d, m_dwPartitionStartBlock[i]);
      const uint32_t last = m_dwPartitionSize[i] ? Value(d, LastBlock(i)) : first;
      records[j] = {true, first, last, m_dwPartitionMaxblocks[i] ? first + m_dwPartitionMaxblocks[i] - 1 : last};
    }
    uint8_t slot[16];
    SpaceSlot(d, uint32_t(limit), slot);
    uint8_t* buf = Build(d);
    MtkRecordsPage(buf, uint32_t(count), records, slot);
    Finish(d, mode, data);
  }
}

bool BBMgr_MTK_WCT::BlockTablePage(int from, uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  for (uint32_t k = uint32_t(from); k < m_num_code_partitions; ++k) {
    if (m_dwPartitionStartBlock[k] != block || !(m_dwPartitionAttribute[k] & TableBits())) continue;
    const uint32_t n = m_page_size * m_dev_word_size / 4;  // entries per page
    uint64_t first = uint64_t(page) * n;
    if ((m_Feature & 3) == 1 && (m_dwPartitionAttribute[k] & kTableAtPage1)) {
      if (page == 0) return false;
      first = uint64_t(page - 1) * n;
    }
    const uint32_t size = m_dwPartitionSize[k];
    if (first > size) return false;
    const uint32_t entries = uint32_t(std::min<uint64_t>(n, size - first));
    for (int d = 0; d < kDuts; ++d) {
      uint8_t* buf = Build(d);
      // Entry e: the block value of logical Start + 1 + first + e, 32-bit
      // little-endian; past the partition 0xFFFFFFFF.
      for (uint32_t e = 0; e < entries; ++e) {
        const uint64_t l = uint64_t(block) + 1 + first + e;
        MtkPutLe32(buf + 4 * e, l < uint64_t(block) + size ? Value(d, l) : kUnmapped);
      }
      Finish(d, mode, data);
    }
    return true;
  }
  return false;
}

bool BBMgr_MTK_WCT::ExHeaderPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  const uint32_t mainBytes = m_page_size * m_dev_word_size;
  const uint32_t pa = m_ex_addr / mainBytes, o = m_ex_addr % mainBytes;
  // The page after the first: the one the 128 bytes end in, or (this
  // scheme) the one after their end.
  const uint32_t pb = (m_ex_addr + (m_ex_one_piece ? 127 : 128)) / mainBytes;
  if (page != pa && page != pb) return false;
  for (int d = 0; d < kDuts; ++d) {
    uint8_t ex[128];
    ExHeader(d, ExHeaderSource(block), ex);
    uint8_t* buf = Build(d);
    if (pa == pb)
      std::memcpy(buf + o, ex, 128);
    else if (page == pa)
      std::memcpy(buf + o, ex, mainBytes - o);
    else
      std::memcpy(buf, ex + (mainBytes - o), 128 - (mainBytes - o));
    Finish(d, mode, data);
  }
  return true;
}

bool BBMgr_MTK_WCT::MappingTablePage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  const uint32_t mainBytes = m_page_size * m_dev_word_size;
  for (uint32_t n = 0; n < m_region_num; ++n) {
    const Region& r = m_regions[n];
    if (r.MapBlock() != block) continue;
    const uint64_t pageStart = uint64_t(page) * mainBytes;
    if (pageStart >= r.tableSize) return false;
    Trace("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n", int(block), int(page), int(n));
    for (int d = 0; d < kDuts; ++d) {
      uint8_t* buf = Build(d);
      // The table: the slot of data block e at byte 2e, the next slot of
      // group g at size - 16 + 2g, 16-bit little-endian.
      for (const RemapRec& rec : m_remap_rec[d]) {
        if (rec.region != n) continue;
        PutTable16(buf, pageStart, mainBytes, 2ull * rec.index, rec.slot);
        PutTable16(buf, pageStart, mainBytes, r.tableSize - 16ull + 2 * rec.group, rec.nextSlot);
      }
      Finish(d, mode, data, true, true, 0);
    }
    return true;
  }
  return false;
}

bool BBMgr_MTK_WCT::PatternPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  const uint32_t patterns = m_FS_Start_L + m_logical_blk_num;
  if (!m_has_fs || m_fmd_version == kFmd5 || page != 0 || block < patterns || block - patterns >= m_region_num)
    return false;
  const uint32_t r = block - patterns;
  for (int d = 0; d < kDuts; ++d) {
    // The pattern page of the image, with the region's bad blocks + 12 at
    // main bytes 64 and 320 and in the file-system word (little-endian).
    const uint32_t c = m_BadBlksInRegion[d][r] + MtkFsArea::kReserve;
    uint8_t* buf = Build(d, m_pattern_data.data());
    MtkPutLe32(buf + 64, c);
    MtkPutLe32(buf + 320, c);
    Finish(d, mode, data, true, true, c);
  }
  return true;
}

bool BBMgr_MTK_WCT::CodeAreaPage(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  const uint32_t s1 = m_dwPartitionStartBlock[1];
  switch (m_Feature & 3) {
    case 3:
      if (block == s1 && page == m_pages_per_blk - 1) {
        ListPage(1, 10, mode, data);
        return true;
      }
      return BlockTablePage(2, block, page, mode, data);
    case 2:
      if (block == s1 && page <= 2) {
        if (page == 0) ListHeaderPage(mode, data);
        if (page == 1) SpacePage(mode, data);
        if (page == 2) ListPage(2, 11, mode, data);
        return true;
      }
      return BlockTablePage(3, block, page, mode, data);
    case 1:
      if (block == m_ex_header0 || block == m_ex_header1) return ExHeaderPage(block, page, mode, data);
      if (block == m_dwPartitionStartBlock[2] && page <= 2) {
        if (page == 0) ListHeaderPage(mode, data);
        if (page == 1) SpacePage(mode, data);
        if (page == 2) ListPage(2, 11, mode, data);
        return true;
      }
      return BlockTablePage(4, block, page, mode, data);
    default:
      return false;
  }
}

bool BBMgr_MTK_WCT::RebuildsIn(uint32_t block) const {
  if (block == m_dwPartitionStartBlock[0]) return true;
  if (block >= m_FS_Start_L) {
    if ((m_Feature & 3) != 1) return block - (m_FS_Start_L + m_logical_blk_num) < m_region_num;
    for (const Region& r : m_regions)
      if (r.MapBlock() == block) return true;
    return false;
  }
  if ((m_Feature & 3) == 0) return false;
  if (block == m_dwPartitionStartBlock[1] || block == m_dwPartitionStartBlock[2]) return true;
  if ((m_Feature & 3) == 1 && (block == m_ex_header0 || block == m_ex_header1)) return true;
  for (uint32_t k = 0; k < m_num_code_partitions; ++k)
    if (m_dwPartitionStartBlock[k] == block && (m_dwPartitionAttribute[k] & TableBits())) return true;
  return false;
}

void BBMgr_MTK_WCT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != m_plain_for) {
    m_plain_for = block;
    m_plain = !RebuildsIn(block);
  }
  if (!m_plain) {
    SourceSet(block, page);
    if (block == m_dwPartitionStartBlock[0] && page == 0)
      BootPage(mode, data);
    else if (block < m_FS_Start_L)
      CodeAreaPage(block, page, mode, data);
    else if ((m_Feature & 3) == 1)
      MappingTablePage(block, page, mode, data);
    else
      PatternPage(block, page, mode, data);
  }
  DropUnmapped(block, mode, data);
}

BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style", 0xB2, BBMgr_MTK_WCT::Construct);
