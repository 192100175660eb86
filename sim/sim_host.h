// The simulated host firmware: the programmer API object the module calls,
// job settings, event log, image window, sockets, supplies and pins.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/DeviceTypes.h"
#include "core/FlashProgAPI.h"

namespace sim {

// A setting file or line that cannot be used; names the file and line.
struct InputError {
  std::string what;
};

// A setting's number: a whole number in decimal or 0x hex, optionally
// negative. Negative numbers keep their 32-bit two's-complement meaning (-1 is
// 0xFFFFFFFF), as the host stores them. false for any other text, and for a
// number that does not fit 32 bits (beyond 0xFFFFFFFF or below -0x80000000).
bool SettingNumberParse(const std::string& text, uint32_t* out);

struct RaisedError {
  uint32_t code = 0;
  uint16_t line = 0;
  std::string file;
  std::string msg;
  std::string Describe() const;
};

struct FailReport {
  AlgorithmTypes::DEV_OP_E op;
  uint8_t dutMask;
  uint32_t address;
  uint16_t data;
};

class SimHost : public FlashProgAPI {
 public:
  static constexpr int kSockets = 4;

  SimHost();
  virtual ~SimHost();

  // --- settings ---
  // where: the file and line or option the setting came from, named when a
  // numeric read finds its text unusable.
  void SetSetting(const std::string& name, const std::string& value, const std::string& where = "");
  void EraseSetting(const std::string& name);
  // A settings file, one setting a line as ParseSettingsFileLine reads it.
  // Throws InputError.
  void LoadSettingsFile(const std::string& path);
  // One line of a settings file: blank lines and lines whose first non-blank
  // character is '#' are comments; any other line is name=value as
  // ParseSettingLine reads it. A '#' elsewhere belongs to the name or value,
  // and a name in double quotes may start with '#'.
  void ParseSettingsFileLine(const std::string& line, const std::string& where);
  // name=value as --set gives it: the name is the text before the first '=',
  // blanks around name and value dropped, double quotes around the name
  // removed. Throws InputError.
  void ParseSettingLine(const std::string& line, const std::string& where);
  const std::map<std::string, std::string>& Settings() const { return m_settings; }
  // Numeric reads (SFValueGet) of settings whose text is not a whole number
  // that fits 32 bits, one line each, naming where the setting came from.
  // Such a read raises an error into the module as well.
  const std::vector<std::string>& SettingErrors() const { return m_settingErrors; }

  // --- image ---
  // The job's image; its size is the host's job information 18.
  void SetImage(std::vector<uint8_t> image) {
    m_image = std::move(image);
    m_jobInfo[18] = std::to_string(m_image.size());
  }
  const std::vector<uint8_t>& Image() const { return m_image; }
  std::vector<uint8_t>& ImageMutable() { return m_image; }
  // A window over the whole image (or a buffer of the given size).
  ImagePageInfo Window(uint32_t startBlock, uint32_t numBlocks, uint32_t blockBytes);
  // The image byte offset of the held image's first byte, for ImageDataRead
  // (default 0): a test that holds only a window far into the image serves
  // reads by offset from it. Offsets below it hold nothing.
  void ImageBaseSet(uint64_t offset) { m_imageBase = offset; }

  // --- sockets, as users number them (1-4; DUT k is socket 4 - k) ---
  void SetSocketInJob(int socket, bool in);
  bool SocketInJob(int socket) const { return socket >= 1 && socket <= kSockets && m_inJob[socket]; }
  // Writes the job's sockets into the board's DUT mask, as the host does
  // before it starts the module's operations.
  // Selects one socket for the single-socket data port, as the host does for
  // a read job.
  void SelectReadSocket(int socket);
  void ApplySockets() {
    for (int s = 1; s <= kSockets; ++s) SetSocketInJob(s, m_inJob[s]);
  }
  bool SocketFailed(int socket) const { return m_failed.count(socket) != 0; }
  const std::vector<FailReport>& FailReports() const { return m_failReports; }
  // Answer to SocketFailReport: default drops the sockets and goes on while
  // any socket of the job is left.
  std::function<int(const FailReport&)> failPolicy;

  // --- what the module left behind ---
  const std::vector<std::string>& EventLog() const { return m_evtLog; }
  const std::vector<RaisedError>& Errors() const { return m_errors; }
  void ClearRecords();
  struct SupplyRecord {
    int supply;
    uint16_t value;
    int apply;
  };
  const std::vector<SupplyRecord>& Supplies() const { return m_supplies; }
  uint16_t SupplyLevel(int n) const { return m_supplyLevel[n]; }
  std::map<int, int> pinLevels;
  // Where pin levels go besides pinLevels: the board, for the pins it wires.
  std::function<void(int pin, int level)> pinSink;
  std::vector<int> devActive;
  std::vector<int> bbScanStates;
  std::vector<int> readPhases;

