/*
 * Plays the host side of the programmer API: settings, job data and the image come from containers
 * in memory, while delays advance the simulated clock and socket changes reach the board's
 * registers. Supplies, failures, events and errors are recorded as the module causes them, for the
 * caller to look at afterwards. Whether a socket takes part depends on m_inJob, m_failed and
 * m_socketState together, with an enable bit per DUT kept in a host register. An error leaves
 * module code as a thrown HostError, which Call turns into false.
 */
#include "sim/sim_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/sim_bus.h"
#include "sim/board_map.h"
#include "sim/input_file.h"

namespace sim {

namespace {
// Dropping \r as well lets settings files with CRLF line ends read the same as others.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Index of the host register that holds the DUT enable bits (12 to 15) and the DUT number for
// single-socket reads (bits 8 and 9).
constexpr int kDutCtrlIndex = 6;
}  // namespace

// Reads an optional minus, an optional 0x and then digits up to the end of the text; *out is
// written only on success. For example "-0x10" gives v = 16 and stores 0xFFFFFFF0.
bool SettingNumberParse(const std::string& text, uint32_t* out) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  unsigned base = 10;
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches an empty text, a lone "-" and a bare "0x", none of which has a digit.
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    v = v * base + d;
    // Checking after each digit keeps v within 32 bits, so the next 64-bit multiply cannot wrap
    // however long the text is.
    if (v > 0xFFFFFFFFull) return false;
  }
  if (negative) {
    // The limit is one above the largest positive int32, so -2147483648 is accepted and stored as
    // 0x80000000.
    if (v > 0x80000000ull) return false;
    *out = static_cast<uint32_t>(0u - static_cast<uint32_t>(v));
  } else {
    *out = static_cast<uint32_t>(v);
  }
  return true;
}

std::string RaisedError::Describe() const {
  char buf[512];
  std::snprintf(buf, sizeof buf, "error %u at %s line %u%s%s", code, file.c_str(), line,
                msg.empty() ? "" : ": ", msg.c_str());
  return buf;
}

SimHost::SimHost() {
  // Sockets are numbered from 1; entry 0 is filled but the range checks keep it out of use.
  for (int s = 0; s <= kSockets; ++s) {
    m_socketState[s] = 1;
    m_inJob[s] = true;
  }
  m_jobInfo[18] = "0";
  m_workSpace.resize(1u << 20);
}

SimHost::~SimHost() {
  // Releases whatever the module took with MemAlloc and did not give back.
  for (auto& a : m_allocs) std::free(a.first);
}

void SimHost::SetSetting(const std::string& name, const std::string& value, const std::string& where) {
  m_settings[name] = value;
  m_settingOrigin[name] = where;
}

void SimHost::EraseSetting(const std::string& name) {
  m_settings.erase(name);
  m_settingOrigin.erase(name);
}

void SimHost::ParseSettingLine(const std::string& raw, const std::string& where) {
  // The split comes before the quotes are removed, so even a quoted name cannot contain '='.
  const size_t eq = raw.find('=');
  std::string name = eq == std::string::npos ? "" : Trim(raw.substr(0, eq));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name.empty()) throw InputError{where + ": expected name=value, got \"" + Trim(raw) + "\""};
  SetSetting(name, Trim(raw.substr(eq + 1)), where);
}

void SimHost::ParseSettingsFileLine(const std::string& raw, const std::string& where) {
  const std::string line = Trim(raw);
  if (line.empty() || line[0] == '#') return;
  ParseSettingLine(line, where);
}

void SimHost::LoadSettingsFile(const std::string& path) {
  const std::string problem = InputFileProblem(path, "settings file");
  if (!problem.empty()) throw InputError{problem};
  std::ifstream in(path);
  if (!in) throw InputError{path + ": cannot open settings file"};
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    ParseSettingsFileLine(line, path + ":" + std::to_string(n));
  }
  if (in.bad()) throw InputError{path + ": read error"};
}

