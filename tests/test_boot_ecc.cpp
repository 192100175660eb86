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
#include "boot_ecc_ref.h"

namespace {

using namespace bootref;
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

// ---- slow references ----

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

std::string Groups(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    if (i && i % 4 == 0) s += ' ';
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

TEST(BootEcc, BootRomBchVectorsGeneratorAndReference) {
  const std::vector<int> g = SlowGenerator();
  ASSERT_EQ(g.size(), 241u);
  // The generator as a 241-bit number, eight hex digits a group.
  const char* kGen = "0001464a5f88435b6ff6eb11fabf673f6ae2f02bf3ecbe322a13b6f3e9ee7741";
  int ones = 0;
  for (int k = 0; k <= 240; ++k) {
    const int digit = k / 4, nibble = std::stoi(std::string(1, kGen[63 - digit]), nullptr, 16);
    ASSERT_EQ(g[k], (nibble >> (k % 4)) & 1) << k;
    ones += g[k];
  }
  EXPECT_EQ(ones, 139);
  static const BCH bch;
  EXPECT_EQ(bch.GenPoly(), g);

  uint8_t e[30];
  CalBootRomEcc(Bytes(2080, 0).data(), e);
  EXPECT_EQ(Groups(e, 30), Groups(Bytes(30, 0).data(), 30));
  CalBootRomEcc(Bytes(2080, 0xFF).data(), e);
  EXPECT_EQ(Groups(e, 30), "fc875c7f 5da4ed53 9f0199e8 1412e8cf d71b5d58 123ef8c1 6f6cbe08 c4ed");
  CalBootRomEcc(OnlyByte(2080, 0, 0x01).data(), e);
  EXPECT_EQ(Groups(e, 30), "00550bae 7836a75c 39f8c5a7 9429b7fd 80e01d57 27edd6ae 0431e1ed e9f3");
#ifdef LM_TARGET_BUILD
  const uint32_t rounds = 1;
#else
  const uint32_t rounds = 4;
#endif
  for (uint32_t seed = 1; seed <= rounds; ++seed) {
    Bytes d = Random(2080, seed);
    uint8_t want[30];
    CalBootRomEcc(d.data(), e);
    SlowBootRomEcc(d.data(), g, want);
    ASSERT_EQ(Groups(e, 30), Groups(want, 30)) << seed;
  }
  // The class's own shift-register division agrees (one message).
  std::vector<int> msg(BCH::kMessageBits, 0), parity(BCH::kGenDegree, 0);
  Bytes d = Random(2080, 99);
  for (int i = 0; i < 2080; ++i)
    for (int j = 0; j < 8; ++j) msg[BCH::kMessageBits - 1 - (8 * i + j)] = (d[i] >> j) & 1;
  bch.encode(msg.data(), parity.data());
  CalBootRomEcc(d.data(), e);
  for (int k = 0; k < 240; ++k) {
    ASSERT_EQ(parity[k], (e[k / 8] >> (7 - k % 8)) & 1) << k;
  }
}

}  // namespace
