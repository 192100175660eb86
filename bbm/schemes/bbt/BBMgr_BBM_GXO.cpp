// "BBM GXO": up to 16 partitions, each skip-placed inside itself; bad blocks
// of the swap range (from the swap partition up to the SBT area) are swapped
// for good blocks of the SBT area; page 0 of every programmed block of the
// table partition carries the target's "BBM" table page: header with byte
// sums, the bad-block table (BBT) of blocks 0-339 and the swap block table
// (SBT), a tagged spare area with the 3-byte Hamming code of each sector.
// The first two blocks of the IPL (the partition after the table) must be
// good. 2048 + 64-byte x8 pages only: the layout fills exactly that page.
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TableBlockPages.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr int kParts = 16;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
constexpr uint32_t kIdTable = 0x4D42, kIdSwap = 0x534F, kIdSbtBefore = 0x524F;
constexpr uint32_t kTableBlocks = 340;            // blocks the BBT and SBT cover
constexpr uint32_t kBbtAt = 32, kSbtAt = 372, kSbtEnd = 1052;
constexpr uint32_t kMainBytes = 2048, kSpareBytes = 64, kSectors = 4, kSlice = 16;
constexpr uint8_t kGood = 0xFF, kBad = 0x00, kSwapped = 0x01;
}  // namespace

