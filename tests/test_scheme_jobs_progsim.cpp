// Choosing a scheme and its settings from the simulator, as users do: the
// errors they meet first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "progsim_runner.h"

namespace {

// A scheme ID nobody registered: the job fails at Initialize with the
// registry's error, said once in the step line, and exit status 1.
TEST(SchemeJobs, AnUnregisteredSchemeFailsAtInitialize) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  const std::string out = progsimrun::Run("--blocks 1 --scheme 0x3FF", &status);
  EXPECT_EQ(status, 1) << out;
  const std::string line = "Initialize raised error 553 at bbm/BBSchemeRegistry.cpp";
  const size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said more than once:\n" << out;
  EXPECT_NE(out.find("Unsupported Bad block handling type ID=0x3FF\n", at), std::string::npos) << out;
  EXPECT_EQ(out.find("PowerUp"), std::string::npos) << "the job went on:\n" << out;
}

// A settings line that is not name=value names the file and its line; no
// job runs.
TEST(SchemeJobs, AMalformedSettingsLineNamesFileAndLine) {
  SKIP_WITHOUT_PROGSIM();
  const ScratchDir dir("scheme-settings");
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.File("job.settings");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string text = "# layout: one line per setting\nVerify Level=1\n\nSpare area 3\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  int status = -1;
  const std::string out = progsimrun::Run(std::string("--scheme 1 --settings ") + path, &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find(std::string(path) + ":4:"), std::string::npos) << out;
  EXPECT_NE(out.find("Spare area 3"), std::string::npos) << out;
  EXPECT_EQ(out.find("Initialize"), std::string::npos) << "a job ran:\n" << out;
}

// Example jobs the schemes refuse, or serve on some sockets only, run as a
// user runs them: exit status, the line that says why, and each socket's
// verdict.
TEST(SchemeJobs, ExampleJobsTheSchemesRefuseOrServeInPart) {
  SKIP_WITHOUT_PROGSIM();
  const std::string ex = std::string(LM_SOURCE_DIR) + "/examples/schemes/";
  const struct {
    const char* what;
    std::string args;
    const char* line;
    const char* verdicts;  // socket 1..4: P pass, F fail
  } cases[] = {
      {"MBBS BCH4: skip partition over the table blocks",
       "--scheme 0xF9 --settings " + ex + "0xf9.settings --set \"ALG_MBBS: Partition 1 Size=1015\" "
       "--set \"ALG_MBBS: Partition 1 Length=1013\" --full-image --bad-blocks 1:100",
       "Partition 1 (blocks 9..1023) overlaps the BB-Table area (blocks 1020..1023).", "FFFF"},
      {"V306 format 0 with FMD 4",
       "--scheme 0xB9 --settings " + ex + "0xb9.settings --set \"Feature set=0\"",
       "Format 0 places no code block with FMD 4 (FMD Version 0x400)", "FFFF"},
      {"Boot Rom pool under the walked blocks",
       "--scheme 0xE1 --settings " + ex + "0xe1.settings --set \"RBA area: Start block=1000\" --blocks 1008",
       "the RBA area from block 1000 lies under image blocks 1000..1007 that the job programs", "FFFF"},
      // The built-in devices list block 17 on socket 1 and block 5 on
      // socket 2, where the built-in image has data.
      {"MM2012 bad blocks with image data", "--scheme 0x11F --settings " + ex + "0x11f.settings",
       "Image block 17 holds data but has no good block on Skt1", "FFPP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    const std::string out = progsimrun::Run(c.args, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    for (int s = 1; s <= 4; ++s) {
      const std::string verdict = "socket " + std::to_string(s) + (c.verdicts[s - 1] == 'P' ? ": PASS" : ": FAIL");
      EXPECT_NE(out.find(verdict), std::string::npos) << verdict << "\n" << out;
    }
  }
}

}  // namespace
