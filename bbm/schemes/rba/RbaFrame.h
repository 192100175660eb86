// What the reserved-area replacement schemes share: walks over a socket's
// good blocks inside a bounded area, and the byte-order writers of their
// on-device tables.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class RbaFrame : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;

 protected:
  // The k-th (0-based) block b with from <= b < end that the DUT does not
  // list, counting up; `end` when the area holds fewer. `passed` (optional)
  // gets the listed blocks stepped over.
  uint32_t GoodUp(int dut, uint32_t from, uint32_t end, uint32_t k, uint32_t* passed = nullptr) const;
  // The same counting down from top - 1 to bottom; `bottom - 1` (as a
  // signed value: -1 when bottom is 0) when the area holds fewer.
  int64_t GoodDown(int dut, uint32_t top, uint32_t bottom, uint32_t k, uint32_t* passed = nullptr) const;

  static void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void PutBe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  static void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  static void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  static void Put16(uint8_t* p, uint32_t v, bool bigEndian) { bigEndian ? PutBe16(p, v) : PutLe16(p, v); }

 public:
  bool Listed(int dut, uint32_t block) const { return BlockListed(dut, block); }
};
