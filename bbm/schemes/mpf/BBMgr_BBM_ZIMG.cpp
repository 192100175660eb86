// "BBM ZIMG": the QMP-16 layout with three structures for the target's
// loader: two 128 KB block heads (KFS0, KFS1), each written on the first
// three blocks of a partition and listing where that partition's blocks
// lie on this socket; a bad-block table with its mirror in the highest good
// blocks of the last four; and on their pages a spare area with a 3-byte
// Hamming code per sector. At power-up the table is read back instead of
// the factory marks.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kHeadWords = 0x8000;         // words of a block head
constexpr uint32_t kHeadBytes = kHeadWords * 4;  // 131072
constexpr uint32_t kHeadCopies = 3;              // blocks of a partition carrying its head
constexpr uint32_t kTableBytes = 2048;           // 2 bits a block: 8192 blocks
constexpr uint32_t kTableCopies = 4;             // the table lies in one of the last four blocks
}  // namespace

// "Debug Messages in Eventlog" as the table read-back last saw it.
int alg_debug = 0;

class BBMgr_BBM_ZIMG : public BBMgr_QualcommMPF {
 public:
  BBMgr_BBM_ZIMG(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }
  ~BBMgr_BBM_ZIMG() override {
    dbgprintf("BBMgr_BBM_ZIMG: dtor\n");
    for (auto* b : {&m_bbt, &m_page, &m_kfs0, &m_kfs1, &m_read}) b->Release(m_flashapi_p);
    if (m_scan_p) m_flashapi_p->MemFree(m_scan_p);
    m_scan_p = nullptr;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_BBM_ZIMG>(params); }

  // The head checksum over n little-endian words: a CRC-32 table of the
  // MSB-first polynomial 0x04C11DB7 run LSB-first, a word a step.
  static uint32_t HeadChecksum(const uint8_t* bytes, uint32_t n) {
    if (n == 0) return 0xFFFFFFFFu;
    auto word = [bytes](uint32_t k) {
      const uint8_t* p = bytes + 4 * k;
      return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    const uint32_t* t = Table();
    uint32_t c = ~word(0);
    for (uint32_t k = 1; k < n; ++k) {
      for (int i = 0; i < 4; ++i) c = t[c & 0xFF] ^ (c >> 8);
      c ^= word(k);
    }
    return ~c;
  }
  // Checksum of a buffer of bytes; a length that is not whole words gives
  // 0xFFFFFFFF.
  static uint32_t crc32word(const void* data, uint32_t bytes) {
    if (bytes % 4) return 0xFFFFFFFFu;
    return HeadChecksum(static_cast<const uint8_t*>(data), bytes / 4);
  }
  // The sector code: even line and column parities, not inverted; the
  // bytes in programmed order, or (table pages) each group of four reversed.
  static void stm_ecc_gen(const uint8_t* sector, uint8_t* code, bool reversedGroups) {
    EccPack(EccParity512(sector, reversedGroups ? 3 : 0), false, code);
  }
  // Bit 0: parity of bytes 0-255, bit 1: of bytes 256-511.
  static uint8_t stm_afm_lp1617(const uint8_t* sector) { return uint8_t((EccParity512(sector) >> 16) & 3); }

  // The spare groups of a built page: per 512-byte sector its code, "AFM"
  // and its half parities.
  static void SetSpareECC(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, bool table) {
    const uint32_t sectors = mainBytes / 512, group = spareBytes / sectors;
    for (uint32_t s = 0; s < sectors; ++s) {
      uint8_t* g = page + mainBytes + group * s;
      stm_ecc_gen(page + 512 * s, g, table);
      g[3] = 'A', g[4] = 'F', g[5] = 'M';
      g[6] = stm_afm_lp1617(page + 512 * s);
    }
  }

  void Initialize() override;
  int BadBlocksReadNotify() override;
  void NewDevicesNotify() override {
    BBMgr_QualcommMPF::NewDevicesNotify();
    for (auto& f : m_bbt_found) f = 0;
  }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int HasSpecialBBmark() override { return 0; }
  // The heads KFS0 and KFS1 stand on the first three blocks of their partitions.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    const uint32_t hp = m_BlockHeadStartPartition - 1;
    for (uint32_t i = hp; i <= hp + 1; ++i)
      if (IsHeadBlock(block, i)) {
        *rule = {m_parts[i].start + kHeadCopies - 1, "the KFS0/KFS1 block heads take their place"};
        return true;
      }
    return false;
  }

