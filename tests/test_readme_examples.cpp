// Every scheme's example job, run exactly as the README's table of example
// jobs writes its command, ends as the table says: every socket passed, or
// the named sockets failed with the quoted reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "progsim_runner.h"
#include "scratch_dir.h"

namespace {

const char kSection[] = "### Every scheme's example job";

struct ReadmeJob {
  std::string id;
  std::string command;  // one or more progsim calls joined by " && "
  std::string outcome;
};
void PrintTo(const ReadmeJob& j, std::ostream* os) { *os << j.id << ": " << j.command; }

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cur;
  bool code = false;
  for (size_t i = 1; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '`') code = !code;
    if (c == '|' && !code) {
      size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cur.substr(b, e - b + 1));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return cells;
}

std::vector<ReadmeJob> ReadmeJobs() {
  std::ifstream in(std::string(LM_SOURCE_DIR) + "/README.md");
  std::vector<ReadmeJob> jobs;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) inSection = line == kSection;
    if (!inSection || line.rfind("| 0x", 0) != 0) continue;
    const std::vector<std::string> c = Cells(line);
    if (c.size() < 4 || c[2].size() < 2 || c[2].front() != '`' || c[2].back() != '`') continue;
    jobs.push_back({c[0], c[2].substr(1, c[2].size() - 2), c[3]});
  }
  return jobs;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = s.find(sep, at)) != std::string::npos; at = next + sep.size()) parts.push_back(s.substr(at, next - at));
  parts.push_back(s.substr(at));
  return parts;
}

// "pass", or "fail S[,S...]: "reason"" (the sockets that fail, each with a
// reason that holds the quoted text; the others pass).
struct Outcome {
  std::set<int> failed;
  std::string reason;
  bool valid = false;
};

Outcome OutcomeParse(const std::string& text) {
  Outcome o;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("^pass\\b"))) {
    o.valid = true;
  } else if (std::regex_search(text, m, std::regex("^fail ([1-4](, ?[1-4])*): \"([^\"]+)\""))) {
    for (const std::string& s : Split(Replace(m[1].str(), " ", ""), ",")) o.failed.insert(std::stoi(s));
    o.reason = m[3].str();
    o.valid = true;
  }
  return o;
}

#if !defined(LM_TARGET_BUILD)
TEST(ReadmeExampleJobs, TheTableListsEveryRegisteredSchemeOnce) {
  int status = 0;
  const std::string list = progsimrun::Run("--list-schemes", &status);
  if (status == -1) GTEST_SKIP() << "PROGSIM not set";
  std::set<std::string> registered, listed;
  std::istringstream lines(list);
  for (std::string l; std::getline(lines, l);) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(std::stoul(l)));
    registered.insert(hex);
  }
  for (const ReadmeJob& j : ReadmeJobs()) EXPECT_TRUE(listed.insert(j.id).second) << j.id << " listed twice";
  EXPECT_EQ(listed, registered);
}
#endif

class ReadmeExampleJob : public ::testing::TestWithParam<ReadmeJob> {};

TEST_P(ReadmeExampleJob, EndsAsTheReadmeSays) {
  const ReadmeJob& job = GetParam();
  const Outcome want = OutcomeParse(job.outcome);
  ASSERT_TRUE(want.valid) << job.id << ": outcome not understood: " << job.outcome;
  const char* exe = std::getenv("PROGSIM");
  if (!exe) GTEST_SKIP() << "PROGSIM not set";
  // The commands name files under examples/ and /tmp/; here they are the
  // source tree's and a directory of this test's own.
  const ScratchDir tmp("readme_job");
  const std::string& dir = tmp.Path();
  ASSERT_FALSE(dir.empty());
  std::vector<std::string> calls = Split(job.command, " && ");
  nlohmann::json report;
  for (size_t i = 0; i < calls.size(); ++i) {
    std::string call = calls[i];
    ASSERT_EQ(call.rfind("build/bin/progsim ", 0), 0u) << job.id << ": " << call;
    call = Replace(call.substr(std::strlen("build/bin/progsim ")), "examples/", std::string(LM_SOURCE_DIR) + "/examples/");
    call = Replace(call, "/tmp/", dir + "/");
    const bool last = i + 1 == calls.size();
    int status = 0;
    const std::string out = progsimrun::Run(call + (last ? " --report json" : ""), &status);
    if (!last) {
      ASSERT_EQ(status, 0) << job.id << ": " << calls[i] << "\n" << out;
      continue;
    }
    ASSERT_TRUE(status == 0 || status == 1) << job.id << ": exit " << status << "\n" << out;
    report = nlohmann::json::parse(out.substr(out.find('{')), nullptr, false);
  }
  ASSERT_TRUE(report.is_object() && report.contains("sockets")) << job.id;
  ASSERT_EQ(report["sockets"].size(), 4u) << job.id;
  for (const auto& s : report["sockets"]) {
    const int socket = s["socket"].get<int>();
    const bool pass = s["result"] == "pass";
    const std::string reason = s["reason"].get<std::string>();
    EXPECT_EQ(pass, want.failed.count(socket) == 0) << job.id << " socket " << socket << ": " << reason;
    if (!pass && want.failed.count(socket)) {
      EXPECT_NE(reason.find(want.reason), std::string::npos) << job.id << " socket " << socket << ": " << reason;
    }
  }
}

