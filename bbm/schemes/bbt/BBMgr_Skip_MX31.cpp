// "Skip_MX31": the i.MX31 boot area (8 pages in each of the socket's four
// highest good blocks) with the NFC Hamming code in every 528-byte chunk of
// its first three pages.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/ImxBootArea.h"
#include "bbm/schemes/bbt/ecc/NfcHamming.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kChunk = 528;
constexpr uint32_t kCodedChunks = 12;
}  // namespace

class BBMgr_Skip_MX31 : public ImxBootArea {
 public:
  BBMgr_Skip_MX31(BB_SCHEME_CTOR_PARAMS) : ImxBootArea(BB_SCHEME_CTOR_ARGS, Variant{"Skip_MX31", 8, 16}) {
    // "Bad Block Marker Offset" 1: the mark at spare byte 48.
    if (const uint32_t at = SkipMarkerOffsetSetting(m_flashapi_p, m_page_size, 48)) m_bb_mark_offset = at;
  }
  ~BBMgr_Skip_MX31() override { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MX31>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    // The chunks are quarter pages of the controller's 2 KB page.
    if (m_main_bytes != 2048 || m_spare_bytes != 64)
      BBRaise(553, __LINE__, kFile, "Skip_MX31 supports pages of 2048 + 64 bytes only, not %u + %u", m_main_bytes,
              m_spare_bytes);
    AreaInitialize();
  }

 protected:
  void SelectBlocks() override {
    // Data below N - max - 4, nothing up to the boot area, the boot area.
    const uint32_t n = m_dev_blocks;
    HostSelect(0, n - m_blk_bad_max - kAreaBlocks, 1);
    HostSelect(n - m_blk_bad_max - kAreaBlocks, n - kAreaBlocks, 0);
    HostSelect(n - kAreaBlocks, n, 1);
  }
  [[noreturn]] void SignatureWrong() override { BBRaise(40, __LINE__, kFile, nullptr); }
  void FinishCopy(int /*dut*/, uint8_t* copy) override {
    // Chunk c at 528c (pages 0..2): bytes 518..520 the 3-byte code of bytes
    // 0..511, 521..522 the 2-byte code of 512..514, low byte first.
    for (uint32_t c = 0; c < kCodedChunks; ++c) {
      uint8_t* chunk = copy + c * kChunk;
      nfcham::StoreSectorCode(chunk, chunk + 512, chunk + 518);
    }
  }
};

BB_SCHEME_REGISTER("Skip_MX31", 0x86, BBMgr_Skip_MX31::Construct);
