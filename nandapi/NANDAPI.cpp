/*
 * Drives NAND devices on four DUT positions through memory-mapped FPGA registers, either one bus
 * cycle at a time from the CPU or a page at a time through the FPGA's sequencer and stream engine.
 * Initialize has to run first: it resolves the register addresses and reads the FPGA version,
 * which decides the paths later methods take. InitPins and SM_InitNandParameters then work out the
 * line bits and switch masks that SM_SetSwitchMask loads. Sequencer operations are split in two: a
 * start method sets registers and returns, and a result method polls the control register. Errors
 * leave through Raise, so code after a failed check relies on it not returning.
 */
#include "nandapi/NANDAPI.h"

#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {

const char kFile[] = "NANDAPI.cpp";

// Host register indices.
enum : int {
  // These are arguments for FPGARegPtrGet, not byte offsets. Indices 0-3 are the per-DUT data
  // registers, and the four read registers follow on from REG_DUT_READ0, 13 to 16.
  REG_CTRL = 4,
  REG_EXT_PIN_CFG = 5,
  REG_OVERRIDE = 7,
  REG_LEGACY = 8,
  REG_LEGACY2 = 9,
  REG_FPGA_ID = 12,
  REG_DUT_READ0 = 13,
  REG_PIN_SEL = 21,
  REG_MODE = 26,
};

// Engine window offsets.
constexpr uint32_t kSmCtrl = 0x80, kSmCount = 0x84, kSmStart = 0x88, kSmCompQ = 0x8C, kSmSwitch1 = 0x90,
                   kSmSwitch2 = 0x94, kSmSwitch3 = 0x98, kSmPinFunc = 0xA0, kSmBitErr = 0xA4, kExtPins = 0xA8,
                   kSmBusyWait = 0xAC, kZfStart = 0xB0, kZfBramAddr = 0x250;
// Offsets from the 64 KB window base that Initialize derives. kZfBram3 lies 0x2400 bytes above
// kZfBram, the same distance SM_InitNandParameters stores as the second buffer's offset for 8-bit
// devices.
constexpr uint32_t kBram = 0x10000, kAddrBram = 0x12000, kBram3 = 0x14000, kErrBram = 0x16000,
                   kZfBram = 0x18000, kZfBram3 = 0x1A400;

// Fixed board registers of the stream engine and its page RAM.
constexpr regs::addr_t kZfBoard = 0xFA800000u;
// Read directly by ZF_CopyBRAMBuffer in 32-bit words; the address does not depend on the engine
// window.
constexpr regs::addr_t kZfPageRam = 0xFA824000u;
// CPM timer 1 counter in the controller's internal register block.
constexpr uint32_t kCpmTimer1 = 0x99C;

// m_SM_CTRL_REG bits.
constexpr uint32_t SM_BUSY = 0x1, SM_START_PROG = 0x100, SM_START_COMP_A = 0x200, SM_START_COMP_B = 0x400,
                   SM_RESET = 0x10000, SM_INPUT_SEL = 0x20000;
// Belongs to the start address register, not to m_SM_CTRL_REG like the bits above. It shares the
// upper half with the second buffer's start, whose values (0x800, 0x1000, 0x4000) leave bit 29
// free.
constexpr uint32_t SM_SECOND_SET = 0x20000000;
// Stream control register bits.
constexpr uint32_t ZF_MUX_MASK = 0xC0000000u, ZF_PAGES_MASK = 0x3F000000u, ZF_WRAP = 0x00800000u,
                   ZF_LOAD = 0x00020000u, ZF_BUF_SEL = 0x00004000u, ZF_ERR1 = 0x800, ZF_ERR2 = 0x1000,
                   ZF_ERR3 = 0x2000, ZF_BUSY = 0x400;

// The poll limits count register reads, not time, so the real timeout changes with the speed of a
// bus access.
constexpr uint32_t kProgPolls = 1000001;
constexpr uint32_t kVerPolls = 100001;
constexpr uint32_t kStreamPolls = 750001;
// After this many reads of a CPM timer that does not move, the reset pulse
// has been held far longer than one tick anyway.
constexpr uint32_t kTimerPollsMax = 100000;
// Largest allowance whose count (allowance + one word's bits) still fits the
// 8 bits it is packed into.
constexpr int kMaxPackedAllowance = 239;

// Register self-test patterns; each pass moves them on, for the life of the
// module.
uint16_t g_regTestPattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                 0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
// FPGATest_BRAM repeats these eight words through its whole buffer.
const uint32_t kBramPattern[8] = {0x12345678u, 0x00000000u, 0xFFFFFFFFu, 0x55555555u,
                                  0xAAAAAAAAu, 0x55AA55AAu, 0x00FF00FFu, 0xFF00FF00u};

int BitCount(uint32_t v) { return static_cast<int>(std::bitset<32>(v).count()); }

// The format attribute lets the compiler check the arguments against the format string.
void EvtPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut off by vsnprintf, not written past the buffer.
void EvtPrintf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Post2EvtLog(buf);
}

}  // namespace

// Maps pins 160-191 to bits 0-31 of the control register: pin 0xB1 is 177, so it gives 1 << 17 =
// 0x20000. The result 0 means the pin has no such bit, and InitPins treats it as unsupported.
uint32_t GetAdxRegValue(PIN_NAME_E pin) { return (pin >= 160 && pin <= 191) ? 1u << (pin - 160) : 0; }

// Builds the object in a buffer from LM_Phapi and returns nullptr when there is none. Because of
// the placement new, the object has to be released with DeleteObj and not with delete.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
  void* mem = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
  if (!mem) return nullptr;
  return new (mem) NANDHardwareAPI();
}

// Runs the destructor by hand, then gives back the buffer CreateObj took. The pointer is dead
// afterwards.
void NANDHardwareAPI::DeleteObj() {
  this->~NANDHardwareAPI();
  LM_Phapi::AlignedBufFree(this);
}

// With m_flashapi_p null, destroying an object that was never initialised touches no hardware,
// because Restore returns at its first test.
NANDHardwareAPI::NANDHardwareAPI()
    : m_ZfSecondBufOffset(0), m_SwitchMask1(0), m_SwitchMask2(0), m_SwitchMask3(0), m_AleBit(0), m_CleBit(0),
      m_SecondBufStart(0), m_flashapi_p(nullptr), m_pinCE(0), m_pinWE(0), m_pinOE(0), m_pinALE(0), m_pinCLE(0),
      m_FPGAVersion(12), m_FPGARevision(0), m_ZFRevision(0), m_DataWidth(8), m_bLegacy(false), m_bSpeedUp(false),
      m_ErrBitsAllowedPerSector(0), m_SectorStructure(0) {}

// Takes the unchecked path, which resets the sequencer without SM_Clear's checks: an exception
// that leaves a destructor ends the program.
NANDHardwareAPI::~NANDHardwareAPI() { Restore(false); }

// The host's error operation gets the error first when an API is known. ExcErrorMsg is reached
// when there is no API or when that operation comes back.
void NANDHardwareAPI::ExceptionThrow(unsigned int code, unsigned short line, const char* file, const char* msg) {
  if (m_flashapi_p) m_flashapi_p->ErrorRaise(code, line, file, msg);
  ExcErrorMsg(code, line, file, msg);
}

