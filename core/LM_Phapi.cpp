#include "core/LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

const char kFile[] = "LM_Phapi.cpp";

// Host register indices of the programmer's FPGA.
enum : int {
  REG_MODE = 5,
  REG_DUT_CTRL = 6,
  REG_OSC_CTRL = 8,
  REG_FPGA_VER = 12,
  REG_OSC_FREQ = 21,
  REG_NAND_CFG = 26,
};

constexpr uint16_t kDutMaskBits = 0xF000;
constexpr uint16_t kSingleDutBits = 0x0300;
constexpr uint16_t kHwByteSwap = 0x0800;
constexpr uint16_t kSingleSktMode = 0x0200;
constexpr uint16_t kGangWsBit = 0x0080;
constexpr uint16_t kOscOut = 0x1000;
constexpr uint16_t kNandLegacy = 0x0010;
constexpr uint16_t kAddrShift = 0x0002;
constexpr uint16_t kAddrShift32 = 0x0400;

// The aligned buffer: large objects are placed here, never on the heap.
alignas(8) unsigned char g_alignedBuf[LM_Phapi::kAlignedBufSize];
unsigned char* g_bounds[LM_Phapi::kAlignedBufMaxBlocks + 1];
int g_liveBlocks = 0;

void (*g_initCallbacks[LM_Phapi::kMaxInitCallbacks])();
int g_initCallbackCount = 0;

char g_nbBuf[1000];

struct MallocInfo {
  void* p;
  int line;
  char file[101];
};
MallocInfo** g_mallocList = nullptr;
uint16_t g_mallocCount = 0;

struct MallocListOwner {
  ~MallocListOwner() {
    for (uint16_t i = 0; i < g_mallocCount; ++i) ose::heap_free(g_mallocList[i]);
    ose::heap_free(g_mallocList);
    g_mallocList = nullptr;
    g_mallocCount = 0;
  }
} g_mallocOwner;

void ensureInit() {
  if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

// Before a host object exists, errors go to the debug port.
void debugError(unsigned int code, unsigned short line, const char* file, const char* msg) {
  if (msg)
    dbgprintf("Error at %s line %d: %s\n", file, line, msg);
  else
    dbgprintf("Error at %s line %d\n", file, line);
  (void)code;
}

}  // namespace

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
LM_Phapi theLM_Phapi;

LM_Phapi::LM_Phapi()
    : m_savedWS(8), m_boardType(0), m_singleData(0), m_gangData(0), m_compare(0), m_auxBase(0),
      m_evtLogDebug(false), m_lastClock(0), m_clockOffsetMs(0) {
  for (auto& f : m_failStatus) f = {NO_FAILURE, 0};
}

regs::Reg32 LM_Phapi::FpgaOptionReg() const {
  uint32_t base = regs::immr() & 0xFFFF0000u;
  int cs = m_boardType == 1 ? 3 : 0;
  return regs::Reg32(base + kCsBase0 + kCsStride * cs + 4);
}

void LM_Phapi::Initialize() {
  FlashProgAPI* api = m_flashapi_p;
  if (!api) return;  // nothing to find the registers with yet
  m_dutCtrl = regs::Reg16(api->FPGARegPtrGet(REG_DUT_CTRL));
  m_modeReg = regs::Reg16(api->FPGARegPtrGet(REG_MODE));
  m_nandCfg = regs::Reg16(api->FPGARegPtrGet(REG_NAND_CFG));
  m_fpgaVer = regs::Reg32(api->FPGARegPtrGet(REG_FPGA_VER));
  m_scopePin = regs::Reg16((m_dutCtrl.addr & ~static_cast<regs::addr_t>(0xFFFF)) | 0xC);
  m_singleData = api->SingleSktBaseAddrGet();
  m_gangData = api->GangSktBaseAddrGet();
  m_compare = api->CompareBaseAddrGet();
  m_auxBase = api->AuxBaseAddrGet();
  m_oscCtrl = regs::Reg32(api->FPGARegPtrGet(REG_OSC_CTRL));
  m_oscFreq = regs::Reg32(api->FPGARegPtrGet(REG_OSC_FREQ));

  uint32_t base = regs::immr() & 0xFFFF0000u;
  auto csMatches = [base](int cs) {
    return (regs::rd32(base + kCsBase0 + kCsStride * cs) & 0xFFF00000u) == kFpgaCsBase;
  };
  if (csMatches(3)) {
    m_boardType = 1;
    m_savedWS = static_cast<int>((regs::rd32(base + kCsBase0 + kCsStride * 3 + 4) >> 4) & 0xF);
  } else if (csMatches(0)) {
    m_boardType = 2;
    m_savedWS = static_cast<int>((regs::rd32(base + kCsBase0 + 4) >> 4) & 0xF);
  } else {
    m_boardType = 0;
    api->ErrorRaise(37, __LINE__, kFile, "unable to determine Controller Board type");
  }

  uint32_t dbg = 0;
  if (api->SFValueGet("Debug Messages in Eventlog", &dbg)) m_evtLogDebug = dbg != 0;
  SocketFailStatusClear();
  m_initialized = true;
  for (int i = 0; i < g_initCallbackCount; ++i) {
    dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
    g_initCallbacks[i]();
  }
}

