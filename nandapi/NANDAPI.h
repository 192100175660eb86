// Driver of the programmer's FPGA NAND engine: the layer between StdNand and
// the engine's registers. Up to four DUTs are worked in parallel: a write to
// the gang port is one bus cycle on every enabled DUT, a gang read returns a
// mismatch flag per DUT, and on the accelerated engines a sequencer moves
// whole pages between its BRAMs (or the Zephyr-Feed page RAM) and the DUTs.
//
// Calling order: CreateObj, Initialize; on an accelerated engine
// SetFPGADefaults then SM_InitNandParameters; InitPins (again before every
// power-up); then the cycles and page operations; DeleteObj at the end.
#pragma once
#include <cstdint>

#include "core/AlgorithmTypes.h"
#include "core/FlashProgAPI.h"
#include "platform/regs.h"

// Page geometry for the sequencer (filled by StdNand).
struct NAND_API_PARMS {
  uint32_t PageSize;      // bus words per page, main plus spare
  uint32_t NumAddrBytes;  // address cycles per page access: 3, 4 or 5
  uint32_t DataWidth;     // 8 or 16
  uint32_t WaitStates;    // engine wait states, 3 bits
  uint8_t TwoByteReadCmd; // non-zero: reads are 00h, address, 30h
  uint8_t Pad[3];
  uint32_t uSdelayBusyPoll;  // delay before the engine's busy poll, microseconds
};

