// "Qualcomm V2.1 FlashFXPro 4": a QMP v2.1 image whose last partition holds
// a FlashFX Pro 4.1 file system. Two inner schemes, both built by ID through
// the registry, share the device: the QMP v2.1 scheme places every
// partition but the last, the FlashFX scheme the file system from the last
// partition's start F to the device end, its numbering shifted by F.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr int kQmpId = 0x73;  // "Qualcomm Multiple Partition v2.1"
constexpr int kFxId = 0xD2;   // "Datalight FlashFX Pro 4.1"
// Spare bytes 0-7 of the BMP pages, where the target looks for them.
constexpr uint8_t kSpareTag[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

class BBMgr_QualcommMPF_21_FX4 : public BadBlockMgr {
 public:
  BBMgr_QualcommMPF_21_FX4(BB_SCHEME_CTOR_PARAMS)
      : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
        m_rec{dev_blocks, img_blocks,     pages_per_blk,  blk_bad_max,  page_size,    spare_size,  api,
              width,      die_area_start, die_data_start, die_area_end, die_data_end, dev_user_max} {}
  ~BBMgr_QualcommMPF_21_FX4() override {
    dbgprintf("BBMgr_QualcommMPF_21_FX4: dtor\n");
    if (m_qmp_p) m_qmp_p->DeleteObj();
    m_qmp_p = nullptr;
    if (m_fx_p) m_fx_p->DeleteObj();
    m_fx_p = nullptr;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_QualcommMPF_21_FX4>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override {
    if (!m_fx_p) return 0;
    uint64_t n = uint64_t(m_FXstartBlock) + FxUserBlocks() + 2;
    if (n > m_dev_blocks) n = m_dev_blocks;
    if (n > m_img_blocks) n = m_img_blocks;
    return static_cast<uint32_t>(n);
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // The file system's two BMP copies, built at power-up.
  uint32_t OwnLogicalBlockCount() override { return m_fx_p ? 2 : 0; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return m_FXstartBlock + FxUserBlocks() + index; }
  // Below the file system the partition layout's rule holds.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!m_qmp_p || block >= m_FXstartBlock || !m_qmp_p->UnplacedRuleGet(block, rule)) return false;
    if (rule->last >= m_FXstartBlock) rule->last = m_FXstartBlock - 1;
    return true;
  }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
    DATA_MODE_E mode = DATA_MODE_COMMON;
    uint8_t* d[kDuts] = {};
    BadBlockMgr::PageDataGet(block, page, mode, d, info);
    data = d[0];
  }
  int ReportBadBlock(uint16_t mask, uint32_t block) override;
  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    if (m_qmp_p) m_qmp_p->NewDevicesNotify();
    if (m_fx_p) m_fx_p->NewDevicesNotify();
  }
  int BadBlocksReadNotify() override {
    int r = BadBlockMgr::BadBlocksReadNotify();
    if (r == 0 && m_qmp_p) r = m_qmp_p->BadBlocksReadNotify();
    if (r == 0 && m_fx_p) r = m_fx_p->BadBlocksReadNotify();
    return r;
  }
  int QueryExpOnChipECCState(int /*block*/) override { return 0; }

 private:
  // Builds the registered scheme `id` on the view the record describes.
  BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);
  uint32_t FxUserBlocks() const { return m_fx_p->NumBlocksProgGet() - 2; }
  // 553 when the FlashFX page codes would lie under the spare tag.
  void CheckTagOverlap();

  BB_SCHEME_PARAMS m_rec;  // the composite's own view, for the inner schemes
  BadBlockMgr* m_qmp_p = nullptr;
  BadBlockMgr* m_fx_p = nullptr;
  uint32_t m_FXstartBlock = 0;
  uint32_t m_data_offset = 0;
  uint32_t m_data_offset_blks = 0;
};

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params, int id) {
  BBQueryFn query = nullptr;
  if (!GetBBSchemeCallBack(id, &query)) BBRaise(553, __LINE__, kFile, "%s ID=0x%2X", "Unsupported ", unsigned(id));
  const char* name = nullptr;
  if (!BBSchemeGetName(query, &name) || !name) BBRaise(553, __LINE__, kFile, "Error, BBM not contructed");
  char line[96];
  std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
  m_flashapi_p->EvtLogWrite(line);
  BadBlockMgr* obj = nullptr;
  if (!BBSchemeContruct(query, params, &obj) || !obj) BBRaise(553, __LINE__, kFile, "Error, BBM not contructed");
  return obj;
}

