// "Monahans_FX41_MIX": the first N blocks under the boot ROM's relocation
// table ("Monahans BBM", built by ID over the whole device, its pool the last
// Rm blocks), the blocks between under FlashFX 4.1 (built by ID over
// N .. D - Rm - 1, in its own numbers block - N).
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kMonahansId = 108;
constexpr uint32_t kFx41Id = 210;
// Spare bytes 0-7 of the block-map pages, in stored order.
constexpr uint8_t kBmpSpareTag[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
 public:
  BBMgr_Monahans_FX41_MIX(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Monahans_FX41_MIX() override {
    dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    // The aligned buffer frees last-in first-out.
    if (m_fx41_bbm) m_fx41_bbm->DeleteObj();
    if (m_mon_bbm) m_mon_bbm->DeleteObj();
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Monahans_FX41_MIX>(params); }

  // A registered scheme built by its unique ID.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id) {
    FlashProgAPI* api = params->flashapi_p;
    char text[64];
    BBQueryFn query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
      std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", unsigned(id));
      api->ErrorRaise(553, __LINE__, kFile, text);
      return nullptr;
    }
    const char* name = nullptr;
    BadBlockMgr* made = nullptr;
    if (!BBSchemeGetName(query, &name) || !name) {
      api->ErrorRaise(553, __LINE__, kFile, "Error, BBM not contructed");
      return nullptr;
    }
    std::snprintf(text, sizeof text, "Bad blocking scheme = %s", name);
    api->EvtLogWrite(text);
    if (!BBSchemeContruct(query, params, &made) || !made) {
      api->ErrorRaise(553, __LINE__, kFile, "Error, BBM not contructed");
      return nullptr;
    }
    return made;
  }

  void Initialize() override {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != 2048) BBRaise(553, __LINE__, kFile, "Only 2048 page devices supportted by this BBM now");
    m_mon_blocks = 6;
    m_flashapi_p->SFValueGet("MONFX41_MIX: Monahans blocks", &m_mon_blocks);
    m_mon_reserved = m_mon_blocks - 1;
    m_flashapi_p->SFValueGet("MON: Number of Reserved blocks", &m_mon_reserved);
    char line[160];
    std::snprintf(line, sizeof line,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  int(m_mon_blocks), int(m_mon_reserved));
    m_flashapi_p->EvtLogWrite(line);
    // Both areas and the file system between them must lie on the device
    // and in the image.
    const uint64_t outer = uint64_t(m_mon_blocks) + m_mon_reserved;
    if (outer >= m_dev_blocks || m_img_blocks < outer)
      BBRaise(553, __LINE__, kFile, "%u Monahans blocks and %u reserved blocks leave no file system area",
              unsigned(m_mon_blocks), unsigned(m_mon_reserved));
    // Moving the relocation pool would let it overlap the file system.
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet("MON: Next Block of Reserved Area", &v))
      BBRaise(553, __LINE__, kFile, "'MON: Next Block of Reserved Area' is not supported by this BBM");

    BB_SCHEME_PARAMS p{m_dev_blocks,    m_img_blocks,     m_pages_per_blk,  m_blk_bad_max,   m_page_size,
                       m_spare_size,    m_flashapi_p,     uint8_t(m_dev_width), m_die_area_start, m_die_data_start,
                       m_die_area_end,  m_die_data_end,   m_dev_user_max};
    if (!m_mon_bbm) m_mon_bbm = Construct(&p, kMonahansId);
    p.dev_blocks = m_dev_blocks - uint32_t(outer);
    p.img_blocks = m_img_blocks - uint32_t(outer);
    if (!m_fx41_bbm) m_fx41_bbm = Construct(&p, kFx41Id);
    if (!m_mon_bbm) BBRaise(553, __LINE__, kFile, "Monahans not contructed");
    m_mon_bbm->Initialize();
    m_mon_bbm->NewImageDataNotify();
    if (!m_fx41_bbm) BBRaise(553, __LINE__, kFile, "FX41 not contructed");
    // The 4.1 scheme selects its block-map blocks in its own numbers, which
    // are file-system user blocks here: give them back their selection.
    const uint32_t fsBlocks = m_dev_blocks - uint32_t(outer);
    uint8_t* before = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(fsBlocks));
    if (!before) BBRaise(553, __LINE__, kFile, "No enough memory for the block selection");
    for (uint32_t b = 0; b < fsBlocks; ++b) before[b] = uint8_t(m_flashapi_p->BlockEnableGet(1, b));
    m_fx41_bbm->Initialize();
    m_fx41_bbm->NewImageDataNotify();
    const uint32_t bmp = BmpFirst();
    for (uint32_t b = bmp - m_mon_blocks; b < bmp - m_mon_blocks + 2 && b < fsBlocks; ++b)
      m_flashapi_p->BlockEnableSet(1, b, before[b]);
    m_flashapi_p->MemFree(before);
    m_flashapi_p->BlockEnableSet(1, bmp, 1);
    m_flashapi_p->BlockEnableSet(1, bmp + 1, 1);
    m_flashapi_p->BlockEnableCommit();
  }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    RequireInner();
    for (int i = 0; i < kDuts; ++i) phys[i] = logical;
    if (logical < m_mon_blocks) {
      m_mon_bbm->BlockNumTranslate(logical, phys);
    } else if (logical < FsEnd()) {
      m_fx41_bbm->BlockNumTranslate(logical - m_mon_blocks, phys);
      for (int i = 0; i < kDuts; ++i) phys[i] += m_mon_blocks;
      if (logical >= BmpFirst())
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(logical), int(phys[0]));
    } else {
      BBRaise(553, __LINE__, kFile, "BlockNumTranslate() blk over range!");
    }
  }

  uint32_t NumBlocksProgGet() override {
    if (!m_fx41_bbm || !m_mon_bbm) return 0;
    uint64_t n = uint64_t(m_fx41_bbm->NumBlocksProgGet()) + m_mon_blocks;
    if (n > m_dev_blocks) n = m_dev_blocks;
    if (n > m_img_blocks) n = m_img_blocks;
    return uint32_t(n);
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
    mode = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < BmpFirst() || page != 0) {
      m_mon_bbm->PageDataGet(block, page, mode, data, info);
    } else if (block < FsEnd()) {
      m_fx41_bbm->PageDataGet(block - m_mon_blocks, 0, mode, data, info);
      for (int i = 0; i < kDuts; ++i)
        if (data[i]) std::memcpy(data[i] + m_mainarea_sz_bytes, kBmpSpareTag, sizeof kBmpSpareTag);
    } else {
      BBRaise(553, __LINE__, kFile, "PageDataGet() block_num over range!");
    }
  }

  // The relocation table keeps the first N blocks and its own pool; the
  // file system the blocks between.
  int ReportBadBlock(uint16_t dutMask, uint32_t block) override {
    int r = BadBlockMgr::ReportBadBlock(dutMask, block);
    if (r != 0) return r;
    RequireInner();
    if (block < m_mon_blocks || block >= FsEnd()) return m_mon_bbm->ReportBadBlock(dutMask, block);
    return m_fx41_bbm->ReportBadBlock(dutMask, block - m_mon_blocks);
  }

  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    RequireInner();
    m_mon_bbm->NewDevicesNotify();
    m_fx41_bbm->NewDevicesNotify();
  }

  int BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return 1;
    RequireInner();
    if (m_mon_bbm->BadBlocksReadNotify()) return 1;
    return m_fx41_bbm->BadBlocksReadNotify();
  }

  int QueryExpOnChipECCState(int block) override { return block >= 0 && uint32_t(block) < m_mon_blocks ? 0 : 15; }

  // The inner schemes' own blocks in the composite's numbers (the file
  // system's behind the first N blocks): pre-programmed through the split
  // and named at power-down like the inner schemes' own.
  uint32_t OwnLogicalBlockCount() override {
    if (!m_mon_bbm || !m_fx41_bbm) return 0;
    return m_mon_bbm->OwnLogicalBlockCount() + m_fx41_bbm->OwnLogicalBlockCount();
  }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    if (!m_mon_bbm || !m_fx41_bbm) return 0xFFFFFFFFu;
    const uint32_t mon = m_mon_bbm->OwnLogicalBlockCount();
    if (index < mon) return m_mon_bbm->OwnLogicalBlockGet(index);
    const uint32_t b = m_fx41_bbm->OwnLogicalBlockGet(index - mon);
    return b < FsEnd() - m_mon_blocks ? b + m_mon_blocks : 0xFFFFFFFFu;
  }
  uint32_t OwnBlocksGet(int dut, uint32_t* blocks, uint32_t max) override {
    if (!m_mon_bbm || !m_fx41_bbm) return 0;
    const uint32_t mon = m_mon_bbm->OwnBlocksGet(dut, blocks, max);
    const uint32_t at = mon < max ? mon : max;
    const uint32_t fx = m_fx41_bbm->OwnBlocksGet(dut, blocks + at, max - at);
    for (uint32_t i = 0; i < fx && at + i < max; ++i) blocks[at + i] += m_mon_blocks;
    return mon + fx;
  }

 private:
  // After an Initialize that did not finish, the inner schemes may be missing.
  void RequireInner() const {
    if (!m_mon_bbm || !m_fx41_bbm) ExcErrorMsg(32, __LINE__, kFile, "assert failed: inner schemes built");
  }
  // First of the two block-map blocks, in the composite's numbers.
  uint32_t BmpFirst() const { return m_fx41_bbm->NumBlocksProgGet() + m_mon_blocks - 2; }
  uint32_t FsEnd() const { return m_dev_blocks - m_mon_reserved; }

  BadBlockMgr* m_mon_bbm = nullptr;
  BadBlockMgr* m_fx41_bbm = nullptr;
  uint32_t m_mon_blocks = 6;
  uint32_t m_mon_reserved = 5;
};

BB_SCHEME_REGISTER("Monahans_FX41_MIX", 0xEC, BBMgr_Monahans_FX41_MIX::Construct);