  // The table and its mirror, then the KFS0 and KFS1 head blocks that the
  // image does not reach (those it does go out on the program walk): none
  // holds image data, so they are programmed first, whatever the host's
  // window covers.
  uint32_t OwnLogicalBlockCount() override {
    uint32_t n = 2;
    for (uint32_t i = 0; i < 2 * kHeadCopies; ++i) n += HeadBeyondImage(i) ? 1 : 0;
    return n;
  }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    if (index < 2) return m_dev_blocks - 1 - index;
    for (uint32_t i = 0, k = 2; i < 2 * kHeadCopies; ++i)
      if (HeadBeyondImage(i) && k++ == index) return HeadBlock(i);
    return 0xFFFFFFFFu;
  }
  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override {
    const uint32_t logical = index < OwnLogicalBlockCount() ? OwnLogicalBlockGet(index) : 0xFFFFFFFFu;
    if (logical >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "GetPreProgBlock =>Paremeter Out of range");
    BlockNumTranslate(logical, phys);
    char text[64];
    std::snprintf(text, sizeof text, "BBMgr_BBM_ZIMG- PreProgram (%s) Block # %u ", index < 2 ? "BB-table" : "block head",
                  logical);
    m_flashapi_p->EvtLogWrite(text);
    return logical;
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override {
    m_bbt_index = -1;
    if (m_scan_p) std::memset(m_scan_p, 0, m_dev_blocks);
    return 1;
  }
  int BB_TableGetNumPages() override { return kTableCopies; }
  // Page 0 of each of the last four blocks, from the top: where the writer
  // may have put the table and its mirror.
  int BB_TableQueryPage(int q, int& block, int& page) override {
    if (q < 0 || uint32_t(q) >= kTableCopies) return 0;
    block = int(m_dev_blocks - 1 - uint32_t(q));
    page = 0;
    return 1;
  }
  int BB_TableAnalyzeResult(int q, uint16_t** pages) override;
  int BB_GetBadBlockInfo(uint8_t* table) override;

 private:
  // Physical block of the main table (copy 0) or the mirror (copy 1) on a
  // socket: the highest good block, and the next good one below it.
  uint32_t GETBBTBLOCK(int socket, uint32_t logical, int* answer);
  void mapBBT(int socket);
  void GenerateBlockHead();
  void BuildHead(int socket, uint32_t partition, uint8_t* head);
  // Head block i: copy i % 3 of KFS0 (i < 3) or KFS1.
  uint32_t HeadBlock(uint32_t i) const {
    const uint32_t part = m_BlockHeadStartPartition - 1 + i / kHeadCopies;
    return part < m_num_parts ? m_parts[part].start + i % kHeadCopies : 0xFFFFFFFFu;
  }
  bool HeadBeyondImage(uint32_t i) { return HeadBlock(i) < m_dev_blocks && !ImageReaches(HeadBlock(i)); }
  bool IsHeadBlock(uint32_t logical, uint32_t partition) const {
    return partition < m_num_parts && logical >= m_parts[partition].start &&
           logical < uint64_t(m_parts[partition].start) + kHeadCopies;
  }

  skippages::DutPages m_bbt, m_page, m_kfs0, m_kfs1, m_read;
  uint8_t* m_scan_p = nullptr;  // per block: bit s set when bad on socket s
  uint32_t m_sw_version = 0;
  uint32_t m_TotalBlocks = 0;
  uint32_t m_BlockHeadStartPartition = 2;  // numbered from 1
  int32_t m_bbt_index = -1;
  uint32_t m_bbt_found[kDuts] = {};
  bool m_kfs_common[2] = {};  // KFS0, KFS1: the same on every socket

  static const uint32_t* Table() {
    static uint32_t t[256];
    static bool built = false;
    if (!built) {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0);
        t[i] = r;
      }
      built = true;
    }
    return t;
  }
};

