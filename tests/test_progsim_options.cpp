// The simulator's device options as users and scripts rely on them: exit
// status, per-socket reasons and the JSON report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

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

TEST(ProgsimOptions, BadValuesAreUsageErrors) {
  SKIP_WITHOUT_PROGSIM();
  const char* const cases[] = {
      "--bad-blocks 5:3",          // no socket 5
      "--bad-blocks 1:1024",       // past the device
      "--bad-blocks 1",            // no blocks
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

TEST(ProgsimOptions, ListSchemesNamesTheBasicSchemes) {
  SKIP_WITHOUT_PROGSIM();
  int status = -1;
  const std::string out = progsimrun::Run("--list-schemes", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("0\tNone\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1\tSkip Bad Blocks\n"), std::string::npos) << out;
}

}  // namespace