std::string JobName(const ::testing::TestParamInfo<ReadmeJob>& info) { return info.param.id; }

// Native only: 163 whole jobs are too long for the emulated target, whose
// conformance cases run every scheme already.
#if !defined(LM_TARGET_BUILD)
INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExampleJob, ::testing::ValuesIn(ReadmeJobs()), JobName);
#endif
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadmeExampleJob);

}  // namespace

namespace {

// The README's lines that make a UBI image from ubinize output and program it.
std::vector<std::string> UbiRecipe() {
  std::ifstream in(std::string(LM_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  bool in_block = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    mkdir -p root", 0) == 0) in_block = true;
    if (!in_block) continue;
    if (line.rfind("    ", 0) != 0) break;
    lines.push_back(line.substr(4));
  }
  return lines;
}

#if !defined(LM_TARGET_BUILD)
TEST(ReadmeUbiRecipe, AnImageFromUbinizeOutputProgramsEverySocketWithItsEraseCounterPages) {
  const char* exe = std::getenv("PROGSIM");
  if (!exe) GTEST_SKIP() << "PROGSIM not set";
  if (std::system("command -v ubinize >/dev/null && command -v mkfs.ubifs >/dev/null") != 0)
    GTEST_SKIP() << "mtd-utils not installed";
  const std::vector<std::string> recipe = UbiRecipe();
  ASSERT_EQ(recipe.size(), 6u);
  const ScratchDir tmp("readme_ubi");
  const std::string& dir = tmp.Path();
  ASSERT_FALSE(dir.empty());
  std::string script = "set -e; cd '" + dir + "'";
  for (std::string l : recipe) {
    l = Replace(l, "examples/", std::string(LM_SOURCE_DIR) + "/examples/");
    l = Replace(l, "build/bin/progsim", exe);
    script += "; " + l;
  }
  std::ofstream(dir + "/recipe.sh") << script << "\n";
  const int st = std::system(("sh '" + dir + "/recipe.sh' >'" + dir + "/recipe.log' 2>&1").c_str());
  EXPECT_EQ(st, 0) << "the recipe or the job failed: " << script;
  // The partition's data from device block 1, then the extra blocks, whose
  // page 0 is an erase-counter page: on socket 3 (no bad blocks) the
  // partition's blocks are 1 .. pebs + 4.
  std::ifstream ubi(dir + "/ubi.img", std::ios::binary | std::ios::ate);
  const size_t pebs = static_cast<size_t>(ubi.tellg()) / 131072;
  std::ifstream dev(dir + "/devices/socket3.bin", std::ios::binary);
  ASSERT_TRUE(dev && pebs > 0);
  std::vector<char> page(2112);
  for (size_t b = 1 + pebs; b < 1 + pebs + 4; ++b) {
    dev.seekg(static_cast<std::streamoff>(b * 64 * 2112));
    dev.read(page.data(), 2112);
    // "HUMAX UBI Style" stores the page's 32-bit words least significant byte first.
    EXPECT_EQ(std::string(page.data(), 4), "#IBU") << "extra block " << b;
  }
}
#endif

}  // namespace