ImagePageInfo SimHost::Window(uint32_t startBlock, uint32_t numBlocks, uint32_t blockBytes) {
  size_t need = static_cast<size_t>(numBlocks) * blockBytes;
  // The image grows with 0xFF, the erased state of flash, and is never cut down. Job information
  // 18 keeps the size it had. The pointers below stay valid only until the image is next resized
  // or replaced.
  if (m_image.size() < need) m_image.resize(need, 0xFF);
  ImagePageInfo w{};
  w.beg_data_p = m_image.data();
  // The end pointer names the last byte itself, not the one after it.
  w.end_data_p = m_image.data() + (m_image.empty() ? 0 : m_image.size() - 1);
  w.beg_addr = startBlock * blockBytes;
  w.start_sector = startBlock;
  w.num_sectors = numBlocks;
  w.paging_type = 0;
  w.file_pos_hi = 0xFFFFFFFFu;
  w.file_pos_lo = 0xFFFFFFFFu;
  return w;
}

void SimHost::SetSocketInJob(int socket, bool in) {
  if (socket < 1 || socket > kSockets) return;
  m_inJob[socket] = in;
  m_socketState[socket] = in ? 1 : 4;
  // Socket and DUT numbers run in opposite directions: socket 1 is DUT 3 with enable bit 15,
  // socket 4 is DUT 0 with bit 12.
  int dut = kSockets - socket;
  uint16_t v = regs::rd16(board::HostRegAddr(kDutCtrlIndex));
  if (in)
    v = static_cast<uint16_t>(v | (1u << (12 + dut)));
  else
    v = static_cast<uint16_t>(v & ~(1u << (12 + dut)));
  regs::wr16(board::HostRegAddr(kDutCtrlIndex), v);
}

void SimHost::SelectReadSocket(int socket) {
  if (socket < 1 || socket > kSockets) return;
  const regs::addr_t dutCtrl = board::HostRegAddr(kDutCtrlIndex), mode = board::HostRegAddr(5);
  const uint16_t dut = static_cast<uint16_t>(kSockets - socket);
  // Replaces just the two-bit DUT field and keeps the enable bits; socket 2 is DUT 2 and puts
  // 0x0200 there.
  regs::wr16(dutCtrl, static_cast<uint16_t>((regs::rd16(dutCtrl) & ~0x0300u) | dut << 8));
  regs::wr16(mode, static_cast<uint16_t>(regs::rd16(mode) | 0x0200u));
}

void SimHost::ClearRecords() {
  m_evtLog.clear();
  m_errors.clear();
  m_failReports.clear();
  m_supplies.clear();
  // Forgetting the failures does not restore m_socketState: a dropped socket stays at 4 until
  // SetSocketInJob or SocketStateSet puts it back to 1.
  m_failed.clear();
  m_settingErrors.clear();
}

void SimHost::SetBlockEnabled(int list, uint32_t block, bool on) {
  if (list < 0 || list > 1) return;
  // Tested before the resize below, which would otherwise allocate up to whatever block number the
  // module passed.
  if (block >= kMaxListBlocks) {
    ++offRangeBlockSelections;
    return;
  }
  auto& v = m_disabled[list];
  // The lists store what is switched off, so a block past the end counts as enabled and the list
  // grows only as far as the highest block set.
  if (v.size() <= block) v.resize(block + 1, 0);
  v[block] = on ? 0 : 1;
}

bool SimHost::BlockEnabled(int list, uint32_t block) const {
  if (list < 0 || list > 1) return false;
  const auto& v = m_disabled[list];
  return block >= v.size() || v[block] == 0;
}

// Catches HostError alone; any other exception passes through to the caller.
bool SimHost::Call(const std::function<void()>& op) {
  try {
    op();
    return true;
  } catch (const HostError&) {
    return false;  // recorded by ErrorRaise
  }
}

