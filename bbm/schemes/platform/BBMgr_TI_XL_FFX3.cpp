// "TI X-Loader and FFX3.0": two boot images, each placed block for block in
// its own window and skipping bad blocks into the window's padding, then a
// FlashFX 3.0 partition whose block-map page counts blocks from the
// partition's start and whose reserve is filled by the MarvelECC walk.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/FlashFxBmp.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

const char* const kNames[5] = {"TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
                               "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
                               "TI Partition: 2nd Image Code Size (blocks)"};

unsigned Ones(uint32_t v) { return ffx::BitCount(v); }

// A replacement's map entry: the block counted from the partition start,
// odd parity in bit 31.
uint32_t PartitionEntry(uint32_t block, uint32_t fsStart) {
  uint32_t v = (block - fsStart) & 0x7FFFFFFFu;
  if (!(Ones(v) & 1)) v |= 0x80000000u;
  return v;
}
}  // namespace

class BBMgr_TI_XL_FFX3 : public FlashFxBmpBase {
 public:
  BBMgr_TI_XL_FFX3(BB_SCHEME_CTOR_PARAMS) : FlashFxBmpBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_TI_XL_FFX3() override {
    dbgprintf("BBMgr_TI_XL_FFX3: dtor\n");
    for (auto* m : m_boot_map)
      if (m) m_flashapi_p->MemFree(m);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_TI_XL_FFX3>(p); }

  int HasSpecialBBmark() override { return 0; }
  uint16_t* GetSpecialBBmark() override { return nullptr; }

