#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bch_reference.h"

namespace {

uint32_t GfMul(uint32_t a, uint32_t b, unsigned m, uint32_t prim) {
  uint32_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a >> m) a ^= prim;
  }
  return r;
}

struct CodeCase {
  unsigned m;
  uint32_t prim;
  unsigned t;
  unsigned deg;
  std::vector<uint8_t> known;  // textbook generator, constant first; empty: none
};

const std::vector<CodeCase> kCodes = {
    {4, 0x13, 2, 8, {1, 0, 0, 0, 1, 0, 1, 1, 1}},              // BCH(15,7)
    {4, 0x13, 3, 10, {1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 1}},       // BCH(15,5)
    {5, 0x25, 2, 10, {1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1}},       // BCH(31,21)
    {13, 0x2E91, 4, 52, {}},                                   // 512-byte sectors, t = 4
    {13, 0x201B, 8, 104, {}},                                  // 512-byte sectors, t = 8
    {14, 0x4443, 12, 168, {}},                                 // 1 KiB sectors, t = 12
    {15, 0x8003, 16, 240, {}},
    {16, 0x1100B, 16, 256, {}},
    {15, 0x8003, 20, 300, {}},
};

TEST(Bch, GeneratorsAreTheProductOfTheMinimalPolynomials) {
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.deg);
    Poly g = Generator(c.m, c.prim, c.t);
    ASSERT_EQ(g.size(), c.deg + 1u);
    if (!c.known.empty()) {
      EXPECT_EQ(g, c.known);
    }
    // alpha^1 .. alpha^2t are roots.
    for (unsigned i = 1; i <= 2 * c.t; ++i) {
      uint32_t root = 1;
      for (unsigned k = 0; k < i; ++k) root = GfMul(root, 2, c.m, c.prim);
      uint32_t v = 0;
      for (size_t d = g.size(); d-- > 0;) v = GfMul(v, root, c.m, c.prim) ^ g[d];
      EXPECT_EQ(v, 0u) << "alpha^" << i;
    }
    // And g divides x^n + 1, n = 2^m - 1 (the long division is slow for m > 14).
    if (c.m > 14) continue;
    const uint32_t n = (1u << c.m) - 1;
    std::vector<uint8_t> r(n + 1, 0);
    r[0] = r[n] = 1;
    for (size_t d = n; d >= c.deg; --d)
      if (r[d])
        for (size_t j = 0; j <= c.deg; ++j) r[d - c.deg + j] ^= g[j];
    for (size_t d = 0; d < c.deg; ++d) ASSERT_EQ(r[d], 0) << d;
  }
}

TEST(Bch, GeneratorRefusesWhatItCannotBuild) {
  uint8_t g[600];
  EXPECT_EQ(Bch::BuildGenerator(4, 0x1F, 2, g, sizeof g), 0u);   // irreducible, not primitive
  EXPECT_EQ(Bch::BuildGenerator(4, 0x13, 8, g, sizeof g), 0u);   // 2t >= n
  EXPECT_EQ(Bch::BuildGenerator(13, 0x201B, 8, g, 104), 0u);     // no room for 105 coefficients
  EXPECT_EQ(Bch::BuildGenerator(17, 0x20009, 2, g, sizeof g), 0u);
  EXPECT_EQ(Bch::BuildGenerator(13, 0x1B, 8, g, sizeof g), 0u);  // degree bit missing
  Bch bch;
  Poly bad = Generator(4, 0x13, 2);
  bad[3] = 2;
  EXPECT_FALSE(bch.Init(bad.data(), 8));
  EXPECT_FALSE(bch.Init(Generator(4, 0x13, 2).data(), 7));
  EXPECT_FALSE(bch.Ready());
}

TEST(Bch, TableEncoderEqualsBitSerialDivision) {
  std::mt19937 rng(1234);
#ifdef LM_TARGET_BUILD
  const size_t kLens[] = {0, 9, 512};
#else
  const size_t kLens[] = {0, 1, 7, 8, 9, 63, 64, 512, 1033};
#endif
  for (const CodeCase& c : kCodes) {
    Poly g = Generator(c.m, c.prim, c.t);
    for (Bch::BitOrder feed : {Bch::kMsbFirst, Bch::kLsbFirst}) {
    Bch bch;
    ASSERT_TRUE(bch.Init(g.data(), c.deg, feed));
    ASSERT_EQ(bch.ParityBytes(), (c.deg + 7) / 8);
    for (size_t len : kLens)
      for (int order = 0; order < 4; ++order) {
        SCOPED_TRACE(testing::Message() << "deg " << c.deg << " feed " << int(feed) << " len " << len << " order "
                                        << order);
        std::vector<uint8_t> msg(len);
        for (auto& b : msg) b = uint8_t(rng());
        if (len == 512 && order == 0) std::fill(msg.begin(), msg.end(), 0xFF);
        bool lsbIn = order & 1, lsbOut = order & 2;
        std::vector<uint8_t> got(bch.ParityBytes(), 0xAA);
        bch.Encode(msg.data(), len, lsbIn ? Bch::kLsbFirst : Bch::kMsbFirst, got.data(),
                   lsbOut ? Bch::kLsbFirst : Bch::kMsbFirst);
        ASSERT_EQ(got, BitSerialParity(g, msg, lsbIn, lsbOut));
        // Fed in uneven pieces: the same.
        Bch::Register r;
        bch.Begin(r);
        for (size_t at = 0, step = 3; at < len; at += step, step = step * 2 + 1)
          bch.Update(r, msg.data() + at, std::min(step, len - at), lsbIn ? Bch::kLsbFirst : Bch::kMsbFirst);
        std::vector<uint8_t> pieces(bch.ParityBytes());
        bch.Finish(r, pieces.data(), lsbOut ? Bch::kLsbFirst : Bch::kMsbFirst);
        ASSERT_EQ(pieces, got);
      }
    }
  }
}

}  // namespace
