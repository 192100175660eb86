// The frame of the UBI image-header schemes. The image's first block holds a
// table of up to 15 partitions {LStart, LSize, PStart, PSize} and a UBI flag
// per entry; each partition's image blocks take the good blocks of its
// physical partition in order, and the blocks a UBI partition's data leave
// free get logical numbers behind the image ("extra blocks") whose page 0
// receives a UBI erase-counter page. The schemes differ in policy only.
//
// The header is untrusted: every entry is checked before a block is
// selected, and nothing is ever mapped outside its entry's device blocks.
#pragma once
#include <cstdint>

#include "bbm/BBBlockMaps.h"
#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/schemes/mpf_ecc/UbiEcPage.h"

struct UbiPolicy {
  enum Source : uint8_t {
    kBuilt,     // the scheme builds the erase-counter page
    kCopy2112,  // page i + 1 of the header block at a 2112-byte stride
    kCopyPage,  // page i + 1 of the header block at the page stride
  };
  const char* cls;  // class name in the diagnostics
  const char* dtorText;
  Source source;
  bool replaceBlank;  // a blank page 0 of a UBI data block takes the UBI page
  bool fold;          // the last extra block may fold onto device block N - 1
  bool zeroBlock;     // device block 0 gets the per-socket zero-block page
  ubi_ec::Layout layout;
  ubi_ec::Ecc ecc;
  // Which scheme's debug-port texts: HUMAX and H4XX, UBIFS, or IP8855E.
  enum Texts : uint8_t { kHumaxTexts, kUbifsTexts, kIp8855Texts };
  Texts texts = kHumaxTexts;
};

class BBMgr_UbiHeaderFrame : public BBMgr_Qualcomm {
 public:
  static constexpr uint32_t kMaxParts = 15;
  static constexpr uint32_t kMain = 2048, kSpare = 64, kPageBytes = 2112, kPages = 64;
  static constexpr uint32_t kZeroRecord = 60;
  // Header block offsets: count, table, flags.
  static constexpr uint32_t kCountAt = 4, kTableAt = 512, kTableBytes = 240, kFlagsAt = 752;

  struct Entry {
    uint32_t lstart, lsize, pstart, psize;
  };
  struct Range {
    uint32_t start, end;  // [start, end)
  };

  BBMgr_UbiHeaderFrame(BB_SCHEME_CTOR_PARAMS, const UbiPolicy& policy)
      : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_policy(policy) {}
  ~BBMgr_UbiHeaderFrame() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  // The base acceptance check, then the maps. Non-zero when the job must
  // fail: the base refused, or the host answered 0 to a shortage report.
  int BadBlocksReadNotify() override;
  // The header blocks are the scheme's own input; other blocks left out of
  // the selection lie outside the entries' data, or belong to an entry the
  // scheme does not program.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override;
  // A block the socket's UBI partition has no good block left for.
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    return m_maps.Map(dut) && block < m_maps.Entries() && m_maps.Map(dut)[block] == BBBlockMaps::kUnmapped
               ? "no good block left in UBI partition"
               : nullptr;
  }

  // The header's count and table words: count little-endian; each table
  // word little-endian after, on a 16-bit bus, the exchange of byte pairs.
  static uint32_t CountDecode(const uint8_t* b4) {
    return b4[0] | uint32_t(b4[1]) << 8 | uint32_t(b4[2]) << 16 | uint32_t(b4[3]) << 24;
  }
  static uint32_t WordDecode(const uint8_t* b4, bool wide) {
    return wide ? (uint32_t(b4[2]) << 24 | uint32_t(b4[3]) << 16 | uint32_t(b4[0]) << 8 | b4[1]) : CountDecode(b4);
  }
  // The 60-byte zero-block record: fixed values and the two partition
  // addresses a1, a2 (blocks times 64), little-endian at 24 and 28.
  static void ZeroRecord(uint32_t a1, uint32_t a2, uint8_t* out);

  // ---- for tests and tools ----
  uint32_t UsedEntries() const { return m_used; }
  const Entry& PartInfo(uint32_t i) const { return m_part_info[i]; }
  const Range& BlankInfo(uint32_t i) const { return m_Blank_info[i]; }
  uint32_t TotalBlocks() const { return m_tot_img_blks; }
  uint32_t RealBlocks() const { return m_tot_real_img_blks; }
  const uint8_t* UbiPage(uint32_t i) const { return i < kMaxParts ? m_ubi_page[i] : nullptr; }
  const uint8_t* ZeroPage(int dut) const { return m_zero_page[dut]; }
  uint32_t MapEntry(int dut, uint32_t logical) {
    return logical < m_maps.Entries() && m_maps.Map(dut) ? m_maps.Map(dut)[logical] : BBBlockMaps::kUnmapped;
  }

 private:
  [[noreturn]] void EntryRefuse(uint16_t line, uint32_t i, const char* why, ...) __attribute__((format(printf, 4, 5)));
  void ReadImage(uint32_t offset, uint8_t* dst, uint32_t length, const char* what);
  void Select(uint64_t first, uint64_t end, int on);
  uint8_t* PageAlloc(uint8_t*& p);
  void CheckGeometry();
  void ReadHeader();
  void CheckEntries();
  void SelectBlocks();
  void LoadUbiPages();
  int MapBlocks();
  void BuildZeroPage(int dut);
  bool ImagePageBlank(const uint8_t* page) const;

  const UbiPolicy m_policy;
  BBBlockMaps m_maps;
  uint8_t* m_ubi_page[kMaxParts] = {};
  uint8_t* m_blank_page = nullptr;
  uint8_t* m_zero_page[kDuts] = {};
  Entry m_part_info[kMaxParts] = {};
  Range m_Blank_info[kMaxParts] = {};
  uint8_t m_IsUBIFS[kMaxParts] = {};
  uint32_t m_num_partitions = 0;
  uint32_t m_used = 0;  // entries before the first empty one
  uint32_t m_tot_img_blks = 0;
  uint32_t m_tot_real_img_blks = 0;
  uint32_t m_blankdatacheck = 0;
  uint32_t m_currentblocknum = 0;
  uint32_t m_hdr_blocks = 1;
  uint8_t m_block0_used = 0;
  bool m_ready = false;  // the last Initialize ran to its end
  uint32_t m_fold_entry = kMaxParts;  // the entry whose last extra block folds onto block 0
  char m_unplaced_why[64] = {};
};
