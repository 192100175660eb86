// StdNand power-up, ID check, bad-block scan and power-down.
#include <cstdio>
#include <cstring>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand_power.cpp";

constexpr int kHostPin12 = 12;
constexpr int kHostPin179 = 179;
constexpr int kSafetyIdReads = 256;

// Compare mask of a special-mark code: the bits it leaves out.
uint16_t CodeMask(uint16_t code) {
  switch (code) {
    case BadBlockMgr::SBM_LOBYTE_ALL:
    case BadBlockMgr::SBM_LOBYTE_ANY: return 0xFF00;
    case BadBlockMgr::SBM_HIBYTE_ALL:
    case BadBlockMgr::SBM_HIBYTE_ANY: return 0x00FF;
    default: return 0x0000;
  }
}

// Relies on the mark codes being consecutive numbers from SBM_WORD_ALL to SBM_HIBYTE_ANY.
bool IsMarkCode(uint16_t c) { return c >= BadBlockMgr::SBM_WORD_ALL && c <= BadBlockMgr::SBM_HIBYTE_ANY; }
// SpecialBBmarkCompare combines these codes by AND and the other mark codes by OR.
bool IsAllCode(uint16_t c) { return c == 1 || c == 3 || c == 5; }

// Host memory released on every way out of a scan pass.
class HostBuffers {
 public:
  explicit HostBuffers(FlashProgAPI& api) : api_(api) {}
  // Runs on normal returns and while an exception unwinds the stack, so the scan passes need no
  // clean-up code of their own. Slots that were not filled stay null and are skipped.
  ~HostBuffers() {
    for (void*& p : bufs_)
      if (p) api_.MemFree(p);
  }
  // A copy would hold the same pointers, and both destructors would free them.
  HostBuffers(const HostBuffers&) = delete;
  HostBuffers& operator=(const HostBuffers&) = delete;
  // Slot i must lie in 0..3 and be used once per object, since a second call would overwrite the
  // pointer and lose the first buffer. A failed allocation comes back as null, which the callers
  // have to check.
  uint16_t* Words(int i, uint32_t n) {
    bufs_[i] = api_.MemAlloc(n * 2u);
    return static_cast<uint16_t*>(bufs_[i]);
  }
  uint8_t* Bytes(int i, uint32_t n) {
    bufs_[i] = api_.MemAlloc(n);
    return static_cast<uint8_t*>(bufs_[i]);
  }

 private:
  FlashProgAPI& api_;
  void* bufs_[4] = {nullptr, nullptr, nullptr, nullptr};
};
}  // namespace

// ---- mark pages ------------------------------------------------------------------

int StdNand::GetBBMarkPages(int) {
  // A count of 0 means the list has not been built yet. Later calls return the stored list, which
  // is the same for every block because the argument is ignored.
  if (m_MarkPageCount == 0) {
    const uint32_t f = Flags1();
    int n = 0;
    // 0x2070 is the sum of the four page flags tested below. With none of them set, pages 0 and 1
    // are used. With 0x30 and 64 pages per block, the list becomes {62, 63}.
    if (!(f & 0x2070u)) {
      m_MarkPageList[n++] = 0;
      m_MarkPageList[n++] = 1;
    } else {
      if (f & 0x40u) m_MarkPageList[n++] = 0;
      if (f & 0x2000u) m_MarkPageList[n++] = 1;
      if (f & 0x20u) m_MarkPageList[n++] = m_PagesPerBlock - 2;
      if (f & 0x10u) m_MarkPageList[n++] = m_PagesPerBlock - 1;
    }
    m_MarkPageCount = n;
  }
  return m_MarkPageCount;
}

// The call to GetBBMarkPages builds the list if needed, so this method may be called first. An
// index outside the list raises an error instead of returning a stale entry.
int StdNand::GetRealBBMarkPage(int block, int index) {
  const int n = GetBBMarkPages(block);
  if (index < 0 || index >= n) LmRaise(32, __LINE__, kSrc, "assert failed: index %d < %d mark pages", index, n);
  return static_cast<int>(m_MarkPageList[index]);
}

// Reads the power-up table, where bit dut of a block's byte marks it bad: 0x05 means bad on
// indexes 0 and 2. Without a table every valid block counts as good, but a block or socket out of
// range raises an error.
bool StdNand::IsBlockBad(uint32_t dut, uint32_t block) {
  if (block >= m_DevBlocks) ExcErrorMsg(32, __LINE__, kSrc, "assert failed: nBlockNum<m_DevBlocks");
  if (dut >= static_cast<uint32_t>(kDuts)) ExcErrorMsg(32, __LINE__, kSrc, "assert failed: nDUT<MAX_SOCKET_NUM");
  return m_PrimaryBadBlockInfo_p && ((m_PrimaryBadBlockInfo_p[block] >> dut) & 1u);
}