class BBMgr_BBM_GXO : public BBMgr_Qualcomm {
 public:
  BBMgr_BBM_GXO(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_BBM_GXO() override {
    for (int d = 0; d < kDuts; ++d) {
      if (m_gxoBlkMap[d]) m_flashapi_p->MemFree(m_gxoBlkMap[d]);
      if (m_gxoPage[d]) m_flashapi_p->MemFree(m_gxoPage[d]);
      m_gxoBlkMap[d] = nullptr;
      m_gxoPage[d] = nullptr;
    }
    dbgprintf("BBMgr_BBM_GXO: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_BBM_GXO>(p); }

  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  // Blocks outside every partition's Size: before, between and after them.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    auto span = [this](uint32_t n, uint32_t* first, uint32_t* last) {
      if (!IsPartitionUsed(int(n)) || m_gxoSize[n] == 0) return false;
      *first = m_gxoStart[n];
      *last = m_gxoStart[n] + m_gxoSize[n] - 1;
      return true;
    };
    for (uint32_t n = 0; n < uint32_t(kParts); ++n) {
      uint32_t first = 0, last = 0;
      if (span(n, &first, &last) && block >= first && block <= last) return false;
    }
    // The reason outlives the call: the core logs it later.
    return PartitionGapRule(block, uint32_t(kParts), span, "GXO Partition ", 1, m_unplaced_why, sizeof m_unplaced_why,
                            rule);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_dev_width != 8 || m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes != kSpareBytes)
      BBRaise(553, __LINE__, kFile, "Only 2048+64 byte x8 pages are supported by this BBM");
    ReadPartitions();
    FindRoles();

    // Blocks without image data are not programmed: from the end of the
    // previous partition's data to the next Start, and after the last.
    uint32_t from = 0;
    for (int n = 0; n < kParts && IsPartitionUsed(n); ++n) {
      for (uint32_t b = from; b < m_gxoStart[n]; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
      m_gxoGap[n] = m_gxoStart[n] - from;
      m_flashapi_p->BlockEnableCommit();
      from = m_gxoStart[n] + m_gxoSize[n];
    }
    for (uint32_t b = from; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableCommit();

    for (int d = 0; d < kDuts; ++d) {
      if (!m_gxoBlkMap[d]) m_gxoBlkMap[d] = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(4 * m_dev_blocks));
      if (!m_gxoPage[d]) m_gxoPage[d] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
      if (!m_gxoBlkMap[d] || !m_gxoPage[d]) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
      for (uint32_t b = 0; b < m_dev_blocks; ++b) m_gxoBlkMap[d][b] = b;
      std::memset(m_gxoPage[d], 0xFF, m_page_sz_bytes);
    }
    for (int n = 0; n < kParts && IsPartitionUsed(n); ++n) {
      for (uint32_t b = m_gxoStart[n]; b < m_gxoStart[n] + m_gxoSize[n]; ++b) m_flashapi_p->BlockEnableSet(1, b, 1);
      m_flashapi_p->BlockEnableCommit();
    }
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int d = 0; d < kDuts; ++d) std::memset(m_gxoPage[d], 0xFF, m_page_sz_bytes);
    if (CheckIPLIsBad()) result = 1;
    if (result) return result;
    for (int d = 0; d < kDuts; ++d) {
      if (!MapBlocks(d)) result = 1;
      if (!MakeBBTSBTAndMap(d)) result = 1;
      GenBBTPage(d);
    }
    return result;
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_dev_blocks || !m_gxoBlkMap[kDuts - 1]) BBRaise(40, __LINE__, kFile, nullptr);
    for (int d = 0; d < kDuts; ++d) phys[d] = m_gxoBlkMap[d][logical];
  }
  using BBMgr_Qualcomm::BlockNumTranslate;

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t t = m_gxoTablePart;
    if (t >= uint32_t(kParts) || block < m_gxoStart[t] || block > m_gxoEnd[t]) return;
    TablePage0Only(page, mode, data, m_gxoPage);
  }
  // Every block of the table partition holds the table page alone.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    const uint32_t t = m_gxoTablePart;
    if (t >= uint32_t(kParts) || block < m_gxoStart[t] || block > m_gxoEnd[t]) return false;
    *rule = {m_gxoEnd[t], "the table pages take their place"};
    return true;
  }

 private:
  bool IsPartitionUsed(int n) const { return m_gxoStart[n] != kUnused; }
  static uint32_t CalcCS(const uint8_t* p, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s += p[i];
    return s;
  }
  static void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
  static void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
  }
  static uint32_t Get16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
  bool Bad(int d, uint32_t b) const {
    for (uint32_t k = 0; k < m_bad_blk_listed[d]; ++k)
      if (m_bad_blk_list[d][k].block == b) return true;
    return false;
  }

  void ReadPartitions() {
    static const char* const kField[4] = {"Start", "End", "Size", "ID"};
    uint32_t* const dst[4] = {m_gxoStart, m_gxoEnd, m_gxoSize, m_gxoID};
    for (int n = 0; n < kParts; ++n)
      for (int f = 0; f < 4; ++f) {
        char name[40];
        std::snprintf(name, sizeof name, "GXO Partition %d %s", n + 1, kField[f]);
        SFValueGetPrivate(name, &dst[f][n], __LINE__, kFile);
      }
    uint32_t prevEnd = 0;
    bool unusedSeen = false;
    for (int n = 0; n < kParts; ++n) {
      if (!IsPartitionUsed(n)) {
        unusedSeen = true;
        continue;
      }
      // End is the partition's last block: it must lie on the device.
      if (m_gxoEnd[n] >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device ID.");
      if (m_gxoStart[n] > m_gxoEnd[n] || m_gxoSize[n] > m_gxoEnd[n] - m_gxoStart[n] + 1)
        BBRaise(553, __LINE__, kFile, "GXO Partition %d Start or Size is invalid", n + 1);
      // The gaps and roles count partitions in block order, used ones first.
      if (unusedSeen || (n > 0 && m_gxoStart[n] < prevEnd))
        BBRaise(553, __LINE__, kFile, "GXO Partition %d is out of order: used partitions from 1 on, ascending", n + 1);
      m_gxoBlocks[n] = m_gxoEnd[n] - m_gxoStart[n] + 1;
      prevEnd = m_gxoEnd[n] + 1;
    }
  }

  void FindRoles() {
    m_gxoTablePart = m_gxoIplPart = m_gxoSwapPart = m_gxoSbtPart = kUnused;
    for (int n = 0; n < kParts && IsPartitionUsed(n); ++n) {
      if (m_gxoID[n] == kIdTable && m_gxoTablePart == kUnused) m_gxoTablePart = uint32_t(n);
      if (m_gxoID[n] == kIdSwap && m_gxoSwapPart == kUnused) m_gxoSwapPart = uint32_t(n);
      if (m_gxoID[n] == kIdSbtBefore && m_gxoSbtPart == kUnused) {
        if (n == kParts - 1)
          m_flashapi_p->EvtLogWrite("Please Add SBT area\n");
        else
          m_gxoSbtPart = uint32_t(n + 1);
      }
    }
    if (m_gxoTablePart != kUnused) m_gxoIplPart = m_gxoTablePart + 1;
    // Each role is a partition index later on: a missing one cannot go on.
    auto used = [&](uint32_t p) { return p < uint32_t(kParts) && IsPartitionUsed(int(p)); };
    if (!used(m_gxoTablePart) || !used(m_gxoIplPart) || !used(m_gxoSwapPart) || !used(m_gxoSbtPart) ||
        m_gxoIplPart == m_gxoSbtPart) {
      m_flashapi_p->EvtLogWrite("Error : at least One of partition is incorrect\n");
      BBRaise(553, __LINE__, kFile, "Error : at least One of partition is incorrect");
    }
    // The SBT area's good blocks are handed out as replacements: they hold
    // no image data.
    if (m_gxoSize[m_gxoSbtPart] != 0)
      BBRaise(553, __LINE__, kFile, "GXO Partition %d (the SBT area) must have Size 0", int(m_gxoSbtPart) + 1);
    if (m_gxoEnd[m_gxoIplPart] < m_gxoStart[m_gxoIplPart] + 1)
      BBRaise(553, __LINE__, kFile, "GXO Partition %d (the IPL) needs two blocks", int(m_gxoIplPart) + 1);
  }

  // True when some socket was failed and the host refused to go on.
  bool CheckIPLIsBad() {
    const uint32_t ipl = m_gxoStart[m_gxoIplPart];
    uint8_t mask = 0;
    for (int d = 0; d < kDuts; ++d)
      if (Bad(d, ipl) || Bad(d, ipl + 1)) {
        char text[64];
        std::snprintf(text, sizeof text, "%d socket at least one of blk 27 or 28 is bad!!!\n",
                      int(SocketNumChange(uint32_t(d) + 1)));
        m_flashapi_p->EvtLogWrite(text);
        mask = uint8_t(mask | 1u << d);
      }
    return mask && m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, mask, 0, 1) == 0;
  }

  // Skip placement inside each partition, never past its End. False when
  // the host refused to go on after a failed socket.
  bool MapBlocks(int d) {
    uint32_t* map = m_gxoBlkMap[d];
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;  // unmapped blocks are not programmed
    bool ok = true;
    for (int n = 0; n < kParts && IsPartitionUsed(n); ++n) {
      uint32_t cnt = 0;
      for (uint32_t k = 0; k < m_bad_blk_listed[d]; ++k) {
        const uint32_t b = m_bad_blk_list[d][k].block;
        cnt += b >= m_gxoStart[n] && b <= m_gxoEnd[n];
      }
      m_gxoBadCnt[d][n] = cnt;
      if (cnt > m_gxoBlocks[n] - m_gxoSize[n]) {
        char text[64];
        std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n", n,
                      int(SocketNumChange(uint32_t(d) + 1)));
        if (SocketFail(d, text) == 0) ok = false;
      }
      uint32_t c = m_gxoStart[n];
      for (uint32_t l = m_gxoStart[n]; l <= m_gxoEnd[n]; ++l) {
        while (c <= m_gxoEnd[n] && Bad(d, c)) ++c;
        if (c > m_gxoEnd[n]) break;  // past the data of a failed socket: stays on itself
        map[l] = c++;
      }
    }
    return ok;
  }

  // The BBT, the SBT and the swaps of the swap range. False when the host
  // refused to go on after a failed socket.
  bool MakeBBTSBTAndMap(int d) {
    uint8_t* bbt = m_gxoPage[d] + kBbtAt;
    uint8_t* sbt = m_gxoPage[d] + kSbtAt;
    std::memset(bbt, 0xFF, kTableBlocks);
    std::memset(sbt, 0xFF, 2 * kTableBlocks);
    for (uint32_t k = 0; k < m_bad_blk_listed[d]; ++k)
      if (m_bad_blk_list[d][k].block < kTableBlocks) bbt[m_bad_blk_list[d][k].block] = kBad;
    // The SBT area is its Start .. End - 1, as the target reads it.
    const uint32_t areaStart = m_gxoStart[m_gxoSbtPart], areaEnd = m_gxoEnd[m_gxoSbtPart];
    for (uint32_t b = areaStart; b < areaEnd && b < kTableBlocks; ++b)
      if (bbt[b] == kBad) Put16(sbt + 2 * b, 0x0000);
    bool ok = true;
    uint32_t r = areaStart;
    const uint32_t rangeEnd = areaStart < kTableBlocks ? areaStart : kTableBlocks;
    for (uint32_t x = m_gxoStart[m_gxoSwapPart]; x < rangeEnd; ++x) {
      if (bbt[x] == kGood) continue;
      while (r < areaEnd && r < kTableBlocks && bbt[r] != kGood) ++r;
      if (r >= areaEnd || r >= kTableBlocks) {
        char text[80];
        std::snprintf(text, sizeof text, "Fetal error, unable find replacment for block: Dut %d blk %d => \n", d,
                      int(x));
        m_flashapi_p->EvtLogWrite(text);
        if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << d), 0xDEAD, 0x11) == 0) ok = false;
        continue;  // BBT 0x00, SBT 0xFFFF; the socket is failed
      }
      bbt[x] = kSwapped;
      Put16(sbt + 2 * x, r);
      Put16(sbt + 2 * r, x);
      ++r;
    }
    // The swap range keeps its block numbers; a swapped block is on its
    // partner.
    for (uint32_t b = m_gxoStart[m_gxoSwapPart]; b < rangeEnd; ++b)
      m_gxoBlkMap[d][b] = bbt[b] == kSwapped ? Get16(sbt + 2 * b) : b;
    return ok;
  }

  void GenBBTPage(int d) {
    uint8_t* p = m_gxoPage[d];
    // Header, little-endian: "BBM\0", BBT offset, SBT offset, blocks
    // covered, 50, 260, 60, BBT sum, SBT sum, sum of bytes 0-27.
    std::memcpy(p, "BBM", 4);
    Put32(p + 4, kBbtAt);
    Put32(p + 8, kSbtAt);
    Put16(p + 12, kTableBlocks);
    Put16(p + 14, 50);
    Put16(p + 16, 260);
    Put16(p + 18, 60);
    Put32(p + 20, CalcCS(p + kBbtAt, kTableBlocks));
    Put32(p + 24, CalcCS(p + kSbtAt, 2 * kTableBlocks));
    Put32(p + 28, CalcCS(p, 28));
    // Spare: the inverted 3-byte code of sector s at 2 + 16s, 'B' 'M' at
    // 6, u16 0 at 8, u32 1052 (end of the SBT) at 12, and the u16 sum of
    // spare bytes 0-61 at 62.
    uint8_t* spare = p + kMainBytes;
    for (uint32_t s = 0; s < kSectors; ++s) EccGen_S(p + 512 * s, spare + 2 + kSlice * s);
    spare[6] = 'B';
    spare[7] = 'M';
    Put16(spare + 8, 0);
    Put32(spare + 12, kSbtEnd);
    Put16(spare + 62, CalcCS(spare, 62) & 0xFFFF);
  }

  uint32_t m_gxoStart[kParts] = {}, m_gxoEnd[kParts] = {}, m_gxoSize[kParts] = {}, m_gxoBlocks[kParts] = {},
           m_gxoID[kParts] = {};
  uint32_t m_gxoBadCnt[kDuts][kParts] = {};
  uint32_t m_gxoGap[kParts] = {};
  char m_unplaced_why[48] = {};
  uint32_t* m_gxoBlkMap[kDuts] = {};
  uint8_t* m_gxoPage[kDuts] = {};
  uint32_t m_gxoTablePart = kUnused, m_gxoIplPart = kUnused, m_gxoSwapPart = kUnused, m_gxoSbtPart = kUnused;
};

BB_SCHEME_REGISTER("BBM GXO", 0x12C, BBMgr_BBM_GXO::Construct);
