// StdNand: construction from the device tables, the job settings, Initialize
// and the destructor.
#include "stdnand/StdNand.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/DeviceDefinition.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

// Shared by all StdNand objects. ZephyrFeedDecision only ever sets it to true, and IsSupported
// reads it when asked about Zephyr-Feed.
bool bDisable_ZF = false;
// One code per spare word, indexed by the word's position; entries past the initializer are zero.
// ReadMarkSettings rewrites and re-codes the array in place, so a change outlives the object that
// made it.
uint16_t default_BBmark_16bitsmallpage[StdNand::kSpecialMarkEntries] = {2, 0, 0, 0, 0, 0, 15};

namespace {

const char kSrc[] = "stdnand.cpp";
const char kDefaultBBTypeName[] = "Bad block handling type";

// Socket adapters wired the old way (chip enables in the engine's control
// register, fixed control pins 0xA4-0xA7).
const uint32_t kLegacyAdapters[24] = {
    kAdapterW811, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610, 611,
    612,          801, 802, 803, 804, 805, 806, 807, 808, 809, 810, 812,
};
// Adapters that have no host pin 179.
const uint32_t kAdaptersWithoutPin179[2] = {603, 807};
constexpr uint32_t kSparePinW811 = 0xA9;

bool InList(const uint32_t* list, size_t n, uint32_t v) {
  for (size_t i = 0; i < n; ++i)
    if (list[i] == v) return true;
  return false;
}

}  // namespace

bool StdNand::LegacyAdapter(uint32_t adapter) {
  return InList(kLegacyAdapters, sizeof kLegacyAdapters / sizeof kLegacyAdapters[0], adapter);
}

// Without device parameters the adapter is unknown and the pin is taken as present.
bool StdNand::HasPin179() const {
  return !m_devParms ||
         !InList(kAdaptersWithoutPin179, sizeof kAdaptersWithoutPin179 / sizeof kAdaptersWithoutPin179[0],
                 m_devParms->AdapterNum);
}

// ---- construction ----------------------------------------------------------

void StdNand::ClearFields() {
  // Has to run first in a constructor: Initialize allocates only where a pointer is still null,
  // and the destructor releases whatever is not null.
  m_bb_mgr_p = nullptr;
  m_nand_api_p = nullptr;
  m_AleStyle = m_DevBlocks = m_ImgBlocks = m_BlkBadMax = 0;
  m_DieAreaStart = m_DieDataStart = m_DevUserMax = m_DieAreaEnd = m_DieDataEnd = 0;
  m_BlockOffset = 0;
  m_ZFLastPos[0] = m_ZFLastPos[1] = 0xFFFFFFFFu;
  m_pOTPInfo = nullptr;
  m_PagesPerBlock = m_MainSize = m_SpareSize = m_PageWords = m_PageBytes = 0;
  m_read_timeout = m_EraseTimeout = m_WaitStates = 0;
  m_PageErrorBitsAllowed = m_ErrorBitsInOnePage = 0;
  m_ErrorBitsPerChip = 0x0FFFFFFF;
  for (int k = 0; k < kDuts; ++k) {
    m_pdwErrorBitsAllowLeftInBlock[k] = 0xFFFFFFFFu;
    m_pErrorBitsAllowLeftPerChip[k] = 0;
    for (auto& c : m_BitErrorHistogram[k]) c = 0;
    m_pNewBadCount[k] = 0;
    m_pNewBadList[k] = nullptr;
  }
  m_pinCE = m_pinWE = m_pinOE = m_pinALE = m_pinCLE = m_pinSE = 0;
  m_BBTypeSFName = nullptr;
  m_BBMarkCompMaskDefault = 0;
  m_ReadyMask = 0x40;
  m_DataWidth = 8;
  m_BadBlkmarkOffset = 0;
  m_BBMarkCompMask = 0;
  m_VerifyLevel = 1;
  m_bUse8BitBadBlockMarking = false;
  m_bLegacyAdapter = m_bCheckBBMarker = m_bInitialized = m_bVerifyAfterProg = false;
  m_bResetBeforeProg = m_bResetBeforeRead = m_bForceOTPBlankCheck = m_bReadNewBB = m_bProgramDone = false;
  m_PrimaryBadBlockInfo_p = m_SecondaryBadBlockInfo_p = nullptr;
  m_MarkBadResult = 2;
  m_pMarkPageData = nullptr;
  m_MarkPages = 0;
  m_pInitialBBTable = nullptr;
  m_SuspendedDuts = 0;
  m_pDieInfo = nullptr;
  m_FirstPassFlags = 0;
  m_BBHandlingType = 0;
  m_bFill00InitialBB = false;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_bSkipFreePages = m_bSkipLastFreeSpace = false;
  m_uSdelayBusyPoll = 0;
  m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
  m_BBDetection = 0;
  m_pPreProgFlags = nullptr;
  m_ChipECCMask = 0xF0;
  m_bHardwareECC = m_bSafetyIDCheckOff = false;
  m_ExtraIDCount = 0;
  for (auto& id : m_ExtraIDs) id = 0xFFFF;
  std::memset(&m_OneDie, 0, sizeof m_OneDie);
  m_MarkPageCount = 0;
  for (auto& p : m_MarkPageList) p = 0;
}

