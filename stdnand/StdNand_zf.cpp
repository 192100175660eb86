// Zephyr-Feed mode: the host streams the job's data file into the engine's
// page RAM in 512-byte stream pages and the sequencer programs or compares
// each page straight from there, one page behind the stream. The stream has
// to stay in step with the window: every page of every block of the window
// consumes its bytes, whether the engine, the processor or nobody uses them.
#include <cstdint>
#include <cstring>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "platform/regs.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kZfFile[] = "stdnand_zf.cpp";

constexpr int kStreamPage = 512;
constexpr int kPrefetch = 8192;  // what a seek puts into the page RAM
constexpr uint32_t kOpRead = 13;
constexpr uint32_t kPageRam = NANDHardwareAPI::ZF_PAGE_RAM_SIZE;
// Largest page that fits the page RAM twice over (the stream runs one page
// ahead of the engine) plus the tail of a stream page.
constexpr uint32_t kMaxPageBytes = (kPageRam - (kStreamPage - 1)) / 2 & ~3u;
// Fill levels are rebased by whole page-RAM turns before they get near the
// top of an int.
constexpr int kRebaseAt = 0x40000000;
constexpr uint8_t kPseudoFill = 0xDE;
constexpr uint32_t kPseudoRunLimit = 8;

// Where pages that only pass through the page RAM are copied to (one caller
// at a time).
uint8_t g_pullPage[kMaxPageBytes];

uint64_t Join(uint32_t hi, uint32_t lo) { return static_cast<uint64_t>(hi) << 32 | lo; }
}  // namespace

// ---- stream ----------------------------------------------------------------------

int StdNand::ZF_Seek(uint64_t position, int& nFillLevel_MassStorage, int& nRequiredFillLevel_MS,
                     uint32_t& pageRamAddr) {
  NANDHardwareAPI& e = Engine();
  FlashProgAPI& api = Api();
  e.SD_MassStorageWaitDone();
  int state[2] = {0, 0};
  uint32_t pos[2] = {0, 0}, aux[2] = {0, 0};
  api.ImageStreamCtl(STREAM_QUERY, state, pos, aux);
  if (state[0] != 0 || state[1] != 1) ExcErrorMsg(552, __LINE__, kZfFile, "");
  if (Join(pos[0], pos[1]) != position) {
    dbgprintf("StdNand::PV_ZF: runnning Seek\n");
    int st[2] = {0, 1};
    uint32_t to[2] = {static_cast<uint32_t>(position >> 32), static_cast<uint32_t>(position)};
    uint32_t ax[2] = {0, 0};
    if (api.ImageStreamCtl(STREAM_SEEK, st, to, ax) == 0) ExcErrorMsg(689, __LINE__, kZfFile, "");
  }
  // The first 8 KB from the page-RAM address on are loaded by the seek.
  const int half = e.ZF_MassStorageGetCurrentBRAMBuffer() == 1 ? kPrefetch : 0;
  nFillLevel_MassStorage = kPrefetch + half;
  nRequiredFillLevel_MS = half;
  pageRamAddr = static_cast<uint32_t>(half);
  e.SD_MassStorageWaitDone();
  e.ZF_MassStorageSetAddrWrapMode(1);
  e.ZF_MassStorageSetBRAMAddr(static_cast<uint32_t>(nFillLevel_MassStorage));
  return 1;
}

void StdNand::ZfNeed(ZfStream& s, uint32_t bytes) {
  s.required += static_cast<int>(bytes);
  if (s.fill >= s.required) return;
  const int pages = GetNum512bPages(s.required - s.fill);
  NANDHardwareAPI& e = Engine();
  e.SD_MassStorageWaitDone();
  e.SD_MassStorageLoad(pages);
  s.fill += kStreamPage * pages;
  s.loaded += static_cast<uint32_t>(pages);
}

