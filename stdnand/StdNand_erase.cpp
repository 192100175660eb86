// Erase (whole device die by die, or through the scheme), the first-pass
// marking of bad blocks, the scheme's pre-programmed blocks and the free-page
// analysis of the program road.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "platform/regs.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand.cpp";

constexpr uint32_t kFlags2ResetAfterErase = 1u << 3;  // one device reset after the whole erase
constexpr uint32_t kFlags3SchemeErase = 1u << 0;      // erase through the scheme's translation
constexpr uint32_t kStatusFail = 0x01;
constexpr uint32_t kStatusNotProtected = 0x80;
constexpr uint8_t kFill = 0xFF;
// Byte 5 of each 16-byte spare chunk carries the small-page style mark.
constexpr uint32_t kSmallPageMarkBytes[] = {5, 21, 37, 53};

// Host buffer that goes back to the host on every way out, raised errors included.
class HostBuffer {
 public:
  HostBuffer(FlashProgAPI* host, uint32_t bytes) : host_(host), p_(static_cast<uint8_t*>(host->MemAlloc(bytes))) {}
  ~HostBuffer() {
    if (p_) host_->MemFree(p_);
  }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;
  uint8_t* get() const { return p_; }

 private:
  FlashProgAPI* host_;
  uint8_t* p_;
};

}  // namespace

// ---- erase -------------------------------------------------------------------

int StdNand::Erase() {
  SwitchToDie(0, nullptr);
  if ((m_devParms->Flags3 & kFlags3SchemeErase) || Scheme().NeedBBMStyleErase()) return EraseUsingBBM();
  return EraseFullDevice();
}

int StdNand::EraseFullDevice() {
  dbgprintf("StdNand::EraseFullDevice()\n");
  FlashProgAPI* host = Host();
  const uint32_t n = Scheme().NumBlocksProgGet();
  const uint32_t offset = static_cast<uint32_t>(m_BlockOffset);
  CeHigh();
  int r = 0;
  for (uint32_t d = 0; d < DieCount() && r == 0; ++d) {
    SwitchToDie(d, nullptr);
    for (uint32_t b = m_pDieInfo[d].FirstBlock; b <= DieLastBlock(d) && r == 0; ++b) {
      if (b < n && !host->BlockEnableGet(0, b + offset)) continue;
      if (host->SysEvtGet()) {
        r = 1;
        break;
      }
      // Initial bad blocks keep their marks: their sockets sit this block out.
      bool off[kDuts] = {false, false, false, false};
      if (m_BBHandlingType != 0) {
        for (int i = 0; i < kDuts; ++i) {
          const int socket = GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - i));
          if (IsBlockBad(static_cast<uint32_t>(i), b) && host->SocketStateGet(socket) == 1) {
            host->SocketStateSet(4, socket);
            off[i] = true;
          }
        }
      }
      uint32_t addressed[kDuts], physical[kDuts] = {b, b, b, b};
      BlockNumTranslate(b, nullptr, addressed, nullptr);
      // A socket switched off takes no part in the erase and cannot fail it;
      // a failure the host did not accept came from a live socket.
      if (EraseBlock(b, addressed, physical) != 0) r = 10;
      for (int i = 0; i < kDuts; ++i)
        if (off[i]) host->SocketStateSet(1, GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - i)));
    }
  }
  if ((m_devParms->Flags2 & kFlags2ResetAfterErase) && ResetDevice() != 0) r = 10;
  SwitchToDie(0, nullptr);
  return r;
}

int StdNand::EraseUsingBBM() {
  dbgprintf("StdNand::EraseUsingBBM()\n");
  FlashProgAPI* host = Host();
  const uint32_t n = Scheme().NumBlocksProgGet();
  const uint32_t offset = static_cast<uint32_t>(m_BlockOffset);
  CeLow();
  int r = 0;
  for (uint32_t b = 0; b < n && r == 0; ++b) {
    if (!host->BlockEnableGet(0, b + offset)) continue;
    if (host->SysEvtGet()) {
      r = 1;
      break;
    }
    uint32_t physical[kDuts] = {b, b, b, b}, addressed[kDuts], die[kDuts];
    BlockNumTranslate(b, physical, addressed, die);
    for (uint32_t d = 0; d < DieCount() && r == 0; ++d)
      if (CheckDieExist(d, die) && SwitchToDie(d, die) && EraseBlock(b, addressed, physical) != 0) r = 10;
  }
  if ((m_devParms->Flags2 & kFlags2ResetAfterErase) && ResetDevice() != 0) r = 10;
  SwitchToDie(0, nullptr);
  return r;
}