// Merges the blocks the scheme wants marked into a table. Bits are ORed in, so marks found by a
// scan are kept, and sockets that are switched off are passed over.
void StdNand::AddNewBadBlocksToTable(uint8_t* table) {
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    if (!(active & (1u << k))) continue;
    // Count and list come from the scheme, so they are checked together before the list is read. A
    // null list is accepted as long as the count is 0.
    const int count = m_pNewBadCount[k];
    if (count < 0 || (count > 0 && !m_pNewBadList[k]))
      LmRaise(552, __LINE__, kSrc, "the scheme's list of blocks to mark on DUT%d is invalid (count %d)", k + 1, count);
    for (int i = 0; i < count; ++i) {
      // The number is used as an index into the table, which has m_DevBlocks bytes, so it must be
      // checked before the write.
      const uint32_t b = m_pNewBadList[k][i];
      if (b >= m_DevBlocks)
        LmRaise(552, __LINE__, kSrc, "block %u to mark on DUT%d is beyond the device's %u blocks", b, k + 1,
                m_DevBlocks);
      table[b] |= static_cast<uint8_t>(1u << k);
    }
  }
}

// ---- ID check ----------------------------------------------------------------------

bool StdNand::IDCheckNoDieSwitch(const char* message) {
  // The result turns false when MisCompare answers 0, which means stop. A mismatch answered with
  // another value lets the check go on, so true does not prove that every socket matched. With a
  // message the failing sockets are logged and the extra IDs are not read; with null it is the
  // other way round.
  bool ok = true;
  uint16_t failing = 0;
  const uint16_t mfg = m_devParms ? m_devParms->MfgId : 0;
  const uint16_t dev = m_devParms ? m_devParms->DevId : 0;
  const unsigned short zero[kDuts] = {0, 0, 0, 0};
  CeLow();
  if (Flags3() & 0x2u) {
    Command(CMD_READ_ID);
    Engine().AddrWriteSet(zero);
    CompareSet(mfg);
  }
  Command(CMD_READ_ID);
  Engine().AddrWriteSet(zero);
  CompareSet(mfg);
  // Set mask bits are left out of the compare. With 0xFF00 just the low byte counts, so a read of
  // 0x1234 matches an expected 0x0034. The default mask is put back before the return.
  CompareMaskSet((Flags1() & 0x1000000u) ? 0xFF00 : m_BBMarkCompMaskDefault);

  uint16_t m = GangCompareRead();
  bool readDev = true;
  if (m) {
    failing |= m;
    if (!MisCompare(ID_CHECK, static_cast<uint8_t>(m), 0, mfg)) {
      ok = false;
      readDev = false;
    }
  }
  // The device ID is the next word of the same ID output, so no new command is sent. It is not
  // read once the host has answered stop to the first word.
  if (readDev) {
    CompareSet(dev);
    m = GangCompareRead();
    if (m) {
      failing |= m;
      if (!MisCompare(ID_CHECK, static_cast<uint8_t>(m), 1, dev)) ok = false;
    }
  }
  // The extra IDs follow directly in the ID output, so they must be read in list order after the
  // two words above.
  if (!message) {
    for (uint32_t i = 0; i < m_ExtraIDCount && ok; ++i) {
      CompareSet(m_ExtraIDs[i]);
      m = GangCompareRead();
      if (!m) continue;
      failing |= m;
      // The address tells which extra ID failed: the third one, i = 2, is reported as 0xED02.
      if (!MisCompare(ID_CHECK, static_cast<uint8_t>(m), 0xED00u + i, m_ExtraIDs[i])) ok = false;
    }
  } else if (failing) {
    char line[256];
    std::snprintf(line, sizeof line, "%s", message);
    // Socket numbers run against the bit order: bit 3 is socket 1 and bit 0 is socket 4. Counting
    // k down lists them in rising order, so 0x09 adds "1, 4, ".
    for (int k = kDuts - 1; k >= 0; --k) {
      if (!(failing & (1u << k))) continue;
      size_t len = std::strlen(line);
      std::snprintf(line + len, sizeof line - len, "%d, ", kDuts - k);
    }
    Post2EvtLog(line);
  }
  if (Flags1() & 0x1000000u) CompareMaskSet(m_BBMarkCompMaskDefault);
  return ok;
}

// Returns 1 for success and 0 for failure, the opposite of ResetDevice and the scan methods. The
// first die that fails ends the check without the closing reset.
int StdNand::IDCheck() {
  dbgprintf("StdNand::IDCheck()\n");
  SwitchToDie(0, nullptr);
  const uint32_t dies = DieCount();
  for (uint32_t d = 0; d < dies; ++d) {
    SwitchToDie(d, nullptr);
    if (!IDCheckNoDieSwitch(nullptr)) return 0;
  }
  return ResetDevice() == 0 ? 1 : 0;
}

// Repeats the ID check count times on each die, so 256 on a device of two dies means up to 512
// checks. The first refusal ends both loops.
bool StdNand::IDCheckLoop(int count) {
  SwitchToDie(0, nullptr);
  CompareMaskSet(m_BBMarkCompMaskDefault);
  bool ok = true;
  const uint32_t dies = DieCount();
  for (uint32_t d = 0; d < dies && ok; ++d) {
    SwitchToDie(d, nullptr);
    for (int i = 0; i < count && ok; ++i) {
      ok = IDCheckNoDieSwitch("StdNand::IDCheckLoop(): failed on socket(s): ");
      if (ok && (Flags2() & 0x2u)) ok = ResetDie() == 0;
      // IDCheckNoDieSwitch pulls chip enable low at its start, so raising it here makes each
      // repeat begin with a new select.
      CeHigh();
    }
  }
  CeHigh();
  // The reset runs after a failed check too, which takes the device out of ID output. Both the
  // checks and the reset must pass for a true result.
  const int reset = ResetDevice();
  return ok && reset == 0;
}