void BBMgr_BBM_ZIMG::Initialize() {
  dbgprintf("Build ALGO data and time : %s  %s\n", __DATE__, __TIME__);
  // The table page holds 2048 bytes of 2-bit entries and the heads fill a
  // block of 64 pages of 2048 bytes: other geometries are outside the format.
  if (m_mainarea_sz_bytes != kTableBytes || uint64_t(m_mainarea_sz_bytes) * m_pages_per_blk != kHeadBytes ||
      m_dev_blocks > kTableBytes * 4 || m_dev_blocks < 5)
    BBRaise(553, __LINE__, kFile, "BBM ZIMG needs 2048-byte pages, 64 pages a block and 5 to 8192 blocks");
  BBMgr_QualcommMPF::Initialize();
  m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 1, 1);
  m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 2, 1);

  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet("ZIMG: SwVersion", &v)) {
    m_sw_version = v;
    dbgprintf("ZIMG: SwVersion = 0x%X\n", v);
  }
  if (m_flashapi_p->SFValueGet("ZIMG: TotalBlocks", &v)) {
    m_TotalBlocks = v;
    dbgprintf("ZIMG: TotalBlocks = 0x%X\n", v);
  }
  static const char* const kHeadPart = "ZIMG: BlockHeadStartPartition";
  if (m_flashapi_p->SFValueGet(kHeadPart, &v)) {
    m_BlockHeadStartPartition = v;
    dbgprintf("ZIMG: BlockHeadStartPartition = 0x%X\n", v);
  }
  // KFS0 goes to partition P (from 1), KFS1 to the one after it: both used,
  // each with room for three heads, and the heads' entries on the maps.
  const uint32_t p = m_BlockHeadStartPartition;
  if (p < 1 || p >= m_num_parts)
    TableRefuse(__LINE__, kFile, kHeadPart, "%u: the heads need partitions %u and %u of %u", p, p, p + 1, m_num_parts);
  for (uint32_t i = p - 1; i <= p; ++i) {
    const MPFPartition& part = m_parts[i];
    if (!part.Used() || part.size < kHeadCopies)
      TableRefuse(__LINE__, kFile, SettingName(i, kStart), "the partition must be used and hold the %u head blocks",
                  kHeadCopies);
    if (uint64_t(part.start) + kHeadCopies + m_TotalBlocks > m_dev_blocks || m_TotalBlocks + 1 >= kHeadWords - 1)
      TableRefuse(__LINE__, kFile, "ZIMG: TotalBlocks", "%u entries from block %u run past the device or the head", m_TotalBlocks,
                  part.start + kHeadCopies);
  }
  dbgprintf("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", m_parts[p - 1].start);
  dbgprintf("BLOCKHEADTOTAL = 0x%X\n", kHeadCopies);
  for (uint32_t i = p - 1; i <= p; ++i)
    for (uint32_t b = 0; b < kHeadCopies; ++b) m_flashapi_p->BlockEnableSet(1, m_parts[i].start + b, 1);
  m_flashapi_p->BlockEnableCommit();

  if (!m_bbt.Allocate(m_flashapi_p, kTableBytes, 0xFF) ||
      !m_page.Allocate(m_flashapi_p, m_full_page_sz_bytes + 100, 0xFF) ||
      !m_kfs0.Allocate(m_flashapi_p, kHeadBytes, 0) || !m_kfs1.Allocate(m_flashapi_p, kHeadBytes, 0) ||
      !m_read.Allocate(m_flashapi_p, m_page_sz_bytes, 0xFF))
    BBRaise(545, __LINE__, kFile, "Out of host memory for the table and head buffers");
  if (!m_scan_p) m_scan_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
  if (!m_scan_p) BBRaise(545, __LINE__, kFile, "Out of host memory for the scan table");
  std::memset(m_scan_p, 0, m_dev_blocks);
}

uint32_t BBMgr_BBM_ZIMG::GETBBTBLOCK(int s, uint32_t logical, int* answer) {
  if (logical != m_dev_blocks - 1 && logical != m_dev_blocks - 2)
    BBRaise(553, __LINE__, kFile, "Paremeter Out of range only could be 2 choices");
  uint32_t result[2] = {0, 0};
  int64_t c = int64_t(m_dev_blocks) - 1;
  for (int pass = 0; pass < 2; ++pass) {
    while (c > 0 && BlockListed(s, uint32_t(c))) --c;
    if (c + 4 < int64_t(m_dev_blocks)) {
      char text[96];
      std::snprintf(text, sizeof text, "Dut %d BB in the BBT area exceed 2, cause BBT to block %d\n", s, int(c));
      m_flashapi_p->EvtLogWrite(text);
      if (m_flashapi_p->SocketFailReport(AlgorithmTypes::PROGRAM, uint8_t(1u << s), m_dev_blocks - 1,
                                         uint16_t((m_dev_blocks - 5) & 0xFFFF)) == 0)
        *answer = 0;
    }
    result[pass] = uint32_t(c);
    if (c > 0) --c;
  }
  return logical == m_dev_blocks - 1 ? result[0] : result[1];
}

