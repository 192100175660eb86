// "ST Skip Bad Blocks": the image skipped from block 0; in each socket's two
// highest good blocks the two-bit table its U-Boot reads: main "Bbt0" in the
// highest, mirror "1tbB" in the next one down, page 0 the socket's map and
// the last page a constant signature page, both in the controller's BCH-18
// layout. The main block is programmed first. At power-up the last four
// blocks are read back: a device with a main table there is reprogrammed
// and gives its bad blocks from it; reprogrammed and fresh devices are not
// mixed.
#include <cstdio>
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/bbt/ecc/Bch18.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kTailBlocks = 4;  // read back, and where both tables must fit
constexpr uint32_t kSigBytes = 2112;
constexpr uint32_t kMainBytes = 2048;

// The parity the target's signature pages carry: the code's, but with the
// upper four bits of the last byte not left 0 where the target has them set.
constexpr uint8_t kMainSigParity[32] = {0x00, 0x72, 0xDB, 0x19, 0x57, 0xC4, 0x5A, 0xEA, 0x2C, 0x4A, 0x2D,
                                        0x64, 0xF0, 0x28, 0xFA, 0xB5, 0x1E, 0x24, 0x90, 0xB6, 0x57, 0x51,
                                        0xF8, 0xDF, 0x42, 0x90, 0x1A, 0xBB, 0x5D, 0x55, 0xAB, 0x59};
constexpr uint8_t kMirrorSigParity[32] = {0x71, 0xDF, 0x01, 0x22, 0xB0, 0xE5, 0x80, 0x95, 0x65, 0x7B, 0x4A,
                                          0x5A, 0xA8, 0x9D, 0x02, 0x53, 0xDD, 0x5A, 0xAF, 0x70, 0xC3, 0xA5,
                                          0x35, 0x3D, 0x76, 0x12, 0x17, 0x07, 0x28, 0x04, 0xCD, 0x05};
constexpr uint8_t kErasedKbParity[32] = {0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2,
                                         0x8E, 0x2A, 0x3E, 0xE1, 0xBA, 0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65,
                                         0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x30};
constexpr char kSigText[] = "STMicroelectronics U-Boot (stm24_0120)";
}  // namespace

