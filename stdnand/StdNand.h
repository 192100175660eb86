// The NAND programming algorithm: one object per module, driving up to four
// devices (DUTs) in parallel through the FPGA NAND engine, with the job's
// bad-block scheme deciding block placement and page contents.
//
// The class is implemented area by area, one source file each:
//   StdNand.cpp          construction, settings, Initialize, destructor
//   StdNand_prim.cpp     device primitives (busy wait, cycles, resets, socket
//                        failure reports, block translation, die/socket switching)
//   StdNand_power.cpp    power-up, ID check, bad-block scan, power-down
//   StdNand_program.cpp  program road
//   StdNand_unplaced.cpp image data the program walk gives no socket
//   StdNand_verify.cpp   verify and bit-error allowances
//   StdNand_erase.cpp    erase, bad-block marking, pre-programming
//   StdNand_read.cpp     read and blank check
//   StdNand_otp.cpp      one-time-programmable area
//   StdNand_zf.cpp       Zephyr-Feed mode
//
// DUT k is bit k of a DUT mask; the socket number users see is 4 - k.
// Failure addresses carry the logical block in bits 31-12 and the page in
// bits 11-0.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/FlashAlg64.h"
#include "nandapi/NANDAPI.h"

class StdNand : public FlashAlg64 {
 public:
  using DEV_OP_E = AlgorithmTypes::DEV_OP_E;
  using DATA_MODE_E = BadBlockMgr::DATA_MODE_E;

  static constexpr int kDuts = 4;
  static constexpr int kMaxExtraIDs = 10;
  static constexpr int kSpecialMarkEntries = 33;  // default 16-bit small-page mark array
  static constexpr uint8_t kAllDuts = 0xFF;       // CheckDutlife: every socket gets data

  // NAND commands.
  static constexpr uint8_t CMD_READ = 0x00;
  static constexpr uint8_t CMD_READ_CONFIRM = 0x30;
  static constexpr uint8_t CMD_READ_SPARE = 0x50;
  static constexpr uint8_t CMD_ERASE = 0x60;
  static constexpr uint8_t CMD_STATUS = 0x70;
  static constexpr uint8_t CMD_PROGRAM = 0x80;
  static constexpr uint8_t CMD_PROGRAM_CONFIRM = 0x10;
  static constexpr uint8_t CMD_READ_ID = 0x90;
  static constexpr uint8_t CMD_ERASE_CONFIRM = 0xD0;
  static constexpr uint8_t CMD_RESET = 0xFF;