void StdNand::ZfBlockEnd(ZfStream& s) {
  if (s.fill != s.required)
    ExcErrorMsg(32, __LINE__, kZfFile, "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
  if (s.required < kRebaseAt) return;
  // At a block's end the page-RAM address and both levels stand together.
  const int turns = s.required - s.required % static_cast<int>(kPageRam);
  s.fill -= turns;
  s.required -= turns;
  s.ramAddr -= static_cast<uint32_t>(turns);
}

void StdNand::ZfPullBlock(ZfStream& s) {
  NANDHardwareAPI& e = Engine();
  ZfNeed(s, m_PageBytes);
  for (uint32_t i = 0; i < m_PagesPerBlock; ++i) {
    if (i + 1 < m_PagesPerBlock) ZfNeed(s, m_PageBytes);
    // The page's own load may still run when no new one was needed.
    e.SD_MassStorageWaitDone();
    e.ZF_CopyBRAMBuffer(g_pullPage, m_PageBytes, s.ramAddr, s.changed);
    s.ramAddr += m_PageBytes;
  }
  ZfBlockEnd(s);
}

// ---- pseudo window ------------------------------------------------------------------

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& impi, int blk_idx, int page_idx) {
  std::memset(&impi, 0, sizeof impi);
  impi.file_pos_hi = impi.file_pos_lo = 0xFFFFFFFFu;
  impi.beg_data_p = static_cast<uint8_t*>(Api().MemAlloc(m_PageBytes));
  if (!impi.beg_data_p) ExcErrorMsg(32, __LINE__, kZfFile, "assert failed: impi.beg_data_p != NULL");
  const uint64_t addr = static_cast<uint64_t>(m_PageBytes) *
                        (static_cast<uint64_t>(static_cast<uint32_t>(blk_idx)) * m_PagesPerBlock +
                         static_cast<uint32_t>(page_idx));
  dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk_idx, page_idx, static_cast<unsigned>(addr));
  std::memset(impi.beg_data_p, kPseudoFill, m_PageBytes);
  impi.end_data_p = impi.beg_data_p + m_PageBytes - 1;
  impi.beg_addr = static_cast<uint32_t>(addr);
  impi.beg_addr_hi = static_cast<uint32_t>(addr >> 32);
  impi.start_sector = static_cast<uint32_t>(blk_idx);
  impi.num_sectors = 1;
  // Host fields as the host fills them for a one-sector window.
  uint8_t* host = reinterpret_cast<uint8_t*>(impi.host20);
  const uint16_t one = 1;
  host[0] = 0;
  host[1] = 1;
  std::memcpy(host + 2, &one, sizeof one);
  std::memcpy(host + 4, &one, sizeof one);
  host[6] = host[7] = 0;
  impi.paging_type = 1;
  impi.host36 = 0;
  impi.file_pos_hi = impi.beg_addr_hi;
  impi.file_pos_lo = impi.beg_addr;
  return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& impi) {
  const uint8_t* p = impi.beg_data_p;
  if (p && m_PageBytes) {
    // A scheme that took its page from the window leaves the filler at both
    // ends: its data would not come through the stream.
    uint32_t head = 0, tail = 0;
    while (head < m_PageBytes && p[head] == kPseudoFill) ++head;
    while (tail < m_PageBytes && p[m_PageBytes - 1 - tail] == kPseudoFill) ++tail;
    if (head >= kPseudoRunLimit || tail >= kPseudoRunLimit) {
      Api().MemFree(impi.beg_data_p);
      impi.beg_data_p = impi.end_data_p = nullptr;
      ExcErrorMsg(552, __LINE__, kZfFile, "ZF not compatible with this BBM\n");
    }
  }
  Api().MemFree(impi.beg_data_p);
  impi.beg_data_p = impi.end_data_p = nullptr;
}

// ---- the road ---------------------------------------------------------------------------

int StdNand::ZfFailure(int code, ZfStream& s) {
  // A first pass carries the whole window's data through the stream; the
  // failure is kept for the end of the call.
  if (!s.changed) return code;
  if (!s.firstPassFail) s.firstPassFail = code;
  return 0;
}

