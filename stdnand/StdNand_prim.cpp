// StdNand device primitives: busy wait, command and address cycles, resets,
// socket-failure reports, block translation, die selection, socket switching
// and page-data writes.
#include <cstring>
#include <exception>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kSrc[] = "stdnand_prim.cpp";

// Looks at the low four bits alone, so 0xF5 counts as 2.
int BitCount4(uint32_t m) {
  int n = 0;
  for (int k = 0; k < 4; ++k) n += (m >> k) & 1u;
  return n;
}

// A bus word of a page buffer: one byte, or two bytes high byte first.
inline uint16_t BusWord(const uint8_t* data, uint32_t i, bool wide) {
  // In wide mode the index counts words, so the bytes 0x12, 0x34 at i = 0 give 0x1234 and the
  // buffer must hold twice as many bytes as words.
  return wide ? static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]) : data[i];
}
}  // namespace

// ---- engine ports -------------------------------------------------------------

void StdNand::CeHigh() { Engine().PinSet(m_pinCE, 1); }
// NAND chip enable is active low, so this selects the device. The pin is that of the current die,
// as SwitchToDie replaces m_pinCE.
void StdNand::CeLow() { Engine().PinSet(m_pinCE, 0); }
void StdNand::Command(uint8_t cmd) { Engine().CommandWrite(cmd); }
void StdNand::CompareSet(uint16_t v) { Engine().CompareSet(v); }
void StdNand::CompareMaskSet(uint16_t mask) { regs::wr16(m_addr[COMPARE_MASK], mask); }
uint16_t StdNand::CompareMaskGet() { return regs::rd16(m_addr[COMPARE_MASK]); }
// One bit per socket whose word differs from the compare value in the unmasked bits; 0 means that
// no socket differs.
uint16_t StdNand::GangCompareRead() { return static_cast<uint16_t>(Engine().GangRead() & 0x0Fu); }

void StdNand::GetDutsValue(uint16_t* out) {
  // A socket without a read register yields 0, so the caller gets all its entries filled.
  for (int k = 0; k < kDuts; ++k) out[k] = m_pDutReadReg[k] ? m_pDutReadReg[k].rd() : 0;
}

// ---- busy wait and cycles ---------------------------------------------------------

int StdNand::BusyWait(int polls, DEV_OP_E op, uint32_t address, bool report) {
  // No polls means no wait, and the device is taken as ready. In general 1 is returned only if the
  // timeout is reported and the host answers stop, so 0 may also follow a timeout. The compare
  // value and mask are left changed and the device in status output, so callers set them again and
  // repeat a read command before fetching data.
  if (polls <= 0) return 0;
  CompareSet(m_ReadyMask);
  // Leaves just the ready bits in the compare: a ready mask of 0x40 gives 0xFFBF, so the other
  // status bits cannot hold up the wait.
  CompareMaskSet(static_cast<uint16_t>(~m_ReadyMask));
  Command(CMD_STATUS);
  uint16_t busy = 0;
  for (int i = 0; i < polls; ++i) {
    busy = GangCompareRead();
    if (!busy) return 0;
    if (Flags3() & 0x2u) Command(CMD_STATUS);
    regs::pause(10);
  }
  if (!report) return 0;
  // MisCompare answers 0 for stop, while this method returns 1 for failure, hence the reversal.
  return MisCompare(op, static_cast<uint8_t>(busy), address, 0) == 0 ? 1 : 0;
}

// Raises an error if an active socket would be addressed beyond the device. Switched-off sockets
// may hold any number, and a device size of 0 turns the check off.
void StdNand::BlocksInDeviceCheck(const uint32_t* addressed) {
  if (m_DevBlocks == 0) return;
  if (addressed[0] < m_DevBlocks && addressed[1] < m_DevBlocks && addressed[2] < m_DevBlocks &&
      addressed[3] < m_DevBlocks)
    return;
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    if (!(active & (1u << k)) || addressed[k] < m_DevBlocks) continue;
    const int socket = GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - k));
    LmRaise(40, __LINE__, kSrc, "Block %u of socket %d is past the device (%u blocks)", addressed[k], socket,
            m_DevBlocks);
  }
}

