// The simulated host's settings readers: numbers as the module reads them,
// the --set form and the settings-file form, and where a bad setting came
// from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "core/FlashProgAPI.h"
#include "sim/sim_host.h"

namespace {

TEST(SimSettings, NumbersAreWholeAndFit32Bits) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"25", true, 25},
      {"0x19", true, 0x19},
      {"0XfF", true, 0xFF},
      {"010", true, 10},  // decimal, not octal
      {"4294967295", true, 0xFFFFFFFFu},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"-1", true, 0xFFFFFFFFu},
      {"-2147483648", true, 0x80000000u},
      {"-0x10", true, 0xFFFFFFF0u},
      {"4294967296", false, 0},
      {"4294967321", false, 0},
      {"0x100000000", false, 0},
      {"-2147483649", false, 0},
      {"25abc", false, 0},
      {"25.0", false, 0},
      {"10^23", false, 0},
      {"1e3", false, 0},
      {"+5", false, 0},
      {"0x", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"2 5", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t v = 12345;
    EXPECT_EQ(sim::SettingNumberParse(c.text, &v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// A numeric read of text that is no such number is an error naming the
// setting, its text and where it came from; the module sees it raised.
TEST(SimSettings, ANumericReadOfBadTextRaisesAndNamesItsOrigin) {
  sim::SimHost host;
  host.ParseSettingLine("Verify Level=25abc", "--set Verify Level=25abc");
  host.ParseSettingsFileLine("Verify After Programming = 10^23", "job.settings:3");
  host.SetSetting("Text", "hello");
  uint32_t v = 7;
  bool raised = false;
  try {
    host.SFValueGet("Verify Level", &v);
  } catch (const HostError& e) {
    raised = true;
    EXPECT_EQ(e.code, 553u);
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(v, 7u);
  EXPECT_THROW(host.SFValueGet("Verify After Programming", &v), HostError);
  ASSERT_EQ(host.SettingErrors().size(), 2u);
  EXPECT_EQ(host.SettingErrors()[0],
            "--set Verify Level=25abc: setting \"Verify Level\": \"25abc\" is not a whole number that fits 32 bits");
  EXPECT_EQ(host.SettingErrors()[1],
            "job.settings:3: setting \"Verify After Programming\": \"10^23\" is not a whole number that fits 32 bits");
  // Text settings are read as text; an absent setting stays absent.
  void* data = nullptr;
  EXPECT_EQ(host.SFDataGet("Text", &data), 1);
  EXPECT_STREQ(static_cast<char*>(data), "hello");
  host.MemFree(data);
  EXPECT_EQ(host.SFValueGet("Absent", &v), 0);
  EXPECT_EQ(host.SettingErrors().size(), 2u);
}

// Every setting name the module reads that holds '#', through --set and
// through a settings file.
TEST(SimSettings, NamesHoldingHashPassBothWays) {
  const char* const names[] = {
      "# of Allowable Bad Blocks in Boot Area",
      "Internal ECC Starting Block #",
      "iMX FW Starting Block #",
      "Kernel Block #",
  };
  const ScratchDir dir("sim-settings");
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.File("job.settings");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::string text = "# a comment line, and a blank line\n\n   # an indented comment\n";
  uint32_t value = 40;
  for (const char* n : names) {
    // A name starting with '#' is quoted; the others are written as they are.
    text += (n[0] == '#' ? "\"" + std::string(n) + "\"" : std::string(n)) + " = " + std::to_string(value++) + "\n";
  }
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  sim::SimHost fromFile, fromSet;
  fromFile.LoadSettingsFile(path);
  value = 40;
  for (const char* n : names) {
    const std::string line = std::string(n) + "=" + std::to_string(value + 100);
    fromSet.ParseSettingLine(line, "--set " + line);
    uint32_t v = 0;
    EXPECT_EQ(fromFile.SFValueGet(n, &v), 1) << n;
    EXPECT_EQ(v, value) << n;
    EXPECT_EQ(fromSet.SFValueGet(n, &v), 1) << n;
    EXPECT_EQ(v, value + 100) << n;
    ++value;
  }
  EXPECT_EQ(fromFile.Settings().size(), 4u);
  EXPECT_EQ(fromSet.Settings().size(), 4u);
}

TEST(SimSettings, LinesThatAreNoSettingNameTheirPlace) {
  const struct {
    const char* line;
    bool fileForm;
  } cases[] = {{"novalue", false}, {"=5", false}, {"\"\"=5", false}, {"Spare area 3", true}, {" = 1", true}};
  for (const auto& c : cases) {
    sim::SimHost host;
    try {
      if (c.fileForm)
        host.ParseSettingsFileLine(c.line, "f:9");
      else
        host.ParseSettingLine(c.line, "--set x");
      ADD_FAILURE() << c.line << " accepted";
    } catch (const sim::InputError& e) {
      EXPECT_EQ(e.what.rfind(c.fileForm ? "f:9: expected name=value" : "--set x: expected name=value", 0), 0u)
          << e.what;
    }
  }
}

}  // namespace
