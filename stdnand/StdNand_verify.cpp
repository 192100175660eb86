// Verify: the CPU-driven and the sequencer-assisted roads, the per-page
// compares and the bit-error allowances per page, sector, block and chip.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "platform/regs.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand.cpp";

// VerifyBlock_Std alone tests this bit in the code here, once after all pages of a block.
constexpr uint32_t kFlags2ResetDieAfterVerify = 1u << 4;
constexpr uint32_t kFlags3QuietReadSetup = 1u << 30;  // no interrupt inside a CPU read set-up
// Allowances from this value up count as no limit. The CPU road objects to smaller block
// allowances, and to chip allowances from 1 up to just below it.
constexpr uint32_t kUnlimited = 0x0FFFFFFF;
constexpr uint32_t kOpRead = 13;
constexpr uint32_t kOpVerify = 10;
constexpr uint8_t kNoEngineVerifiedPass = 0x02;  // see the program road

// Expected words of a 16-bit page in bus order (one caller at a time).
std::vector<uint16_t>& WordBuf() {
  static std::vector<uint16_t> buf;
  return buf;
}

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1010 becomes 0b1000,
// then 0, and the result is 2.
int BitsSet(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}
}  // namespace

// Text beyond 255 characters is cut off, because vsnprintf keeps the last byte of the buffer for
// the terminator.
void StdNand::EvtLine(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Post2EvtLog(text);
}

// The unplaced-data check runs with named false: it logs no region lines, but it still raises on
// data that no scheme rule explains, before any die is selected. The OTP area and the closing
// reset are reached only while r is 0, so an earlier error code is never replaced by 11 here.
int StdNand::Verify(ImagePageInfo& info) {
  IdleOnError idle(*this);
  UnplacedDataCheck(info, false);
  SwitchToDie(0, nullptr);
  int r;
  switch (RoadFor(info)) {
    case kRoadCpu: r = Verify_Std(info); break;
    case kRoadZephyrFeed: r = PV_ZF(info, VERIFY); break;
    default: r = Verify_SM(info); break;
  }
  if (r == 0 && m_pOTPInfo) r = VerifyOTP(info);
  if (r == 0 && ResetDevice() != 0) r = 11;
  return r;
}

// The first block past the range to verify: the window's end, capped by the scheme's block count
// for the running operation. A window of 100 blocks from 1000 with 1024 placed blocks ends at
// 1024. The sum is 64 bits wide so it cannot wrap. A window wholly beyond the placed blocks gives
// an end at or below its start, which callers must treat as empty.
uint32_t StdNand::VerifyEndBlock(const ImagePageInfo& info) {
  const uint32_t* op = Host()->CurrentOpGet();
  const uint32_t schemeEnd = (op && op[0] == kOpRead) ? Scheme().NumBlocksReadGet() : Scheme().NumBlocksProgGet();
  const uint64_t end = static_cast<uint64_t>(info.start_sector) + info.num_sectors;
  return end < schemeEnd ? static_cast<uint32_t>(end) : schemeEnd;
}

// Takes the smaller of the scheme's and the job's allowance: 4 from the scheme and 8 from the job
// gives 4. It must run for each block before its pages are compared, since the gang, per-socket
// and engine compares all read m_PageErrorBitsAllowed.
void StdNand::PageAllowanceSet(uint32_t block) {
  const uint32_t scheme = static_cast<uint32_t>(Scheme().ErrorBitsAllowedPerPage(static_cast<int>(block)));
  m_PageErrorBitsAllowed = scheme < m_ErrorBitsInOnePage ? scheme : m_ErrorBitsInOnePage;
}

// The result is in words and is meant for WordsToCompare: the whole spare area where on-chip ECC
// is expected for the block, else nothing.
uint32_t StdNand::SpareSkipGet(uint32_t block) {
  return QueryExpOnChipECCState(static_cast<int>(block)) ? m_SpareSize : 0;
}

