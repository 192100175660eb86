/*
 * Checks the binary Galois field and the Reed-Solomon encoder built on it against slow arithmetic
 * written out here. RefMul multiplies straight from the field polynomial, and powers, products and
 * polynomial divisions made with it are compared with the library's results. The encoder test
 * takes its generator coefficients from the encoder itself, so it checks the division, not the
 * choice of generator. Random inputs come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/ecc/BinaryGaloisField.h"
#include "bbm/ecc/ReedSolomon.h"

namespace {

// Shift-and-add product with reduction at every step: the field's
// definition, independent of the class's long division and tables.
uint32_t RefMul(uint32_t a, uint32_t b, unsigned m, uint32_t poly) {
  uint32_t r = 0;
  for (unsigned i = 0; i < m; ++i) {
    if (b & (1u << i)) r ^= a;
    a <<= 1;
    // One XOR is enough because a starts below 2^m, so a shift can set bit m at most; a larger a
    // would not be reduced fully. With m = 10 and poly 0x409, 0x200 shifts to 0x400 and becomes
    // 0x9.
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
    // Stops short of 2^m - 1, where the power is 1 again and the index would come back as 0.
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
    // Zero has no inverse.
    if (x) {
      ASSERT_EQ(gf.Multiply(x, gf.Inverse(x)), 1u) << x;
    }
  }
  // Operands beyond the field are reduced after the carry-less product;
  // only a's low 16 bits count.
  EXPECT_EQ(gf.Multiply(0x400, 1), 0x9u);
  EXPECT_EQ(gf.Multiply(0x10001, 3), 3u);
  // 0x400 is x^10, which reduces to 9; RefMul gets the reduced value because it reads only the low
  // m bits of b.
  EXPECT_EQ(gf.Multiply(0x3FF, 0x400), RefMul(0x3FF, 9, m, p));

  // The Reed-Solomon generator (x + alpha)(x + alpha^2)...(x + alpha^8).
  uint32_t g[9] = {1};
  for (uint32_t i = 1; i <= 8; ++i) {
    const uint32_t r = gf.AlphaFromIndex(i);
    // Runs downwards so that g[k - 1] still belongs to the previous product. After i = 1, g is {2,
    // 1}; i = 2 with r = 4 gives {8, 6, 1}, that is x^2 + 6x + 8.
    for (uint32_t k = i; k > 0; --k) g[k] = g[k - 1] ^ gf.Multiply(g[k], r);
    g[0] = gf.Multiply(g[0], r);
  }
  const uint32_t want[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(g[k], want[k]) << k;
}

TEST(BinaryGaloisField, NonPrimitiveChoicesAreReportedAndStillMultiply) {
  // x^4 + x^3 + x^2 + x + 1 is irreducible but x has order 5.
  BinaryGaloisField gf(4, 0x1F, 2);
  // The powers of x repeat after 5 steps and so miss most of the 15 non-zero elements, yet
  // reduction by the polynomial still defines the product.
  EXPECT_FALSE(gf.Valid());
  EXPECT_EQ(gf.Size(), 16u);
  EXPECT_EQ(gf.Multiply(0xF, 0x3), RefMul(0xF, 0x3, 4, 0x1F));
  // Powers of 1 never leave 1, so the element generates nothing even with a primitive polynomial.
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

// The encoder's remainder against long division with the generator's own
// coefficients and the field's definition, for every register width the
// packed form takes (one to eight words, a partly filled last word).
TEST(ReedSolomonEncoder, RemainderIsTheLongDivision) {
  std::mt19937 rng(44);
  for (const unsigned m : {8u, 9u, 10u})
    for (const unsigned parity : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 16u, 29u, 32u}) {
      const uint32_t poly = BinaryGaloisField::PrimitivePolynomial(m);
      const BinaryGaloisField gf(m, poly, 2);
      const ReedSolomonEncoder rs(gf, parity, m == 9 ? 1 : 0);
      ASSERT_EQ(rs.Parity(), parity);
      for (const size_t n : {size_t(0), size_t(1), size_t(2), size_t(9), size_t(518)}) {
        SCOPED_TRACE(testing::Message() << "m " << m << " parity " << parity << " n " << n);
        std::vector<uint16_t> sym(n);
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) {
          bytes[i] = static_cast<uint8_t>(rng());
          sym[i] = static_cast<uint16_t>(rng());  // bits above the field ignored
        }
        // rem = message(x) * x^parity mod g, highest coefficient first.
        auto divide = [&](const std::vector<uint32_t>& msg) {
          std::vector<uint32_t> rem(parity, 0);  // rem[k]: coefficient of x^k
          for (uint32_t s : msg) {
            // Adding the symbol to the top coefficient multiplies the message by x^parity
            // implicitly, so no zero symbols need to be appended. The generator's leading 1
            // cancels this term and is never read.
            const uint32_t f = s ^ rem[parity - 1];
            for (unsigned k = parity - 1; k > 0; --k) rem[k] = rem[k - 1] ^ RefMul(f, rs.Generator(k), m, poly);
            rem[0] = RefMul(f, rs.Generator(0), m, poly);
          }
          return rem;
        };
        std::vector<uint32_t> fromBytes(bytes.begin(), bytes.end()), fromSym;
        // RefMul needs operands below 2^m, so the reference masks what the encoder must ignore by
        // itself.
        for (uint16_t s : sym) fromSym.push_back(s & ((1u << m) - 1));
        // The fill is non-zero and wider than the field, so a parity symbol left unwritten shows
        // up, even for n = 0 where the remainder is all zeros.
        std::vector<uint16_t> got(parity, 0xAAAA);
        rs.Encode(bytes.data(), n, got.data());
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), divide(fromBytes));
        rs.EncodeSymbols(sym.data(), n, got.data());
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), divide(fromSym));
        uint16_t symbolOf[256];
        // Entries are full 16-bit values, so the encoder must drop the bits above the field after
        // the lookup too.
        for (auto& v : symbolOf) v = static_cast<uint16_t>(rng());
        std::vector<uint32_t> mapped;
        for (uint8_t b : bytes) mapped.push_back(symbolOf[b] & ((1u << m) - 1));
        rs.EncodeBytes(bytes.data(), n, symbolOf, got.data());
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end()), divide(mapped));
      }
    }
}
