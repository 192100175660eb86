/*
 * Overlays a separate set of one-time-programmable pages on a NandDevice by hooking its bus
 * cycles. Outside OTP mode, command bytes are matched against the configured entry sequence, and
 * other cycles pass through to the device. Once the sequence completes, this code answers the
 * cycles itself, with its own page register, column, busy time and fail flag. Reads and programs
 * move whole pages between that register and a sparse page map. Command FFh leaves the mode. The
 * device must outlive this object, whose destructor unhooks itself.
 */
#include "sim/nand_otp.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr int kColCycles = 2;
constexpr int kRowCycles = 2;
}  // namespace

NandOtpArea::NandOtpArea(NandDevice& dev, OtpConfig cfg)
    : dev_(dev), cfg_(std::move(cfg)), pageBytes_(dev.Geometry().PageBytes()), reg_(pageBytes_, 0xFF) {
  dev_.CycleHookSet(this);
}

NandOtpArea::~NandOtpArea() { dev_.CycleHookSet(nullptr); }

void NandOtpArea::PageGet(uint32_t page, uint8_t* out) const {
  auto it = pages_.find(page);
  if (it == pages_.end())
    std::memset(out, 0xFF, pageBytes_);
  else
    std::memcpy(out, it->second.data(), pageBytes_);
}

// Overwrites the page without the bit check that Program makes, so it can turn 0 bits back into 1.
void NandOtpArea::PageSet(uint32_t page, const uint8_t* data) { pages_[page].assign(data, data + pageBytes_); }

bool NandOtpArea::PageBlank(uint32_t page) const {
  auto it = pages_.find(page);
  return it == pages_.end() ||
         std::all_of(it->second.begin(), it->second.end(), [](uint8_t b) { return b == 0xFF; });
}

// Testing the lower bound first keeps the unsigned subtraction from wrapping. With firstRow 2 and
// 30 pages, row 31 gives page 29 and row 32 is refused.
bool NandOtpArea::RowToPage(uint32_t* page) const {
  const uint32_t row = static_cast<uint32_t>(addr_[kColCycles]) | static_cast<uint32_t>(addr_[kColCycles + 1]) << 8;
  if (row < cfg_.firstRow || row - cfg_.firstRow >= cfg_.pages) return false;
  *page = row - cfg_.firstRow;
  return true;
}

bool NandOtpArea::HookCommand(uint8_t c, uint64_t t) {
  if (!otpMode_) {
    if (cfg_.entry.empty()) return false;
    if (c != cfg_.entry[matched_]) {
      if (matched_) ++cnt_.rejected;  // a broken entry sequence
      // The byte that breaks a sequence may itself start a new one, so it is compared with the
      // first entry byte before being passed on to the device.
      matched_ = c == cfg_.entry[0] ? 1 : 0;
      if (!matched_) return false;
    } else {
      ++matched_;
    }
    if (matched_ == cfg_.entry.size()) {
      matched_ = 0;
      otpMode_ = true;
      st_ = St::Idle;
      statusOut_ = false;
      regValid_ = false;
      ++cnt_.entries;
    }
    // Matched bytes are withheld from the device, even when the sequence is later broken off.
    return true;
  }
  if (c == 0xFF) {
    otpMode_ = false;
    st_ = St::Idle;
    return false;  // the device resets
  }
  if (c == 0x70) {
    statusOut_ = true;
    return true;
  }
  if (t < busyUntil_) {
    ++cnt_.rejected;
    return true;
  }
  // Ends status output but keeps regValid_ and col_, so 70h followed by a bare 00h resumes data
  // where it stopped.
  statusOut_ = false;
  switch (c) {
    case 0x00:
      st_ = St::ReadAddr;
      addrN_ = 0;
      break;
    case 0x30: {
      uint32_t page = 0;
      if (st_ == St::ReadAddr && addrN_ == kColCycles + kRowCycles) {
        col_ = static_cast<uint32_t>(addr_[0]) | static_cast<uint32_t>(addr_[1]) << 8;
        if (RowToPage(&page)) {
          PageGet(page, reg_.data());
          ++cnt_.reads;
        } else {
          // An out-of-range row still goes busy and then reads as all 0xFF.
          std::fill(reg_.begin(), reg_.end(), 0xFF);
          ++cnt_.rejected;
        }
        regValid_ = true;
        busyUntil_ = t + dev_.Timings().tR_ns;
      } else {
        ++cnt_.rejected;
      }
      st_ = St::Idle;
      break;
    }
    case 0x80:
      st_ = St::ProgAddr;
      addrN_ = 0;
      std::fill(reg_.begin(), reg_.end(), 0xFF);
      regValid_ = false;
      break;
    case 0x10:
      if (st_ == St::ProgData)
        Program(t);
      else
        ++cnt_.rejected;
      st_ = St::Idle;
      break;
    case 0x60:
      st_ = St::EraseAddr;
      addrN_ = 0;
      break;
    case 0xD0:
      if (st_ == St::EraseAddr) {
        ++cnt_.eraseAttempts;
        // Erase is refused by design: no page changes, and the next status read shows the fail
        // bit.
        lastFail_ = true;
        busyUntil_ = t + dev_.Timings().tR_ns;
      } else {
        ++cnt_.rejected;
      }
      st_ = St::Idle;
      break;
    default:
      ++cnt_.rejected;
      st_ = St::Idle;
      break;
  }
  return true;
}