uint32_t StdNand::WordsToCompare(uint32_t n, uint32_t spareSkip) const {
  // Leave out only spare words the page has: a page of main words only keeps
  // them all.
  const uint32_t spare = n > m_MainSize ? n - m_MainSize : 0;
  // With 2048 main words and a skip of 64, a page of 2112 words compares 2048. A page of 2048
  // words has spare 0 and also compares 2048, where a plain subtraction would lose 64 main words.
  return n - (spareSkip < spare ? spareSkip : spare);
}

uint32_t StdNand::PagesToVerify() const {
  // Level 0 counts as 1. With 64 pages per block, level 4 gives 16, and VerifyBlock_SM then
  // compares pages 0 to 15. The CPU road does not use this and walks every page.
  const uint32_t div = m_VerifyLevel ? m_VerifyLevel : 1;
  return m_PagesPerBlock / div;
}

int StdNand::Verify_Std(ImagePageInfo& info) {
  dbgprintf("StdNand::Verify() blk %d to %d (same as paging end block)\n", static_cast<int>(info.start_sector),
            static_cast<int>(info.start_sector + info.num_sectors - 1));
  const uint32_t end = VerifyEndBlock(info);
  CeLow();
  if (m_ErrorBitsPerChip >= 1 && m_ErrorBitsPerChip < kUnlimited) {
    dbgprintf("Error bits allowed per chip needs to run with FPGA.\n");
    ExcErrorMsg(552, __LINE__, kSrc, "Error bits allowed per chip not supported on NBI");
  }
  int r = WalkBlocks(info, end, false, true);
  // Unlike in Verify, a failed reset here replaces whatever code the walk returned.
  if (ResetDevice() != 0) r = 11;
  return r;
}

// Sets the engine up for the block walk and undoes the switch mask and the CPU-pages-only flag
// afterwards. An empty range returns 0 before the device is reset or the engine touched.
int StdNand::Verify_SM(ImagePageInfo& info) {
  const uint32_t end = VerifyEndBlock(info);
  const uint32_t pages = PagesToVerify();
  dbgprintf("StdNand::Verify_SM() blk %d to %d (paging end block is %d)\n", static_cast<int>(info.start_sector),
            static_cast<int>(end) - 1, static_cast<int>(info.start_sector + info.num_sectors - 1));
  if (pages < m_PagesPerBlock)
    dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", static_cast<int>(pages));
  if (info.start_sector >= end) return 0;

  m_bVerifyCpuPagesOnly = false;
  const uint32_t* op = Host()->CurrentOpGet();
  if (m_bVerifyAfterProg && op && op[0] == kOpVerify) {
    // The engine compared what it programmed; the pages the processor wrote
    // per socket, and everything when no such pass ran on these devices,
    // still need a look.
    if (!(m_FirstPassFlags & kNoEngineVerifiedPass)) {
      dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
      m_bVerifyCpuPagesOnly = true;
    }
  }

  NANDHardwareAPI& api = Engine();
  const bool resetFailed = ResetDevice() != 0;
  const bool stop = Host()->SysEvtGet() != 0;
  api.GangRead();
  CeLow();
  api.SM_Clear();
  api.SM_SetSwitchMask(2, 1);
  CompareMaskSet(m_BBMarkCompMaskDefault);
  // A stop request or failed reset is only noted earlier and turned into a code here, so both skip
  // the walk but still pass through the clean-up below. The stop (1) takes precedence over the
  // reset failure (6).
  int r = stop ? 1 : resetFailed ? 6 : 0;
  if (r == 0) r = WalkBlocks(info, end, true, true);
  api.SM_ResetSwitchMask();
  // PageToVerify reads this member, so leaving it set would make a later walk skip common pages.
  m_bVerifyCpuPagesOnly = false;
  if (ResetDevice() != 0) r = 11;
  return r;
}

