// "FlashFX Pro 3.0 with MarvelECC": the FlashFX 3.0 layout with the reserve
// map of its own walk and the boot ROM's 6-byte ECC over each sector of the
// BMP pages.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/FlashFxBmp.h"
#include "bbm/schemes/platform/Monahans_BCH.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kEccAt = 40;  // spare byte of sector 0's code, 6 bytes a sector
}

class BBMgrDatalight_v3MVECC : public FlashFxBmpBase {
 public:
  BBMgrDatalight_v3MVECC(BB_SCHEME_CTOR_PARAMS) : FlashFxBmpBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgrDatalight_v3MVECC() override { dbgprintf("BBMgrDatalight_v3MVECC: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrDatalight_v3MVECC>(params); }

  void Initialize() override {
    FlashFxBmpBase::Initialize();
    const uint32_t sectors = m_mainarea_sz_bytes / 512;
    if (m_spare_sz_bytes < kEccAt + 6 * sectors)
      BBRaise(553, __LINE__, kFile, "Spare area of %u bytes has no room for the ECC of %u sectors from byte %u",
              m_spare_sz_bytes, sectors, kEccAt);
  }

  int BMPBufferGenerate() override {
    auto* map = static_cast<uint32_t*>(ose::heap_alloc(MapEntries() * 4u));
    if (!map) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");
    const bool refused = GenerateSockets(map);
    ose::heap_free(map);
    return refused ? 1 : 0;
  }

 protected:
  bool MapSocket(int s, uint32_t* map, const char** why) override {
    *why = "Reserved block array too small, need:%d blocks on DUT%d \n";
    return ffx::MarvelReserveWalk(m_bad_blk_list[s], m_bad_blk_listed[s], m_last_block, m_rba_start, map,
                                  MapEntries(), &m_bmp_phys[s]);
  }
  void FinishPages(int s) override {
    for (auto* page : m_bmp_page[s]) SectorCodes(page);
  }

 private:
  // The code of each sector of the page as stored, at spare 40 + 6k; on a
  // 16-bit device its bytes stand pair-exchanged like the rest of the page.
  void SectorCodes(uint8_t* page) {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    for (uint32_t k = 0; 512 * (k + 1) <= m_mainarea_sz_bytes; ++k) {
      uint8_t e[6];
      ECC_Monahans_6BYTE(page + 512 * k, e, static_cast<unsigned char>(m_dev_word_size));
      uint8_t* at = spare + kEccAt + 6 * k;
      if (m_dev_word_size == 2)
        for (int i = 0; i < 6; i += 2) {
          at[i] = e[i + 1];
          at[i + 1] = e[i];
        }
      else
        std::memcpy(at, e, 6);
    }
  }
};

BB_SCHEME_REGISTER("FlashFX Pro 3.0 with MarvelECC", 0x8E, BBMgrDatalight_v3MVECC::Construct);
