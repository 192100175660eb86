// Program road: mode choice, first-pass work, the CPU-driven and the
// sequencer-assisted page loops, program status collection and the check of
// the data file's own bad-block marks.
#include <cstdio>
#include <cstring>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "platform/regs.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand.cpp";

constexpr uint32_t kFlags1StatusPerPage = 1u << 12;  // collect each page's status at once
constexpr uint32_t kFlags3ForceCpuRoad = 1u << 2;
constexpr uint32_t kFlags3StatusRepeat = 1u << 1;    // re-send 70h before every status poll
// Bit 0 of m_FirstPassFlags is the first-pass work; bit 1 stays set until a
// pass on the sequencer has verified every page it programmed itself.
constexpr uint8_t kFirstPassWork = 0x01;
constexpr uint8_t kNoEngineVerifiedPass = 0x02;
constexpr uint32_t kSkipRunNone = 0xFFFF;

bool PartAllOnes(uint16_t v, uint16_t code, bool wide) {
  if (!wide) return (v & 0xFF) == 0xFF;
  switch (code) {
    case BadBlockMgr::SBM_WORD_ALL:
    case BadBlockMgr::SBM_WORD_ANY: return v == 0xFFFF;
    case BadBlockMgr::SBM_LOBYTE_ALL:
    case BadBlockMgr::SBM_LOBYTE_ANY: return (v & 0x00FF) == 0x00FF;
    default: return (v & 0xFF00) == 0xFF00;
  }
}
}  // namespace

StdNand::PvRoad StdNand::RoadFor(const ImagePageInfo& info) {
  if ((Flags3() & kFlags3ForceCpuRoad) || !Engine().SpeedUpInstalled()) return kRoadCpu;
  if (IsSupported(ALG_QUERY_ZF, nullptr) && info.paging_type == kPagingTypeStream) return kRoadZephyrFeed;
  return kRoadSequencer;
}

uint32_t StdNand::ProgEndBlock(const ImagePageInfo& info) {
  uint64_t end = static_cast<uint64_t>(info.start_sector) + info.num_sectors;
  uint32_t schemeEnd = Scheme().NumBlocksProgGet();
  return end < schemeEnd ? static_cast<uint32_t>(end) : schemeEnd;
}

void StdNand::PageDataFetch(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd) {
  BadBlockMgr& bbm = Scheme();
  pd->words = bbm.NumWordsProgPerPageGet(block, page);
  pd->mode = BadBlockMgr::DATA_MODE_COMMON;
  for (auto& d : pd->data) d = nullptr;
  bbm.PageDataGet(block, page, pd->mode, pd->data, info);
  if (pd->words > m_PageWords)
    LmRaise(553, __LINE__, kSrc, "Scheme asks for %u words on blk %u page %u, a page holds %u",
            static_cast<unsigned>(pd->words), static_cast<unsigned>(block), static_cast<unsigned>(page),
            static_cast<unsigned>(m_PageWords));
  pd->live = CheckDutlife(pd->mode, pd->data);
  // A page every socket with data gets from one buffer (the sockets without
  // data are switched off for it) goes out as a common page: through the
  // engine, not word by word through the processor.
  if (pd->mode == BadBlockMgr::DATA_MODE_PER_DUT && pd->live) {
    uint8_t* one = nullptr;
    for (uint8_t* d : pd->data) {
      if (!d) continue;
      if (one && d != one) return;
      one = d;
    }
    pd->mode = BadBlockMgr::DATA_MODE_COMMON;
    pd->data[0] = one;
  }
}

