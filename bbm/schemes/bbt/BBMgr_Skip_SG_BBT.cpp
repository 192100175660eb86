// "Skip_SG_BBT": the image skipped from block 0, and in each socket's two
// highest good blocks one copy each of its "BBT" table (version 1): a header
// page and a two-bit map page, with a 16-bit code per 256-byte chunk in the
// spare area unless the target's controller makes its own ("Hardware ECC").
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/SgBbtBase.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}  // namespace

class BBMgr_SG_BBT : public SgBbtBase<BBMgr_Skip> {
 public:
  BBMgr_SG_BBT(BB_SCHEME_CTOR_PARAMS) : SgBbtBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_SG_BBT() override { dbgprintf("BBMgr_SG_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SG_BBT>(params); }

  void Initialize() override {
    char line[100];
    InitializeV1(line, sizeof line);
    // The two table blocks lie above the data blocks 0 .. N - max - 1.
    if (m_blk_bad_max < 2 || m_blk_bad_max >= m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Bad block maximum %u leaves no room for the BBT blocks", m_blk_bad_max);
    for (auto& map : m_dwBlockMap) {
      if (!map) map = static_cast<uint32_t*>(SkipHostAlloc(m_flashapi_p, m_dev_blocks * 4u, "block maps", __LINE__, kFile, 553));
      std::memset(map, 0xFF, m_dev_blocks * 4u);  // no block until the power-up maps them
    }
    // Logical blocks between the data and the two table blocks have no
    // physical block: nothing of them is programmed.
    for (uint32_t b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks - 2; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
    m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 1, 1);
    m_flashapi_p->BlockEnableSet(1, m_dev_blocks - 2, 1);
    m_flashapi_p->BlockEnableCommit();
    WorkSpaceTake(line);
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (int s = 0; s < kDuts; ++s) phys[s] = logical < m_dev_blocks ? m_dwBlockMap[s][logical] : kNoBlock;
  }
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int BadBlocksReadNotify() override {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    const uint32_t n = m_dev_blocks;
    for (auto* map : m_dwBlockMap)
      for (uint32_t l = 0; l < n; ++l) map[l] = kNoBlock;
    const uint32_t dataBlocks = n - m_blk_bad_max;
    uint32_t phys[kDuts];
    for (uint32_t l = 0; l < dataBlocks; ++l) {
      BBMgr_Skip::BlockNumTranslate(l, phys, 0);
      for (int s = 0; s < kDuts; ++s) m_dwBlockMap[s][l] = phys[s];
    }
    // The logical blocks between data and tables are not programmed; a read
    // of them sees the device's block of the same number, never an address
    // past the device.
    for (uint32_t l = dataBlocks; l < n - 2; ++l)
      for (auto* map : m_dwBlockMap) map[l] = l;
    int result = 0;
    for (int s = 0; s < kDuts; ++s)
      if (PlaceTables(s, m_dwBlockMap[s], dataBlocks ? m_dwBlockMap[s][dataBlocks - 1] : kNoBlock)) result = 1;
    return result;
  }

 protected:

 private:
  uint32_t* m_dwBlockMap[kDuts] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER("Skip_SG_BBT", 0xE3, BBMgr_SG_BBT::Construct);
