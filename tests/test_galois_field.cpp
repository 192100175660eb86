#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "bbm/ecc/BinaryGaloisField.h"

namespace {

// Shift-and-add product with reduction at every step: the field's
// definition, independent of the class's long division and tables.
uint32_t RefMul(uint32_t a, uint32_t b, unsigned m, uint32_t poly) {
  uint32_t r = 0;
  for (unsigned i = 0; i < m; ++i) {
    if (b & (1u << i)) r ^= a;
    a <<= 1;
    if (a & (1u << m)) a ^= poly;
  }
  return r;
}

TEST(BinaryGaloisField, EveryTablePolynomialIsPrimitive) {
  const uint32_t polys[] = {0x7,   0xB,   0x13,   0x25,   0x43,   0x89,   0x11D,  0x211,
                            0x409, 0x805, 0x1053, 0x201B, 0x4443, 0x8003, 0x1100B};
  for (unsigned m = 2; m <= 16; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(m), polys[m - 2]);
    BinaryGaloisField gf(m);
    ASSERT_TRUE(gf.Valid());
    EXPECT_EQ(gf.Size(), 1u << m);
    EXPECT_EQ(gf.AlphaFromIndex(0), 1u);
    EXPECT_EQ(gf.AlphaFromIndex((1u << m) - 1), 1u);
    for (uint32_t i = 0; i < (1u << m) - 1; i += 7) EXPECT_EQ(gf.IndexFromAlpha(gf.AlphaFromIndex(i)), i);
  }
  EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(1), 0u);
  EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(17), 0u);
  EXPECT_FALSE(BinaryGaloisField(17).Valid());
  EXPECT_EQ(BinaryGaloisField(17).Size(), 0u);
}

TEST(BinaryGaloisField, Gf1024PowersAndProductsMatchTheDefinition) {
  const unsigned m = 10;
  const uint32_t p = 0x409;  // x^10 + x^3 + 1
  BinaryGaloisField gf(m, p, 2);
  ASSERT_TRUE(gf.Valid());
  uint32_t a = 1;
  for (uint32_t i = 0; i < 1023; ++i) {
    ASSERT_EQ(gf.AlphaFromIndex(i), a) << i;
    a = RefMul(a, 2, m, p);
  }
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(gf.AlphaFromIndex(1023 + 5), gf.AlphaFromIndex(5));

  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    uint32_t x = rng() & 0x3FF, y = rng() & 0x3FF;
    ASSERT_EQ(gf.Multiply(x, y), RefMul(x, y, m, p)) << x << " " << y;
    if (x) {
      ASSERT_EQ(gf.Multiply(x, gf.Inverse(x)), 1u) << x;
    }
  }
  // Operands beyond the field are reduced after the carry-less product;
  // only a's low 16 bits count.
  EXPECT_EQ(gf.Multiply(0x400, 1), 0x9u);
  EXPECT_EQ(gf.Multiply(0x10001, 3), 3u);
  EXPECT_EQ(gf.Multiply(0x3FF, 0x400), RefMul(0x3FF, 9, m, p));

  // The Reed-Solomon generator (x + alpha)(x + alpha^2)...(x + alpha^8).
  uint32_t g[9] = {1};
  for (uint32_t i = 1; i <= 8; ++i) {
    const uint32_t r = gf.AlphaFromIndex(i);
    for (uint32_t k = i; k > 0; --k) g[k] = g[k - 1] ^ gf.Multiply(g[k], r);
    g[0] = gf.Multiply(g[0], r);
  }
  const uint32_t want[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(g[k], want[k]) << k;
}

TEST(BinaryGaloisField, NonPrimitiveChoicesAreReportedAndStillMultiply) {
  // x^4 + x^3 + x^2 + x + 1 is irreducible but x has order 5.
  BinaryGaloisField gf(4, 0x1F, 2);
  EXPECT_FALSE(gf.Valid());
  EXPECT_EQ(gf.Size(), 16u);
  EXPECT_EQ(gf.Multiply(0xF, 0x3), RefMul(0xF, 0x3, 4, 0x1F));
  EXPECT_FALSE(BinaryGaloisField(10, 0x409, 1).Valid());
  EXPECT_FALSE(BinaryGaloisField(10, 0x209, 2).Valid());  // wrong degree
}

TEST(BinaryGaloisField, OrderIsTheDegree) {
  const struct {
    uint64_t v;
    unsigned order;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {0x409, 10}, {0x8000, 15}, {0x1100B, 16}, {1ull << 40, 40}};
  for (const auto& c : cases) EXPECT_EQ(BinaryGaloisField::Order(c.v), c.order) << c.v;
}

TEST(BinaryGaloisField, CopiesKeepTheirTables) {
  BinaryGaloisField a(10);
  BinaryGaloisField b(a);
  EXPECT_TRUE(b.Valid());
  EXPECT_EQ(b.Multiply(0x123, 0x321), a.Multiply(0x123, 0x321));
  EXPECT_EQ(b.Poly(), 0x409u);
  EXPECT_EQ(b.Alpha(), 2u);
}

}  // namespace
