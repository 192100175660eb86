// What the skip schemes that write pages of their own share: one host
// buffer per socket, and byte-order stores for the fields of those pages
// (written byte by byte, so the layout is the same on every controller).
#pragma once
#include <cstdint>
#include <cstring>

#include "core/FlashProgAPI.h"

namespace skippages {

inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}
inline void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Four host buffers of one size, indexed by DUT; each filled when taken.
class DutPages {
 public:
  static constexpr int kDuts = 4;
  // Takes what is still missing; false when the host has no memory. Buffers
  // of another size are given back first.
  bool Allocate(FlashProgAPI* api, uint32_t bytes, uint8_t fill) {
    if (bytes != m_bytes) Release(api);
    for (auto& b : m_buf) {
      if (!b) {
        b = static_cast<uint8_t*>(api->MemAlloc(bytes));
        if (!b) return false;
        std::memset(b, fill, bytes);
      }
    }
    m_bytes = bytes;
    return true;
  }
  void Release(FlashProgAPI* api) {
    for (auto& b : m_buf) {
      if (b) api->MemFree(b);
      b = nullptr;
    }
    m_bytes = 0;
  }
  uint8_t* operator[](int dut) const { return m_buf[dut]; }
  uint32_t Bytes() const { return m_bytes; }

 private:
  uint8_t* m_buf[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_bytes = 0;
};

}  // namespace skippages
