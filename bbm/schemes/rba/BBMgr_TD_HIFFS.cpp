// "MTK_MTD_MP" (0xD6): the top M + 2 blocks are the HiFFS reserve. Its first
// two good blocks take the map copies (sequence 1, then sequence 0), the
// others replace bad blocks from the device end down. Logical blocks
// P - M - 2 and P - M - 1 carry the copies in page 0.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/HiffsMap.h"
#include "core/FlashProgAPI.h"
#include "platform/ose.h"

class BBMgr_TD_HIFFS : public HiffsFrame {
 public:
  explicit BBMgr_TD_HIFFS(BB_SCHEME_CTOR_PARAMS) : HiffsFrame(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_TD_HIFFS: ctor\n");
  }
  ~BBMgr_TD_HIFFS() override {
    dbgprintf("BBMgr_TD_HIFFS: dtor\n");
    for (int k = 0; k < kDuts; ++k) {
      delete[] m_MapPage_1[k];
      delete[] m_MapPage_2[k];
    }
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_TD_HIFFS>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_TD_HIFFS::Initialize()\n");
    const uint32_t M = m_blk_bad_max, D = m_dev_blocks;
    if (M > hiffs::kEntriesPerSector) {
      char text[112];
      std::snprintf(text, sizeof text,
                    "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n", int(M));
      m_flashapi_p->EvtLogWrite(text);
      BBRaise(553, __LINE__, BB_SRC_FILE, "Too many bad block allowed");
    }
    // The sector's 120 entries cover the M + 2 reserved blocks only up to
    // M = 118; above, the first replacements' entries would be lost.
    if (M > hiffs::kEntriesPerSector - 2)
      BBRaise(553, __LINE__, BB_SRC_FILE, "Too many bad block allowed: the map sector holds %u entries, %u reserved blocks",
              hiffs::kEntriesPerSector, M + 2);
    if (m_mainarea_sz_bytes < hiffs::kSectorBytes)
      BBRaise(552, __LINE__, BB_SRC_FILE, "A map sector needs a main area of 512 bytes, %u given",
              m_mainarea_sz_bytes);
    const uint32_t P = NumBlocksProgGet();
    if (P < M + 2 || D < M + 2)
      BBRaise(553, __LINE__, BB_SRC_FILE, "%u image blocks leave no room for the %u reserved blocks", P, M + 2);
    for (int k = 0; k < kDuts; ++k) {
      for (uint8_t** p : {&m_MapPage_1[k], &m_MapPage_2[k]}) {
        if (!*p) *p = new (std::nothrow) uint8_t[m_page_sz_bytes];
        if (!*p) BBRaise(545, __LINE__, BB_SRC_FILE, "No memory for the map pages");
        std::memset(*p, 0xFF, m_page_sz_bytes);
      }
    }
    m_MapLogBlk_1 = P - M - 1;
    m_MapLogBlk_2 = P - M - 2;
    MapCopiesSet(m_MapLogBlk_2, 2);
    char text[200];
    std::snprintf(text, sizeof text,
                  "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  int(m_MapLogBlk_1), int(m_MapLogBlk_2));
    m_flashapi_p->EvtLogWrite(text);
    m_ReserveStart = D - M - 2;
    // Image data in the reserve would land on map and replacement blocks.
    for (uint32_t b = m_ReserveStart; b < P; ++b)
      if (b != m_MapLogBlk_1 && b != m_MapLogBlk_2) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableSet(1, m_MapLogBlk_1, 1);
    m_flashapi_p->BlockEnableSet(1, m_MapLogBlk_2, 1);
    m_flashapi_p->BlockEnableCommit();
  }

  int BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return 1;
    int refused = 0;
    for (int k = 0; k < kDuts; ++k)
      if (!MapDut(k)) refused = 1;
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0], m_Map_PhyBlk_1[1],
              m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0], m_Map_PhyBlk_2[1],
              m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
    return refused;
  }

  void BlockNumTranslate(uint32_t L, uint32_t* phys) override {
    for (int k = 0; k < kDuts; ++k) {
      phys[k] = L;
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
        if (m_bad_blk_list[k][i].block == L) {
          if (m_bad_blk_list[k][i].aux) phys[k] = m_bad_blk_list[k][i].aux;
          break;
        }
      if (!m_dut_ok[k]) continue;  // a failed socket: no map blocks
      if (L == m_MapLogBlk_1) phys[k] = m_Map_PhyBlk_1[k];
      if (L == m_MapLogBlk_2) phys[k] = m_Map_PhyBlk_2[k];
    }
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page != 0 || (block != m_MapLogBlk_1 && block != m_MapLogBlk_2)) return;
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k)
      data[k] = !m_dut_ok[k] ? nullptr : block == m_MapLogBlk_1 ? m_MapPage_1[k] : m_MapPage_2[k];
  }

 private:
  // The DUT's map blocks, replacements and both sectors; false when the host
  // refused to drop a socket whose reserve ran out.
  bool MapDut(int k) {
    const uint32_t D = m_dev_blocks, R = m_blk_bad_max + 2;
    m_Map_PhyBlk_2[k] = GoodUp(k, m_ReserveStart, D, 0);
    m_Map_PhyBlk_1[k] = GoodUp(k, m_ReserveStart, D, 1);
    uint32_t entries[hiffs::kEntriesPerSector];
    for (uint32_t e = 0; e < R; ++e) entries[e] = hiffs::kEntryFree;
    const char* fault = m_Map_PhyBlk_1[k] >= D ? "no two good blocks for the map" : nullptr;
    if (!fault) {
      entries[m_Map_PhyBlk_1[k] - m_ReserveStart] = hiffs::kEntryMap;
      entries[m_Map_PhyBlk_2[k] - m_ReserveStart] = hiffs::kEntryMap;
    }
    uint32_t given = 0;
    for (uint32_t i = 0; i < m_bad_blk_listed[k] && !fault; ++i) {
      BB_LIST_ENTRY& e = m_bad_blk_list[k][i];
      if (e.block >= m_ReserveStart) {
        entries[e.block - m_ReserveStart] = hiffs::kEntryBad;
        continue;
      }
      const int64_t r = GoodDown(k, D, m_ReserveStart, given++);
      if (r <= static_cast<int64_t>(m_Map_PhyBlk_1[k])) {
        fault = "no good block left for the replacements";
        break;
      }
      e.aux = static_cast<uint32_t>(r);
      entries[r - m_ReserveStart] = e.block;
    }
    std::memset(m_MapPage_2[k], 0xFF, m_page_sz_bytes);
    std::memset(m_MapPage_1[k], 0xFF, m_page_sz_bytes);
    m_dut_ok[k] = !fault;
    if (fault) {
      char text[120];
      std::snprintf(text, sizeof text, "Reserved area has %s on Skt%u\n", fault,
                    static_cast<unsigned>(SocketNumChange(k + 1)));
      return SocketFail(k, text) != 0;
    }
    const uint32_t sum = hiffs::BuildMapSector(m_MapPage_2[k], 1, 0, entries, R);
    std::memcpy(m_MapPage_1[k], m_MapPage_2[k], hiffs::kSectorBytes);
    PutLe32(m_MapPage_1[k] + 4, 0);
    PutLe32(m_MapPage_1[k] + 508, sum - 1);
    return true;
  }

  uint32_t m_MapLogBlk_1 = 0xFFFFFFFFu;
  uint32_t m_MapLogBlk_2 = 0xFFFFFFFFu;
  uint32_t m_ReserveStart = 0;
  uint32_t m_Map_PhyBlk_1[kDuts] = {};
  uint32_t m_Map_PhyBlk_2[kDuts] = {};
  uint8_t* m_MapPage_1[kDuts] = {};
  uint8_t* m_MapPage_2[kDuts] = {};
  bool m_dut_ok[kDuts] = {};
};

BB_SCHEME_REGISTER("MTK_MTD_MP", 0xD6, BBMgr_TD_HIFFS::Construct);