// Fetches the page and narrows the socket selection to those that take part. False means the page
// is to be skipped, with all sockets selected again if the selection was tried. After true with
// pd->partial set, the caller has to restore the selection with SetDutsState(0xFF).
bool StdNand::PageToVerify(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd) {
  PageDataFetch(info, block, page, pd);
  if (pd->mode != BadBlockMgr::DATA_MODE_COMMON && pd->mode != BadBlockMgr::DATA_MODE_PER_DUT) return false;
  // After an engine-verified pass: what the engine programmed is done; pages
  // the processor wrote, and pages left out as free, are not.
  if (m_bVerifyCpuPagesOnly && pd->mode == BadBlockMgr::DATA_MODE_COMMON && !SkipPageAsFree(block, page))
    return false;
  // Only the four socket bits count. A mask of 0x5 means DUTs 0 and 2 take part and makes the page
  // partial; 0 leaves nothing to compare.
  pd->live &= 0xF;
  if (pd->live == 0) return false;
  pd->partial = pd->live != 0xF;
  if (pd->partial && !SetDutsState(pd->live)) {
    SetDutsState(0xFF);
    return false;
  }
  return true;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* addrBlocks) {
  PageAllowanceSet(block);
  if (static_cast<uint32_t>(Scheme().TotallyErrorBitsAllowedInBlock(static_cast<int>(block))) < kUnlimited) {
    dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
    ExcErrorMsg(552, __LINE__, kSrc, "TotallyErrorBitsAllowedInBlock not supported on NBI");
  }
  const uint32_t skip = SpareSkipGet(block);
  int r = 0;
  for (uint32_t p = 0; p < m_PagesPerBlock && r == 0; ++p) {
    PageData pd;
    if (!PageToVerify(info, block, p, &pd)) continue;
    if (PageReadSetup(block, addrBlocks, p, (Flags3() & kFlags3QuietReadSetup) != 0) != 0) {
      // Code 2 marks a failed read set-up; the page is not compared and the loop ends.
      r = 2;
    } else {
      const uint32_t n = WordsToCompare(pd.words, skip);
      if (pd.mode == BadBlockMgr::DATA_MODE_COMMON)
        r = PageVerifyGang(block, p, pd.data[0], n);
      else
        r = PageVerifySet(block, p, pd.data, n);
    }
    // Done on the failure path too, or the following pages and blocks would start with only some
    // sockets selected.
    if (pd.partial) SetDutsState(0xFF);
  }
  if (Flags2() & kFlags2ResetDieAfterVerify) {
    if (ResetDie() != 0) r = 11;
    // The reset leaves the die deselected; the next block is read from it.
    CeLow();
  }
  return r;
}

// Runs the engine as a two-slot pipeline, with second choosing the slot. Page 0 is loaded into
// slot 0 and started; page 1 is loaded into slot 1, then the result of page 0 is collected and
// page 1 started; page 2 reuses slot 0. A failed result stops the loop before the prepared page is
// started.
int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* addrBlocks) {
  NANDHardwareAPI& api = Engine();
  PageAllowanceSet(block);
  // The block budget starts afresh for every block and is used up by ProcessVerifyBitFail page by
  // page. The per-chip budget is not reset here and carries on across blocks.
  for (int d = 0; d < kDuts; ++d)
    m_pdwErrorBitsAllowLeftInBlock[d] =
        static_cast<uint32_t>(Scheme().TotallyErrorBitsAllowedInBlock(static_cast<int>(block)));
  const uint32_t pages = PagesToVerify();
  const uint32_t skip = SpareSkipGet(block);
  const uint32_t bytesPerWord = m_DataWidth / 8u;
  bool second = false;
  // The engine's compare of a page is collected while the next one is being
  // prepared; pending names the page it is working on.
  bool pending = false;
  uint32_t pendingPage = 0;
  int r = 0;
  for (uint32_t p = 0; p < pages && r == 0; ++p) {
    PageData pd;
    if (!PageToVerify(info, block, p, &pd)) continue;
    const uint32_t n = WordsToCompare(pd.words, skip);
    uint32_t set[5] = {0, 0, 0, 0, 0};
    GenerateDevAddr(addrBlocks, p, set);
    api.SM_SetNandAddr(set, second);
    if (pd.mode == BadBlockMgr::DATA_MODE_COMMON) api.CopyData2BRAM(pd.data[0], second, pd.words * bytesPerWord);
    // The earlier result has to be fetched before another compare is started or the processor
    // takes over the read below. Its failure is reported under pendingPage, not p.
    if (pending) {
      pending = false;
      r = EngineVerifyResult(block, pendingPage);
    }
    if (r == 0) {
      if (pd.mode == BadBlockMgr::DATA_MODE_COMMON) {
        api.SM_DataCompareBuff8(n, second, true);
        pending = true;
        pendingPage = p;
      } else {
        // Per-socket data is compared by the processor. No engine compare is outstanding at this
        // point, so the switch mask can be lifted for the read and put back for the next engine
        // page.
        api.SM_ResetSwitchMask();
        r = PageReadSetup(block, addrBlocks, p) != 0 ? 2 : PageVerifySet(block, p, pd.data, n);
        api.SM_SetSwitchMask(2, 1);
      }
    }
    second = !second;
    if (pd.partial) SetDutsState(0xFF);
  }
  // Collects the last page started. A compare is started only with r at 0 and the next iteration
  // clears pending, so a failure code is never overwritten here.
  if (pending) r = EngineVerifyResult(block, pendingPage);
  return r;
}

