// "L5000 Multiple Partition style": the QMP-16 layout from "SMP Partition n"
// settings in blocks, and in the device's last good block (of the last
// four) a signature page and each socket's bad-block-table page, both as
// four 512-byte sectors and a 29-byte spare field, each followed by its
// 7-byte BCH code.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/ecc/Bch.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
// Page layout: sector s at 519 s, its code at 519 s + 512; the spare field
// at 2076 and its code at 2105; 2112 bytes in all.
constexpr uint32_t kSectorStride = 519;
constexpr uint32_t kSpareField = 2076, kSpareFieldBytes = 29, kSpareCode = 2105;
constexpr uint32_t kLayoutBytes = 2112;
constexpr uint32_t kTableBlocks = 1024;  // two bytes a block in the four sectors
constexpr uint8_t kSig[4] = {0xBB, 0xBB, 0xAC, 0xAC};
// The code of the table page's spare field with only its signature.
constexpr uint8_t kTableSpareCode[7] = {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90};
}  // namespace

class BBMgr_L5000_MPF_BBT : public BBMgr_QualcommMPF {
 public:
  BBMgr_L5000_MPF_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
    m_dtor_text = nullptr;
    dbgprintf("BBMgr_L5000_MPF_BBT: ctor\n");
    m_name_prefix = "SMP Partition ";
  }
  ~BBMgr_L5000_MPF_BBT() override {
    dbgprintf("BBMgr_L5000_MPF_BBT: dtor\n");
    m_sig.Release(m_flashapi_p);
    m_bbt.Release(m_flashapi_p);
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_L5000_MPF_BBT>(params); }

  // The BCH code of the pages: GF(2^13) on x^13 + x^4 + x^3 + x + 1, four
  // errors, generator of degree 52; message MSB first, parity x^51 first.
  static const Bch& Code() {
    static Bch code;
    if (!code.Ready()) {
      uint8_t g[64];
      const unsigned deg = Bch::BuildGenerator(13, 0x201B, 4, g, sizeof g);
      if (deg == 52) code.Init(g, deg);
    }
    return code;
  }
  static void CalculateECC(uint8_t* code, const uint8_t* data, int length) {
    Code().Encode(data, size_t(length), Bch::kMsbFirst, code, Bch::kMsbFirst);
  }
  // The five codes of a page.
  static void MakeSpare(uint8_t* page) {
    for (uint32_t s = 0; s < 4; ++s) CalculateECC(page + kSectorStride * s + 512, page + kSectorStride * s, 512);
    CalculateECC(page + kSpareCode, page + kSpareField, kSpareFieldBytes);
  }
  // The table page of a socket with these bad blocks (all below 1024).
  static void BuildTablePage(uint8_t* page, uint32_t bytes, const BB_LIST_ENTRY* list, uint32_t n) {
    std::memset(page, 0xFF, bytes);
    std::memcpy(page + kSpareField + 8, kSig, sizeof kSig);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = list[i].block;
      if (b < kTableBlocks) page[kSectorStride * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    }
    MakeSpare(page);
  }
  static void BuildSignaturePage(uint8_t* page, uint32_t bytes) {
    std::memset(page, 0xFF, bytes);
    page[3] = 0x00;
    std::memcpy(page + 28, kSig, sizeof kSig);
    MakeSpare(page);
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_L5000_MPF_BBT: Initialize\n");
    // The page layout is fixed at 2112 bytes; the table has 1024 entries.
    if (m_page_sz_bytes < kLayoutBytes)
      BBRaise(553, __LINE__, kFile, "Pages of %u bytes cannot hold the %u-byte table layout", m_page_sz_bytes,
              kLayoutBytes);
    if (m_dev_blocks > kTableBlocks)
      BBRaise(553, __LINE__, kFile, "The bad block table holds %u blocks, the device has %u", kTableBlocks,
              m_dev_blocks);
    if (!Code().Ready()) BBRaise(545, __LINE__, kFile, "Out of memory for the BCH tables");
    if (!m_sig[0]) {
      dbgprintf("Write the signature in the 1st page of the last block.\n");
      if (!m_sig.Allocate(m_flashapi_p, m_page_sz_bytes, 0xFF))
        BBRaise(545, __LINE__, kFile, "Out of host memory for the signature page");
      BuildSignaturePage(m_sig[0], m_page_sz_bytes);
      if (m_dev_word_size == 2) SwapEndianBuff(m_sig[0], m_page_sz_bytes);
    }
    if (!m_bbt[0]) {
      if (!m_bbt.Allocate(m_flashapi_p, m_page_sz_bytes, 0xFF))
        BBRaise(545, __LINE__, kFile, "Out of host memory for the table pages");
      for (int k = 0; k < kDuts; ++k) {
        std::memcpy(m_bbt[k] + kSpareField + 8, kSig, sizeof kSig);
        std::memcpy(m_bbt[k] + kSpareCode, kTableSpareCode, sizeof kTableSpareCode);
      }
      dbgprintf("Write the signature in the 2nd page of the last block.\n");
    }
    BBMgr_QualcommMPF::Initialize();
    m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 1, 1);
    m_flashapi_p->BlockEnableCommit();
  }

  int BadBlocksReadNotify() override {
    dbgprintf("BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n");
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    for (int d = 0; d < kDuts; ++d) {
      const BB_LIST_ENTRY* list = m_bad_blk_list[d];
      for (uint32_t i = 3; i < m_bad_blk_listed[d]; ++i)
        if (list[i].block == list[i - 3].block + 3) {
          char text[64];
          std::snprintf(text, sizeof text, "There are 4 bad blocks straight on SKT %d \n",
                        int(SocketNumChange(uint32_t(d) + 1)));
          if (SocketFail(d, text) == 0) r = 1;
          break;
        }
    }
    if (r != 0) return r;
    if (!m_bbt[0]) return 0;  // Initialize has not run
    dbgprintf("BBMgr_L5000_MPF_BBT: MapBlocks\n");
    r = MapBlocks();
    for (int d = 0; d < kDuts; ++d) {
      BuildTablePage(m_bbt[d], m_page_sz_bytes, m_bad_blk_list[d], m_bad_blk_listed[d]);
      if (m_dev_word_size == 2) SwapEndianBuff(m_bbt[d], m_page_sz_bytes);
      // The highest good block of the last four; with none the socket
      // fails and the table has no place (no data block is overwritten).
      uint32_t c = m_dev_blocks - 1;
      while (c + 4 >= m_dev_blocks && BlockListed(d, c)) --c;
      if (c + 4 < m_dev_blocks) {
        char text[80];
        std::snprintf(text, sizeof text, "There is no block for the bad block table on SKT %d. \n",
                      int(SocketNumChange(uint32_t(d) + 1)));
        if (SocketFail(d, text) == 0) r = 1;
        c = BBBlockMaps::kUnmapped;
      }
      Map(d)[m_dev_blocks - 1] = c;
    }
    return r;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != m_dev_blocks - 1 || page > 1 || !m_sig[0]) return;
    if (page == 0) {
      dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n");
      mode = DATA_MODE_COMMON;
      for (int k = 0; k < kDuts; ++k) data[k] = m_sig[0];
      return;
    }
    dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n");
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) data[k] = m_bbt[k];
  }

  static void SwapEndianBuff(uint8_t* buf, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      const uint8_t t = buf[i];
      buf[i] = buf[i + 1];
      buf[i + 1] = t;
    }
  }

 protected:
  // Main areas with a defined mark array; the page layout is checked first.
  void CheckPageSize() override {
    const uint32_t bytes = m_mainarea_sz_bytes;
    if (bytes != 512 && bytes != 2048 && bytes != 4096) BBRaise(553, __LINE__, kFile, "Page Size is not supported");
  }

 private:
  skippages::DutPages m_sig;  // [0]: the signature page, the same for all
  skippages::DutPages m_bbt;  // per socket: the table page
};

BB_SCHEME_REGISTER("L5000 Multiple Partition style", 0x75, BBMgr_L5000_MPF_BBT::Construct);