  // The padding of each boot image's window past the image's size.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= uint64_t(m_Img1Start) + m_Img1Size && block < m_Img2Start) {
      *rule = {m_Img2Start - 1, "the padding of image 1's window"};
      return true;
    }
    if (block >= uint64_t(m_Img2Start) + m_Img2Size && block < m_FsStart) {
      *rule = {m_FsStart - 1, "the padding of image 2's window"};
      return true;
    }
    return false;
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    uint32_t* fields[5] = {&m_Img1Start, &m_Img2Start, &m_FsStart, &m_Img1Size, &m_Img2Size};
    const uint32_t defaults[5] = {0, 53, 165, 52, 56};
    for (int i = 0; i < 5; ++i) {
      *fields[i] = defaults[i];
      m_flashapi_p->SFValueGet(kNames[i], fields[i]);
    }
    char line[96];
    std::snprintf(line, sizeof line, "1st ptn, start at blk #%d, total #%d blks\n", int(m_Img1Start), int(m_Img1Size));
    m_flashapi_p->EvtLogWrite(line);
    std::snprintf(line, sizeof line, "2nd ptn, start at blk #%d, total #%d blks\n", int(m_Img2Start), int(m_Img2Size));
    m_flashapi_p->EvtLogWrite(line);
    std::snprintf(line, sizeof line, "FFX ptn, start at blk #%d\n", int(m_FsStart));
    m_flashapi_p->EvtLogWrite(line);
    if (!(m_Img1Start < m_Img2Start && m_Img2Start < m_FsStart))
      BBRaise(553, __LINE__, kFile, "Image 1 followed by 2 then File System");
    // Each image must fit its window, and the file system must lie before
    // the block-map blocks.
    if (m_Img1Size > m_Img2Start - m_Img1Start)
      BBRaise(553, __LINE__, kFile, "Image 1 of %u blocks does not fit its %u-block window", unsigned(m_Img1Size),
              unsigned(m_Img2Start - m_Img1Start));
    if (m_Img2Size > m_FsStart - m_Img2Start)
      BBRaise(553, __LINE__, kFile, "Image 2 of %u blocks does not fit its %u-block window", unsigned(m_Img2Size),
              unsigned(m_FsStart - m_Img2Start));
    if (uint64_t(m_FsStart) + m_blk_bad_max >= m_img_blocks)
      BBRaise(553, __LINE__, kFile, "FS partition at block %u leaves no room in %u image blocks with %u reserved",
              unsigned(m_FsStart), unsigned(m_img_blocks), unsigned(m_blk_bad_max));
    m_Img1Pad = m_Img2Start - m_Img1Start - m_Img1Size;
    m_Img2Pad = m_FsStart - m_Img2Start - m_Img2Size;
    for (auto& m : m_boot_map) {
      if (!m) m = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4u));
      if (!m) BBRaise(553, __LINE__, kFile, "No enough memory for the boot maps");
    }
    for (uint32_t b = m_Img1Start + m_Img1Size; b < m_Img2Start; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    for (uint32_t b = m_Img2Start + m_Img2Size; b < m_FsStart; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    InitializeAreas(m_blk_bad_max);
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_FsStart) return FlashFxBmpBase::BlockNumTranslate(logical, phys);
    for (int s = 0; s < kDuts; ++s) phys[s] = m_boot_map[s][logical];
  }

  int BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return 1;
    bool refused = false;
    m_failed = 0;
    for (int s = 0; s < kDuts; ++s) {
      const uint32_t n = m_bad_blk_listed[s];
      const int skt = int(SocketNumChange(uint32_t(s) + 1));
      char line[120];
      line[0] = '\0';
      // Each window takes its own bad blocks: [start, next start).
      const uint32_t bad1 = ListedInWindow(s, m_Img1Start, m_Img2Start);
      const uint32_t bad2 = ListedInWindow(s, m_Img2Start, m_FsStart);
      if (n > m_rba_size)
        std::snprintf(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n), skt,
                      int(m_rba_size));
      else if (bad1 > m_Img1Pad)
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks in Image 1 on the device need:%d blocks of padding on DUT%d \n",
                      int(bad1), skt);
      else if (bad2 > m_Img2Pad)
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks in Image 2 on the device need:%d blocks of padding on DUT%d \n",
                      int(bad2), skt);
      if (line[0]) {
        m_failed |= uint8_t(1u << s);
        if (SocketFail(s, line) == 0) refused = true;
      }
    }
    if (refused) return 1;
    MapBlocks();
    return BMPBufferGenerate();
  }

  int BMPBufferGenerate() override {
    auto* map = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(MapEntries() * 4u));
    if (!map) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");
    const bool refused = GenerateSockets(map, m_failed);
    m_flashapi_p->MemFree(map);
    return refused ? 1 : 0;
  }

  // Per socket, logical blocks below the file system to physical ones:
  // each image from its window's start, past its bad blocks; padding 0.
  void MapBlocks() {
    for (int s = 0; s < kDuts; ++s) {
      uint32_t* map = m_boot_map[s];
      const BB_LIST_ENTRY* list = m_bad_blk_list[s];
      const uint32_t n = m_bad_blk_listed[s];
      uint32_t j = 0;
      auto walk = [&](uint32_t first, uint32_t end, uint64_t p) {
        for (uint32_t l = first; l < end; ++l) {
          // Listed blocks the walk has passed never hold the cursor back.
          while (j < n && list[j].block < p) ++j;
          while (j < n && list[j].block == p) ++p, ++j;
          map[l] = p < m_dev_blocks ? uint32_t(p) : l;  // a failed socket stays on the device
          ++p;
        }
      };
      walk(0, m_Img1Start, 0);
      walk(m_Img1Start, m_Img1Start + m_Img1Size, m_Img1Start);
      for (uint32_t l = m_Img1Start + m_Img1Size; l < m_Img2Start; ++l) map[l] = 0;
      walk(m_Img2Start, m_Img2Start + m_Img2Size, m_Img2Start);
      for (uint32_t l = m_Img2Start + m_Img2Size; l < m_FsStart; ++l) map[l] = 0;
    }
  }

 protected:
  // The partition's own numbers: F = D - FS start blocks, R' = F x 24 / 1024.
  ffx::BmpHeader Header() override {
    ffx::BmpHeader h = FlashFxBmpBase::Header();
    const uint32_t f = m_dev_blocks - m_FsStart, r = (f * 24u) >> 10;
    h.rbaStart = f - r;
    InsertParityBit(h.rbaStart, 1, 31);
    h.sizeCode = uint16_t(m_page_size * m_pages_per_blk);
    InsertParityBit(h.sizeCode, 1, 15);
    h.reserved = uint16_t(r);
    InsertParityBit(h.reserved, 1, 15);
    return h;
  }
  bool MapSocket(int s, uint32_t* map, const char** why) override {
    *why = "Reserved block array too small, need:%d blocks on DUT%d \n";
    return ffx::MarvelReserveWalk(m_bad_blk_list[s], m_bad_blk_listed[s], m_last_block, m_rba_start, map,
                                  MapEntries(), &m_bmp_phys[s], m_FsStart, PartitionEntry);
  }

 private:
  uint32_t ListedInWindow(int s, uint32_t first, uint32_t end) const {
    return end > first ? ListedInRange(s, first, end - 1) : 0;
  }

  uint32_t m_Img1Start = 0, m_Img2Start = 53, m_FsStart = 165, m_Img1Size = 52, m_Img2Size = 56;
  uint32_t m_Img1Pad = 1, m_Img2Pad = 56;
  uint32_t* m_boot_map[kDuts] = {};
  uint8_t m_failed = 0;
};

BB_SCHEME_REGISTER("TI X-Loader and FFX3.0", 0x8D, BBMgr_TI_XL_FFX3::Construct);