int StdNand::EraseBlock(uint32_t block, uint32_t* addrBlocks, uint32_t* /*physBlocks*/) {
  CeHigh();
  CeLow();
  if (BlkAddSet(CMD_ERASE, false, block, addrBlocks, 0, m_read_timeout, true) != 0) return 10;
  Command(CMD_ERASE_CONFIRM);
  regs::pause(10);
  Command(CMD_STATUS);
  // Only ready, not write-protected and the fail bit are compared.
  CompareSet(static_cast<uint16_t>(m_ReadyMask | kStatusNotProtected));
  CompareMaskSet(static_cast<uint16_t>(~(m_ReadyMask | kStatusNotProtected | kStatusFail)));
  const uint32_t polls = m_devParms->EraseBusyPoll ? m_devParms->EraseBusyPoll : 1;
  uint16_t flags = 0;
  for (uint32_t i = 0; i < polls; ++i) {
    flags = GangCompareRead();
    if (flags == 0) break;
    regs::pause(100);
  }
  if (flags != 0) {
    dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, DUT3=#%d, "
              "DUT4=#%d\n",
              static_cast<int>(block), static_cast<int>(addrBlocks[0]), static_cast<int>(addrBlocks[1]),
              static_cast<int>(addrBlocks[2]), static_cast<int>(addrBlocks[3]));
    if (MisCompare(ERASE, static_cast<uint8_t>(flags & 0xFF), block << 12, Engine().CompareGet()) == 0) return 10;
  }
  if (!(m_devParms->Flags2 & kFlags2ResetAfterErase) && ResetDie() != 0) return 10;
  return 0;
}

// ---- first-pass marking ------------------------------------------------------------

void StdNand::WriteNewBadBlocks() {
  dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
  if (ResetDevice() != 0) ExcErrorMsg(553, __LINE__, kSrc, "Unknown error calling ResetDie");
  if (m_MarkPages < 0 || static_cast<uint32_t>(m_MarkPages) > m_PagesPerBlock)
    LmRaise(552, __LINE__, kSrc, "Scheme asks to mark %d pages of a block of %u pages", m_MarkPages,
            static_cast<unsigned>(m_PagesPerBlock));
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t polls = m_devParms->ProgBusyPoll;
  for (int i = 0; i < kDuts; ++i) {
    if (!(active & (1u << i)) || m_pNewBadCount[i] <= 0) continue;
    if (!m_pNewBadList[i]) LmRaise(552, __LINE__, kSrc, "Scheme gave no list of bad blocks to mark on DUT%d", i + 1);
    for (int j = 0; j < m_pNewBadCount[i]; ++j) {
      const uint32_t b = m_pNewBadList[i][j];
      if (b >= m_DevBlocks)
        LmRaise(552, __LINE__, kSrc, "Scheme asks to mark block %u, the device has %u", static_cast<unsigned>(b),
                static_cast<unsigned>(m_DevBlocks));
      // Only new bad blocks are written; initial ones keep the maker's mark.
      if (m_pInitialBBTable && (m_pInitialBBTable[b] & (1u << i))) continue;
      dbgprintf("DUT%d-%d, ", i, static_cast<int>(b));
      uint32_t addressed[kDuts], die[kDuts];
      BlockNumTranslate(b, nullptr, addressed, die);
      for (uint32_t d = 0; d < DieCount(); ++d) {
        if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
        for (uint32_t p = 0; p < static_cast<uint32_t>(m_MarkPages); ++p) {
          bool wasOn[kDuts];
          CeHigh();
          DisableAllDutsExcept(i, wasOn);
          CeLow();
          if (BlkAddSet(CMD_PROGRAM, false, b, addressed, p, polls, false) == 0) {
            PageProgramGang(m_pMarkPageData, m_PageWords);
            Command(CMD_PROGRAM_CONFIRM);
            regs::pause(10);
            BusyWait(static_cast<int>(polls), PROGRAM, DeviceAddrCompute(b, p), true);
          }
          CeHigh();
          EnableDutsExcept(i, wasOn);
          CeLow();
        }
      }
    }
  }
  dbgprintf("\n");
  if (ResetDevice() != 0) ExcErrorMsg(553, __LINE__, kSrc, "Unknown error calling ResetDie");
}

