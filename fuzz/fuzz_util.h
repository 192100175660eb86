// Shared by the fuzz targets: the input as a file, for readers that take a
// path; a call whose host error (HostError) is the module's answer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace fuzzutil {

// One file per process, rewritten for every input.
inline const std::string& InputFile(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lm-fuzz-" + std::to_string(::getpid()) + ".in";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// Reads n bytes of a page the module handed out, so that a pointer outside
// its buffer shows up under the sanitizer.
inline volatile uint32_t g_touch_sink;
inline void Touch(const uint8_t* p, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += p[i];
  g_touch_sink = sum;
}

// Runs f; a host error it raises is the module refusing the input, not a
// finding. (The error type comes from the target's fake host.)
template <class Error, class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const Error&) {
  }
}

}  // namespace fuzzutil
