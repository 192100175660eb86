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

}  // namespace