uint32_t StdNand::DieLastBlock(uint32_t die) const {
  const uint32_t last = m_pDieInfo[die].LastBlock;
  return last < m_DevBlocks ? last : m_DevBlocks - 1;
}

// fn(dut, block, addressed) for every DUT that has an initial bad block, die
// by die and block by block.
template <class Fn>
void StdNand::ForEachInitialBadBlock(Fn&& fn) {
  for (uint32_t d = 0; d < DieCount(); ++d) {
    SwitchToDie(d, nullptr);
    for (uint32_t b = m_pDieInfo[d].FirstBlock; b <= DieLastBlock(d); ++b) {
      if (!m_PrimaryBadBlockInfo_p[b]) continue;
      uint32_t addressed[kDuts];
      BlockNumTranslate(b, nullptr, addressed, nullptr);
      for (int i = 0; i < kDuts; ++i)
        if (IsBlockBad(static_cast<uint32_t>(i), b)) fn(i, b, addressed);
    }
  }
}

void StdNand::FillBadBlock() {
  HostBuffer page(Host(), m_PageBytes);
  if (!page.get()) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
  std::memset(page.get(), 0x00, m_PageBytes);
  const bool eraseFirst = Scheme().EraseBadBlockBeforeFillWithZeros() == 1;
  // Only the sockets that have the block bad are touched, and only in the
  // pages that carry the mark.
  ForEachInitialBadBlock([&](int dut, uint32_t b, uint32_t* addressed) {
    if (eraseFirst) {
      bool wasOn[kDuts];
      CeHigh();
      DisableAllDutsExcept(dut, wasOn);
      CeLow();
      if (BlkAddSet(CMD_ERASE, false, b, addressed, 0, m_read_timeout, true) == 0) {
        Command(CMD_ERASE_CONFIRM);
        regs::pause(100);
        // The fill must not start while the erase runs (the program's own
        // busy wait is far shorter than an erase); the status is not judged.
        BusyWait(static_cast<int>(m_devParms->EraseBusyPoll), ERASE, DeviceAddrCompute(b, 0), false);
      }
      CeHigh();
      EnableDutsExcept(dut, wasOn);
      CeLow();
    }
    const int pages = GetBBMarkPages(static_cast<int>(b));
    for (int k = 0; k < pages; ++k) {
      PageProgramDut(dut, b, addressed, GetRealBBMarkPage(static_cast<int>(b), k), page.get(), m_PageWords);
      CeHigh();
      CeLow();
    }
  });
}

void StdNand::MarkBadBlock() {
  if (m_MainSize != 2048) ExcErrorMsg(552, __LINE__, kSrc, "MarkBadBlock() can only run with large page device!");
  const uint32_t mainBytes = m_MainSize * (m_DataWidth / 8u);
  {
    HostBuffer page(Host(), m_PageBytes);
    if (!page.get()) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
    std::memset(page.get(), kFill, m_PageBytes);
    for (uint32_t at : kSmallPageMarkBytes)
      if (mainBytes + at < m_PageBytes) page.get()[mainBytes + at] = 0x00;
    ForEachInitialBadBlock([&](int dut, uint32_t b, uint32_t* addressed) {
      for (uint32_t p = 0; p < m_PagesPerBlock; ++p)
        PageProgramDut(dut, b, addressed, static_cast<int>(p), page.get(), m_PageWords);
      CeLow();
    });
  }
  ResetDevice();
  CeLow();
}

// ---- pre-programmed blocks -----------------------------------------------------------

