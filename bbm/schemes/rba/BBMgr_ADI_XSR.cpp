// "XSR with ADI solution": a device image with a boot loader in blocks 0-7,
// placed there by skipping bad blocks, and an XSR area from block 8 to the
// RBA mapped block for block with replacements from the RBA as in the
// six-control-block design; the control blocks are logical blocks RBA
// start .. + 5.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/Gbbm22Frame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kBootArea = 8;  // blocks 0-7
}  // namespace

class BBMgr_ADI_XSR : public Gbbm22Frame {
 public:
  explicit BBMgr_ADI_XSR(BB_SCHEME_CTOR_PARAMS)
      : Gbbm22Frame(BB_SCHEME_CTOR_ARGS, Variant{6, false, false, true, false, 0x10000u}) {
    dbgprintf("BBMgr_ADI_XSR::ctor\n");
  }
  ~BBMgr_ADI_XSR() override { dbgprintf("BBMgr_ADI_XSR: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_ADI_XSR>(params); }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // The boot area after the boot loader, and the reserve after the control
  // blocks: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (block >= m_dwBootLoaderBlks && block < kBootArea) {
      *rule = {kBootArea - 1, "the boot area after the boot loader"};
      return true;
    }
    if (block < uint64_t(m_usRBAStartNo) + kCtrl || block >= m_dev_blocks) return false;
    *rule = {m_dev_blocks - 1, "the reserve after the control blocks"};
    return true;
  }

 private:
  uint32_t FirstCtrlLogical() const override { return m_usRBAStartNo; }
  void ReadSettingsFirst() override {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    InitializePartInfo(false);
  }
  void ReadAreaSettings() override;
  void CheckAreas() override;
  void SelectControlBlocks() override;
  Replace ReplacementRule(uint32_t bad) const override {
    if (bad < kBootArea) return kReplaceNone;  // skipped over inside the boot area
    return GbbmFrame::ReplacementRule(bad);
  }
  void LargeSpareCode(const uint8_t* main, uint8_t* spare) const override { AdiEcc(main, m_dev_word_size, spare); }
  // The second half of a map page is the empty map sector.
  void MapPage(uint8_t* out, const uint8_t* map, int dut) const override {
    ComposeHalves(out, map, 0, Special(5, dut), 0);
  }
  // The socket's block for boot-area logical block L, skipping its listed
  // blocks other than 0 and never leaving blocks 0-7; false when none is
  // left.
  bool BootBlock(int dut, uint32_t logical, uint32_t& phys) const;

  uint32_t m_dwBootLoaderBlks = 0;
};

void BBMgr_ADI_XSR::ReadAreaSettings() {
  SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, kFile);
  SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, kFile);
  SFValueGetPrivate("BootCode SizeBlock", &m_dwBootLoaderBlks, __LINE__, kFile);
  char line[96];
  std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d",
                static_cast<int>(m_usRBAStartNo), static_cast<int>(m_usRBABlkAmount),
                static_cast<int>(m_dwBootLoaderBlks));
  m_flashapi_p->EvtLogWrite(line);
  std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_UnlockedAreaStartBlk));
  m_flashapi_p->EvtLogWrite(line);
  m_usUBAStartNo = 0;  // a device image: logical blocks are physical blocks
}

void BBMgr_ADI_XSR::CheckAreas() {
  const uint64_t rbaEnd = static_cast<uint64_t>(m_usRBAStartNo) + m_usRBABlkAmount;
  if (m_rba_size_first != m_usRBABlkAmount) BBRaise(553, __LINE__, kFile, "RBA block number does not match");
  if (m_img_blocks > m_dev_blocks) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (rbaEnd > m_dev_blocks) BBRaise(553, __LINE__, kFile, "RBA area exceeds device size.");
  if (m_UnlockedAreaStartBlk < kBootArea)
    BBRaise(553, __LINE__, kFile, "Start of second partition is below UBA start");
  if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
    BBRaise(553, __LINE__, kFile, "Start of second partition overlaps with RBA area");
  if (m_dwBootLoaderBlks > kBootArea - 1)
    BBRaise(553, __LINE__, kFile, "bootloader block size overlaps with XSR area");
  // The walk of image area - RBA size + 6 blocks must reach the control
  // blocks at RBA start .. + 5.
  if (m_img_blocks < rbaEnd)
    BBRaise(553, __LINE__, kFile,
            "Image area of %u blocks ends below the RBA's end at block %u: the control blocks at %u..%u are not "
            "programmed",
            m_img_blocks, static_cast<unsigned>(rbaEnd), m_usRBAStartNo, m_usRBAStartNo + 5);
  m_user_blks = m_img_blocks - m_usRBABlkAmount;
}