int StdNand::ZfEngineResult(DEV_OP_E op, uint32_t block, uint32_t page, ZfStream& s, const char* what) {
  uint16_t r = Engine().SM_VerData_GetResult();
  // The engine's result holds no program status: each device's is read.
  if (op == PROGRAM) r = static_cast<uint16_t>(r | EngineProgStatusRead(2, 0));
  if (!r) return 0;
  const uint16_t m = op == VERIFY ? ProcessVerifyBitFail(block, page, r, nullptr) : r;
  if (!m) return 0;
  dbgprintf(what, static_cast<int>(block), static_cast<int>(page));
  if (MisCompare(op, static_cast<uint8_t>(m & 0xFF), DeviceAddrCompute(block, page), 0)) return 0;
  return ZfFailure(s.failCode, s);
}

StdNand::ZfPageKind StdNand::ZfPageData(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd) {
  BadBlockMgr& bbm = Scheme();
  pd->words = bbm.NumWordsProgPerPageGet(block, page);
  if (pd->words != m_PageWords) ExcErrorMsg(553, __LINE__, kZfFile, "ZF des not support  partial page yet\n");
  pd->mode = BadBlockMgr::DATA_MODE_COMMON;
  for (auto& d : pd->data) d = nullptr;
  bbm.PageDataGet(block, page, pd->mode, pd->data, info);
  if (pd->mode == BadBlockMgr::DATA_MODE_PER_DUT) {
    ImagePageInfo impi;
    CreatePseudoImagePageInfo(impi, static_cast<int>(block), static_cast<int>(page));
    // The first call's buffers stay in use; the mode is the second call's.
    uint8_t* other[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    bbm.PageDataGet(block, page, pd->mode, other, impi);
    DestroyPseudoImagePageInfo(impi);
  }
  if (pd->mode == BadBlockMgr::DATA_MODE_COMMON) {
    // The engine takes the page from the stream: the scheme's data must be
    // the image's own bytes at this page (a page left out, NULL, is not).
    const uint64_t at = static_cast<uint64_t>(m_PageBytes) * (static_cast<uint64_t>(block) * m_PagesPerBlock + page);
    const uint64_t begin = Join(info.beg_addr_hi, info.beg_addr);
    const uintptr_t got = reinterpret_cast<uintptr_t>(pd->data[0]);
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.beg_data_p);
    if (at < begin || got < base || static_cast<uint64_t>(got - base) != at - begin) {
      dbgprintf("This special BBM might can't run with ZF\n");
      ExcErrorMsg(553, __LINE__, kZfFile, "buf_p != data_pp[0]");
    }
    return kZfEngine;
  }
  if (pd->mode != BadBlockMgr::DATA_MODE_PER_DUT) ExcErrorMsg(553, __LINE__, kZfFile, "");
  pd->live = CheckDutlife(pd->mode, pd->data);
  return pd->live ? kZfCpu : kZfNone;
}

int StdNand::ZfCpuPage(DEV_OP_E op, uint32_t block, uint32_t page, uint32_t* addressed, PageData& pd,
                       uint32_t spareSkip) {
  NANDHardwareAPI& e = Engine();
  e.SM_ResetSwitchMask();
  // Sockets without a buffer of their own get nothing on this page.
  const bool partial = pd.live != kAllDuts;
  int r = 0;
  if (!partial || SetDutsState(pd.live)) {
    if (op == PROGRAM) {
      const uint32_t polls = m_devParms->ProgBusyPoll;
      if (BlkAddSet(CMD_PROGRAM, false, block, addressed, page, polls, false) != 0) {
        r = 6;
      } else {
        PageProgramSet(pd.data, pd.words);
        Command(CMD_PROGRAM_CONFIRM);
        regs::pause(10);
        if (BusyWait(static_cast<int>(polls), PROGRAM, DeviceAddrCompute(block, page), true) != 0) {
          r = 6;
        } else {
          // The engine knows nothing of this page: its status is read here.
          ProgPendingSet(kProgCpu, block, page);
          r = GetProgResult(block, addressed, page);
        }
      }
    } else if (PageReadSetup(block, addressed, page) != 0) {
      r = 2;
    } else {
      r = PageVerifySet(block, page, pd.data, WordsToCompare(pd.words, spareSkip));
    }
  }
  if (partial) SetDutsState(0xFF);
  e.SM_SetSwitchMask(2, 0);
  return r;
}

