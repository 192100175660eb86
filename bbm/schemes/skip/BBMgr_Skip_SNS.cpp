// "Skip SNS": skipping, with up to eight byte ranges of the image given by
// the job; every page inside them that holds data gets its spare area
// rebuilt with BCH parity (GF(2^14), t = 12) over each 1024-byte sector and
// the first 9 spare bytes of that sector.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/ecc/Bch.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kRanges = 8;
constexpr uint32_t kSectorData = 1024;
constexpr uint32_t kSectorSpare = 32;
constexpr uint32_t kSector = kSectorData + kSectorSpare;
constexpr uint32_t kMessageSpare = 9;  // spare bytes the parity also covers
constexpr uint32_t kParityAt = 9;
constexpr uint32_t kUnused = 0xFFFFFFFFu;

const char* const kStartNames[kRanges] = {
    "SNS Partition 1 Start", "SNS Partition 2 Start", "SNS Partition 3 Start", "SNS Partition 4 Start",
    "SNS Partition 5 Start", "SNS Partition 6 Start", "SNS Partition 7 Start", "SNS Partition 8 Start"};
const char* const kSizeNames[kRanges] = {
    "SNS Partition 1 Size", "SNS Partition 2 Size", "SNS Partition 3 Size", "SNS Partition 4 Size",
    "SNS Partition 5 Size", "SNS Partition 6 Size", "SNS Partition 7 Size", "SNS Partition 8 Size"};
}  // namespace

class BBMgr_Skip_SNS : public BBMgr_Skip {
 public:
  struct SnRange {
    uint32_t StartBlock, EndBlock, StartPage, EndPage;  // inclusive; all kUnused: no range
  };

  using BBMgr_Skip::BBMgr_Skip;
  ~BBMgr_Skip_SNS() override {
    dbgprintf("BBMgr_Skip: dtor\n");
    m_flashapi_p->MemFree(m_sn_page);
    m_sn_page = nullptr;
    m_flashapi_p->MemFree(m_blank_page);
    m_blank_page = nullptr;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_SNS>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    const uint32_t sectors = m_mainarea_sz_bytes / kSectorData;
    if (sectors == 0 || m_mainarea_sz_bytes % kSectorData || m_page_sz_bytes != sectors * kSector)
      BBRaise(553, __LINE__, kFile, "Skip SNS needs pages of 1024-byte sectors with 32 spare bytes each, not %u + %u",
              m_mainarea_sz_bytes, m_spare_sz_bytes);
    // Start and Size in main-area units of the image: the range runs from
    // Start's page to Size / page pages further (a Size of one page covers
    // two), and a Size above one page leaves the range out of use.
    const uint64_t perBlock = uint64_t(m_page_size) * m_pages_per_blk;
    for (uint32_t n = 0; n < kRanges; ++n) {
      uint32_t start = 0, size = 0;
      SFValueGetPrivate(kStartNames[n], &start, __LINE__, kFile);
      SFValueGetPrivate(kSizeNames[n], &size, __LINE__, kFile);
      SnRange& r = SnUpdateinfo[n];
      r = {kUnused, kUnused, kUnused, kUnused};
      if (start != kUnused && size <= m_page_size) {
        r.StartBlock = uint32_t(start / perBlock);
        r.StartPage = uint32_t(start % perBlock / m_page_size);
        r.EndBlock = r.StartBlock + uint32_t(size / perBlock);
        r.EndPage = r.StartPage + uint32_t(size % perBlock / m_page_size);
        while (r.EndPage >= m_pages_per_blk) {
          r.EndPage -= m_pages_per_blk;
          ++r.EndBlock;
        }
      }
      dbgprintf("SnUpdateinfo[%d].StartBlock = %X\n", n, r.StartBlock);
      dbgprintf("SnUpdateinfo[%d].EndBlock = %X\n", n, r.EndBlock);
      dbgprintf("SnUpdateinfo[%d].StartPage = %X\n", n, r.StartPage);
      dbgprintf("SnUpdateinfo[%d].EndPage = %X\n", n, r.EndPage);
    }
    for (const SnRange& r : SnUpdateinfo)
      if (r.StartBlock != kUnused)
        for (uint32_t b = r.StartBlock; b <= r.EndBlock && b < m_dev_blocks; ++b) dbgprintf("PROGRAM_SECTOR_OP = %x\n", b);
    m_flashapi_p->BlockEnableCommit();
    if (!TakePage(&m_sn_page) || !TakePage(&m_blank_page))
      BBRaise(545, __LINE__, kFile, "No enough memory for the SNS page buffers");
    std::memset(m_sn_page, 0xFF, m_page_sz_bytes);
    std::memset(m_blank_page, 0xFF, m_page_sz_bytes);
    if (!m_bch.Ready()) {
      // Narrow-sense, GF(2^14) on x^14 + x^10 + x^6 + x + 1, t = 12: degree 168.
      uint8_t g[Bch::kMaxDegree + 1];
      unsigned deg = Bch::BuildGenerator(14, 0x4443, 12, g, sizeof g);
      if (deg != 168) ExcErrorMsg(32, __LINE__, kFile, "assert failed: deg==168");
      // The generator is sound: only the tables' memory can fail.
      if (!m_bch.Init(g, deg, Bch::kLsbFirst)) BBRaise(545, __LINE__, kFile, "No enough memory for the BCH tables");
    }
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint64_t at = uint64_t(block) * m_pages_per_blk + page;
    for (const SnRange& r : SnUpdateinfo) {
      if (r.StartBlock == kUnused || at < uint64_t(r.StartBlock) * m_pages_per_blk + r.StartPage ||
          at > uint64_t(r.EndBlock) * m_pages_per_blk + r.EndPage)
        continue;
      if (std::memcmp(data[0], m_blank_page, m_page_sz_bytes) == 0) {
        if (r.StartBlock == r.EndBlock) dbgprintf("SN Data is blank : block = %d, page = %d\n", block, page);
        return;  // an erased page stays as the image has it
      }
      dbgprintf("update ECC : block = %d, page = %d\n", block, page);
      std::memcpy(m_sn_page, data[0], m_page_sz_bytes);
      SetSpareAreaValues(m_sn_page);
      for (int k = 0; k < kDuts; ++k) data[k] = m_sn_page;
      return;  // further ranges would rebuild the same page
    }
  }

 private:
  bool TakePage(uint8_t** page) {
    if (!*page) *page = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    return *page != nullptr;
  }

  // Each 1056-byte sector: 1024 data bytes, then spare bytes 0-8 0xFF, 9-29
  // the BCH parity of the data and spare bytes 0-8 (message bits from bit 0
  // of each byte, parity bits from the highest power into bit 0 of spare
  // byte 9 on), 30-31 0xFF.
  void SetSpareAreaValues(uint8_t* page) {
    for (uint32_t s = 0; s < m_page_sz_bytes / kSector; ++s) {
      uint8_t* sector = page + s * kSector;
      uint8_t* spare = sector + kSectorData;
      std::memset(spare, 0xFF, kSectorSpare);
      m_bch.Encode(sector, kSectorData + kMessageSpare, Bch::kLsbFirst, spare + kParityAt, Bch::kLsbFirst);
    }
  }

  SnRange SnUpdateinfo[kRanges] = {};
  uint8_t* m_sn_page = nullptr;
  uint8_t* m_blank_page = nullptr;
  Bch m_bch;
};

BB_SCHEME_REGISTER("Skip SNS", 0x10D, BBMgr_Skip_SNS::Construct);
