// Read back into the image window, and the blank check (CPU-driven and on
// the page sequencer).
#include <cstring>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "platform/regs.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand.cpp";

constexpr uint32_t kFlags1TwoCycleRead = 0x11;
constexpr uint32_t kFlags3ForceCpuRoad = 1u << 2;
constexpr uint16_t kErased = 0xFFFF;
}  // namespace

// ---- read -----------------------------------------------------------------

uint8_t* StdNand::ReadTargetCheck(const ImagePageInfo& info, uint8_t* out, uint32_t words, uint32_t block,
                                  uint32_t page) {
  if (words > m_PageWords)
    LmRaise(553, __LINE__, kSrc, "Scheme asks to read %u words on blk %u page %u, a page holds %u",
            static_cast<unsigned>(words), static_cast<unsigned>(block), static_cast<unsigned>(page),
            static_cast<unsigned>(m_PageWords));
  const uint8_t* beg = info.beg_data_p;
  const uint8_t* end = info.end_data_p;  // last byte
  if (!beg || !end || end < beg || out < beg || out > end)
    LmRaise(40, __LINE__, kSrc, "Read of blk %u page %u lands outside the image window", static_cast<unsigned>(block),
            static_cast<unsigned>(page));
  const uint64_t room = static_cast<uint64_t>(end - out) + 1;
  if (static_cast<uint64_t>(words) * (m_DataWidth / 8u) > room)
    LmRaise(41, __LINE__, kSrc, "Read of blk %u page %u needs %u words, the image window has room for %u bytes",
            static_cast<unsigned>(block), static_cast<unsigned>(page), static_cast<unsigned>(words),
            static_cast<unsigned>(room));
  return out;
}

int StdNand::Read(ImagePageInfo& info) {
  IdleOnError idle(*this);
  BadBlockMgr& bbm = Scheme();
  FlashProgAPI* host = Host();
  const uint32_t first = info.start_sector;
  const uint64_t windowEnd = static_cast<uint64_t>(first) + info.num_sectors;
  const uint32_t readBlocks = bbm.NumBlocksReadGet();
  const uint32_t end = windowEnd < readBlocks ? static_cast<uint32_t>(windowEnd) : readBlocks;
  dbgprintf("StdNand::Read()  blk %d to %d (paging end block is %d)\n", static_cast<int>(first),
            static_cast<int>(end) - 1, static_cast<int>(windowEnd - 1));
  m_bReadNewBB = true;
  SwitchToDie(0, nullptr);
  CeLow();

  int r = 0;
  for (uint32_t b = first; b < end && r == 0; ++b) {
    if (host->SysEvtGet()) {
      r = 1;
      break;
    }
    uint32_t physical[kDuts] = {b, b, b, b}, addressed[kDuts], die[kDuts];
    BlockNumTranslate(b, physical, addressed, die);
    for (uint32_t d = 0; d < DieCount() && r == 0; ++d) {
      if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
      for (uint32_t p = 0; p < m_PagesPerBlock && r == 0; ++p) {
        const uint32_t n = bbm.NumWordsReadPerPageGet(b, p);
        uint8_t* out = nullptr;
        bbm.PageDataGetRead(b, p, out, info);
        if (!out) continue;
        ReadTargetCheck(info, out, n, b, p);
        host->ReadPhaseSet(1);
        if (PageReadSetup(b, addressed, p) != 0) {
          r = 12;
          break;
        }
        host->ReadPhaseSet(2);
        ReadWords(out, n);
      }
    }
  }
  if (r == 0 && m_pOTPInfo) r = ReadOTP(info);
  host->ReadPhaseSet(1);
  if (ResetDevice() != 0) r = 12;
  host->ReadPhaseSet(2);
  if (r == 0) bbm.NewImageDataNotify();
  return r;
}

