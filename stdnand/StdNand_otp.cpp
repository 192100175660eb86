// The one-time-programmable area: program, verify, read and blank check of
// the OTP pages that the device definition's OTP record ties to sectors of
// the image. Every access enters OTP mode afresh (die reset, entry commands);
// the callers end the operation with a device reset, which leaves it.
#include <cstdint>

#include "core/LM_Phapi.h"
#include "platform/ose.h"
#include "stdnand/StdNand.h"

using namespace AlgorithmTypes;

namespace {
const char kOtpFile[] = "stdnand_otp.cpp";

constexpr uint8_t kOtpFlagReadCmd2 = 0x01;
constexpr uint8_t kOtpFlagProgCmd2 = 0x02;
constexpr uint32_t kFlags1CeToggleAfterCmd = 0x10000u;

const char* const kItemLine[] = {
    nullptr,
    "StdNand::ProgramOTP() sector #%d\n",
    "StdNand_MT29FOTP::VerifyOTP() sector #%d\n",
    "StdNand::ReadOTP() sector #%d\n",
};
}  // namespace

int StdNand::BlankCheckOTP() { return OtpRun(kOtpBlank, nullptr); }
int StdNand::ProgramOTP(ImagePageInfo& info) { return OtpRun(kOtpProgram, &info); }
int StdNand::VerifyOTP(ImagePageInfo& info) { return OtpRun(kOtpVerify, &info); }
int StdNand::ReadOTP(ImagePageInfo& info) { return OtpRun(kOtpRead, &info); }