void StdNand::PreProgFlagsAlloc() {
  const int n = Scheme().GetNumBlocksPreProg();
  if (n <= 0) return;
  // A block the last job on this module took out of the host's selection
  // waits for a power-up to come back: the flags that say so go now, so it
  // comes back now.
  if (m_pPreProgFlags) {
    PreProgVeriBlocksFlagRestore();
    Host()->MemFree(m_pPreProgFlags);
  }
  m_PreProgFlagCount = 0;
  m_pPreProgFlags = static_cast<uint8_t*>(Host()->MemAlloc(static_cast<uint32_t>(n) + 5));
  if (!m_pPreProgFlags) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
  std::memset(m_pPreProgFlags, 0, static_cast<size_t>(n) + 5);
  m_PreProgFlagCount = static_cast<uint32_t>(n);
  dbgprintf("#%d blocks needs to be pre-programmed!\n", n);
}

uint32_t StdNand::PreProgCount() {
  const int n = Scheme().GetNumBlocksPreProg();
  if (n <= 0 || !m_pPreProgFlags) return 0;
  // The flags were sized at initialisation; a scheme that now asks for more
  // gets no more than they cover. (Flags allocated elsewhere, without a
  // recorded count, are taken to cover the scheme's answer.)
  if (m_PreProgFlagCount == 0) return static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n) < m_PreProgFlagCount ? static_cast<uint32_t>(n) : m_PreProgFlagCount;
}

bool StdNand::SectorSpanGet(uint32_t sector, uint64_t* start, uint64_t* length) {
  if (m_devSectors) {
    if (sector >= GetNumSectors()) return false;
    const DEVSECTORS& s = m_devSectors[sector];
    if (s.End < s.Start) return false;
    *start = s.Start;
    *length = static_cast<uint64_t>(s.End) - s.Start + 1;
    return true;
  }
  // 64-bit groups, ended by a group without sectors.
  const DEVSECTORGROUPS* g = GetDevSectorGroups();
  uint64_t first = 0;
  for (uint32_t i = 0; g && i < kMaxSectorGroups && g[i].SectorCount; ++i) {
    if (sector < first + g[i].SectorCount) {
      const uint64_t base = static_cast<uint64_t>(g[i].StartHi) << 32 | g[i].StartLo;
      *start = base + (sector - first) * g[i].SectorSize;
      *length = g[i].SectorSize;
      return true;
    }
    first += g[i].SectorCount;
  }
  return false;
}