// ---- special marks ---------------------------------------------------------------------

uint16_t StdNand::SpecialBBmarkCompare(const uint16_t* codes) {
  // Compares the spare words one by one against the mark array and returns a bit for each socket
  // that carries the mark. The compare value comes from ReadMarkWord unless a special flag
  // replaces it below. For example, an ALL code giving 0x3, an ANY code giving 0x4 and an ALL code
  // giving 0x5 lead to 0x3, then 0x7, then 0x5.
  FlashProgAPI& api = Api();
  const uint16_t saved = CompareMaskGet();
  bool inverted = false;
  uint32_t v = 0;
  // With a flag value set, a marked word is one that equals the flag. The compare reports
  // differences, so its result has to be inverted further down.
  if (api.SFValueGet("Bad Block Flag Type", &v) && v != 0) {
    uint32_t flag = 0;
    if (!api.SFValueGet("Special BB flag", &flag)) ExcErrorMsg(552, __LINE__, kSrc, "Cannot find Special BB mark");
    CompareSet(static_cast<uint16_t>(flag));
    inverted = true;
  }
  uint16_t live = 0x0F;
  // Inverting turns the 0 bit of a switched-off socket into a 1, which would read as a mark. This
  // mask keeps just the sockets whose state is 1.
  if (inverted) {
    live = 0;
    for (int k = 0; k < kDuts; ++k)
      if (api.SocketStateGet(GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - k))) == 1) live |= 1u << k;
  }
  if (!codes) ExcErrorMsg(552, __LINE__, kSrc, "special bad block mark array missing");

  uint16_t result = 0;
  bool started = false;
  // One code per spare word, then the end code: an array without an end
  // within the spare area would read past it.
  for (uint32_t i = 0;; ++i) {
    // The end code may stand right behind the last spare word: with 16 spare words, index 16 is
    // still looked at and index 17 raises the error.
    if (i > m_SpareSize) {
      CompareMaskSet(saved);
      LmRaise(552, __LINE__, kSrc, "special bad block mark array has no end within the %u spare words", m_SpareSize);
    }
    const uint16_t code = codes[i];
    if (code == BadBlockMgr::SBM_END) {
      CompareMaskSet(saved);
      CompareSet(0xFFFF);
      return started ? result : 0;
    }
    // A word without a mark code is still read out, so that the next code meets its own spare
    // word.
    if (!IsMarkCode(code)) {
      (void)GangCompareRead();
      continue;
    }
    // An 8-bit bus has no upper byte to compare.
    CompareMaskSet(static_cast<uint16_t>(CodeMask(code) | (m_DataWidth == 8 ? 0xFF00 : 0)));
    uint16_t m = GangCompareRead();
    if (inverted) m = static_cast<uint16_t>(~m & 0x0Fu & live);
    // The first mark code sets the result instead of being combined with it. An AND with the
    // initial 0 could otherwise never yield a socket.
    if (!started) {
      result = m;
      started = true;
    } else if (IsAllCode(code)) {
      result &= m;
    } else {
      result |= m;
    }
    if (inverted) result &= live;
    // Once an ALL code leaves no socket, the walk ends with 0 and the codes after it are not
    // looked at.
    if (IsAllCode(code) && result == 0) {
      CompareMaskSet(saved);
      return 0;
    }
  }
}

// ---- the scan ------------------------------------------------------------------------------

int StdNand::ScanFinish(int failed) {
  // Common end of a scan: it resets the device, restores the default compare mask and sets the
  // scan state back to 1, which BadBlockMemUpdate had set to 0. The result is 0 only if neither
  // the scan nor this reset failed.
  const int reset = ResetDevice();
  CompareMaskSet(m_BBMarkCompMaskDefault);
  Api().BBScanStateSet(1);
  return (reset || failed) ? 1 : 0;
}

int StdNand::ScanPageRead(uint32_t block, uint32_t* addressed, uint32_t page, const char* setupFail,
                          const char* busyFail, const char* smallFail) {
  // Brings a page to the point where its words can be read out, and returns 1 if that fails. On
  // small pages BlkAddSet does the wait and repeats the command itself. The messages let each
  // caller log which step failed.
  if (!LargePage()) {
    if (BlkAddSet(CMD_READ, true, block, addressed, page, m_read_timeout, false)) {
      dbgprintf("%s", smallFail);
      return 1;
    }
    return 0;
  }
  if (BlkAddSet(CMD_READ, false, block, addressed, page, m_read_timeout, false)) {
    dbgprintf("%s", setupFail);
    return 1;
  }
  Command(CMD_READ_CONFIRM);
  if (BusyWait(static_cast<int>(m_read_timeout), READ, DeviceAddrCompute(block, page), true)) {
    dbgprintf("%s", busyFail);
    return 1;
  }
  // The busy wait left the device in status output, and repeating the read command switches it
  // back to page data.
  Command(CMD_READ);
  regs::pause(10);
  return 0;
}

