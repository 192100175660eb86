// Benchmark-only scheme: "Skip Bad Blocks" whose pages carry the software
// Hamming code of their four 512-byte sectors in the spare area, as the
// ECC-writing schemes do. It lives under a bbm/ folder so that the
// instruction count treats its cost as a scheme's.
#include <cstring>

#include "bbm/BBMgr_Skip.h"
#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "core/DeviceDefinition.h"

namespace {

constexpr uint32_t kSectors = kDevMainBytes / 512;
constexpr uint32_t kEccOffset = kDevMainBytes + 8;  // three bytes per sector
uint8_t g_page[kDevPageBytes];

class BBMgr_BenchPageEcc : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_BenchPageEcc>(p); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    std::memcpy(g_page, data[0], sizeof g_page);
    for (uint32_t s = 0; s < kSectors; ++s) {
      EccGen3(g_page + 512 * s, true);
      std::memcpy(g_page + kEccOffset + 3 * s, ecc_gen, 3);
    }
    for (int k = 0; k < kDuts; ++k) data[k] = g_page;
  }
};

}  // namespace

BB_SCHEME_REGISTER("Bench page ECC", 0xBEEC, BBMgr_BenchPageEcc::Construct);
