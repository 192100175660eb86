// The special bad-block-mark arrays of the partition and NFC-frame schemes
// on other buses and page sizes: each scheme's example job powers up on a
// 16-bit device (1024 + 32 words) and on a 512 + 16-byte device with factory
// bad blocks, and every socket lists exactly its own. An array that runs
// past the spare words stops every power-up (552); one whose codes mark
// the wrong byte lists no bad block or a wrong one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "device_variant.h"

using namespace jobrig;

namespace {

std::map<std::string, std::string> ExampleSettings(uint32_t id) {
  char file[64];
  std::snprintf(file, sizeof file, "/examples/schemes/0x%x.settings", id);
  std::ifstream f(std::string(LM_SOURCE_DIR) + file);
  std::map<std::string, std::string> s;
  std::string line;
  while (std::getline(f, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    s[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return s;
}

struct Device {
  const char* name;
  uint32_t width, mainBytes, spareBytes;
};
const Device kX16{"x16 1024 + 32 words", 16, 2048, 64};
const Device kSmall{"x8 512 + 16 bytes", 8, 512, 16};

struct Case {
  uint32_t id;
  const Device* dev;
  const char* refused;  // the Initialize refusal of a geometry the scheme does not serve; null: it powers up
};

// Bad blocks outside every boot area and table area of the examples.
const std::map<int, std::set<uint32_t>> kBad = {{1, {12}}, {3, {300, 600}}};

std::string ListLine(int socket) {
  auto it = kBad.find(socket);
  std::string want = "Skt" + std::to_string(socket) + " bad blocks= <" +
                     (it == kBad.end() ? std::string(" 0>") : " " + std::to_string(it->second.size()) + ">");
  if (it != kBad.end())
    for (uint32_t b : it->second) want += " " + std::to_string(b) + ",";
  return want;
}

void PrintTo(const Case& c, std::ostream* os) { *os << std::hex << "0x" << c.id << " on " << c.dev->name; }

class MarkArrayPowerUp : public ::testing::TestWithParam<Case> {};

TEST_P(MarkArrayPowerUp, EverySocketListsItsFactoryBadBlocks) {
  const Case& c = GetParam();
#if defined(LM_TARGET_BUILD)
  // One case per scheme under the emulator.
  if (c.dev == &kSmall && c.id != 0x123) GTEST_SKIP();
#endif
  DeviceVariant dev(c.dev->width, c.dev->mainBytes, c.dev->spareBytes);
  Rig rig(sim::engines::kStandard, dev.Geometry());
  rig.Start();
  dev.Rebuild(rig);
  for (const auto& kv : ExampleSettings(c.id)) rig.Set(kv.first, kv.second);
  rig.Set("iMX DBBT Create?", 0L);  // no DBBT template to read from the image
  rig.Scheme(int(c.id));
  rig.Image(std::vector<uint8_t>(size_t(2) * kPages * (c.dev->mainBytes + c.dev->spareBytes), 0xFF));
  // Small pages carry the factory mark at spare byte 5, often at 0 too:
  // marked at both, as the arrays of both designs read them.
  for (uint32_t at : c.dev->mainBytes == 512 ? std::vector<uint32_t>{0, 5} : std::vector<uint32_t>{0})
    for (const auto& kv : kBad) {
      rig.Socket(kv.first).FactoryMarkOffsetSet(at);
      for (uint32_t b : kv.second) rig.Socket(kv.first).FactoryBadSet(b);
    }
  sim::JobResult jr = rig.Run({sim::Step::Initialize, sim::Step::PowerUp});
  if (c.refused) {
    ASSERT_FALSE(jr.steps.empty());
    ASSERT_TRUE(jr.steps[0].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[0].error.code, 553u);
    EXPECT_NE(jr.steps[0].error.msg.find(c.refused), std::string::npos) << jr.steps[0].error.msg;
    return;
  }
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    std::string lines;
    bool listed = false;
    for (const auto& line : rig.Host().EventLog()) {
      if (line.rfind("Skt" + std::to_string(s) + " bad blocks=", 0) == 0) lines += line + "|";
      listed |= line.rfind(ListLine(s), 0) == 0 && line.size() <= ListLine(s).size() + 1;
    }
    EXPECT_TRUE(listed) << "socket " << s << " wants \"" << ListLine(s) << "\", has " << lines;
  }
}

// The frame's members, then the QMP-16 and SMP designs whose arrays come from
// the mark settings.
const Case kCases[] = {
    {0xDC, &kX16, nullptr},
    {0xFC, &kX16, nullptr},
    {0x10E, &kX16, nullptr},
    {0xAD, &kX16, nullptr},
    {0x121, &kX16, nullptr},
    {0x130, &kX16, nullptr},
    {0xEA, &kX16, nullptr},
    {0x101, &kX16, nullptr},
    {0x119, &kX16, nullptr},
    {0x123, &kSmall, nullptr},
    {0x101, &kSmall, nullptr},
    {0xDC, &kSmall, "Page size 512 + 16 is not supported."},
    {0x1A, &kX16, nullptr},
    {0x1A, &kSmall, nullptr},
    {0x124, &kX16, nullptr},
    {0x124, &kSmall, nullptr},
    {0x126, &kX16, nullptr},
    {0x128, &kX16, nullptr},
    {0x100, &kX16, nullptr},
    {0xA7, &kX16, nullptr},
    {0x42, &kX16, nullptr},
    {0x42, &kSmall, nullptr},
    {0xD7, &kX16, nullptr},
    {0xD7, &kSmall, nullptr},
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  char name[48];
  std::snprintf(name, sizeof name, "Id%X_%s", info.param.id, info.param.dev == &kX16 ? "x16" : "small");
  return name;
}

INSTANTIATE_TEST_SUITE_P(Schemes, MarkArrayPowerUp, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
