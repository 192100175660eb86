// Bytes as upper-case hex pairs separated by blanks, for readable check values.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string HexText(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += (i ? " " : "") + std::string(b);
  }
  return s;
}