int StdNand::ZfPages(ImagePageInfo& info, DEV_OP_E op, uint32_t block, uint32_t* addressed, uint32_t spareSkip,
                     ZfStream& s) {
  NANDHardwareAPI& e = Engine();
  e.GangRead();
  e.SM_SetSwitchMask(2, 0);
  CompareMaskSet(m_BBMarkCompMaskDefault);
  ZfNeed(s, m_PageBytes);
  // The verify level leaves the later pages of a block to the stream only.
  const uint32_t handled = op == VERIFY ? PagesToVerify() : m_PagesPerBlock;
  bool pending = false;  // an engine operation whose result is still to be collected
  uint32_t pendingPage = 0;
  int r = 0;
  for (uint32_t p = 0; p < m_PagesPerBlock && r == 0; ++p) {
    PageData pd;
    const ZfPageKind kind = p < handled ? ZfPageData(info, block, p, &pd) : kZfNone;
    const bool dropFatal = op == PROGRAM && kind != kZfEngine && p < handled && PageDropsNote(info, block, p, pd);
    if (kind == kZfEngine) {
      uint32_t set[5] = {0, 0, 0, 0, 0};
      GenerateDevAddr(addressed, p, set);
      e.SM_SetNandAddr(set, s.select);
    }
    if (pending) {
      pending = false;
      r = ZfEngineResult(op, block, pendingPage, s, "Prog/Verify fail @ blk %d, page %d\n");
    }
    e.SD_MassStorageWaitDone();
    if (r == 0 && dropFatal) r = ZfFailure(s.failCode, s);
    if (r != 0) break;
    if (kind == kZfEngine) {
      e.ZF_StartOp(op, WordsToCompare(pd.words, spareSkip), s.ramAddr, true, s.changed, s.select);
      pending = true;
      pendingPage = p;
    } else if (kind == kZfCpu) {
      const int cr = ZfCpuPage(op, block, p, addressed, pd, spareSkip);
      if (cr) r = ZfFailure(cr == 2 ? 2 : s.failCode, s);
    }
    if (r != 0) break;
    // The next page streams in while the engine works on this one.
    if (p + 1 < m_PagesPerBlock) ZfNeed(s, m_PageBytes);
    s.ramAddr += m_PageBytes;
    s.select = !s.select;
  }
  if (pending) r = ZfEngineResult(op, block, pendingPage, s, "Final Prog/Verify fail @ blk %d, page %d\n");
  // After an early stop the levels are out of step by design; the failure
  // is what the caller must see.
  if (r == 0) ZfBlockEnd(s);
  e.SM_ResetSwitchMask();
  return r;
}

int StdNand::ZfBlock(ImagePageInfo& info, DEV_OP_E op, uint32_t block, ZfStream& s) {
  BadBlockMgr& bbm = Scheme();
  const int b = static_cast<int>(block);
  if (op == VERIFY) {
    Engine().GangRead();
    PageAllowanceSet(block);
    for (int d = 0; d < kDuts; ++d)
      m_pdwErrorBitsAllowLeftInBlock[d] = static_cast<uint32_t>(bbm.TotallyErrorBitsAllowedInBlock(b));
  }
  // Only the scheme's own answer: "Hardware ECC" plays no part in this mode.
  const uint32_t spareSkip = op == VERIFY && bbm.QueryExpOnChipECCState(b) ? m_SpareSize : 0;
  uint32_t physical[kDuts] = {block, block, block, block}, addressed[kDuts], die[kDuts];
  BlockNumTranslate(block, physical, addressed, die);
  SetChipECC(QueryExpOnChipECCState(b));
  // Each die the block is on takes the block's data from the stream: a
  // block that lies on different dies on different sockets would give the
  // second die the next block's data. It is refused before any of it.
  uint32_t diesUsed = 0;
  for (uint32_t d = 0; d < DieCount(); ++d) diesUsed += CheckDieExist(d, die) ? 1u : 0u;
  if (diesUsed > 1)
    LmRaise(553, __LINE__, kZfFile, "ZF can't stream block %u: it lies on different dies on the sockets",
            static_cast<unsigned>(block));
  int r = 0;
  for (uint32_t d = 0; d < DieCount() && r == 0; ++d)
    if (CheckDieExist(d, die) && SwitchToDie(d, die)) r = ZfPages(info, op, block, addressed, spareSkip, s);
  if (op == PROGRAM && r == 0) OwnBlocksNote(physical);
  return r;
}