// Guards the scans against page positions the scheme hands out, which go straight into address
// cycles. With 64 pages per block, page 63 passes and page 64 or -1 raises an error.
void StdNand::CheckSchemePage(int block, int page) {
  if (block < 0 || static_cast<uint32_t>(block) >= m_DevBlocks)
    LmRaise(552, __LINE__, kSrc, "the scheme asked to read block %d of a device of %u blocks", block, m_DevBlocks);
  if (page < 0 || static_cast<uint32_t>(page) >= m_PagesPerBlock)
    LmRaise(552, __LINE__, kSrc, "the scheme asked to read page %d of a block of %u pages", page, m_PagesPerBlock);
}

// Reads whole pages chosen by the scheme and hands it the raw words of each socket. A failed read
// or a false answer from the scheme just ends the loop; StyleScan then judges the outcome by the
// active sockets and BB_GetBadBlockInfo.
void StdNand::TableStyleScan() {
  FlashProgAPI& api = Api();
  BadBlockMgr& s = Scheme();
  HostBuffers mem(api);
  uint16_t* pages[kDuts];
  for (int k = 0; k < kDuts; ++k) {
    pages[k] = mem.Words(k, m_PageWords);
    if (!pages[k]) ExcErrorMsg(553, __LINE__, kSrc, "No enough memory allocated\n");
  }
  const int n = s.BB_TableGetNumPages();
  // Caps the scheme's page count at the pages the device has, for example 64 * 4096 = 262144. The
  // product is formed in 64 bits so that it cannot wrap.
  const uint64_t limit = static_cast<uint64_t>(m_PagesPerBlock) * m_DevBlocks;
  for (int index = 0; index < n && static_cast<uint64_t>(index) < limit; ++index) {
    int block = 0, page = 0;
    s.BB_TableQueryPage(index, block, page);
    CheckSchemePage(block, page);
    uint32_t addressed[kDuts], die[kDuts];
    // Passing null for physical keeps the block number as given, without the scheme's mapping. The
    // four sockets therefore share one die, and die[0] speaks for all of them.
    BlockNumTranslate(static_cast<uint32_t>(block), nullptr, addressed, die);
    SwitchToDie(die[0], nullptr);
    if (!m_bSafetyIDCheckOff) {
      char msg[128];
      std::snprintf(msg, sizeof msg,
                    "StdNand::BadBlockMemUpdate() BBMARK_TABLE : ID read failed at pageindex=%d on socket(s): ", index);
      if (!IDCheckNoDieSwitch(msg)) break;
    }
    SwitchToDie(die[0], nullptr);
    if (ScanPageRead(static_cast<uint32_t>(block), addressed, static_cast<uint32_t>(page),
                     "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                     "m_read_timeout) != 0\n",
                     "BusyWait(m_read_timeout, READ, addr) != 0\n",
                     "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n"))
      break;
    for (uint32_t w = 0; w < m_PageWords; ++w) {
      Engine().SetDataPins(0xFFFF, true);
      (void)Engine().GangRead();
      uint16_t vals[kDuts];
      // The gang read fetches the word on all sockets at once, and its compare result is not
      // needed. The values themselves are then taken from the per-socket read registers.
      GetDutsValue(vals);
      for (int k = 0; k < kDuts; ++k) pages[k][w] = vals[k];
    }
    if (!s.BB_TableAnalyzeResult(index, pages)) break;
  }
}