// A flagged page is first weighed against the bit-error allowances, which may clear some or all
// sockets. Only what remains goes to MisCompare; a nonzero answer lets the verify go on, zero ends
// it with 11.
int StdNand::EngineVerifyResult(uint32_t block, uint32_t page) {
  const uint8_t f = Engine().SM_VerData_GetResult();
  if (f == 0) return 0;
  const uint16_t m = ProcessVerifyBitFail(block, page, f, nullptr);
  if (m == 0) return 0;
  dbgprintf("Verify fail, blk %d, page %d\n", static_cast<int>(block), static_cast<int>(page));
  return MisCompare(VERIFY, static_cast<uint8_t>(m & 0xFF), DeviceAddrCompute(block, page), Engine().CompareGet())
             ? 0
             : 11;
}

uint16_t StdNand::ExpectedWord(const uint8_t* buf, uint32_t k) const {
  // The byte at the lower address becomes the high half: bytes 0x12 0x34 give 0x1234. Here k
  // counts words, so word 1 comes from bytes 2 and 3.
  if (m_DataWidth == 16) return static_cast<uint16_t>(buf[2 * k] << 8 | buf[2 * k + 1]);
  return buf[k];
}

// Compares one buffer against all selected sockets at once. With an allowance, the compare also
// fills first[] per DUT: the error count in the top byte and the position in the low 24 bits, so
// 0x05000123 means 5 errors up to 0x123.
int StdNand::PageVerifyGang(uint32_t block, uint32_t page, uint8_t* data, uint32_t n) {
  NANDHardwareAPI& api = Engine();
  CompareMaskSet(m_BBMarkCompMaskDefault);
  const uint32_t a = m_PageErrorBitsAllowed;
  uint32_t first[kDuts] = {0, 0, 0, 0};
  uint16_t f;
  if (m_DataWidth == 16) {
    std::vector<uint16_t>& words = WordBuf();
    words.resize(n);
    for (uint32_t k = 0; k < n; ++k) words[k] = ExpectedWord(data, k);
    f = a ? api.DataCompareBuff16(words.data(), n, static_cast<int>(a), first) : api.DataCompareBuff16(words.data(), n);
  } else {
    f = a ? api.DataCompareBuff8(data, n, static_cast<int>(a), first) : api.DataCompareBuff8(data, n);
  }
  if (a) {
    int counts[kDuts];
    for (int d = 0; d < kDuts; ++d) counts[d] = static_cast<int>(first[d] >> 24);
    // Called for its bookkeeping: it charges the counts to the block and chip budgets and the
    // histogram. The verdict on this page stays with f.
    ProcessVerifyBitFail(block, page, 0, counts);
  }
  f &= 0xFF;
  if (f == 0) return 0;
  const int answer = MisCompare(VERIFY, static_cast<uint8_t>(f), DeviceAddrCompute(block, page), api.CompareGet());
  if (a)
    for (int d = 0; d < kDuts; ++d)
      if (f & (1u << d))
        EvtLine("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", d,
                static_cast<int>(first[d] >> 24), static_cast<int>(first[d] & 0xFFFFFF), static_cast<int>(block),
                static_cast<int>(page));
  return answer ? 0 : 11;
}

