#include "sim/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace sim {

std::string InputFileProblem(const std::string& path, const char* what) {
  const std::string head = path + ": " + what;
  struct stat st;
  const std::string cannot = path + ": cannot open " + what + " (";
  if (::stat(path.c_str(), &st) != 0) return cannot + std::strerror(errno) + ")";
  if (S_ISDIR(st.st_mode)) return head + " is a directory";
  if (!S_ISREG(st.st_mode)) return head + " is not a regular file";
  // Opening says what the permissions and the file system allow.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return cannot + std::strerror(errno) + ")";
  std::fclose(f);
  return "";
}

}  // namespace sim
