// The programmer simulator's read job: a socket read back into a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/DeviceDefinition.h"
#include "progsim_runner.h"
#include "scratch_dir.h"

namespace {

// A directory of this process's own, removed when it ends: the native and
// the target suites, and several checkouts, may run these tests at once.
std::string OwnDir() {
  static const ScratchDir dir("read-progsim");
  EXPECT_FALSE(dir.Path().empty());
  return dir.Path();
}

std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Spill(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Two blocks and a bit of patterned pages, no bad-block marks.
std::vector<uint8_t> SmallImage() {
  std::vector<uint8_t> img(2 * kDevBlockBytes + 3 * kDevPageBytes);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 13 ^ (i >> 11));
  for (size_t p = 0; p < img.size() / kDevPageBytes; ++p) img[p * kDevPageBytes + kDevMainBytes] = 0xFF;
  return img;
}

TEST(ReadProgsim, ReadsASocketBackIntoAFileAsLargeAsTheImage) {
  SKIP_WITHOUT_PROGSIM();
  const std::string dir = OwnDir();
  const std::string image = dir + "/read_job_image.bin", out = dir + "/read_job_out.bin";
  const auto img = SmallImage();
  Spill(image, img);
  std::remove(out.c_str());
  int status = -1;
  const std::string text = progsimrun::Run("--image " + image + " --read-socket 3 --read-out " + out, &status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_NE(text.find("Read       done\n"), std::string::npos) << text;
  EXPECT_NE(text.find("device anomalies: none\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Program    "), std::string::npos) << text;
  // Fresh devices: everything reads back erased, nothing of the image shows.
  const auto got = Slurp(out);
  EXPECT_EQ(got, std::vector<uint8_t>(img.size(), 0xFF));
}

// With devices saved by an earlier run, the read job gives back the image
// that run programmed.
TEST(ReadProgsim, ReadBackOfSavedDevicesEqualsTheProgrammedImage) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  if (progsimrun::Run("--help", &status).find("--load") == std::string::npos)
    GTEST_SKIP() << "progsim cannot save and load devices";
  const std::string dir = OwnDir();
  const std::string image = dir + "/read_round_image.bin", out = dir + "/read_round_out.bin";
  const std::string dumps = dir + "/read_round_dumps";
  const auto img = SmallImage();
  Spill(image, img);
  std::string text = progsimrun::Run("--image " + image + " --dump " + dumps, &status);
  ASSERT_EQ(status, 0) << text;
  for (int socket : {1, 4}) {
    std::remove(out.c_str());
    text = progsimrun::Run("--image " + image + " --load " + dumps + " --read-socket " + std::to_string(socket) +
                               " --read-out " + out,
                           &status);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("device anomalies: none\n"), std::string::npos) << text;
    EXPECT_TRUE(Slurp(out) == img) << "socket " << socket;
  }
}

TEST(ReadProgsim, ReadOptionsAreCheckedAsUsage) {
  SKIP_WITHOUT_PROGSIM();
  for (const char* args : {"--read-socket 5 --read-out x.bin", "--read-socket 0 --read-out x.bin",
                           "--read-socket 2", "--read-out x.bin"}) {
    int status = -1;
    const std::string text = progsimrun::Run(args, &status);
    EXPECT_EQ(status, 2) << args << "\n" << text;
  }
  int status = -1;
  const std::string text =
      progsimrun::Run("--read-socket 1 --read-out " + OwnDir() + "/no/such/dir/out.bin", &status);
  EXPECT_EQ(status, 2) << text;
}

}  // namespace
