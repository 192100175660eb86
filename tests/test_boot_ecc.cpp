// The boot-ROM and FlashFX sector codes against fixed vectors and against
// slow references written from their definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bbm/schemes/platform/BBMgr_Datalight_v3.h"
#include "bbm/schemes/platform/Monahans_BCH.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += (i ? " " : "") + std::string(b);
  }
  return s;
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(g());
  return v;
}

Bytes OnlyByte(size_t n, size_t at, uint8_t v) {
  Bytes b(n, 0);
  b[at] = v;
  return b;
}

int Bit(uint32_t v, unsigned k) { return (v >> k) & 1; }

// ---- slow references ----

// Two interleaved Hamming codes over the words' even and odd bits, bit by
// bit from the addresses.
void Ref6Byte(const uint8_t* s, uint8_t* ecc, int mode) {
  int p0[2][11] = {}, p1[2][11] = {};
  for (unsigned w = 0; w < 256; ++w) {
    const uint32_t word = mode == 1 ? s[2 * w] | s[2 * w + 1] << 8 : s[2 * w] << 8 | s[2 * w + 1];
    for (unsigned n = 0; n < 16; ++n) {
      if (!Bit(word, n)) continue;
      const unsigned h = n & 1, a = 8 * w + n / 2;
      for (unsigned k = 0; k < 11; ++k) (Bit(a, k) ? p1 : p0)[h][k] ^= 1;
    }
  }
  uint64_t v = 0;
  for (unsigned p = 0; p < 11; ++p) {
    v |= uint64_t(p0[0][p]) << (2 * p) | uint64_t(p0[1][p]) << (2 * p + 1);
    v |= uint64_t(p1[0][p]) << (2 * (p + 11)) | uint64_t(p1[1][p]) << (2 * (p + 11) + 1);
  }
  for (int i = 0; i < 6; ++i) ecc[i] = uint8_t(v >> (8 * i));
}

int Ones(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) n += v & 1;
  return n;
}

void RefCompute256(const uint8_t* d, uint8_t* code) {
  uint32_t oddLine = 0, evenLine = 0, sum = 0, oddCol = 0, evenCol = 0;
  for (unsigned i = 0; i < 256; ++i) {
    if (Ones(d[i]) & 1) {
      oddLine ^= i;
      evenLine ^= 255 - i;
    }
    sum ^= d[i];
  }
  for (unsigned j = 0; j < 8; ++j)
    if (Bit(sum, j)) {
      oddCol ^= j;
      evenCol ^= 7 - j;
    }
  uint32_t c0 = 0, c1 = 0, c2 = 0;
  for (int k = 7; k >= 4; --k) c0 = c0 << 2 | Bit(oddLine, k) << 1 | Bit(evenLine, k);
  for (int k = 3; k >= 0; --k) c1 = c1 << 2 | Bit(oddLine, k) << 1 | Bit(evenLine, k);
  for (int k = 2; k >= 0; --k) c2 = c2 << 2 | Bit(oddCol, k) << 1 | Bit(evenCol, k);
  code[0] = uint8_t(~c0);
  code[1] = uint8_t(~c1);
  code[2] = uint8_t(~(c2 << 2));
}

// The column-parity table and the index XORs, as the FlashFX code runs them.
uint32_t RefDcl(const uint8_t* d, uint32_t len) {
  auto par = [](uint32_t v, uint32_t mask) { return uint32_t(Ones(v & mask) & 1); };
  uint32_t cp = 0xFF, lpOdd = 0xFFFFFFFF, lpEven = 0xFFFFFFFF;
  for (uint32_t i = 0; i < len; ++i) {
    const uint32_t v = d[i];
    const uint32_t t = par(v, 0x55) | par(v, 0xAA) << 1 | par(v, 0x33) << 2 | par(v, 0xCC) << 3 |
                       par(v, 0x0F) << 4 | par(v, 0xF0) << 5 | par(v, 0xFF) << 6;
    cp ^= t;
    if (t & 0x40) {
      lpOdd ^= i;
      lpEven ^= ~i;
    }
  }
  uint32_t x = 0;
  for (unsigned k = 0; k < 16; ++k) x |= Bit(lpEven, k) << (2 * k) | Bit(lpOdd, k) << (2 * k + 1);
  return x << 6 | (cp & 0x3F);
}

