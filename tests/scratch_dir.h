// A directory of the caller's own under /tmp, removed with everything in it
// when the object goes: whole-device dumps are hundreds of megabytes, and
// runs of several checkouts and both builds go side by side.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <string>

class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(&tmpl[0])) path_ = tmpl;
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Empty when the directory could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