// Formats the message, cut at 255 characters, and hands it on with this file's name. Callers put
// no return after it; ExtPinSet, for one, would go on with an unset shift if it came back.
void NANDHardwareAPI::Raise(unsigned int code, unsigned short line, const char* fmt, ...) {
  char msg[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  ExceptionThrow(code, line, kFile, msg);
  std::abort();  // not reached: the host's error operation does not return
}

// --- identification -----------------------------------------------------------

void NANDHardwareAPI::ObsoleteRevision(unsigned revision) {
  // The flag is cleared before raising so that a later Restore leaves the sequencer registers of
  // this engine alone.
  m_bSpeedUp = false;
  dbgprintf("obsolete FPGA revision 0x%X", revision);
  Raise(32, __LINE__, "obsolete FPGA revision 0x%X", revision);
}

// Returns 1 for a null API and 0 on success; other failures leave through Raise. The order
// matters: addresses first, then the version, which may redirect the buffers, then the self-test
// that writes through them, and last the bit-error settings.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
  m_bLegacy = legacy;
  m_flashapi_p = api;
  if (!api) return 1;
  // The registration flag is static, so a second object finds the API registered and skips this.
  if (!LM_Phapi::m_initialized) LM_Phapi::LMRegisterAPI(api);

  m_SingleData_p = regs::Reg16(api->SingleSktBaseAddrGet());
  m_GangData_p = regs::Reg16(api->GangSktBaseAddrGet());
  m_CompareData_p = regs::Reg16(api->CompareBaseAddrGet());
  m_CtrlReg_p = regs::Reg32(api->FPGARegPtrGet(REG_CTRL));
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n] = regs::Reg16(api->FPGARegPtrGet(n));
  for (int n = 0; n < 4; ++n) m_DutReadReg_p[n] = regs::Reg16(api->FPGARegPtrGet(REG_DUT_READ0 + n));
  m_DutOverrideReg_p = regs::Reg16(api->FPGARegPtrGet(REG_OVERRIDE));
  m_ModeReg_p = regs::Reg16(api->FPGARegPtrGet(REG_MODE));
  m_PinSelReg_p = regs::Reg16(api->FPGARegPtrGet(REG_PIN_SEL));
  m_LegacyReg_p = regs::Reg32(api->FPGARegPtrGet(REG_LEGACY));
  m_LegacyReg2_p = regs::Reg16(api->FPGARegPtrGet(REG_LEGACY2));
  m_ExtPinCfgReg_p = regs::Reg16(api->FPGARegPtrGet(REG_EXT_PIN_CFG));

  // Clearing the low 16 bits of the control register's address gives the window base. A register
  // at 0x12345678 would give 0x12340000, and the external pin register would then be at
  // 0x123400A8.
  const regs::addr_t w = m_CtrlReg_p.addr & ~static_cast<regs::addr_t>(0xFFFF);
  m_ExtPinReg_p = regs::Reg32(w + kExtPins);
  m_FPGA_BRAM_p = regs::Reg32(w + kBram);
  m_FPGA_BRAM2_p = regs::Reg32(w + kAddrBram);
  m_FPGA_BRAM3_p = regs::Reg32(w + kBram3);
  m_SM_CTRL_REG = regs::Reg32(w + kSmCtrl);
  SM_COUNT_REG = regs::Reg32(w + kSmCount);
  m_SM_START_ADDR_REG = regs::Reg32(w + kSmStart);
  m_SM_SWITCH_MASK1_REG = regs::Reg32(w + kSmSwitch1);
  m_SM_SWITCH_MASK2_REG = regs::Reg32(w + kSmSwitch2);
  m_SM_SWITCH_MASK3_REG = regs::Reg32(w + kSmSwitch3);
  m_SM_PIN_FUNC_REG = regs::Reg32(w + kSmPinFunc);
  SM_COMP_Q_REG = regs::Reg32(w + kSmCompQ);
  m_SM_BITERR_REG = regs::Reg32(w + kSmBitErr);
  // Stays null unless the version below has error record RAM. Null is what later tells Initialize
  // and GetBitErrStatus that per-sector counting is not available.
  m_ErrBitBRAM_p = regs::Reg32();
  m_SM_BUSYWAIT_REG = regs::Reg32(w + kSmBusyWait);
  m_ZfStreamCtlReg_p = regs::Reg32(kZfBoard + 0x218);
  m_ZfReg224_p = regs::Reg32(kZfBoard + 0x224);
  m_ZfStreamLen1Reg_p = regs::Reg32(kZfBoard + 0x228);
  m_ZfReg230_p = regs::Reg32(kZfBoard + 0x230);
  m_ZfReg234_p = regs::Reg32(kZfBoard + 0x234);
  m_ZfReg23C_p = regs::Reg32(kZfBoard + 0x23C);
  m_ZfStreamLen2Reg_p = regs::Reg32(kZfBoard + 0x240);
  m_ZfReg248_p = regs::Reg32(kZfBoard + 0x248);
  m_ZfReg24C_p = regs::Reg32(kZfBoard + 0x24C);
  m_ZfBramAddrReg_p = regs::Reg32(w + kZfBramAddr);
  m_ZfStartReg_p = regs::Reg32(w + kZfStart);

  // The low half is the version and the top byte the revision: 0x0600F110 means version 0xF110,
  // revision 6.
  const uint32_t id = regs::Reg32(api->FPGARegPtrGet(REG_FPGA_ID)).rd();
  m_FPGAVersion = static_cast<uint16_t>(id & 0xFFFF);
  m_FPGARevision = static_cast<uint8_t>(id >> 24);
  // Cleared here so that a repeated call does not inherit the results of an earlier
  // identification.
  m_ZFRevision = 0;
  m_bSpeedUp = false;
  dbgprintf("FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
  EvtPrintf("FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);

  const uint16_t ver = m_FPGAVersion;
  if (ver < 0x0008) {
    EvtPrintf("I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", ver);
    Raise(553, __LINE__, "wrong FPGA version");
  } else if (ver <= 0x0FFF) {
    EvtPrintf("Using standard FPGA (0x%X)\n", ver);
  } else if (ver == 0xF019) {
    EvtPrintf("Using Nandx16 TSOP FPGA (0x%X)\n", ver);
  } else if (ver == 0xF110 || ver == 0xF111 || ver == 0xF116) {
    EvtPrintf("Using Nand accelerated FPGA (0x%X; revision %d)\n", ver, m_FPGARevision);
    // Opens the sequencer paths in InitPins, Restore and Idle, and the self-test below.
    m_bSpeedUp = true;
    // The minimum revision applies to 0xF110 and 0xF111; 0xF116 is accepted at any revision.
    if (ver != 0xF116 && m_FPGARevision < 3) {
      ObsoleteRevision(m_FPGARevision);
    }
    if (ver == 0xF116) m_ErrBitBRAM_p = regs::Reg32(w + kErrBram);
  } else if (ver == 0xF112 || ver == 0xF117) {
    // The revision byte moves to m_ZFRevision and m_FPGARevision becomes 0. Tests such as
    // m_FPGARevision >= 4 are therefore false on these engines, which need their own IsZfEngine
    // check, as in DataBuffer.
    m_ZFRevision = m_FPGARevision;
    m_FPGARevision = 0;
    EvtPrintf("Using Nand-ZF FPGA (0x%X; revision %d)\n", ver, m_ZFRevision);
    m_bSpeedUp = true;
    if (ver != 0xF117 && m_ZFRevision < 2) {
      ObsoleteRevision(m_ZFRevision);
    }
    if (ver == 0xF117) m_ErrBitBRAM_p = regs::Reg32(w + kErrBram);
    // These engines have both data buffers at other offsets, so the pointers set above are
    // replaced before the self-test uses them.
    m_FPGA_BRAM_p = regs::Reg32(w + kZfBram);
    m_FPGA_BRAM3_p = regs::Reg32(w + kZfBram3);
  }

  theLM_Phapi.SetFPGAAccessWS(-1);
  if (m_bSpeedUp) FPGARegisterTest();

  // Zero is the default when the host has no such setting, and it turns the per-sector count off.
  m_ErrBitsAllowedPerSector = 0;
  m_SectorStructure = 0;
  uint32_t v = 0;
  if (api->SFValueGet("Error bits allowed per sector", &v)) {
    // Checked before narrowing to 8 bits: 256 would turn into 0 and silently switch the check off.
    if (v > 0xFF) Raise(553, __LINE__, "setting \"Error bits allowed per sector\" is %u; at most 255", v);
    m_ErrBitsAllowedPerSector = static_cast<uint8_t>(v);
  }
  v = 0;
  if (api->SFValueGet("sector structure for error bits", &v)) {
    if (v > 1) Raise(553, __LINE__, "setting \"sector structure for error bits\" is %u; it must be 0 or 1", v);
    m_SectorStructure = static_cast<uint8_t>(v);
  }
  // The allowance is cleared before the error is raised, so the object is left with the check off
  // even if a caller catches the error and carries on.
  if (m_ErrBitsAllowedPerSector > 0 && !m_ErrBitBRAM_p) {
    m_ErrBitsAllowedPerSector = 0;
    Raise(553, __LINE__, "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
  }
  if (m_ErrBitsAllowedPerSector) {
    dbgprintf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsAllowedPerSector);
    if (m_SectorStructure == 0)
      dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
    else
      dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
  } else {
    dbgprintf("Error Bits Checking for Sector Disabled\n");
  }
  return 0;
}

// The checked form: SM_Clear then raises if the sequencer does not come out of reset with clear
// results.
void NANDHardwareAPI::RestoreHWDefaults() { Restore(true); }

void NANDHardwareAPI::Restore(bool checked) {
  if (!m_flashapi_p || !m_CtrlReg_p) return;  // never initialised: nothing was changed
  // Without a known board the wait-state restore would raise.
  if (!checked && (!LM_Phapi::m_initialized || theLM_Phapi.BoardTypeGet() == 0)) return;
  // Legacy mode, the host option and mode bit 0x100 are put back on every engine; the sequencer
  // part follows only on accelerated ones.
  theLM_Phapi.SetNandLegacyMode(false);
  theLM_Phapi.SetFPGAAccessWS(-1);
  m_flashapi_p->HWOptionSet(0);
  m_ModeReg_p.clr(0x100);
  if (m_bSpeedUp) {
    // Masks and multiplexers go back to 0 before the sequencer reset. The mask members keep their
    // values, so SM_SetSwitchMask can load them again.
    SM_ResetSwitchMask();
    if (checked)
      SM_Clear();
    else
      SequencerResetPulse();
  }
}

// True for 0xF110 and 0xF111 from revision 6 and for 0xF116 at any revision. SM_InitNandParameters
// only logs a warning about a requested delay on the others.
bool NANDHardwareAPI::HasBusyWaitReg() const {
  return ((m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6) || m_FPGAVersion == 0xF116;
}

// --- pins and cycles ------------------------------------------------------------

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
  // The pin numbers are kept, then turned into control register bits for ALE and CLE and into
  // switch masks. The masks are only stored here; SM_SetSwitchMask writes them to the registers.
  m_pinCE = ce;
  m_pinWE = we;
  m_pinOE = oe;
  m_pinALE = ale;
  m_pinCLE = cle;
  // Bits are only ORed in below, so a second call must start from zero or it would keep the lines
  // of the previous wiring.
  m_SwitchMask2 = 0;
  m_SwitchMask3 = 0;
  // The pin-function register belongs to the sequencer; standard engines
  // have none.
  if (m_bSpeedUp) m_SM_PIN_FUNC_REG.wr(0);
  m_flashapi_p->PinConfigInit(16);

  if (m_bLegacy) {
    // Legacy wiring is fixed. The pins 0xA4-0xA7 are 164-167, bits 4-7 by the rule of
    // GetAdxRegValue, which is where CLE 0x10, ALE 0x20 and the mask 0xF0 come from.
    if (we != 0xA6 || oe != 0xA7 || ale != 0xA5 || cle != 0xA4) Raise(32, __LINE__, "%s", "");
    theLM_Phapi.SetNandLegacyMode(true);
    m_LegacyReg_p.set(0xF);
    m_LegacyReg_p.set(0x30);
    m_LegacyReg_p.clr(0xC0);
    m_LegacyReg2_p.clr(0x3);
    m_CleBit = 0x10;
    m_AleBit = 0x20;
    // Stays set until Restore clears it.
    m_ModeReg_p.set(0x100);
    m_SwitchMask2 = 0xF0;
    m_SwitchMask3 = 0;
  } else {
    uint32_t pinFunc = 0;
    // OE on pin 5 or 9 is marked by bit 0 of mask 3. Pin 0xBB is 187, bit 27 by the rule of
    // GetAdxRegValue, hence 0x08000000 in mask 2.
    if (oe == 5 || oe == 9) {
      m_SwitchMask3 |= 1;
    } else if (oe == 0xBB) {
      // Clears bits 0-11 before selecting 0x800. This has to come before the WE step, whose 0x100
      // lies in the cleared range.
      m_PinSelReg_p.wr(static_cast<uint16_t>(m_PinSelReg_p.rd() & 0xF000));
      m_PinSelReg_p.set(0x800);
      m_SwitchMask2 |= 0x08000000u;
      pinFunc |= 0x00400000u;
    } else {
      Raise(33, __LINE__, "unsupported setting for OE pin");
    }
    if (we == 6 || we == 10) {
      m_SwitchMask3 |= 2;
    } else if (we == 0xBA) {
      // Keeps bits 10-15, so the 0x800 chosen for OE just before survives.
      m_PinSelReg_p.wr(static_cast<uint16_t>(m_PinSelReg_p.rd() & 0xFC00));
      m_PinSelReg_p.set(0x100);
      m_SwitchMask2 |= 0x04000000u;
    } else {
      Raise(33, __LINE__, "unsupported setting for WE pin");
    }
    // A standard engine takes ALE and CLE on any pin from 160 to 191. The sequencer knows only the
    // few pins listed in the other branch, some of which also need a pin-function bit.
    if (!m_bSpeedUp) {
      m_AleBit = GetAdxRegValue(ale);
      if (!m_AleBit) Raise(33, __LINE__, "unsupported setting for ALE pin");
      m_CleBit = GetAdxRegValue(cle);
      if (!m_CleBit) Raise(33, __LINE__, "unsupported setting for CLE pin");
    } else {
      // The constants agree with GetAdxRegValue: 0xB2 is 178, bit 18, so 0x40000, and 0xBC is 188,
      // bit 28, so 0x10000000.
      if (ale == 0xB2) {
        m_AleBit = 0x40000;
      } else if (ale == 0xBC) {
        m_AleBit = 0x10000000;
        pinFunc |= 0x02000000;
      } else if (ale == 0xBE) {
        m_AleBit = 0x40000000;
        pinFunc |= 0x20000000;
      } else {
        Raise(33, __LINE__, "unsupported setting for ALE pin");
      }
      if (cle == 0xB1) {
        m_CleBit = 0x20000;
      } else if (cle == 0xBD) {
        m_CleBit = 0x20000000;
        pinFunc |= 0x0C000000;
      } else {
        Raise(33, __LINE__, "unsupported setting for CLE pin");
      }
      // The register was zeroed at the top of the method, so after this it holds exactly the bits
      // collected here.
      m_SM_PIN_FUNC_REG.set(pinFunc);
    }
    m_SwitchMask2 |= m_AleBit | m_CleBit;
    m_flashapi_p->PinModeSet(static_cast<int>(ale), 1, 0);
    m_flashapi_p->PinModeSet(static_cast<int>(cle), 1, 0);
    m_flashapi_p->PinModeSet(static_cast<int>(ce), 1, 1);
    m_flashapi_p->PinModeSet(static_cast<int>(we), 4, 1);
    m_flashapi_p->PinModeSet(static_cast<int>(oe), 4, 1);
  }
  // Both latch lines end low, so a following bus cycle is a data cycle until SetCLE, SetALE or a
  // write method raises one.
  m_CtrlReg_p.clr(m_CleBit);
  m_CtrlReg_p.clr(m_AleBit);
}

// In legacy mode pin 8 is driven through the low four control bits, one per DUT. Low reaches the
// active DUTs only, high reaches all four: with mask 0x5, low clears bits 0 and 2 while high sets
// bits 0-3.
void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
  if (m_bLegacy && pin == 8) {
    if (level == 0)
      m_CtrlReg_p.clr(ActiveDUTMaskGet() & 0xFu);
    else if (level == 1)
      m_CtrlReg_p.set(0xFu);
    else
      Raise(553, __LINE__, "%s", "");
    return;
  }
  m_flashapi_p->PinLevelSet(static_cast<int>(pin), static_cast<int>(level), 0, 0);
}