int StdNand::Program(ImagePageInfo& info) {
  IdleOnError idle(*this);
  UnplacedDataCheck(info);
  SwitchToDie(0, nullptr);
  const bool firstPass = (m_FirstPassFlags & kFirstPassWork) != 0;
  m_bOwnCheckDue = true;
  m_SocketDropFatal = false;
  if (firstPass && m_MarkBadResult == 0) WriteNewBadBlocks();
  if (ResetDevice() != 0) return 6;
  CeLow();
  m_FirstPassFlags |= kNoEngineVerifiedPass;

  if (firstPass) {
    uint32_t fill = 0;
    Host()->SFValueGet("Fill bad block with zero", &fill);
    if (Scheme().FillBadBlocksWithZeros() == 1) fill = 1;
    if (fill == 1) FillBadBlock();
    if (m_BBHandlingType == 88) MarkBadBlock();
    int r = PreProgVeriBlocks();
    if (r != 0) return r;
  }

  int r;
  switch (RoadFor(info)) {
    case kRoadCpu: r = Program_Std(info); break;
    case kRoadZephyrFeed: r = PV_ZF(info, PROGRAM); break;
    default: r = Program_SM(info); break;
  }

  if (r == 0 && m_pOTPInfo) r = ProgramOTP(info);
  if (r == 0 && ResetDevice() != 0) r = 6;
  m_FirstPassFlags &= static_cast<uint8_t>(~kFirstPassWork);
  return r;
}

// The block loop of program and verify: the host's selection and stop
// request, the translation, the on-chip ECC state and each die of the block.
int StdNand::WalkBlocks(ImagePageInfo& info, uint32_t end, bool sequencer, bool verify) {
  FlashProgAPI* host = Host();
  // The sequencer roads ask the host without the device's block offset.
  const uint32_t offset = sequencer ? 0 : static_cast<uint32_t>(m_BlockOffset);
  int r = 0;
  for (uint32_t b = info.start_sector; b < end && r == 0; ++b) {
    // A program looks for a stop request before the block's selection, a
    // verify after it.
    if (!verify && host->SysEvtGet()) {
      r = 1;
      break;
    }
    if (!host->BlockEnableGet(1, b + offset)) continue;
    if (verify && host->SysEvtGet()) {
      r = 1;
      break;
    }
    uint32_t physical[kDuts] = {b, b, b, b}, addressed[kDuts], die[kDuts];
    BlockNumTranslate(b, physical, addressed, die);
    if (sequencer) Engine().SM_ResetSwitchMask();
    SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
    if (sequencer && verify) Engine().SM_SetSwitchMask(2, 1);
    for (uint32_t d = 0; d < DieCount() && r == 0; ++d) {
      if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
      int br;
      if (verify)
        br = sequencer ? VerifyBlock_SM(info, b, addressed) : VerifyBlock_Std(info, b, addressed);
      else
        br = sequencer ? ProgramBlock_SM(info, b, addressed) : ProgramBlock_Std(info, b, addressed);
      if (br != 0) r = verify ? 11 : 6;
    }
    if (!verify && r == 0) OwnBlocksNote(physical);
    if (!verify && r == 0 && m_SocketDropFatal) r = 6;
  }
  return r;
}

int StdNand::Program_Std(ImagePageInfo& info) {
  dbgprintf("StdNand::Program() blk %d to %d (same as paging end block)\n", static_cast<int>(info.start_sector),
            static_cast<int>(info.start_sector + info.num_sectors - 1));
  const uint32_t end = ProgEndBlock(info);
  int r = ResetDevice() != 0 ? 6 : 0;
  CeLow();
  m_bProgramDone = false;
  m_ProgPending = kProgNone;
  if (r == 0) r = WalkBlocks(info, end, false, false);
  if (r == 0) r = ProgStatusCheck();
  if (ResetDevice() != 0) r = 6;
  if (r == 0) m_bProgramDone = true;
  return r;
}

