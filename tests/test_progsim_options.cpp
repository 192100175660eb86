// The simulator's device options as users and scripts rely on them: exit
// status, per-socket reasons and the JSON report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "examples/images/example_images.h"
#include "scratch_dir.h"
#include "progsim_runner.h"

namespace {

TEST(ProgsimOptions, AnInjectedProgramFaultFailsOnlyItsSocket) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  const std::string out =
      progsimrun::Run("--blocks 4 --bad-blocks 1:3 --fault 2:program-fail:1 --report json", &status);
  EXPECT_EQ(status, 1) << out;
  const nlohmann::json j = nlohmann::json::parse(out.substr(out.find('{')));
  ASSERT_EQ(j["sockets"].size(), 4u);
  for (const auto& s : j["sockets"]) {
    const int socket = s["socket"];
    EXPECT_EQ(s["result"], socket == 2 ? "fail" : "pass") << s.dump();
    if (socket == 2) {
      EXPECT_EQ(s["reason"], "program failed at block 1 page 0");
    }
    if (socket == 1) {
      EXPECT_EQ(s["bad_blocks"], nlohmann::json::array({3}));
    }
  }
  EXPECT_FALSE(j["event_log"].empty());
  // The strict devices saw nothing unsound, the failing program included.
  EXPECT_EQ(j["anomalies"], nlohmann::json::array()) << j["anomalies"].dump();
}

// --write-example-image --blocks 1: every builder stays inside the image it
// makes, growing it where its layout reaches further.
TEST(ExampleImages, TheSmallestImageAskedForHoldsTheWholeLayout) {
  for (const auto& b : example_images::All()) {
    SCOPED_TRACE(b.first);
    const example_images::Image img = b.second(1);
    ASSERT_GE(img.size(), example_images::kBlockBytes);
    EXPECT_EQ(img.size() % example_images::kBlockBytes, 0u);
  }
  // The DBBT template of 0x119 lies in block 1.
  const example_images::Image imx = example_images::Find(0x119)(1);
  ASSERT_GE(imx.size(), 2 * example_images::kBlockBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(imx.data()) + example_images::kBlockBytes + 14, 4), "DBBT");
}

TEST(ProgsimOptions, BadValuesAreUsageErrors) {
  SKIP_WITHOUT_PROGSIM();
  const char* const cases[] = {
      "--bad-blocks 5:3",          // no socket 5
      "--bad-blocks 1:1024",       // past the device
      "--bad-blocks 1",            // no blocks
      "--factory-mark-offset 64",  // past the spare area
      "--fault 1:melt:3",          // no such fault
      "--fault 1:flips:2:64:1",    // no page 64
      "--engine 0xZZ",             // no engine
      "--load /nonexistent-dir",   // no dumps
      "--settings /nonexistent",   // no settings file
      "--set novalue",             // malformed setting
      "--no-such-option",
  };
  for (const char* args : cases) {
    int status = -1;
    const std::string out = progsimrun::Run(args, &status);
    EXPECT_EQ(status, 2) << args << "\n" << out;
    EXPECT_FALSE(out.empty()) << args;
  }
}

// Files written for one test, in a directory of their own.
class TempDir {
 public:
  const std::string& Path() const { return dir_.Path(); }
  std::string File(const std::string& name, const std::string& content) const {
    const std::string p = Path() + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    return p;
  }
  std::string Dir(const std::string& name) const {
    const std::string p = Path() + "/" + name;
    ::mkdir(p.c_str(), 0777);
    return p;
  }

 private:
  ScratchDir dir_{"progsim-opt"};
};