// Holds the line across several cycles, whereas CommandWrite raises and lowers it around one. The
// bit is 0 until InitPins has run.
void NANDHardwareAPI::SetCLE(bool on) {
  if (on)
    m_CtrlReg_p.set(m_CleBit);
  else
    m_CtrlReg_p.clr(m_CleBit);
}

void NANDHardwareAPI::SetALE(bool on) {
  if (on)
    m_CtrlReg_p.set(m_AleBit);
  else
    m_CtrlReg_p.clr(m_AleBit);
}

// The gang write is the bus cycle. It has to fall between the two changes of CLE, or the devices
// would take the byte as data.
void NANDHardwareAPI::CommandWrite(uint8_t cmd) {
  m_CtrlReg_p.set(m_CleBit);
  m_GangData_p.wr(cmd);
  m_CtrlReg_p.clr(m_CleBit);
}

// Sends each DUT its own address byte in a single cycle. With the override register at all ones,
// the per-DUT registers supply the value, so the 0 in the gang write only triggers the cycle. The
// old override comes back afterwards; otherwise later gang writes would still be overridden.
void NANDHardwareAPI::AddrWriteSet(const unsigned short addr[4]) {
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n].wr(addr[n]);
  const uint16_t saved = m_DutOverrideReg_p.rd();
  m_DutOverrideReg_p.wr(0xFFFF);
  m_CtrlReg_p.set(m_AleBit);
  m_GangData_p.wr(0);
  m_CtrlReg_p.clr(m_AleBit);
  m_DutOverrideReg_p.wr(saved);
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n].wr(0);
}