// Compares word by word, each socket against its own buffer, counting wrong bits per DUT. The
// counts are then judged together by ProcessVerifyBitFail, and failing sockets are reported at the
// word where they went over.
int StdNand::PageVerifySet(uint32_t block, uint32_t page, uint8_t** data, uint32_t n) {
  NANDHardwareAPI& api = Engine();
  CompareMaskSet(m_BBMarkCompMaskDefault);
  const uint32_t a = m_PageErrorBitsAllowed;
  const uint16_t lanes = m_DataWidth == 16 ? 0xFFFF : 0xFF;
  // Sockets without a buffer got nothing on this page; they are not compared.
  uint16_t withData = 0;
  for (int d = 0; d < kDuts; ++d)
    if (data[d]) withData = static_cast<uint16_t>(withData | (1u << d));
  // The most a DUT may show on this page and still pass, so that a failure
  // is reported with the word that made it fail.
  uint32_t limit[kDuts];
  for (int d = 0; d < kDuts; ++d) {
    // The tightest of the three budgets wins: page 4, block 3 and chip 10 give 3. The chip budget
    // is signed and may already be overdrawn, which leaves 0.
    uint32_t l = a;
    if (m_pdwErrorBitsAllowLeftInBlock[d] < l) l = m_pdwErrorBitsAllowLeftInBlock[d];
    const int32_t chip = m_pErrorBitsAllowLeftPerChip[d];
    if (chip < 0)
      l = 0;
    else if (static_cast<uint32_t>(chip) < l)
      l = static_cast<uint32_t>(chip);
    limit[d] = l;
  }
  int c[kDuts] = {0, 0, 0, 0};
  uint32_t failWord[kDuts] = {0, 0, 0, 0}, firstDiff[kDuts] = {0, 0, 0, 0};
  bool over[kDuts] = {false, false, false, false}, seen[kDuts] = {false, false, false, false};
  for (uint32_t k = 0; k < n; ++k) {
    unsigned short expected[kDuts];
    // A socket without data gets an all-ones filler, and withData masks out whatever flag it
    // raises.
    for (int d = 0; d < kDuts; ++d) expected[d] = data[d] ? ExpectedWord(data[d], k) : lanes;
    const uint16_t flags = static_cast<uint16_t>(api.DutCompareRead(expected) & withData);
    if (!flags) continue;
    uint16_t got[kDuts];
    GetDutsValue(got);
    for (int d = 0; d < kDuts; ++d) {
      // Counting stops once a DUT is past the page allowance. With 4 allowed, words with 3 and 2
      // wrong bits bring it to 5 and later words are ignored, so c is the count up to that point
      // and not the page's total.
      if (!(flags & (1u << d)) || static_cast<uint32_t>(c[d]) > a) continue;
      // Expected 0xFF and read 0xFC differ in 0x03, which adds 2.
      c[d] += BitsSet((expected[d] ^ got[d]) & lanes);
      if (!seen[d]) {
        seen[d] = true;
        firstDiff[d] = k;
      }
      if (!over[d] && static_cast<uint32_t>(c[d]) > limit[d]) {
        over[d] = true;
        failWord[d] = k;
      }
    }
  }
  // Charged once for the whole page.
  const uint16_t m = static_cast<uint16_t>(ProcessVerifyBitFail(block, page, 0, c) & 0xF);
  // Sockets that failed at the same word share one MisCompare call, because it takes a single
  // address. If DUTs 0, 1 and 3 fail at words 5, 9 and 5, the calls are mask 0x9 at word 5, then
  // 0x2 at word 9. The lowest remaining DUT is always in its own group, so the loop ends.
  uint16_t left = m;
  while (left) {
    int first = 0;
    while (!(left & (1u << first))) ++first;
    const uint32_t k = over[first] ? failWord[first] : firstDiff[first];
    uint16_t mask = 0;
    for (int d = first; d < kDuts; ++d)
      if ((left & (1u << d)) && (over[d] ? failWord[d] : firstDiff[d]) == k) mask = static_cast<uint16_t>(mask | (1u << d));
    left = static_cast<uint16_t>(left & ~mask);
    if (a)
      for (int d = 0; d < kDuts; ++d)
        if (mask & (1u << d))
          EvtLine("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", d, c[d],
                  static_cast<int>(k), static_cast<int>(block), static_cast<int>(page));
    // A zero answer ends the page at once; groups still in left are not reported.
    if (!MisCompare(VERIFY, static_cast<uint8_t>(mask), DeviceAddrCompute(block, page) + k, 0)) return 11;
  }
  return 0;
}

