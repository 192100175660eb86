// "Pantech Bad Block Management": three fixed areas (boot and DMSS code,
// Data 1, Data 2) each placed by skipping bad blocks, and per socket the
// OKNFS system block in pages 0-7 of block 0, its sectors protected by a
// Reed-Solomon code over GF(2^10).
#include "bbm/schemes/platform/BBMgr_PantechH9_Skip.h"

#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/ecc/BinaryGaloisField.h"
#include "bbm/ecc/ReedSolomon.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

constexpr uint32_t kUnmapped = 0xFFFFFFFFu;
constexpr uint32_t kSysBlockBytes = 16384;
constexpr uint32_t kSysPageBytes = 2112;  // 4 sectors of 512 + 16
constexpr uint32_t kSysPages = 8;
constexpr uint32_t kRecordAt[3] = {0x0A00, 0x1200, 0x1A00};
constexpr uint32_t kRecordEntries = 507;  // between the count and the closing marker

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 10-bit symbol of a byte: bit 0 of the byte is symbol bit 9, bit 7
// symbol bit 2 (also the reversal of a 10-bit symbol's low ten bits).
constexpr uint32_t adjust_bit(uint32_t v) {
  uint32_t r = 0;
  for (int k = 0; k < 10; ++k) r |= ((v >> k) & 1u) << (9 - k);
  return r;
}

struct SymbolTable {
  uint16_t t[256];
  constexpr SymbolTable() : t() {
    for (uint32_t v = 0; v < 256; ++v) t[v] = static_cast<uint16_t>(adjust_bit(v));
  }
};
constexpr SymbolTable kSymbol;

// g(x) = (x + 1)(x + alpha) ... (x + alpha^5) over GF(2^10) on x^10 + x^3 + 1,
// built once for every socket and sector.
const ReedSolomonEncoder& Code() {
  static const BinaryGaloisField gf(10, 0x409, 2);
  static const ReedSolomonEncoder rs(gf, 6, 0);
  return rs;
}
}  // namespace

void PantechShmGenEcc520(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 130; ++i)
    for (int m = 0; m < 4; ++m) out[4 * i + m] = in[4 * i + 3 - m];
  uint16_t r[6];  // r[k]: the coefficient of x^k
  Code().EncodeBytes(out, 520, kSymbol.t, r);
  uint64_t z = 0;
  for (int i = 5; i >= 0; --i) z = z << 10 | adjust_bit(r[i]);
  for (int b = 0; b < 8; ++b) out[520 + b] = uint8_t(z >> (56 - 8 * b));
}

class BBMgr_PantechH9_Skip : public BadBlockMgr {
 public:
  BBMgr_PantechH9_Skip(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_PantechH9_Skip() override {
    dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
    for (int s = 0; s < kDuts; ++s) {
      if (m_blkMap[s]) m_flashapi_p->MemFree(m_blkMap[s]);
      if (m_sysBlock[s]) m_flashapi_p->MemFree(m_sysBlock[s]);
      if (m_sysImage[s]) m_flashapi_p->MemFree(m_sysImage[s]);
    }
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_PantechH9_Skip>(params); }

  void Initialize() override {
    static const char* const kSizes[3] = {m_sBootDMSSSize, m_sData1Size, m_sData2Size};
    static const uint32_t kLargest[3] = {384, 640, 1023};
    static const char* const kTooLarge[3] = {"Too many bytes in Boot and DMSS Code", "Data 1 Size too large",
                                             "Data 2 Size too large"};
    if (m_page_sz_bytes != kSysPageBytes || m_pages_per_blk < kSysPages)
      BBRaise(553, __LINE__, kFile, "The system block needs pages of 2048 + 64 bytes, %u bytes given",
              m_page_sz_bytes);
    for (int a = 0; a < 3; ++a) {
      m_areaSize[a] = 0;  // an area whose size is not set is empty
      m_flashapi_p->SFValueGet(kSizes[a], &m_areaSize[a]);
      if (m_areaSize[a] > kLargest[a]) BBRaise(553, __LINE__, kFile, "%s", kTooLarge[a]);
    }
    m_areaEnd[0] = 384;
    m_areaEnd[1] = 1024;
    m_areaEnd[2] = 2047;
    for (auto& map : m_blkMap)
      if (!map) map = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4u));
    for (auto* map : m_blkMap)
      if (!map) BBRaise(553, __LINE__, kFile, "No enough memory for the block maps");

    // The tails of the areas stay unprogrammed; the layout is that of a
    // 2048-block device, so nothing beyond this device is touched.
    const uint32_t first[3] = {0, 384, 1024};
    for (int a = 0; a < 3; ++a)
      for (uint32_t b = first[a] + m_areaSize[a]; b < m_areaEnd[a] && b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableSet(1, 0, 1);
    m_flashapi_p->BlockEnableCommit();
    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    for (int s = 0; s < kDuts; ++s) {
      if (m_blkMap[s][logical] == kUnmapped)
        BBRaise(553, __LINE__, kFile, "A bad block (unused) padding sector is being translated.");
      phys[s] = m_blkMap[s][logical];
    }
  }