// The same scheme as AddrWriteSet without ALE, so the devices take the values as data.
void NANDHardwareAPI::DutDataWriteSet(const unsigned short data[4]) {
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n].wr(data[n]);
  const uint16_t saved = m_DutOverrideReg_p.rd();
  m_DutOverrideReg_p.wr(0xFFFF);
  m_GangData_p.wr(0);
  m_DutOverrideReg_p.wr(saved);
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n].wr(0);
}

// Has an effect in legacy mode only. Without drive, the gang read is made for its bus cycle and
// the value is dropped.
void NANDHardwareAPI::SetDataPins(unsigned short value, bool drive) {
  if (!m_bLegacy) return;
  m_CtrlReg_p.set(0x40);
  m_LegacyReg_p.set(0x40);
  if (drive)
    m_GangData_p.wr(value);
  else
    (void)m_GangData_p.rd();
  m_LegacyReg_p.clr(0x40);
}

// The port is read in 16-bit units, so words go through a small buffer and the low byte of each is
// kept. For n = 150 the rounds are 64, 64 and 22; for n = 0 nothing is read.
void NANDHardwareAPI::SingleReadBuff8(unsigned char* out, uint32_t n) {
  uint16_t chunk[64];
  while (n) {
    uint32_t k = n < 64 ? n : 64;
    regs::rd16_rep(m_SingleData_p.addr, chunk, k);
    for (uint32_t i = 0; i < k; ++i) out[i] = static_cast<unsigned char>(chunk[i]);
    out += k;
    n -= k;
  }
}

void NANDHardwareAPI::SingleReadBuff16(unsigned short* out, uint32_t n) { regs::rd16_rep(m_SingleData_p.addr, out, n); }

// Fetches the per-DUT read registers, the same ones CompareCounting consults straight after a gang
// read.
void NANDHardwareAPI::DutReadGetAll(unsigned short out[4]) {
  for (int n = 0; n < 4; ++n) out[n] = m_DutReadReg_p[n].rd();
}

// Compares one read cycle with a different expected value for each DUT. Mode bit 0x8 is set for
// that one gang read, and the mode is put back exactly as found.
uint16_t NANDHardwareAPI::DutCompareRead(const unsigned short expected[4]) {
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n].wr(expected[n]);
  const uint16_t mode = m_ModeReg_p.rd();
  m_ModeReg_p.wr(static_cast<uint16_t>(mode | 0x8));
  const uint16_t flags = m_GangData_p.rd();
  m_ModeReg_p.wr(mode);
  for (int n = 0; n < 4; ++n) m_DutDataReg_p[n].wr(0);
  return flags;
}

// --- CPU data transfer ---------------------------------------------------------

void NANDHardwareAPI::DataWriteBuff8(const unsigned char* buf, uint32_t n) {
  // Each byte is widened to a 16-bit word with a zero upper half, because the port is written in
  // 16-bit units.
  uint16_t chunk[64];
  while (n) {
    uint32_t k = n < 64 ? n : 64;
    for (uint32_t i = 0; i < k; ++i) chunk[i] = buf[i];
    regs::wr16_rep(m_GangData_p.addr, chunk, k);
    buf += k;
    n -= k;
  }
}

void NANDHardwareAPI::DataWriteBuff16(const unsigned short* buf, uint32_t n) {
  regs::wr16_rep(m_GangData_p.addr, buf, n);
}

// Loads the expected value, then makes the gang read that returns the mismatch flags. Flags are
// ORed over the run, so the result says which DUTs differed somewhere, but not where or how often.
template <class T>
uint16_t NANDHardwareAPI::ComparePlain(const T* buf, uint32_t n) {
  uint16_t r = 0;
  for (uint32_t i = 0; i < n; ++i) {
    m_CompareData_p.wr(buf[i]);
    r = static_cast<uint16_t>(r | m_GangData_p.rd());
  }
  return r;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const unsigned char* buf, uint32_t n) { return ComparePlain(buf, n); }

uint16_t NANDHardwareAPI::DataCompareBuff16(const unsigned short* buf, uint32_t n) { return ComparePlain(buf, n); }

// The first excess is packed as index | count << 24: the count must fit 8
// bits and the index 24.
void NANDHardwareAPI::CheckAllowance(int allowed, uint32_t n, uint32_t first[4]) {
  // Counting stops once a DUT is over its allowance, so the largest count is the allowance plus 16
  // bits of one word: 239 + 16 = 255.
  if (allowed < 0 || allowed > kMaxPackedAllowance)
    Raise(553, __LINE__, "bit-error allowance %d per page is out of range (0-%d)", allowed, kMaxPackedAllowance);
  // The length limit matters only when positions are recorded; without the array, longer compares
  // are accepted.
  if (first && n > 0xFFFFFFu) Raise(39, __LINE__, "compare of %u words is too long to record positions", n);
  if (first)
    for (int d = 0; d < 4; ++d) first[d] = 0;
}

// Bits are counted only for DUTs that mismatched in a cycle, and only until
// a DUT has exceeded the allowance.
template <class T>
uint16_t NANDHardwareAPI::CompareCounting(const T* buf, uint32_t n, int allowed, uint32_t first[4],
                                          uint32_t bitMask) {
  // Bad arguments raise here, before the first bus cycle.
  CheckAllowance(allowed, n, first);
  int c[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t exp = buf[i];
    m_CompareData_p.wr(exp);
    const uint16_t flags = m_GangData_p.rd();
    // The usual case costs one write and one read; the per-DUT registers are read only after a
    // mismatch.
    if (!flags) continue;
    for (int d = 0; d < 4; ++d) {
      // Skipping a DUT that is already over the allowance also protects its recorded position from
      // being overwritten.
      if (!(flags & (1u << d)) || c[d] > allowed) continue;
      // Expected 0xF0 and read 0xF3 differ in 0x03, two bits. With an allowance of 1 at index 5,
      // the count goes from 0 to 2 and first[d] becomes 0x02000005.
      c[d] += BitCount((exp ^ m_DutReadReg_p[d].rd()) & bitMask);
      if (first && c[d] > allowed) first[d] = i | static_cast<uint32_t>(c[d]) << 24;
    }
  }
  uint16_t r = 0;
  // A DUT with mismatches within its allowance is not reported, so 0 means "within limits", not
  // "identical".
  for (int d = 0; d < 4; ++d)
    if (c[d] > allowed) r = static_cast<uint16_t>(r | (1u << d));
  return r;
}

// The mask 0xFF keeps the upper half of the 16-bit read register out of the count for 8-bit
// devices.
uint16_t NANDHardwareAPI::DataCompareBuff8(const unsigned char* buf, uint32_t n, int allowed, uint32_t first[4]) {
  return CompareCounting(buf, n, allowed, first, 0xFFu);
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const unsigned short* buf, uint32_t n, int allowed,
                                            uint32_t first[4]) {
  return CompareCounting(buf, n, allowed, first, 0xFFFFu);
}