// The data width comes from the device parameters, not from the parameter block, and falls back to
// 8. The name, OTP and die pointers are stored as they are, so what they point to must outlive
// this object.
void StdNand::CopyPinsParams(const StdNandParamsPins* p, NAND_OTP_Info* otp, NandDieInfo* dies) {
  m_AleStyle = p->AleStyle;
  m_DevBlocks = p->DevBlocks;
  m_ImgBlocks = p->ImgBlocks;
  m_BlkBadMax = p->BlkBadMax;
  m_BlockOffset = p->BlockOffset;
  m_PagesPerBlock = p->PagesPerBlock;
  m_MainSize = p->MainSize;
  m_SpareSize = p->SpareSize;
  m_read_timeout = p->ReadTimeout;
  m_EraseTimeout = p->EraseTimeout;
  m_WaitStates = p->WaitStates;
  m_pinWE = p->PinWE;
  m_pinOE = p->PinOE;
  m_pinALE = p->PinALE;
  m_pinCLE = p->PinCLE;
  m_pinCE = p->PinCE;
  m_pinSE = p->PinSE;
  m_BBTypeSFName = p->BBTypeSFName;
  m_pOTPInfo = otp;
  m_pDieInfo = dies;
  m_DataWidth = m_devParms ? m_devParms->DataWidth : 8;
}

// Mind the argument order: both starts come first, then both ends, then the user maximum. The
// parameters share one type, so the compiler does not notice a swap.
void StdNand::SetLimits(uint64_t l1, uint64_t l2, uint64_t l3, uint64_t l4, uint64_t l5) {
  m_DieAreaStart = l1;
  m_DieDataStart = l2;
  m_DieAreaEnd = l3;
  m_DieDataEnd = l4;
  m_DevUserMax = l5;
}

// The steps every constructor with a parameter block takes, in order.
void StdNand::ConstructFromParams(const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                                  uint64_t lim1, uint64_t lim2, uint64_t lim3, uint64_t lim4, uint64_t lim5,
                                  bool use8BitBBMarking) {
  ClearFields();
  CopyPinsParams(params, otp, dies);
  SetLimits(lim1, lim2, lim3, lim4, lim5);
  // Has to be set before CtorInit, which chooses the mark offset of a 16-bit device by it.
  // CtorInit likewise needs the width and page sizes already copied.
  m_bUse8BitBadBlockMarking = use8BitBBMarking;
  CtorInit();
  CheckSparePin();
}

// The two shorter forms pass null for what they lack. Null die information is accepted for a
// single-die device, for which SetUpDies builds the record itself; with more dies Initialize
// raises an error.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, uint32_t lim1,
                 uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5, bool use8BitBBMarking)
    : StdNand(parms, pins, sects, params, nullptr, nullptr, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5, bool use8BitBBMarking)
    : StdNand(parms, pins, sects, params, otp, nullptr, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 NandDieInfo* dies, uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5,
                 bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, ALGO_TYPE_STDNAND, PROG_API_FLASH) {
  ConstructFromParams(params, otp, dies, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking);
}

// The form for sector groups: the base class gets a null sector list and the groups instead. The
// limits are 64 bits wide here, but CreateScheme hands them to the scheme as 32-bit values, so
// they have to fit.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, uint64_t lim1,
                 uint64_t lim2, uint64_t lim3, uint64_t lim4, uint64_t lim5, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, nullptr, type, PROG_API_FLASH, groups, parms64) {
  ConstructFromParams(params, otp, dies, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking);
}

// This parameter block carries no pins, so only adapters with the fixed legacy wiring can work
// with it. The die limits, wait states, OTP pointer and die pointer keep the values from
// ClearFields.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, ALGO_TYPE_STDNAND, PROG_API_FLASH) {
  ClearFields();
  m_AleStyle = params->AleStyle;
  m_DevBlocks = params->DevBlocks;
  m_ImgBlocks = params->ImgBlocks;
  m_BlkBadMax = params->BlkBadMax;
  m_PagesPerBlock = params->PagesPerBlock;
  m_MainSize = params->MainSize;
  m_SpareSize = params->SpareSize;
  m_read_timeout = params->ReadTimeout;
  m_EraseTimeout = params->EraseTimeout;
  m_pinCE = 8;
  m_DataWidth = parms ? parms->DataWidth : 8;
  m_bUse8BitBadBlockMarking = use8BitBBMarking;
  CtorInit();
  // Can only be tested after CtorInit, which sets the flag from the adapter number. Without device
  // parameters the flag is false and the constructor raises.
  if (!m_bLegacyAdapter)
    ExcErrorMsg(552, __LINE__, kSrc, "Obsolete ctor used; please use Parameterset with Pins");
  // The fixed control pins of the legacy adapters. The spare pin is the one CheckSparePin demands
  // on W811, so that check is not needed on this path.
  m_pinALE = 0xA5;
  m_pinCLE = 0xA4;
  m_pinSE = 0xA9;
  m_pinWE = 0xA6;
  m_pinOE = 0xA7;
}

void StdNand::CheckSparePin() {
  if (m_devParms && m_devParms->AdapterNum == kAdapterW811 && m_pinSE != kSparePinW811)
    ExcErrorMsg(552, __LINE__, kSrc, "m_pinSE must be A9 on adapter W811");
}