// Control-register bit of a directly wired pin: 1 << (pin - 160) for pins
// 160-191, else 0.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
 public:
  static constexpr uint32_t ZF_PAGE_RAM_SIZE = 0x4800;
  static constexpr int kBitErrSectors = 16;  // rows of the per-sector bit-error table

  static NANDHardwareAPI* CreateObj();
  void DeleteObj();

  NANDHardwareAPI();
  // Restores the programmer as RestoreHWDefaults does, except that the
  // sequencer's state after its reset is not checked: a destructor has no
  // caller to report to.
  virtual ~NANDHardwareAPI();

  // 1 when api is NULL (nothing else happens), else 0.
  int Initialize(FlashProgAPI* api, bool legacy);
  bool SpeedUpInstalled() const { return m_bSpeedUp; }
  void RestoreHWDefaults();
  void ExceptionThrow(unsigned int code, unsigned short line, const char* file, const char* msg);

  // --- pins and cycles ---
  void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
  void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
  void SetCLE(bool on);
  void SetALE(bool on);
  // One command cycle on every enabled DUT.
  void CommandWrite(uint8_t cmd);
  // One address cycle carrying addr[n] to DUT n.
  void AddrWriteSet(const unsigned short addr[4]);
  // One data cycle carrying data[n] to DUT n.
  void DutDataWriteSet(const unsigned short data[4]);
  void SetDataPins(unsigned short value, bool drive);

  // --- ports ---
  void GangWrite(uint16_t v) { m_GangData_p.wr(v); }
  uint16_t GangRead() { return m_GangData_p.rd(); }  // mismatch flags, bit n = DUT n
  void CompareSet(uint16_t v) { m_CompareData_p.wr(v); }
  uint16_t CompareGet() { return m_CompareData_p.rd(); }
  uint16_t SingleRead() { return m_SingleData_p.rd(); }
  // n read cycles on the single-socket port; one byte (8-bit bus) or one
  // word (16-bit bus) per cycle into out.
  void SingleReadBuff8(unsigned char* out, uint32_t n);
  void SingleReadBuff16(unsigned short* out, uint32_t n);
  // What DUT n returned in the last read cycle.
  uint16_t DutReadGet(int dut) { return m_DutReadReg_p[dut & 3].rd(); }
  void DutReadGetAll(unsigned short out[4]);
  // One read cycle compared per DUT against expected[n] (mode register bit
  // 0x8); returns the mismatch flags.
  uint16_t DutCompareRead(const unsigned short expected[4]);

  // --- CPU data transfer (n bus words) ---
  void DataWriteBuff8(const unsigned char* buf, uint32_t n);
  void DataWriteBuff16(const unsigned short* buf, uint32_t n);
  uint16_t DataCompareBuff8(const unsigned char* buf, uint32_t n);
  // Bit n set when DUT n has more than `allowed` (0-239) bit errors; first[d]
  // (may be NULL) = index | count << 24 at the first excess, else 0.
  uint16_t DataCompareBuff8(const unsigned char* buf, uint32_t n, int allowed, uint32_t first[4]);
  uint16_t DataCompareBuff16(const unsigned short* buf, uint32_t n);
  uint16_t DataCompareBuff16(const unsigned short* buf, uint32_t n, int allowed, uint32_t first[4]);

  // --- accelerated page engine ---
  void SM_InitNandParameters(const NAND_API_PARMS* p);
  void SetFPGADefaults();
  void SM_Clear();
  void SM_SetNandAddr(const uint32_t addr[5], bool second);
  void SM_SetInterleavedVerify(bool on);
  void SM_SetSwitchMask(int bramMux, int inputSel);
  void SM_ResetSwitchMask();
  void CopyData2BRAM(const unsigned char* src, bool second, uint32_t nBytes);
  void SM_DataWriteBuff8(uint32_t n, bool second);
  int SM_DataCompareBuff8(uint32_t n, bool second, bool startA);
  unsigned char SM_ProgData_GetResult();
  // DUTs that mismatched in the engine's last compare (also the compare
  // after each program with interleaved verify on).
  unsigned char SM_CompareResultGet() { return static_cast<unsigned char>(SM_COMP_Q_REG.rd() & 0xFF); }
  unsigned char SM_VerData_GetResult();

  // --- Zephyr-Feed stream engine ---
  bool IsZFSupported() const;
  void ZF_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t count, uint32_t pageRamAddr, bool startA, bool setLength,
                  bool secondSet);
  void ZF_CopyBRAMBuffer(unsigned char* dst, uint32_t nBytes, uint32_t byteAddr, bool setLength);
  void SD_MassStorageWaitDone();
  void SD_MassStorageLoad(int n);
  void SD_MassStorageLoad(bool select);
  void SD_MassStorageSetNumPages(int n);
  void ZF_MassStorageSetBRAMAddr(uint32_t addr);
  void ZF_MassStorageSetAddrWrapMode(int on);
  unsigned char ZF_MassStorageGetCurrentBRAMBuffer();
  void ZF_SetBRAM_Mux(int mux);
  void ZF_DataInputSel(int sel);
  void ZF_Reset();
  // The engine as it is between operations, whatever it was doing: switch
  // masks, data input and page-RAM multiplexer back to the processor, the
  // sequencer reset, the stream's wrap mode off. Raises nothing, so it may
  // run while an error unwinds.
  void Idle();

  // --- bit errors, DUT-specific pins, self-tests ---
  uint32_t GetBitErrStatus(unsigned char perSector[][4], unsigned short mainBytes);
  bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }
  void ExtPinEnable(bool on);
  void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char dutMask);
  void FPGARegisterTest();
  void FPGATest_BRAM();

  // --- state ---
  uint16_t FPGAVersionGet() const { return m_FPGAVersion; }
  uint8_t FPGARevisionGet() const { return m_FPGARevision; }
  uint8_t ZFRevisionGet() const { return m_ZFRevision; }
  uint8_t DataWidthGet() const { return m_DataWidth; }
  bool HasBitErrorBRAM() const { return static_cast<bool>(m_ErrBitBRAM_p); }
  uint8_t ErrBitsAllowedPerSectorGet() const { return m_ErrBitsAllowedPerSector; }
  uint8_t SectorStructureGet() const { return m_SectorStructure; }
  uint32_t CleBitGet() const { return m_CleBit; }
  uint32_t AleBitGet() const { return m_AleBit; }
  uint32_t SwitchMaskGet(int n) const { return n == 1 ? m_SwitchMask1 : n == 2 ? m_SwitchMask2 : m_SwitchMask3; }
  uint32_t SecondBufStartGet() const { return m_SecondBufStart; }
  regs::Reg32 CtrlReg() const { return m_CtrlReg_p; }
  regs::Reg16 ModeReg() const { return m_ModeReg_p; }
  regs::Reg16 OverrideReg() const { return m_DutOverrideReg_p; }
  regs::Reg16 DutDataReg(int dut) const { return m_DutDataReg_p[dut & 3]; }

 private:
  [[noreturn]] void Raise(unsigned int code, unsigned short line, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));
  [[noreturn]] void ObsoleteRevision(unsigned revision);
  bool IsZfEngine() const { return m_FPGAVersion == 0xF112 || m_FPGAVersion == 0xF117; }
  bool HasBusyWaitReg() const;
  regs::Reg32 DataBuffer(bool second) const;
  uint32_t DataBufferBytes(bool second) const;
  void CheckAllowance(int allowed, uint32_t n, uint32_t first[4]);
  template <class T>
  uint16_t ComparePlain(const T* buf, uint32_t n);
  template <class T>
  uint16_t CompareCounting(const T* buf, uint32_t n, int allowed, uint32_t first[4], uint32_t bitMask);
  void StreamPagesCheck(int n, const char* op);
  void StartSequencer(uint32_t n, bool second, uint32_t startBit);
  void Restore(bool checked);
  void SequencerResetPulse();

  regs::Reg16 m_SingleData_p;
  regs::Reg16 m_GangData_p;
  regs::Reg16 m_CompareData_p;
  regs::Reg32 m_CtrlReg_p;
  regs::Reg16 m_DutDataReg_p[4];
  regs::Reg16 m_DutReadReg_p[4];
  regs::Reg16 m_DutOverrideReg_p;
  regs::Reg16 m_ModeReg_p;
  regs::Reg16 m_PinSelReg_p;
  regs::Reg32 m_LegacyReg_p;
  regs::Reg16 m_LegacyReg2_p;
  regs::Reg16 m_ExtPinCfgReg_p;
  regs::Reg32 m_ExtPinReg_p;
  regs::Reg32 m_FPGA_BRAM_p;
  regs::Reg32 m_FPGA_BRAM2_p;
  regs::Reg32 m_FPGA_BRAM3_p;
  regs::Reg32 m_SM_CTRL_REG;
  regs::Reg32 SM_COUNT_REG;
  regs::Reg32 m_SM_START_ADDR_REG;
  regs::Reg32 m_SM_SWITCH_MASK1_REG;
  regs::Reg32 m_SM_SWITCH_MASK2_REG;
  regs::Reg32 m_SM_SWITCH_MASK3_REG;
  regs::Reg32 m_SM_PIN_FUNC_REG;
  regs::Reg32 SM_COMP_Q_REG;
  regs::Reg32 m_SM_BITERR_REG;
  regs::Reg32 m_ErrBitBRAM_p;
  regs::Reg32 m_SM_BUSYWAIT_REG;
  regs::Reg32 m_ZfStreamCtlReg_p;   // 0xFA800218
  regs::Reg32 m_ZfReg224_p;
  regs::Reg32 m_ZfStreamLen1Reg_p;  // 0xFA800228
  regs::Reg32 m_ZfReg230_p;
  regs::Reg32 m_ZfReg234_p;
  regs::Reg32 m_ZfReg23C_p;
  regs::Reg32 m_ZfStreamLen2Reg_p;  // 0xFA800240
  regs::Reg32 m_ZfReg248_p;
  regs::Reg32 m_ZfReg24C_p;
  regs::Reg32 m_ZfBramAddrReg_p;    // window 0x250
  regs::Reg32 m_ZfStartReg_p;       // window 0xB0
  uint32_t m_ZfSecondBufOffset;
  uint32_t m_SwitchMask1;
  uint32_t m_SwitchMask2;
  uint32_t m_SwitchMask3;
  uint32_t m_AleBit;
  uint32_t m_CleBit;
  uint32_t m_SecondBufStart;
  FlashProgAPI* m_flashapi_p;
  PIN_NAME_E m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE;
  uint16_t m_FPGAVersion;
  uint8_t m_FPGARevision;
  uint8_t m_ZFRevision;
  uint8_t m_DataWidth;
  bool m_bLegacy;
  bool m_bSpeedUp;
  uint8_t m_ErrBitsAllowedPerSector;
  uint8_t m_SectorStructure;
};