void BBMgr_QualcommMPF_21_FX4::Initialize() {
  dbgprintf("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
  BadBlockMgr::Initialize();
  if (m_mainarea_sz_bytes != 2048) BBRaise(553, __LINE__, kFile, "Only 2048 page devices supportted by this BBM now");
  uint32_t parts = 0;
  SFValueGetPrivate("QMP Max Partitions", &parts, __LINE__, kFile);
  if (parts == 0) BBRaise(553, __LINE__, kFile, "QMP Max Partitions: 0, the file system needs a last partition");
  char name[48];
  std::snprintf(name, sizeof name, "QMP Partition %u Start", parts - 1);
  SFValueGetPrivate(name, &m_FXstartBlock, __LINE__, kFile);
  SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, kFile);
  const uint32_t blockWords = m_pages_per_blk * (m_page_size + m_spare_size);
  m_data_offset_blks = blockWords ? m_data_offset / blockWords : 0;
  // The file system's view is the device from F on: F must leave it blocks.
  const uint32_t f = m_FXstartBlock;
  if (f >= m_dev_blocks || f >= m_img_blocks)
    BBRaise(553, __LINE__, kFile, "%s: %d leaves no blocks for the file system (device %u, image %u blocks)", name,
            int(f), m_dev_blocks, m_img_blocks);
  char text[64];
  std::snprintf(text, sizeof text, "m_FXstartBlock= #%u \n", f);
  m_flashapi_p->EvtLogWrite(text);
  dbgprintf("m_dev_blocks= %u\n", m_dev_blocks);
  CheckTagOverlap();

  if (!m_qmp_p) m_qmp_p = Construct(&m_rec, kQmpId);
  if (!m_fx_p) {
    BB_SCHEME_PARAMS fx = m_rec;
    fx.dev_blocks = m_dev_blocks - f;
    fx.img_blocks = m_img_blocks - f;
    m_fx_p = Construct(&fx, kFxId);
  }
  if (!m_qmp_p) BBRaise(553, __LINE__, kFile, "QualcommMPF V2.1 not contructed");
  m_qmp_p->Initialize();
  m_qmp_p->NewImageDataNotify();
  if (!m_fx_p) BBRaise(553, __LINE__, kFile, "FX41 not contructed");

  // The file-system scheme selects its BMP blocks in its own numbering,
  // which names other blocks of the device: what it changes in the
  // program selection is put back, and its BMP blocks selected at F + U.
  auto* before = static_cast<uint8_t*>(ose::heap_alloc(m_dev_blocks));
  if (!before) BBRaise(545, __LINE__, kFile, "Out of memory for the program selection");
  for (uint32_t b = 0; b < m_dev_blocks; ++b) before[b] = m_flashapi_p->BlockEnableGet(1, b) ? 1 : 0;
  m_fx_p->Initialize();
  m_fx_p->NewImageDataNotify();
  for (uint32_t b = 0; b < m_dev_blocks; ++b)
    if ((m_flashapi_p->BlockEnableGet(1, b) ? 1 : 0) != before[b]) m_flashapi_p->BlockEnableSet(1, b, before[b]);
  ose::heap_free(before);

  const uint64_t bmp = uint64_t(f) + FxUserBlocks();
  for (uint64_t b = bmp; b < bmp + 2 && b < m_dev_blocks; ++b)
    m_flashapi_p->BlockEnableSet(1, static_cast<uint32_t>(b), 1);
  m_flashapi_p->BlockEnableCommit();
}

