// "Skip with DPS": skipping, except that the image's last four blocks (the
// DPS blocks) go to the four highest good blocks of each socket; page 0 of
// each DPS block is its header, whose block pointers are rewritten for the
// socket's bad blocks and whose sector Hamming codes are recomputed. 8-bit
// devices only.
#include <cstdio>
#include <cstring>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

using skippages::GetLe32;
using skippages::PutLe32;

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kDpsBlocks = 4;
constexpr uint32_t kChunk = 528;  // 512 data bytes, 16 spare bytes
constexpr uint32_t kHeaderBytes = 4 * kChunk;
constexpr uint32_t kMarkEntries = 56;

// Byte offset of table entry k (0 .. 15) in the header page: the spare bytes
// of the first chunk lie between entries 8 and 9.
uint32_t EntryAt(uint32_t k) {
  if (k < 9) return 104 + 48 * k;
  if (k < 15) return 120 + 48 * k;
  return 840;
}
}  // namespace

class BBMgr_Skip_DPS : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_Skip_DPS() override {
    dbgprintf("BBMgr_Skip_DPS: dtor\n");
    m_dps_page.Release(m_flashapi_p);
    m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_DPS>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_dev_word_size != 1) BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    if (!m_special_bbmark_p) {
      m_special_bbmark_p = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(kMarkEntries * sizeof(uint16_t)));
      if (!m_special_bbmark_p) BBRaise(553, __LINE__, kFile, "Allocation of DPS Failed.");
      // Marks at the first and the 54th spare byte, both needed.
      for (uint32_t i = 0; i < kMarkEntries; ++i) m_special_bbmark_p[i] = SBM_NONE;
      m_special_bbmark_p[0] = SBM_LOBYTE_ALL;
      m_special_bbmark_p[53] = SBM_LOBYTE_ALL;
      m_special_bbmark_p[54] = SBM_END;
    }
    if (m_page_sz_bytes < kHeaderBytes || m_spare_sz_bytes < 55)
      BBRaise(553, __LINE__, kFile, "Skip with DPS needs pages of at least %u bytes with 55 spare bytes", kHeaderBytes);
    if (NumBlocksProgGet() < kDpsBlocks)
      BBRaise(553, __LINE__, kFile, "Skip with DPS needs an image of at least %u blocks", kDpsBlocks);
    if (!m_dps_page.Allocate(m_flashapi_p, m_page_sz_bytes, 0xFF))
      BBRaise(553, __LINE__, kFile, "Allocation of DPS Failed.");
  }

  uint32_t NumBlocksProgGet() override {
    uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet() - kDpsBlocks; }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
  virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start) {
    const uint32_t n = NumBlocksProgGet();
    for (int k = 0; k < kDuts; ++k) phys[k] = logical;
    for (int k = 0; k < kDuts; ++k) {
      if (logical + kDpsBlocks >= n && logical < n) {
        phys[k] = TopBlock(k, n - logical);
        continue;
      }
      uint64_t p = SkipWalk(k, logical, start);
      if (p >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
      phys[k] = uint32_t(p);
    }
  }

  // The DPS blocks must stay above the forward-placed image on every socket.
  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    const uint32_t n = NumBlocksProgGet();
    for (int k = 0; k < kDuts; ++k) {
      uint64_t lastForward = n > kDpsBlocks ? SkipWalk(k, n - kDpsBlocks - 1, 0) : 0;
      uint64_t lowestTop = TopBlock(k, kDpsBlocks);
      if (lowestTop == kNoBlock || (n > kDpsBlocks && lowestTop <= lastForward)) {
        char text[96];
        std::snprintf(text, sizeof text, "DPS blocks overlap the image on Skt%u", SocketNumChange(uint32_t(k) + 1));
        if (SocketFail(k, text) == 0) result = 1;
      }
    }
    return result;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t n = NumBlocksProgGet();
    if (page != 0 || block + kDpsBlocks < n || block >= n) return;
    mode = DATA_MODE_PER_DUT;
    const uint8_t* image = data[0];
    for (int k = 0; k < kDuts; ++k) {
      std::memcpy(m_dps_page[k], image, m_page_sz_bytes);
      RewriteHeader(k, m_dps_page[k]);
      data[k] = m_dps_page[k];
    }
  }

  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

  // Hamming code of 256 little-endian 16-bit words (512 bytes), inverted:
  // bits 16-23 the parities of bit-index bits 0-3 (E0 O0 .. E3 O3), bits 0-15
  // those of index bits 4-11 (E4 O4 .. E11 O11).
  static uint32_t make_ecc_256word(const uint8_t* bytes) {
    // The sector code's raw parities: bits 0-17 the line parities (byte-index
    // bits 0-8, even then odd), bits 18-23 the column parities (bit-in-byte
    // bits 0-2), which are index bits 3-11 and 0-2 here.
    uint32_t raw = EccParity512(bytes);
    uint32_t code = ((raw >> 2) & 0xFFFF) | ((raw >> 18) & 0x3F) << 16 | (raw & 3) << 22;
    return ~code & 0xFFFFFF;
  }

 private:
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

  // The k-th good block counted down from the device's end (k = 1 .. 4);
  // kNoBlock when the socket has no such block.
  uint32_t TopBlock(int dut, uint32_t k) const {
    if (k > m_dev_blocks) return kNoBlock;
    uint32_t b = m_dev_blocks - k;
    for (uint32_t i = m_bad_blk_listed[dut]; i-- > 0;) {
      uint32_t e = m_bad_blk_list[dut][i].block;
      if (e < b) break;
      if (b == 0) return kNoBlock;
      --b;
    }
    return b;
  }

  uint32_t Forward(int dut, uint32_t v) {
    for (uint32_t i = 0; i < m_bad_blk_listed[dut]; ++i) {
      if (m_bad_blk_list[dut][i].block > v) break;
      ++v;
    }
    if (v >= m_dev_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    return v;
  }
  uint32_t Backward(int dut, uint32_t v) const {
    for (uint32_t i = m_bad_blk_listed[dut]; i-- > 0;)
      if (m_bad_blk_list[dut][i].block >= v && v > 0) --v;
    return v;
  }

  // Header fields, little-endian u32: 52 a block pointer, 68 the count of
  // bad blocks, table entries 0-14 forward block pointers (as many as
  // ascend), entry 15 a backward one; then each chunk's 3-byte Hamming code
  // at 528c + 518, low byte first.
  void RewriteHeader(int dut, uint8_t* p) {
    PutLe32(p + 52, Forward(dut, GetLe32(p + 52)));
    PutLe32(p + 68, m_bad_blk_listed[dut]);
    uint32_t entry[16];
    for (uint32_t k = 0; k < 16; ++k) entry[k] = GetLe32(p + EntryAt(k));
    // Entries 0 .. count - 1 ascend; when all of 0-14 do, all 15 are pointers.
    uint32_t count = 15;
    for (uint32_t j = 1; j < 15; ++j)
      if (entry[j] <= entry[j - 1]) {
        count = j;
        break;
      }
    for (uint32_t k = 0; k < count; ++k) PutLe32(p + EntryAt(k), Forward(dut, entry[k]));
    PutLe32(p + EntryAt(15), Backward(dut, entry[15]));
    for (uint32_t c = 0; c < 4; ++c) {
      uint32_t code = make_ecc_256word(p + kChunk * c);
      p[kChunk * c + 518] = uint8_t(code);
      p[kChunk * c + 519] = uint8_t(code >> 8);
      p[kChunk * c + 520] = uint8_t(code >> 16);
    }
  }

  skippages::DutPages m_dps_page;
  uint16_t* m_special_bbmark_p = nullptr;
};

BB_SCHEME_REGISTER("Skip with DPS", 0x54, BBMgr_Skip_DPS::Construct);
