// The i.MX51 spare code against a bit-serial model of its definition and the
// target's fixed values.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/ecc/Imx51Bch.h"
#include "bch_reference.h"
#include "imx51_bch_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;

Poly FromText(const char* text) {
  Poly g;
  for (const char* c = text; *c; ++c) g.push_back(uint8_t(*c == '1'));
  return g;
}

Bytes Code(const Imx51Bch& c, const Bytes& data) {
  Bytes out(c.CodeBytes(), 0xA5);
  c.Encode(data.data(), out.data());
  return out;
}

struct Codes {
  Imx51Bch t4{Imx51Bch::kT4};
  Imx51Bch t8{Imx51Bch::kT8};
  Codes() {
    EXPECT_TRUE(t4.Init());
    EXPECT_TRUE(t8.Init());
  }
};

TEST(Imx51Bch, GeneratorsAreTheTargets) {
  EXPECT_EQ(Generator(13, 0x201B, 4), FromText(imx51ref::kG4));
  EXPECT_EQ(Generator(13, 0x201B, 8), FromText(imx51ref::kG8));
  EXPECT_EQ(FromText(imx51ref::kG4).size(), 53u);
  EXPECT_EQ(FromText(imx51ref::kG8).size(), 105u);
}

TEST(Imx51Bch, CheckValues) {
  Codes c;
  Bytes ffBut0(524, 0xFF);
  ffBut0[0] = 0x00;
  const struct {
    const char* what;
    uint8_t fill;
    bool byte0;
    Bytes t4, t8;
  } cases[] = {
      {"all 0xFF", 0xFF, false, Bytes(8, 0xFF),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {"all 0x00", 0x00, false, {0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF},
       {0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D, 0x00, 0x00}},
      {"0xFF but byte 0 = 00", 0xFF, true, {0x60, 0x59, 0xC3, 0xF1, 0x4B, 0x40, 0xFF, 0x2F},
       {0xF3, 0x34, 0x45, 0xAA, 0x2A, 0x04, 0xC4, 0x0B, 0x24, 0xFF, 0x22, 0x9C, 0xFF, 0xF4, 0x00, 0x00}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Bytes d4(520, k.fill), d8(524, k.fill);
    if (k.byte0) d4[0] = d8[0] = 0x00;
    EXPECT_EQ(Code(c.t4, d4), k.t4);
    EXPECT_EQ(Code(c.t8, d8), k.t8);
    EXPECT_EQ(imx51ref::Code(4, d4), k.t4);
    EXPECT_EQ(imx51ref::Code(8, d8), k.t8);
  }
}

// Random sectors, sparse ones and every single flipped bit of the first and
// last words: the engine equals the model, a flip never touches the fill.
TEST(Imx51Bch, MatchesModel) {
  Codes c;
  std::mt19937 rng(51);
  for (const Imx51Bch* code : {&c.t4, &c.t8}) {
    const unsigned t = code->T();
    SCOPED_TRACE(t);
    for (int round = 0; round < 8; ++round) {
      Bytes d(code->DataBytes());
      for (auto& b : d) b = uint8_t(round % 3 == 0 ? (rng() % 17 ? 0xFF : rng()) : rng());
      ASSERT_EQ(Code(*code, d), imx51ref::Code(t, d));
    }
    const Bytes erased(code->DataBytes(), 0xFF);
    const Bytes base = Code(*code, erased);
    for (size_t byte : {size_t(0), size_t(1), erased.size() - 1})
      for (int bit = 0; bit < 8; ++bit) {
        Bytes d = erased;
        d[byte] ^= uint8_t(1u << bit);
        const Bytes got = Code(*code, d);
        ASSERT_EQ(got, imx51ref::Code(t, d));
        ASSERT_NE(got, base);
        if (t == 4) {
          EXPECT_EQ(got[6], 0xFF);
          EXPECT_EQ(got[7] & 0x0F, 0x0F);
        } else {
          EXPECT_EQ(got[12], 0xFF);
          EXPECT_EQ(got[14], 0x00);
          EXPECT_EQ(got[15], 0x00);
        }
      }
  }
}

// Callers that keep 14 bytes get them, and the two after stay as they were.
TEST(Imx51Bch, KeptBytesOnly) {
  Codes c;
  Bytes d(524, 0x00);
  Bytes spare(18, 0x5A);
  c.t8.EncodeKept(d.data(), spare.data() + 1);
  const Bytes full = Code(c.t8, d);
  EXPECT_EQ(spare[0], 0x5A);
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + 14, spare.begin() + 1));
  EXPECT_EQ(spare[15], 0x5A);
  EXPECT_EQ(spare[16], 0x5A);
  EXPECT_EQ(c.t8.KeptBytes(), 14u);
  Bytes eight(8);
  c.t4.EncodeKept(d.data(), eight.data());
  EXPECT_EQ(eight, Bytes({0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF}));
}

}  // namespace