// Sends column bytes first and then row bytes, low byte first, with a separate row for each
// socket. Take style 3 with column 0x0800, block 5, page 2 and 64 pages per block: the row is 322
// = 0x142, so the cycles are 00 08 42 01 00. With rowOnly just 42 01 00 are sent.
void StdNand::AddrCycles(uint32_t column, const uint32_t* addressed, uint32_t page, bool rowOnly) {
  BlocksInDeviceCheck(addressed);
  int cycles = 0;
  switch (m_AleStyle) {
    case 0: cycles = 3; break;
    case 1:
    case 2:
    case 4: cycles = 4; break;
    case 3:
    case 5:
    case 6:
    case 7: cycles = 5; break;
    default: return;  // no valid format: nothing is sent
  }
  // Together with the cycle count this fixes the row bytes: two for styles 0, 2 and 4, and three
  // for the others.
  const int colBytes = m_AleStyle <= 1 ? 1 : 2;
  uint8_t bytes[kDuts][6];
  for (int k = 0; k < kDuts; ++k) {
    const uint32_t row = addressed[k] * m_PagesPerBlock + (page & 0xFFFFu);
    int i = 0;
    bytes[k][i++] = static_cast<uint8_t>(column);
    if (colBytes == 2) bytes[k][i++] = static_cast<uint8_t>(column >> 8);
    for (int shift = 0; i < 6; shift += 8) bytes[k][i++] = static_cast<uint8_t>(row >> shift);
  }
  const int first = rowOnly ? colBytes : 0;
  const int last = cycles;  // exclusive
  for (int c = first; c < last; ++c) {
    unsigned short a[kDuts];
    for (int k = 0; k < kDuts; ++k) a[k] = bytes[k][c];
    // The lock lives for one cycle and is freed at the end of each pass, so interrupts are not
    // held off over the whole address.
    regs::IrqLock lock((Flags1() & 0x100u) != 0);
    Engine().AddrWriteSet(a);
  }
}

int StdNand::BlkAddSet(uint8_t cmd, bool waitAndRepeat, uint32_t block, uint32_t* addressed, uint32_t page,
                       uint32_t polls, bool rowOnly) {
  const uint32_t where = DeviceAddrCompute(block, page);
  // A larger count would turn negative as an int, and BusyWait would then not wait at all.
  const int ipolls = polls > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(polls);
  if (BusyWait(ipolls, READ, where, true)) return 1;
  // The optional reset must come before the command, since a reset would abort a command already
  // begun.
  if ((m_bResetBeforeProg && cmd == CMD_PROGRAM) ||
      (m_bResetBeforeRead && (cmd == CMD_READ || cmd == CMD_READ_CONFIRM))) {
    CeHigh();
    CeLow();
    Command(CMD_RESET);
    if (BusyWait(static_cast<int>(m_EraseTimeout), READ, 0, true)) return 1;
  }
  Command(cmd);
  if (Flags1() & 0x10000u) {
    CeHigh();
    CeLow();
  }
  AddrCycles(0, addressed, page, rowOnly);
  if (!waitAndRepeat) return 0;
  if (BusyWait(ipolls, READ, where, true)) return 1;
  // The wait switched the device to status output, and sending the command again brings the data
  // back.
  Command(cmd);
  return 0;
}

int StdNand::BlkAddSet(uint8_t cmd, bool waitAndRepeat, uint32_t block, uint32_t page, uint32_t polls,
                       bool rowOnly) {
  // Null for physical means that the block number is used as it is on all sockets, without the
  // scheme's mapping.
  uint32_t addressed[kDuts];
  BlockNumTranslate(block, nullptr, addressed, nullptr);
  return BlkAddSet(cmd, waitAndRepeat, block, addressed, page, polls, rowOnly);
}

int StdNand::PageReadSetup(uint32_t block, uint32_t* addressed, uint32_t page, bool irqOff) {
  regs::IrqLock lock(irqOff);  // up to the first 30h
  if (!LargePage()) return BlkAddSet(CMD_READ, true, block, addressed, page, m_read_timeout, false);
  if (BlkAddSet(CMD_READ, false, block, addressed, page, m_read_timeout, false)) return 1;
  Command(CMD_READ_CONFIRM);
  // Interrupts are let in again before the wait, which can last for the whole read timeout.
  lock.Release();
  if (BusyWait(static_cast<int>(m_read_timeout), READ, DeviceAddrCompute(block, page), true)) return 1;
  Command(CMD_READ);
  if (Flags1() & 0x10u) Command(CMD_READ_CONFIRM);
  regs::pause(10);
  return 0;
}