int StdNand::PV_ZF(ImagePageInfo& info, DEV_OP_E op) {
  ZfStream s;
  const char* label;
  if (op == PROGRAM) {
    s.failCode = 6;
    label = "Program";
  } else if (op == VERIFY) {
    s.failCode = 11;
    label = "Verify ";
  } else {
    ExcErrorMsg(32, __LINE__, kZfFile, "");
  }
  if (m_PageBytes == 0 || m_PageBytes > kMaxPageBytes || m_PageBytes % 4)
    LmRaise(553, __LINE__, kZfFile, "ZF can't stream pages of %u bytes through its page RAM",
            static_cast<unsigned>(m_PageBytes));

  NANDHardwareAPI& e = Engine();
  FlashProgAPI& api = Api();
  BadBlockMgr& bbm = Scheme();
  const uint64_t start = info.start_sector;
  const uint64_t windowEnd = start + info.num_sectors;
  const uint32_t* cur = api.CurrentOpGet();
  const uint64_t schemeEnd = (cur && cur[0] == kOpRead) ? bbm.NumBlocksReadGet() : bbm.NumBlocksProgGet();
  const uint64_t end = windowEnd < schemeEnd ? windowEnd : schemeEnd;
  dbgprintf("StdNand::PV_ZF runs blk %d to %d (paging end block is %d)\n", static_cast<int>(start),
            static_cast<int>(end) - 1, static_cast<int>(windowEnd) - 1);

  uint64_t filePos = Join(info.file_pos_hi, info.file_pos_lo);
  if (info.file_pos_hi == 0xFFFFFFFFu && info.file_pos_lo == 0xFFFFFFFFu)
    filePos = Join(info.beg_addr_hi, info.beg_addr);
  s.changed = filePos != Join(m_ZFLastPos[0], m_ZFLastPos[1]);

  ZF_Seek(filePos, s.fill, s.required, s.ramAddr);
  int r = ResetDevice() != 0 ? 6 : 0;
  CeLow();
  if (api.SysEvtGet()) r = 6;
  if (start < end)
    dbgprintf("StdNand::%s_ZF() blk %d to %d\n", label, static_cast<int>(start), static_cast<int>(end) - 1);
  e.SM_Clear();
  m_ProgPending = kProgNone;

  uint64_t b = start;
  for (; b < end && r == 0; ++b) {
    if (api.SysEvtGet()) {
      r = 1;
      break;
    }
    // A block the job leaves out still has its bytes in the stream.
    if (!api.BlockEnableGet(1, static_cast<uint32_t>(b)))
      ZfPullBlock(s);
    else
      r = ZfBlock(info, op, static_cast<uint32_t>(b), s);
  }
  if (s.changed && b < windowEnd) {
    dbgprintf("StdNand::%s_ZF() blk %d to %d - Calc CRC\n", label, static_cast<int>(b),
              static_cast<int>(windowEnd) - 1);
    for (; b < windowEnd; ++b) ZfPullBlock(s);
  }

  e.SD_MassStorageWaitDone();
  e.ZF_MassStorageSetAddrWrapMode(0);
  e.SD_MassStorageSetNumPages(16);
  e.SM_ResetSwitchMask();
  m_ZFLastPos[0] = static_cast<uint32_t>(filePos >> 32);
  m_ZFLastPos[1] = static_cast<uint32_t>(filePos);
  if (s.loaded > 0) {
    const uint64_t at = filePos + static_cast<uint64_t>(kStreamPage) * s.loaded;
    int st[2] = {0, 1};
    uint32_t pos[2] = {static_cast<uint32_t>(at >> 32), static_cast<uint32_t>(at)};
    uint32_t aux[2] = {0, 0};
    api.ImageStreamCtl(STREAM_END, st, pos, aux);
  }

  if (r == 0) r = ProgStatusCheck();
  // A failure outweighs a stop request that came after it.
  if ((r == 0 || r == 1) && s.firstPassFail) r = s.firstPassFail;
  if (ResetDevice() != 0 && r == 0) r = 6;
  return r;
}