int StdNand::Program_SM(ImagePageInfo& info) {
  const uint32_t end = ProgEndBlock(info);
  dbgprintf("StdNand::Program_SM() blk %d to %d (paging end block is %d)\n", static_cast<int>(info.start_sector),
            static_cast<int>(end) - 1, static_cast<int>(info.start_sector + info.num_sectors - 1));
  if (info.start_sector >= end) return 0;

  NANDHardwareAPI& api = Engine();
  const bool resetFailed = ResetDevice() != 0;
  CeLow();
  const bool stop = Host()->SysEvtGet() != 0;
  api.GangRead();
  api.SM_Clear();
  api.SM_SetInterleavedVerify(m_bVerifyAfterProg);
  CompareMaskSet(m_BBMarkCompMaskDefault);
  m_ProgPending = kProgNone;
  int r = stop ? 1 : resetFailed ? 6 : 0;
  if (r == 0) r = WalkBlocks(info, end, true, false);
  api.SM_ResetSwitchMask();
  if (r == 0) r = ProgStatusCheck();
  if (ResetDevice() != 0) r = 6;
  // With the engine comparing every page it programmed, a later separate
  // verify on this road need only look at the pages the processor wrote.
  if (r == 0 && m_bVerifyAfterProg) m_FirstPassFlags &= static_cast<uint8_t>(~kNoEngineVerifiedPass);
  return r;
}

bool StdNand::PageToProgram(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd) {
  if (SkipPageAsFree(block, page)) return false;
  PageDataFetch(info, block, page, pd);
  if (pd->mode != BadBlockMgr::DATA_MODE_COMMON && pd->mode != BadBlockMgr::DATA_MODE_PER_DUT)
    LmRaise(553, __LINE__, kSrc, "Unknown page data mode %d on blk %u page %u", static_cast<int>(pd->mode),
            static_cast<unsigned>(block), static_cast<unsigned>(page));
  if (PageDropsNote(info, block, page, *pd)) m_SocketDropFatal = true;
  if (pd->live == 0) return false;
  // Checked before any socket is switched off, so that a refused data file
  // leaves every socket as it was.
  if (m_bCheckBBMarker && !m_bProgramDone && IsMarkPage(block, page)) {
    uint16_t* marks = nullptr;
    if (Scheme().HasSpecialBBmark())
      marks = Scheme().GetSpecialBBmark();
    else if (m_DataWidth == 16 && m_MainSize < 1024)
      marks = default_BBmark_16bitsmallpage;
    CheckImageBadBlkmark(pd->words, pd->data, pd->mode, block, page, marks, &info);
  }
  pd->partial = (pd->live & 0xF) != 0xF;
  if (pd->partial && !SetDutsState(pd->live)) {
    SetDutsState(0xFF);
    return false;
  }
  return true;
}

bool StdNand::IsMarkPage(uint32_t block, uint32_t page) {
  const int n = GetBBMarkPages(static_cast<int>(block));
  for (int i = 0; i < n; ++i)
    if (static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(block), i)) == page) return true;
  return false;
}

void StdNand::ProgPendingSet(ProgPendingKind kind, uint32_t block, uint32_t page) {
  m_ProgPending = kind;
  m_ProgPendingAddr = DeviceAddrCompute(block, page);
}