// ---- resets ------------------------------------------------------------------

int StdNand::ResetDie() {
  CeHigh();
  CeLow();
  Command(CMD_RESET);
  if (BusyWait(static_cast<int>(m_EraseTimeout), READ, 0, true)) return 1;
  // A read of page 0 of block 0 leaves the device in read mode.
  uint32_t zero[kDuts] = {0, 0, 0, 0};
  int r = BlkAddSet(CMD_READ, true, 0, zero, 0, m_read_timeout, false);
  CeHigh();
  return r;
}

// Stops at the first die whose reset fails, but still returns to die 0 with chip enable high, so
// callers find the same selection either way.
int StdNand::ResetDevice() {
  int r = 0;
  const uint32_t dies = DieCount();
  for (uint32_t d = 0; d < dies && r == 0; ++d) {
    SwitchToDie(d, nullptr);
    r |= ResetDie();
  }
  SwitchToDie(0, nullptr);
  CeHigh();
  return r;
}

// ---- socket failures -------------------------------------------------------------

int StdNand::MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) {
  // The return value is the host's answer, where 0 means stop and anything else go on. An empty
  // mask needs no report: it gives 1 if sockets are suspended and otherwise 0.
  if (!dutMask) return m_SuspendedDuts ? 1 : 0;
  // Sockets switched off for another die or page take no part in this
  // operation; only the live ones are reported, and the host's verdict on
  // them stands (a fatal answer must not turn into "go on" because some
  // other socket happens to be switched off).
  const uint8_t live = static_cast<uint8_t>(dutMask & ~m_SuspendedDuts);
  if (!live) return 1;
  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
  theLM_Phapi.SocketFailStatusSet(op, live, address);
  const int answer = Api().SocketFailReport(op, live, address, data);
  // Only the low byte decides, so an answer of 0x100 counts as 0.
  return answer & 0xFF;
}

// ---- block translation and dies ------------------------------------------------------

int StdNand::BlockNumTranslate(uint32_t logical, uint32_t* physical, uint32_t* addressed, uint32_t* die) {
  BadBlockMgr& s = Scheme();
  // With physical given, a block in the scheme's range is mapped by the scheme and written back.
  // Outside that range physical is an input, and its numbers are used as they stand, so the caller
  // must have filled it.
  const bool inRange = logical < s.NumBlocksProgGet() || logical < s.NumBlocksReadGet();
  uint32_t values[kDuts];
  for (int k = 0; k < kDuts; ++k) {
    values[k] = (!physical || inRange) ? logical : physical[k];
    addressed[k] = values[k];
    if (physical) physical[k] = values[k];
    if (die) die[k] = 0;
  }
  if (physical && inRange) s.BlockNumTranslate(logical, values);
  const uint32_t dies = DieCount();
  const bool dieRelative = (Flags3() & 0x1000u) != 0;
  for (int k = 0; k < kDuts; ++k) {
    if (physical) physical[k] = values[k];
    addressed[k] = values[k];
    if (!m_pDieInfo) continue;
    for (uint32_t d = 0; d < dies; ++d) {
      const NandDieInfo& di = m_pDieInfo[d];
      if (values[k] < di.FirstBlock || values[k] > di.LastBlock) continue;
      if (die) die[k] = d;
      // If the device counts blocks within each die, the die's first block is taken off: block
      // 4100 on a die starting at 4096 is addressed as 4. A block that lies in no die range keeps
      // its number and die 0.
      addressed[k] = dieRelative ? values[k] - di.FirstBlock : values[k];
      break;
    }
  }
  return 1;
}

// Lets a caller skip dies on which no socket has work. With a single die or without a list the
// answer is yes.
int StdNand::CheckDieExist(uint32_t die, uint32_t* dieOfSocket) {
  if (DieCount() <= 1 || !dieOfSocket) return 1;
  for (int k = 0; k < kDuts; ++k)
    if (dieOfSocket[k] == die) return 1;
  return 0;
}