// Derives mark position, mark mask, reset flags and page size from the device table. It reads the
// data width, the page sizes and the 8-bit marking flag, so each constructor fills those in first.
void StdNand::CtorInit() {
  dbgprintf("StdNand CtorInit\n");
  MarkInAlignedBuf();
  m_BBHandlingType = 0;
  m_bFill00InitialBB = false;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
  m_BBDetection = 0;
  m_pPreProgFlags = nullptr;
  m_bSafetyIDCheckOff = false;
  m_ChipECCMask = 0xF0;

  const uint32_t markPos = m_devParms ? m_devParms->BBMarkPos : 0;
  // Bit 15 says that the table gives the mark position in the low 15 bits: 0x8005 means offset 5.
  // Without that bit the value is ignored and the offset follows from the width: 5 for 8-bit
  // devices, 2 for 16-bit devices with 8-bit marking, otherwise 0.
  if (markPos & 0x8000u) {
    m_BBMarkCompMaskDefault = m_DataWidth == 8 ? 0xFF00 : 0;
    m_BadBlkmarkOffset = markPos & 0x7FFFu;
  } else if (m_DataWidth == 8) {
    m_BBMarkCompMaskDefault = 0xFF00;
    m_BadBlkmarkOffset = 5;
  } else if (m_bUse8BitBadBlockMarking) {
    m_BBMarkCompMaskDefault = 0;
    m_BadBlkmarkOffset = 2;
  } else {
    m_BBMarkCompMaskDefault = 0;
    m_BadBlkmarkOffset = 0;
  }
  // The working mask starts as a copy of the default. The "BB: mark mask" setting replaces only
  // the copy, so the default stays available.
  m_BBMarkCompMask = m_BBMarkCompMaskDefault;

  const uint32_t flags2 = m_devParms ? m_devParms->Flags2 : 0;
  // Bit 0 of Flags2 asks for a reset before programming, bit 2 for one before reading.
  m_bResetBeforeProg = (flags2 & 0x1u) != 0;
  m_bResetBeforeRead = (flags2 & 0x4u) != 0;
  m_bLegacyAdapter = m_devParms && LegacyAdapter(m_devParms->AdapterNum);

  m_PrimaryBadBlockInfo_p = nullptr;
  m_SecondaryBadBlockInfo_p = nullptr;
  m_PageErrorBitsAllowed = 0;
  m_ErrorBitsInOnePage = 0;
  m_ErrorBitsPerChip = 0x0FFFFFFF;
  for (int k = 0; k < kDuts; ++k) {
    m_pNewBadCount[k] = 0;
    m_pNewBadList[k] = nullptr;
  }
  // The page size covers main and spare area and is counted in bus words. With 1024 + 32 words on
  // a 16-bit device that is 1056 words and 2112 bytes; on an 8-bit device both numbers are equal.
  m_PageWords = m_MainSize + m_SpareSize;
  m_PageBytes = m_PageWords * (m_DataWidth / 8u);
  m_bReadNewBB = false;
  m_pInitialBBTable = nullptr;
  m_uSdelayBusyPoll = 0;
  m_ExtraIDCount = 0;
}

