// "Multi-Partition w NFC an BBT": up to 16 partitions, each skipping the
// socket's bad blocks inside it; page 0 of every programmed block from the
// last used partition's start on carries the socket's two-bit table page
// ("Bbt0", no mirror) with the i.MX25 controller's Reed-Solomon code on
// sector 0. The image's bad blocks are filled with zeros; nothing is read
// back.
#include <cstdio>
#include <cstring>
#include <utility>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"
#include "bbm/schemes/mpf/BBMgr_PartitionBase.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_PartitionBase<BBMgr_Qualcomm> {
 public:
  static constexpr uint32_t kParts = 16;
  // The stream sits in sector 0's data bytes: 512 bytes, 2048 blocks.
  static constexpr uint32_t kMaxBlocks = 2048;
  static constexpr uint32_t kMarkRoom = 64;

  using BBMgr_PartitionBase::BBMgr_PartitionBase;
  ~BBMgr_NFC_GMPF_LinBBT() override {
    dbgprintf("BBMgr_NFC_GMPF_LinBBT: dtor\n");
    for (auto& p : m_bbt_page) {
      if (p) m_flashapi_p->MemFree(p);
      p = nullptr;
    }
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_NFC_GMPF_LinBBT>(p); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    if (m_full_page_sz_bytes < imxnfc::kSectorBytes)
      BBRaise(553, __LINE__, kFile, "Page size %u + %u is not supported.", m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (m_dev_blocks > kMaxBlocks)
      BBRaise(553, __LINE__, kFile, "A table of %u blocks does not fit its page (%u blocks at most).", m_dev_blocks,
              kMaxBlocks);
    PartitionsAllocate(kParts);
    for (uint32_t i = 0; i < kParts; ++i) PartitionRead(i);
    RequireInDevice();
    RequireSound();
    // A partition reaching block N would pass here and stop the job at the
    // first power-up: refused now.
    for (uint32_t i = 0; i < kParts; ++i)
      if (Partition(i).Used() && Partition(i).end >= m_dev_blocks)
        BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
    SelectDataOnly();
    // The table goes from the last used partition's start on; none when
    // that is where partition 0 starts.
    m_bbt_start_blk = m_dev_blocks;
    for (uint32_t i = 0; i < kParts; ++i)
      if (Partition(i).Used()) m_bbt_start_blk = Partition(i).start;
    if (m_bbt_start_blk == Partition(0).start) m_bbt_start_blk = m_dev_blocks;
    MapsAllocate();
    for (auto& p : m_bbt_page) {
      if (!p) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_full_page_sz_bytes));
      if (!p) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    }
    // x8: the mark at spare byte 0 and 53; x16: at spare word 0 and 5.
    if (!m_special_bbmark_p) {
      if (m_dev_word_size == 1)
        MarkFixed(55, kMarkRoom, {0, 53}, SBM_LOBYTE_ALL);
      else
        MarkFixed(7, kMarkRoom, {0, 5}, SBM_WORD_ALL);
    }
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
    BBMgr_PartitionBase::PageDataGet(block, page, mode, data, info);
    if (block < m_bbt_start_blk || page != 0 || !m_bbt_page[0]) return;
    dbgprintf("\n Location of BBT is Block# %d; page %d\n", int(block), int(page));
    // One page for all sockets when their tables agree: the engine
    // programs it for all at once.
    if (m_same_tables) {
      mode = DATA_MODE_COMMON;
      data[0] = m_bbt_page[0];
      return;
    }
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) data[s] = m_bbt_page[s];
  }

  int BadBlocksReadNotify() override {
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n");
    const int r = BBMgr_PartitionBase::BadBlocksReadNotify();
    if (r != 0 || !m_bbt_page[0]) return r;
    dbgprintf("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n");
    m_same_tables = true;
    for (int s = 0; s < kDuts; ++s) {
      BuildTable(s, m_bbt_page[s]);
      m_same_tables = m_same_tables && std::memcmp(m_bbt_page[s], m_bbt_page[0], m_full_page_sz_bytes) == 0;
    }
    // The maps were built with the base check; their lines follow the tables.
    dbgprintf("\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    dbgprintf("BBMgr_NFC_GMPF_LinBBT::MapBlocks()\n");
    return r;
  }

  int FillBadBlocksWithZeros() override { return 1; }

  // A block of the table's range with data that the image does not reach
  // holds nothing but its table page: programmed first, whatever the host's
  // window covers. (The image's blocks get theirs on the program walk.)
  uint32_t OwnLogicalBlockCount() override {
    uint32_t n = 0;
    for (uint32_t b = m_bbt_start_blk; b < m_dev_blocks; ++b) n += TableOnly(b) ? 1 : 0;
    return n;
  }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    for (uint32_t b = m_bbt_start_blk; b < m_dev_blocks; ++b)
      if (TableOnly(b) && index-- == 0) return b;
    return 0xFFFFFFFFu;
  }

 private:
  // Table page (page bytes, main area first): stream byte j at byte j;
  // "Bbt0", 0x01, 0xFF at 512..517 (x16: each byte pair exchanged: 62 42 30
  // 74 FF 01), 518 0xFF; the code over bytes 0..518 (byte 519 counted as
  // ones) inverted at 519..527; the rest 0xFF.
  void BuildTable(int s, uint8_t* page) {
    const TwoBitLayout layout{m_full_page_sz_bytes, 512, 0, 0, kMaxBlocks};
    std::memset(page, 0xFF, m_full_page_sz_bytes);
    twobit::PutSignature(page, layout, false);
    if (m_dev_word_size == 2)
      for (uint32_t i = 512; i < 518; i += 2) std::swap(page[i], page[i + 1]);
    for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k) twobit::SetBad(page, layout, m_bad_blk_list[s][k].block);
    uint8_t code[imxnfc::kParityBytes];
    imxnfc::ParityImx25(page, code, 0);
    std::memcpy(page + imxnfc::kParityAt, code, sizeof code);
    dbgprintf("\n ECC for Socket# %d: ", int(SocketNumChange(uint32_t(s) + 1)));
    for (uint8_t c : code) dbgprintf("%02X ", c);
    dbgprintf("\n");
  }

  bool TableOnly(uint32_t block) { return HasData(block) && !ImageReaches(block); }

  uint32_t m_bbt_start_blk = 0;
  bool m_same_tables = false;
  uint8_t* m_bbt_page[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER("Multi-Partition w NFC an BBT", 0xA0, BBMgr_NFC_GMPF_LinBBT::Construct);