void SimHost::PowerSupply1Set(uint16_t value, int apply) {
  m_supplies.push_back({1, value, apply});
  // The level follows the value whatever apply says; apply is kept only in the record.
  m_supplyLevel[1] = value;
}
void SimHost::PowerSupply2Set(uint16_t value, int apply) {
  m_supplies.push_back({2, value, apply});
  m_supplyLevel[2] = value;
}
void SimHost::PowerSupply3Set(uint16_t value, int apply) {
  m_supplies.push_back({3, value, apply});
  m_supplyLevel[3] = value;
}
void SimHost::PinLevelSet(int pin, int level, int, int) {
  pinLevels[pin] = level;
  if (pinSink) pinSink(pin, level);
}
int SimHost::SysEvtGet() { return m_stop ? 1 : 0; }
void SimHost::PinModeSet(int pin, int, int level) {
  pinLevels[pin] = level;
  if (pinSink) pinSink(pin, level);
}
void SimHost::DelayUs(uint32_t us) { simbus::advance_ns(static_cast<uint64_t>(us) * 1000u); }
void SimHost::DelayMs(uint32_t ms) { simbus::advance_ns(static_cast<uint64_t>(ms) * 1000000u); }
regs::addr_t SimHost::BaseAddrGet() { return board::kBasePort; }
regs::addr_t SimHost::GangSktBaseAddrGet() { return board::kGangDataPort; }
regs::addr_t SimHost::CompareBaseAddrGet() { return board::kComparePort; }
regs::addr_t SimHost::AuxBaseAddrGet() { return board::kAuxPort; }
const char* SimHost::JobInfoStringGet(int index) {
  auto it = m_jobInfo.find(index);
  // The pointer refers to the stored string and goes stale once that entry is changed.
  return it == m_jobInfo.end() ? "" : it->second.c_str();
}
int SimHost::SysParamGet(int index) {
  auto it = m_sysParams.find(index);
  return it == m_sysParams.end() ? 0 : it->second;
}
regs::addr_t SimHost::SingleSktBaseAddrGet() { return board::kSingleDataPort; }
void SimHost::PinConfigInit(int) {}

// Drops each socket in the mask, then answers 1 to go on or 0 to stop. A mask of 0x5 means DUTs 0
// and 2, so sockets 4 and 2 are dropped; in a four-socket job 1 and 3 remain and the default
// answer is 1.
int SimHost::SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) {
  FailReport r{op, dutMask, address, data};
  m_failReports.push_back(r);
  for (int dut = 0; dut < kSockets; ++dut) {
    if (!(dutMask & (1u << dut))) continue;
    int socket = kSockets - dut;
    if (!m_failed.count(socket)) m_failed.insert(socket);
    SocketStateSet(4, socket);
  }
  // The policy is asked after the sockets are dropped, so it decides only whether the job goes on.
  if (failPolicy) return failPolicy(r);
  for (int s = 1; s <= kSockets; ++s)
    if (m_inJob[s] && !m_failed.count(s)) return 1;
  return 0;
}

int SimHost::BlockEnableGet(int list, uint32_t block) {
  if (progress) progress(list, block);
  return BlockEnabled(list, block) ? 1 : 0;
}
void SimHost::BlockEnableSet(int list, uint32_t block, int on) { SetBlockEnabled(list, block, on != 0); }
void SimHost::HWOptionSet(int option) { hwOption = option; }

void* SimHost::MemAlloc(uint32_t bytes) {
  // malloc(0) may return null, which a caller would take for a failure, so at least one byte is
  // requested.
  void* p = std::malloc(bytes ? bytes : 1);
  if (p) m_allocs[p] = bytes;
  return p;
}

void SimHost::MemFree(void* p) {
  if (!p) return;
  auto it = m_allocs.find(p);
  if (it == m_allocs.end()) {
    // An unknown pointer, including one already freed, is recorded and left alone; no error is
    // raised into the module.
    m_errors.push_back({545, 0, "simhost", "MemFree of memory the host did not give"});
    return;
  }
  m_allocs.erase(it);
  std::free(p);
}

// Returns 0 for a missing setting and leaves *value as it was, so a caller's default survives.
// Unusable text does not return at all, since ErrorRaise throws.
int SimHost::SFValueGet(const char* name, uint32_t* value) {
  if (!name) return 0;
  auto it = m_settings.find(name);
  if (it == m_settings.end()) return 0;
  uint32_t v = 0;
  if (!SettingNumberParse(it->second, &v)) {
    const std::string& where = m_settingOrigin[name];
    const std::string text = (where.empty() ? "" : where + ": ") + "setting \"" + name + "\": \"" + it->second +
                             "\" is not a whole number that fits 32 bits";
    m_settingErrors.push_back(text);
    ErrorRaise(553, 0, "simhost", text.c_str());
  }
  if (value) *value = v;
  return 1;
}

