// No setting sends a scheme off the device or into a walk without end:
// every registered scheme on its example job, each numeric setting it reads
// set in turn to 0, 0x7FFFFFFF, 0xFFFFFFFF and 1025, through Initialize, a
// power-up and the translation of every block it programs. The scheme may
// refuse (a host error) or run; it may not select a block past the device,
// nor call the host without end (a walk bounded by a setting instead of the
// device). Native only: the full table takes about a minute under the
// sanitizers.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"
#include "product_params.h"
#include "scheme_examples.h"
#include "sim/sim_host.h"

namespace {

// Far more host calls than Initialize and a power-up make on a 1024-block
// device; a walk that gets here is bounded by something else.
constexpr uint64_t kCallBudget = 400000;
constexpr uint32_t kImageBlocks = 4;

struct Runaway {};

class GuardHost : public FakeHost {
 public:
  GuardHost() { workSpace.resize(1u << 20); }  // as the simulated host has it
  std::string offDevice;  // the first block selected past the device
  void BlockEnableSet(int list, uint32_t block, int on) override {
    Tick();
    if (block >= kDevBlocks && offDevice.empty())
      offDevice = "BlockEnableSet(" + std::to_string(list) + ", " + std::to_string(block) + ", " + std::to_string(on) + ")";
    if (block < kDevBlocks) FakeHost::BlockEnableSet(list, block, on);
  }
  int BlockEnableGet(int list, uint32_t block) override {
    Tick();
    return FakeHost::BlockEnableGet(list, block);
  }
  int SFValueGet(const char* name, uint32_t* value) override {
    Tick();
    return FakeHost::SFValueGet(name, value);
  }
  uint32_t ImageDataRead(uint32_t offset, void** buffer, uint32_t length) override {
    Tick();
    return FakeHost::ImageDataRead(offset, buffer, length);
  }
  void EvtLogWrite(const char* line) override {
    Tick();
    if (evtLog.size() < 4096) FakeHost::EvtLogWrite(line);
  }
  void* MemAlloc(uint32_t bytes) override {
    Tick();
    return FakeHost::MemAlloc(bytes);
  }
  int SocketFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data) override {
    Tick();
    return FakeHost::SocketFailReport(op, mask, address, data);
  }

 private:
  void Tick() {
    if (++calls_ > kCallBudget) throw Runaway{};
  }
  uint64_t calls_ = 0;
};

struct Example {
  std::map<std::string, uint32_t> numbers;
  std::map<std::string, std::vector<uint8_t>> data;
};

Example ReadExample(uint32_t id) {
  char file[64];
  std::snprintf(file, sizeof file, "/examples/schemes/0x%x.settings", id);
  Example ex;
  std::ifstream in(std::string(LM_SOURCE_DIR) + file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const size_t f = s.find_first_not_of(" \t\r"), l = s.find_last_not_of(" \t\r");
      return f == std::string::npos ? std::string() : s.substr(f, l - f + 1);
    };
    std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    uint32_t v = 0;
    if (sim::SettingNumberParse(value, &v))
      ex.numbers[name] = v;
    else
      ex.data[name] = std::vector<uint8_t>(value.begin(), value.end());
  }
  return ex;
}

struct Outcome {
  std::vector<std::string> reads;  // the numeric settings read, in order
  std::string finding;
  HostError error{};  // the first error raised (code 0: none)
};