  // --- job control ---
  void SetStopRequest(bool stop) { m_stop = stop; }
  void SetCurrentOp(uint32_t op) { m_currentOp[0] = op; }
  void SetJobType(int t) { m_jobType = t; }
  void SetJobInfo(int index, const std::string& text) { m_jobInfo[index] = text; }
  void SetSysParam(int index, int v) { m_sysParams[index] = v; }
  // Per-block job selections; list 1 program, list 0 erase. All on by default.
  void SetBlockEnabled(int list, uint32_t block, bool on);
  bool BlockEnabled(int list, uint32_t block) const;
  uint32_t blockEnableCommits = 0;
  // Selections of blocks no device of this programmer has (kMaxListBlocks
  // and up): not kept, only counted, so that a module fault cannot make the
  // lists grow to gigabytes.
  static constexpr uint32_t kMaxListBlocks = 1u << 20;
  uint32_t offRangeBlockSelections = 0;
  int64_t LiveMemAllocs() const { return static_cast<int64_t>(m_allocs.size()); }

  // Runs a module operation at the host boundary: an error it raises is
  // recorded and reported as false.
  bool Call(const std::function<void()>& op);
  const RaisedError* LastError() const { return m_errors.empty() ? nullptr : &m_errors.back(); }

  // --- FlashProgAPI ---
  void PowerSupply1Set(uint16_t value, int apply) override;
  void PowerSupply2Set(uint16_t value, int apply) override;
  void PowerSupply3Set(uint16_t value, int apply) override;
  void PinLevelSet(int pin, int level, int a, int b) override;
  int SysEvtGet() override;
  void PinModeSet(int pin, int mode, int level) override;
  void DelayUs(uint32_t us) override;
  void DelayMs(uint32_t ms) override;
  regs::addr_t BaseAddrGet() override;
  regs::addr_t GangSktBaseAddrGet() override;
  regs::addr_t CompareBaseAddrGet() override;
  regs::addr_t AuxBaseAddrGet() override;
  const char* JobInfoStringGet(int index) override;
  int SysParamGet(int index) override;
  regs::addr_t SingleSktBaseAddrGet() override;
  void PinConfigInit(int count) override;
  int SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                       uint16_t data) override;
  int BlockEnableGet(int list, uint32_t block) override;
  void BlockEnableSet(int list, uint32_t block, int on) override;
  void HWOptionSet(int option) override;
  void* MemAlloc(uint32_t bytes) override;
  void MemFree(void* p) override;
  int SFValueGet(const char* name, uint32_t* value) override;
  // The buffer holds the setting's text, then zero bytes up to
  // kDataSettingBytes (at least one zero past a longer text): a reader that
  // takes a fixed count or a text up to its end stays inside it.
  int SFDataGet(const char* name, void** data) override;
  static constexpr uint32_t kDataSettingBytes = 512;
  void EvtLogWrite(const char* line) override;
  int PinExistChk(int pin) override;
  [[noreturn]] void ErrorRaise(uint32_t code, uint16_t line, const char* file, const char* msg) override;
  void SocketStateSet(int state, int socket) override;
  const uint32_t* CurrentOpGet() override;
  int SocketStateGet(int socket) override;
  uint32_t WorkSpaceGet(void** out) override;
  uint32_t ImageDataRead(uint32_t offset, void** buffer, uint32_t length) override;
  void ReadPhaseSet(int phase) override;
  regs::addr_t FPGARegPtrGet(int index) override;
  void BBScanStateSet(int state) override;
  void DevActiveSet(int active) override;
  void BlockEnableCommit() override;
  int JobTypeGet() override;
  int ImageStreamCtl(int cmd, int state[2], uint32_t pos[2], uint32_t aux[2]) override;

  // Stream served to ImageStreamCtl; set by the simulator for streamed jobs.
  std::function<int(int cmd, int state[2], uint32_t pos[2], uint32_t aux[2])> streamCtl;
  // Told of every block the module asks the job about (a job's progress).
  std::function<void(int list, uint32_t block)> progress;
  int hwOption = 0;
  std::set<int> missingPins;

 private:
  std::map<std::string, std::string> m_settings;
  std::map<std::string, std::string> m_settingOrigin;
  std::vector<std::string> m_settingErrors;
  std::vector<uint8_t> m_image;
  uint64_t m_imageBase = 0;
  std::vector<std::string> m_evtLog;
  std::vector<RaisedError> m_errors;
  std::vector<FailReport> m_failReports;
  std::vector<SupplyRecord> m_supplies;
  uint16_t m_supplyLevel[4] = {0, 0, 0, 0};
  int m_socketState[kSockets + 1];
  bool m_inJob[kSockets + 1];
  std::set<int> m_failed;
  bool m_stop = false;
  uint32_t m_currentOp[4] = {3, 0, 0, 0};
  int m_jobType = 1;
  std::map<int, std::string> m_jobInfo;
  std::map<int, int> m_sysParams;
  std::map<void*, uint32_t> m_allocs;
  std::vector<uint8_t> m_disabled[2];  // per block: 1 = switched off
  std::vector<uint8_t> m_workSpace;
};

}  // namespace sim
