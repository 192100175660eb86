#include "sim/nand_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/sim_bus.h"
#include "sim/input_file.h"

namespace sim {

namespace {
constexpr int kColCycles = 2;
constexpr int kRowCycles = 2;
constexpr int kAddrCycles = kColCycles + kRowCycles;

bool AllFF(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}
}  // namespace

const std::vector<uint8_t>& NandDevice::DefaultId() {
  // Maker, device (1 Gbit, 1.8 V, x8), one SLC die, 2 KB pages with 16 bytes
  // of spare per 512, 128 KB blocks, x8.
  static const std::vector<uint8_t> id{0x01, 0xA1, 0x00, 0x15};
  return id;
}

NandDevice::NandDevice(const NandGeometry& g, const NandTimings& t)
    : geo_(g), tim_(t), pages_(g.Pages()), reg_(g.PageBytes(), 0xFF), id_(DefaultId()) {}

uint8_t NandDevice::Status(uint64_t t) const {
  uint8_t s = 0x80;
  if (!Busy(t)) s |= 0x60;
  if (lastFail_) s |= 0x01;
  return s;
}

// Column address cycles count bus words; col_ counts bytes of the register.
uint32_t NandDevice::ColumnByte() const {
  return (static_cast<uint32_t>(addr_[0]) | static_cast<uint32_t>(addr_[1]) << 8) * geo_.WordBytes();
}

uint32_t NandDevice::Row(const uint8_t* b, bool* inRange) const {
  uint32_t row = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8;
  *inRange = row < geo_.Pages();
  return *inRange ? row : row % geo_.Pages();
}

void NandDevice::Abandon(uint8_t by) {
  const char* what = nullptr;
  // The die reset's read of page 0 of block 0 is told apart: the module
  // sends it in the small-page form (no 30h) on every device.
  if (st_ == St::ReadAddr && addrN_ == kAddrCycles && std::all_of(addr_, addr_ + kAddrCycles, [](uint8_t a) { return a == 0; }))
    what = "read of page 0 of block 0";
  else if (st_ == St::ReadAddr && addrN_ > 0)
    what = "page read";
  else if (st_ == St::RandOutAddr)
    what = "random data output";
  else if (st_ == St::ProgAddr || st_ == St::ProgColAddr || st_ == St::ProgData)
    what = "program";
  else if (st_ == St::EraseAddr)
    what = "erase";
  else if (st_ == St::IdAddr)
    what = "ID read";
  if (what) {
    ++cnt_.abandonedSequences;
    char name[64];
    std::snprintf(name, sizeof name, "%s broken off by %02Xh", what, by);
    ++abandoned_[name];
  }
  st_ = St::Idle;
  addrN_ = 0;
}

void NandDevice::DoReset(uint64_t t) {
  ++cnt_.resets;
  st_ = St::Idle;
  out_ = Out::None;
  addrN_ = 0;
  regValid_ = false;
  lastFail_ = false;
  busyUntil_ = t + tim_.tRST_ns;
}

void NandDevice::Command(uint8_t c, uint64_t t) {
  if (!present_) return;
  if (hook_ && hook_->HookCommand(c, t)) return;
  ++cnt_.commands;
  if (simbus::irq_masked()) ++cnt_.maskedCommands;
  HeldEmptyReadSettle(true);
  if (Busy(t)) {
    if (c == 0x70)
      out_ = Out::Status;
    else if (c == 0xFF)
      DoReset(t);
    else
      ++cnt_.cyclesWhileBusy;
    return;
  }
  switch (c) {
    case 0x00:
      if (!(st_ == St::ReadAddr && addrN_ == 0)) Abandon(c);
      st_ = St::ReadAddr;
      addrN_ = 0;
      out_ = Out::Data;
      break;
    case 0x30:
      if (st_ == St::ReadAddr && addrN_ == kAddrCycles) {
        ArrayRead(t);
        out_ = Out::Data;
      } else if (st_ == St::ReadAddr && addrN_ == 0) {
        out_ = Out::Data;
      } else {
        ++cnt_.rejectedCommands;
      }
      st_ = St::Idle;
      addrN_ = 0;
      break;
    case 0x05:
      Abandon(c);
      st_ = St::RandOutAddr;
      break;
    case 0xE0:
      if (st_ == St::RandOutAddr && addrN_ == kColCycles) {
        col_ = ColumnByte();
        out_ = Out::Data;
      } else {
        ++cnt_.rejectedCommands;
      }
      st_ = St::Idle;
      addrN_ = 0;
      break;
    case 0x70:
      Abandon(c);
      out_ = Out::Status;
      break;
    case 0x80:
      Abandon(c);
      st_ = St::ProgAddr;
      std::memset(reg_.data(), 0xFF, reg_.size());
      regValid_ = false;
      out_ = Out::None;
      break;
    case 0x85:
      if (st_ == St::ProgData) {
        st_ = St::ProgColAddr;
        addrN_ = 0;
      } else {
        ++cnt_.rejectedCommands;
      }
      break;
    case 0x10:
      Confirm(st_ == St::ProgData, &NandDevice::Program, t);
      break;
    case 0x60:
      Abandon(c);
      st_ = St::EraseAddr;
      out_ = Out::None;
      break;
    case 0xD0:
      Confirm(st_ == St::EraseAddr && addrN_ == kRowCycles, &NandDevice::Erase, t);
      break;
    case 0x90:
      Abandon(c);
      st_ = St::IdAddr;
      break;
    case 0xFF:
      DoReset(t);
      break;
    default:
      ++cnt_.rejectedCommands;
      st_ = St::Idle;
      addrN_ = 0;
      break;
  }
}

// The second command of a program or erase: runs it when the sequence is
// complete, and ends the sequence either way.
void NandDevice::Confirm(bool complete, void (NandDevice::*op)(uint64_t), uint64_t t) {
  if (complete)
    (this->*op)(t);
  else
    ++cnt_.rejectedCommands;
  st_ = St::Idle;
  addrN_ = 0;
  out_ = Out::None;
}

void NandDevice::Address(uint8_t a, uint64_t t) {
  if (!present_) return;
  if (hook_ && hook_->HookAddress(a, t)) return;
  ++cnt_.addresses;
  if (simbus::irq_masked()) ++cnt_.maskedAddresses;
  HeldEmptyReadSettle(true);
  if (Busy(t)) {
    ++cnt_.cyclesWhileBusy;
    return;
  }
  switch (st_) {
    case St::ReadAddr:
      if (addrN_ < kAddrCycles)
        addr_[addrN_++] = a;
      else
        ++cnt_.rejectedAddresses;
      break;
    case St::RandOutAddr:
      if (addrN_ < kColCycles)
        addr_[addrN_++] = a;
      else
        ++cnt_.rejectedAddresses;
      break;
    case St::ProgAddr:
      addr_[addrN_++] = a;
      if (addrN_ == kAddrCycles) {
        bool ok = true;
        row_ = Row(addr_ + kColCycles, &ok);
        if (!ok) ++cnt_.rejectedAddresses;
        col_ = ColumnByte();
        st_ = St::ProgData;
        addrN_ = 0;
      }
      break;
    case St::ProgColAddr:
      addr_[addrN_++] = a;
      if (addrN_ == kColCycles) {
        col_ = ColumnByte();
        st_ = St::ProgData;
        addrN_ = 0;
      }
      break;
    case St::EraseAddr:
      if (addrN_ < kRowCycles)
        addr_[addrN_++] = a;
      else
        ++cnt_.rejectedAddresses;
      break;
    case St::IdAddr:
      idAddr_ = a;
      idIdx_ = 0;
      ++cnt_.idReads;
      st_ = St::Idle;
      out_ = Out::Id;
      break;
    default:
      ++cnt_.rejectedAddresses;
      break;
  }
}

void NandDevice::WriteData(uint16_t d, uint64_t t) {
  if (!present_) return;
  if (hook_ && hook_->HookWriteData(static_cast<uint8_t>(d), t)) return;
  ++cnt_.dataIn;
  if (simbus::irq_masked()) ++cnt_.maskedDataIn;
  HeldEmptyReadSettle(true);
  if (Busy(t)) {
    ++cnt_.cyclesWhileBusy;
    return;
  }
  if (st_ == St::ProgData && geo_.busWidth == 16 && col_ + 1 < reg_.size()) {
    reg_[col_++] = static_cast<uint8_t>(d >> 8);
    reg_[col_++] = static_cast<uint8_t>(d);
  } else if (st_ == St::ProgData && geo_.busWidth != 16 && col_ < reg_.size())
    reg_[col_++] = static_cast<uint8_t>(d);
  else
    ++cnt_.ignoredDataIn;
}

bool NandDevice::DataOutReady() const {
  return out_ == Out::Data && regValid_ && !(st_ == St::ReadAddr && addrN_ > 0);
}

uint16_t NandDevice::ReadData(uint64_t t) {
  if (!present_) return geo_.busWidth == 16 ? static_cast<uint16_t>(idleBus_ << 8 | idleBus_) : idleBus_;
  uint8_t hooked = 0;
  if (hook_ && hook_->HookReadData(t, &hooked)) return hooked;
  ++cnt_.dataOut;
  if (simbus::irq_masked()) ++cnt_.maskedDataOut;
  if (out_ == Out::Status) return Status(t);
  if (Busy(t)) {
    ++cnt_.cyclesWhileBusy;
    return 0xFF;
  }
  if (out_ == Out::Id) {
    if (idAddr_ != 0x00) return 0x00;
    return idIdx_ < id_.size() ? id_[idIdx_++] : 0x00;
  }
  if (DataOutReady() && col_ + geo_.WordBytes() <= reg_.size()) {
    if (heldEmptyReads_ > 0) HeldEmptyReadSettle(false);
    if (geo_.busWidth != 16) return reg_[col_++];
    const uint16_t w = static_cast<uint16_t>(reg_[col_] << 8 | reg_[col_ + 1]);
    col_ += 2;
    return w;
  }
  if (heldEmptyReads_ == 2) {
    HeldEmptyReadSettle(false);
    ++cnt_.ignoredDataOut;
  } else if (heldEmptyReads_ >= 0) {
    ++heldEmptyReads_;
  } else {
    ++cnt_.ignoredDataOut;  // the run is already too long
  }
  return geo_.busWidth == 16 ? 0xFFFF : 0xFF;
}

// lone: the run of empty reads ended (or nothing followed it); else it
// grew too long or data followed, and every read of it counts.
void NandDevice::HeldEmptyReadSettle(bool lone) {
  if (heldEmptyReads_ > 0) {
    if (lone)
      cnt_.loneEmptyReads += static_cast<uint64_t>(heldEmptyReads_);
    else
      cnt_.ignoredDataOut += static_cast<uint64_t>(heldEmptyReads_);
  }
  // A run that grew too long stays one until a command, address or data in.
  heldEmptyReads_ = lone ? 0 : -1;
}

void NandDevice::WriteDataBlock(const uint8_t* src, size_t n, uint64_t t) {
  const size_t wb = geo_.WordBytes();
  if ((!hook_ || !hook_->HookTakesData()) && present_ && !Busy(t) && st_ == St::ProgData &&
      col_ + n * wb <= reg_.size()) {
    std::memcpy(reg_.data() + col_, src, n * wb);
    col_ += static_cast<uint32_t>(n * wb);
    cnt_.dataIn += n;
    if (simbus::irq_masked()) cnt_.maskedDataIn += n;
    return;
  }
  for (size_t i = 0; i < n; ++i)
    WriteData(wb == 2 ? static_cast<uint16_t>(src[2 * i] << 8 | src[2 * i + 1]) : src[i], t);
}

void NandDevice::ReadDataBlock(uint8_t* dst, size_t n, uint64_t t) {
  const size_t wb = geo_.WordBytes();
  if ((!hook_ || !hook_->HookTakesData()) && present_ && !Busy(t) && DataOutReady() && col_ + n * wb <= reg_.size()) {
    std::memcpy(dst, reg_.data() + col_, n * wb);
    col_ += static_cast<uint32_t>(n * wb);
    cnt_.dataOut += n;
    if (simbus::irq_masked()) cnt_.maskedDataOut += n;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint16_t v = ReadData(t);
    if (wb == 2) {
      dst[2 * i] = static_cast<uint8_t>(v >> 8);
      dst[2 * i + 1] = static_cast<uint8_t>(v);
    } else {
      dst[i] = static_cast<uint8_t>(v);
    }
  }
}

void NandDevice::ArrayRead(uint64_t t) {
  bool ok = true;
  row_ = Row(addr_ + kColCycles, &ok);
  if (!ok) ++cnt_.rejectedAddresses;
  col_ = ColumnByte();
  const uint8_t* p = pages_[row_].get();
  if (p)
    std::memcpy(reg_.data(), p, reg_.size());
  else
    std::memset(reg_.data(), 0xFF, reg_.size());
  auto f = flips_.find(row_);
  if (f != flips_.end())
    for (const auto& bm : f->second) reg_[bm.first] ^= bm.second;
  regValid_ = true;
  ++cnt_.pageReads;
  busyUntil_ = t + tim_.tR_ns;
}

bool NandDevice::OpFails(uint32_t block, bool program) {
  if ((program ? progFail_ : eraseFail_).count(block)) return true;
  auto g = goBad_.find(block);
  if (g != goBad_.end()) {
    if (g->second == 0) return true;
    --g->second;
  }
  return false;
}

void NandDevice::Program(uint64_t t) {
  ++cnt_.pagePrograms;
  busyUntil_ = t + tim_.tPROG_ns;
  uint32_t block = row_ / geo_.pagesPerBlock;
  if (OpFails(block, true)) {
    lastFail_ = true;
    ++cnt_.failedPrograms;
    return;
  }
  lastFail_ = false;
  size_t n = reg_.size();
  if (AllFF(reg_.data(), n)) return;
  auto& p = pages_[row_];
  if (!p) {
    p.reset(new uint8_t[n]);
    std::memcpy(p.get(), reg_.data(), n);
    ++stored_;
    return;
  }
  // Programming only moves bits from 1 to 0.
  for (size_t i = 0; i < n; ++i) p[i] &= reg_[i];
}

void NandDevice::Erase(uint64_t t) {
  ++cnt_.blockErases;
  busyUntil_ = t + tim_.tBERS_ns;
  bool ok = true;
  uint32_t block = Row(addr_, &ok) / geo_.pagesPerBlock;
  if (!ok) ++cnt_.rejectedAddresses;
  if (FactoryBad(block) || OpFails(block, false)) {
    lastFail_ = true;
    ++cnt_.failedErases;
    return;
  }
  lastFail_ = false;
  BlockEraseRaw(block);
}

void NandDevice::PageGet(uint32_t block, uint32_t page, uint8_t* out) const {
  const uint8_t* p = pages_[block * geo_.pagesPerBlock + page].get();
  if (p)
    std::memcpy(out, p, geo_.PageBytes());
  else
    std::memset(out, 0xFF, geo_.PageBytes());
}

void NandDevice::PageReadGet(uint32_t block, uint32_t page, uint8_t* out) const {
  PageGet(block, page, out);
  auto f = flips_.find(block * geo_.pagesPerBlock + page);
  if (f != flips_.end())
    for (const auto& bm : f->second) out[bm.first] ^= bm.second;
}

void NandDevice::PageSet(uint32_t block, uint32_t page, const uint8_t* data) {
  auto& p = pages_[block * geo_.pagesPerBlock + page];
  size_t n = geo_.PageBytes();
  if (AllFF(data, n)) {
    if (p) --stored_;
    p.reset();
    return;
  }
  if (!p) {
    p.reset(new uint8_t[n]);
    ++stored_;
  }
  std::memcpy(p.get(), data, n);
}

bool NandDevice::PageErased(uint32_t block, uint32_t page) const {
  return !pages_[block * geo_.pagesPerBlock + page];
}

void NandDevice::BlockEraseRaw(uint32_t block) {
  for (uint32_t i = 0; i < geo_.pagesPerBlock; ++i) {
    auto& p = pages_[block * geo_.pagesPerBlock + i];
    if (p) --stored_;
    p.reset();
  }
}

void NandDevice::EraseAll() {
  for (auto& p : pages_) p.reset();
  stored_ = 0;
  factoryBad_.clear();
}

void NandDevice::FactoryBadSet(uint32_t block) {
  factoryBad_.insert(block);
  std::vector<uint8_t> page(geo_.PageBytes());
  for (uint32_t p = 0; p < 2 && p < geo_.pagesPerBlock; ++p) {
    PageGet(block, p, page.data());
    for (uint32_t off : factoryMarkOffsets_) {
      if (off < geo_.spareBytes) page[geo_.mainBytes + off] = 0x00;
      if (geo_.busWidth == 16 && (off ^ 1) < geo_.spareBytes) page[geo_.mainBytes + (off ^ 1)] = 0x00;
    }
    PageSet(block, p, page.data());
  }
}

namespace {
void Mark(std::set<uint32_t>* blocks, uint32_t block, bool on) {
  if (on)
    blocks->insert(block);
  else
    blocks->erase(block);
}
}  // namespace

void NandDevice::ProgramFailSet(uint32_t block, bool on) { Mark(&progFail_, block, on); }

void NandDevice::EraseFailSet(uint32_t block, bool on) { Mark(&eraseFail_, block, on); }

void NandDevice::GoBadAfter(uint32_t block, uint32_t goodOps) { goBad_[block] = goodOps; }

void NandDevice::ReadFlipsAdd(uint32_t block, uint32_t page, uint32_t firstByte, uint32_t nBytes,
                              uint32_t count) {
  uint32_t pb = geo_.PageBytes();
  if (firstByte >= pb || nBytes == 0) return;
  nBytes = std::min(nBytes, pb - firstByte);
  auto& m = flips_[block * geo_.pagesPerBlock + page];
  // Spread over the range: one bit per byte first, more bits per byte only
  // once every byte of the range has one.
  uint32_t placed = 0;
  for (uint32_t round = 0; round < 8 && placed < count; ++round) {
    uint32_t inRound = std::min(count - placed, nBytes);
    for (uint32_t j = 0; j < inRound; ++j) {
      uint32_t byte = firstByte + static_cast<uint32_t>(static_cast<uint64_t>(j) * nBytes / inRound);
      uint8_t& mask = m[byte];
      for (uint32_t b = 0; b < 8; ++b) {
        uint8_t bit = static_cast<uint8_t>(1u << ((j + round + b) % 8));
        if (!(mask & bit)) {
          mask |= bit;
          ++placed;
          break;
        }
      }
    }
  }
}

void NandDevice::ReadFlipsClear() { flips_.clear(); }

bool NandDevice::DumpSave(const std::string& path, std::string* err) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (err) *err = path + ": cannot create dump file";
    return false;
  }
  const size_t pb = geo_.PageBytes();
  const size_t chunkPages = 256;
  std::vector<uint8_t> buf(pb * chunkPages);
  bool ok = true;
  for (uint32_t r = 0; r < geo_.Pages() && ok; r += chunkPages) {
    uint32_t n = std::min<uint32_t>(chunkPages, geo_.Pages() - r);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = pages_[r + i].get();
      if (p)
        std::memcpy(buf.data() + i * pb, p, pb);
      else
        std::memset(buf.data() + i * pb, 0xFF, pb);
    }
    ok = std::fwrite(buf.data(), pb, n, f) == n;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok && err) *err = path + ": write error";
  return ok;
}