// 80h, the address cycles, the page's data and 10h from the processor; 2 when
// the address cycles could not start.
int StdNand::ProgramPageCpu(uint32_t block, uint32_t* addressed, uint32_t page, const PageData& pd) {
  if (BlkAddSet(CMD_PROGRAM, false, block, addressed, page, m_devParms->ProgBusyPoll, false) != 0) return 2;
  if (pd.mode == BadBlockMgr::DATA_MODE_COMMON)
    PageProgramGang(pd.data[0], pd.words);
  else
    PageProgramSet(pd.data, pd.words);
  Command(CMD_PROGRAM_CONFIRM);
  regs::pause(10);
  ProgPendingSet(kProgCpu, block, page);
  return 0;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* addressed) {
  CheckBlockFreePages(info, block);
  int r = 0;
  for (uint32_t p = 0; p < m_PagesPerBlock && r == 0; ++p) {
    PageData pd;
    if (!PageToProgram(info, block, p, &pd)) continue;
    r = GetProgResult(block, addressed, p);
    if (r == 0) r = ProgramPageCpu(block, addressed, p, pd);
    if (r == 0 && (Flags1() & kFlags1StatusPerPage)) r = GetProgResult(block, addressed, p);
    if (pd.partial) SetDutsState(0xFF);
  }
  // The block's last page is collected here, before another die or block is
  // selected, so a failure is reported with the page that failed.
  if (r == 0) r = GetProgResult(block, addressed, m_PagesPerBlock);
  return r;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* addressed) {
  CheckBlockFreePages(info, block);
  NANDHardwareAPI& api = Engine();
  const uint32_t bytesPerWord = m_DataWidth / 8u;
  api.SM_SetSwitchMask(2, 1);
  bool second = false;
  int r = 0;
  for (uint32_t p = 0; p < m_PagesPerBlock && r == 0; ++p) {
    PageData pd;
    if (!PageToProgram(info, block, p, &pd)) continue;
    uint32_t set[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(addressed, p, set);
    api.SM_SetNandAddr(set, second);
    if (pd.mode == BadBlockMgr::DATA_MODE_COMMON) {
      api.CopyData2BRAM(pd.data[0], second, pd.words * bytesPerWord);
      r = GetProgResult(block, addressed, p);
      if (r == 0) {
        api.SM_DataWriteBuff8(pd.words, second);
        ProgPendingSet(kProgEngine, block, p);
      }
    } else {
      // Per-socket data goes out through the processor; its status is read
      // right away, as the engine knows nothing of this page.
      r = GetProgResult(block, addressed, p);
      if (r == 0) {
        api.SM_ResetSwitchMask();
        r = ProgramPageCpu(block, addressed, p, pd);
        if (r == 0) r = GetProgResult(block, addressed, p);
        api.SM_SetSwitchMask(2, 1);
      }
    }
    second = !second;
    if (pd.partial) SetDutsState(0xFF);
  }
  if (r == 0) r = GetProgResult(block, addressed, m_PagesPerBlock);
  api.SM_ResetSwitchMask();
  return r;
}

uint16_t StdNand::ProgStatusPoll() {
  const uint32_t f3 = Flags3();
  uint32_t polls = m_devParms->ProgBusyPoll;
  if (polls == 0) polls = 1;
  uint16_t f = 0;
  for (uint32_t i = 0; i < polls; ++i) {
    f = static_cast<uint16_t>(GangCompareRead() & 0xFF);
    if (f == 0) return 0;
    if (f3 & kFlags3StatusRepeat) Command(CMD_STATUS);
    regs::pause(10);
  }
  return f;
}

// Collects the status of the page programmed last (if any) and reports a
// failure with that page's address, whatever page the caller is at.
int StdNand::GetProgResult(uint32_t /*block*/, uint32_t* /*addressed*/, uint32_t /*page*/) {
  if (m_ProgPending == kProgNone) return 0;
  const ProgPendingKind kind = m_ProgPending;
  const uint32_t address = m_ProgPendingAddr;
  m_ProgPending = kProgNone;

  // Ready, not write-protected and not failed.
  CompareSet(static_cast<uint16_t>(m_ReadyMask | 0x80));
  CompareMaskSet(static_cast<uint16_t>(~(m_ReadyMask | 0x81)));
  uint16_t f;
  if (kind == kProgCpu) {
    if (m_uSdelayBusyPoll) regs::pause(10 * m_uSdelayBusyPoll);
    Command(CMD_STATUS);
    f = ProgStatusPoll();
  } else {
    // The engine's wait only says the page is done (or timed out); whether
    // it programmed is in each device's status, read by the processor. With
    // interleaved verify the engine's compare of the page counts too: a
    // later separate verify is skipped on the strength of it.
    NANDHardwareAPI& api = Engine();
    f = api.SM_ProgData_GetResult();
    if (f == 0) {
      if (m_bVerifyAfterProg) f = api.SM_CompareResultGet() & 0x0F;
      f = static_cast<uint16_t>(f | EngineProgStatusRead(2, 1));
    }
  }
  if (f == 0) return 0;
  dbgprintf("Program fail, log_blk %d, page %d\n", static_cast<int>(address >> 12), static_cast<int>(address & 0xFFF));
  return MisCompare(PROGRAM, static_cast<uint8_t>(f & 0xFF), address, Engine().CompareGet()) ? 0 : 6;
}

// The program status of every socket after a page the engine programmed:
// the lines go to the processor for 70h and its polls, then back to the
// engine (bramMux, inputSel). The compare mask goes back to the default the
// engine's own compares use.
uint16_t StdNand::EngineProgStatusRead(int bramMux, int inputSel) {
  NANDHardwareAPI& api = Engine();
  api.SM_ResetSwitchMask();
  Command(CMD_STATUS);
  CompareSet(static_cast<uint16_t>(m_ReadyMask | 0x80));
  CompareMaskSet(static_cast<uint16_t>(~(m_ReadyMask | 0x81)));
  const uint16_t f = ProgStatusPoll();
  CompareMaskSet(m_BBMarkCompMaskDefault);
  api.SM_SetSwitchMask(bramMux, inputSel);
  return f;
}

// The status at the end of a pass: 70h and the polls of the processor's
// road on every socket. A page whose status is still to be collected is
// collected first, so that its failure names its own address.
int StdNand::ProgStatusCheck() {
  if (GetProgResult(0, nullptr, 0) != 0) return 6;
  Command(CMD_STATUS);
  CompareSet(static_cast<uint16_t>(m_ReadyMask | 0x80));
  CompareMaskSet(static_cast<uint16_t>(~(m_ReadyMask | 0x81)));
  const uint16_t f = ProgStatusPoll();
  if (f == 0) return 0;
  return MisCompare(PROGRAM, static_cast<uint8_t>(f & 0xFF), 0, Engine().CompareGet()) ? 0 : 6;
}

uint16_t StdNand::SpareWordGet(const uint8_t* buf, uint32_t sparePos) const {
  const uint32_t w = m_MainSize + sparePos;
  if (m_DataWidth == 16) return static_cast<uint16_t>(buf[2 * w] << 8 | buf[2 * w + 1]);
  return buf[w];
}

// A page the scheme built in a buffer of its own (a table, a code at the
// mark position) is not the data file's: the operator needs to know that the
// job's setting, not the file, is what to change.
void StdNand::BuiltPageMarkNote(const ImagePageInfo* info, const uint8_t* buf) {
  if (!info || (buf >= info->beg_data_p && buf <= info->end_data_p)) return;
  Post2EvtLog("The page was built by the bad-block scheme, not taken from the data file:\n");
  Post2EvtLog("this scheme's jobs need \"Check BB Marker In DataFile\" set to 0\n");
}

int StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t** data, DATA_MODE_E mode, uint32_t block, uint32_t page,
                                  uint16_t* marks, const ImagePageInfo* info) {
  if (m_bProgramDone || words <= m_MainSize) return 0;
  // Only the spare words the page actually carries are looked at.
  const uint32_t spareWords = words - m_MainSize;
  const bool wide = m_DataWidth == 16;
  const int buffers = mode == BadBlockMgr::DATA_MODE_COMMON ? 1 : kDuts;
  for (int k = 0; k < buffers; ++k) {
    const uint8_t* buf = data[k];
    if (!buf) continue;
    if (marks) {
      bool andGood = false, orSeen = false, orBad = false;
      uint32_t i = 0, last = 0;
      for (; i < spareWords && marks[i] != BadBlockMgr::SBM_END && !andGood && !orBad; ++i) {
        const uint16_t code = marks[i];
        if (code < BadBlockMgr::SBM_WORD_ALL || code > BadBlockMgr::SBM_HIBYTE_ANY) continue;
        const bool ones = PartAllOnes(SpareWordGet(buf, i), code, wide);
        last = i;
        if (code & 1) {
          andGood = ones;
        } else {
          orSeen = true;
          orBad = !ones;
        }
      }
      // Codes that name no mark position in the page's spare words pass
      // nothing.
      const bool pass = andGood || (orSeen && !orBad);
      if (pass) continue;
      char text[160];
      if (mode == BadBlockMgr::DATA_MODE_COMMON)
        std::snprintf(text, sizeof text, "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), static_cast<int>(last));
      else
        std::snprintf(text, sizeof text,
                      "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                      static_cast<int>(block), static_cast<int>(page), k, static_cast<int>(last));
      Post2EvtLog(text);
      BuiltPageMarkNote(info, buf);
      ExcErrorMsg(553, __LINE__, kSrc, text);
    }

    uint32_t bytePos;
    bool good;
    const uint32_t spareBytes = spareWords * (wide ? 2u : 1u);
    const uint8_t* spare = buf + m_MainSize * (wide ? 2u : 1u);
    if (!wide) {
      bytePos = m_BadBlkmarkOffset;
      good = bytePos >= spareBytes || spare[bytePos] == 0xFF;
    } else if (m_bUse8BitBadBlockMarking) {
      // Which byte of the word the mark is in depends on the board's byte lanes.
      bytePos = m_BadBlkmarkOffset * 2 + (Host()->SysParamGet(8) ? 1 : 0);
      good = bytePos >= spareBytes || spare[bytePos] == 0xFF;
    } else {
      bytePos = m_BadBlkmarkOffset * 2;
      good = m_BadBlkmarkOffset >= spareWords ||
             (SpareWordGet(buf, m_BadBlkmarkOffset) | m_BBMarkCompMask) == 0xFFFF;
    }
    if (good) continue;
    EvtLine("Datafile has invalid bad block mark: blk=%d, page=%d\n", static_cast<int>(block), static_cast<int>(page));
    char text[160];
    std::snprintf(text, sizeof text,
                  "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = %d\n",
                  m_DataWidth, m_bUse8BitBadBlockMarking ? 1 : 0, static_cast<int>(bytePos),
                  static_cast<int>(m_BadBlkmarkOffset));
    Post2EvtLog(text);
    BuiltPageMarkNote(info, buf);
    ExcErrorMsg(553, __LINE__, kSrc, text);
  }
  return 0;
}

bool StdNand::PageFreeBitIndex(uint32_t block, uint32_t page, uint32_t* bit) const {
  if (!m_pPageFreeStatus || block >= m_ImgBlocks || page >= m_PagesPerBlock) return false;
  *bit = block * m_PagesPerBlock + page;
  return true;
}

bool StdNand::SkipPageAsFree(uint32_t block, uint32_t page) {
  if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return false;
  if (m_bSkipFreePages) {
    uint32_t bit;
    if (!PageFreeBitIndex(block, page, &bit)) return false;
    return (m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1;
  }
  if (!m_pBlockLastFreeSpaceBgnPage || block >= m_ImgBlocks) return false;
  const uint16_t first = m_pBlockLastFreeSpaceBgnPage[block];
  return first != kSkipRunNone && page >= first;
}

bool StdNand::CheckPageFree(uint8_t* data, uint32_t block, uint32_t page, uint16_t words) {
  if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return true;
  uint32_t bit;
  if (!data || !PageFreeBitIndex(block, page, &bit)) return true;
  const uint32_t bytes = static_cast<uint32_t>(words) * (m_DataWidth / 8u);
  for (uint32_t i = 0; i < bytes; ++i)
    if (data[i] != 0xFF) return true;
  m_pPageFreeStatus[bit / 8] = static_cast<uint8_t>(m_pPageFreeStatus[bit / 8] | (1u << (bit % 8)));
  return true;
}