// Compares pages against data and masks supplied by the scheme. Every result word holds one bit
// per socket that differed, and the scheme decides what that means. As in TableStyleScan, a failed
// read ends the scan without a return value.
void StdNand::PageCheckStyleScan() {
  FlashProgAPI& api = Api();
  BadBlockMgr& s = Scheme();
  HostBuffers mem(api);
  uint16_t* expected = mem.Words(0, m_PageWords);
  if (!expected) ExcErrorMsg(553, __LINE__, kSrc, "NO enough memory for pcompdata\n");
  uint16_t* mask = mem.Words(1, m_PageWords);
  if (!mask) ExcErrorMsg(553, __LINE__, kSrc, "NO enough memory for pcompmask\n");
  uint16_t* result = mem.Words(2, m_PageWords);
  if (!result) ExcErrorMsg(553, __LINE__, kSrc, "NO enough memory for pcompresult\n");

  bool go = true;
  uint32_t marked = 0;
  const uint32_t dies = DieCount();
  for (uint32_t d = 0; d < dies && go; ++d) {
    SwitchToDie(d, nullptr);
    const NandDieInfo& di = m_pDieInfo[d];
    // LastBlock is inclusive. The extra test against m_DevBlocks keeps a die range that reaches
    // beyond the device from being scanned there.
    for (uint32_t b = di.FirstBlock; b <= di.LastBlock && b < m_DevBlocks && go; ++b) {
      if (Flags1() & 0x20000u) {
        CeHigh();
        CeLow();
      }
      if (!m_bSafetyIDCheckOff) {
        char msg[128];
        std::snprintf(msg, sizeof msg,
                      "StdNand::BadBlockMemUpdate() BBMARK_PAGECHECK: ID read failed at blk=%u on socket(s): ", b);
        if (!IDCheckNoDieSwitch(msg)) {
          go = false;
          break;
        }
      }
      uint32_t addressed[kDuts];
      BlockNumTranslate(b, nullptr, addressed, nullptr);
      const int np = s.BB_MarkGetNumPages(static_cast<int>(b));
      for (int j = 0; j < np && static_cast<uint32_t>(j) < m_PagesPerBlock && go; ++j) {
        int page = 0;
        // Expected data and mask are passed to the scheme anew for each page, so this call must
        // come before the compare loop that uses them.
        s.BB_MarkQueryPage(j, static_cast<int>(b), page, expected, mask);
        CheckSchemePage(static_cast<int>(b), page);
        if (ScanPageRead(b, addressed, static_cast<uint32_t>(page),
                         "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n",
                         "BusyWait(m_read_timeout, READ, addr) != 0\n",
                         "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n")) {
          go = false;
          break;
        }
        for (uint32_t w = 0; w < m_PageWords; ++w) {
          // The mask can differ from word to word, so it is written before each read along with
          // the compare value.
          CompareMaskSet(mask[w]);
          CompareSet(expected[w]);
          Engine().SetDataPins(0xFFFF, true);
          result[w] = GangCompareRead();
        }
        const int a = s.BB_MarkAnalyzePageResult(j, static_cast<int>(b), result);
        // The answer carries two bytes: a non-zero low byte counts the page as marked, and the
        // next byte names sockets that end the scan. For example, 0x0201 counts a page and stops
        // if the socket of bit 1 is active.
        if (a & 0xFF) ++marked;
        if ((static_cast<uint32_t>(a) >> 8) & ActiveDUTMaskGet() & 0x0Fu) go = false;
      }
    }
  }
  dbgprintf("BBMARK_PAGECHECK: %u marked pages\n", marked);
}

// Returns 0 if the default scan should run, 1 if the scan failed and 2 if the scheme has filled
// the table.
int StdNand::StyleScan(uint8_t* table) {
  if (m_BBMarkStyle == BadBlockMgr::BBMARK_DEFAULT) return 0;
  CeLow();
  if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE)
    TableStyleScan();
  else
    PageCheckStyleScan();
  // The mask is read after the scan because failure reports may have switched sockets off on the
  // way.
  const uint16_t active = ActiveDUTMaskGet() & 0x0Fu;
  if (!active) {
    dbgprintf("No active sockets left!\n");
    return 1;
  }
  if (Scheme().BB_GetBadBlockInfo(table)) {
    dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
    return 2;
  }
  // A detection level below 2 turns a missing result into a failure of the active sockets. From 2
  // on, the device is reset and the default scan takes over, unless that reset fails.
  if (m_BBDetection < 2) {
    EvtLine("BB mark style As error met\n");
    MisCompare(BBT_READ, static_cast<uint8_t>(active), 0, 0);
    return 1;
  }
  EvtLine("Use BBMARK_DEFAULT BB mark style As error met\n");
  return ResetDevice() ? 1 : 0;
}

// Returns one bit per socket whose mark word says bad, and puts the previous compare mask back.
// Normally any difference from 0xFFFF counts as a mark.
uint16_t StdNand::ReadMarkWord(const uint16_t* special, uint32_t laneOrder) {
  const uint16_t saved = CompareMaskGet();
  uint16_t mask = m_BBMarkCompMask;
  // Narrows a 16-bit bus to the one byte that holds the mark: 0xFF00 compares the low byte and
  // 0x00FF the high byte.
  if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) mask = laneOrder ? 0xFF00 : 0x00FF;
  const bool zeroIsBad = (Flags3() & 0x80u) != 0;
  CompareMaskSet(mask);
  CompareSet(zeroIsBad ? 0x0000 : 0xFFFF);
  Engine().SetDataPins(0xFFFF, true);
  uint16_t c = special ? SpecialBBmarkCompare(special) : GangCompareRead();
  // Here a word equal to 0 is the mark, so the difference bits are inverted. If just socket index
  // 0 reads 0, the compare gives 0x0E and the result is 0x01. The active mask keeps switched-off
  // sockets from appearing as marked.
  if (zeroIsBad) c = static_cast<uint16_t>(~c & ActiveDUTMaskGet() & 0x0Fu);
  CompareMaskSet(saved);
  return c;
}

// Programs the mark pages of a marked block with zeros, one socket at a time, so that the sockets
// on which the block is good are not written.
void StdNand::ZeroFillMarked(uint8_t bits, uint32_t block, uint32_t* addressed) {
  HostBuffers mem(Api());
  uint8_t* zeros = mem.Bytes(0, m_PageBytes);
  if (!zeros) ExcErrorMsg(553, __LINE__, kSrc, "No enough memory allocated\n");
  std::memset(zeros, 0, m_PageBytes);
  const int pages = GetBBMarkPages(static_cast<int>(block));
  for (int k = 0; k < kDuts; ++k) {
    if (!(bits & (1u << k))) continue;
    for (int i = 0; i < pages; ++i)
      PageProgramDut(k, block, addressed, GetRealBBMarkPage(static_cast<int>(block), i), zeros, m_PageWords);
  }
}