bool NandDevice::DumpLoad(const std::string& path, std::string* err) {
  const std::string problem = InputFileProblem(path, "dump file");
  if (!problem.empty()) {
    if (err) *err = problem;
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    if (err) *err = path + ": cannot open dump file";
    return false;
  }
  const uint64_t want = geo_.DeviceBytes();
  uint64_t size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long pos = std::ftell(f);
    size = pos < 0 ? 0 : static_cast<uint64_t>(pos);
  }
  if (size != want) {
    std::fclose(f);
    if (err) {
      char msg[256];
      std::snprintf(msg, sizeof msg,
                    ": dump file has %llu bytes; a device of %u blocks x %u pages x (%u + %u) bytes needs %llu",
                    static_cast<unsigned long long>(size), geo_.blocks, geo_.pagesPerBlock, geo_.mainBytes,
                    geo_.spareBytes, static_cast<unsigned long long>(want));
      *err = path + msg;
    }
    return false;
  }
  std::fseek(f, 0, SEEK_SET);
  EraseAll();
  const size_t pb = geo_.PageBytes();
  std::vector<uint8_t> page(pb);
  for (uint32_t r = 0; r < geo_.Pages(); ++r) {
    if (std::fread(page.data(), 1, pb, f) != pb) {
      std::fclose(f);
      if (err) *err = path + ": read error";
      return false;
    }
    PageSet(r / geo_.pagesPerBlock, r % geo_.pagesPerBlock, page.data());
  }
  std::fclose(f);
  for (uint32_t b = 0; b < geo_.blocks; ++b)
    for (uint32_t p = 0; p < 2 && p < geo_.pagesPerBlock; ++p) {
      const uint8_t* d = pages_[b * geo_.pagesPerBlock + p].get();
      if (d && (d[geo_.mainBytes] != 0xFF || (geo_.busWidth == 16 && d[geo_.mainBytes + 1] != 0xFF)))
        factoryBad_.insert(b);
    }
  return true;
}

}  // namespace sim