void BBMgr_QualcommMPF_21_FX4::CheckTagOverlap() {
  // The FlashFX scheme's spare positions, as it reads them.
  const int64_t last = int64_t(m_spare_sz_bytes) - 3;
  uint32_t v = 0, e1 = 12, e2 = 8, hw = 0, headerEcc = 1;
  if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && int64_t(v) <= last) e1 = v;
  if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && int64_t(v) <= last) e2 = v;
  uint32_t status = e2 - 1;
  if (m_flashapi_p->SFValueGet("Hardware ECC", &v) && v == 1) {
    hw = 1;
    status = 3;
  }
  if (m_flashapi_p->SFValueGet("Block Status Position", &v)) status = v & 0xFFFFu;
  if (m_flashapi_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) headerEcc = 0;
  if (!headerEcc) return;  // the BMP pages then carry neither
  // The status byte may sit where the tag itself carries the status 0x0F.
  if (status < sizeof kSpareTag && kSpareTag[status] != 0x0F)
    BBRaise(553, __LINE__, kFile,
            "Block Status Position: byte %u lies under the spare tag of bytes 0-7 (use 5 or a byte from 8 on)", status);
  if (hw) return;
  const uint32_t gap = e1 > e2 ? e1 - e2 : e2 - e1;
  const uint32_t sectors = m_mainarea_sz_bytes / 512;
  const uint32_t copies = gap / 3 < sectors ? gap / 3 : sectors;  // sector codes per copy
  for (uint32_t pos : {e1, e2})
    if (copies && pos < sizeof kSpareTag)
      BBRaise(553, __LINE__, kFile, "%s: the sector codes from byte %u lie under the spare tag of bytes 0-7",
              pos == e1 ? "ECC1 store from" : "ECC2 store from", pos);
}

int BBMgr_QualcommMPF_21_FX4::ReportBadBlock(uint16_t mask, uint32_t block) {
  int r = BadBlockMgr::ReportBadBlock(mask, block);
  if (r != 0) return r;
  if (block < m_FXstartBlock) return m_qmp_p ? m_qmp_p->ReportBadBlock(mask, block) : 0;
  if (block < m_dev_blocks) return m_fx_p ? m_fx_p->ReportBadBlock(mask, block - m_FXstartBlock) : 0;
  return 0;
}

void BBMgr_QualcommMPF_21_FX4::BlockNumTranslate(uint32_t L, uint32_t* phys) {
  for (int k = 0; k < kDuts; ++k) phys[k] = L;
  if (L >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "BlockNumTranslate() blk over range!");
  if (!m_qmp_p || !m_fx_p) BBRaise(553, __LINE__, kFile, "BlockNumTranslate() before Initialize");
  const uint64_t f = m_FXstartBlock, u = FxUserBlocks();
  if (L < f + m_data_offset_blks) {
    m_qmp_p->BlockNumTranslate(L, phys);
    return;
  }
  const bool bmp = L >= f + u;
  m_fx_p->BlockNumTranslate(static_cast<uint32_t>(bmp ? L - f : L - m_data_offset_blks - f), phys);
  const uint32_t fxBlocks = m_dev_blocks - m_FXstartBlock;
  // A block outside the file system's view has no place: it must not
  // name a block of the device once shifted (or left as it is).
  for (int k = 0; k < kDuts; ++k) phys[k] = phys[k] < fxBlocks ? phys[k] + m_FXstartBlock : 0xFFFFFFFFu;
  if (bmp) dbgprintf("BlockNumTranslate blk = %u translated_block_nums[0] = %u\n", L, phys[0]);
}

void BBMgr_QualcommMPF_21_FX4::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
  if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block >= uint64_t(m_FXstartBlock) + FxUserBlocks() && page == 0) {
    m_fx_p->PageDataGet(block - m_FXstartBlock, 0, mode, data, info);
    for (int k = 0; k < kDuts; ++k)
      if (data[k]) std::memcpy(data[k] + m_mainarea_sz_bytes, kSpareTag, sizeof kSpareTag);
    return;
  }
  m_qmp_p->PageDataGet(block, page, mode, data, info);
}

BB_SCHEME_REGISTER("Qualcomm V2.1 FlashFXPro 4", 0x117, BBMgr_QualcommMPF_21_FX4::Construct);