// Builds the object with placement new inside the aligned buffer, so plain delete must not be used
// on it. The argument types pick the constructor, and the result is null when the buffer has no
// room.
template <class... Args>
static StdNand* PlaceStdNand(Args... args) {
  void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
  if (!mem) return nullptr;
  return new (mem) StdNand(args...);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                            bool use8BitBBMarking) {
  return PlaceStdNand(parms, pins, sects, params, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5,
                            bool use8BitBBMarking) {
  return PlaceStdNand(parms, pins, sects, params, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4,
                            uint32_t lim5, bool use8BitBBMarking) {
  return PlaceStdNand(parms, pins, sects, params, otp, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t lim1, uint32_t lim2, uint32_t lim3,
                            uint32_t lim4, uint32_t lim5, bool use8BitBBMarking) {
  return PlaceStdNand(parms, pins, sects, params, otp, dies, lim1, lim2, lim3, lim4, lim5, use8BitBBMarking);
}

// Passing sector groups in third place, with the 64-bit parameters and the type, selects the
// constructor with 64-bit limits.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            uint64_t lim1, uint64_t lim2, uint64_t lim3, uint64_t lim4, uint64_t lim5,
                            bool use8BitBBMarking) {
  return PlaceStdNand(parms, pins, groups, params, otp, dies, parms64, type, lim1, lim2, lim3, lim4, lim5,
                      use8BitBBMarking);
}

// ---- destructor --------------------------------------------------------------

void StdNand::ReleaseHostMem(void* p) {
  if (!p) return;
  // During destruction the object may have no host any more, so the module-wide pointer serves as
  // a fallback. With neither of them nothing is freed, and no error is raised.
  FlashProgAPI* api = Host();
  if (!api) api = LM_Phapi::m_flashapi_p;
  if (api) api->MemFree(p);
}

namespace {
// Deletes an object of the aligned buffer. Its block is given back even when
// its destructor raises.
template <class T>
void DeleteInBuffer(T*& obj, const char* what) {
  if (!obj) return;
  T* p = obj;
  // The member is cleared before the deletion starts, so code that runs during it, or a second
  // call, finds null instead of a half-destroyed object.
  obj = nullptr;
  // The block count shows whether a failed deletion had already given the block back. If it was 3
  // before and is still 3 after the error, the block is freed here; if it is 2, freeing it again
  // would be a double release.
  const int before = LM_Phapi::AlignedBufBlocksGet();
  try {
    p->DeleteObj();
  } catch (...) {
    dbgprintf("StdNand dtor: error while deleting the %s\n", what);
    if (LM_Phapi::AlignedBufBlocksGet() == before) LM_Phapi::AlignedBufFree(p);
  }
}
}  // namespace

// Runs on the host's request to destroy the module object: an error raised
// while the engine restores the programmer must not escape (the process has
// no caller to unwind to), and everything is released regardless.
StdNand::~StdNand() {
  dbgprintf("StdNand dtor\n");
  DeleteInBuffer(m_nand_api_p, "engine driver");
  DeleteInBuffer(m_bb_mgr_p, "scheme");
  // Only memory obtained from the host belongs in this list. The OTP information came in through
  // the constructor and stays the caller's, so its pointer is merely dropped further down.
  void* mem[] = {m_PrimaryBadBlockInfo_p, m_SecondaryBadBlockInfo_p, m_pMarkPageData,      m_pInitialBBTable,
                 m_pPageFreeStatus,       m_pBlockLastFreeSpaceBgnPage, m_pPreProgFlags,
                 m_pOwnWritten};
  for (void* p : mem) {
    // Each release has its own try block, so that one failure does not keep the remaining buffers
    // from being released.
    try {
      ReleaseHostMem(p);
    } catch (...) {
      dbgprintf("StdNand dtor: error while releasing host memory\n");
    }
  }
  m_PrimaryBadBlockInfo_p = m_SecondaryBadBlockInfo_p = m_pMarkPageData = m_pInitialBBTable = nullptr;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_pPreProgFlags = nullptr;
  m_pOwnWritten = nullptr;
  for (int k = 0; k < kDuts; ++k) {
    m_pNewBadCount[k] = 0;
    m_pNewBadList[k] = nullptr;
  }
  m_pOTPInfo = nullptr;
}

// ---- small services ----------------------------------------------------------

BadBlockMgr& StdNand::Scheme() {
  // The dereference below relies on ExcErrorMsg not returning. The scheme exists only once
  // Initialize has reached CreateScheme, so a call before that ends here.
  if (!m_bb_mgr_p) ExcErrorMsg(552, __LINE__, kSrc, "no bad block scheme: Initialize has not run");
  return *m_bb_mgr_p;
}

NANDHardwareAPI& StdNand::Engine() {
  if (!m_nand_api_p) ExcErrorMsg(552, __LINE__, kSrc, "no NAND engine driver: Initialize has not run");
  return *m_nand_api_p;
}

FlashProgAPI& StdNand::Api() {
  // The object's own host pointer takes precedence, and LmHost() is asked only when that is null.
  FlashProgAPI* api = m_flashApi ? m_flashApi : LmHost();
  if (!api) ExcErrorMsg(552, __LINE__, kSrc, "no host object");
  return *api;
}

// Bits 8 to 11 of Flags3 hold the number of dies minus one: 0x000 gives 1 die, 0x100 gives 2, and
// 0xF00 gives the maximum of 16.
uint32_t StdNand::DieCount() const { return m_devParms ? ((m_devParms->Flags3 >> 8) & 0xFu) + 1u : 1u; }

// Rounds up to whole 512-byte units: 2048 gives 4, 2112 gives 5, and zero or a negative size gives
// 0.
int StdNand::GetNum512bPages(int n) { return n <= 0 ? 0 : (n + 511) / 512; }

uint8_t StdNand::QueryExpOnChipECCState(int block) {
  // The scheme answers for the single block. The "Hardware ECC" setting then turns on the low four
  // bits for every block, so with it the result is never zero.
  uint8_t m = static_cast<uint8_t>(Scheme().QueryExpOnChipECCState(block));
  if (m_bHardwareECC) m |= 0x0F;
  return m;
}

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
  // The output pointer is cleared for every query, including the supported ones, so a caller must
  // not expect an object from it.
  if (out) *out = nullptr;
  if (q == ALG_QUERY_BASIC) return true;
  if (q == ALG_QUERY_ZF) {
    // The Zephyr-Feed answer depends on the engine driver, so this query raises an error until
    // Initialize has created it. The basic query works at any time.
    if (!m_nand_api_p) ExcErrorMsg(552, __LINE__, kSrc, "no NAND engine driver");
    return m_nand_api_p->IsZFSupported() && !bDisable_ZF;
  }
  return false;
}

int StdNand::Protect() {
  dbgprintf("StdNand::Protect()\n");
  // No protection command is issued here: the call only selects die 0 and reports success, as the
  // two methods below do.
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::VerifySecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::ReadSecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

// Fills the engine's parameter block from the members. The busy-poll delay is copied as it stands,
// so Initialize has to compute it before calling this.
void StdNand::InitAPIParams(NAND_API_PARMS* p) {
  std::memset(p, 0, sizeof *p);
  p->PageSize = m_PageWords;
  // The addressing style fixes the number of address cycles: style 0 takes 3, styles 1, 2 and 4
  // take 4, and styles 3, 5, 6 and 7 take 5. Another value raises an error, because the engine
  // would otherwise run with a count of 0.
  switch (m_AleStyle) {
    case 0: p->NumAddrBytes = 3; break;
    case 1:
    case 2:
    case 4: p->NumAddrBytes = 4; break;
    case 3:
    case 5:
    case 6:
    case 7: p->NumAddrBytes = 5; break;
    default: ExcErrorMsg(552, __LINE__, kSrc, "m_AleStyle invalid");
  }
  const uint32_t flags1 = m_devParms ? m_devParms->Flags1 : 0;
  // Either of two flags, bit 0 or bit 4, is enough to ask for the two-byte read command.
  p->TwoByteReadCmd = (flags1 & 0x11u) ? 1 : 0;
  p->DataWidth = m_DataWidth;
  p->WaitStates = m_WaitStates;
  p->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

// ---- Initialize ----------------------------------------------------------------

namespace {

// Re-codes the 16-bit small-page mark array for a mark mask: mask 0 compares
// the whole word, 0xFF00 the low byte, 0x00FF the high byte.
void RecodeMarkArray(uint16_t* codes, size_t n, uint32_t mask) {
  // The even codes 2, 4 and 6 become the "any" code of the chosen width, the odd codes 1, 3 and 5
  // its "all" code. With mask 0xFF00 an entry of 2 becomes SBM_LOBYTE_ANY. Codes outside 1 to 6
  // are kept, and a mask other than the three known ones leaves the array as it was.
  uint16_t any, all;
  if (mask == 0) {
    any = BadBlockMgr::SBM_WORD_ANY;
    all = BadBlockMgr::SBM_WORD_ALL;
  } else if (mask == 0xFF00) {
    any = BadBlockMgr::SBM_LOBYTE_ANY;
    all = BadBlockMgr::SBM_LOBYTE_ALL;
  } else if (mask == 0x00FF) {
    any = BadBlockMgr::SBM_HIBYTE_ANY;
    all = BadBlockMgr::SBM_HIBYTE_ALL;
  } else {
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    uint16_t c = codes[i];
    if (c == 2 || c == 4 || c == 6)
      codes[i] = any;
    else if (c == 1 || c == 3 || c == 5)
      codes[i] = all;
  }
}

}  // namespace

// The main size is in words here: a 16-bit page of 256 words counts as small, one of 1024 words
// does not.
bool StdNand::SmallPage16() const { return m_DataWidth == 16 && m_MainSize < 1024; }

void StdNand::ReadMarkSettings() {
  FlashProgAPI& api = Api();
  uint32_t v = 0;
  // A limit that is not below the number of device blocks is ignored without a message, and the
  // table value stays. The mark position below is treated the same way against the spare size.
  if (api.SFValueGet("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = v;
  if (api.SFValueGet("BB: mark position", &v) && v < m_SpareSize) {
    if (SmallPage16()) {
      // The array has a code for each of its first 32 spare words and its end
      // code after them; a mark beyond them cannot be described by it.
      if (v >= kSpecialMarkEntries - 1)
        LmRaise(553, __LINE__, kSrc, "\"BB: mark position\" %u is beyond the %d spare words of the mark array", v,
                kSpecialMarkEntries - 1);
      // The setting replaces the whole array: only word v is checked, and the marks from the table
      // are dropped. This has to happen before the mask setting is read, since that step re-codes
      // the array as it finds it.
      for (int i = 0; i < kSpecialMarkEntries - 1; ++i) default_BBmark_16bitsmallpage[i] = BadBlockMgr::SBM_NONE;
      default_BBmark_16bitsmallpage[kSpecialMarkEntries - 1] = BadBlockMgr::SBM_END;
      default_BBmark_16bitsmallpage[v] = BadBlockMgr::SBM_WORD_ANY;
    }
    m_BadBlkmarkOffset = v;
  }
  // The mask matters only where a mark is a 16-bit word, so 8-bit devices and 8-bit marking ignore
  // it. The value 0xFFFF leaves the default mask in force.
  if (api.SFValueGet("BB: mark mask", &v) && v != 0xFFFF && m_DataWidth != 8 && !m_bUse8BitBadBlockMarking) {
    m_BBMarkCompMask = static_cast<uint16_t>(v);
    if (SmallPage16()) RecodeMarkArray(default_BBmark_16bitsmallpage, kSpecialMarkEntries, v);
  }
}

void StdNand::CreateScheme() {
  dbgprintf("StdNand: building the bad block scheme\n");
  BB_SCHEME_PARAMS params;
  // Clears the block first, so that a field not assigned below reaches the scheme as zero and not
  // as stack contents.
  std::memset(&params, 0, sizeof params);
  params.dev_blocks = m_DevBlocks;
  params.img_blocks = m_ImgBlocks;
  params.pages_per_blk = m_PagesPerBlock;
  params.blk_bad_max = m_BlkBadMax;
  params.page_size = m_MainSize;
  params.spare_size = m_SpareSize;
  params.flashapi_p = &Api();
  params.dev_width = m_DataWidth;
  params.die_area_start = static_cast<uint32_t>(m_DieAreaStart);
  params.die_data_start = static_cast<uint32_t>(m_DieDataStart);
  params.die_area_end = static_cast<uint32_t>(m_DieAreaEnd);
  params.die_data_end = static_cast<uint32_t>(m_DieDataEnd);
  params.dev_user_max = static_cast<uint32_t>(m_DevUserMax);
  HostSelectionKeep();
  m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBTypeSFName);
  // Returning here leaves m_bInitialized false, which Initialize turns into an error when this was
  // the first attempt.
  if (!m_bb_mgr_p) return;
  // A nonzero offset from the scheme overrides both the device table and the "BB: mark position"
  // setting; zero leaves them in force. Only the low 8 bits are used.
  uint32_t off = m_bb_mgr_p->GetBadBlockMarkOffset();
  if (off) m_BadBlkmarkOffset = off & 0xFFu;
  m_bb_mgr_p->Initialize();
  m_bb_mgr_p->NewImageDataNotify();
  m_bInitialized = true;
}

void StdNand::ReadJobSettings() {
  FlashProgAPI& api = Api();
  uint32_t v = 0;

  // The check is on unless the setting exists and is 0.
  m_bCheckBBMarker = true;
  if (api.SFValueGet("Check BB Marker In DataFile", &v) && v == 0) m_bCheckBBMarker = false;

  m_ErrorBitsInOnePage = m_PageErrorBitsAllowed = 0;
  v = 0;
  if (api.SFValueGet("Error bits allowed in one page", &v)) {
    EvtLine("Error bits allowed in one page=#%u", v);
    const uint16_t ver = Engine().FPGAVersionGet();
    // More than 14 error bits per page are accepted only with engine versions 0xF116 and 0xF117. A
    // setting of 20 passes there and raises an error on the others.
    if (v > 14 && ver != 0xF116 && ver != 0xF117)
      ExcErrorMsg(553, __LINE__, kSrc, "Error bits allowed per page exceeds maximum of 14");
    if (v > 254) {
      // Above 254 the value passes only if the engine driver has an allowance per sector. The log
      // then says that the page setting is not checked, but the value is stored all the same.
      if (Engine().ErrBitsAllowedPerSectorGet())
        EvtLine("We don't check SF <Error bits allowed in one page>");
      else
        ExcErrorMsg(553, __LINE__, kSrc, "Error bits allowed per page exceeds maximum of 254");
    }
    m_ErrorBitsInOnePage = m_PageErrorBitsAllowed = v;
  }

  // This default also applies when the setting is 0: zero means that no limit was given, not that
  // no error bit is allowed.
  m_ErrorBitsPerChip = 0x0FFFFFFF;
  v = 0;
  if (api.SFValueGet("Error bits allowed per chip", &v) && v != 0) {
    // The per-device counters are signed: a larger allowance would start negative.
    if (v >= 0x80000000u)
      LmRaise(553, __LINE__, kSrc, "\"Error bits allowed per chip\" 0x%X is too large (at most 0x7FFFFFFF)", v);
    m_ErrorBitsPerChip = v;
    EvtLine("Error bits allowed per chip=#%u", v);
  }

  m_bForceOTPBlankCheck = false;
  if (api.SFValueGet("Force OTP Blank Check", &v) && v != 0) {
    m_bForceOTPBlankCheck = true;
    dbgprintf("Force OTP Blank Check Enabled \n");
  }

  // A missing setting counts as type 1. The setting's name comes from the device's parameter
  // block, with a general name as fallback. Type 0 stands for no bad block management.
  m_BBHandlingType = 1;
  if (api.SFValueGet(m_BBTypeSFName ? m_BBTypeSFName : kDefaultBBTypeName, &v)) m_BBHandlingType = v;
  if (m_BBHandlingType == 0)
    dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

  m_bFill00InitialBB = false;
  if (api.SFValueGet("Fill00 to Initial BB", &v) && v != 0) {
    // Job type 1 is the program job. The setting makes other jobs fail here, before they touch a
    // device, instead of being ignored.
    if (api.JobTypeGet() != 1)
      ExcErrorMsg(553, __LINE__, kSrc, "\"Fill00 to Initial BB\" can only be used in Program Job");
    m_bFill00InitialBB = true;
    dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
  }
}

void StdNand::ReadVerifySettings() {
  FlashProgAPI& api = Api();
  uint32_t v = 0;
  static const char kVap[] = "Verify After Programming";
  static const char kLevel[] = "Verify Level";
  m_bVerifyAfterProg = false;
  if (api.SFValueGet(kVap, &v)) {
    EvtLine("%s=%u", kVap, v);
    // Only 0 and 1 are valid; anything else stops the job.
    if (v > 1) LmRaise(553, __LINE__, kSrc, "Unexpected setting for %s", kVap);
    m_bVerifyAfterProg = v == 1;
  }
  m_VerifyLevel = 1;
  if (api.SFValueGet(kLevel, &v)) {
    EvtLine("%s=%u", kLevel, v);
    // The setting is a percentage and the stored level is 100 divided by it: 100 gives 1, 50 gives
    // 2, 25 gives 4 and 10 gives 10. Other percentages raise an error and are not rounded.
    switch (v) {
      case 10: m_VerifyLevel = 10; break;
      case 25: m_VerifyLevel = 4; break;
      case 50: m_VerifyLevel = 2; break;
      case 100: m_VerifyLevel = 1; break;
      default: LmRaise(553, __LINE__, kSrc, "Unexpected setting for %s", kLevel);
    }
  }
}

void StdNand::ReadFreePageSettings() {
  FlashProgAPI& api = Api();
  uint32_t v = 0;
  m_bSkipFreePages = api.SFValueGet("Skip Free Pages", &v) && v != 0;
  v = 0;
  m_bSkipLastFreeSpace = api.SFValueGet("Skip Last Free Space", &v) && v != 0;
  // With both options off the two tables are not allocated, so their pointers can stay null and
  // code that uses them has to check the options first.
  if (!m_bSkipFreePages && !m_bSkipLastFreeSpace) return;
  if (m_bSkipFreePages) dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
  if (m_bSkipLastFreeSpace)
    dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip programming\n");
  const uint64_t pages = static_cast<uint64_t>(m_ImgBlocks) * m_PagesPerBlock;
  // One bit per page, rounded up to whole bytes: 1024 blocks of 64 pages are 65536 pages and take
  // 8192 bytes.
  const uint64_t bitmapBytes = (pages + 7) / 8;
  // Both sizes are computed in 64 bits and checked before they are narrowed for MemAlloc. A
  // wrapped size would give a buffer smaller than the memset and the loop below assume.
  if (bitmapBytes > 0xFFFFFFFFu || static_cast<uint64_t>(m_ImgBlocks) * 2u > 0xFFFFFFFFu)
    ExcErrorMsg(553, __LINE__, kSrc, "No enough space for m_pPageFreeStatus");
  if (!m_pPageFreeStatus) {
    m_pPageFreeStatus = static_cast<uint8_t*>(api.MemAlloc(static_cast<uint32_t>(bitmapBytes)));
    if (!m_pPageFreeStatus) ExcErrorMsg(553, __LINE__, kSrc, "No enough space for m_pPageFreeStatus");
  }
  if (!m_pBlockLastFreeSpaceBgnPage) {
    m_pBlockLastFreeSpaceBgnPage = static_cast<uint16_t*>(api.MemAlloc(m_ImgBlocks * 2u));
    if (!m_pBlockLastFreeSpaceBgnPage)
      ExcErrorMsg(553, __LINE__, kSrc, "No enough space for m_pBlockLastFreeSpaceBgnPage");
  }
  // Done on every Initialize, also when the buffers are reused, so that no page state from an
  // earlier job remains.
  std::memset(m_pPageFreeStatus, 0, static_cast<size_t>(bitmapBytes));
  for (uint32_t b = 0; b < m_ImgBlocks; ++b) m_pBlockLastFreeSpaceBgnPage[b] = 0xFFFF;
}

void StdNand::ReadDetectionSetting() {
  uint32_t v = 0;
  m_BBDetection = 0;
  m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
  // Without the setting, or with 0, the default style stays and the scheme is not asked for its
  // own.
  if (!Api().SFValueGet("bad block detection", &v) || v == 0) return;
  m_BBDetection = v;
  // Needs the scheme, so this method has to run after CreateScheme.
  m_BBMarkStyle = Scheme().BB_QueryStyle();
  EvtLine("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
  EvtLine("Please NOT insert programmed chips and blank chips together!\n");
  switch (m_BBMarkStyle) {
    case BadBlockMgr::BBMARK_DEFAULT:
      EvtLine("BBM Use BBMARK_DEFAULT BB mark style\n");
      if (m_devParms && (m_devParms->Flags3 & 0x80u)) EvtLine("value 0x00 of BB mark means bad block, otherwise good block\n");
      break;
    case BadBlockMgr::BBMARK_PAGECHECK: EvtLine("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
    case BadBlockMgr::BBMARK_TABLE: EvtLine("BBM Use BBMARK_TABLE BB mark style\n"); break;
    default: ExcErrorMsg(553, __LINE__, kSrc, "Error: Unknown BB MARK STYLE");
  }
}

void StdNand::SetUpDies() {
  const uint32_t dies = DieCount();
  if (!m_pDieInfo) {
    // Several dies need a table that gives each its own blocks and chip enable, which cannot be
    // derived here. A single die can be described from the members.
    if (dies > 1) ExcErrorMsg(553, __LINE__, kSrc, "Error: No die info while die numbers > 1");
    std::memset(&m_OneDie, 0, sizeof m_OneDie);
    m_OneDie.DevId = m_devParms ? m_devParms->DevId : 0;
    m_OneDie.PinCE = m_pinCE;
    m_OneDie.FirstBlock = 0;
    // The last block is inclusive: 1024 blocks give 0 to 1023. The test for zero keeps 0 - 1 from
    // wrapping to 0xFFFFFFFF.
    m_OneDie.LastBlock = m_DevBlocks ? m_DevBlocks - 1 : 0;
    // The pointer now leads into this object, so the record lives exactly as long as the object
    // does. A later Initialize finds it set and keeps it.
    m_pDieInfo = &m_OneDie;
  }
  const uint32_t flags3 = m_devParms ? m_devParms->Flags3 : 0;
  dbgprintf("bad block detection is #%u\n", m_BBDetection);
  dbgprintf("StdNand::Initialize DieNumber = #%u\n", dies);
  if (flags3 & 0x1000u) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
  if (flags3 & 0x4u) dbgprintf("Force NBII to use std mode\n");
  if (m_PageBytes % 4) dbgprintf("Warnning, pagesize = #%uB not 4bytes aligned!\n", m_PageBytes);
  if (Scheme().BBMDisturbBlankCheck())
    dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
              "supportted!\n");
}

void StdNand::ZephyrFeedDecision() {
  FlashProgAPI& api = Api();
  // Every check is skipped once Zephyr-Feed is off, so the log names only the first reason that
  // applied. The free-page option, the hardware ECC flag and the scheme have to be ready before
  // this method runs.
  if (m_bSkipFreePages && !bDisable_ZF) {
    bDisable_ZF = true;
    EvtLine("Disable ZF as Skip Free Pages enabled.\n");
  }
  if (!bDisable_ZF) {
    const uint32_t n = Scheme().NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b) {
      // Scheme blocks count from 0, while the host's enable list is shifted by the block offset:
      // with an offset of 16, block 3 is looked up as 19. Blocks that are not enabled do not
      // count, and one enabled block with on-chip ECC is enough to turn the feature off.
      if (!api.BlockEnableGet(1, b + static_cast<uint32_t>(m_BlockOffset))) continue;
      if (QueryExpOnChipECCState(static_cast<int>(b))) {
        bDisable_ZF = true;
        EvtLine("Disable ZF as On-Chip ECC enabled.\n");
        break;
      }
    }
  }
  if (DieCount() > 1 && !bDisable_ZF) {
    bDisable_ZF = true;
    EvtLine("Disable ZF as Multi-Dies not supported yet\n");
  }
  uint32_t v = 0;
  if (api.SFValueGet("Disable Zephyr-Feed", &v) && v != 0 && !bDisable_ZF) {
    bDisable_ZF = true;
    EvtLine("Disable ZF as special feature disabled it\n");
  }
  // The warning appears only if the feature is still on and the engine supports it. The driver
  // must exist by now, or the query raises an error.
  if (IsSupported(ALG_QUERY_ZF, nullptr)) {
    EvtLine("WARNNING: Zephyr-Feed can't fully support checking BB mark within data file\n");
    EvtLine("Zephyr-Feed can be disabled via speical feature [Disable Zephyr-Feed]\n");
  }
}

void StdNand::ReadExtraIDs() {
  FlashProgAPI& api = Api();
  uint32_t v = 0;
  m_ExtraIDCount = 0;
  // A count of 0 or above kMaxExtraIDs is treated as no extra IDs, which also keeps the loop below
  // within the array.
  if (api.SFValueGet("extra ID: check extra IDs", &v) && v >= 1 && v <= static_cast<uint32_t>(kMaxExtraIDs))
    m_ExtraIDCount = v;
  for (uint32_t n = 1; n <= m_ExtraIDCount; ++n) {
    char name[40];
    // The names count from 1 and use "th" throughout, as in "extra ID: 1th ID value". The spelling
    // is part of the key the host looks up, so correcting it would lose the setting.
    std::snprintf(name, sizeof name, "extra ID: %uth ID value", n);
    uint32_t id = 0xFFFF;
    // An ID without a setting is stored as 0xFFFF but still counts as one of the IDs. Larger
    // values are cut to 16 bits.
    m_ExtraIDs[n - 1] = api.SFValueGet(name, &id) ? static_cast<uint16_t>(id) : 0xFFFF;
  }
  if (m_ExtraIDCount == 0) return;
  char line[40 + 8 * kMaxExtraIDs];
  int len = std::snprintf(line, sizeof line, "check #%u extra IDs: ", m_ExtraIDCount);
  // snprintf returns the length it wanted to write, which may exceed the buffer. Testing the
  // length before each round keeps the remaining size from wrapping around.
  for (uint32_t i = 0; i < m_ExtraIDCount && len > 0 && static_cast<size_t>(len) < sizeof line; ++i)
    len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "_0x%X", m_ExtraIDs[i]);
  Post2EvtLog(line);
}

void StdNand::Initialize() {
  dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
  FlashProgAPI& api = Api();
  // One byte per device block, cleared only when allocated. A repeated Initialize keeps the table
  // and its contents.
  if (!m_PrimaryBadBlockInfo_p) {
    m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(api.MemAlloc(m_DevBlocks));
    if (!m_PrimaryBadBlockInfo_p) ExcErrorMsg(553, __LINE__, kSrc, "No enough memory m_PrimaryBadBlockInfo_p");
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
  }
  if (!m_SecondaryBadBlockInfo_p) {
    m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(api.MemAlloc(m_DevBlocks));
    if (!m_SecondaryBadBlockInfo_p) ExcErrorMsg(553, __LINE__, kSrc, "No enough memory m_SecondaryBadBlockInfo_p");
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  }
  KVAlgorithm::Initialize();

  // The driver object is created once, but its own Initialize runs every time, and any nonzero
  // result from it ends the job.
  if (!m_nand_api_p) {
    m_nand_api_p = NANDHardwareAPI::CreateObj();
    if (!m_nand_api_p) ExcErrorMsg(552, __LINE__, kSrc, "NandAPI initialize failed");
  }
  if (m_nand_api_p->Initialize(&api, m_bLegacyAdapter) != 0)
    ExcErrorMsg(552, __LINE__, kSrc, "NandAPI initialize failed");

  // Has to come before CreateScheme: the scheme is built with the bad block limit read here, and
  // an offset reported by the scheme must overwrite the one from the setting.
  ReadMarkSettings();
  dbgprintf("m_BlkBadMax = #%u, m_BadBlkmarkOffset = #%u, m_BBMarkCompMask = 0x%X\n", m_BlkBadMax,
            m_BadBlkmarkOffset, m_BBMarkCompMask);

  const uint32_t flags1 = m_devParms ? m_devParms->Flags1 : 0;
  const uint32_t flags2 = m_devParms ? m_devParms->Flags2 : 0;
  // Bits 8 to 11 of Flags2 select the poll delay as 50 * (2^n - 1) microseconds: 1 gives 50, 3
  // gives 350, and 0 means no delay.
  const uint32_t n = (flags2 >> 8) & 0xFu;
  m_uSdelayBusyPoll = n ? 50u * ((1u << n) - 1u) : 0;
  dbgprintf("m_uSdelayBusyPoll = #%u(uS)\n", m_uSdelayBusyPoll);

  // The parameters go to the engine only if its accelerated part is installed; the pins below are
  // set up in either case.
  if (m_nand_api_p->SpeedUpInstalled()) {
    NAND_API_PARMS p;
    InitAPIParams(&p);
    m_nand_api_p->SetFPGADefaults();
    m_nand_api_p->SM_InitNandParameters(&p);
  }
  m_nand_api_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);

  BadBlockMgr::GetAllBBSchemes();
  // The scheme is built once per object. A repeated Initialize goes on with the existing one and
  // the parameters it was built from.
  if (!m_bb_mgr_p) CreateScheme();
  if (!m_bInitialized) ExcErrorMsg(553, __LINE__, kSrc, "Initialization failed");

  ReadJobSettings();

  // Each device has its own data register, numbered from 13 upwards in device order.
  for (int k = 0; k < kDuts; ++k) m_pDutReadReg[k] = regs::Reg16(api.FPGARegPtrGet(13 + k));
  // Bit 6 of the status is the usual ready bit. If bit 23 of Flags1 is set, bits 20 to 22 name
  // another one: 0xD00000 selects bit 5, so the mask becomes 0x20.
  m_ReadyMask = 0x40;
  if (flags1 & 0x800000u) {
    m_ReadyMask = static_cast<uint16_t>(1u << ((flags1 >> 20) & 0x7u));
    dbgprintf("Ready Bit status is 0x%X\n", m_ReadyMask);
  }

  ReadVerifySettings();

  if (!m_pMarkPageData) {
    m_pMarkPageData = static_cast<uint8_t*>(api.MemAlloc(m_PageBytes));
    if (!m_pMarkPageData) ExcErrorMsg(553, __LINE__, kSrc, "No enough memory m_pMarkPageData");
  }
  // Refilled on every Initialize, so a reused buffer starts as an erased page again, spare area
  // included.
  std::memset(m_pMarkPageData, 0xFF, m_PageBytes);

  // The order counts: the detection setting asks the scheme, SetUpDies logs the detection value,
  // and ZephyrFeedDecision further down needs the free-page option.
  ReadFreePageSettings();
  ReadDetectionSetting();
  SetUpDies();

  PreProgFlagsAlloc();

  // With this format block 5, page 3 is reported as 0x5003. The page index has 12 bits, enough for
  // 4096 pages per block.
  EvtLine("While an addressed error report, The address is formatted as:\n");
  EvtLine("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

  uint32_t v = 0;
  m_bSafetyIDCheckOff = false;
  if (api.SFValueGet("forcely close safety ID check", &v) && v != 0) {
    m_bSafetyIDCheckOff = true;
    EvtLine("safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
           "been forcely closed, NOT recommend!\n");
  }
  v = 0;
  // Only the value 1 turns this on, unlike the switches above that accept any nonzero value. It
  // has to be read before ZephyrFeedDecision, which sees it through QueryExpOnChipECCState.
  m_bHardwareECC = api.SFValueGet("Hardware ECC", &v) && v == 1;

  ZephyrFeedDecision();
  ReadExtraIDs();
}