// Input the simulator cannot use: one line naming the file (and line) or the
// option, exit status 2. Settings read as numbers that are not whole numbers
// fitting 32 bits fail the job at their first read.
TEST(ProgsimOptions, UnusableInputIsRefusedInOneLineNamingItsSource) {
  SKIP_WITHOUT_PROGSIM();
  TempDir t;
  ASSERT_FALSE(t.Path().empty());
  const std::string d = t.Path();
  const std::string page(2112, '\xFF');
  t.File("partial.bin", page + "x");
  t.File("one.bin", "x");
  t.File("empty.bin", "");
  t.File("bad.settings", "# Verify Level as a fraction\nVerify Level=25.0\n");
  t.Dir("dir");
  t.Dir("dumps");
  t.Dir("dumps/socket1.bin");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--image " + d + "/dir", d + "/dir: image file is a directory"},
      {"--image " + d + "/missing.bin", d + "/missing.bin: cannot open image file (No such file or directory)"},
      {"--image " + d + "/partial.bin",
       d + "/partial.bin: image file of 2113 bytes is not a whole number of 2112-byte pages (2048 data + 64 spare bytes)"},
      {"--image " + d + "/one.bin",
       d + "/one.bin: image file of 1 byte is not a whole number of 2112-byte pages (2048 data + 64 spare bytes)"},
      {"--image " + d + "/empty.bin",
       d + "/empty.bin: image file is empty; an image holds whole 2112-byte pages (2048 data + 64 spare bytes)"},
      {"--image /dev/null", "/dev/null: image file is not a regular file"},
      {"--settings " + d + "/dir", d + "/dir: settings file is a directory"},
      {"--load " + d + "/dumps", d + "/dumps/socket1.bin: dump file is a directory"},
      {"--read-socket 1 --read-out " + d + "/dir", d + "/dir: read-out file is a directory"},
      {"--dump " + d + "/empty.bin", d + "/empty.bin: dump directory is not a directory"},
      {"--scheme -1", "--scheme -1: a scheme ID is a whole number from 0 to 0xFFFFFFFF"},
      {"--scheme 4294967296", "--scheme 4294967296: a scheme ID is a whole number from 0 to 0xFFFFFFFF"},
      {"--blocks 1 --set 'Verify Level=4294967321'",
       "--set Verify Level=4294967321: setting \"Verify Level\": \"4294967321\" is not a whole number that fits 32 bits"},
      {"--blocks 1 --set 'Verify Level=25abc'",
       "--set Verify Level=25abc: setting \"Verify Level\": \"25abc\" is not a whole number that fits 32 bits"},
      {"--blocks 1 --set 'Verify Level=10^23'",
       "--set Verify Level=10^23: setting \"Verify Level\": \"10^23\" is not a whole number that fits 32 bits"},
      {"--blocks 1 --settings " + d + "/bad.settings",
       d + "/bad.settings:2: setting \"Verify Level\": \"25.0\" is not a whole number that fits 32 bits"},
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string out = progsimrun::Run(c.args, &status);
    EXPECT_EQ(status, 2) << c.args << "\n" << out;
    EXPECT_NE(out.find("progsim: " + c.message + "\n"), std::string::npos) << c.args << "\n" << out;
  }
}

// Setting names holding '#' reach the module from a file and from --set; a
// commented line sets nothing.
TEST(ProgsimOptions, SettingNamesHoldingHashAreAccepted) {
  SKIP_WITHOUT_PROGSIM();
  TempDir t;
  const std::string file = t.File("hash.settings",
                                  "# Verify Level=30\n"
                                  "\"# of Allowable Bad Blocks in Boot Area\"=3\n"
                                  "Internal ECC Starting Block #=100\n");
  int status = -1;
  const std::string out = progsimrun::Run(
      "--blocks 1 --report json --settings " + file + " --set 'Kernel Block #=50' --set 'iMX FW Starting Block #=8'",
      &status);
  EXPECT_EQ(status, 0) << out;
}

TEST(ProgsimOptions, ListSchemesNamesTheBasicSchemes) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  const std::string out = progsimrun::Run("--list-schemes", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("0\tNone\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1\tSkip Bad Blocks\n"), std::string::npos) << out;
}

}  // namespace