uint16_t LM_Phapi::ActiveDUTMaskGet() { return static_cast<uint16_t>((m_dutCtrl.rd() & kDutMaskBits) >> 12); }

uint16_t LM_Phapi::ActiveSocketMaskGet() {
  uint16_t dut = ActiveDUTMaskGet();
  uint16_t skt = 0;
  for (int k = 0; k < 4; ++k)
    if (dut & (1u << k)) skt |= static_cast<uint16_t>(1u << (3 - k));
  return skt;
}

bool LM_Phapi::ActiveReadDUTGet(uint16_t* dut) {
  *dut = static_cast<uint16_t>(((m_dutCtrl.rd() & kSingleDutBits) >> 8) + 1);
  return (m_modeReg.rd() & kSingleSktMode) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(uint16_t* skt) {
  uint16_t dut = 0;
  bool single = ActiveReadDUTGet(&dut);
  *skt = static_cast<uint16_t>(5 - dut);
  return single;
}

uint16_t LM_Phapi::FPGAVerGet() { return static_cast<uint16_t>(m_fpgaVer.rd() & 0xFFFF); }

void LM_Phapi::EnableHWByteSwap(bool on) {
  if (on)
    m_dutCtrl.set(kHwByteSwap);
  else
    m_dutCtrl.clr(kHwByteSwap);
}

void LM_Phapi::EnableAddressShift(bool on) {
  bool swap = (m_dutCtrl.rd() & kHwByteSwap) != 0;
  if (on == swap)
    m_nandCfg.set(kAddrShift);
  else
    m_nandCfg.clr(kAddrShift);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
  m_nandCfg.clr(kAddrShift32 | kAddrShift);
  if (mode == 1) m_nandCfg.set(kAddrShift32);
  if (mode == 0) m_nandCfg.set(kAddrShift);
}

void LM_Phapi::SetGNGWSBit(bool on) {
  if (on)
    m_modeReg.set(kGangWsBit);
  else
    m_modeReg.clr(kGangWsBit);
}

void LM_Phapi::OSC_Control_A31(bool on, OSC_FREQ_E freq) {
  if (on) {
    m_oscCtrl.clr(0x80000000u);
    m_oscFreq.wr((m_oscFreq.rd() & ~0x00FF0000u) | ((static_cast<uint32_t>(freq) & 0xFF) << 16));
    m_modeReg.set(kOscOut);
  } else {
    m_modeReg.clr(kOscOut);
    m_oscCtrl.set(0x80000000u);
  }
}

void LM_Phapi::ExceptionThrow(unsigned int code, unsigned short line, const char* file, const char* msg) {
  if (m_flashapi_p) m_flashapi_p->ErrorRaise(code, line, file, msg);
  debugError(code, line, file, msg);
}

void LM_Phapi::SetGangSktMode(unsigned short mask) {
  if (mask > 15) {
    ExceptionThrow(39, __LINE__, kFile, nullptr);
    return;  // without a host: leave the registers alone
  }
  m_modeReg.clr(kSingleSktMode);
  m_dutCtrl.wr(static_cast<uint16_t>((m_dutCtrl.rd() & 0x0FFF) | (mask << 12)));
}

void LM_Phapi::SetSingleSktMode(unsigned short dut) {
  if (dut > 4) {
    ExceptionThrow(39, __LINE__, kFile, nullptr);
    return;
  }
  m_modeReg.set(kSingleSktMode);
  uint16_t v = static_cast<uint16_t>(m_dutCtrl.rd() & 0x0CFF);
  if (dut >= 1) v = static_cast<uint16_t>(v | ((dut - 1) << 8) | (1u << (12 + dut - 1)));
  m_dutCtrl.wr(v);
}

void LM_Phapi::ScopePinSet(bool on) {
  if (on)
    m_scopePin.set(0x80);
  else
    m_scopePin.clr(0x80);
}

uint32_t LM_Phapi::ClockMS() {
  uint32_t raw = ose::clock_us();
  if (raw < m_lastClock) m_clockOffsetMs += 4294967u;
  m_lastClock = raw;
  return raw / 1000u + m_clockOffsetMs;
}

void LM_Phapi::InitCallbackSet(void (*cb)()) {
  if (g_initCallbackCount >= kMaxInitCallbacks) {
    dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
    return;
  }
  g_initCallbacks[g_initCallbackCount++] = cb;
}

void LM_Phapi::SetFPGAAccessWS(int ws) {
  if (m_boardType == 0) {
    ExceptionThrow(37, __LINE__, kFile, "unknown Controller Board type");
    return;
  }
  if (ws == -1) {
    if (m_savedWS < 0 || m_savedWS > 15) {
      ExceptionThrow(39, __LINE__, kFile, nullptr);
      return;
    }
    ws = m_savedWS;
  } else if (ws < 0 || ws > 15) {
    ExceptionThrow(39, __LINE__, kFile, nullptr);
    return;
  }
  regs::Reg32 opt = FpgaOptionReg();
  uint32_t v = (opt.rd() & ~0xF0u) | (static_cast<uint32_t>(ws) << 4);
  opt.wr(v);
  if (m_boardType == 1 && (opt.rd() & 0x8000u)) {
    dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    opt.clr(0x8000u);
  }
}

void LM_Phapi::SetNandLegacyMode(bool on) {
  if (on)
    m_nandCfg.set(kNandLegacy);
  else
    m_nandCfg.clr(kNandLegacy);
}

void LM_Phapi::SocketFailStatusSet(DEV_OP_E op, unsigned char dutMask, unsigned long long address) {
  for (int i = 0; i < MAX_SOCKET_NUM; ++i)
    if (dutMask & (1u << i)) m_failStatus[i] = {op, address};
}

void LM_Phapi::SocketFailStatusGet(int dut, DEV_OP_E& op, unsigned long long& address) {
  if (dut < 0) {
    ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT>=0");
  }
  if (dut >= MAX_SOCKET_NUM) {
    ExcErrorMsg(32, __LINE__, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
  }
  op = m_failStatus[dut].op;
  address = m_failStatus[dut].address;
}

void LM_Phapi::SocketFailStatusClear() {
  for (auto& f : m_failStatus) f = {NO_FAILURE, 0};
}

void* LM_Phapi::AlignedBufGet(unsigned int size) {
  if (g_liveBlocks == 0) {
    uintptr_t s = reinterpret_cast<uintptr_t>(g_alignedBuf);
    g_bounds[0] = g_alignedBuf + ((4 - (s & 3)) & 3);
  }
  if (g_liveBlocks >= kAlignedBufMaxBlocks) {
    theLM_Phapi.ExceptionThrow(31, __LINE__, kFile, "too many elements allocated");
    return nullptr;
  }
  if (size == 0) size = 1;
  unsigned char* begin = g_bounds[g_liveBlocks];
  size_t room = static_cast<size_t>(g_alignedBuf + kAlignedBufSize - begin);
  size_t rounded = (static_cast<size_t>(size) + 3u) & ~static_cast<size_t>(3);
  if (rounded > room) {
    char msg[48];
    std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", static_cast<int>(size));
    theLM_Phapi.ExceptionThrow(31, __LINE__, kFile, msg);
    return nullptr;
  }
  ++g_liveBlocks;
  g_bounds[g_liveBlocks] = begin + rounded;
  return begin;
}

void LM_Phapi::AlignedBufFree(void*) {
  if (g_liveBlocks > 0) --g_liveBlocks;
}

int LM_Phapi::AlignedBufBlocksGet() { return g_liveBlocks; }

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
  if (api) m_flashapi_p = api;
  if (!m_initialized) theLM_Phapi.Initialize();
}

void ExcErrorMsg(unsigned int code, unsigned short line, const char* file, const char* msg) {
  ensureInit();
  if (FlashProgAPI* api = LM_Phapi::m_flashapi_p) api->ErrorRaise(code, line, file, msg);
  // No host to unwind to: report on the debug port and stop this process
  // rather than carry on past a failed check.
  debugError(code, line, file, msg);
  ose::stop_current();
  std::abort();
}

void LmRaise(unsigned int code, unsigned short line, const char* file, const char* fmt, ...) {
  char msg[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  ExcErrorMsg(code, line, file, msg);
}

FlashProgAPI* LmHost() {
  ensureInit();
  return LM_Phapi::m_flashapi_p;
}

void Post2EvtLog(const char* text) {
  ensureInit();
  FlashProgAPI* api = LM_Phapi::m_flashapi_p;
  if (!text || !api) return;
  size_t len = std::strlen(text);
  char* copy = static_cast<char*>(ose::heap_alloc(len + 1));
  if (!copy) return;
  std::memcpy(copy, text, len + 1);
  auto isSep = [](char c) { return c == '\n' || c == '\r'; };
  char* seg = copy;
  for (;;) {
    char* sep = std::strchr(seg, '\n');
    if (!sep) sep = std::strchr(seg, '\r');
    char* next = nullptr;
    if (sep) {
      // A CR before the LF belongs to the line break, not to the line.
      char* first = sep;
      while (first > seg && isSep(first[-1])) --first;
      char* end = sep;
      while (isSep(*end)) *end++ = '\0';
      for (char* c = first; c < sep; ++c) *c = '\0';
      next = end;
    }
    size_t n = std::strlen(seg);
    char* piece = seg;
    while (n > 85) {
      char saved = piece[85];
      piece[85] = '\0';
      api->EvtLogWrite(piece);
      piece[85] = saved;
      piece += 85;
      n -= 85;
    }
    if (n > 0) api->EvtLogWrite(piece);
    if (!next) break;
    seg = next;
  }
  ose::heap_free(copy);
}

int nb_printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(g_nbBuf, sizeof g_nbBuf, fmt, ap);
  va_end(ap);
  if (n < 0) return n;
  if (LM_Phapi::m_initialized && LM_Phapi::m_flashapi_p && theLM_Phapi.EventLogDebug())
    Post2EvtLog(g_nbBuf);
  else
    dbgprintf("%s", g_nbBuf);
  return n < static_cast<int>(sizeof g_nbBuf) ? n : static_cast<int>(sizeof g_nbBuf) - 1;
}

unsigned short ActiveSocketMaskGet() { ensureInit(); return theLM_Phapi.ActiveSocketMaskGet(); }
unsigned short ActiveDUTMaskGet() { ensureInit(); return theLM_Phapi.ActiveDUTMaskGet(); }
void ScopePinSet(bool on) { ensureInit(); theLM_Phapi.ScopePinSet(on); }
regs::addr_t SingleSktBaseAddrGet() { ensureInit(); return theLM_Phapi.SingleSktBaseAddrGet(); }
regs::addr_t GangSktBaseAddrGet() { ensureInit(); return theLM_Phapi.GangSktBaseAddrGet(); }

int SysEvtChk() {
  ensureInit();
  FlashProgAPI* api = LM_Phapi::m_flashapi_p;
  return api ? api->SysEvtGet() : 0;
}

void AddMallocInfo(void* p, int line, const char* file) {
  auto** grown = static_cast<MallocInfo**>(ose::heap_alloc(sizeof(MallocInfo*) * (g_mallocCount + 1u)));
  auto* rec = static_cast<MallocInfo*>(ose::heap_alloc(sizeof(MallocInfo)));
  if (!grown || !rec || g_mallocCount == 0xFFFF) {
    ose::heap_free(grown);
    ose::heap_free(rec);
    return;
  }
  if (g_mallocCount) std::memcpy(grown, g_mallocList, sizeof(MallocInfo*) * g_mallocCount);
  ose::heap_free(g_mallocList);
  g_mallocList = grown;
  rec->p = p;
  rec->line = line;
  std::snprintf(rec->file, sizeof rec->file, "%s", file ? file : "");
  g_mallocList[g_mallocCount++] = rec;
}

void RemoveMallocInfo(void* p) {
  for (uint16_t i = 0; i < g_mallocCount; ++i) {
    if (g_mallocList[i]->p != p) continue;
    ose::heap_free(g_mallocList[i]);
    for (uint16_t j = i; j + 1 < g_mallocCount; ++j) g_mallocList[j] = g_mallocList[j + 1];
    --g_mallocCount;
    return;
  }
}

void DumpMallocInfo() {
  dbgprintf("DumpMallocInfo:\n");
  for (uint16_t i = 0; i < g_mallocCount; ++i)
    dbgprintf("MALLOC: p=0x%X, %s line %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_mallocList[i]->p)),
              g_mallocList[i]->file, g_mallocList[i]->line);
}

size_t MallocInfoCount() { return g_mallocCount; }