// --- accelerated page engine ------------------------------------------------------

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* p) {
  // Builds one configuration word. Five address bytes, a two-byte read command, 8-bit data and 3
  // wait states give 5 | 0x10 | 0x300 | 0x3000 = 0x3315. Bit 0x20 is not part of it, so
  // SM_SetInterleavedVerify has to be called after this method.
  m_SwitchMask1 = 0;
  uint32_t config = p->NumAddrBytes & 7;
  if (p->TwoByteReadCmd) config |= 0x10;
  if (p->DataWidth == 8) {
    m_DataWidth = 8;
    m_SwitchMask1 = 0xFF;
    config |= 0x300;
    m_SecondBufStart = m_FPGARevision >= 4 ? 0x4000 : 0x1000;
    // Counted in device words: 0x2400 bytes here are the 0x1200 words of the 16-bit case.
    // StartSequencer writes it as the start of the second buffer.
    m_ZfSecondBufOffset = 0x2400;
  } else if (p->DataWidth == 16) {
    m_DataWidth = 16;
    m_SwitchMask1 = 0xFFFF;
    config |= 0x400;
    m_SecondBufStart = m_FPGARevision >= 4 ? 0x1000 : 0x800;
    m_ZfSecondBufOffset = 0x1200;
  } else {
    Raise(32, __LINE__, "unsupported data width");
  }
  config |= (p->WaitStates << 12) & 0x7000;
  SM_COUNT_REG.wr(config);
  m_FPGA_BRAM_p.wr(0);  // a dummy access before the read-back
  if (SM_COUNT_REG.rd() != config) Raise(32, __LINE__, "SM_COUNT_REG verify fail");
  // Only the low 16 bits of the page size are used. StartSequencer later rewrites the whole
  // register with the count of each operation.
  const uint32_t size = p->PageSize & 0xFFFF;
  m_SM_START_ADDR_REG.wr(size);
  m_FPGA_BRAM_p.wr(0);
  if (m_SM_START_ADDR_REG.rd() != size) Raise(32, __LINE__, "m_SM_START_ADDR_REG verify fail");
  // The log shows values read back from the hardware rather than the caller's parameters.
  const uint32_t cnt = SM_COUNT_REG.rd();
  dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
            static_cast<int>(m_SM_START_ADDR_REG.rd() & 0xFFFF), static_cast<int>(cnt & 7),
            static_cast<int>((cnt >> 4) & 1), static_cast<int>((cnt >> 12) & 7));
  if (HasBusyWaitReg()) {
    // 48 clocks make one microsecond at 48 MHz, so a delay of 10 us is written as 480.
    m_SM_BUSYWAIT_REG.wr(p->uSdelayBusyPoll * 48);
    dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", static_cast<int>(m_SM_BUSYWAIT_REG.rd()));
  } else if (p->uSdelayBusyPoll) {
    dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
              static_cast<int>(p->uSdelayBusyPoll));
  }
}

// Zeroes the sequencer registers and reads them back, raising if one keeps a value. SM_Clear in
// between adds its own checks on the control and result registers.
void NANDHardwareAPI::SetFPGADefaults() {
  SM_COUNT_REG.wr(0);
  m_SM_START_ADDR_REG.wr(0);
  m_SM_SWITCH_MASK1_REG.wr(0);
  m_SM_SWITCH_MASK2_REG.wr(0);
  m_SM_SWITCH_MASK3_REG.wr(0);
  m_SM_START_ADDR_REG.wr(0);
  m_SM_PIN_FUNC_REG.wr(0);
  SM_Clear();
  // ExtPinEnable raises on an engine without these pins, hence the test first.
  if (IsDUTSpecificCESupported()) ExtPinEnable(false);
  if (SM_COUNT_REG.rd() || m_SM_START_ADDR_REG.rd() || m_SM_SWITCH_MASK1_REG.rd() || m_SM_SWITCH_MASK2_REG.rd() ||
      m_SM_SWITCH_MASK3_REG.rd() || m_SM_PIN_FUNC_REG.rd())
    Raise(32, __LINE__, "SetFPGADefaults: Register reset fail");
}

// Resets without judging the outcome, so Restore can use it from the destructor; SM_Clear adds the
// checks.
void NANDHardwareAPI::SequencerResetPulse() {
  m_SM_CTRL_REG.set(SM_RESET);
  // Hold the reset for at least one tick of the CPM timer.
  const regs::Reg16 timer((regs::immr() & 0xFFFF0000u) + kCpmTimer1);
  const uint16_t t0 = timer.rd();
  uint32_t i = 0;
  // Waits for any change of the counter, which also works when it wraps. The poll limit keeps a
  // stopped timer from hanging the module.
  while (timer.rd() == t0 && ++i < kTimerPollsMax) {
  }
  if (i >= kTimerPollsMax) dbgprintf("Clear: CPM timer does not advance\n");
  // Writing 0 drops the reset bit together with every other control bit, the input selection
  // included.
  m_SM_CTRL_REG.wr(0);
  m_SM_START_ADDR_REG.wr(0);
}

// A sequencer still busy is reported before the general test for a nonzero register, so the
// message names the more specific cause. The two result registers must also read 0 after a reset.
void NANDHardwareAPI::SM_Clear() {
  SequencerResetPulse();
  const uint32_t ctrl = m_SM_CTRL_REG.rd();
  if (ctrl & SM_BUSY) Raise(32, __LINE__, "Clear: SM busy fail");
  if (ctrl) Raise(32, __LINE__, "Clear: SM reset failed");
  if (SM_COMP_Q_REG.rd()) Raise(32, __LINE__, "Clear: Compare result reset failed");
  if (m_SM_BITERR_REG.rd()) Raise(32, __LINE__, "Clear: BitError result reset failed");
}

// Each set holds five address words, the second starting at word 8. Word 2 of the second set goes
// to byte offset 4 * (8 + 2) = 40.
void NANDHardwareAPI::SM_SetNandAddr(const uint32_t addr[5], bool second) {
  const uint32_t base = second ? 8 : 0;
  for (uint32_t i = 0; i < 5; ++i) m_FPGA_BRAM2_p.at(4 * (base + i)).wr(addr[i]);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
  if (on)
    SM_COUNT_REG.set(0x20);
  else
    SM_COUNT_REG.clr(0x20);
}

// Mask 1 comes from SM_InitNandParameters and masks 2 and 3 from InitPins, so both have to run
// before this.
void NANDHardwareAPI::SM_SetSwitchMask(int bramMux, int inputSel) {
  m_SM_SWITCH_MASK1_REG.wr(m_SwitchMask1);
  m_SM_SWITCH_MASK2_REG.wr(m_SwitchMask2);
  m_SM_SWITCH_MASK3_REG.wr(m_SwitchMask3);
  ZF_DataInputSel(inputSel);
  ZF_SetBRAM_Mux(bramMux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
  m_SM_SWITCH_MASK1_REG.wr(0);
  m_SM_SWITCH_MASK2_REG.wr(0);
  m_SM_SWITCH_MASK3_REG.wr(0);
  ZF_DataInputSel(0);
  ZF_SetBRAM_Mux(0);
}

regs::Reg32 NANDHardwareAPI::DataBuffer(bool second) const {
  // From revision 4 on, and on stream engines, the second buffer is a RAM of its own. Older
  // engines use the part of the first RAM from offset 0x1000, which is why DataBufferBytes gives
  // them only 0x1000 bytes per buffer.
  if (!second) return m_FPGA_BRAM_p;
  if (m_FPGARevision >= 4 || IsZfEngine()) return m_FPGA_BRAM3_p;
  return m_FPGA_BRAM_p.at(0x1000);
}

// Both buffers are of equal size, so the argument is not used.
uint32_t NANDHardwareAPI::DataBufferBytes(bool) const {
  if (IsZfEngine()) return ZF_PAGE_RAM_SIZE / 2;
  return m_FPGARevision >= 4 ? 0x2000 : 0x1000;
}

void NANDHardwareAPI::CopyData2BRAM(const unsigned char* src, bool second, uint32_t nBytes) {
  if (nBytes > DataBufferBytes(second))
    Raise(39, __LINE__, "CopyData2BRAM: %u bytes do not fit the %u-byte data buffer", nBytes,
          DataBufferBytes(second));
  // Bytes are put together most significant first, so 12 34 56 78 becomes 0x12345678 whatever the
  // CPU's byte order or the alignment of src.
  const regs::addr_t base = DataBuffer(second).addr;
  const uint32_t whole = nBytes / 4;
  for (uint32_t w = 0; w < whole; ++w, src += 4)
    regs::wr32(base + 4 * w, static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
                                 static_cast<uint32_t>(src[2]) << 8 | src[3]);
  if (nBytes % 4) {
    // Pad the last word rather than read past the caller's buffer.
    uint32_t v = 0;
    // Two left-over bytes AB CD give 0xABCDFFFF. In NAND flash, 0xFF leaves the cells as erased,
    // so the padding programs nothing.
    for (uint32_t k = 0; k < 4; ++k) v = v << 8 | (k < nBytes % 4 ? src[k] : 0xFFu);
    regs::wr32(base + 4 * whole, v);
  }
}

// The start bit comes last because the sequencer needs its count and buffer start first. For 0x840
// bytes from the second buffer with m_SecondBufStart at 0x4000, the register gets 0x60000840. It
// returns at once; SM_ProgData_GetResult or SM_VerData_GetResult does the waiting.
void NANDHardwareAPI::StartSequencer(uint32_t n, bool second, uint32_t startBit) {
  uint32_t start = n & 0xFFFF;
  if (second) start |= SM_SECOND_SET | m_SecondBufStart << 16;
  m_SM_START_ADDR_REG.wr(start);
  if (IsZfEngine()) m_ZfStartReg_p.wr(second ? m_ZfSecondBufOffset : 0);
  m_SM_CTRL_REG.set(startBit);
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t n, bool second) { StartSequencer(n, second, SM_START_PROG); }

// The 0 says only that the compare was started; mismatches come from SM_VerData_GetResult.
int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t n, bool second, bool startA) {
  StartSequencer(n, second, startA ? SM_START_COMP_A : SM_START_COMP_B);
  return 0;
}