int StdNand::SwitchToDie(uint32_t die, uint32_t* dieOfSocket) {
  // On a single-die device nothing happens, not even on chip enable, so callers that need it low
  // must set it themselves. A null list selects the die on all sockets. A result of 0 means that
  // no socket is live for this die, and then pin and device ID keep their old values.
  const uint32_t dies = DieCount();
  if (dies <= 1) return 1;
  if (die >= dies || !m_pDieInfo) LmRaise(32, __LINE__, kSrc, "assert failed: die %u < %u", die, dies);
  CeHigh();
  uint32_t wanted = 0x0F;
  if (dieOfSocket) {
    wanted = 0;
    for (int k = 0; k < kDuts; ++k)
      if (dieOfSocket[k] == die) wanted |= 1u << k;
  }
  if (!SetDutsState(wanted)) return 0;
  // Chip enable was raised on the old die's pin above, and the new pin must be in place before it
  // is pulled low, so that two dies are not selected together.
  m_pinCE = m_pDieInfo[die].PinCE;
  CeLow();
  // IDCheckNoDieSwitch compares against this field, so it has to follow the selected die.
  if (m_devParms) m_devParms->DevId = static_cast<uint16_t>(m_pDieInfo[die].DevId);
  return 1;
}

// Remembers how many exceptions are in flight, so a guard created during unwinding does not take
// an older exception for a new one.
StdNand::IdleOnError::IdleOnError(StdNand& nand) : nand_(nand), unwinding_(std::uncaught_exceptions()) {}

StdNand::IdleOnError::~IdleOnError() {
  // On a normal exit the count has not grown and nothing is touched. After a new exception the
  // engine is idled, and the pending program and last positions are dropped.
  if (std::uncaught_exceptions() <= unwinding_) return;
  if (nand_.m_nand_api_p) nand_.m_nand_api_p->Idle();
  nand_.m_ProgPending = kProgNone;
  nand_.m_ZFLastPos[0] = nand_.m_ZFLastPos[1] = 0xFFFFFFFFu;
}

// ---- socket switching -------------------------------------------------------------------

bool StdNand::SetDutsState(uint32_t wanted) {
  if (Flags2() & 0x20u) Engine().GangWrite(0xFF);
  FlashProgAPI& api = Api();
  const uint16_t active = ActiveDUTMaskGet();
  for (int k = 0; k < kDuts; ++k) {
    const uint32_t bit = 1u << k;
    const int socket = GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - k));
    // Turns on only sockets that were suspended here before, so one that failed or was off from
    // the start stays off. For example, wanted 0x03 with 0x0F active suspends 0x0C, and a later
    // 0x0F brings those two back.
    if ((wanted & bit) && !(active & bit) && (m_SuspendedDuts & bit)) {
      api.SocketStateSet(1, socket);
      m_SuspendedDuts &= ~bit;
      if (m_bLegacyAdapter) CeLow();
    } else if (!(wanted & bit) && (active & bit)) {
      api.SocketStateSet(4, socket);
      m_SuspendedDuts |= bit;
      if (m_bLegacyAdapter) {
        CeHigh();
        CeLow();
      }
    }
  }
  // Counted from the engine's mask: the host may refuse to switch a socket
  // back on (one that failed meanwhile).
  return BitCount4(ActiveDUTMaskGet()) > 0;
}

// Notes in wasOn which sockets it switched off, so the same array must go to EnableDutsExcept
// afterwards. m_SuspendedDuts is not changed by this pair.
void StdNand::DisableAllDutsExcept(int dut, bool* wasOn) {
  FlashProgAPI& api = Api();
  for (int k = 0; k < kDuts; ++k) {
    wasOn[k] = false;
    if (k == dut) continue;
    const int socket = GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - k));
    if (api.SocketStateGet(socket) == 1) {
      api.SocketStateSet(4, socket);
      wasOn[k] = true;
    }
  }
}

void StdNand::EnableDutsExcept(int dut, const bool* wasOn) {
  FlashProgAPI& api = Api();
  for (int k = 0; k < kDuts; ++k)
    if (k != dut && wasOn[k]) api.SocketStateSet(1, GetSocketEnumFromWord(static_cast<uint16_t>(kDuts - k)));
}

