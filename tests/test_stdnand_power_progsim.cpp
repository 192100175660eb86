// The programmer simulator's default job: four devices with their built-in
// factory bad blocks, each socket's ID and bad blocks (in the users' socket
// numbering) and the event log on its report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "progsim_runner.h"

namespace {

TEST(StdNandProgsim, TheDefaultJobReportsEachSocketsIdAndBadBlocks) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  const std::string out = progsimrun::Run("", &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* line : {"socket 1: ID 01 A1 00 15, bad blocks: 17, 300\n", "socket 2: ID 01 A1 00 15, bad blocks: 5\n",
                           "socket 3: ID 01 A1 00 15, bad blocks: none\n",
                           "socket 4: ID 01 A1 00 15, bad blocks: 300, 1000, 1023\n", "  Skt1 bad blocks= < 2> 17, 300,\n",
                           "  Skt4 bad blocks= < 3> 300, 1000, 1023,\n", "PowerUp    done\n", "PowerDown  done\n",
                           "socket 3: PASS\n", "device anomalies: none\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(StdNandProgsim, TheJsonReportCarriesTheSameSockets) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  const std::string out = progsimrun::Run("--report json", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"bad_blocks\": [\n        300,\n        1000,\n        1023\n      ]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"id\": \"01 A1 00 15\""), std::string::npos) << out;
}

}  // namespace