  // The tail of each area past its "Size" setting.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    static const char* const kWhy[3] = {"past \"Boot and DMSS Size\"", "past \"Data 1 Size\"",
                                        "past \"Data 2 Size\""};
    const uint32_t first[3] = {0, 384, 1024};
    for (int a = 0; a < 3; ++a)
      if (block >= uint64_t(first[a]) + m_areaSize[a] && block < m_areaEnd[a]) {
        *rule = {m_areaEnd[a] - 1, kWhy[a]};
        return true;
      }
    return false;
  }

  uint32_t NumBlocksProgGet() override {
    const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < room ? m_img_blocks : room;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (uint64_t(block) * m_pages_per_blk + page >= uint64_t(m_img_blocks) * m_pages_per_blk ||
        block > NumBlocksProgGet() || page > m_pages_per_blk)
      BBRaise(40, __LINE__, kFile, nullptr);
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", int(block), int(page));
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page >= kSysPages) return;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) {
      data[s] = m_sysImage[s] + kSysPageBytes * page;
      Dump(s, data[s]);
    }
  }

  int BadBlocksReadNotify() override {
    bool refusedByBase[kDuts];
    for (int s = 0; s < kDuts; ++s) refusedByBase[s] = BaseRefuses(s);
    if (BadBlockMgr::BadBlocksReadNotify()) return 1;
    return BMPBufferGenerate(refusedByBase) ? 1 : 0;
  }

 private:
  // What the base check fails a socket for: too many bad blocks, block 0
  // bad, a bad block in the required good area.
  bool BaseRefuses(int s) const {
    if (m_bad_blk_listed[s] > m_blk_bad_max) return true;
    for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) {
      const uint64_t b = m_bad_blk_list[s][i].block;
      if (b == 0 || (b >= m_needed_good_blk_start && b < uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size))
        return true;
    }
    return false;
  }

  // Every socket's system block and its device image; a failed socket gets
  // neither and keeps its blocks in place. True when the host refused a
  // failure report.
  bool BMPBufferGenerate(const bool* failed) {
    bool refused = false;
    for (int s = 0; s < kDuts; ++s) {
      init_system_block(s);
      if (failed[s]) {
        LeaveSocket(s);
        continue;
      }
      fill_h9_system_parameters(s);
      if (!MapBlocks(s)) {
        char line[96];
        std::snprintf(line, sizeof line, "More than %u bad blocks in one area on Skt%u", kRecordEntries,
                      SocketNumChange(uint32_t(s) + 1));
        if (SocketFail(s, line) == 0) refused = true;
        init_system_block(s);
        LeaveSocket(s);
        continue;
      }
      gen_nand_system_block_image(s);
    }
    return refused;
  }

  void init_system_block(int s) {
    if (!m_sysBlock[s] && !m_sysImage[s]) {
      m_sysBlock[s] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(kSysBlockBytes));
      m_sysImage[s] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(kSysPageBytes * kSysPages));
    }
    if (!m_sysBlock[s] || !m_sysImage[s]) BBRaise(553, __LINE__, kFile, "No enough memory for the system block");
    std::memset(m_sysBlock[s], 0xFF, kSysBlockBytes);
    std::memset(m_sysImage[s], 0xFF, kSysPageBytes * kSysPages);
  }

  void LeaveSocket(int s) {
    for (uint32_t l = 0; l < m_dev_blocks; ++l) m_blkMap[s][l] = l;
  }

  // System block, little-endian numbers: 0x0000 and 0x3E00 the version text
  // with its zero; 0x200 3, 13, 11; then per area (0x00010001, start,
  // length) in sixteenths of a block at 0x210, 0x2B4, 0x358; the three
  // bad-block records at 0xA00, 0x1200, 0x1A00.
  void fill_h9_system_parameters(int s) {
    m_curSysBlock = m_sysBlock[s];
    uint8_t* b = m_curSysBlock;
    const size_t ver = std::strlen(m_OKNFS_SYS_VER) + 1;
    std::memcpy(b, m_OKNFS_SYS_VER, ver);
    std::memcpy(b + 0x3E00, m_OKNFS_SYS_VER, ver);
    const uint32_t numbers[][2] = {{0x200, 3},          {0x204, 13},    {0x208, 11},    {0x210, 0x00010001},
                                   {0x214, 16},         {0x218, 6128},  {0x2B4, 0x00010001}, {0x2B8, 6144},
                                   {0x2BC, 10240},      {0x358, 0x00010001}, {0x35C, 16384}, {0x360, 16384}};
    for (const auto& n : numbers) PutLe32(b + n[0], n[1]);
    // Record: "OKNFS1S0", the entry count, the entries, "OKNFS1S0" at 0x7F8.
    for (int a = 0; a < 3; ++a) {
      std::memcpy(b + kRecordAt[a], m_nand_nfs_id, 8);
      PutLe32(b + kRecordAt[a] + 8, 0);
      std::memcpy(b + kRecordAt[a] + 0x7F8, m_nand_nfs_id, 8);
      m_recorded[a] = 0;
    }
  }

  static int getLogicalPartion(uint32_t block) { return block >= 1024 ? 2 : block >= 384 ? 1 : 0; }

  // Entry n of the area's record: the block in sixteenths of a block.
  bool add_bad_block(int area, uint32_t block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", area, int(block));
    if (m_recorded[area] >= kRecordEntries) return false;
    PutLe32(m_curSysBlock + kRecordAt[area] + 12 + 4 * m_recorded[area], block << 4);
    ++m_recorded[area];
    return true;
  }

  // Logical first..last onto the socket's good blocks from `phys` on,
  // recording every bad block passed; a block at or beyond `end` raises.
  bool WalkArea(int s, uint32_t first, int64_t last, uint32_t phys, uint32_t end, const char* overflow) {
    uint32_t* map = m_blkMap[s];
    uint64_t p = phys;
    for (int64_t l = first; l <= last; ++l) {
      while (p < end && BlockListed(s, uint32_t(p))) {
        if (!add_bad_block(getLogicalPartion(uint32_t(p)), uint32_t(p))) return false;
        ++p;
      }
      if (p >= end) BBRaise(553, __LINE__, kFile, "%s", overflow);
      map[l] = uint32_t(p++);
    }
    return true;
  }

  bool MapBlocks(int s) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", s);
    static const char* const kAreaFull = "Device Block in block map exceeds device FS start.";
    for (uint32_t l = 0; l < m_dev_blocks; ++l) m_blkMap[s][l] = kUnmapped;
    const uint32_t d = m_dev_blocks;
    const uint32_t end0 = d < 384 ? d : 384, end1 = d < 1024 ? d : 1024;
    if (!WalkArea(s, 0, int64_t(m_areaSize[0]) - 1, 0, end0, kAreaFull)) return false;
    if (!WalkArea(s, 384, int64_t(384) + m_areaSize[1] - 1, 384, end1, kAreaFull)) return false;
    const uint32_t count = NumBlocksProgGet();
    if (count > 1024 &&
        !WalkArea(s, 1024, count - 1, 1024, d, "Device Block in block map exceeds the device."))
      return false;
    for (int a = 0; a < 3; ++a) PutLe32(m_curSysBlock + kRecordAt[a] + 8, m_recorded[a]);
    return true;
  }

  // Page i of the image: system block bytes 2048i .. 2048i + 2047 in four
  // sectors of 520 bytes plus 8 parity bytes at 528k; on pages 0 and 1 the
  // bytes 2000-2003 of the page go to the first spare bytes of sector 0.
  void gen_nand_system_block_image(int s) {
    uint8_t buf[kSysPageBytes];
    for (uint32_t i = 0; i < kSysPages; ++i) {
      const uint8_t* src = m_sysBlock[s] + 2048 * i;
      std::memset(buf, 0xFF, sizeof buf);
      for (uint32_t k = 0; k < 4; ++k) std::memcpy(buf + 528 * k, src + 512 * k, 512);
      if (i < 2) {
        std::memcpy(buf + 512, src + 2000, 4);
        std::memset(buf + 2048, 0xFF, 4);
      }
      for (uint32_t k = 0; k < 4; ++k) PantechShmGenEcc520(buf + 528 * k, m_sysImage[s] + kSysPageBytes * i + 528 * k);
    }
  }

 private:
  void Dump(int s, const uint8_t* page) const {
    dbgprintf("\n\n\n SKT num = %d\n\n", s);
    char line[80];
    for (uint32_t off = 0; off < kSysPageBytes; off += 16) {
      int n = std::snprintf(line, sizeof line, "%08X :", unsigned(off));
      for (uint32_t k = 0; k < 16 && off + k < kSysPageBytes; ++k)
        n += std::snprintf(line + n, sizeof line - size_t(n), "%02X ", page[off + k]);
      dbgprintf("%s", line);  // the rows run on: the dump has no line ends of its own
    }
  }

  static constexpr const char* m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
  static constexpr const char* m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
  static constexpr const char* m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
  static constexpr const char* m_nand_nfs_id = "OKNFS1S0";
  static constexpr const char* m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";

  uint32_t m_areaEnd[3] = {};
  uint32_t m_areaSize[3] = {};
  uint32_t* m_blkMap[kDuts] = {};
  uint8_t* m_sysBlock[kDuts] = {};
  uint8_t* m_sysImage[kDuts] = {};
  uint8_t* m_curSysBlock = nullptr;
  uint32_t m_recorded[3] = {};
};

BB_SCHEME_REGISTER("Pantech Bad Block Management", 0x76, BBMgr_PantechH9_Skip::Construct);