// Returns 0 once the low eight control bits are clear. After a timeout, the DUT bits 4-7 are
// copied into both halves: a register value of 0x50 gives 0x55. If the sequencer itself is still
// busy, the result is 0xFF for all.
unsigned char NANDHardwareAPI::SM_ProgData_GetResult() {
  // Only the wait: whether a page programmed is in each device's status.
  uint32_t v = 0;
  for (uint32_t i = 0; i < kProgPolls; ++i) {
    v = m_SM_CTRL_REG.rd();
    if (!(v & 0xFF)) return 0;
  }
  uint32_t code;
  const uint32_t m = (v >> 4) & 0xF;
  if (v & SM_BUSY) {
    dbgprintf("ProgData_GetResult: SM timeout\n");
    code = 0xFF;
  } else if (m) {
    dbgprintf("ProgData_GetResult: DUT timeout, mask 0x%X\n", m);
    code = m | m << 4;
  } else {
    dbgprintf("ProgData_GetResult: unexpected failure \n");
    code = 0xFF;
  }
  // Pulses the reset so that the next operation does not meet a sequencer still stuck in this one.
  m_SM_CTRL_REG.set(SM_RESET);
  m_SM_CTRL_REG.clr(SM_RESET);
  return static_cast<unsigned char>(code);
}

// Combines two sources: the compare result register, and after a timeout the same DUT mask that
// SM_ProgData_GetResult builds. A DUT that timed out therefore counts as failed even without a
// recorded mismatch.
unsigned char NANDHardwareAPI::SM_VerData_GetResult() {
  uint32_t v = 0;
  bool done = false;
  for (uint32_t i = 0; i < kVerPolls; ++i) {
    v = m_SM_CTRL_REG.rd();
    if (!(v & 0xFF)) {
      done = true;
      break;
    }
  }
  uint32_t r = 0;
  if (!done) {
    const uint32_t m = (v >> 4) & 0xF;
    if (v & SM_BUSY) {
      dbgprintf("VerData_GetResult: SM timeout\n");
      r = 0xFF;
    } else if (m) {
      dbgprintf("VerData_GetResult: DUT timeout, mask 0x%X\n", m);
      r = m | m << 4;
    } else {
      dbgprintf("VerData_GetResult: unexpected failure \n");
      r = 0xFF;
    }
    // Read before the reset, which clears the compare result; mismatches found before the timeout
    // would be lost otherwise.
    r |= SM_COMP_Q_REG.rd();
    m_SM_CTRL_REG.set(SM_RESET);
    m_SM_CTRL_REG.clr(SM_RESET);
  }
  r |= SM_COMP_Q_REG.rd();
  // The result is narrowed to 8 bits below, so higher bits are raised as an error instead of being
  // dropped.
  if (r > 0xFF) {
    dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", r);
    Raise(32, __LINE__, "VerData_GetResult: invalid SM_COMP_Q_REG");
  }
  return static_cast<unsigned char>(r);
}

// --- Zephyr-Feed stream engine ----------------------------------------------------

bool NANDHardwareAPI::IsZFSupported() const { return m_ZFRevision >= 2 || m_FPGAVersion == 0xF117; }

// The value fills the top two bits, so 2 becomes 0x80000000; the other stream control bits keep
// their state.
void NANDHardwareAPI::ZF_SetBRAM_Mux(int mux) {
  if (mux != 0 && mux != 2) Raise(32, __LINE__, "assert failed: false");
  m_ZfStreamCtlReg_p.wr((m_ZfStreamCtlReg_p.rd() & ~ZF_MUX_MASK) | static_cast<uint32_t>(mux) << 30);
}

void NANDHardwareAPI::ZF_DataInputSel(int sel) {
  if (sel != 0 && sel != 1) Raise(32, __LINE__, "assert failed: false");
  if (sel)
    m_SM_CTRL_REG.set(SM_INPUT_SEL);
  else
    m_SM_CTRL_REG.clr(SM_INPUT_SEL);
}

void NANDHardwareAPI::ZF_StartOp(DEV_OP_E op, uint32_t count, uint32_t pageRamAddr, bool startA, bool setLength,
                                 bool secondSet) {
  // Refuses to start over a running operation, a test StartSequencer does not make.
  if (m_SM_CTRL_REG.rd() & SM_BUSY) Raise(32, __LINE__, "ZF_StartOp: SM is busy!");
  if (setLength) {
    // count is in device words, the stream lengths in bytes: 1056 words of a 16-bit device are
    // 2112 bytes.
    const uint32_t n = m_DataWidth == 16 ? count * 2 : count;
    m_ZfStreamLen1Reg_p.wr(n);
    m_ZfStreamLen2Reg_p.wr(n);
  }
  m_SM_START_ADDR_REG.wr((count & 0xFFFF) | (secondSet ? SM_SECOND_SET : 0));
  // An address past the end of the page RAM wraps to its start. It is then halved for 16-bit
  // devices, because the start register counts device words.
  uint32_t start = pageRamAddr % ZF_PAGE_RAM_SIZE;
  if (m_DataWidth == 16) start /= 2;
  m_ZfStartReg_p.wr(start);
  // With any other operation no start bit is set, though the registers above have been written.
  if (op == PROGRAM)
    m_SM_CTRL_REG.set(SM_START_PROG);
  else if (op == VERIFY || op == BLANK_CHECK)
    m_SM_CTRL_REG.set(startA ? SM_START_COMP_A : SM_START_COMP_B);
}

void NANDHardwareAPI::ZF_CopyBRAMBuffer(unsigned char* dst, uint32_t nBytes, uint32_t byteAddr, bool setLength) {
  // The copy works in whole 32-bit words, so both length and address have to be multiples of 4.
  if (nBytes % 4) Raise(32, __LINE__, "assert failed: (nBytes%%4)==0");
  if (byteAddr % 4) Raise(32, __LINE__, "assert failed: (byte_addr%%4)==0");
  if (setLength) {
    m_ZfStreamLen1Reg_p.wr(nBytes);
    m_ZfStreamLen2Reg_p.wr(nBytes);
  }
  for (uint32_t i = 0; i < nBytes; i += 4) {
    // Wrapping inside the loop lets one copy run over the end of the page RAM and go on at its
    // beginning.
    byteAddr %= ZF_PAGE_RAM_SIZE;
    const uint32_t v = regs::rd32(kZfPageRam + byteAddr);
    dst[i] = static_cast<unsigned char>(v >> 24);
    dst[i + 1] = static_cast<unsigned char>(v >> 16);
    dst[i + 2] = static_cast<unsigned char>(v >> 8);
    dst[i + 3] = static_cast<unsigned char>(v);
    byteAddr += 4;
  }
}

