// One simulated NAND device on an 8-bit or 16-bit bus, as the programmer's
// sockets see it: command, address and data cycles with the device's own state machine,
// ready/busy on the virtual clock, a status register, sparse page storage,
// factory bad blocks, fault injection and raw dump files.
//
// Every bus cycle takes the virtual time it happens at, so the FPGA engine's
// sequencer can drive a device on its own timeline while the CPU's cycles use
// the shared clock (simbus::now_ns()).
//
// Command sequences understood (everything else is rejected and counted):
//   00h col col row row 30h  page read (then data out from the column)
//   00h                      back to data output after a status read
//   00h 30h                  the same
//   05h col col E0h          random data output
//   80h col col row row data.. [85h col col data..] 10h   page program
//   60h row row D0h          block erase
//   70h                      status (allowed while busy)
//   90h 00h                  ID read
//   FFh                      reset (allowed while busy)
// Status: bit 7 not write-protected, bits 6 and 5 ready, bit 0 last program
// or erase failed.
//
// A 16-bit device takes and returns a whole 16-bit word per data cycle, and
// its column addresses count words; command and address cycles use the low
// 8 lines, and status and ID bytes come out on them with the high 8 lines
// at 0. Its pages are stored (and dumped) as bytes with each word high byte
// first: word w is bytes 2w (bits 8-15) and 2w + 1 (bits 0-7), the order in
// which image bytes make bus words, so a page holds its image bytes as they
// are. Sizes in NandGeometry stay in bytes.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct NandGeometry {
  uint32_t blocks = 1024;
  uint32_t pagesPerBlock = 64;
  uint32_t mainBytes = 2048;
  uint32_t spareBytes = 64;
  uint32_t busWidth = 8;  // 8 or 16 data lines
  uint32_t WordBytes() const { return busWidth == 16 ? 2 : 1; }
  uint32_t PageBytes() const { return mainBytes + spareBytes; }
  uint32_t Pages() const { return blocks * pagesPerBlock; }
  uint64_t DeviceBytes() const { return static_cast<uint64_t>(Pages()) * PageBytes(); }
};

// Datasheet typicals of this class of device.
struct NandTimings {
  uint64_t tR_ns = 25000;
  uint64_t tPROG_ns = 200000;
  uint64_t tBERS_ns = 700000;
  uint64_t tRST_ns = 5000;
  uint64_t tCycle_ns = 25;  // one command, address or data cycle
};

// What the device saw; the anomaly counters let tests find a wrong sequence.
struct NandCounters {
  uint64_t commands = 0, addresses = 0, dataIn = 0, dataOut = 0;
  uint64_t pageReads = 0, pagePrograms = 0, blockErases = 0, resets = 0, idReads = 0;
  uint64_t failedPrograms = 0, failedErases = 0;
  // Cycles that came while the controller had external interrupts masked.
  uint64_t maskedCommands = 0, maskedAddresses = 0, maskedDataIn = 0, maskedDataOut = 0;
  // Anomalies.
  uint64_t rejectedCommands = 0;    // unknown, or not valid in the current state
  uint64_t rejectedAddresses = 0;   // outside an address phase, too many, or row out of range
  uint64_t ignoredDataIn = 0;       // outside a program's data phase, or past the page
  uint64_t ignoredDataOut = 0;      // nothing to output, or past the page
  uint64_t abandonedSequences = 0;  // a started read/program/erase/ID broken off by another command
  uint64_t cyclesWhileBusy = 0;     // anything but 70h, FFh or a status read while busy
  uint64_t deselectedCycles = 0;    // a cycle meant for the socket while its chip enable was off
  // Not anomalies: a lone read of the gang port while deselected, right
  // before the socket is selected (the accelerated verify and blank check
  // begin so).
  uint64_t readsBeforeSelect = 0;
  // Not an anomaly either: a lone data read with nothing to output, or two
  // in a row, that the next cycle (a command, an address, data in) shows
  // were no more. The accelerated roads read the gang port once before
  // they start (after the die reset, at a block of the Zephyr-Feed road)
  // and drop what it returns; the Zephyr-Feed verify reads it at the block
  // and again at the die. A third in a row makes them all ignoredDataOut.
  uint64_t loneEmptyReads = 0;
  uint64_t Anomalies() const {
    return rejectedCommands + rejectedAddresses + ignoredDataIn + ignoredDataOut + abandonedSequences +
           cyclesWhileBusy + deselectedCycles;
  }
};