void BBMgr_BBM_ZIMG::mapBBT(int s) {
  // Programmed order: block b at byte b / 4, bits 2 (b % 4) and up; 11 good.
  uint8_t* t = m_bbt[s];
  std::memset(t, 0xFF, kTableBytes);
  for (uint32_t i = 0; i < m_bad_blk_listed[s]; ++i) {
    const uint32_t b = m_bad_blk_list[s][i].block;
    if (b < kTableBytes * 4) t[b / 4] = uint8_t(t[b / 4] & ~(3u << (2 * (b % 4))));
  }
}

void BBMgr_BBM_ZIMG::BuildHead(int s, uint32_t partition, uint8_t* head) {
  // 0x8000 little-endian words: the version, then per block j of the
  // partition from its fourth on its distance from the partition's first
  // block on this socket, zeros, and the checksum in the last word.
  auto put = [head](uint32_t k, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[4 * k + i] = uint8_t(v >> (8 * i));
  };
  std::memset(head, 0, kHeadBytes);
  const uint32_t* map = Map(s);
  const uint32_t start = m_parts[partition].start;
  put(0, m_sw_version);
  for (uint32_t j = 0; j < m_TotalBlocks; ++j) put(1 + j, map[start + kHeadCopies + j] - map[start]);
  put(kHeadWords - 1, HeadChecksum(head, kHeadWords - 1));
}

void BBMgr_BBM_ZIMG::GenerateBlockHead() {
  dbgprintf("m_TotalBlocks = %u\n", m_TotalBlocks);
  for (int s = 0; s < kDuts; ++s) {
    BuildHead(s, m_BlockHeadStartPartition - 1, m_kfs0[s]);
    BuildHead(s, m_BlockHeadStartPartition, m_kfs1[s]);
    dbgprintf("KFS0 tmp_CRC = 0x%X\n", HeadChecksum(m_kfs0[s], kHeadWords - 1));
    dbgprintf("KFS1 tmp_CRC = 0x%X\n", HeadChecksum(m_kfs1[s], kHeadWords - 1));
  }
  // Sockets whose partitions lie alike get the same head: one page for all
  // of them lets StdNand program it on every socket at once.
  m_kfs_common[0] = m_kfs_common[1] = true;
  for (int s = 1; s < kDuts; ++s) {
    if (std::memcmp(m_kfs0[s], m_kfs0[0], kHeadBytes) != 0) m_kfs_common[0] = false;
    if (std::memcmp(m_kfs1[s], m_kfs1[0], kHeadBytes) != 0) m_kfs_common[1] = false;
  }
}

int BBMgr_BBM_ZIMG::BadBlocksReadNotify() {
  int r = BadBlockMgr::BadBlocksReadNotify();
  if (!m_scan_p) return r;  // Initialize has not run
  if (r == 0) {
    r = MapBlocks();
    int answer = 1;
    for (int s = 0; s < kDuts; ++s) {
      const uint32_t main = GETBBTBLOCK(s, m_dev_blocks - 1, &answer);
      const uint32_t mirror = GETBBTBLOCK(s, m_dev_blocks - 2, &answer);
      Map(s)[m_dev_blocks - 1] = main;
      Map(s)[m_dev_blocks - 2] = mirror;
    }
    if (answer == 0) r = 1;
  }
  for (int s = 0; s < kDuts; ++s) mapBBT(s);
  GenerateBlockHead();
  return r;
}