void BBMgr_ADI_XSR::SelectControlBlocks() {
  for (uint32_t b = m_dwBootLoaderBlks; b < kBootArea; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  for (uint32_t b = m_usRBAStartNo; b < m_usRBAStartNo + kCtrl; ++b) m_flashapi_p->BlockEnableSet(1, b, 1);
  for (uint32_t b = m_usRBAStartNo + kCtrl; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();
}

int BBMgr_ADI_XSR::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  bool refused = false;
  for (int k = 0; k < kDuts; ++k) {
    const uint32_t bad = ListedInRange(k, 0, kBootArea - 1);
    const uint32_t spare = kBootArea - m_dwBootLoaderBlks;
    if (bad <= spare) continue;
    char text[128];
    std::snprintf(text, sizeof text,
                  "There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                  "DUT%d \n",
                  static_cast<int>(bad - spare), static_cast<int>(SocketNumChange(k + 1)));
    if (SocketFail(k, text) == 0) refused = true;
  }
  if (refused) return 1;
  return Gbbm22Frame::BadBlocksReadNotify();
}

bool BBMgr_ADI_XSR::BootBlock(int dut, uint32_t logical, uint32_t& phys) const {
  uint32_t p = logical, lo = 0;
  for (;;) {
    // Block 0 is never skipped (the base check fails a socket where it is bad).
    const uint32_t from = lo ? lo : 1;
    const uint32_t count = p >= from ? ListedInRange(dut, from, p) : 0;
    if (!count) break;
    lo = p + 1;
    p += count;
    if (p >= kBootArea) return false;
  }
  phys = p;
  return true;
}

void BBMgr_ADI_XSR::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= NumBlocksProgGet()) BBRaise(40, __LINE__, kFile, nullptr);
  if (logical < kBootArea) {
    for (int k = 0; k < kDuts; ++k) {
      if (BootBlock(k, logical, phys[k])) continue;
      // No boot block left: the block is not programmed (deselected) and
      // reads back as 0xFF; an erase may touch the last good boot block.
      uint32_t b = kBootArea - 1;
      while (b > 0 && BlockListed(k, b)) --b;
      phys[k] = b;
    }
    return;
  }
  if (logical >= m_usRBAStartNo && logical < m_usRBAStartNo + kCtrl) {
    for (int k = 0; k < kDuts; ++k) phys[k] = m_ctrl_blk[logical - m_usRBAStartNo][k];
    return;
  }
  for (int k = 0; k < kDuts; ++k) {
    if (logical >= m_dev_blocks) BBRaise(553, __LINE__, kFile, "effective block number exceeds device size");
    phys[k] = logical;
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
      if (m_bad_blk_list[k][i].block == logical) {
        phys[k] = m_bad_blk_list[k][i].aux;
        break;
      }
  }
}

void BBMgr_ADI_XSR::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  BadBlockMgr::PageDataGetRead(block, page, data, info);
  if (block >= kBootArea || !data) return;
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    uint32_t phys = 0;
    if (!((active >> k) & 1u) || BootBlock(k, block, phys)) continue;
    std::memset(data, 0xFF, m_page_sz_bytes);
    data = nullptr;
    return;
  }
}

BB_SCHEME_REGISTER("XSR with ADI solution", 0xAC, BBMgr_ADI_XSR::Construct);