// Reads the mark word on each mark page of each block and stores the sockets found in table[b].
// The pages are ORed together: 0x1 from the first and 0x4 from the second give 0x5.
int StdNand::DefaultScan(uint8_t* table, uint32_t laneOrder) {
  BadBlockMgr& s = Scheme();
  const uint16_t* special = nullptr;
  if (s.HasSpecialBBmark()) {
    special = s.GetSpecialBBmark();
    if (!special) ExcErrorMsg(552, __LINE__, kSrc, "the scheme has a special bad block mark but gives none");
  } else if (SmallPage16()) {
    special = default_BBmark_16bitsmallpage;
  }
  // A mark array describes the spare words from the first one on.
  const uint32_t column = (special ? 0 : m_BadBlkmarkOffset) + (LargePage() ? m_MainSize : 0);
  CeLow();
  bool skipId = false;
  bool readFailed = false;
  const uint32_t dies = DieCount();
  for (uint32_t d = 0; d < dies && !readFailed; ++d) {
    SwitchToDie(d, nullptr);
    const NandDieInfo& di = m_pDieInfo[d];
    for (uint32_t b = di.FirstBlock; b <= di.LastBlock && b < m_DevBlocks; ++b) {
      if (skipId) {
        // The skip holds for one block and is used up here, so the ID check resumes with the
        // following block unless that one follows a marked block again.
        skipId = false;
      } else if (!m_bSafetyIDCheckOff) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "StdNand::BadBlockMemUpdate(): ID read failed at blk=%u on socket(s): ", b);
        if (!IDCheckNoDieSwitch(msg)) return ScanFinish(1);
      }
      uint32_t addressed[kDuts];
      BlockNumTranslate(b, nullptr, addressed, nullptr);
      uint8_t bits = 0;
      const int pages = GetBBMarkPages(static_cast<int>(b));
      for (int i = 0; i < pages; ++i) {
        const uint32_t p = static_cast<uint32_t>(GetRealBBMarkPage(static_cast<int>(b), i));
        if (Flags2() & 0x40u) {
          CeHigh();
          CeLow();
          Command(CMD_RESET);
          if (BusyWait(static_cast<int>(m_EraseTimeout), READ, 0, true)) return ScanFinish(1);
        }
        Command(LargePage() ? CMD_READ : CMD_READ_SPARE);
        // BlkAddSet would send column 0, so the command and address cycles are issued directly to
        // start at the mark.
        AddrCycles(column, addressed, p, false);
        if (LargePage()) Command(CMD_READ_CONFIRM);
        if (BusyWait(static_cast<int>(m_read_timeout), READ, DeviceAddrCompute(addressed[0], p), true)) {
          // The break leaves the page loop only. Marks already found on this block are still
          // stored in the table before the block loop ends.
          readFailed = true;
          break;
        }
        regs::pause(10);
        if (LargePage()) {
          Command(CMD_READ);
          if (Flags1() & 0x10u) Command(CMD_READ_CONFIRM);
        } else {
          Command(CMD_READ_SPARE);
        }
        const uint16_t c = ReadMarkWord(special, laneOrder);
        if (c) {
          uint16_t vals[kDuts];
          // These are the values of the last word read, and they are used for the debug line
          // alone. A mark that reads as 0 gets no line but still counts in bits.
          GetDutsValue(vals);
          for (int k = 0; k < kDuts; ++k) {
            const uint16_t value = m_DataWidth == 8 ? (vals[k] & 0xFFu) : vals[k];
            if ((c & (1u << k)) && value)
              dbgprintf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %u, page %u on DUT%d\n", value, b, p, k + 1);
          }
        }
        bits = static_cast<uint8_t>(bits | c);
      }
      if (bits && m_bFill00InitialBB) ZeroFillMarked(bits, b, addressed);
      table[b] = bits;
      if (bits && (Flags3() & 0x2u)) skipId = true;
      if (readFailed) break;
    }
    // Switches back on the sockets that an earlier die selection had suspended. Those that are off
    // for another reason stay off.
    SetDutsState(0xFF);
  }
  return ScanFinish(readFailed ? 1 : 0);
}

// Fills the table with one byte per block and returns 0 on success. The scheme's own style is
// tried first if detection is on, and the default scan runs if that gives no final result.
// Power-up uses it for the primary table and power-down for the secondary one.
int StdNand::BadBlockMemUpdate(uint8_t* table) {
  FlashProgAPI& api = Api();
  if (!table) ExcErrorMsg(552, __LINE__, kSrc, "no bad block table: Initialize has not run");
  const uint32_t laneOrder = static_cast<uint32_t>(api.SysParamGet(8));
  api.BBScanStateSet(0);
  regs::pause(5000);
  if (ResetDevice()) {
    // The reset has just failed, so mask and scan state are restored by hand here; ScanFinish
    // would reset the device once more.
    CompareMaskSet(m_BBMarkCompMaskDefault);
    api.BBScanStateSet(1);
    return 1;
  }
  SetChipECC(0);
  Scheme().BB_InitialHandleBBMark();
  if (m_BBDetection) {
    const int r = StyleScan(table);
    if (r == 1) return ScanFinish(1);
    // The table is already complete, but the device still has to be reset and the scan state
    // restored.
    if (r == 2) return ScanFinish(0);
  }
  return DefaultScan(table, laneOrder);
}