int StdNand::PreProgVeriBlocks() {
  if (Scheme().GetNumBlocksPreProg() <= 0) return 0;
  dbgprintf("STDNAND::PreProgVeriBlocks()\n");
  SwitchToDie(0, nullptr);
  FlashProgAPI* host = Host();
  const uint32_t blockBytes = m_PageBytes * m_PagesPerBlock;
  const uint64_t imageSize = JobImageBytes(*host);
  const uint32_t bytesPerWord = m_DataWidth / 8u;

  int r = 0;
  {
    HostBuffer buf(host, blockBytes);
    if (!buf.get()) ExcErrorMsg(553, __LINE__, kSrc, "No Enough Memory!");
    ImagePageInfo window{};
    window.beg_data_p = buf.get();
    window.end_data_p = buf.get() + blockBytes - 1;
    window.num_sectors = 1;
    window.file_pos_hi = 0xFFFFFFFFu;
    window.file_pos_lo = 0xFFFFFFFFu;

    for (uint32_t j = 0; j < PreProgCount() && r == 0; ++j) {
      uint32_t physical[kDuts] = {0, 0, 0, 0};
      const uint32_t b = Scheme().GetPreProgBlock(j, physical);
      char line[96];
      std::snprintf(line, sizeof line, "PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", static_cast<int>(b),
                    static_cast<unsigned>(imageSize));
      host->EvtLogWrite(line);
      InactivePhysicalFill(physical);
      for (uint32_t k = 0; k < kDuts; ++k)
        if (physical[k] >= m_DevBlocks)
          LmRaise(552, __LINE__, kSrc, "Pre-programmed block %u lies on block %u of DUT%u, the device has %u",
                  static_cast<unsigned>(b), static_cast<unsigned>(physical[k]), static_cast<unsigned>(k + 1),
                  static_cast<unsigned>(m_DevBlocks));
      uint64_t start = 0, length = 0;
      if (!SectorSpanGet(b, &start, &length))
        LmRaise(552, __LINE__, kSrc, "Pre-programmed block %u is not in the device's sector table",
                static_cast<unsigned>(b));
      const uint64_t startBytes = start * bytesPerWord;
      uint64_t bytes = length * bytesPerWord;
      if (bytes > blockBytes) bytes = blockBytes;

      std::memset(buf.get(), kFill, blockBytes);
      // A block wholly beyond the image is written from an erased-looking
      // window; one that reaches into the image gets the bytes the image has
      // there, padded with 0xFF. Either leaves the host's selection until
      // the next power-up.
      if (startBytes < imageSize) {
        if (!host->BlockEnableGet(1, b)) continue;
        const uint64_t avail = imageSize - startBytes < bytes ? imageSize - startBytes : bytes;
        if (m_DataWidth % 8 != 0)
          dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
        void* dst = buf.get();
        if (startBytes > 0xFFFFFFFFull ||
            host->ImageDataRead(static_cast<uint32_t>(startBytes), &dst, static_cast<uint32_t>(avail)) < avail)
          ExcErrorMsg(552, __LINE__, kSrc, "ImageBufGet Failed");
        host->BlockEnableSet(1, b, 0);
        m_pPreProgFlags[j] = 1;
      } else if (b < m_ImgBlocks && host->BlockEnableGet(1, b)) {
        // A later window of the same job must not program it a second time.
        host->BlockEnableSet(1, b, 0);
        m_pPreProgFlags[j] = 1;
      }
      if (host->SysEvtGet()) {
        r = 1;
        break;
      }
      const uint64_t addr = static_cast<uint64_t>(b) * blockBytes;
      window.beg_addr = static_cast<uint32_t>(addr);
      window.beg_addr_hi = static_cast<uint32_t>(addr >> 32);
      window.start_sector = b;
      uint32_t addressed[kDuts], die[kDuts];
      BlockNumTranslate(0xFFFFFFFFu, physical, addressed, die);
      SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
      for (uint32_t d = 0; d < DieCount() && r == 0; ++d) {
        if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
        if (ProgramBlock_Std(window, b, addressed) != 0)
          r = 6;
        else if (VerifyBlock_Std(window, b, addressed) != 0)
          r = 11;
      }
      if (r == 0) OwnBlocksNote(physical);
    }
  }
  if (r != 0) return r;
  r = ProgStatusCheck();
  if (r != 0) return r;
  SwitchToDie(0, nullptr);
  if (ResetDevice() != 0) return 6;
  CeLow();
  return 0;
}

int StdNand::PreProgVeriBlocksFlagRestore() {
  if (!m_pPreProgFlags) return 0;
  for (uint32_t j = 0; j < PreProgCount(); ++j) {
    uint32_t physical[kDuts] = {0, 0, 0, 0};
    const uint32_t b = Scheme().GetPreProgBlock(j, physical);
    if (b < m_ImgBlocks && m_pPreProgFlags[j]) {
      Host()->BlockEnableSet(1, b, 1);
      m_pPreProgFlags[j] = 0;
    }
  }
  return 0;
}

// ---- free pages --------------------------------------------------------------------

int StdNand::CheckBlockFreePages(ImagePageInfo& info, uint32_t block) {
  if (block < m_FreePagesLastBlock) {
    ++m_FreePagesLastBlock;
    return 1;
  }
  m_FreePagesLastBlock = block;
  if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return 1;
  // The tables cover the image blocks only; pages elsewhere are programmed.
  if (block >= m_ImgBlocks || !m_pPageFreeStatus || !m_pBlockLastFreeSpaceBgnPage) return 1;
  BadBlockMgr& bbm = Scheme();
  for (uint32_t p = 0; p < m_PagesPerBlock; ++p) {
    const uint32_t n = bbm.NumWordsProgPerPageGet(block, p);
    DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    bbm.PageDataGet(block, p, mode, data, info);
    if (mode == BadBlockMgr::DATA_MODE_COMMON && data[0])
      CheckPageFree(data[0], block, p, static_cast<uint16_t>(n > m_PageWords ? m_PageWords : n));
  }
  if (m_bSkipLastFreeSpace) {
    for (uint32_t p = m_PagesPerBlock; p-- > 0;) {
      const uint32_t bit = block * m_PagesPerBlock + p;
      if (!((m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1)) break;
      m_pBlockLastFreeSpaceBgnPage[block] = static_cast<uint16_t>(p);
    }
  }
  return 1;
}