  // ---- construction (StdNand.cpp) ----
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, uint32_t lim1,
          uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5, bool use8BitBBMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
          uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5, bool use8BitBBMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
          NandDieInfo* dies, uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5,
          bool use8BitBBMarking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
          NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E type,
          uint64_t lim1, uint64_t lim2, uint64_t lim3, uint64_t lim4, uint64_t lim5, bool use8BitBBMarking);
  // The parameter block without pins; only for the old adapter wiring.
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool use8BitBBMarking);
  ~StdNand() override;
  StdNand(const StdNand&) = delete;
  StdNand& operator=(const StdNand&) = delete;

  // Each form placed in LM_Phapi's aligned buffer; NULL when it is full.
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                            bool use8BitBBMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5,
                            bool use8BitBBMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4,
                            uint32_t lim5, bool use8BitBBMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t lim1, uint32_t lim2, uint32_t lim3,
                            uint32_t lim4, uint32_t lim5, bool use8BitBBMarking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                            AlgorithmTypes::ALGO_TYPE_E type, uint64_t lim1, uint64_t lim2, uint64_t lim3,
                            uint64_t lim4, uint64_t lim5, bool use8BitBBMarking);

  // ---- StdNand's own operations, in table order after the paging view's
  // slot 7. Nothing else virtual may be declared before the end of this
  // block. ----
  virtual bool IDCheckNoDieSwitch(const char* message);                                       // 8
  virtual void SetUpPrePowerUp();                                                             // 9
  virtual int SetUpPostPowerUp();                                                             // 10
  virtual int ProgStatusCheck();                                                              // 11
  virtual int GetProgResult(uint32_t block, uint32_t* addressed, uint32_t page);              // 12
  virtual int EraseBlock(uint32_t block, uint32_t* addrBlocks, uint32_t* physBlocks);         // 13
  virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* addressed);     // 14
  virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* addressed);      // 15
  virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t block, uint32_t* addrBlocks);     // 16
  virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t block, uint32_t* addrBlocks);      // 17
  virtual int PreProgVeriBlocks();                                                            // 18
  virtual int PreProgVeriBlocksFlagRestore();                                                 // 19
  virtual int BlankCheckOTP();                                                                // 20
  virtual int ProgramOTP(ImagePageInfo& info);                                                // 21
  virtual int VerifyOTP(ImagePageInfo& info);                                                 // 22
  virtual int ReadOTP(ImagePageInfo& info);                                                   // 23
  // Always 1. physical/addressed/die: four entries each; physical and die may be NULL.
  virtual int BlockNumTranslate(uint32_t logical, uint32_t* physical, uint32_t* addressed, uint32_t* die);  // 24
  // Non-zero: go on without the failing sockets; 0: fatal.
  virtual int MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data);      // 25
  virtual int CheckDieExist(uint32_t die, uint32_t* dieOfSocket);                             // 26
  // 0 when no socket is left for the die. dieOfSocket NULL: all sockets.
  virtual int SwitchToDie(uint32_t die, uint32_t* dieOfSocket);                               // 27
  virtual int GetBBMarkPages(int block);                                                      // 28
  virtual int GetRealBBMarkPage(int block, int index);                                        // 29
  // ---- end of own operations ----

  using FlashAlg64::EraseBlock;

  // ---- set-up and Initialize (StdNand.cpp) ----
  void Initialize() override;
  uint32_t AlgoTypeGet() override { return m_type & 0xFFFFu; }
  bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E q, void** out) override;
  int Protect() override;
  int VerifySecProt() override;
  int ReadSecProt() override;
  void InitAPIParams(NAND_API_PARMS* p);
  uint8_t QueryExpOnChipECCState(int block);
  void SetChipECC(uint8_t mask) { m_ChipECCMask = mask; }
  // 512-byte units that n bytes occupy, a partial unit counting as one.
  static int GetNum512bPages(int n);
  uint32_t DieCount() const;  // dies of the device (Flags3 bits 8-11, plus 1)
  // ---- end set-up ----

  // ---- device primitives (StdNand_prim.cpp) ----
  static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return block << 12 | (page & 0xFFF); }
  // 0 ready or time-out accepted by the host; 1 a time-out the host declared fatal.
  int BusyWait(int polls, DEV_OP_E op, uint32_t address, bool report = true);
  // Command and address cycles of a page; 0 done, 1 busy time-out.
  int BlkAddSet(uint8_t cmd, bool waitAndRepeat, uint32_t block, uint32_t* addressed, uint32_t page,
                uint32_t polls, bool rowOnly = false);
  int BlkAddSet(uint8_t cmd, bool waitAndRepeat, uint32_t block, uint32_t page, uint32_t polls,
                bool rowOnly = false);
  // Page read set-up on all enabled sockets (00h, address, 30h and the busy
  // wait on large-page devices); 0 done, non-zero failed. irqOff masks
  // external interrupts from the first command up to the first 30h.
  int PageReadSetup(uint32_t block, uint32_t* addressed, uint32_t page, bool irqOff = false);
  int ResetDie();
  int ResetDevice();
  bool SetDutsState(uint32_t wanted);
  void DisableAllDutsExcept(int dut, bool* wasOn);
  void EnableDutsExcept(int dut, const bool* wasOn);
  static int GetSocketEnumFromWord(uint16_t n) { return n <= 4 ? n : 0; }
  void GetDutsValue(uint16_t* out);
  // DUT mask of the sockets that get data on this page (0xFF all, 0 none).
  uint8_t CheckDutlife(DATA_MODE_E mode, uint8_t* const* data);
  void PageProgramGang(const uint8_t* data, uint32_t words);
  void PageProgramSet(uint8_t* const* data, uint32_t words);
  // One page on one socket alone; 0 done, 1 stop requested, 2 address cycles failed.
  int PageProgramDut(int dut, uint32_t block, uint32_t* addressed, int page, const uint8_t* data, uint32_t words);
  // Chip enable of the selected die: high = deselected.
  void CeHigh();
  void CeLow();
  void Command(uint8_t cmd);
  // The compare engine's ports (compare value and compare mask; 1-bits of the
  // mask are not compared) and one compared read of the gang port.
  void CompareSet(uint16_t v);
  void CompareMaskSet(uint16_t mask);
  uint16_t CompareMaskGet();
  uint16_t GangCompareRead();
  // Held by each host operation that drives the engine: when an error ends
  // the operation, the engine goes back to its idle state and the stream
  // position is forgotten, so that what follows (power-down and its re-scan,
  // the next job) sees the devices as they are.
  class IdleOnError {
   public:
    explicit IdleOnError(StdNand& nand);
    ~IdleOnError();
    IdleOnError(const IdleOnError&) = delete;
    IdleOnError& operator=(const IdleOnError&) = delete;

   private:
    StdNand& nand_;
    int unwinding_;
  };
  // ---- end device primitives ----

  // ---- power-up, ID check, scan, power-down (StdNand_power.cpp) ----
  int PowerUp() override;
  void PowerDown() override;
  int IDCheck() override;
  bool IDCheckLoop(int count);
  // 0 done, 1 failed.
  int BadBlockMemUpdate(uint8_t* table);
  // DUT mask of the sockets whose spare words carry the mark the codes describe.
  uint16_t SpecialBBmarkCompare(const uint16_t* codes);
  void AddNewBadBlocksToTable(uint8_t* table);
  bool IsBlockBad(uint32_t dut, uint32_t block);
  // ---- end power ----

  // ---- program road (StdNand_program.cpp) ----
  using FlashAlg64::Program;
  int Program(ImagePageInfo& info) override;
  int Program_Std(ImagePageInfo& info);
  int Program_SM(ImagePageInfo& info);
  void BuiltPageMarkNote(const ImagePageInfo* info, const uint8_t* buf);
  int CheckImageBadBlkmark(uint32_t words, uint8_t** data, DATA_MODE_E mode, uint32_t block, uint32_t page,
                           uint16_t* marks,
                           const ImagePageInfo* info = nullptr);
  bool SkipPageAsFree(uint32_t block, uint32_t page);
  bool CheckPageFree(uint8_t* data, uint32_t block, uint32_t page, uint16_t words);
  uint16_t EngineProgStatusRead(int bramMux, int inputSel);
  // One page as the scheme gives it: length, data mode and buffers, and the
  // sockets that get data (partial: some sockets are switched off for it).
  struct PageData {
    uint32_t words = 0;
    DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[kDuts] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t live = 0;
    bool partial = false;
  };
  enum ProgPendingKind : uint8_t { kProgNone, kProgCpu, kProgEngine };
  // Which road program and verify take: the CPU one when the device asks for
  // it or the engine has no sequencer, the stream for a streamed window on a
  // Zephyr-Feed engine, else the sequencer.
  enum PvRoad { kRoadCpu, kRoadZephyrFeed, kRoadSequencer };
  PvRoad RoadFor(const ImagePageInfo& info);
  uint32_t ProgEndBlock(const ImagePageInfo& info);
  // Image blocks of the window that hold data but that no socket receives
  // (at or beyond the scheme's block count, or switched out of the program
  // selection by the scheme): a region the scheme's own rule leaves out goes
  // to the event log (unless !named: a verify pass), any other raises 553
  // before anything is programmed.
  void UnplacedDataCheck(const ImagePageInfo& info, bool named = true);
  bool ImageBlockHoldsData(const ImagePageInfo& info, uint32_t block);
  bool ImageBytesHoldData(const ImagePageInfo& info, uint64_t first, uint64_t last);
  // A page of a walked block the scheme gives to no socket.
  void UnplacedPageCheck(const ImagePageInfo& info, uint32_t block, uint32_t page);
  // A walked page some active sockets get no data for (all of them: the
  // page check above): where the image holds data there, each such
  // socket's region goes to the event log under the scheme's rule, and a
  // socket without one fails. True when the host's answer fails the job.
  bool PageDropsNote(const ImagePageInfo& info, uint32_t block, uint32_t page, const PageData& pd);
  void SocketDropEnd(int dut);
  // Every region still open, the job-wide one first (at power-down).
  void RegionsEnd();
  // "<prefix>mage block(s) ... not programmed: <why>", as one line per region.
  void RegionLine(const char* prefix, uint32_t first, uint32_t last, const char* why);
  void UnplacedRunAdd(uint32_t block, const BadBlockMgr::UnplacedRule& rule, bool sameRun);
  // The host's own program selection of the image blocks, before the scheme
  // changes it; and the region line still open across windows.
  void HostSelectionKeep();
  bool HostSelected(uint32_t block) const;
  bool PreProgBlock(uint32_t block);
  void UnplacedRunEnd();
  // Asks the scheme for a page; raises 553 for a length beyond the page.
  void PageDataFetch(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd);
  // false: nothing to program on this page (free, or no socket gets data).
  bool PageToProgram(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd);
  bool IsMarkPage(uint32_t block, uint32_t page);
  int ProgramPageCpu(uint32_t block, uint32_t* addressed, uint32_t page, const PageData& pd);
  // Program or verify every selected block of the window below end.
  int WalkBlocks(ImagePageInfo& info, uint32_t end, bool sequencer, bool verify);
  void ProgPendingSet(ProgPendingKind kind, uint32_t block, uint32_t page);
  // Status polls after 70h: 0 when every enabled socket is ready and passed.
  uint16_t ProgStatusPoll();
  uint16_t SpareWordGet(const uint8_t* buf, uint32_t sparePos) const;
  bool PageFreeBitIndex(uint32_t block, uint32_t page, uint32_t* bit) const;
  // ---- end program road ----

  // ---- verify (StdNand_verify.cpp) ----
  using FlashAlg64::Verify;
  int Verify(ImagePageInfo& info) override;
  int Verify_Std(ImagePageInfo& info);
  int Verify_SM(ImagePageInfo& info);
  int PageVerifyGang(uint32_t block, uint32_t page, uint8_t* data, uint32_t n);
  int PageVerifySet(uint32_t block, uint32_t page, uint8_t** data, uint32_t n);
  uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t failMask, int* counts);
  void GenerateDevAddr(uint32_t* addrBlocks, uint32_t page, uint32_t* addr);
  // One event-log line (split by the wrapper at 85 characters).
  void EvtLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  uint32_t VerifyEndBlock(const ImagePageInfo& info);
  void PageAllowanceSet(uint32_t block);
  uint32_t SpareSkipGet(uint32_t block);
  uint32_t WordsToCompare(uint32_t n, uint32_t spareSkip) const;
  uint32_t PagesToVerify() const;
  bool PageToVerify(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd);
  int EngineVerifyResult(uint32_t block, uint32_t page);
  uint16_t ExpectedWord(const uint8_t* buf, uint32_t k) const;
  // ---- end verify ----

  // ---- erase, marking, pre-programming (StdNand_erase.cpp) ----
  int Erase() override;
  int EraseFullDevice();
  int EraseUsingBBM();
  void WriteNewBadBlocks();
  void FillBadBlock();
  void MarkBadBlock();
  int CheckBlockFreePages(ImagePageInfo& info, uint32_t block);
  // Allocates the pre-program flags for the scheme's count (Initialize).
  void PreProgFlagsAlloc();
  // Pre-programmed blocks to walk: the scheme's count, at most the flags allocated.
  uint32_t PreProgCount();
  // Start and length in bus words of a sector of the device's sector table
  // (or of its 64-bit sector groups); false when the table has no such sector.
  bool SectorSpanGet(uint32_t sector, uint64_t* start, uint64_t* length);
  static constexpr uint32_t kMaxSectorGroups = 256;
  // Last block of a die, at most the device's last.
  uint32_t DieLastBlock(uint32_t die) const;
  template <class Fn>
  void ForEachInitialBadBlock(Fn&& fn);
  // ---- end erase ----

  // ---- read and blank check (StdNand_read.cpp) ----
  using FlashAlg64::Read;
  int Read(ImagePageInfo& info) override;
  int BlankCheck() override;
  int BlankCheck_Std();
  int BlankCheck_SM();
  // Page read set-up of the blank check: two-cycle devices go back to data
  // output with 00h alone. 0 done, 1 failed.
  int BlankReadSetup(uint32_t block, uint32_t* addressed, uint32_t page);
  // Raises 40 when the scheme's read target lies outside the image window,
  // 41 when the words to read do not fit in it; returns out.
  uint8_t* ReadTargetCheck(const ImagePageInfo& info, uint8_t* out, uint32_t words, uint32_t block, uint32_t page);
  // n bus words from the single-socket data port.
  void ReadWords(uint8_t* out, uint32_t n);
  // The blank check's pseudo window for a scheme that restricts a block's
  // check to the sockets that get data (its buffer goes back on every way out).
  class DisturbWindow {
   public:
    explicit DisturbWindow(StdNand& nand);
    ~DisturbWindow();
    DisturbWindow(const DisturbWindow&) = delete;
    DisturbWindow& operator=(const DisturbWindow&) = delete;
    // false: skip the block; otherwise only the sockets with data are enabled.
    bool Begin(uint32_t block);
    void End();

   private:
    StdNand& nand_;
    ImagePageInfo info_;
    uint8_t* buf_ = nullptr;
    bool restricted_ = false;
  };
  template <class Fn>
  int BlankCheckBlocks(DisturbWindow& disturb, uint32_t offset, uint32_t pages, Fn&& checkPage);
  // ---- end read ----

  // ---- one-time-programmable area (StdNand_otp.cpp): own slots 20-23 above ----
  enum OtpOp { kOtpBlank, kOtpProgram, kOtpVerify, kOtpRead };
  // Walks the items of the OTP record in order; the first non-zero result ends it.
  int OtpRun(OtpOp op, ImagePageInfo* info);
  // One item on every die it lives on; data: its words in the window (NULL for blank check).
  int OtpItem(OtpOp op, const NAND_OTP_Item& item, uint32_t index, uint8_t* data, uint32_t words);
  int OtpCompare(DEV_OP_E op, const uint8_t* data, uint32_t words, uint32_t where);
  void OtpReadWords(uint8_t* data, uint32_t words);
  // ---- end otp ----

  // ---- Zephyr-Feed mode (StdNand_zf.cpp) ----
  int PV_ZF(ImagePageInfo& info, DEV_OP_E op);
  int ZF_Seek(uint64_t position, int& nFillLevel_MassStorage, int& nRequiredFillLevel_MS, uint32_t& pageRamAddr);
  int CreatePseudoImagePageInfo(ImagePageInfo& impi, int blk_idx, int page_idx);
  void DestroyPseudoImagePageInfo(ImagePageInfo& impi);
  // Stream bookkeeping of one PV_ZF call (page-RAM byte counts, taken modulo
  // the page-RAM size by the hardware).
  struct ZfStream {
    int fill = 0;           // end of the stream data loaded into the page RAM
    int required = 0;       // end of the data the next engine operation needs
    uint32_t ramAddr = 0;   // where the current page's data starts
    uint32_t loaded = 0;    // 512-byte stream pages loaded by this call
    bool select = false;    // address set and start buffer of the next page
    bool changed = false;   // first pass of this window's data
    int failCode = 0;       // 6 program, 11 verify
    int firstPassFail = 0;  // a failure the host did not accept on a first pass
  };
  enum ZfPageKind { kZfNone, kZfEngine, kZfCpu };
  // required += bytes, then the loads that brings.
  void ZfNeed(ZfStream& s, uint32_t bytes);
  // A block's data through the page RAM without touching the devices.
  void ZfPullBlock(ZfStream& s);
  void ZfBlockEnd(ZfStream& s);
  int ZfBlock(ImagePageInfo& info, DEV_OP_E op, uint32_t block, ZfStream& s);
  int ZfPages(ImagePageInfo& info, DEV_OP_E op, uint32_t block, uint32_t* addressed, uint32_t spareSkip,
              ZfStream& s);
  ZfPageKind ZfPageData(ImagePageInfo& info, uint32_t block, uint32_t page, PageData* pd);
  int ZfCpuPage(DEV_OP_E op, uint32_t block, uint32_t page, uint32_t* addressed, PageData& pd, uint32_t spareSkip);
  // The engine's result of a page; 0, or the failure code when the host does not go on.
  int ZfEngineResult(DEV_OP_E op, uint32_t block, uint32_t page, ZfStream& s, const char* what);
  int ZfFailure(int code, ZfStream& s);
  // ---- end zf ----

  // The object behind the host's (KVAlgorithm) view of it; NULL for NULL.
  static StdNand* FromKVView(KVAlgorithm* kv) {
    return kv ? static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(kv))) : nullptr;
  }
  // The host object (the FlashProgAPI the handshake gave).
  FlashProgAPI* Host() const { return m_flashApi; }
  BadBlockMgr* SchemeGet() const { return m_bb_mgr_p; }
  NANDHardwareAPI* EngineGet() const { return m_nand_api_p; }

 protected:
  friend class StdNandProbe;  // test access

  // ---- fields, in the documented order ----
  BadBlockMgr* m_bb_mgr_p;
  NANDHardwareAPI* m_nand_api_p;
  uint32_t m_AleStyle;
  uint32_t m_DevBlocks;
  uint32_t m_ImgBlocks;
  uint32_t m_BlkBadMax;
  uint64_t m_DieAreaStart, m_DieDataStart, m_DevUserMax, m_DieAreaEnd, m_DieDataEnd;
  uint64_t m_BlockOffset;
  uint32_t m_ZFLastPos[2];  // high half first
  NAND_OTP_Info* m_pOTPInfo;
  uint32_t m_PagesPerBlock, m_MainSize, m_SpareSize;  // main and spare in bus words
  uint32_t m_PageWords;
  uint32_t m_PageBytes;
  uint32_t m_read_timeout;
  uint32_t m_EraseTimeout;
  uint32_t m_WaitStates;
  uint32_t m_PageErrorBitsAllowed, m_ErrorBitsInOnePage;
  uint32_t m_pdwErrorBitsAllowLeftInBlock[kDuts];
  uint32_t m_ErrorBitsPerChip;
  int32_t m_pErrorBitsAllowLeftPerChip[kDuts];
  uint32_t m_BitErrorHistogram[kDuts][4];
  uint32_t m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE, m_pinSE;
  const char* m_BBTypeSFName;
  uint16_t m_BBMarkCompMaskDefault;
  uint16_t m_ReadyMask;
  uint8_t m_DataWidth;
  uint32_t m_BadBlkmarkOffset;
  uint16_t m_BBMarkCompMask;
  uint8_t m_VerifyLevel;
  bool m_bUse8BitBadBlockMarking;
  bool m_bLegacyAdapter;
  bool m_bCheckBBMarker;
  bool m_bInitialized;
  bool m_bVerifyAfterProg;
  bool m_bResetBeforeProg;
  bool m_bResetBeforeRead;
  bool m_bForceOTPBlankCheck;
  bool m_bReadNewBB;
  bool m_bProgramDone;
  uint8_t* m_PrimaryBadBlockInfo_p;
  uint8_t* m_SecondaryBadBlockInfo_p;
  regs::Reg16 m_pDutReadReg[kDuts];
  int m_MarkBadResult;
  int m_pNewBadCount[kDuts];
  uint32_t* m_pNewBadList[kDuts];
  uint8_t* m_pMarkPageData;
  int m_MarkPages;
  uint8_t* m_pInitialBBTable;
  uint32_t m_SuspendedDuts;
  NandDieInfo* m_pDieInfo;
  uint8_t m_FirstPassFlags;
  uint32_t m_BBHandlingType;
  bool m_bFill00InitialBB;
  uint8_t* m_pPageFreeStatus;
  uint16_t* m_pBlockLastFreeSpaceBgnPage;
  bool m_bSkipFreePages, m_bSkipLastFreeSpace;
  uint32_t m_uSdelayBusyPoll;
  BadBlockMgr::BBMARK_STYLE_E m_BBMarkStyle;
  uint32_t m_BBDetection;
  uint8_t* m_pPreProgFlags;
  uint8_t m_ChipECCMask;
  bool m_bHardwareECC;
  bool m_bSafetyIDCheckOff;
  uint32_t m_ExtraIDCount;
  uint16_t m_ExtraIDs[kMaxExtraIDs];
  // ---- end of documented fields ----

  // ---- set-up: own fields ----
  // The one-die record built when the device definition gives no die table.
  NandDieInfo m_OneDie;
  // ---- end set-up fields ----

  // ---- power: own fields ----
  // Mark pages of a block (they depend only on the device): count, pages.
  int m_MarkPageCount;
  uint32_t m_MarkPageList[4];
  // ---- end power fields ----

  // ---- program road: own fields ----
  // The page whose program status has not been read yet, and who programmed it.
  ProgPendingKind m_ProgPending = kProgNone;
  uint32_t m_ProgPendingAddr = 0;
  // Per image block: 1 when the host selected it for programming.
  std::vector<uint8_t> m_HostSelection;
  // Image blocks with data the scheme's rule leaves out, not yet logged.
  struct UnplacedRun {
    bool open = false;
    uint32_t first = 0, last = 0, end = 0;  // data blocks seen; the rule's last block
    char why[80] = {};
  } m_UnplacedRun;
  // Per DUT: image blocks with data the scheme's rule leaves off that
  // socket, not yet logged; reach is the last block walked without data
  // for it, so that blank blocks left off too join the region.
  struct SocketDropRun {
    bool open = false;
    uint32_t first = 0, last = 0, reach = 0;
    char why[80] = {};
  } m_SocketDrop[kDuts];
  // The host answered a socket's dropped data with "fail the job".
  bool m_SocketDropFatal = false;
  // ---- end program road fields ----

  // ---- the scheme's own blocks: own fields ----
  // Per device block, bit k: programmed on DUT k since the power-up.
  uint8_t* m_pOwnWritten = nullptr;
  uint32_t m_OwnWrittenBlocks = 0;
  // A program pass ran since the power-up: the power-down looks at the
  // scheme's own blocks.
  bool m_bOwnCheckDue = false;
  // ---- end own-block fields ----

  // ---- verify: own fields ----
  // A separate verify after an engine-verified program pass: only the pages
  // the processor wrote are compared.
  bool m_bVerifyCpuPagesOnly = false;
  // ---- end verify fields ----

  // ---- erase: own fields ----
  uint32_t m_PreProgFlagCount = 0;    // flags m_pPreProgFlags was allocated for
  uint32_t m_FreePagesLastBlock = 0;  // last block the free-page analysis reached
  // ---- end erase fields ----

  // ---- read: own fields ----
  // ---- end read fields ----

 private:
  // ---- set-up helpers ----
  static bool LegacyAdapter(uint32_t adapter);
  bool HasPin179() const;
  void ClearFields();
  void CopyPinsParams(const StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies);
  void SetLimits(uint64_t l1, uint64_t l2, uint64_t l3, uint64_t l4, uint64_t l5);
  void ConstructFromParams(const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies, uint64_t lim1,
                           uint64_t lim2, uint64_t lim3, uint64_t lim4, uint64_t lim5, bool use8BitBBMarking);
  void CtorInit();
  void CheckSparePin();
  bool SmallPage16() const;  // 16-bit bus with a main area below 1024 words
  void ReadMarkSettings();
  void CreateScheme();
  void ReadJobSettings();
  void ReadVerifySettings();
  void ReadFreePageSettings();
  void ReadDetectionSetting();
  void SetUpDies();
  void ZephyrFeedDecision();
  void ReadExtraIDs();
  void ReleaseHostMem(void* p);
  // The host object; raises 552 without one.
  FlashProgAPI& Api();
  // The scheme and the engine driver; raise 552 before Initialize built them.
  BadBlockMgr& Scheme();
  NANDHardwareAPI& Engine();

  // ---- primitive helpers ----
  // Address cycles of a page at a column on every socket (addressed: each
  // socket's block as addressed on its die).
  void AddrCycles(uint32_t column, const uint32_t* addressed, uint32_t page, bool rowOnly);
  // Error 40 when a socket in the job is addressed past the device: a
  // truncated row would land the data on another block.
  void BlocksInDeviceCheck(const uint32_t* addressed);
  uint32_t Flags1() const { return m_devParms ? m_devParms->Flags1 : 0; }
  uint32_t Flags2() const { return m_devParms ? m_devParms->Flags2 : 0; }
  uint32_t Flags3() const { return m_devParms ? m_devParms->Flags3 : 0; }
  bool LargePage() const { return (Flags1() & 0x11u) != 0; }

  // ---- the scheme's own blocks (StdNand_own.cpp) ----
  // At power-up: nothing programmed yet.
  void OwnBlocksReset();
  // A block programmed on the sockets' physical blocks.
  void OwnBlocksNote(const uint32_t* physical);
  // At power-down after a program pass: a socket on which any of the
  // scheme's own blocks was not programmed fails, naming them.
  void OwnBlocksCheck();
  void OwnBlocksJudge();
  // Pre-programmed blocks of sockets no longer in the job need no place on
  // the device; they take an active socket's block so that the address
  // cycles stay on the device.
  void InactivePhysicalFill(uint32_t* physical);

  // ---- power helpers ----
  void SupplyPins(bool powerUp);
  // Last step of every scan: reset, default compare mask, scan end to the
  // host. 1 when failed or the reset failed.
  int ScanFinish(int failed);
  // The scheme's own scan style: 0 go on with the default scan, 1 failed,
  // 2 the scheme's table is in place.
  int StyleScan(uint8_t* table);
  void TableStyleScan();
  void PageCheckStyleScan();
  int ScanPageRead(uint32_t block, uint32_t* addressed, uint32_t page, const char* setupFail,
                   const char* busyFail, const char* smallFail);
  // A block and page a scheme asks to read must lie on the device (552).
  void CheckSchemePage(int block, int page);
  // 0 done, 1 failed.
  int DefaultScan(uint8_t* table, uint32_t laneOrder);
  uint16_t ReadMarkWord(const uint16_t* special, uint32_t laneOrder);
  void ZeroFillMarked(uint8_t bits, uint32_t block, uint32_t* addressed);
};

// Module-wide state of the set-up file.
// Set when Zephyr-Feed mode must not be used; never cleared while the module lives.
extern bool bDisable_ZF;
// Special-mark codes for 16-bit small-page devices: the whole first spare
// word is the mark unless "BB: mark position" moves it.
extern uint16_t default_BBmark_16bitsmallpage[StdNand::kSpecialMarkEntries];

// The device definition of this module; NULL when the object cannot be built.
KVAlgorithm* AlgoCreate();

// Writes back and invalidates every data-cache line that covers
// [address, address + length): 16-byte lines on the processor versions 0x50
// and 0x20, 32-byte lines on the others.
void _FLUSH_CACHE(unsigned long address, unsigned long length);
