#include "bbm/schemes/skip/SkipFamily.h"

#include <cstdio>
#include <cstring>

#include "core/DeviceTypes.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

void* SkipHostAlloc(FlashProgAPI* api, uint32_t bytes, const char* what, uint16_t line, const char* file,
                    uint32_t code) {
  void* p = api->MemAlloc(bytes);
  if (p) return p;
  char msg[96];
  std::snprintf(msg, sizeof msg, "Not enough host memory for the %s (%u bytes)", what, bytes);
  api->ErrorRaise(code, line, file, msg);
  ExcErrorMsg(code, line, file, msg);
}

uint32_t SkipMarkerOffsetSetting(FlashProgAPI* api, uint32_t pageWords, uint32_t offset) {
  uint32_t v = 0;
  if (!api->SFValueGet("Bad Block Marker Offset", &v) || v != 1) return 0;
  if (pageWords != 2048) {
    api->ErrorRaise(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
    ExcErrorMsg(553, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
  }
  return offset;
}

// ---- BBSkipCopy --------------------------------------------------------------

uint32_t BBSkipCopy::NumBlocksProgGet() {
  uint32_t room = m_dev_blocks - m_blk_bad_max;
  return m_img_blocks < room ? m_img_blocks : room;
}

void BBSkipCopy::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
  for (int k = 0; k < kDuts; ++k) phys[k] = logical;
  for (int k = 0; k < kDuts; ++k) {
    uint64_t p = SkipWalk(k, logical, start);
    if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    phys[k] = static_cast<uint32_t>(p);
  }
}

// ---- BBZoneSkip --------------------------------------------------------------

void BBZoneSkip::Initialize() {
  m_zones = static_cast<uint16_t>(m_dev_blocks / kZoneBlocks);
  if (m_zones == 0) BBRaise(553, __LINE__, kFile, "Device does not contain the correct number of blocks for this method");
  BadBlockMgr::Initialize();
}

uint32_t BBZoneSkip::NumBlocksProgGet() {
  uint32_t spares = kZoneSpares * m_zones - (m_extra_first ? 1u : 0u);
  uint32_t room = m_dev_blocks - spares;
  return m_img_blocks < room ? m_img_blocks : room;
}

void BBZoneSkip::BlockNumTranslate(uint32_t a, uint32_t* phys) {
  // Zone z and its first physical block s for logical block a.
  uint32_t z, s;
  if (m_extra_first) {
    z = a == 0 ? 0 : (a - 1) / kZoneLogical;
    s = z == 0 ? a : a + kZoneSpares * z - 1;
  } else {
    z = a / kZoneLogical;
    s = a + kZoneSpares * z;
  }
  for (int k = 0; k < kDuts; ++k) phys[k] = s;
  for (int k = 0; k < kDuts; ++k) {
    // Bad blocks of earlier zones never shift a later zone.
    uint64_t p = SkipWalk(k, s, kZoneBlocks * z);
    if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    phys[k] = static_cast<uint32_t>(p);
  }
}

int BBZoneSkip::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  for (int k = 0; k < kDuts; ++k)
    for (uint32_t j = 0; j < m_zones; ++j) {
      uint32_t n = ListedInRange(k, kZoneBlocks * j, kZoneBlocks * j + kZoneBlocks - 1);
      if (n <= m_zone_limit) continue;
      char text[80];
      std::snprintf(text, sizeof text, "Too many bad blocks in DUT%d (Zone %d: %d blks)", k + 1, j, n);
      if (SocketFail(k, text) == 0) result = 1;
      break;
    }
  return result;
}

// ---- BBBlock0Fixed -----------------------------------------------------------

void BBBlock0Fixed::BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
  if (logical != 0) return BBMgr_Skip::BlockNumTranslate(logical, phys, start);
  for (int k = 0; k < kDuts; ++k) {
    phys[k] = 0;
    // An accepted bad block 0 is never touched, not even by the erase that
    // goes through this translation: logical block 0 (which gets no data
    // there) points at the one good block the skip of the others leaves
    // free, the first good block after 0.
    if (m_bad0_duts & (1u << k)) {
      uint64_t p = NextGoodBlock(k, 1);
      if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
      phys[k] = static_cast<uint32_t>(p);
    }
  }
}