// ---- power-up -----------------------------------------------------------------------------

void StdNand::SetUpPrePowerUp() {
  dbgprintf("StdNand::SetUpPrePowerUp\n");
  // Everything from here to the tables is state of one power cycle. It is set before the supplies
  // come up so that nothing carries over from the previous devices.
  m_FirstPassFlags = 0xFF;
  m_SuspendedDuts = 0;
  m_ChipECCMask = 0xF0;
  for (int k = 0; k < kDuts; ++k) {
    m_pdwErrorBitsAllowLeftInBlock[k] = 0xFFFFFFFFu;
    m_pErrorBitsAllowLeftPerChip[k] = static_cast<int32_t>(m_ErrorBitsPerChip);
    for (auto& c : m_BitErrorHistogram[k]) c = 0;
  }
  // Zero means no block is known to be bad, so IsBlockBad answers false until the scan has filled
  // the table.
  if (m_PrimaryBadBlockInfo_p) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  if (m_SecondaryBadBlockInfo_p) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

  NANDHardwareAPI& e = Engine();
  if (e.SpeedUpInstalled()) {
    NAND_API_PARMS p;
    InitAPIParams(&p);
    e.SetFPGADefaults();
    e.SM_InitNandParameters(&p);
  }
  e.InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
  // This pin and the one behind HasPin179 are not present everywhere, so they are driven only
  // after a check.
  if (Api().PinExistChk(static_cast<int>(m_pinSE))) e.PinSet(m_pinSE, 0);
  e.PinSet(kHostPin12, 0);
  if (HasPin179()) e.PinSet(kHostPin179, 0);
  CeHigh();
}

// The order matters: reset, ID check and scan come first, then the scheme's additions, then the
// reports, which must see the merged table. The steps that cannot be recovered raise an error
// instead of returning.
int StdNand::SetUpPostPowerUp() {
  dbgprintf("StdNand::SetUpPostPowerUp\n");
  FlashProgAPI& api = Api();
  regs::pause(10000);
  SwitchToDie(0, nullptr);
  Engine().PinSet(kHostPin12, 1);
  if (HasPin179()) Engine().PinSet(kHostPin179, 0);
  CeHigh();
  api.DevActiveSet(1);
  api.DelayMs(10);

  if (ResetDevice()) ExcErrorMsg(553, __LINE__, kSrc, "Unknown error calling ResetDie");
  // Failing sockets are reported (and dropped or fail the job) inside.
  if (!m_bSafetyIDCheckOff) (void)IDCheckLoop(kSafetyIdReads);
  if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p))
    ExcErrorMsg(553, __LINE__, kSrc, "Unknown error calling BadBlockMemUpdate");

  BadBlockMgr& s = Scheme();
  m_MarkBadResult = s.GetBlocksToMarkBad(m_pNewBadCount, m_pNewBadList, m_pMarkPageData, &m_MarkPages);
  // A result of 2 means there are no blocks to add, and then neither the copy nor the merge takes
  // place.
  if (m_MarkBadResult != 2) {
    // PowerDown releases this table and clears the pointer, so a pointer still set here means that
    // a power-up was not followed by its power-down.
    if (m_pInitialBBTable) ExcErrorMsg(553, __LINE__, kSrc, "Memory Leak Detected");
    m_pInitialBBTable = static_cast<uint8_t*>(api.MemAlloc(m_DevBlocks));
    if (!m_pInitialBBTable) ExcErrorMsg(553, __LINE__, kSrc, "No enough memory m_pInitialBBTable");
    // The copy must be made before the merge below, as it keeps the marks as they were read from
    // the device.
    std::memcpy(m_pInitialBBTable, m_PrimaryBadBlockInfo_p, m_DevBlocks);
    AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
  }

  s.NewDevicesNotify();
  // Blocks that are good on all sockets are skipped. The others are passed on in rising order with
  // their socket bits, before the scheme is asked for its verdict in BadBlocksReadNotify.
  for (uint32_t b = 0; b < m_DevBlocks; ++b) {
    if (!m_PrimaryBadBlockInfo_p[b]) continue;
    if (s.ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b))
      ExcErrorMsg(553, __LINE__, kSrc, "Unknown error calling ReportBadBlock");
  }
  s.ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
  s.PostBadBlockInfo();
  if (s.BadBlocksReadNotify())
    ExcErrorMsg(553, __LINE__, kSrc, "unexpected number or position of bad blocks see eventlog");

  if (ResetDevice()) ExcErrorMsg(553, __LINE__, kSrc, "Unknown error calling ResetDie");
  // Done last, so the job starts with an empty record of the blocks it programs.
  OwnBlocksReset();
  return PreProgVeriBlocksFlagRestore();
}

// Pins and per-cycle state are prepared before the supplies rise, and device access starts
// afterwards. The last positions are set to 0xFFFFFFFF, as IdleOnError also does, so that none
// from an earlier device is reused.
int StdNand::PowerUp() {
  dbgprintf("StdNand::PowerUp()\n");
  SetUpPrePowerUp();
  SupplyPins(true);
  const int r = SetUpPostPowerUp();
  m_ZFLastPos[0] = m_ZFLastPos[1] = 0xFFFFFFFFu;
  return r;
}

