// "Multiple Partition Uboot": the generic 16-partition placement, with the
// device's last two blocks kept for U-Boot's two-bit table: page 0 of
// block N - 1 the main copy ("Bbt0"), of N - 2 the mirror ("1tbB"), built
// per socket as the controller lays a 2048 + 64 page out (four sectors of
// 512 data and 16 spare bytes, the i.MX25 Reed-Solomon code in spare bytes
// 7..15 of each); their other pages erased. A bad block among the last four
// fails the socket. With "bad block detection" set, page 0 of every block
// is checked at power-up instead of the factory marks.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"
#include "bbm/schemes/mpf/BBMgr_GenericMPF.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kTableArea = 4;  // the last four blocks: two tables and their spares
// The words compared by the page check: spare bytes 0 and 5 of sector 0
// and the first byte of the page's spare area.
constexpr uint32_t kCheckWords[3] = {512, 517, 2048};
// The programmed page: stream byte j at j + 16 (j div 512), the signature
// in sector 0's spare bytes.
constexpr TwoBitLayout kLayout{kPageBytes, 512, 512, imxnfc::kSectorBytes, 8192};
}  // namespace

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
 public:
  using BBMgr_GenericMPF::BBMgr_GenericMPF;
  ~BBMgr_MPF_Uboot() override {
    dbgprintf("BBMgr_MPF_Uboot: dtor\n");
    for (auto* p : m_tbl_page) ose::heap_free(p);
    ose::heap_free(m_blank_page);
    ose::heap_free(m_bb_scan);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_MPF_Uboot>(p); }

  void Initialize() override {
    BBMgr_GenericMPF::Initialize();
    // The re-layout and the page-check positions exist for this page only.
    if (m_dev_word_size != 1 || m_full_page_sz_bytes != kPageBytes)
      BBRaise(553, __LINE__, kFile, "Page size %u + %u is not supported.", m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (m_dev_blocks / 4 > kMainBytes)
      BBRaise(553, __LINE__, kFile, "Bad block manager does not support creating tables larger than 1 page.");
    if (m_dev_blocks < kTableArea) BBRaise(553, __LINE__, kFile, "A device of %u blocks has no table area.", m_dev_blocks);
    // The tables' blocks must not carry image data.
    for (uint32_t i = 0; i < PartitionCount(); ++i)
      if (Partition(i).Used() && Partition(i).end >= m_dev_blocks - kTableArea)
        BBRaise(553, __LINE__, kFile, "Partition %u reaches the table area (blocks %u..%u).", i + 1,
                m_dev_blocks - kTableArea, m_dev_blocks - 1);
    for (uint32_t b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
      m_flashapi_p->BlockEnableSet(1, b, 1);
      m_flashapi_p->BlockEnableCommit();
    }
    for (auto*& p : m_tbl_page)
      if (!p) p = Alloc(kPageBytes);
    if (!m_blank_page) m_blank_page = Alloc(kPageBytes);
    std::memset(m_blank_page, 0xFF, kPageBytes);
    if (!m_bb_scan || m_bb_scan_blocks != m_dev_blocks) {
      ose::heap_free(m_bb_scan);
      m_bb_scan = nullptr;
      m_bb_scan = Alloc(m_dev_blocks);
      m_bb_scan_blocks = m_dev_blocks;
    }
    std::memset(m_bb_scan, 0, m_dev_blocks);
  }

  // The main table and its mirror, built from the scan alone: written at
  // the first pass whatever the host's window covers.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_dev_blocks - 1 - index; }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    if (logical >= m_dev_blocks - 2) {
      for (int s = 0; s < kDuts; ++s) phys[s] = logical;
      return;
    }
    BBMgr_GenericMPF::BlockNumTranslate(logical, phys);
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block >= m_dev_blocks || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
    if (block < m_dev_blocks - 2) {
      BBMgr_GenericMPF::PageDataGet(block, page, mode, data, info);
      return;
    }
    if (page != 0 || !m_tbl_page[0]) {
      mode = DATA_MODE_COMMON;
      data[0] = m_blank_page;
      return;
    }
    const bool mirror = block == m_dev_blocks - 2;
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) {
      BuildTable(s, mirror, m_tbl_page[s]);
      data[s] = m_tbl_page[s];
    }
  }

  // The two table blocks hold U-Boot's table copies, whatever the image has there.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= m_dev_blocks || block + 2 < m_dev_blocks) return false;
    *rule = {m_dev_blocks - 1, "the bad-block table copies take their place"};
    return true;
  }

  // Non-zero when the job must stop: the base refused, or the host answered
  // 0 to a socket failure.
  int BadBlocksReadNotify() override {
    int r = BBMgr_GenericMPF::BadBlocksReadNotify();
    for (int s = 0; s < kDuts; ++s)
      for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k) {
        const uint32_t b = m_bad_blk_list[s][k].block;
        if (b < m_dev_blocks - kTableArea) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Device failed due to bad block in table area: skt:%u blkNum:%u",
                      SocketNumChange(uint32_t(s) + 1), b);
        m_flashapi_p->EvtLogWrite(line);
        if (m_flashapi_p->SocketFailReport(AlgorithmTypes::BBT_READ, uint8_t(1u << s), 0, 0) == 0) r = 1;
        break;
      }
    return r;
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
  int BB_InitialHandleBBMark() override {
    if (m_bb_scan) std::memset(m_bb_scan, 0, m_bb_scan_blocks);
    return 1;
  }
  int BB_MarkGetNumPages(int) override { return 1; }
  // Every word of page 0 but the three checked ones masked out; the checked
  // ones expected 0xFF.
  int BB_MarkQueryPage(int index, int, int& page, uint16_t* expected, uint16_t* mask) override {
    page = index;
    for (uint32_t k = 0; k < kPageBytes; ++k) {
      expected[k] = 0x00FF;
      mask[k] = 0x00FF;
    }
    for (uint32_t k : kCheckWords) mask[k] = 0x0000;
    return 1;
  }
  // Bad on a socket when all three checked words differ there; only active
  // sockets count.
  int BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
    const uint16_t v = uint16_t(result[kCheckWords[0]] & result[kCheckWords[1]] & result[kCheckWords[2]] &
                                ActiveDUTMaskGet() & 0x0F);
    if (v && m_bb_scan && block >= 0 && uint32_t(block) < m_bb_scan_blocks) m_bb_scan[block] = uint8_t(v);
    return 0;
  }
  int BB_GetBadBlockInfo(uint8_t* scan) override {
    if (!m_bb_scan) return 0;
    std::memcpy(scan, m_bb_scan, m_bb_scan_blocks < m_dev_blocks ? m_bb_scan_blocks : m_dev_blocks);
    return 1;
  }

 private:
  uint8_t* Alloc(uint32_t bytes) {
    auto* p = static_cast<uint8_t*>(ose::heap_alloc(bytes));
    if (!p) BBRaise(553, __LINE__, kFile, "Not Enough Available memory.");
    return p;
  }
  // The page as programmed: sector k = main bytes 512k.. and spare bytes
  // 16k..; sector 0's spare bytes 0..6 "Bbt0" (mirror "1tbB"), 0x01, 0xFF,
  // 0xFF; each sector's spare bytes 7..15 the code of its bytes 0..518
  // (byte 519 counted as ones).
  void BuildTable(int s, bool mirror, uint8_t* page) const {
    std::memset(page, 0xFF, kPageBytes);
    twobit::PutSignature(page, kLayout, mirror);
    for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k)
      if (m_bad_blk_list[s][k].block < m_dev_blocks) twobit::SetBad(page, kLayout, m_bad_blk_list[s][k].block);
    for (uint32_t k = 0; k < kSectors; ++k) {
      uint8_t code[imxnfc::kParityBytes];
      imxnfc::ParityImx25(page, code, k * imxnfc::kSectorBytes);
      std::memcpy(page + k * imxnfc::kSectorBytes + imxnfc::kParityAt, code, sizeof code);
    }
  }

  uint8_t* m_blank_page = nullptr;
  uint8_t* m_tbl_page[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_bb_scan = nullptr;
  uint32_t m_bb_scan_blocks = 0;
};

BB_SCHEME_REGISTER("Multiple Partition Uboot", 0xB8, BBMgr_MPF_Uboot::Construct);
