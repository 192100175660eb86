// "Skip ECC BL": the QMP-16 partition model; page 0 of block 0, the boot
// loader's, carries per socket the low bytes of the physical blocks of
// logical blocks 1..32 (main bytes 8..39) and the SmartMedia code of its
// eight 256-byte units (spare 4j .. 4j + 2, the rest of the spare 0xFF).
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/QmpPlain.h"
#include "bbm/schemes/mpf_ecc/SmartMediaEcc.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMapped = 32;  // logical blocks 1..32
constexpr uint32_t kMapAt = 8;
constexpr uint32_t kUnit = 256;
}  // namespace

class BBMgr_Skip_ECC_BL : public BBMgr_QmpPlain {
 public:
  using BBMgr_QmpPlain::BBMgr_QmpPlain;
  ~BBMgr_Skip_ECC_BL() override {
    for (int s = 0; s < kDuts; ++s) {
      if (m_bl_page[s]) m_flashapi_p->MemFree(m_bl_page[s]);
      m_bl_page[s] = nullptr;
    }
    dbgprintf("BBMgr_Skip_ECC_BL: dtor\n");
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_ECC_BL>(params); }

  void Initialize() override {
    RequirePage2k(__LINE__, kFile);
    BBMgr_QmpPlain::Initialize();
    for (int s = 0; s < kDuts; ++s) {
      if (!m_bl_page[s]) m_bl_page[s] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_full_page_sz_bytes));
      if (!m_bl_page[s]) BBRaise(553, __LINE__, kFile, "Out of host memory for the boot page");
      std::memset(m_bl_page[s], 0xFF, m_full_page_sz_bytes);
    }
    std::memset(m_map_bytes, 0xFF, sizeof m_map_bytes);
  }

  int BadBlocksReadNotify() override {
    const int r = BBMgr_QmpPlain::BadBlocksReadNotify();
    // Blocks beyond the device or without a physical block give 0xFF.
    for (int s = 0; s < kDuts; ++s)
      for (uint32_t k = 1; k <= kMapped; ++k)
        m_map_bytes[s][k - 1] = Mapped(s, k) ? static_cast<uint8_t>(Map(s)[k]) : 0xFF;
    return r;
  }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block == 0 && page == 0) {
      mode = DATA_MODE_E(1);
      const uint8_t* image = data[0];
      for (int s = 0; s < kDuts; ++s) {
        uint8_t* out = m_bl_page[s];
        std::memset(out, 0xFF, m_full_page_sz_bytes);
        std::memcpy(out, image, m_mainarea_sz_bytes);
        std::memcpy(out + kMapAt, m_map_bytes[s], kMapped);
        // Lower line byte, upper line byte, column byte per unit; the code
        // covers the map bytes.
        uint8_t* spare = out + m_mainarea_sz_bytes;
        for (uint32_t j = 0; j < m_mainarea_sz_bytes / kUnit; ++j) {
          const smartmedia::Ecc e = smartmedia::Unit256(out + kUnit * j);
          spare[4 * j] = e.lower;
          spare[4 * j + 1] = e.upper;
          spare[4 * j + 2] = e.column;
        }
        data[s] = out;
      }
    }
    DropUnmapped(block, mode, data);
  }

 private:
  uint8_t m_map_bytes[kDuts][kMapped] = {};
  uint8_t* m_bl_page[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER("Skip ECC BL", 0x105, BBMgr_Skip_ECC_BL::Construct);
