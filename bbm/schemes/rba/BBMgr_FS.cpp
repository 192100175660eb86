// "File System style": the image block for block, every bad block replaced
// by the next good block of a reserved area of m_blk_bad_max blocks at the
// device end, the replacements listed in page 0 of block 0 from byte 8.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMapAt = 8;  // the image's first 8 bytes stay
}  // namespace

class BBMgrFS : public RbaFrame {
 public:
  using RbaFrame::RbaFrame;
  ~BBMgrFS() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrFS>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_usRBAStartNo ? m_img_blocks : m_usRBAStartNo; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;

 private:
  bool BMPBufferGenerate();

  uint32_t m_usRBABlkAmount = 0;
  uint32_t m_usRBAStartNo = 0;
  uint32_t m_page_buf_bytes = 0;
  uint8_t* m_map_page[kDuts] = {};
  uint8_t* m_page0_buf[kDuts] = {};
};

BBMgrFS::~BBMgrFS() {
  dbgprintf("BBMgrFS: dtor\n");
  for (int k = 0; k < kDuts; ++k) {
    if (m_map_page[k]) m_flashapi_p->MemFree(m_map_page[k]);
    if (m_page0_buf[k]) m_flashapi_p->MemFree(m_page0_buf[k]);
  }
}

void BBMgrFS::Initialize() {
  m_flashapi_p->EvtLogWrite("No image page get.\n");
  // A reserve of the whole device or more leaves no user block.
  if (m_blk_bad_max > m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "Maximum of %u bad blocks exceeds the device's %u blocks", m_blk_bad_max,
            m_dev_blocks);
  m_usRBABlkAmount = m_blk_bad_max;
  BadBlockMgr::Initialize();
  m_page_buf_bytes = (m_page_size + m_spare_size) * m_dev_word_size;
  for (int k = 0; k < kDuts; ++k) {
    if (!m_map_page[k]) m_map_page[k] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_buf_bytes));
    if (!m_map_page[k]) BBRaise(553, __LINE__, kFile, "Allocation of FS map Failed.");
    std::memset(m_map_page[k], 0xFF, m_page_buf_bytes);
    if (!m_page0_buf[k]) m_page0_buf[k] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_buf_bytes));
    if (!m_page0_buf[k]) BBRaise(553, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
  }
  // Block 0 carries the map: it must be good.
  m_needed_good_blk_start = 0;
  m_needed_good_blk_size = 1;
  for (int k = 0; k < kDuts; ++k) m_bad_blk_listed[k] = 0;
  m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
  char line[96];
  std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                static_cast<int>(m_usRBABlkAmount));
  m_flashapi_p->EvtLogWrite(line);
  m_flashapi_p->EvtLogWrite("m_usUBAStartNo=0");
  if (m_img_blocks > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (m_dev_blocks == 0) BBRaise(553, __LINE__, kFile, "UBA area exceeds device size.");
  if (m_usRBAStartNo == 0) BBRaise(553, __LINE__, kFile, "UBA start block is in RBA area.");
  const uint64_t maxBytes = static_cast<uint64_t>(m_page_buf_bytes) * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
  std::snprintf(line, sizeof line, "Max user data size = %d bytes", static_cast<int>(maxBytes));
  m_flashapi_p->EvtLogWrite(line);
  UserDataSizeCheck(maxBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(maxBytes));
}

int BBMgrFS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  return BMPBufferGenerate() ? 1 : 0;
}

bool BBMgrFS::BMPBufferGenerate() {
  bool refused = false;
  const bool bigEndian = m_dev_word_size == 2 && m_flashapi_p->SysParamGet(8) == 0;
  for (int k = 0; k < kDuts; ++k) {
    const uint32_t n = m_bad_blk_listed[k];
    char text[96];
    if (BlockListed(k, 0)) {
      std::snprintf(text, sizeof text, "Block 0 for map table is bad on DUT%d.", k + 1);
      if (SocketFail(k, text, 0) == 0) refused = true;
    }
    // The replacements: the RBA's good blocks in ascending order.
    bool fits = true;
    for (uint32_t u = 0; u < n; ++u) {
      const uint32_t r = GoodUp(k, m_usRBAStartNo, m_dev_blocks, u);
      m_bad_blk_list[k][u].aux = r;
      if (r >= m_dev_blocks) fits = false;
    }
    if (!fits) {
      std::snprintf(text, sizeof text, "Reserved area has no good block left for %d bad blocks on DUT%d.",
                    static_cast<int>(n), k + 1);
      if (SocketFail(k, text) == 0) refused = true;
    } else if (kMapAt + 4ull * n > m_mainarea_sz_bytes) {
      std::snprintf(text, sizeof text, "Map of %d bad blocks does not fit page 0 of block 0 on DUT%d.",
                    static_cast<int>(n), k + 1);
      if (SocketFail(k, text) == 0) refused = true;
      fits = false;
    }
    // From byte 8: {bad block, replacement}, 16 bits each, little-endian
    // (big-endian on a 16-bit device whose data is not yet in bus order).
    uint8_t* map = m_map_page[k];
    std::memset(map + kMapAt, 0xFF, m_page_buf_bytes - kMapAt);
    for (uint32_t u = 0; fits && u < n; ++u) {
      Put16(map + kMapAt + 4 * u, m_bad_blk_list[k][u].block, bigEndian);
      Put16(map + kMapAt + 4 * u + 2, m_bad_blk_list[k][u].aux, bigEndian);
    }
  }
  return refused;
}

void BBMgrFS::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= NumBlocksProgGet()) BBRaise(40, __LINE__, kFile, nullptr);
  for (int k = 0; k < kDuts; ++k) {
    phys[k] = logical;
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
      if (m_bad_blk_list[k][i].block == logical) {
        phys[k] = m_bad_blk_list[k][i].aux;
        break;
      }
  }
}

void BBMgrFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block != 0 || page != 0) return;
  const uint8_t* image = data[0];
  for (int k = 0; k < kDuts; ++k) {
    std::memcpy(m_page0_buf[k], image, kMapAt);
    std::memcpy(m_page0_buf[k] + kMapAt, m_map_page[k] + kMapAt, m_page_buf_bytes - kMapAt);
    data[k] = m_page0_buf[k];
  }
  mode = DATA_MODE_PER_DUT;
}

BB_SCHEME_REGISTER("File System style", 0xB, BBMgrFS::Construct);