bool NandOtpArea::HookAddress(uint8_t a, uint64_t t) {
  if (!otpMode_) return false;
  if (t < busyUntil_) {
    ++cnt_.rejected;
    return true;
  }
  const int want = st_ == St::EraseAddr ? kRowCycles : kColCycles + kRowCycles;
  if ((st_ == St::ReadAddr || st_ == St::ProgAddr || st_ == St::EraseAddr) && addrN_ < want) {
    // An erase address is only rows; keep it where RowToPage looks.
    addr_[st_ == St::EraseAddr ? kColCycles + addrN_ : addrN_] = a;
    ++addrN_;
    if (st_ == St::ProgAddr && addrN_ == want) {
      col_ = static_cast<uint32_t>(addr_[0]) | static_cast<uint32_t>(addr_[1]) << 8;
      st_ = St::ProgData;
    }
  } else {
    ++cnt_.rejected;
  }
  return true;
}

bool NandOtpArea::HookWriteData(uint8_t d, uint64_t t) {
  if (!otpMode_) return false;
  if (t >= busyUntil_ && st_ == St::ProgData && col_ < pageBytes_)
    reg_[col_++] = d;
  else
    ++cnt_.rejected;
  return true;
}

bool NandOtpArea::HookReadData(uint64_t t, uint8_t* v) {
  if (!otpMode_) return false;
  const bool busy = t < busyUntil_;
  // Status reads work while busy: 0x80 busy, 0xE0 ready, 0xE1 ready after a failure, the fail bit
  // also showing during busy.
  if (statusOut_) {
    *v = static_cast<uint8_t>(0x80 | (busy ? 0 : 0x60) | (lastFail_ ? 0x01 : 0));
  } else if (!busy && regValid_ && col_ < pageBytes_) {
    *v = reg_[col_++];
  } else {
    ++cnt_.rejected;
    *v = 0xFF;
  }
  return true;
}

void NandOtpArea::Program(uint64_t t) {
  ++cnt_.programs;
  busyUntil_ = t + dev_.Timings().tPROG_ns;
  uint32_t page = 0;
  if (!RowToPage(&page)) {
    ++cnt_.rejected;
    ++cnt_.failedPrograms;
    lastFail_ = true;
    return;
  }
  std::vector<uint8_t> old(pageBytes_);
  PageGet(page, old.data());
  // Bits may only go from 1 to 0. Over a stored 0xF0, 0x30 is accepted but 0x0F fails, and one
  // such byte leaves the whole page unchanged.
  for (uint32_t i = 0; i < pageBytes_; ++i)
    if (reg_[i] & ~old[i]) {
      ++cnt_.failedPrograms;
      lastFail_ = true;
      return;
    }
  lastFail_ = false;
  PageSet(page, reg_.data());
}

}  // namespace sim