class BBMgr_ST_SKIP_BBT : public BBMgr_Skip {
 public:
  BBMgr_ST_SKIP_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_ST_SKIP_BBT: ctor\n");
    m_layout = TwoBitLayout{m_page_sz_bytes, 0, 0, 0, 4 * Bch18::kDataBytes};
  }
  ~BBMgr_ST_SKIP_BBT() override {
    for (int s = 0; s < kDuts; ++s) {
      Free(m_page_buf[s]);
      Free(m_bbt_page[s]);
    }
    Free(m_bb_scan);
    Free(m_bBBT_mirror_sig);
    Free(m_bBBT_main_sig);
    dbgprintf("BBMgr_ST_SKIP_BBT: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_ST_SKIP_BBT>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_ST_SKIP_BBT: Initialize\n");
    const uint32_t n = m_dev_blocks;
    // One page of 2048 + 64 bytes or more carries the constant signature
    // page; the map sits in the first kilobyte, before the first parity.
    if (m_mainarea_sz_bytes != kMainBytes || m_page_sz_bytes < kSigBytes)
      BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY: %u + %u bytes a page", m_mainarea_sz_bytes,
              m_spare_sz_bytes);
    if (n < kTailBlocks || twobit::StreamBytes(n) > Bch18::kDataBytes)
      BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY: %u blocks do not fit one map", n);
    // Both table blocks stand for logical blocks inside the device.
    if (m_blk_bad_max < 2 || m_blk_bad_max > n)
      BBRaise(553, __LINE__, kFile, "Bad block maximum %u leaves no room for the BBT blocks", m_blk_bad_max);
    if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");

    dbgprintf("BBMgr_ST_SKIP_BBT::Initialize->m_bBBT_main_sig\n");
    Take(m_bBBT_main_sig, m_page_sz_bytes);
    dbgprintf("BBMgr_ST_SKIP_BBT::Initialize->m_bBBT_mirror_sig\n");
    Take(m_bBBT_mirror_sig, m_page_sz_bytes);
    // Built anew each time, so a second Initialize does not exchange the
    // x16 pairs back.
    SignaturePage(m_bBBT_main_sig, false);
    SignaturePage(m_bBBT_mirror_sig, true);
    Take(m_bb_scan, n);
    std::memset(m_bb_scan, 0, n);
    for (int s = 0; s < kDuts; ++s) {
      Take(m_bbt_page[s], m_page_sz_bytes);
      std::memset(m_bbt_page[s], 0xFF, m_page_sz_bytes);
      Take(m_page_buf[s], m_page_sz_bytes);
      m_FoundTableInDevice[s] = 0;
      m_location_main[s] = n - 1;
      m_location_mirror[s] = n - 2;
    }
    m_host_stop = false;
    m_mirror_lblk = n - m_blk_bad_max;
    m_main_lblk = m_mirror_lblk + 1;
    m_flashapi_p->BlockEnableSet(1, m_mirror_lblk, 1);
    m_flashapi_p->BlockEnableSet(1, m_main_lblk, 1);
    m_flashapi_p->BlockEnableCommit();
  }

  uint32_t NumBlocksProgGet() override {
    const uint32_t room = m_dev_blocks - m_blk_bad_max + 2;
    return m_img_blocks < room ? m_img_blocks : room;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != m_mirror_lblk && block != m_main_lblk) return;
    if (page == 0) {
      mode = DATA_MODE_PER_DUT;
      for (int s = 0; s < kDuts; ++s) data[s] = m_bbt_page[s];
    } else if (page == m_pages_per_blk - 1) {
      mode = DATA_MODE_PER_DUT;
      for (int s = 0; s < kDuts; ++s) data[s] = block == m_main_lblk ? m_bBBT_main_sig : m_bBBT_mirror_sig;
    } else {
      mode = DATA_MODE_COMMON;  // the pages between stay erased
      data[0] = nullptr;
    }
  }

  // The table's two logical blocks hold the mirror and the main copy.
  bool ReplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!m_main_lblk || (block != m_mirror_lblk && block != m_main_lblk)) return false;
    *rule = {m_main_lblk, "the bad-block table copies take their place"};
    return true;
  }

  int BadBlocksReadNotify() override {
    dbgprintf("BBMgr_ST_SKIP_BBT: BadBlocksReadNotify\n");
    // A host that stopped the job when the read-back failed reprogrammed
    // sockets is heard here.
    const bool stop = m_host_stop;
    m_host_stop = false;
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    if (stop) return 1;
    const uint32_t n = m_dev_blocks;
    for (int s = 0; s < kDuts; ++s) {
      if (ListedInRange(s, n - kTailBlocks, n - 1) <= 2) continue;
      char text[96];
      std::snprintf(text, sizeof text, "Can't find the block for bad block table in the last 4 blocks on SKT %d. \n",
                    SocketNumChange(uint32_t(s) + 1));
      if (SocketFail(s, text) == 0) r = 1;
    }
    if (r != 0) return 1;
    dbgprintf("BBMgr_ST_SKIP_BBT: BadBlocksReadNotify::MapBlocks\n");
    MapBlocks();
    // The last data block the job can program must stay below the tables.
    const uint32_t dataBlocks = m_mirror_lblk < m_img_blocks ? m_mirror_lblk : m_img_blocks;
    for (int s = 0; s < kDuts && dataBlocks; ++s) {
      const uint64_t last = SkipWalk(s, dataBlocks - 1, 0);
      if (last < m_location_mirror[s]) continue;
      char text[96];
      std::snprintf(text, sizeof text, "Data block %u reaches the bad block table on SKT %u.", dataBlocks - 1,
                    SocketNumChange(uint32_t(s) + 1));
      if (SocketFail(s, text) == 0) r = 1;
    }
    return r;
  }

  // The main table first, then its mirror: both are built at power-up, so
  // neither waits for the image to reach it.
  uint32_t OwnLogicalBlockCount() override { return 2; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return index == 0 ? m_main_lblk : m_mirror_lblk; }
  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override {
    if (index >= OwnLogicalBlockCount()) return 0xFFFFFFFFu;
    const uint32_t logical = OwnLogicalBlockGet(index);
    BlockNumTranslate(logical, phys, 0);
    if (index != 0) return logical;  // the mirror goes first too, without lines of its own
    for (int s = 0; s < kDuts; ++s) dbgprintf("AFTER chipblocks[%d]=%d \t", s, int(phys[s]));
    dbgprintf("\n");
    std::snprintf(m_msg_buf, sizeof m_msg_buf, "PreProgram (BB-table) Block # %d ", int(m_dev_blocks - 1));
    m_flashapi_p->EvtLogWrite(m_msg_buf);
    return logical;
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override {
    ClearReadBack();
    m_host_stop = false;
    return 1;
  }
  // Index 2i reads page 0, 2i + 1 the last page of block N - 1 - i.
  int BB_TableQueryPage(int index, int& block, int& page) override {
    if (index < 0 || index >= int(2 * kTailBlocks)) return 0;
    block = int(m_dev_blocks - 1 - uint32_t(index) / 2);
    page = index % 2 ? int(m_pages_per_blk - 1) : 0;
    return 1;
  }
  // Device data: only the page's bytes and the map's N / 4 bytes are read;
  // the parity is never looked at.
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override {
    if (index < 0 || index >= int(2 * kTailBlocks) || !pages || !m_bb_scan) return 1;
    if (index == 0) ClearReadBack();
    const uint32_t block = m_dev_blocks - 1 - uint32_t(index) / 2;
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = 0; s < kDuts; ++s) {
      if (!(active & (1u << s)) || m_FoundTableInDevice[s] || !pages[s] || !m_page_buf[s]) continue;
      uint8_t* buf = m_page_buf[s];
      std::memset(buf, 0xFF, m_page_sz_bytes);
      // The page's words: one a byte on x8, two bytes on x16, so never more
      // than the buffer.
      BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(pages[s]), m_page_size + m_spare_size, 0);
      const uint8_t bit = uint8_t(1u << s);
      if (index % 2 == 0) {
        // The whole stream, its last part byte too: with N not a multiple
        // of four that byte holds the tail where the tables go.
        const uint32_t stream = twobit::StreamBytes(m_dev_blocks);
        twobit::ForEachBad(buf, m_layout, m_dev_blocks, stream, [&](uint32_t b, uint32_t) {
          if (b != block) m_bb_scan[b] = uint8_t(m_bb_scan[b] | bit);  // a table's own block is not listed
        });
      } else if (twobit::HasMainSignature(buf, m_layout)) {
        m_FoundTableInDevice[s] = 1;  // the map read before stands
      } else {
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_bb_scan[b] = uint8_t(m_bb_scan[b] & ~bit);
      }
    }
    return 1;
  }
  int BB_TableGetNumPages() override { return int(2 * kTailBlocks); }
  int BB_GetBadBlockInfo(uint8_t* scan) override {
    dbgprintf("BBMgr_ST_SKIP_BBT::BB_GetBadBlockInfo\n");
    const uint16_t active = ActiveDUTMaskGet();
    uint8_t reprogrammed = 0, fresh = 0;
    for (int s = 0; s < kDuts; ++s) {
      const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
      if (!(active & (1u << s))) {
        dbgprintf("Socket %d is not active !\n", skt);
      } else if (!m_FoundTableInDevice[s]) {
        dbgprintf("m_FoundTableInDevice[%d] == false -- Dut#%d doesn't have the signature, it's NEW.\n", s, skt);
        fresh = uint8_t(fresh | (1u << s));
      } else {
        dbgprintf("m_FoundTableInDevice[%d] == true -- Dut#%d has the signature, it's Re-PROGRAM.\n", s, skt);
        reprogrammed = uint8_t(reprogrammed | (1u << s));
      }
    }
    if (!fresh) {
      if (!scan || !m_bb_scan) return 0;
      std::memcpy(scan, m_bb_scan, m_dev_blocks);
      return 1;
    }
    if (!reprogrammed) return 0;
    dbgprintf("The devices are mixed.\n");
    char text[64];
    std::snprintf(text, sizeof text, "BYTE %d will to disable re-program ones\n", int(reprogrammed));
    m_flashapi_p->EvtLogWrite(text);
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::PROGRAM, reprogrammed, 0, 1) == 0) {
      dbgprintf("Exception\n ");
      m_host_stop = true;
    }
    return 0;
  }

  using BBMgr_Skip::BlockNumTranslate;
  // The table blocks go where MapBlocks put them; everything else is the
  // skip placement from block 0, refused (40) past the device.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t /*start*/) override {
    if (logical == m_main_lblk || logical == m_mirror_lblk) {
      for (int s = 0; s < kDuts; ++s) phys[s] = logical == m_main_lblk ? m_location_main[s] : m_location_mirror[s];
      return;
    }
    BBMgr_Skip::BlockNumTranslate(logical, phys, 0);
  }

 private:
  void Take(uint8_t*& p, uint32_t bytes) {
    if (!p) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
    if (!p) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");
  }
  void Free(uint8_t*& p) {
    if (p) m_flashapi_p->MemFree(p);
    p = nullptr;
  }
  void ClearReadBack() {
    std::memset(m_FoundTableInDevice, 0, sizeof m_FoundTableInDevice);
    if (m_bb_scan) std::memset(m_bb_scan, 0, m_dev_blocks);
  }

  // The target's constant signature page, as it stands on the device:
  // 0..3 signature, 4 version 0x01, 5..7 0xFF, 8..15 0x10, 16..19 0x20,
  // 20..57 the loader's name, 58 0x00, the rest of the first kilobyte 0xFF;
  // 1024..1055 its parity as the target writes it, 1056..2079 0xFF,
  // 2080..2111 the erased kilobyte's parity with byte 2111 0x30.
  void SignaturePage(uint8_t* p, bool mirror) {
    std::memset(p, 0xFF, m_page_sz_bytes);
    std::memcpy(p, mirror ? twobit::kMirror : twobit::kMain, 4);
    p[4] = twobit::kVersion;
    std::memset(p + 8, 0x10, 8);
    std::memset(p + 16, 0x20, 4);
    std::memcpy(p + 20, kSigText, sizeof kSigText - 1);
    p[58] = 0x00;
    std::memcpy(p + Bch18::kDataBytes, mirror ? kMirrorSigParity : kMainSigParity, Bch18::kParityBytes);
    std::memcpy(p + Bch18::kSectorBytes + Bch18::kDataBytes, kErasedKbParity, Bch18::kParityBytes);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 16);
  }

  // Per socket: the map page from its list and both table places.
  void MapBlocks() {
    dbgprintf("BBMgr_ST_SKIP_BBT::MapBlocks\n");
    const uint32_t n = m_dev_blocks;
    for (int s = 0; s < kDuts; ++s) {
      const uint32_t skt = SocketNumChange(uint32_t(s) + 1);
      uint8_t* page = m_bbt_page[s];
      // Block b's pair in byte b / 4 from page byte 0 (11 good, 00 bad),
      // then the BCH-18 layout: [1024 map][32 parity][1024][32 parity].
      std::memset(page, 0xFF, m_page_sz_bytes);
      for (uint32_t k = 0; k < m_bad_blk_listed[s] && k < m_bad_blk_cap; ++k) {
        const uint32_t b = m_bad_blk_list[s][k].block;
        dbgprintf("MapBlocks::Make BBT::Find bad block #%d on socket %d***\n", b, skt);
        twobit::SetBad(page, m_layout, b);
      }
      m_bch.LayoutPage(page, m_page_sz_bytes, m_mainarea_sz_bytes);
      if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
      // Main on the highest good block, the mirror on the next one down;
      // the tail check leaves two good ones in the last four.
      const uint64_t top = KthGoodBelow(s, n, 0), below = KthGoodBelow(s, n, 1);
      m_location_main[s] = top == kNoGoodBlock ? n - 1 : uint32_t(top);
      m_location_mirror[s] = below == kNoGoodBlock ? n - 2 : uint32_t(below);
      TablePlaceLines(s);
    }
  }

  // Each place is named when an entry of the list, walked from the top,
  // settles it: a socket whose list runs out first names neither or one.
  void TablePlaceLines(int s) const {
    uint32_t main = m_dev_blocks - 1, mirror = m_dev_blocks - 2;
    bool mainSet = false, mirrorSet = false;
    for (uint32_t k = m_bad_blk_listed[s] < m_bad_blk_cap ? m_bad_blk_listed[s] : m_bad_blk_cap; k-- > 0;) {
      const uint32_t b = m_bad_blk_list[s][k].block;
      if (!mainSet) {
        if (b == main) {
          --main;
          --mirror;
          continue;
        }
        mainSet = true;
        dbgprintf("Find mainBBT == true,m_location_main:%d\n", int(main));
      }
      if (!mirrorSet) {
        if (b == mirror) {
          --mirror;
        } else {
          mirrorSet = true;
          dbgprintf("Find mirrorBBT == true,m_location_mirror:%d\n", int(mirror));
        }
      }
      if (mainSet && mirrorSet) break;
    }
  }

  uint8_t* m_page_buf[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_bb_scan = nullptr;
  uint8_t m_FoundTableInDevice[kDuts] = {0, 0, 0, 0};
  uint8_t* m_bBBT_mirror_sig = nullptr;
  uint8_t* m_bBBT_main_sig = nullptr;
  uint8_t* m_bbt_page[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_location_mirror[kDuts] = {0, 0, 0, 0};
  uint32_t m_location_main[kDuts] = {0, 0, 0, 0};
  uint32_t m_mirror_lblk = 0;
  uint32_t m_main_lblk = 0;
  char m_msg_buf[100] = {};
  bool m_host_stop = false;  // the host answered 0 to the mixed-devices failure
  TwoBitLayout m_layout{};
  Bch18 m_bch;
};

BB_SCHEME_REGISTER("ST Skip Bad Blocks", 0x11D, BBMgr_ST_SKIP_BBT::Construct);