int BBBlock0Fixed::BadBlocksReadNotify() {
  int result = 0;
  uint64_t areaStart = m_needed_good_blk_start;
  uint64_t areaEnd = areaStart + m_needed_good_blk_size;
  m_bad0_duts = 0;
  for (int k = 0; k < kDuts; ++k) {
    uint32_t skt = SocketNumChange(static_cast<uint32_t>(k) + 1);
    char text[96];
    text[0] = '\0';
    if (m_bad_blk_listed[k] > m_blk_bad_max) {
      std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", skt, m_bad_blk_listed[k] + 1);
      m_bad_blk_listed[k] = m_blk_bad_max;
    } else {
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
        uint32_t b = m_bad_blk_list[k][i].block;
        if (b == 0 && !m_accept_bad0) {
          std::snprintf(text, sizeof text, "Block 0 is bad on Skt%d", skt);
          break;
        }
        if (b != 0 && b >= areaStart && b < areaEnd) {
          std::snprintf(text, sizeof text, "Bad block in Required good block area on Skt%d", skt);
          break;
        }
      }
    }
    if (m_accept_bad0 && BlockListed(k, 0)) m_bad0_duts |= static_cast<uint8_t>(1u << k);
    if (text[0] && SocketFail(k, text) == 0) result = 1;
  }
  return result;
}

void BBBlock0Fixed::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
  BBMgr_Skip::PageDataGet(block, page, mode, data, info);
  if (block != 0 || !m_bad0_duts) return;
  // Logical block 0 belongs on physical block 0, which is bad there:
  // nothing of it is written on that socket.
  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k)
    if (m_bad0_duts & (1u << k)) data[k] = nullptr;
}


// ---- BBRequiredGood ----------------------------------------------------------

void BBRequiredGood::LargePageRequire() {
  if (m_spare_size != 64) BBRaise(553, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
}

int BBRequiredGood::ReportBadBlock(uint16_t dutMask, uint32_t block) {
  if (!m_initialized) ExcErrorMsg(32, __LINE__, kFile, "not intialized");
  int result = 0;
  bool required = block >= m_rgb_start && static_cast<uint64_t>(block) < static_cast<uint64_t>(m_rgb_start) + m_rgb_count;
  for (int k = 0; k < kDuts; ++k) {
    if (!(dutMask & (1u << k))) continue;
    if (required) {
      dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n", m_class,
                static_cast<int>(block), static_cast<int>(m_rgb_start),
                static_cast<int>(m_rgb_start + m_rgb_count - 1));
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << k), block * 4096u + 2048u,
                                         0) == 0)
        result = 1;
    } else {
      uint32_t& listed = m_bad_blk_listed[k];
      if (listed <= m_blk_bad_max && listed < m_bad_blk_cap) {
        m_bad_blk_list[k][listed] = {block, 0};
        ++listed;
      }
    }
    ++m_bad_blk_found[k];
  }
  return result;
}

// ---- BBEfsBase ---------------------------------------------------------------

BBEfsBase::~BBEfsBase() {
  for (auto& map : m_blk_map) {
    if (map) m_flashapi_p->MemFree(map);
    map = nullptr;
  }
  if (m_page) m_flashapi_p->MemFree(m_page);
  m_page = nullptr;
}

void BBEfsBase::Initialize() {
  BadBlockMgr::Initialize();
  m_flashapi_p->SFValueGet(m_setting_dev_fs, &m_dev_fs_start);
  m_flashapi_p->SFValueGet(m_setting_img_fs, &m_img_fs_start);
  m_flashapi_p->SFValueGet(m_setting_boot, &m_boot_size);
  if (m_img_fs_start > m_dev_fs_start) BBRaise(553, __LINE__, kFile, "Device FS start is less than the Image FS start.");
  // The padding is what the boot region may lose to bad blocks: a boot
  // region past the FS start, or an FS start past the device, leaves none.
  if (m_boot_size > m_dev_fs_start)
    BBRaise(553, __LINE__, kFile, "EFS: Boot/Code Partition Size %u is beyond the device FS start %u", m_boot_size,
            m_dev_fs_start);
  if (m_dev_fs_start >= m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "EFS: Device Start block %u is beyond the device (%u blocks)", m_dev_fs_start,
            m_dev_blocks);
  m_fs_padding = m_dev_fs_start - m_boot_size;
  for (auto& map : m_blk_map)
    if (!map) map = static_cast<uint32_t*>(SkipHostAlloc(m_flashapi_p, m_dev_blocks * 4u, "EFS block maps", __LINE__, kFile));
  if (!m_page) m_page = static_cast<uint8_t*>(SkipHostAlloc(m_flashapi_p, m_page_sz_bytes, "EFS page buffer", __LINE__, kFile));
  for (uint32_t b = m_boot_size; b < m_img_fs_start; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();
}

void BBEfsBase::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
  for (int k = 0; k < kDuts; ++k) {
    phys[k] = m_blk_map[k][logical];
    // A block without a place keeps its own number: no page of it is handed
    // out on that socket (the scan failed a socket that had data for it),
    // and a gap block is out of the program selection and not read.
    if (phys[k] == kUnmapped) phys[k] = logical;
  }
}