void StdNand::ReadWords(uint8_t* out, uint32_t n) {
  NANDHardwareAPI& api = Engine();
  if (m_DataWidth != 16) {
    api.SingleReadBuff8(out, n);
    return;
  }
  // Page buffers keep each bus word high byte first.
  for (uint32_t k = 0; k < n; ++k) {
    const uint16_t w = api.SingleRead();
    out[2 * k] = static_cast<uint8_t>(w >> 8);
    out[2 * k + 1] = static_cast<uint8_t>(w);
  }
}

// ---- blank check ------------------------------------------------------------

int StdNand::BlankCheck() {
  IdleOnError idle(*this);
  SwitchToDie(0, nullptr);
  int r = ((m_devParms->Flags3 & kFlags3ForceCpuRoad) || !Engine().SpeedUpInstalled()) ? BlankCheck_Std()
                                                                                       : BlankCheck_SM();
  if (r == 0 && m_pOTPInfo) r = BlankCheckOTP();
  if (r == 0 && ResetDevice() != 0) r = 3;
  return r;
}

StdNand::DisturbWindow::DisturbWindow(StdNand& nand) : nand_(nand), info_{} {
  if (!nand.Scheme().BBMDisturbBlankCheck()) return;
  const uint32_t bytes = 2 * nand.m_PageBytes;
  buf_ = static_cast<uint8_t*>(nand.Host()->MemAlloc(bytes));
  if (!buf_) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
  std::memset(buf_, 0xFF, bytes);
  // The scheme is asked for page 0 only; the window ends with the buffer so
  // nothing read through it can leave it.
  info_.beg_data_p = buf_;
  info_.end_data_p = buf_ + bytes - 1;
  info_.num_sectors = 1;
  info_.file_pos_hi = 0xFFFFFFFFu;
  info_.file_pos_lo = 0xFFFFFFFFu;
}

StdNand::DisturbWindow::~DisturbWindow() {
  if (buf_) nand_.Host()->MemFree(buf_);
}

bool StdNand::DisturbWindow::Begin(uint32_t block) {
  restricted_ = false;
  if (!buf_) return true;
  const uint64_t addr = static_cast<uint64_t>(block) * nand_.m_PagesPerBlock * nand_.m_PageBytes;
  info_.beg_addr = static_cast<uint32_t>(addr);
  info_.beg_addr_hi = 0;
  info_.start_sector = block;
  DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
  uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  nand_.Scheme().PageDataGet(block, 0, mode, data, info_);
  const uint8_t live = nand_.CheckDutlife(mode, data) & 0xF;
  if (live == 0) return false;
  if (live == 0xF) return true;
  if (!nand_.SetDutsState(live)) {
    nand_.SetDutsState(0xFF);
    return false;
  }
  restricted_ = true;
  return true;
}

void StdNand::DisturbWindow::End() {
  if (restricted_) nand_.SetDutsState(0xFF);
  restricted_ = false;
}

int StdNand::BlankReadSetup(uint32_t block, uint32_t* addressed, uint32_t page) {
  const uint32_t addr = DeviceAddrCompute(block, page);
  if (m_devParms->Flags1 & kFlags1TwoCycleRead) {
    // Back to data output with 00h alone: no second confirm here.
    if (BlkAddSet(CMD_READ, false, block, addressed, page, m_read_timeout, false) != 0) return 1;
    Command(CMD_READ_CONFIRM);
    if (BusyWait(static_cast<int>(m_read_timeout), READ, addr, true) != 0) return 1;
    Command(CMD_READ);
    regs::pause(10);
    return 0;
  }
  return BlkAddSet(CMD_READ, true, block, addressed, page, m_read_timeout, false) != 0 ? 1 : 0;
}

