// "Multi bad block scheme multi partition style" (0xF9): the ALG_MBBS
// partitions in two block groups, split by "ALG_MBBS: BBS 0 partition" (B0):
// partitions 0 .. B0 hold the boot loader in place, in runs of "MBBS BCH4:
// Blocks Group for U-Boot" (G) blocks that must each hold a good block; the
// rest skip their bad blocks inside the partition. Blocks named by "Good
// Block %d number" must be good.
//
// Page 0 of logical blocks N - 1 ("Bbt0") and N - 2 ("1tbB") carries the
// socket's two-bit bad-block table with BCH-4 parity per 512-byte sector;
// both go to the first two good blocks from "BB-Table location" (L)
// downwards, among "BB-Table reserved block number" (R). At power-up with
// "bad block detection" set, page 0 of blocks L, L - 1, .. is read back: a
// device that carries a table keeps it, with its version raised by one.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/mpf_ecc/MbbsBch4.h"
#include "bbm/schemes/mpf_ecc/MbbsPartitions.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kSector = 512;
constexpr uint32_t kRun = kSector + mbbs::Bch4::kParity;  // a sector and its parity in the programmed page
constexpr uint32_t kSigAt = 56;                           // logical spare offsets
constexpr uint32_t kVersionAt = 60;
constexpr uint32_t kStreamBytes = 2048;  // the main area: 8192 blocks at most
}  // namespace

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_MbbsBase {
 public:
  BBMgr_MBBS_MPF_BCH4(BB_SCHEME_CTOR_PARAMS) : BBMgr_MbbsBase(BB_SCHEME_CTOR_ARGS) {
    m_bbt_location = m_dev_blocks - 1;
  }
  ~BBMgr_MBBS_MPF_BCH4() override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    for (int s = 0; s < kDuts; ++s) {
      Free(m_bbt_logic_page[s]);
      Free(m_bbt_phys_page[s]);
    }
    Free(m_scratch);
    Free(m_must_good);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MBBS_MPF_BCH4>(params); }

  static constexpr uint8_t m_sTableMagic[2][4] = {{'B', 'b', 't', '0'}, {'1', 't', 'b', 'B'}};
  static constexpr uint8_t m_saBBMark[4] = {0xFC, 0xF3, 0xCF, 0x3F};

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != 2048) BBRaise(553, __LINE__, kFile, "This BBM only support large page device.");
    if (m_spare_sz_bytes != 64)
      BBRaise(553, __LINE__, kFile, "BB-Table page needs a 64-byte spare area (device has %u bytes)", m_spare_sz_bytes);
    if (m_dev_blocks > 4 * m_mainarea_sz_bytes) BBRaise(553, __LINE__, kFile, "BBTable format is wrong.");
    ReadMbbsPartitions(true);
    m_bbs_last = ReadBbs(0);
    m_flashapi_p->BlockEnableCommit();
    dbgprintf("BBS %d End block 0x%X\n", 0, m_bbs_last);
    m_uboot_group = 3;
    m_flashapi_p->SFValueGet("MBBS BCH4: Blocks Group for U-Boot", &m_uboot_group);
    if (m_uboot_group == 0)
      TableRefuse(__LINE__, kFile, "MBBS BCH4: Blocks Group for U-Boot", "a group needs at least one block");
    if (m_bbs_last < m_num_parts && m_parts[m_bbs_last].Used() && m_parts[m_bbs_last].length % m_uboot_group != 0)
      BBRaise(553, __LINE__, kFile, "U-Boot Size must be multiple of Blocks Group.");
    dbgprintf("MBBS BCH4: Blocks Group for U-Boot %d\n", m_uboot_group);
    m_bbt_init_version = 0;
    m_bbt_reset_version = 0;
    if (m_flashapi_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_bbt_init_version) && m_bbt_init_version != 0)
      m_bbt_reset_version = 1;
    dbgprintf("MBBS BCH4: BB-Table Init Version %d\n", m_bbt_init_version);
    dbgprintf("MBBS BCH4: Reset BB-Table Version %d\n", m_bbt_reset_version);
    SelectProgramBlocks();
    m_bbt_location = m_dev_blocks - 1;
    m_bbt_reserved = 4;
    m_flashapi_p->SFValueGet("BB-Table location", &m_bbt_location);
    dbgprintf("BB-Table location %d\n", m_bbt_location);
    m_flashapi_p->SFValueGet("BB-Table reserved block number", &m_bbt_reserved);
    dbgprintf("BB-Table reserved block number %d\n", m_bbt_reserved);
    if (m_bbt_location >= m_dev_blocks || m_bbt_reserved - 1 > m_bbt_location || m_bbt_reserved < 2)
      BBRaise(553, __LINE__, kFile, "BB-Table location or reserved block number error.");
    RefuseTableAreaOverlap();
    for (uint32_t j = 0; j < 2; ++j) {
      const uint32_t b = m_dev_blocks - 1 - j;
      if (m_flashapi_p->BlockEnableGet(1, b)) {
        char line[96];
        std::snprintf(line, sizeof line, "Warning: BBT reserved block %u may be replaced with BBT information!\n", b);
        m_flashapi_p->EvtLogWrite(line);
      }
      m_flashapi_p->BlockEnableSet(1, b, 1);
    }
    m_flashapi_p->BlockEnableCommit();
    MapsAllocate();
    BadTablesAllocate();
    for (int s = 0; s < kDuts; ++s) {
      Alloc(m_bbt_logic_page[s], m_page_sz_bytes);
      Alloc(m_bbt_phys_page[s], m_page_sz_bytes);
      std::memset(m_bbt_logic_page[s], 0xFF, m_page_sz_bytes);
    }
    Alloc(m_scratch, m_page_sz_bytes);
    Alloc(m_must_good, m_dev_blocks);
    std::memset(m_must_good, 0, m_dev_blocks);
    if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "Out of memory for the BCH-4 tables");
    ReadMustGood();
  }

  // Logical N - 1 and N - 2 carry the table and its mirror in page 0, nothing after it.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= m_dev_blocks || block + 2 < m_dev_blocks) return false;
    *rule = {m_dev_blocks - 1, "the bad-block table copies take their place"};
    return true;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block + 1 != m_dev_blocks && block + 2 != m_dev_blocks) {
      DropUnmapped(block, mode, data);
      return;
    }
    // The table blocks carry page 0 only.
    if (page != 0) {
      mode = DATA_MODE_E(0);
      data[0] = nullptr;
      return;
    }
    const uint32_t j = block + 1 == m_dev_blocks ? 0 : 1;
    mode = DATA_MODE_E(1);
    for (int s = 0; s < kDuts; ++s) {
      if (!Mapped(s, block)) {
        data[s] = nullptr;
        continue;
      }
      uint8_t* logical = m_bbt_logic_page[s];
      uint8_t* spare = logical + m_mainarea_sz_bytes;
      // Logical page: the two-bit stream in the main area, BCH-4 of main
      // sector i at spare 8i .. 8i + 7, the signature at spare 56 .. 59, the
      // version at spare 60; the rest kept (0xFF in a new table).
      std::memcpy(spare + kSigAt, m_sTableMagic[j], 4);
      for (uint32_t i = 0; i < m_mainarea_sz_bytes / kSector; ++i)
        m_bch.Chunk(logical + kSector * i, kSector, spare + mbbs::Bch4::kParity * i);
      ConvertLogicPageToPhysicalPage(m_bbt_phys_page[s], logical);
      BBMgr_SwapEndian(m_bbt_phys_page[s], 0, nullptr, 0);
      data[s] = m_bbt_phys_page[s];
    }
  }

  // The table and its mirror, built from the scan alone: written at the
  // first pass whatever the host's window covers.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_dev_blocks - 1 - index; }
  // A socket without a block for the mirror owns the main table only.
  uint32_t OwnBlocksGet(int dut, uint32_t* blocks, uint32_t max) override {
    if (dut < 0 || dut >= kDuts) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < OwnLogicalBlockCount(); ++i) {
      const uint32_t logical = OwnLogicalBlockGet(i);
      if (!Mapped(dut, logical)) continue;
      if (n < max) blocks[n] = Map(dut)[logical];
      ++n;
    }
    return n;
  }

  int BadBlocksReadNotify() override {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    if (!Map(0) || !m_bad_tab[0] || !m_must_good) return 0;
    uint8_t mask = 0;
    for (int s = 0; s < kDuts; ++s) {
      std::memset(m_bad_tab[s], 0, m_dev_blocks);
      for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k) {
        const uint32_t b = m_bad_blk_list[s][k].block;
        if (b >= m_dev_blocks) continue;
        m_bad_tab[s][b] = 1;
        if (m_must_good[b]) {
          char line[64];
          std::snprintf(line, sizeof line, "Dut %d found bad block at %u", s, b);
          m_flashapi_p->EvtLogWrite(line);
          mask = uint8_t(mask | (1u << s));
          break;
        }
      }
    }
    if (mask && m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, mask, 0, 0xFF) == 0) return 1;
    m_blk_map.Clear();
    int result = 0;
    for (int s = 0; s < kDuts; ++s)
      if (MapSocket(s)) result = 1;
    CreateBBT();
    return result;
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }

  int BB_InitialHandleBBMark() override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark\n");
    m_BBTExist = 0xF0;
    for (int s = 0; s < kDuts; ++s) {
      if (m_flashapi_p->SocketStateGet(int(SocketNumChange(uint32_t(s) + 1))) != 1) m_BBTExist |= uint8_t(1u << s);
      if (m_bbt_logic_page[s]) std::memset(m_bbt_logic_page[s], 0xFF, m_page_sz_bytes);
      if (m_bbt_phys_page[s]) std::memset(m_bbt_phys_page[s], 0xFF, m_page_sz_bytes);
    }
    m_read_back = true;
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark m_BBTExist 0x%X\n", m_BBTExist);
    return 1;
  }

  int BB_TableQueryPage(int index, int& block, int& page) override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage pageindex %d\n", index);
    if (index < 0 || uint32_t(index) >= m_bbt_reserved || uint32_t(index) > m_bbt_location) return 0;
    block = int(m_bbt_location - uint32_t(index));
    page = 0;
    return 1;
  }

  int BB_TableAnalyzeResult(int index, uint16_t** pages) override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", index);
    if (!m_scratch || !m_bbt_phys_page[0]) return 0;
    for (int s = 0; s < kDuts; ++s) {
      if ((m_BBTExist & (1u << s)) || !pages || !pages[s]) continue;
      // As read: one 16-bit word a bus word, the controller layout.
      BBTable_Flexmemcpy(m_bbt_phys_page[s], reinterpret_cast<uint8_t*>(pages[s]), 0, 0);
      ConvertPhysicalPageToLogicPage(m_scratch, m_bbt_phys_page[s]);
      BBMgr_SwapEndian(m_scratch, 0, nullptr, 0);
      const uint8_t* sig = m_scratch + m_mainarea_sz_bytes + kSigAt;
      // Either signature, whatever the version; the parity is not checked.
      if (std::memcmp(sig, m_sTableMagic[0], 4) != 0 && std::memcmp(sig, m_sTableMagic[1], 4) != 0) continue;
      std::memcpy(m_bbt_logic_page[s], m_scratch, m_page_sz_bytes);
      m_BBTExist = uint8_t(m_BBTExist | (1u << s));
      dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %d BB-Table found\n", s);
    }
    return (m_BBTExist & 0x0F) != 0x0F ? 1 : 0;
  }

  int BB_TableGetNumPages() override { return int(m_bbt_reserved); }

  int BB_GetBadBlockInfo(uint8_t* scan) override {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", m_BBTExist);
    if ((m_BBTExist & 0x0F) != 0x0F || !scan) return 0;
    const TwoBitLayout layout = {m_page_sz_bytes, 0, 0, 0, kStreamBytes * 4};
    for (int s = 0; s < kDuts; ++s) {
      if (m_flashapi_p->SocketStateGet(int(SocketNumChange(uint32_t(s) + 1))) != 1 || !m_bbt_logic_page[s]) continue;
      twobit::ForEachBad(m_bbt_logic_page[s], layout, m_dev_blocks, kStreamBytes,
                         [&](uint32_t b, uint32_t) { scan[b] = uint8_t(scan[b] | (1u << s)); });
    }
    return 1;
  }

  // Controller layout: per 512-byte main sector i, the sector at 520i and
  // its 8 parity bytes (logical spare 8i ..) at 520i + 512; then logical
  // spare 8 x sectors .. end.
  void ConvertLogicPageToPhysicalPage(uint8_t* controller, const uint8_t* logical) {
    if (!controller || !logical) BBRaise(553, __LINE__, kFile, "ConvertLogicPageToPhysicalPage() Parameter error");
    const uint32_t runs = m_mainarea_sz_bytes / kSector;
    for (uint32_t i = 0; i < runs; ++i) {
      std::memcpy(controller + kRun * i, logical + kSector * i, kSector);
      std::memcpy(controller + kRun * i + kSector, logical + m_mainarea_sz_bytes + 8 * i, 8);
    }
    std::memcpy(controller + kRun * runs, logical + m_mainarea_sz_bytes + 8 * runs, m_page_sz_bytes - kRun * runs);
  }
  void ConvertPhysicalPageToLogicPage(uint8_t* logical, const uint8_t* controller) {
    if (!controller || !logical) BBRaise(553, __LINE__, kFile, "ConvertPhysicalPageToLogicPage() Parameter error");
    const uint32_t runs = m_mainarea_sz_bytes / kSector;
    for (uint32_t i = 0; i < runs; ++i) {
      std::memcpy(logical + kSector * i, controller + kRun * i, kSector);
      std::memcpy(logical + m_mainarea_sz_bytes + 8 * i, controller + kRun * i + kSector, 8);
    }
    std::memcpy(logical + m_mainarea_sz_bytes + 8 * runs, controller + kRun * runs, m_page_sz_bytes - kRun * runs);
  }

 protected:
  const char* GroupDropWhy(uint32_t i) const override { return i <= m_bbs_last ? kInPlaceWhy : nullptr; }
  int MapSocket(int dut) override {
    int r = MapGroupInPlace(dut, 0, m_bbs_last, m_uboot_group);
    if (MapGroupSkip(dut, m_bbs_last + 1)) r = 1;
    if (MapBlocks_BBT(dut)) r = 1;
    return r;
  }

 private:
  template <class T>
  void Alloc(T*& p, uint32_t bytes) {
    if (!p) p = static_cast<T*>(m_flashapi_p->MemAlloc(bytes));
    if (!p) BBRaise(553, __LINE__, kFile, "Out of host memory for the BB-Table buffers");
  }
  template <class T>
  void Free(T*& p) {
    if (p) m_flashapi_p->MemFree(p);
    p = nullptr;
  }

  void ReadMustGood() {
    m_flashapi_p->EvtLogWrite("Good block information start");
    for (uint32_t i = 0; i < m_dev_blocks; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "Good Block %u number", i);
      uint32_t v = 0;
      if (!m_flashapi_p->SFValueGet(name, &v)) break;
      if (v >= m_dev_blocks) continue;
      m_must_good[v] = 1;
      char line[64];
      if (i < 20) {
        std::snprintf(line, sizeof line, "%u. block %u must be good", i, v);
        m_flashapi_p->EvtLogWrite(line);
      } else if (i == 20) {
        m_flashapi_p->EvtLogWrite("Only 20 items listed");
      }
    }
    m_flashapi_p->EvtLogWrite("Good block information end");
  }

  // The first good block from L down (R at most) takes the main table, the
  // next the mirror. Without a second one the mirror has no block on this
  // socket; without any the socket fails and neither table is written.
  // The tables take the first good blocks of L - R + 1 .. L: a partition
  // reaching into them (a boot run past its end included) could put image
  // data on a table block.
  void RefuseTableAreaOverlap() {
    const uint32_t low = m_bbt_location + 1 - m_bbt_reserved;
    for (uint32_t i = 0; i < m_num_parts; ++i) {
      const MPFPartition& pt = m_parts[i];
      if (!pt.Used() || pt.end < pt.start) continue;
      uint64_t reach = pt.end;
      if (i <= m_bbs_last) reach = pt.start + uint64_t(pt.end - pt.start) / m_uboot_group * m_uboot_group + m_uboot_group - 1;
      if (reach >= m_dev_blocks) reach = m_dev_blocks - 1;
      if (pt.start <= m_bbt_location && reach >= low)
        BBRaise(553, __LINE__, kFile, "Partition %u (blocks %u..%u) overlaps the BB-Table area (blocks %u..%u).", i,
                pt.start, uint32_t(reach), low, m_bbt_location);
    }
  }

  int MapBlocks_BBT(int dut) {
    uint32_t* map = Map(dut);
    uint32_t found = 0;
    for (uint32_t k = 0; k < m_bbt_reserved && k <= m_bbt_location && found < 2; ++k) {
      const uint32_t b = m_bbt_location - k;
      if (Good(dut, b)) map[m_dev_blocks - 1 - found++] = b;
    }
    const uint32_t skt = SocketNumChange(uint32_t(dut) + 1);
    if (found == 1) {
      map[m_dev_blocks - 2] = BBBlockMaps::kUnmapped;
      char line[96];
      std::snprintf(line, sizeof line, "No good block for the mirror BB-Table on SKT %u: block %u not programmed \n",
                    skt, m_dev_blocks - 2);
      m_flashapi_p->EvtLogWrite(line);
    }
    if (found > 0) return 0;
    map[m_dev_blocks - 1] = map[m_dev_blocks - 2] = BBBlockMaps::kUnmapped;
    return FailSocket(dut, "Not enough blocks to store BBTable on SKT %u \n", skt);
  }

  void CreateBBT() {
    // Table bits of the devices found carrying one this power-up; none
    // without a read-back.
    const uint8_t exist = m_read_back ? m_BBTExist : 0xF0;
    m_read_back = false;
    for (int s = 0; s < kDuts; ++s) {
      uint8_t* page = m_bbt_logic_page[s];
      uint8_t& version = page[m_mainarea_sz_bytes + kVersionAt];
      version = uint8_t(version + 1);
      dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d BB-Table version %d\n", s, version);
      if (!(exist & (1u << s))) {
        std::memset(page, 0xFF, m_page_sz_bytes);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %d Update BB-Table\n", s);
        // Block b's entry: byte b / 4, bits 2(b mod 4) and 2(b mod 4) + 1.
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
          if (m_bad_tab[s][b]) page[b / 4] &= m_saBBMark[b % 4];
      }
      if (m_bbt_reset_version) version = uint8_t(m_bbt_init_version);
    }
  }

  uint32_t m_bbs_last = 0;
  uint8_t* m_must_good = nullptr;
  uint32_t m_bbt_location;
  uint32_t m_bbt_reserved = 4;
  uint32_t m_uboot_group = 3;
  uint32_t m_bbt_init_version = 0;
  uint8_t m_bbt_reset_version = 0;
  uint8_t* m_bbt_logic_page[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_bbt_phys_page[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_scratch = nullptr;  // a page read back, in the logical layout
  uint8_t m_BBTExist = 0xF0;
  bool m_read_back = false;  // the read-back ran since the last maps
  mbbs::Bch4 m_bch;
};

BB_SCHEME_REGISTER("Multi bad block scheme multi partition style", 0xF9, BBMgr_MBBS_MPF_BCH4::Construct);