TEST(BootEcc, Monahans6ByteVectorsAndReference) {
  struct Case {
    size_t at;
    uint8_t v;
    int mode;
    const char* want;
  };
  const Case cases[] = {
      {0, 0x01, 1, "55 55 15 00 00 00"},   {0, 0x01, 2, "45 55 15 04 00 00"},
      {511, 0x80, 1, "00 00 80 AA AA 0A"}, {511, 0x80, 2, "20 00 80 A2 AA 0A"},
  };
  for (const Case& c : cases) {
    Bytes s = OnlyByte(512, c.at, c.v);
    uint8_t e[6];
    ECC_Monahans_6BYTE(s.data(), e, uint8_t(c.mode));
    EXPECT_EQ(Hex(e, 6), c.want) << c.at << " mode " << c.mode;
  }
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes s(512, fill);
    uint8_t e[6];
    ECC_Monahans_6BYTE(s.data(), e, 1);
    EXPECT_EQ(Hex(e, 6), "00 00 00 00 00 00");
  }
  for (uint32_t seed = 1; seed <= 20; ++seed)
    for (int mode : {1, 2}) {
      Bytes s = Random(512, seed);
      uint8_t got[6], want[6];
      ECC_Monahans_6BYTE(s.data(), got, uint8_t(mode));
      Ref6Byte(s.data(), want, mode);
      ASSERT_EQ(Hex(got, 6), Hex(want, 6)) << seed << " mode " << mode;
    }
}

TEST(BootEcc, AtmelCodesVectorsAndReference) {
  uint8_t c[6];
  Compute256(Bytes(256, 0).data(), c);
  EXPECT_EQ(Hex(c, 3), "FF FF FF");
  Compute256(Bytes(256, 0xFF).data(), c);
  EXPECT_EQ(Hex(c, 3), "FF FF FF");
  Compute256(OnlyByte(256, 0, 0x01).data(), c);
  EXPECT_EQ(Hex(c, 3), "AA AA AB");
  ECC_Monahans_2_3BByte(OnlyByte(512, 0, 0x01).data(), c);
  EXPECT_EQ(Hex(c, 6), "AA A9 AB FF FF FF");
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Bytes s = Random(512, seed);
    uint8_t want[6];
    Compute256(s.data(), c);
    RefCompute256(s.data(), want);
    ASSERT_EQ(Hex(c, 3), Hex(want, 3)) << seed;
    Bytes swapped(s);
    for (size_t i = 0; i < 512; i += 2) std::swap(swapped[i], swapped[i + 1]);
    RefCompute256(swapped.data(), want);
    RefCompute256(swapped.data() + 256, want + 3);
    ECC_Monahans_2_3BByte(s.data(), c);
    ASSERT_EQ(Hex(c, 6), Hex(want, 6)) << seed;
  }
}

TEST(BootEcc, FlashFxSectorCodeMatchesItsTableDefinition) {
  Bytes zero(512, 0), ff(512, 0xFF);
  EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(zero.data(), 512), RefDcl(zero.data(), 512));
  EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(ff.data(), 512), RefDcl(ff.data(), 512));
  // An erased or empty sector: every parity inverted to 1.
  EXPECT_EQ(BBMgrDatalight_v3::DclEccGenerate(zero.data(), 512) & 0xFFFFFFu, 0xFFFFFFu);
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    Bytes s = Random(512, seed);
    if (seed % 3 == 0) s = OnlyByte(512, seed * 17 % 512, uint8_t(1u << (seed % 8)));
    ASSERT_EQ(BBMgrDatalight_v3::DclEccGenerate(s.data(), 512), RefDcl(s.data(), 512)) << seed;
  }
}

}  // namespace
