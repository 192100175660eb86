// The module's wrapper around the programmer hardware and the host object:
// FPGA control registers, board type, DUT masks, the aligned buffer that
// holds the large objects, and the event-log and error helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/AlgorithmTypes.h"
#include "core/FlashProgAPI.h"
#include "platform/regs.h"

class LM_Phapi {
 public:
  static constexpr uint32_t kAlignedBufSize = 14336;
  static constexpr int kAlignedBufMaxBlocks = 14;
  static constexpr int kMaxInitCallbacks = 10;

  // Chip-select registers of the controller's memory controller, as offsets
  // from the internal register block.
  static constexpr uint32_t kCsBase0 = 0x100;  // BR0; ORn = BRn + 4, 8 bytes apart
  static constexpr uint32_t kCsStride = 8;
  static constexpr uint32_t kFpgaCsBase = 0xFA400000u;

  LM_Phapi();

  void Initialize();

  uint16_t ActiveDUTMaskGet();
  uint16_t ActiveSocketMaskGet();
  bool ActiveReadDUTGet(uint16_t* dut);
  bool ActiveReadSocketGet(uint16_t* skt);
  uint16_t FPGAVerGet();
  void EnableHWByteSwap(bool on);
  void EnableAddressShift(bool on);
  void Set32BitAddressShift(int mode);
  void SetGNGWSBit(bool on);
  void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
  void ExceptionThrow(unsigned int code, unsigned short line, const char* file, const char* msg);
  void SetGangSktMode(unsigned short mask);
  void SetSingleSktMode(unsigned short dut);
  void ScopePinSet(bool on);
  regs::addr_t SingleSktBaseAddrGet() const { return m_singleData; }
  regs::addr_t GangSktBaseAddrGet() const { return m_gangData; }
  regs::addr_t CompareBaseAddrGet() const { return m_compare; }
  regs::addr_t AuxBaseAddrGet() const { return m_auxBase; }
  uint32_t ClockMS();
  void InitCallbackSet(void (*cb)());
  void SetFPGAAccessWS(int ws);
  void SetNandLegacyMode(bool on);

  void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, unsigned char dutMask,
                           unsigned long long address);
  void SocketFailStatusGet(int dut, AlgorithmTypes::DEV_OP_E& op, unsigned long long& address);
  void SocketFailStatusClear();

  bool EventLogDebug() const { return m_evtLogDebug; }
  int BoardTypeGet() const { return m_boardType; }
  int SavedWaitStatesGet() const { return m_savedWS; }

  static void* AlignedBufGet(unsigned int size);
  static void AlignedBufFree(void* p);
  static int AlignedBufBlocksGet();
  static void LMRegisterAPI(FlashProgAPI* api);

  static bool m_initialized;
  static FlashProgAPI* m_flashapi_p;

 private:
  struct FailStatus {
    AlgorithmTypes::DEV_OP_E op;
    unsigned long long address;
  };
  regs::Reg32 FpgaOptionReg() const;

  int m_savedWS;
  int m_boardType;
  regs::Reg16 m_dutCtrl;
  regs::Reg16 m_modeReg;
  regs::Reg32 m_oscCtrl;
  regs::Reg32 m_oscFreq;
  regs::Reg16 m_nandCfg;
  regs::Reg32 m_fpgaVer;
  regs::Reg16 m_scopePin;
  regs::addr_t m_singleData;
  regs::addr_t m_gangData;
  regs::addr_t m_compare;
  regs::addr_t m_auxBase;
  bool m_evtLogDebug;
  FailStatus m_failStatus[MAX_SOCKET_NUM];
  uint32_t m_lastClock;
  uint32_t m_clockOffsetMs;
};

extern LM_Phapi theLM_Phapi;

// Raises through the host's ErrorRaise; does not return.
[[noreturn]] void ExcErrorMsg(unsigned int code, unsigned short line, const char* file,
                              const char* msg);
void Post2EvtLog(const char* text);
int nb_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
unsigned short ActiveSocketMaskGet();
unsigned short ActiveDUTMaskGet();
void ScopePinSet(bool on);
regs::addr_t SingleSktBaseAddrGet();
regs::addr_t GangSktBaseAddrGet();
int SysEvtChk();

void AddMallocInfo(void* p, int line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();
size_t MallocInfoCount();

// The host object, after running Initialize if it has not run yet.
FlashProgAPI* LmHost();

// Raise a formatted error through the host (code, this line, this file).
[[noreturn]] void LmRaise(unsigned int code, unsigned short line, const char* file,
                          const char* fmt, ...) __attribute__((format(printf, 4, 5)));