// Sees every bus cycle of a device before the device does (the OTP area of
// sim/nand_otp.h); returning true takes the cycle, and the device then does
// nothing with it.
class NandCycleHook {
 public:
  virtual ~NandCycleHook() = default;
  virtual bool HookCommand(uint8_t c, uint64_t t) = 0;
  virtual bool HookAddress(uint8_t a, uint64_t t) = 0;
  virtual bool HookWriteData(uint8_t d, uint64_t t) = 0;
  virtual bool HookReadData(uint64_t t, uint8_t* v) = 0;
  // false while the hook leaves data cycles to the device: block transfers
  // then skip it.
  virtual bool HookTakesData() const { return true; }
};

class NandDevice {
 public:
  explicit NandDevice(const NandGeometry& g = NandGeometry(), const NandTimings& t = NandTimings());

  const NandGeometry& Geometry() const { return geo_; }
  const NandTimings& Timings() const { return tim_; }

  // --- bus cycles at virtual time t ---
  void Command(uint8_t c, uint64_t t);
  void Address(uint8_t a, uint64_t t);
  void WriteData(uint16_t d, uint64_t t);
  uint16_t ReadData(uint64_t t);
  // n data cycles in a row; same effect as n single cycles. The buffers
  // hold n bus words of WordBytes() bytes each, high byte first.
  void WriteDataBlock(const uint8_t* src, size_t n, uint64_t t);
  void ReadDataBlock(uint8_t* dst, size_t n, uint64_t t);

  bool Busy(uint64_t t) const { return present_ && (stuckBusy_ || t < busyUntil_); }
  uint64_t BusyUntil() const { return busyUntil_; }
  uint8_t Status(uint64_t t) const;

  // --- contents, bypassing the bus ---
  // Raw page (data then spare) as stored, without read faults.
  void PageGet(uint32_t block, uint32_t page, uint8_t* out) const;
  // The page as a read returns it, with the injected bit flips.
  void PageReadGet(uint32_t block, uint32_t page, uint8_t* out) const;
  void PageSet(uint32_t block, uint32_t page, const uint8_t* data);  // overwrites
  bool PageErased(uint32_t block, uint32_t page) const;
  void BlockEraseRaw(uint32_t block);
  size_t StoredPages() const { return stored_; }
  void EraseAll();

  // Factory bad block: mark byte (spare offset 0, or the ones set below) 0x00
  // in pages 0 and 1 (on a 16-bit device both bytes of the spare word there); the block also refuses to erase, so the mark survives.
  void FactoryBadSet(uint32_t block);
  // Where this part's maker puts the mark, as spare-area byte offsets (a
  // scheme may need several marked at once); for blocks marked after the call.
  void FactoryMarkOffsetSet(uint32_t spareOffset) { factoryMarkOffsets_ = {spareOffset}; }
  void FactoryMarkOffsetsSet(std::vector<uint32_t> spareOffsets) { factoryMarkOffsets_ = std::move(spareOffsets); }
  bool FactoryBad(uint32_t block) const { return factoryBad_.count(block) != 0; }
  const std::set<uint32_t>& FactoryBadBlocks() const { return factoryBad_; }