// Judges each socket's errors against the page, block and chip allowances, charges them, and
// returns the mask of failing sockets. Without counts, the numbers come from the engine and the
// result starts as failMask, with passing sockets cleared. With counts, failMask is not used and
// the result starts empty, with failing sockets set.
uint16_t StdNand::ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t failMask, int* counts) {
  NANDHardwareAPI& api = Engine();
  const uint16_t mainBytes = static_cast<uint16_t>(m_MainSize * (m_DataWidth / 8u));
  unsigned char perSector[NANDHardwareAPI::kBitErrSectors][4] = {};
  uint32_t status = 0;
  uint16_t result = 0;
  if (!counts) {
    status = api.GetBitErrStatus(perSector, mainBytes);
    // With no bit-error status there is nothing to weigh, so the failures stand and no budget is
    // charged.
    if (status == 0) return failMask;
    result = failMask;
  }
  const bool bram = api.HasBitErrorBRAM();
  for (int d = 0; d < kDuts; ++d) {
    uint32_t e;
    if (counts) {
      if (counts[d] <= 0) continue;
      e = static_cast<uint32_t>(counts[d]);
    } else {
      // A socket whose bit in the upper nibble is set stays failed without its count being looked
      // at: for a mask of 0x21, DUT 0 is weighed, while 0x11 leaves it failed.
      if (!(failMask & (1u << d)) || (failMask & (1u << (d + 4)))) continue;
      // The count field is 8 bits per DUT with the bit-error memory and 4 bits without: 3 errors
      // on DUT 2 read as 0x00030000 or 0x0300.
      e = bram ? (status >> (8 * d)) & 0xFF : (status >> (4 * d)) & 0xF;
    }
    // Log lines number sockets the other way round: DUT 0 is socket 4 and DUT 3 is socket 1.
    const int skt = kDuts - d;
    // These are references, so the deductions below last beyond this page. The checks and failure
    // lines come first and see the budgets as they stood before it.
    uint32_t& blockLeft = m_pdwErrorBitsAllowLeftInBlock[d];
    int32_t& chipLeft = m_pErrorBitsAllowLeftPerChip[d];
    const bool pageOk = e <= m_PageErrorBitsAllowed;
    const bool blockOk = e <= blockLeft;
    const bool chipOk = static_cast<int64_t>(e) <= chipLeft;
    if (pageOk && blockOk && chipOk) {
      result = static_cast<uint16_t>(result & ~(1u << d));
      dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", static_cast<int>(block),
                static_cast<int>(page), skt, static_cast<int>(e));
    } else {
      if (counts) result = static_cast<uint16_t>(result | (1u << d));
      if (!pageOk)
        EvtLine("Verify blk %d page %d - fail Skt%d (%d bit-errors) - PageErrorBitsAllowed %d\n",
                static_cast<int>(block), static_cast<int>(page), skt, static_cast<int>(e),
                static_cast<int>(m_ErrorBitsInOnePage));
      if (!blockOk)
        EvtLine("Verify blk %d page %d - fail Skt%d (%d bit-errors) - m_pdwErrorBitsAllowLeftInBlock left #%d\n",
                static_cast<int>(block), static_cast<int>(page), skt, static_cast<int>(e), static_cast<int>(blockLeft));
      if (!chipOk)
        EvtLine("Verify blk %d page %d - fail Skt%d (%d bit-errors) - m_pErrorBitsAllowLeftPerChip left #%d\n",
                static_cast<int>(block), static_cast<int>(page), skt, static_cast<int>(e), static_cast<int>(chipLeft));
    }
    // Failing pages are charged as well. The block budget is unsigned and stops at 0: with 2 left,
    // 5 errors leave 0, and any further error in the block fails.
    if (blockLeft >= e) {
      blockLeft -= e;
    } else {
      EvtLine("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this block)\n",
              static_cast<int>(block), static_cast<int>(page), skt, static_cast<int>(e), static_cast<int>(blockLeft));
      blockLeft = 0;
    }
    // The chip budget may go negative: 3 left minus 5 gives -2, after which every page with an
    // error fails the chip check.
    chipLeft = static_cast<int32_t>(static_cast<int64_t>(chipLeft) - e);
    // Slots 0 to 3 count pages with 1 to 4 errors; larger counts are not recorded.
    if (e >= 1 && e <= 4) ++m_BitErrorHistogram[d][e - 1];
  }
  const uint32_t sectorAllowed = api.ErrBitsAllowedPerSectorGet();
  // Can fail a socket again that passed the three budgets above. With caller-supplied counts
  // perSector stays zero, so this check then adds nothing.
  if (bram && sectorAllowed > 0) {
    // 2048 main bytes make 4 sectors; the cap keeps the index inside perSector.
    uint32_t sectors = mainBytes / 512u;
    if (sectors > static_cast<uint32_t>(NANDHardwareAPI::kBitErrSectors)) sectors = NANDHardwareAPI::kBitErrSectors;
    for (int d = 0; d < kDuts; ++d)
      for (uint32_t i = 0; i < sectors; ++i)
        if (perSector[i][d] > sectorAllowed) {
          result = static_cast<uint16_t>(result | (1u << d));
          EvtLine("Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- ErrBitsAllowedPerSector %d\n",
                  static_cast<int>(block), static_cast<int>(page), static_cast<int>(i), kDuts - d,
                  static_cast<int>(perSector[i][d]), static_cast<int>(sectorAllowed));
          // One sector over the limit fails the socket, so only its first such sector is logged.
          break;
        }
  }
  return result;
}

