// "MTK WCT/SE2/CS5 Style V310": its 4-bit BCH sector code.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/schemes/platform/MtkSectorBch.h"
#include "mtk_v310_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MtkSectorBch, GeneratorAndCheckValues) {
  EXPECT_EQ(v310ref::Generator4(), 0x14523043AB86ABull);
  MtkSectorBch code;
  ASSERT_TRUE(code.Init());
  struct Case {
    Bytes in, tail;
  };
  Bytes abc(528, 0);
  abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
  const Case cases[] = {
      {Bytes(528, 0xFF), {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}},
      {Bytes(528, 0x00), {0, 0, 0, 0, 0, 0, 0, 0}},
      {abc, {0x10, 0x6B, 0xC2, 0x51, 0x6A, 0x0D, 0x06, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes s = c.in;
    code.Encode(s.data());
    EXPECT_EQ(Bytes(s.begin() + 520, s.end()), c.tail);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 520), Bytes(c.in.begin(), c.in.begin() + 520));
    EXPECT_EQ(v310ref::Encode(c.in), s);
  }
}

TEST(MtkSectorBch, RandomSectorsMatchTheLongDivision) {
  MtkSectorBch code;
  ASSERT_TRUE(code.Init());
  ASSERT_TRUE(code.Init());  // a second call keeps the tables
  std::mt19937 rng(310);
  for (int n = 0; n < 60; ++n) {
    Bytes s(528);
    for (auto& b : s) b = uint8_t(rng());
    Bytes want = v310ref::Encode(s);
    Bytes got = s;
    code.Encode(got.data());
    ASSERT_EQ(got, want) << n;
    EXPECT_TRUE(v310ref::Divides(got)) << n;
    EXPECT_EQ(got[526] >> 4, s[526] >> 4);
    EXPECT_EQ(got[527], s[527]);
    // Spare bytes 8-15 of the sector (its 520-527) do not enter the parity.
    Bytes other = s;
    for (int i = 520; i < 528; ++i) other[i] = uint8_t(rng());
    code.Encode(other.data());
    EXPECT_EQ(Bytes(other.begin() + 520, other.begin() + 526), Bytes(got.begin() + 520, got.begin() + 526));
    EXPECT_EQ(other[526] & 0x0F, got[526] & 0x0F);
    // Any single flipped message bit changes the parity.
    Bytes flip = got;
    const unsigned bit = rng() % 4160;
    flip[bit / 8] ^= uint8_t(1u << (bit % 8));
    EXPECT_FALSE(v310ref::Divides(flip)) << bit;
    code.Encode(flip.data());
    EXPECT_NE(Bytes(flip.begin() + 520, flip.begin() + 527), Bytes(got.begin() + 520, got.begin() + 527));
  }
}

}  // namespace
