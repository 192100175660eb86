// A directory of the caller's own under the temporary directory the
// environment gives (TMPDIR, else the system's), removed with everything in
// it when the object goes: whole-device dumps are hundreds of megabytes, and
// runs of several checkouts and both builds go side by side.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix) {
    std::string tmpl = Base() + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(&tmpl[0])) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Empty when the directory could not be made.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  static std::string Base() {
    const char* env = std::getenv("TMPDIR");
    if (env && *env) return env;
    std::error_code ec;
    const std::filesystem::path sys = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : sys.string();
  }

 private:
  std::string path_;
};