// Packs the row addresses of all four DUTs byte by byte: lane[i] holds byte i of each row, with
// DUT d in bits 8*d and up. With 64 pages per block, page 3 and blocks 1, 1, 2, 1, the rows are
// 0x43, 0x43, 0x83, 0x43 and lane[0] is 0x43834343.
void StdNand::GenerateDevAddr(uint32_t* addrBlocks, uint32_t page, uint32_t* addr) {
  BlocksInDeviceCheck(addrBlocks);
  uint32_t lane[3] = {0, 0, 0};
  for (int d = 0; d < kDuts; ++d) {
    const uint32_t row = addrBlocks[d] * m_PagesPerBlock + page;
    for (int i = 0; i < 3; ++i) lane[i] |= ((row >> (8 * i)) & 0xFF) << (8 * d);
  }
  // The style decides whether one or two zero entries precede the row bytes. Styles above 7 write
  // nothing, so the caller's own initial values remain; VerifyBlock_SM passes zeros.
  if (m_AleStyle <= 1) {
    addr[0] = 0;
    addr[1] = lane[0];
    addr[2] = lane[1];
    addr[3] = lane[2];
    addr[4] = 0;
  } else if (m_AleStyle <= 7) {
    addr[0] = 0;
    addr[1] = 0;
    addr[2] = lane[0];
    addr[3] = lane[1];
    addr[4] = lane[2];
  }
}
