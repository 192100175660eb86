// Runs the programmer simulator (the binary PROGSIM names) from a test and
// collects its standard output and error.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

// The simulator binary is a host program: it is not run from inside the
// emulated target.
#if defined(LM_TARGET_BUILD)
#define SKIP_WITHOUT_PROGSIM() GTEST_SKIP() << "not run from the emulated target"
#else
#define SKIP_WITHOUT_PROGSIM() \
  if (!std::getenv("PROGSIM")) GTEST_SKIP() << "PROGSIM not set"
#endif

namespace progsimrun {

// Empty output and status -1 when PROGSIM is not set or cannot be started.
inline std::string Run(const std::string& args, int* exitStatus) {
  *exitStatus = -1;
  const char* exe = std::getenv("PROGSIM");
  std::string out;
  if (!exe) return out;
  FILE* p = ::popen((std::string(exe) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int st = ::pclose(p);
  if (st != -1 && WIFEXITED(st)) *exitStatus = WEXITSTATUS(st);
  return out;
}

}  // namespace progsimrun