// The blocks a blank check covers: below the scheme's range and selected by
// the host (asked with the block plus offset), die by die; checkPage(block,
// addressed, page) for pages 0 .. pages - 1 answers 0 or the failing result.
template <class Fn>
int StdNand::BlankCheckBlocks(DisturbWindow& disturb, uint32_t offset, uint32_t pages, Fn&& checkPage) {
  FlashProgAPI* host = Host();
  const uint32_t n = Scheme().NumBlocksProgGet();
  int r = 0;
  for (uint32_t b = 0; b < n && r == 0; ++b) {
    if (!host->BlockEnableGet(1, b + offset)) continue;
    if (host->SysEvtGet()) {
      r = 1;
      break;
    }
    if (!disturb.Begin(b)) continue;
    uint32_t physical[kDuts] = {b, b, b, b}, addressed[kDuts], die[kDuts];
    BlockNumTranslate(b, physical, addressed, die);
    for (uint32_t d = 0; d < DieCount() && r == 0; ++d) {
      if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
      for (uint32_t p = 0; p < pages && r == 0; ++p) r = checkPage(b, addressed, p);
    }
    disturb.End();
  }
  return r;
}

int StdNand::BlankCheck_Std() {
  dbgprintf("StdNand::BlankCheck_Std()\n");
  DisturbWindow disturb(*this);
  SwitchToDie(0, nullptr);
  CeLow();
  int r = BlankCheckBlocks(disturb, static_cast<uint32_t>(m_BlockOffset), m_PagesPerBlock,
                           [this](uint32_t b, uint32_t* addressed, uint32_t p) {
                             if (BlankReadSetup(b, addressed, p) != 0) return 3;
                             CompareMaskSet(m_BBMarkCompMaskDefault);
                             CompareSet(kErased);
                             const uint32_t base = DeviceAddrCompute(b, p);
                             for (uint32_t k = 0; k < m_PageWords; ++k) {
                               const uint16_t flags = GangCompareRead();
                               if (flags &&
                                   MisCompare(BLANK_CHECK, static_cast<uint8_t>(flags & 0xFF), base + k, kErased) == 0)
                                 return 3;
                             }
                             return 0;
                           });
  if (ResetDevice() != 0) r = 3;
  return r;
}

int StdNand::BlankCheck_SM() {
  dbgprintf("StdNand::BlankCheck_SM()\n");
  FlashProgAPI* host = Host();
  NANDHardwareAPI& api = Engine();
  DisturbWindow disturb(*this);
  const uint32_t pages = m_PagesPerBlock / (m_VerifyLevel ? m_VerifyLevel : 1);
  if (pages < m_PagesPerBlock)
    dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", static_cast<int>(pages));
  if (ResetDevice() != 0) return 3;
  if (host->SysEvtGet()) return 1;

  api.GangRead();
  CeLow();
  api.SM_Clear();
  api.SM_SetSwitchMask(2, 1);
  CompareMaskSet(m_BBMarkCompMaskDefault);
  {
    // One all-ones page in data buffer 0 serves every compare.
    const uint32_t bytes = m_PageBytes + 10;
    uint8_t* ones = static_cast<uint8_t*>(host->MemAlloc(bytes));
    if (!ones) {
      api.SM_ResetSwitchMask();
      ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
    }
    std::memset(ones, 0xFF, bytes);
    api.CopyData2BRAM(ones, false, m_PageBytes);
    host->MemFree(ones);
  }
  CeLow();
  api.SM_Clear();
  api.SM_SetSwitchMask(2, 1);
  CompareMaskSet(m_BBMarkCompMaskDefault);

  // Each page's result is collected before the next starts: one address set,
  // one data buffer.
  int r = BlankCheckBlocks(disturb, 0, pages, [&](uint32_t b, uint32_t* addressed, uint32_t p) {
    uint32_t set[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(addressed, p, set);
    api.SM_SetNandAddr(set, false);
    api.SM_DataCompareBuff8(m_PageWords, false, true);
    const uint8_t res = api.SM_VerData_GetResult();
    if (res == 0) return 0;
    dbgprintf("BlankCheck fail, blk %d, page %d\n", static_cast<int>(b), static_cast<int>(p));
    return MisCompare(BLANK_CHECK, res, DeviceAddrCompute(b, p), kErased) == 0 ? 3 : 0;
  });
  api.SM_ResetSwitchMask();
  if (ResetDevice() != 0) r = 3;
  return r;
}