// Tells which sockets have data: kAllDuts if every active one does, 0 if no buffer is given,
// otherwise a bit mask. Buffers for indexes 0 and 1 give kAllDuts with active mask 0x03, but 0x03
// with active mask 0x07.
uint8_t StdNand::CheckDutlife(DATA_MODE_E mode, uint8_t* const* data) {
  if (mode == BadBlockMgr::DATA_MODE_COMMON) return data[0] ? kAllDuts : 0;
  uint8_t given = 0;
  for (int k = 0; k < kDuts; ++k)
    if (data[k]) given |= static_cast<uint8_t>(1u << k);
  if (given == 0x0F) return kAllDuts;
  if (given == 0) return 0;
  const uint8_t active = static_cast<uint8_t>(ActiveDUTMaskGet() & 0x0Fu);
  const uint8_t live = static_cast<uint8_t>(active & given);
  return live == active ? kAllDuts : live;
}

// ---- page data ------------------------------------------------------------------

void StdNand::PageProgramGang(const uint8_t* data, uint32_t words) {
  NANDHardwareAPI& e = Engine();
  if (m_DataWidth == 16) {
    uint16_t chunk[64];
    for (uint32_t i = 0; i < words;) {
      // Converts through a small stack buffer, so 1056 words go out as 16 chunks of 64 and one of
      // 32.
      uint32_t n = words - i < 64 ? words - i : 64;
      for (uint32_t j = 0; j < n; ++j) chunk[j] = BusWord(data, i + j, true);
      e.DataWriteBuff16(chunk, n);
      i += n;
    }
    return;
  }
  regs::IrqLock lock((Flags1() & 0x10u) != 0);
  e.DataWriteBuff8(data, words);
}

void StdNand::PageProgramSet(uint8_t* const* data, uint32_t words) {
  NANDHardwareAPI& e = Engine();
  const bool wide = m_DataWidth == 16;
  for (uint32_t i = 0; i < words; ++i) {
    unsigned short v[kDuts];
    // A socket without a buffer is given 0, as the four values are written together.
    for (int k = 0; k < kDuts; ++k) v[k] = data[k] ? BusWord(data[k], i, wide) : 0;
    e.DutDataWriteSet(v);
  }
}

// Programs one page on a single socket. Returns 2 if the setup failed, 1 if a system event stopped
// it and 0 once the page was sent; the closing wait does not report a timeout. The other sockets
// are switched back on in each of these cases.
int StdNand::PageProgramDut(int dut, uint32_t block, uint32_t* addressed, int page, const uint8_t* data,
                            uint32_t words) {
  bool wasOn[kDuts];
  CeHigh();
  DisableAllDutsExcept(dut, wasOn);
  CeHigh();
  CeLow();
  const uint32_t progPolls = m_devParms ? m_devParms->ProgBusyPoll : 0;
  const uint32_t p = static_cast<uint32_t>(page);
  int r;
  if (BlkAddSet(CMD_PROGRAM, false, block, addressed, p, progPolls, false)) {
    r = 2;
  } else if (Api().SysEvtGet()) {
    r = 1;
  } else {
    PageProgramGang(data, words);
    Command(CMD_PROGRAM_CONFIRM);
    regs::pause(10);
    BusyWait(static_cast<int>(progPolls), PROGRAM, DeviceAddrCompute(block, p), false);
    r = 0;
  }
  EnableDutsExcept(dut, wasOn);
  CeHigh();
  CeLow();
  return r;
}

// ---- data cache --------------------------------------------------------------------

void _FLUSH_CACHE(unsigned long address, unsigned long length) {
  // With a length of 0, length - 1 below would wrap to the largest value and the flush would run
  // to the end of the address space.
  if (length == 0) return;
  const uint32_t version = regs::pvr() >> 16;
  const unsigned long line = version == 0x50 || version == 0x20 ? 16 : 32;
  const unsigned long first = address & ~(line - 1);
  // The range's last byte, kept inside the address space.
  const unsigned long last = length - 1 > ~0UL - address ? ~0UL : address + (length - 1);
  // Counts every line the range touches. For address 0x1005, length 0x20 and 32-byte lines, first
  // is 0x1000 and last is 0x1024, which makes two lines.
  regs::dcache_flush_lines(first, (last - first) / line + 1, static_cast<uint32_t>(line));
}