  // --- faults ---
  void ProgramFailSet(uint32_t block, bool on = true);
  void EraseFailSet(uint32_t block, bool on = true);
  // The block works for `goodOps` more programs or erases, then fails them all.
  void GoBadAfter(uint32_t block, uint32_t goodOps);
  // Bit flips seen on every read of a page (the stored data stays intact):
  // `count` distinct bits spread over bytes [firstByte, firstByte + nBytes).
  void ReadFlipsAdd(uint32_t block, uint32_t page, uint32_t firstByte, uint32_t nBytes, uint32_t count);
  void ReadFlipsClear();
  void BusyStuckSet(bool on) { stuckBusy_ = on; }
  void IdSet(const std::vector<uint8_t>& id) { id_ = id; }
  const std::vector<uint8_t>& Id() const { return id_; }
  // An empty socket: no cycle reaches a device, reads see the idle bus.
  void PresentSet(bool on) { present_ = on; }
  bool Present() const { return present_; }
  void IdleBusValueSet(uint8_t v) { idleBus_ = v; }

  // --- dump files: for each page in order, data bytes then spare bytes ---
  bool DumpSave(const std::string& path, std::string* err) const;
  // Refuses a file whose size is not the device's; blocks whose mark byte is
  // not 0xFF in page 0 or 1 become factory bad blocks.
  bool DumpLoad(const std::string& path, std::string* err);

  const NandCounters& Counters() const { return cnt_; }
  void CountersReset() {
    cnt_ = NandCounters();
    abandoned_.clear();
  }
  // Each abandoned sequence by name ("program broken off by 70h", ...).
  const std::map<std::string, uint64_t>& AbandonedByName() const { return abandoned_; }
  // The board sent a cycle for this socket while its chip enable was off:
  // the device never sees it.
  void DeselectedCycle(uint64_t n = 1) {
    if (present_) cnt_.deselectedCycles += n;
  }
  // A held empty read with nothing after it was lone too.
  void EmptyReadSettle() { HeldEmptyReadSettle(true); }
  void ReadBeforeSelect() {
    if (present_) ++cnt_.readsBeforeSelect;
  }

  // NULL removes it.
  void CycleHookSet(NandCycleHook* hook) { hook_ = hook; }

  static const std::vector<uint8_t>& DefaultId();

 private:
  enum class St { Idle, ReadAddr, RandOutAddr, ProgAddr, ProgColAddr, ProgData, EraseAddr, IdAddr };
  enum class Out { None, Data, Status, Id };

  uint32_t Row(const uint8_t* rowBytes, bool* inRange) const;
  uint32_t ColumnByte() const;
  void Abandon(uint8_t by);
  void Confirm(bool complete, void (NandDevice::*op)(uint64_t), uint64_t t);
  void DoReset(uint64_t t);
  void ArrayRead(uint64_t t);
  void Program(uint64_t t);
  void Erase(uint64_t t);
  bool OpFails(uint32_t block, bool program);
  bool DataOutReady() const;

  NandGeometry geo_;
  NandTimings tim_;
  std::vector<std::unique_ptr<uint8_t[]>> pages_;  // null: erased
  size_t stored_ = 0;
  std::vector<uint8_t> reg_;  // the page register
  bool regValid_ = false;

  St st_ = St::Idle;
  Out out_ = Out::None;
  uint8_t addr_[8] = {};
  int addrN_ = 0;
  uint32_t col_ = 0;
  uint32_t row_ = 0;
  size_t idIdx_ = 0;
  uint8_t idAddr_ = 0;
  uint64_t busyUntil_ = 0;
  bool lastFail_ = false;
  int heldEmptyReads_ = 0;  // empty reads in a row, not yet known to be lone
  void HeldEmptyReadSettle(bool lone);

  bool present_ = true;
  bool stuckBusy_ = false;
  uint8_t idleBus_ = 0x00;
  std::vector<uint8_t> id_;
  std::set<uint32_t> factoryBad_;
  std::vector<uint32_t> factoryMarkOffsets_{0};
  std::set<uint32_t> progFail_, eraseFail_;
  std::map<uint32_t, uint32_t> goBad_;  // block -> good operations left
  std::map<uint32_t, std::map<uint32_t, uint8_t>> flips_;  // row -> byte -> bit mask
  NandCounters cnt_;
  std::map<std::string, uint64_t> abandoned_;
  NandCycleHook* hook_ = nullptr;
};

}  // namespace sim