void BBMgr_BBM_ZIMG::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  mode = DATA_MODE_COMMON;
  if (!m_scan_p || page >= m_pages_per_blk) return;
  const uint32_t main = m_mainarea_sz_bytes;
  if ((block == m_dev_blocks - 1 || block == m_dev_blocks - 2) && page == 0) {
    mode = DATA_MODE_PER_DUT;
    const uint16_t active = ActiveDUTMaskGet();
    dbgprintf("%u ActiveDUTMaskGet = 0x%X\n", block, unsigned(active));
    for (int s = 0; s < kDuts; ++s) {
      data[s] = nullptr;
      if (!(active & (1u << s))) continue;
      uint8_t* p = m_page[s];
      std::memcpy(p, m_bbt[s], main);
      std::memset(p + main, 0xFF, m_full_page_sz_bytes - main);
      SetSpareECC(p, main, m_spare_sz_bytes, true);
      // Spare bytes 8-12: "Bbt0" (main copy) or "1tbB" (mirror), then 1.
      std::memcpy(p + main + 8, block == m_dev_blocks - 1 ? "Bbt0" : "1tbB", 4);
      p[main + 12] = 0x01;
      data[s] = p;
    }
    return;
  }
  const uint32_t hp = m_BlockHeadStartPartition - 1;
  const bool kfs0 = IsHeadBlock(block, hp), kfs1 = IsHeadBlock(block, hp + 1);
  if (!kfs0 && !kfs1) return;
  const bool common = m_kfs_common[kfs0 ? 0 : 1];
  mode = common ? DATA_MODE_COMMON : DATA_MODE_PER_DUT;
  for (int s = 0; s < kDuts; ++s) {
    uint8_t* p = m_page[s];
    if (common && s > 0) {
      data[s] = data[0];
      continue;
    }
    std::memcpy(p, (kfs0 ? m_kfs0[s] : m_kfs1[s]) + uint64_t(page) * main, main);
    std::memset(p + main, 0xFF, m_full_page_sz_bytes - main);
    SetSpareECC(p, main, m_spare_sz_bytes, false);
    data[s] = p;
  }
}

int BBMgr_BBM_ZIMG::BB_TableAnalyzeResult(int q, uint16_t** pages) {
  uint32_t v = 0;
  if (m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &v)) alg_debug = int(v);
  if (q < 0 || uint32_t(q) >= kTableCopies || !pages || !m_scan_p) return 0;
  const uint32_t own = m_dev_blocks - 1 - uint32_t(q);
  const uint32_t main = m_mainarea_sz_bytes;
  const uint16_t active = ActiveDUTMaskGet();
  int missing = 0;
  for (int s = 0; s < kDuts; ++s) {
    if (!(active & (1u << s))) continue;
    if (m_bbt_found[s] || !pages[s]) {
      if (!m_bbt_found[s]) missing = 1;
      continue;
    }
    uint8_t* buf = m_read[s];
    BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(pages[s]), 0, 0);
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    // The first copy found from the top wins: a main copy, or a mirror.
    const uint8_t* sig = buf + main + 8;
    if ((std::memcmp(sig, "Bbt0", 4) != 0 && std::memcmp(sig, "1tbB", 4) != 0) || sig[4] != 0x01) {
      missing = 1;
      continue;
    }
    char text[100];
    if (alg_debug > 1) {
      std::snprintf(text, sizeof text, "BB-Signature found in device: %d  block: %u  index: %d", kDuts - s, own, q);
      m_flashapi_p->EvtLogWrite(text);
    }
    for (uint32_t j = 0; j < main && uint64_t(j) * 4 < m_dev_blocks; ++j) {
      if (buf[j] == 0xFF) continue;
      for (uint32_t e = 0; e < 4; ++e) {
        const uint32_t b = 4 * j + e;
        if (b >= m_dev_blocks || ((buf[j] >> (2 * e)) & 3) != 0) continue;
        if (b != own) {
          m_scan_p[b] = uint8_t(m_scan_p[b] | (1u << s));
          continue;
        }
        if (alg_debug == 0) continue;
        const int on = alg_debug >= 2 ? 1 : 0;
        std::snprintf(text, sizeof text, "BBmark found: s:%d b:%u i:%d, %s Erase & Program for BBTABLE block.",
                      kDuts - s, own, q, on ? "Enabling" : "Disabling");
        m_flashapi_p->EvtLogWrite(text);
        m_flashapi_p->BlockEnableSet(0, own, on);
        m_flashapi_p->BlockEnableSet(1, own, on);
        m_flashapi_p->BlockEnableCommit();
      }
    }
    m_bbt_found[s] = own;
    m_bbt_index = q;
  }
  return missing;
}

int BBMgr_BBM_ZIMG::BB_GetBadBlockInfo(uint8_t* table) {
  if (!table || !m_scan_p || m_bbt_index < 0) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = 0; s < kDuts; ++s) {
    if (!(active & (1u << s)) || m_bbt_found[s]) continue;
    char text[64];
    std::snprintf(text, sizeof text, "Fresh and Reprogram devices are mixed %x", unsigned(m_bbt_index));
    m_flashapi_p->EvtLogWrite(text);
    m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0x4242, 1);
  }
  std::memcpy(table, m_scan_p, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTER("BBM ZIMG", 0x4B, BBMgr_BBM_ZIMG::Construct);