int SimHost::SFDataGet(const char* name, void** data) {
  if (!name || !data) return 0;
  auto it = m_settings.find(name);
  if (it == m_settings.end()) return 0;
  const std::string& s = it->second;
  // A 10-character text gets 512 bytes and a 600-character one 601, so there is always a
  // terminating zero. The buffer counts as a live allocation until it is passed to MemFree.
  const uint32_t bytes = std::max<uint32_t>(kDataSettingBytes, static_cast<uint32_t>(s.size() + 1));
  auto* p = static_cast<char*>(MemAlloc(bytes));
  if (!p) return 0;
  std::memset(p, 0, bytes);
  std::memcpy(p, s.data(), s.size());
  *data = p;
  return 1;
}

void SimHost::EvtLogWrite(const char* line) { m_evtLog.push_back(line ? line : ""); }
int SimHost::PinExistChk(int pin) { return missingPins.count(pin) ? 0 : 1; }

void SimHost::ErrorRaise(uint32_t code, uint16_t line, const char* file, const char* msg) {
  RaisedError e{code, line, file ? file : "", msg ? msg : ""};
  // Recorded before the throw because Call reports only false; the record keeps the full text,
  // while the fixed arrays in HostError may cut it short.
  m_errors.push_back(e);
  HostError he{};
  he.code = code;
  he.line = line;
  std::snprintf(he.file, sizeof he.file, "%s", file ? file : "");
  std::snprintf(he.msg, sizeof he.msg, "%s", msg ? msg : "");
  throw he;
}

void SimHost::SocketStateSet(int state, int socket) {
  if (socket < 1 || socket > kSockets) return;
  m_socketState[socket] = state;
  int dut = kSockets - socket;
  uint16_t v = regs::rd16(board::HostRegAddr(kDutCtrlIndex));
  // State 1 enables the DUT only if the socket is in the job and has not failed; otherwise neither
  // branch applies and the bit stays as it is.
  if (state == 1 && m_inJob[socket] && !m_failed.count(socket))
    v = static_cast<uint16_t>(v | (1u << (12 + dut)));
  else if (state != 1)
    v = static_cast<uint16_t>(v & ~(1u << (12 + dut)));
  regs::wr16(board::HostRegAddr(kDutCtrlIndex), v);
}

// Gives out the member array itself, so a later SetCurrentOp shows through a pointer the module
// already holds.
const uint32_t* SimHost::CurrentOpGet() { return m_currentOp; }

int SimHost::SocketStateGet(int socket) {
  if (socket < 1 || socket > kSockets) return 0;
  return (m_inJob[socket] && !m_failed.count(socket) && m_socketState[socket] == 1) ? 1 : 0;
}

uint32_t SimHost::WorkSpaceGet(void** out) {
  if (out) *out = m_workSpace.data();
  return static_cast<uint32_t>(m_workSpace.size());
}

uint32_t SimHost::ImageDataRead(uint32_t offset, void** buffer, uint32_t length) {
  // The test against m_imageBase must come before the subtraction, which would wrap for a smaller
  // offset.
  if (!buffer || !*buffer || offset < m_imageBase || offset - m_imageBase >= m_image.size()) return 0;
  const size_t at = static_cast<size_t>(offset - m_imageBase);
  // A read across the end is shortened: with base 0x1000 and 0x800 bytes held, 0x400 bytes at
  // offset 0x1600 give 0x200.
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, m_image.size() - at));
  std::memcpy(*buffer, m_image.data() + at, n);
  return n;
}

void SimHost::ReadPhaseSet(int phase) { readPhases.push_back(phase); }
regs::addr_t SimHost::FPGARegPtrGet(int index) {
  if (index < 0 || index >= board::kHostRegCount) return 0;
  return board::HostRegAddr(index);
}
void SimHost::BBScanStateSet(int state) { bbScanStates.push_back(state); }
void SimHost::DevActiveSet(int active) { devActive.push_back(active); }
void SimHost::BlockEnableCommit() { ++blockEnableCommits; }
int SimHost::JobTypeGet() { return m_jobType; }

int SimHost::ImageStreamCtl(int cmd, int state[2], uint32_t pos[2], uint32_t aux[2]) {
  if (streamCtl) return streamCtl(cmd, state, pos, aux);
  return 0;
}

}  // namespace sim