const char* BBEfsBase::PaddingCheck(int dut, char* text, size_t len) {
  uint32_t c = ListedInRange(dut, 0, m_dev_fs_start);
  if (c <= m_fs_padding) return nullptr;
  std::snprintf(text, len,
                "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n",
                m_fs_padding, SocketNumChange(static_cast<uint32_t>(dut) + 1));
  return text;
}

int BBEfsBase::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  for (int k = 0; k < kDuts; ++k) {
    char text[128];
    const char* msg = SocketCheck(k, text, sizeof text);
    if (msg && SocketFail(k, msg) == 0) result = 1;
  }
  if (result == 0) {
    MapBlocks();
    result = UnplacedData();
  }
  return result;
}

int BBEfsBase::UnplacedData() {
  int result = 0;
  const uint32_t count = NumBlocksProgGet();
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < kDuts; ++d) {
    if (!(active & (1u << d))) continue;
    for (uint32_t k = 0; k < count; ++k) {
      if (m_blk_map[d][k] != kUnmapped || !m_flashapi_p->BlockEnableGet(1, k) || !ImageBlockHasData(k, m_page))
        continue;
      char text[112];
      std::snprintf(text, sizeof text, "Logical block %u holds data but has no good block on DUT%u \n", k,
                    SocketNumChange(static_cast<uint32_t>(d) + 1));
      if (SocketFail(d, text) == 0) result = 1;
      break;
    }
  }
  return result;
}

void BBEfsBase::MapBlocks() {
  const uint32_t count = NumBlocksProgGet();
  for (int d = 0; d < kDuts; ++d) {
    uint32_t* map = m_blk_map[d];
    for (uint32_t k = 0; k < m_dev_blocks; ++k) map[k] = kUnmapped;
    // Entries past the device stay unmapped: that socket gets no data there.
    uint64_t p = m_boot_size ? SkipMapRange(d, map, 0, m_boot_size - 1, 0) : 0;
    uint32_t k = m_boot_size;
    for (bool open = FillsGap(); k < m_img_fs_start && k < m_dev_blocks; ++k) {
      if (open) {
        p = NextGoodBlock(d, p);
        if (p < m_dev_fs_start) {
          map[k] = static_cast<uint32_t>(p++);
          continue;
        }
        open = false;
      }
      if (FillsGap()) m_flashapi_p->BlockEnableSet(0, k, 0);
    }
    if (k < count) SkipMapRange(d, map, k, count - 1, m_dev_fs_start);
  }
  if (FillsGap()) m_flashapi_p->BlockEnableCommit();
}

bool BBEfsBase::Unmapped(uint32_t block, uint16_t duts) const {
  for (int k = 0; k < kDuts; ++k)
    if ((duts & (1u << k)) && (block >= m_dev_blocks || m_blk_map[k][block] == kUnmapped)) return true;
  return false;
}

void BBEfsBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (!Unmapped(block, 0xF)) return;
  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k)
    if (Unmapped(block, static_cast<uint16_t>(1u << k))) data[k] = nullptr;
}

void BBEfsBase::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGetRead(block, page, data, info);
  // The gap is never programmed: a read leaves its place in the window.
  if (block >= m_boot_size && block < m_img_fs_start) data = nullptr;
}

// ---- BBSkipMLCBase -----------------------------------------------------------

void BBSkipMLCBase::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_COMMON;
  if (PageLeftOut(block, page, data[0]))
    for (int k = 0; k < kDuts; ++k) data[k] = nullptr;
}
