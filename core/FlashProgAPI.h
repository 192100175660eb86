// The host programmer's API object as the module sees it. The host owns the
// object; the module calls its operations in the order of the host's table.
#pragma once
#include <cstdint>
#include "core/AlgorithmTypes.h"
#include "platform/regs.h"

// What ErrorRaise unwinds with. The host catches it at the boundary of every
// operation it calls; the module catches it only where it ends a list at the
// first missing setting.
struct HostError {
  uint32_t code;
  uint16_t line;
  char file[64];
  char msg[256];
};

class ProgAPI {
 public:
  virtual void PowerSupply1Set(uint16_t value, int apply) = 0;
  virtual void PowerSupply2Set(uint16_t value, int apply) = 0;
  virtual void PowerSupply3Set(uint16_t value, int apply) = 0;

 protected:
  ~ProgAPI() = default;
};

// ImageStreamCtl commands.
enum IMAGE_STREAM_CMD_E : int {
  STREAM_QUERY = 1,
  STREAM_END = 2,
  STREAM_SEEK = 3,
};

class FlashProgAPI : public ProgAPI {
 public:
  virtual void PinLevelSet(int pin, int level, int a, int b) = 0;
  virtual int SysEvtGet() = 0;  // non-zero: the user asked to stop
  virtual void PinModeSet(int pin, int mode, int level) = 0;
  virtual void DelayUs(uint32_t us) = 0;
  virtual void DelayMs(uint32_t ms) = 0;
  virtual regs::addr_t BaseAddrGet() = 0;
  virtual regs::addr_t GangSktBaseAddrGet() = 0;
  virtual regs::addr_t CompareBaseAddrGet() = 0;
  virtual regs::addr_t AuxBaseAddrGet() = 0;
  virtual const char* JobInfoStringGet(int index) = 0;
  virtual int SysParamGet(int index) = 0;  // 8: byte-lane order of 16-bit data
  virtual regs::addr_t SingleSktBaseAddrGet() = 0;
  virtual void PinConfigInit(int count) = 0;
  // Non-zero: the failing sockets are dropped and the job goes on; 0: fail.
  virtual int SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                               uint16_t data) = 0;
  // list 1: program/verify/read selection; list 0: erase selection.
  virtual int BlockEnableGet(int list, uint32_t block) = 0;
  virtual void BlockEnableSet(int list, uint32_t block, int on) = 0;
  virtual void HWOptionSet(int option) = 0;
  virtual void* MemAlloc(uint32_t bytes) = 0;
  virtual void MemFree(void* p) = 0;
  // Non-zero when the setting is present; *value untouched when absent.
  virtual int SFValueGet(const char* name, uint32_t* value) = 0;
  // Non-zero when the setting is present: *data is a host buffer holding its
  // bytes (release with MemFree); 0 when absent, *data untouched. The host
  // gives no length: each caller takes the fixed count or the text its format
  // names.
  virtual int SFDataGet(const char* name, void** data) = 0;
  virtual void EvtLogWrite(const char* line) = 0;
  virtual int PinExistChk(int pin) = 0;
  // Never returns.
  [[noreturn]] virtual void ErrorRaise(uint32_t code, uint16_t line, const char* file,
                                       const char* msg) = 0;
  virtual void SocketStateSet(int state, int socket) = 0;  // 1 on, 4 off
  virtual const uint32_t* CurrentOpGet() = 0;  // word 0: 3 program, 10 verify, 13 read
  virtual int SocketStateGet(int socket) = 0;  // 1: socket in the job
  virtual uint32_t WorkSpaceGet(void** out) = 0;
  virtual uint32_t ImageDataRead(uint32_t offset, void** buffer, uint32_t length) = 0;
  virtual void ReadPhaseSet(int phase) = 0;
  virtual regs::addr_t FPGARegPtrGet(int index) = 0;
  virtual void BBScanStateSet(int state) = 0;
  virtual void DevActiveSet(int active) = 0;
  virtual void BlockEnableCommit() = 0;
  virtual int JobTypeGet() = 0;  // 1: program job
  virtual int ImageStreamCtl(int cmd, int state[2], uint32_t pos[2], uint32_t aux[2]) = 0;

 protected:
  ~FlashProgAPI() = default;
};

// The job's image size in bytes, the host's job information 18: its leading
// decimal digits (0 without any).
inline uint64_t JobImageBytes(FlashProgAPI& api) {
  const char* text = api.JobInfoStringGet(18);
  uint64_t v = 0;
  for (const char* p = text ? text : ""; *p >= '0' && *p <= '9'; ++p) {
    if (v > (~0ull - 9) / 10) return ~0ull;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
  }
  return v;
}