// One job's start on a fresh host: construction, Initialize, a power-up
// with a few bad blocks, and every programmed block's translation.
Outcome StartJob(uint32_t id, const Example& ex, const std::string* name, uint32_t value) {
  GuardHost host;
  FakeHostScope scope(host);
  host.settings = ex.numbers;
  host.dataSettings = ex.data;
  host.settings["Bad block handling type"] = id;
  if (name) host.settings[*name] = value;
  auto builder = scheme_examples::ImageBuilders().find(id);
  host.image = builder != scheme_examples::ImageBuilders().end() ? builder->second(kImageBlocks)
                                                                 : std::vector<uint8_t>(kImageBlocks * kDevBlockBytes, 0x5A);
  BadBlockMgr::BB_SCHEME_PARAMS p = ProductParams(&host);
  Outcome out;
  BadBlockMgr* m = nullptr;
  try {
    m = BadBlockMgr::Construct(&p, nullptr);
    if (m) {
      m->GetBadBlockMarkOffset();
      m->Initialize();
      m->NewImageDataNotify();
      m->NewDevicesNotify();
      m->ReportBadBlock(0x1, 7);
      m->ReportBadBlock(0x8, kDevBlocks - 1);
      m->PostBadBlockInfo();
      if (m->BadBlocksReadNotify() == 0) {
        const uint32_t n = m->NumBlocksProgGet();
        uint32_t phys[4];
        for (uint32_t b = 0; b < n && b < 2 * kDevBlocks; ++b) {
          try {
            m->BlockNumTranslate(b, phys);
          } catch (const HostError&) {
          }
        }
      }
    }
  } catch (const HostError& e) {
    out.error = e;
  } catch (const Runaway&) {
    out.finding = "no end: more than " + std::to_string(kCallBudget) + " host calls";
  }
  if (out.finding.empty() && !host.offDevice.empty()) out.finding = host.offDevice + ", a block past the device";
  if (m) m->DeleteObj();
  std::set<std::string> seen;
  for (const std::string& r : host.settingReads)
    if (r != "Bad block handling type" && seen.insert(r).second) out.reads.push_back(r);
  return out;
}

// Names that differ only in their numbers ("QMP Partition 3 Start") are
// read by the same loop: the first two and the last of each family.
std::vector<std::string> Sample(const std::vector<std::string>& reads) {
  std::map<std::string, std::vector<size_t>> family;
  for (size_t i = 0; i < reads.size(); ++i) {
    std::string key;
    for (char c : reads[i])
      if (!std::isdigit(static_cast<unsigned char>(c)) || key.empty() || key.back() != '#')
        key += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
    family[key].push_back(i);
  }
  std::vector<bool> keep(reads.size(), false);
  for (const auto& f : family) {
    const std::vector<size_t>& at = f.second;
    for (size_t k = 0; k < at.size() && k < 2; ++k) keep[at[k]] = true;
    keep[at.back()] = true;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < reads.size(); ++i)
    if (keep[i]) out.push_back(reads[i]);
  return out;
}

}  // namespace

TEST(SettingBounds, NoSettingLeadsOffTheDeviceOrIntoAWalkWithoutEnd) {
#if defined(LM_TARGET_BUILD)
  GTEST_SKIP() << "the full table runs natively";
#endif
  static const uint32_t kValues[] = {0, 0x7FFFFFFFu, 0xFFFFFFFFu, 1025};
  int runs = 0;
  for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
    uint32_t id = 0;
    if (!BadBlockMgr::BBSchemeGetID(BadBlockMgr::BBSchemeAt(i), &id)) continue;
    const Example ex = ReadExample(id);
    const Outcome base = StartJob(id, ex, nullptr, 0);
    EXPECT_EQ(base.finding, "") << "scheme 0x" << std::hex << id << " on its example job";
    for (const std::string& name : Sample(base.reads))
      for (uint32_t v : kValues) {
        ++runs;
        const Outcome o = StartJob(id, ex, &name, v);
        EXPECT_EQ(o.finding, "") << "scheme 0x" << std::hex << id << " with \"" << name << "\" = 0x" << v;
      }
  }
  EXPECT_GT(runs, 1000);
}

// The cases found from outside: each refused with its error, nothing
// selected off the device on the way.
TEST(SettingBounds, KnownOffendersAreRefused) {
  const struct {
    uint32_t id;
    const char* setting;
    uint32_t value;
    uint32_t code;
    const char* text;
  } kCases[] = {
      {0x98, "ICERA: Filesystem Start Block", 0x7FFFFFFFu, 553,
       "ICERA: Filesystem Start Block = 2147483647 lies beyond the device's 1024 blocks"},
      {0xF0, "ICERA: Filesystem Start Block", 0xFFFFFFFFu, 553,
       "ICERA: Filesystem Start Block = 4294967295 lies beyond the device's 1024 blocks"},
      {0x78, "SMP Partition 2 End", 65536, 32, "assert failed: endPart<m_dev_blocks"},
  };
  for (const auto& c : kCases) {
    const std::string name = c.setting;
    const Outcome o = StartJob(c.id, ReadExample(c.id), &name, c.value);
    EXPECT_EQ(o.finding, "") << std::hex << c.id;
    EXPECT_EQ(o.error.code, c.code) << std::hex << c.id;
    EXPECT_STREQ(o.error.msg, c.text) << std::hex << c.id;
  }
}