// Raises if the stream stays busy for all polls or ends with an error bit. The error bits are
// taken from the same read that showed it idle.
void NANDHardwareAPI::SD_MassStorageWaitDone() {
  uint32_t v = 0;
  bool idle = false;
  for (uint32_t i = 0; i < kStreamPolls; ++i) {
    v = m_ZfStreamCtlReg_p.rd();
    if (!(v & ZF_BUSY)) {
      idle = true;
      break;
    }
  }
  if (!idle) Raise(553, __LINE__, "%s", "");
  if (v & ZF_ERR1) Raise(553, __LINE__, "%s", "");
  if (v & ZF_ERR2) Raise(553, __LINE__, "%s", "");
  if (v & ZF_ERR3) Raise(553, __LINE__, "%s", "");
}

// The count goes into a 6-bit field as n - 1; anything else would spill into
// the multiplexer bits.
void NANDHardwareAPI::StreamPagesCheck(int n, const char* op) {
  // 64 pages give 63 << 24 = 0x3F000000, which just fills the field; 65 would give 0x40000000, a
  // multiplexer bit.
  if (n < 1 || n > 64) Raise(39, __LINE__, "%s: stream page count %d is outside 1-64", op, n);
}

void NANDHardwareAPI::SD_MassStorageLoad(int n) {
  StreamPagesCheck(n, "SD_MassStorageLoad");
  const uint32_t v = m_ZfStreamCtlReg_p.rd();
  if (v & ZF_BUSY) Raise(553, __LINE__, "%s", "");
  // Page count and load bit go out in one write, so the load starts with the new count.
  m_ZfStreamCtlReg_p.wr((v & ~ZF_PAGES_MASK) | static_cast<uint32_t>(n - 1) << 24 | ZF_LOAD);
}

// The argument's type picks the overload: true selects the second buffer, while the integer 1 asks
// for one page. This form leaves the page count as it was.
void NANDHardwareAPI::SD_MassStorageLoad(bool select) {
  const uint32_t v = m_ZfStreamCtlReg_p.rd();
  if (v & ZF_BUSY) Raise(553, __LINE__, "%s", "");
  m_ZfStreamCtlReg_p.wr((v & ~ZF_BUF_SEL) | (select ? ZF_BUF_SEL : 0) | ZF_LOAD);
}

// Changes the count without setting the load bit, so nothing starts here.
void NANDHardwareAPI::SD_MassStorageSetNumPages(int n) {
  StreamPagesCheck(n, "SD_MassStorageSetNumPages");
  m_ZfStreamCtlReg_p.wr((m_ZfStreamCtlReg_p.rd() & ~ZF_PAGES_MASK) | static_cast<uint32_t>(n - 1) << 24);
}

void NANDHardwareAPI::ZF_MassStorageSetBRAMAddr(uint32_t addr) {
  if (m_ZfStreamCtlReg_p.rd() & ZF_BUSY) Raise(553, __LINE__, "SM_BUSY\n");
  // The register takes twice the address. The read-back below ignores its low three bits, so addr
  // must be a multiple of 4: 6 would be written as 12, read as 8 and raise.
  m_ZfBramAddrReg_p.wr(2 * addr);
  for (int i = 0; i < 10; ++i)
    if (m_ZfStreamCtlReg_p.rd() & ZF_BUSY) Raise(553, __LINE__, "SM_BUSY: i=%03d\n", i);
  // This is not a wait: each of the 10000 reads has to show the address, so one that drifts after
  // the write is caught as well.
  for (int i = 0; i < 10000; ++i)
    if ((m_ZfBramAddrReg_p.rd() & ~7u) != 2 * addr) Raise(553, __LINE__, "i=%03d\n", i);
}

void NANDHardwareAPI::ZF_MassStorageSetAddrWrapMode(int on) {
  if (on)
    m_ZfStreamCtlReg_p.set(ZF_WRAP);
  else
    m_ZfStreamCtlReg_p.clr(ZF_WRAP);
}

unsigned char NANDHardwareAPI::ZF_MassStorageGetCurrentBRAMBuffer() {
  // Bit 14 is ZF_BUF_SEL, the bit that SD_MassStorageLoad(bool) sets or clears.
  return static_cast<unsigned char>((m_ZfStreamCtlReg_p.rd() >> 14) & 1);
}

// Turns address wrap off, drops the switch masks and sets the page count to 16, stored as 15.
void NANDHardwareAPI::ZF_Reset() {
  ZF_MassStorageSetAddrWrapMode(0);
  SM_ResetSwitchMask();
  SD_MassStorageSetNumPages(16);
}

// Does nothing on a standard engine. The bare pulse is used instead of SM_Clear, so a sequencer
// that stays busy does not raise here.
void NANDHardwareAPI::Idle() {
  if (!m_bSpeedUp) return;
  ZF_Reset();
  SequencerResetPulse();
}

// --- bit errors ---------------------------------------------------------------------

uint32_t NANDHardwareAPI::GetBitErrStatus(unsigned char perSector[][4], unsigned short mainBytes) {
  // The register holds one 8-bit count per DUT and is returned unchanged. perSector is filled only
  // when record RAM, an allowance and a table are all present. Counts are added to what the table
  // holds, so a caller wanting one page's figures has to clear it first.
  const uint32_t reg = m_SM_BITERR_REG.rd();
  if (!m_ErrBitBRAM_p || reg == 0 || m_ErrBitsAllowedPerSector == 0 || !perSector) return reg;
  const uint16_t active = ActiveDUTMaskGet();
  uint32_t sum = 0;
  for (int d = 0; d < 4; ++d)
    if (active & (1u << d)) sum += (reg >> (8 * d)) & 0xFF;
  if (sum == 0) return reg;
  dbgprintf("dwErrBRegValue = 0x%X\n", reg);
  const uint32_t bytesPerWord = m_DataWidth == 16 ? 2 : 1;
  uint32_t total = 0;
  for (uint32_t j = 0; j < 255; ++j) {
    const uint32_t rec = m_ErrBitBRAM_p.at(4 * j).rd();
    dbgprintf("ErrBRecord = 0x%X\n", rec);
    // The upper half is the position in device words, the low half four 4-bit counts. On an 8-bit
    // device 0x02100030 means byte 528 with three bad bits on DUT 1, which is sector 1 in the
    // continuous layout.
    const uint32_t b = (rec >> 16) * bytesPerWord;
    for (int d = 0; d < 4; ++d) {
      if (!(active & (1u << d))) continue;
      const uint32_t c = (rec >> (4 * d)) & 0xF;
      if (!c) continue;
      total += c;
      uint32_t s;
      // In the split layout, main and spare bytes of one sector lie apart. With 2048 main bytes,
      // byte 1030 is in sector 1030 / 512 = 2 and byte 2070 in sector 22 / 16 = 1.
      if (m_SectorStructure == 0)
        s = b / 528;
      else
        s = b < mainBytes ? b / 512 : (b - mainBytes) / 16;
      // Checked before the table is touched, since a position past its end would write outside the
      // array.
      if (s >= kBitErrSectors)
        Raise(553, __LINE__, "bit-error record at byte %u falls in sector %u; the table holds %d sectors", b, s,
              kBitErrSectors);
      // The entry is 8 bits wide, so the sum stops at 255 instead of wrapping to a small count.
      const uint32_t e = perSector[s][d] + c;
      perSector[s][d] = static_cast<unsigned char>(e > 0xFF ? 0xFF : e);
    }
    // Once the records explain the whole sum, the rest of the RAM is not read; at most 255 records
    // are looked at.
    if (total >= sum) break;
  }
  return reg;
}

// --- DUT-specific pins ----------------------------------------------------------------

