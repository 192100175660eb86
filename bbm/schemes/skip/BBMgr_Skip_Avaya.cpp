// "Skip Avaya": skipping inside a 16-entry partition table from the job
// (blocks outside the partitions' data are not programmed, block 0 always
// is); page 0 of logical block 0 carries, per socket, a partition header with
// the partitions' physical byte offsets, each 512-byte sector protected by
// BCH parity (GF(2^13), t = 8) in the spare area.
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/ecc/Bch.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

using skippages::PutLe32;

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kParts = 16;
constexpr uint32_t kEntries = 9;  // partitions 1-9 are in the header
constexpr uint32_t kHeadBytes = 428;
constexpr uint32_t kEntryBytes = 28;
constexpr uint32_t kMagic = 0xB005F1AD;
constexpr uint32_t kSector = 512;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kParityAt = 3;  // in each quarter of the spare area
constexpr uint32_t kNone = 0xFFFFFFFFu;
const char* const kNames[kEntries] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};
}  // namespace

class BBMgr_Skip_Avaya : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  ~BBMgr_Skip_Avaya() override {
    m_page_buf.Release(m_flashapi_p);
    m_flashapi_p->MemFree(m_head);
    m_head = nullptr;
    dbgprintf("BBMgr_Skip: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_Avaya>(params); }

  // Blocks without partition data: below partition 1, a partition's
  // reserve and everything after the last partition's data.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    for (uint32_t n = 0; n < kParts; ++n)
      if (InUse(n) && block >= m_part_start[n] && block < DataEnd(n)) return false;
    auto span = [this](uint32_t n, uint32_t* first, uint32_t* last) {
      *first = m_part_start[n];
      *last = m_part_end[n];
      return InUse(n);
    };
    return PartitionGapRule(block, kParts, span, "QMP Partition ", 1, m_unplaced_why, sizeof m_unplaced_why, rule);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kSectors * kSector || m_spare_sz_bytes / kSectors < kParityAt + 13)
      BBRaise(553, __LINE__, kFile, "Skip Avaya needs pages of 2048 main and at least 64 spare bytes, not %u + %u",
              m_mainarea_sz_bytes, m_spare_sz_bytes);
    ReadPartitions();
    Deselect();
    m_blocksize = m_pages_per_blk * m_mainarea_sz_bytes;
    dbgprintf("m_blocksize = 0x%X\n", m_blocksize);
    m_flashapi_p->BlockEnableSet(1, 0, 1);
    m_flashapi_p->BlockEnableCommit();
    for (uint32_t n = 0; n + 1 < kParts && InUse(n) && InUse(n + 1); ++n)
      if (m_part_start[n + 1] - 1 != m_part_end[n]) {
        m_flashapi_p->EvtLogWrite("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
        char text[128];
        std::snprintf(text, sizeof text, "Partition %d start %d not contiguous with Parition %d end %d\n", n + 1,
                      m_part_start[n + 1], n, m_part_end[n]);
        m_flashapi_p->EvtLogWrite(text);
        BBRaise(40, __LINE__, kFile, nullptr);
      }
    if (!m_head) m_head = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(kDuts * kHeadBytes));
    if (!m_head || !m_page_buf.Allocate(m_flashapi_p, m_page_sz_bytes + 100, 0xFF))
      BBRaise(545, __LINE__, kFile, "No enough memory for the partition headers");
    std::memset(m_head, 0, kDuts * kHeadBytes);
    if (!m_bch.Ready()) {
      // Narrow-sense, GF(2^13) on x^13 + x^4 + x^3 + x + 1, t = 8: degree 104.
      uint8_t g[Bch::kMaxDegree + 1];
      unsigned deg = Bch::BuildGenerator(13, 0x201B, 8, g, sizeof g);
      if (deg != 104 || !m_bch.Init(g, deg)) BBRaise(545, __LINE__, kFile, "No enough memory for the BCH tables");
    }
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) GenerateHead();
    return result;
  }

  // Page 0 of block 0: the socket's header at byte 0, 0xFF to the end of the
  // main area; spare bytes 1-2 0x85 0x19; the 13 parity bytes of sector s
  // (message bits from bit 7 of each byte, parity from the highest power
  // into bit 7 of its first byte) at spare byte s x (spare bytes / 4) + 3;
  // every other spare byte 0xFF.
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page != 0) return;
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) {
      uint8_t* p = m_page_buf[k];
      std::memset(p, 0xFF, m_page_sz_bytes);
      std::memcpy(p, m_head + k * kHeadBytes, kHeadBytes);
      uint8_t* spare = p + m_mainarea_sz_bytes;
      spare[1] = 0x85;
      spare[2] = 0x19;
      for (uint32_t s = 0; s < kSectors; ++s)
        m_bch.Encode(p + s * kSector, kSector, Bch::kMsbFirst, spare + s * (m_spare_sz_bytes / kSectors) + kParityAt,
                     Bch::kMsbFirst);
      data[k] = p;
    }
  }

 private:
  bool InUse(uint32_t n) const { return m_part_start[n] != kNone; }

  // Partitions 1-9 need their Start and End: the header describes them.
  void ReadPartitions() {
    char name[64];
    for (uint32_t n = 0; n < kParts; ++n) {
      m_part_start[n] = m_part_end[n] = kNone;
      m_part_length[n] = 0;
      m_part_gap[n] = 0;
      std::snprintf(name, sizeof name, "QMP Partition %d Start", n + 1);
      if (n < kEntries)
        SFValueGetPrivate(name, &m_part_start[n], __LINE__, kFile);
      else
        m_flashapi_p->SFValueGet(name, &m_part_start[n]);
      std::snprintf(name, sizeof name, "QMP Partition %d End", n + 1);
      if (n < kEntries)
        SFValueGetPrivate(name, &m_part_end[n], __LINE__, kFile);
      else
        m_flashapi_p->SFValueGet(name, &m_part_end[n]);
      std::snprintf(name, sizeof name, "QMP Partition %d Length", n + 1);
      m_flashapi_p->SFValueGet(name, &m_part_length[n]);
    }
    for (uint32_t n = 0; n < kParts; ++n) {
      if (!InUse(n)) continue;
      if (n > 0 && !InUse(n - 1))
        BBRaise(553, __LINE__, kFile, "QMP Partition %u is set after an unused partition %u", n + 1, n);
      if (m_part_end[n] < m_part_start[n] || m_part_end[n] >= m_dev_blocks ||
          uint64_t(m_part_start[n]) + m_part_length[n] > uint64_t(m_part_end[n]) + 1)
        BBRaise(553, __LINE__, kFile, "QMP Partition %u: start %u, end %u and length %u do not fit the device", n + 1,
                m_part_start[n], m_part_end[n], m_part_length[n]);
    }
  }

  void Off(uint64_t first, uint64_t last) {
    if (last >= m_dev_blocks) last = m_dev_blocks - 1;
    for (uint64_t b = last + 1; b-- > first;) m_flashapi_p->BlockEnableSet(1, uint32_t(b), 0);
  }
  uint64_t DataEnd(uint32_t n) const { return uint64_t(m_part_start[n]) + m_part_length[n]; }

  // Blocks without partition data are not programmed: below partition 1,
  // each partition's reserve (the gap before the next one) and everything
  // after the last partition's data.
  void Deselect() {
    for (uint32_t n = kParts; n-- > 0;) {
      if (!InUse(n)) {
        if (n > 0 && InUse(n - 1)) Off(DataEnd(n - 1), m_dev_blocks - 1ull);
      } else {
        if (n == kParts - 1) Off(DataEnd(n), m_dev_blocks - 1ull);
        if (n > 0) {
          m_part_gap[n] = uint32_t(m_part_start[n] - DataEnd(n - 1));
          Off(DataEnd(n - 1), m_part_start[n] - 1ull);
        } else if (m_part_start[0] > 0) {
          Off(0, m_part_start[0] - 1ull);
        }
      }
      m_flashapi_p->BlockEnableCommit();
    }
  }

  uint32_t Translate(int dut, uint32_t block) {
    uint32_t phys[kDuts];
    BBMgr_Skip::BlockNumTranslate(block, phys, 0);
    return phys[dut];
  }

  // Header, u32 fields low byte first: magic, 9, then per partition e + 1 its
  // byte offset on this socket (in data bytes), its data size, its span to
  // its End's block, and its name (16 bytes, NUL-padded); bytes 260-427 0.
  int GenerateHead() {
    std::memset(m_head, 0, kDuts * kHeadBytes);
    for (int k = 0; k < kDuts; ++k) {
      uint8_t* h = m_head + k * kHeadBytes;
      PutLe32(h, kMagic);
      PutLe32(h + 4, kEntries);
      uint64_t offset = 0, span = 0;
      for (uint32_t e = 0; e < kEntries; ++e) {
        uint64_t first;
        if (e == 0) {
          first = Translate(k, m_part_start[0]);
          offset = first * m_blocksize;
        } else {
          offset += span;
          first = offset / m_blocksize;
        }
        span = (Translate(k, m_part_end[e]) - first + 1) * m_blocksize;
        uint8_t* entry = h + 8 + kEntryBytes * e;
        PutLe32(entry, uint32_t(offset));
        PutLe32(entry + 4, m_part_length[e] * m_blocksize);
        PutLe32(entry + 8, uint32_t(span));
        std::strncpy(reinterpret_cast<char*>(entry + 12), kNames[e], 16);
      }
    }
    return 0;
  }

  uint32_t m_part_start[kParts] = {};
  uint32_t m_part_end[kParts] = {};
  char m_unplaced_why[64] = {};
  uint32_t m_part_length[kParts] = {};
  skippages::DutPages m_page_buf;
  uint32_t m_blocksize = 0;
  uint32_t m_part_gap[kParts] = {};
  uint8_t* m_head = nullptr;
  Bch m_bch;
};

BB_SCHEME_REGISTER("Skip Avaya", 0x10B, BBMgr_Skip_Avaya::Construct);