// In both directions the last of the three calls passes 1 as its second argument and the earlier
// ones pass 0, which has to be kept when the order is changed. Without device parameters the
// values are 0.
void StdNand::SupplyPins(bool powerUp) {
  FlashProgAPI& api = Api();
  if (!powerUp) {
    api.PowerSupply1Set(0, 0);
    api.PowerSupply2Set(0, 0);
    api.PowerSupply3Set(0, 1);
    return;
  }
  const uint16_t s1 = m_devParms ? m_devParms->Supply1 : 0;
  const uint16_t s2 = m_devParms ? m_devParms->Supply2 : 0;
  const uint16_t s3 = m_devParms ? m_devParms->Supply3 : 0;
  // This flag swaps the order in which supplies 1 and 3 are set; supply 2 comes last either way.
  if (Flags3() & 0x80000000u) {
    api.PowerSupply3Set(s3, 0);
    api.PowerSupply1Set(s1, 0);
  } else {
    api.PowerSupply1Set(s1, 0);
    api.PowerSupply3Set(s3, 0);
  }
  api.PowerSupply2Set(s2, 1);
}

// ---- power-down ---------------------------------------------------------------------------

void StdNand::PowerDown() {
  // The mark check and the socket verdicts need a powered device and live tables, so they come
  // before the clearing, and the supplies are switched off near the end.
  dbgprintf("StdNand::PowerDown()\n");
  RegionsEnd();
  FlashProgAPI& api = Api();
  uint32_t v = 0;
  if (api.SFValueGet("Debug Messages in Eventlog", &v) && v != 0) {
    for (int k = 0; k < kDuts; ++k)
      EvtLine("BitErrors Skt%d-> 1:%03u 2:%03u 3:%03u 4:%03u\n", kDuts - k, m_BitErrorHistogram[k][0],
              m_BitErrorHistogram[k][1], m_BitErrorHistogram[k][2], m_BitErrorHistogram[k][3]);
  }
  SwitchToDie(0, nullptr);
  ResetDevice();

  uint8_t changed = 0;
  // The second scan is left out if a system event is pending or one of the two tables is missing.
  if (m_bCheckBBMarker && !api.SysEvtGet() && m_PrimaryBadBlockInfo_p && m_SecondaryBadBlockInfo_p) {
    if (BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
      // The primary table had the scheme's new blocks merged in at power-up. They are added here
      // too if the result was 1 or m_bReadNewBB is set; otherwise the scan must find their marks
      // on the device, or they show up as differences.
      if (m_MarkBadResult != 2 && (m_MarkBadResult == 1 || m_bReadNewBB))
        AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
      m_bReadNewBB = false;
      const uint8_t active = static_cast<uint8_t>(ActiveDUTMaskGet() & 0x0Fu);
      for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        const uint8_t was = m_PrimaryBadBlockInfo_p[b], now = m_SecondaryBadBlockInfo_p[b];
        // Any change counts, whether a mark appeared or vanished, but only on active sockets. For
        // example, 0x1 before and 0x5 now gives 0x4.
        const uint8_t diff = static_cast<uint8_t>((was ^ now) & active);
        if (!diff) continue;
        EvtLine("Inconsistent Bad Block Info: Block %u was 0x%X, now it's 0x%X\n", b, was, now);
        changed |= diff;
      }
    } else {
      // Marks that could not be read again cannot be vouched for.
      changed = static_cast<uint8_t>(ActiveDUTMaskGet() & 0x0Fu);
      if (changed) EvtLine("Bad block re-check at power-down failed\n");
    }
  }
  // Differences are gathered over all blocks and reported once, so a socket with many changed
  // blocks does not cause many failure reports.
  if (changed) MisCompare(READ, changed, 0, 0);
  // Runs after the report above and reads the active mask again, so sockets switched off by that
  // report are not judged here.
  OwnBlocksCheck();

  if (m_PrimaryBadBlockInfo_p) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  if (m_SecondaryBadBlockInfo_p) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  ReleaseHostMem(m_pInitialBBTable);
  m_pInitialBBTable = nullptr;
  // 0xFF is the erased state of NAND, so leftover mark data does not reach the next device.
  if (m_pMarkPageData) std::memset(m_pMarkPageData, 0xFF, m_PageBytes);
  // The scheme still needs the counts and pointers to clean up, so this call must come before the
  // loop that clears them.
  Scheme().CleanUpGetBlocksToMarkBad(m_pNewBadCount, m_pNewBadList);
  // The lists belonged to the scheme and are gone now.
  for (int k = 0; k < kDuts; ++k) {
    m_pNewBadCount[k] = 0;
    m_pNewBadList[k] = nullptr;
  }
  // Back to the value that means no added blocks, so that the scheme's emptied lists are not
  // merged.
  m_MarkBadResult = 2;

  CeHigh();
  Engine().PinSet(kHostPin12, 0);
  regs::pause(1000);
  // The device is deselected and set inactive before the supplies are taken away.
  api.DevActiveSet(0);
  SupplyPins(false);
  if (Engine().SpeedUpInstalled()) Engine().ZF_Reset();
}