void NANDHardwareAPI::ExtPinEnable(bool on) {
  if (!IsDUTSpecificCESupported()) Raise(32, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
  // Switching off clears only the enable bit; the levels in the pin register stay.
  if (!on) {
    m_ExtPinCfgReg_p.clr(0x4000);
    return;
  }
  struct Group {
    uint16_t enable;
    uint32_t bits;
  };
  // Each configuration bit stands for one pin and its four DUT lines. A configuration of 0x18
  // enables the first two groups and gives the mask 0xFF.
  static const Group groups[] = {{0x8, 0xFu},      {0x10, 0xF0u},     {0x20, 0xF00u},
                                 {0x40, 0xF000u},  {0x4, 0xF0000u},   {0x8000, 0xF00000u}};
  const uint16_t cfg = m_ExtPinCfgReg_p.rd();
  uint32_t mask = 0;
  for (const Group& g : groups)
    if (cfg & g.enable) mask |= g.bits;
  // The levels are loaded before the enable bit is set, so the lines of enabled groups start high.
  // In the other order they would briefly show whatever the register held.
  m_ExtPinReg_p.wr(mask);
  m_ExtPinCfgReg_p.set(0x4000);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char dutMask) {
  if (!IsDUTSpecificCESupported()) Raise(32, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
  // Finds the pin's group of four bits, one per DUT. Pin 226 with dutMask 0x3 gives 0x3 << 4 =
  // 0x30; pins 4 and 8 share a group.
  int shift;
  switch (pin) {
    case 225: shift = 0; break;
    case 226: shift = 4; break;
    case 227: shift = 8; break;
    case 228: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default: Raise(39, __LINE__, "%s", "");
  }
  const uint32_t bits = static_cast<uint32_t>(dutMask & 0xF) << shift;
  if (level == 0)
    m_ExtPinReg_p.clr(bits);
  else if (level == 1)
    m_ExtPinReg_p.set(bits);
  else
    Raise(39, __LINE__, "%s", "");
}

// --- self-tests --------------------------------------------------------------------------

void NANDHardwareAPI::FPGARegisterTest() {
  dbgprintf("FPGARegisterTest\n");
  const regs::Reg16 regs7[7] = {m_CompareData_p,    m_DutDataReg_p[0], m_DutDataReg_p[1], m_DutDataReg_p[2],
                                m_DutDataReg_p[3], m_DutOverrideReg_p, m_LegacyReg2_p};
  uint16_t saved[7];
  for (int i = 0; i < 7; ++i) saved[i] = regs7[i].rd();
  int code = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    for (int k = 0; k < 4; ++k) {
      // All seven registers are written before any is read, so a write that also changes another
      // register shows up. Shifting by k gives each register four different patterns per pass.
      for (int i = 0; i < 7; ++i) regs7[i].wr(g_regTestPattern[k + i]);
      for (int i = 0; i < 7; ++i) {
        const uint16_t got = regs7[i].rd();
        const uint16_t want = g_regTestPattern[k + i];
        // Only the low 8 bits of the last register, m_LegacyReg2_p, are compared.
        const bool bad = i == 6 ? (got & 0xFF) != (want & 0xFF) : got != want;
        // The code is the register's place in the list plus one. A later mismatch overwrites an
        // earlier one, so the last one found is reported.
        if (bad) code = i + 1;
      }
    }
    for (uint16_t& p : g_regTestPattern) ++p;
  }
  // The old contents go back before the error is raised, because Raise does not return.
  for (int i = 0; i < 7; ++i) regs7[i].wr(saved[i]);
  if (code) Raise(32, __LINE__, "FPGARegisterTest failed - code %d\n", code);
  FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
  dbgprintf("FPGATest_BRAM\n");
  const bool zf = IsZfEngine();
  const bool second = !zf && m_FPGARevision >= 4;
  // The 16384 bytes are 4096 words: 2048 for the first data buffer and, at index 2048, as many for
  // the second.
  const uint32_t bufBytes = zf ? ZF_PAGE_RAM_SIZE : 16384;
  const uint32_t zfWords = ZF_PAGE_RAM_SIZE / 4;
  auto* buf = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(bufBytes));
  if (!buf) Raise(545, __LINE__, "FPGATest_BRAM: no memory for the %u-byte test buffer", bufBytes);
  const uint32_t bufWords = bufBytes / 4;
  for (uint32_t k = 0; k < bufWords; ++k) buf[k] = kBramPattern[k % 8];

  int code = 0;
  // The value k * s depends on the address, so two addresses reaching the same cell show up once s
  // is above 0. The second buffer gets k * (s + 1), which differs from the first for every k above
  // 0, so mixing up the buffers shows too.
  for (uint32_t s = 0; s < 1000 && !code; ++s) {
    if (zf) {
      for (uint32_t k = 0; k < zfWords; ++k) m_FPGA_BRAM_p.at(4 * k).wr(k * s);
      for (uint32_t k = 0; k < zfWords; ++k)
        if (m_FPGA_BRAM_p.at(4 * k).rd() != k * s) code = 2;
    } else {
      for (uint32_t k = 0; k < 2048; ++k) m_FPGA_BRAM_p.at(4 * k).wr(k * s);
      if (second)
        for (uint32_t k = 0; k < 2048; ++k) m_FPGA_BRAM3_p.at(4 * k).wr(k * (s + 1));
      for (uint32_t k = 0; k < 2048; ++k)
        if (m_FPGA_BRAM_p.at(4 * k).rd() != k * s) code = 1;
      if (second)
        for (uint32_t k = 0; k < 2048; ++k)
          if (m_FPGA_BRAM3_p.at(4 * k).rd() != k * (s + 1)) code = 2;
    }
  }
  // The second part uses the bit patterns and is skipped if the first part failed. It also covers
  // the 16 words of the address RAM.
  for (int pass = 0; pass < 100 && !code; ++pass) {
    if (zf) {
      for (uint32_t k = 0; k < zfWords; ++k) m_FPGA_BRAM_p.at(4 * k).wr(buf[k]);
      for (uint32_t k = 0; k < zfWords; ++k)
        if (m_FPGA_BRAM_p.at(4 * k).rd() != buf[k]) code = 3;
    } else {
      for (uint32_t k = 0; k < 2048; ++k) m_FPGA_BRAM_p.at(4 * k).wr(buf[k]);
      for (uint32_t k = 0; k < 16; ++k) m_FPGA_BRAM2_p.at(4 * k).wr(buf[k]);
      if (second)
        for (uint32_t k = 0; k < 2048; ++k) m_FPGA_BRAM3_p.at(4 * k).wr(buf[2048 + k]);
      // Testing code in each loop stops at the first mismatch, so 50, 51 or 52 names the first RAM
      // that failed.
      for (uint32_t k = 0; k < 2048 && !code; ++k)
        if (m_FPGA_BRAM_p.at(4 * k).rd() != buf[k]) code = 50;
      for (uint32_t k = 0; k < 16 && !code; ++k)
        if (m_FPGA_BRAM2_p.at(4 * k).rd() != buf[k]) code = 51;
      if (second)
        for (uint32_t k = 0; k < 2048 && !code; ++k)
          if (m_FPGA_BRAM3_p.at(4 * k).rd() != buf[2048 + k]) code = 52;
    }
    // Random steps give each pass new data. The second limit keeps the loop inside the buffer when
    // it is smaller than 4096 words.
    for (uint32_t k = 0; k < 4096 && k < bufWords; ++k) buf[k] += static_cast<uint32_t>(std::rand());
  }

  const uint32_t dataWords = zf ? zfWords : 2048;
  // Leaves the RAMs at zero rather than with test data, after a failure as well.
  for (uint32_t k = 0; k < dataWords; ++k) m_FPGA_BRAM_p.at(4 * k).wr(0);
  for (uint32_t k = 0; k < 16; ++k) m_FPGA_BRAM2_p.at(4 * k).wr(0);
  if (second)
    for (uint32_t k = 0; k < 2048; ++k) m_FPGA_BRAM3_p.at(4 * k).wr(0);
  // Freed before the error is raised; after Raise there would be no chance to return the memory to
  // the host.
  m_flashapi_p->MemFree(buf);
  if (code) Raise(32, __LINE__, "Reset to solve: BRAM failed - code %d", code);
}
