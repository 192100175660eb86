// A one-time-programmable area for a simulated NAND device. A command
// sequence (the entry bytes, each one command cycle) puts the device into OTP
// mode; until the next reset (FFh) page reads and programs reach the OTP
// pages instead of the main array:
//
//   00h col col row row 30h      read an OTP page (then data out from the column)
//   80h col col row row data.. 10h  program it: bits only go from 1 to 0; a
//                                page that would need a 0 back to 1 keeps
//                                what it has, and the status shows a failure
//   60h row row D0h              refused: the OTP area cannot be erased
//   70h                          status
//   FFh                          leaves OTP mode (and resets the device)
//
// OTP page i is row firstRow + i; other rows are refused in OTP mode. A
// block erase in normal mode never touches the OTP area.
//
// Typical use (the area must outlive the jobs; its destructor detaches it):
//   sim::NandOtpArea otp(board.Dut(0), sim::OtpConfig{{0x29, 0x17, 0x04, 0x19}, 4, 0});
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "sim/nand_device.h"

namespace sim {

struct OtpConfig {
  std::vector<uint8_t> entry;  // command bytes that enter OTP mode
  uint32_t pages = 4;
  uint32_t firstRow = 0;  // row address of OTP page 0
};

struct OtpCounters {
  uint64_t entries = 0, reads = 0, programs = 0, failedPrograms = 0;
  uint64_t eraseAttempts = 0;  // refused, the area stays as it is
  uint64_t rejected = 0;       // a cycle the OTP mode does not accept, or a row outside the area
};

class NandOtpArea : public NandCycleHook {
 public:
  NandOtpArea(NandDevice& dev, OtpConfig cfg);
  ~NandOtpArea() override;
  NandOtpArea(const NandOtpArea&) = delete;
  NandOtpArea& operator=(const NandOtpArea&) = delete;

  bool InOtpMode() const { return otpMode_; }
  // An OTP page as stored (all 0xFF until programmed), bypassing the bus.
  void PageGet(uint32_t page, uint8_t* out) const;
  void PageSet(uint32_t page, const uint8_t* data);
  bool PageBlank(uint32_t page) const;
  const OtpCounters& Counters() const { return cnt_; }

  // --- NandCycleHook ---
  bool HookCommand(uint8_t c, uint64_t t) override;
  bool HookAddress(uint8_t a, uint64_t t) override;
  bool HookWriteData(uint8_t d, uint64_t t) override;
  bool HookReadData(uint64_t t, uint8_t* v) override;
  bool HookTakesData() const override { return otpMode_; }

 private:
  enum class St { Idle, ReadAddr, ProgAddr, ProgData, EraseAddr };
  bool RowToPage(uint32_t* page) const;
  void Program(uint64_t t);

  NandDevice& dev_;
  OtpConfig cfg_;
  uint32_t pageBytes_;
  std::map<uint32_t, std::vector<uint8_t>> pages_;  // programmed OTP pages
  size_t matched_ = 0;                             // entry bytes seen so far
  bool otpMode_ = false;
  St st_ = St::Idle;
  uint8_t addr_[4] = {};
  int addrN_ = 0;
  uint32_t col_ = 0;
  std::vector<uint8_t> reg_;
  bool regValid_ = false;
  bool statusOut_ = false;
  bool lastFail_ = false;
  uint64_t busyUntil_ = 0;
  OtpCounters cnt_;
};

}  // namespace sim