int StdNand::OtpRun(OtpOp op, ImagePageInfo* info) {
  const NAND_OTP_Info* otp = m_pOTPInfo;
  if (!otp || static_cast<int32_t>(otp->NumItems) <= 0) return 0;
  if (!otp->Items) ExcErrorMsg(552, __LINE__, kOtpFile, "OTP record without items");
  if (otp->EntryCmdLen > sizeof otp->EntryCmd)
    LmRaise(552, __LINE__, kOtpFile, "OTP entry sequence of %u bytes, at most %u", static_cast<unsigned>(otp->EntryCmdLen),
            static_cast<unsigned>(sizeof otp->EntryCmd));
  FlashProgAPI& api = Api();
  const uint32_t bytesPerWord = m_DataWidth / 8u;
  if (op == kOtpBlank) dbgprintf("StdNand::BlankCheckOTP()\n");

  int r = 0;
  for (uint32_t i = 0; i < otp->NumItems && r == 0; ++i) {
    const NAND_OTP_Item& item = otp->Items[i];
    uint8_t* data = nullptr;
    if (op == kOtpBlank) {
      if (!api.BlockEnableGet(1, item.Sector) && !m_bForceOTPBlankCheck) continue;
    } else {
      const uint64_t first = info->start_sector;
      if (item.Sector < first || item.Sector >= first + info->num_sectors || !api.BlockEnableGet(1, item.Sector))
        continue;
      dbgprintf(kItemLine[op], static_cast<int>(i));
    }
    // Length and place from the device's sector table (bus words); a sector
    // the table does not hold has no words.
    uint64_t start = 0, words = 0, windowStart = 0, windowWords = 0;
    if (!SectorSpanGet(item.Sector, &start, &words)) words = 0;
    if (words > 0xFFFFFFFFu)
      LmRaise(552, __LINE__, kOtpFile, "OTP sector %u too long", static_cast<unsigned>(item.Sector));
    if (op != kOtpBlank && words) {
      // The window holds every sector it names; an item's words must lie in
      // the host's buffer all the same.
      const bool known = SectorSpanGet(info->start_sector, &windowStart, &windowWords);
      const uint64_t have =
          info->beg_data_p && info->end_data_p >= info->beg_data_p
              ? static_cast<uint64_t>(info->end_data_p - info->beg_data_p) + 1
              : 0;
      const uint64_t offset = known && start >= windowStart ? (start - windowStart) * bytesPerWord : ~0ull;
      const uint64_t bytes = words * bytesPerWord;
      if (offset > have || bytes > have - offset)
        LmRaise(40, __LINE__, kOtpFile, "OTP sector %u lies outside the image window", static_cast<unsigned>(item.Sector));
      data = info->beg_data_p + offset;
    }
    r = OtpItem(op, item, i, data, static_cast<uint32_t>(words));
  }
  if (op == kOtpBlank && r == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
  return r;
}

int StdNand::OtpItem(OtpOp op, const NAND_OTP_Item& item, uint32_t index, uint8_t* data, uint32_t words) {
  const NAND_OTP_Info& otp = *m_pOTPInfo;
  FlashProgAPI& api = Api();
  uint32_t addressed[kDuts], die[kDuts];
  BlockNumTranslate(item.Block, nullptr, addressed, die);
  const uint32_t page = item.Page & 0xFFFFu;
  // Failures are reported at the OTP page's own address.
  const uint32_t where = item.Column + (addressed[0] << 12 | page);
  for (uint32_t d = 0; d < DieCount(); ++d) {
    if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
    CeLow();
    if (ResetDie() != 0) return op == kOtpProgram ? 6 : 12;
    if (op == kOtpRead && index == 0) api.DelayUs(50000);
    CeLow();
    for (uint32_t k = 0; k < otp.EntryCmdLen; ++k) Command(otp.EntryCmd[k]);
    if (m_AleStyle <= 7) {
      Command(op == kOtpProgram ? CMD_PROGRAM : CMD_READ);
      if (Flags1() & kFlags1CeToggleAfterCmd) {
        CeHigh();
        CeLow();
      }
      AddrCycles(item.Column, addressed, page, false);
    }
    if (op == kOtpProgram) {
      CeLow();
      PageProgramGang(data, words);
      if (otp.Flags & kOtpFlagProgCmd2) Command(otp.ProgCmd2);
    } else if (otp.Flags & kOtpFlagReadCmd2) {
      Command(otp.ReadCmd2);
    }
    CeLow();
    api.DelayMs(5);

    int r = 0;
    switch (op) {
      case kOtpProgram:
        // The pause is the program's wait; its status still tells whether
        // the page took the data (a programmed OTP page cannot take other data).
        ProgPendingSet(kProgCpu, 0, 0);
        m_ProgPendingAddr = where;
        r = GetProgResult(item.Block, addressed, page);
        break;
      case kOtpRead: OtpReadWords(data, words); break;
      case kOtpVerify: r = OtpCompare(VERIFY, data, words, where); break;
      case kOtpBlank: r = OtpCompare(BLANK_CHECK, nullptr, words, where); break;
    }
    if (r != 0) return r;
  }
  return 0;
}

int StdNand::OtpCompare(DEV_OP_E op, const uint8_t* data, uint32_t words, uint32_t where) {
  CompareMaskSet(m_BBMarkCompMaskDefault);
  uint16_t expected = 0xFFFF;
  if (!data) CompareSet(expected);
  for (uint32_t k = 0; k < words; ++k) {
    if (data) {
      expected = ExpectedWord(data, k);
      CompareSet(expected);
    }
    const uint16_t flags = GangCompareRead();
    if (flags && !MisCompare(op, static_cast<uint8_t>(flags & 0xFF), where + k, expected))
      return op == VERIFY ? 11 : 3;
  }
  return 0;
}

void StdNand::OtpReadWords(uint8_t* data, uint32_t words) {
  NANDHardwareAPI& e = Engine();
  if (m_DataWidth != 16) {
    e.SingleReadBuff8(data, words);
    return;
  }
  // 16-bit words go into the window high byte first, as the image holds them.
  unsigned short chunk[64];
  for (uint32_t k = 0; k < words;) {
    const uint32_t n = words - k < 64 ? words - k : 64;
    e.SingleReadBuff16(chunk, n);
    for (uint32_t j = 0; j < n; ++j) {
      data[2 * (k + j)] = static_cast<uint8_t>(chunk[j] >> 8);
      data[2 * (k + j) + 1] = static_cast<uint8_t>(chunk[j]);
    }
    k += n;
  }
}
