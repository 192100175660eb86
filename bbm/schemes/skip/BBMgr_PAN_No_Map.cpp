// "PAN No Map style": a boot area sized by the device geometry; its good
// blocks stay in place and each bad block of its data area is replaced by a
// good block taken from the top of the boot area, so no map is stored.
#include <cstdio>
#include <new>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

struct BootGeometry {
  uint32_t pageWords, pagesPerBlock, bootBlocks, reserveBlocks;
};
const BootGeometry findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};
}  // namespace

class BBMgrPAN_No_Map : public BadBlockMgr {
 public:
  BBMgrPAN_No_Map(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    const BootGeometry* row = nullptr;
    for (const BootGeometry& g : findNumBootBlocks)
      if (g.pageWords == m_page_size && g.pagesPerBlock == m_pages_per_blk) {
        row = &g;
        break;
      }
    if (!row) BBRaise(40, __LINE__, kFile, "Device with these parameters is not found in table");
    m_boot_blocks = row->bootBlocks;
    m_reserve_blocks = row->reserveBlocks;
    for (auto& map : m_blk_map) {
      map = new (std::nothrow) uint32_t[m_boot_blocks];
      if (!map) {
        FreeMaps();
        BBRaise(545, __LINE__, kFile, "Not enough memory for the block maps (%u entries)", m_boot_blocks);
      }
      for (uint32_t j = 0; j < m_boot_blocks; ++j) map[j] = j;
    }
  }
  ~BBMgrPAN_No_Map() override {
    dbgprintf("BBMgrPAN_No_Map: dtor\n");
    FreeMaps();
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrPAN_No_Map>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_boot_blocks > m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Boot area of %u blocks exceeds device size (%u blocks).", m_boot_blocks,
              m_dev_blocks);
    for (uint32_t b = DataBlocks(); b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableCommit();
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks < DataBlocks() ? m_img_blocks : DataBlocks(); }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    const uint32_t d = DataBlocks();
    for (int k = 0; k < kDuts; ++k) {
      uint32_t* map = m_blk_map[k];
      for (uint32_t j = 0; j < m_boot_blocks; ++j) map[j] = j;
      const uint32_t n = m_bad_blk_listed[k];
      if (n > m_reserve_blocks) {
        // The reserve cannot replace them all: the socket fails and keeps
        // the identity map, which nothing is placed through.
        char text[64];
        std::snprintf(text, sizeof text, "Too many bad blocks in SKT%d (%u bad blks)", 4 - k, n);
        if (SocketFail(k, text) == 0) result = 1;
        continue;
      }
      const BB_LIST_ENTRY* list = m_bad_blk_list[k];
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = list[i].block;
        if (j >= d) continue;
        // The (i + 1)-th good block counted down from the top of the boot
        // area; i bad data blocks lie below j.
        uint32_t h = m_boot_blocks - 1 - i;
        for (uint32_t x = n; x-- > 0;)
          if (list[x].block >= h && list[x].block < m_boot_blocks) --h;
        if (h < d) BBRaise(40, __LINE__, kFile, "Too many bad blocks in Device");
        map[j] = h;
      }
    }
    return result;
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    if (logical >= m_boot_blocks) BBRaise(40, __LINE__, kFile, nullptr);
    for (int k = 0; k < kDuts; ++k) phys[k] = m_blk_map[k][logical];
  }

 private:
  uint32_t DataBlocks() const { return m_boot_blocks - m_reserve_blocks; }
  void FreeMaps() {
    for (auto& map : m_blk_map) {
      delete[] map;
      map = nullptr;
    }
  }

  uint32_t m_boot_blocks = 0;
  uint32_t m_reserve_blocks = 0;
  uint32_t* m_blk_map[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER("PAN No Map style", 0x7F, BBMgrPAN_No_Map::Construct);
