// The BCH-18 code of the 1056-byte table-page sectors against a slow model
// of its definition written here (own field arithmetic, minimal polynomials
// from the cyclotomic cosets, one bit per byte through the division
// register), the fixed vectors, and the in-place page layout.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/ecc/Bch18.h"
#include "hex_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const uint8_t* p, size_t n) { return HexText(p, n); }

// GF(2^14) on 0x402B by shift and add.
uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x4000) a ^= 0x402B;
  }
  return r;
}
uint32_t GfAlphaPow(unsigned e) {
  uint32_t v = 1;
  for (unsigned i = 0; i < e; ++i) v = GfMul(v, 2);
  return v;
}

// g(x), coefficients constant first: product over the distinct cosets of
// 1, 3, .., 35 of prod (x - alpha^j), j in the coset.
Bytes SlowGenerator() {
  const unsigned n = (1u << 14) - 1;
  std::set<unsigned> used;
  Bytes g{1};
  for (unsigned i = 1; i <= 35; i += 2) {
    if (used.count(i)) continue;
    std::vector<uint32_t> m{1};  // over GF(2^14), constant first
    unsigned j = i;
    do {
      used.insert(j);
      const uint32_t root = GfAlphaPow(j);
      std::vector<uint32_t> next(m.size() + 1, 0);
      for (size_t k = 0; k < m.size(); ++k) {
        next[k + 1] ^= m[k];
        next[k] ^= GfMul(m[k], root);
      }
      m = next;
      j = (j * 2) % n;
    } while (j != i);
    Bytes prod(g.size() + m.size() - 1, 0);
    for (size_t a = 0; a < g.size(); ++a)
      for (size_t b = 0; b < m.size(); ++b) {
        EXPECT_LE(m[b], 1u);  // a minimal polynomial is binary
        prod[a + b] ^= uint8_t(g[a] & m[b]);
      }
    g = prod;
  }
  return g;
}

// The definition's encoder: one bit per byte, 252-stage register.
Bytes SlowParity(const Bytes& g, const uint8_t* data) {
  std::vector<uint8_t> bits(8192), reg(252, 0);
  for (int i = 0; i < 1024; ++i)
    for (int b = 0; b < 8; ++b) bits[8 * i + b] = (data[i] >> b) & 1;
  for (int m = 0; m < 8192; ++m) {
    const uint8_t f = bits[m] ^ reg[251];
    for (int i = 251; i >= 1; --i) reg[i] = reg[i - 1] ^ (f & g[i]);
    reg[0] = f & g[0];
  }
  Bytes out(32, 0);
  for (int q = 0; q < 252; ++q) out[q / 8] |= uint8_t(reg[251 - q] << (q % 8));
  return out;
}

const Bytes& Generator() {
  static const Bytes g = SlowGenerator();
  return g;
}

const char* kFfParity =
    "4E 58 0C 7D 69 8F 04 46 3C 7C C2 8E 2A 3E E1 BA EF 92 DD EC E5 65 8C C8 8E F1 65 C0 03 33 D9 00";

TEST(Bch18, GeneratorFromTheDefinition) {
  const Bytes& g = Generator();
  ASSERT_EQ(g.size(), 253u);
  unsigned ones = 0;
  for (uint8_t c : g) ones += c;
  EXPECT_EQ(ones, 117u);
  // x^252 + x^251 + x^249 + x^248 + x^247 + x^242 + x^241 + x^238 + ...
  const std::set<unsigned> top{252, 251, 249, 248, 247, 242, 241, 238};
  for (unsigned e = 238; e <= 252; ++e) EXPECT_EQ(g[e], top.count(e) ? 1 : 0) << e;
  // ... + x^7 + x^6 + x^4 + x^3 + x + 1
  const std::set<unsigned> low{7, 6, 4, 3, 1, 0};
  for (unsigned e = 0; e <= 7; ++e) EXPECT_EQ(g[e], low.count(e) ? 1 : 0) << e;
}

TEST(Bch18, FixedVectorsAndSlowModel) {
  Bch18 bch;
  ASSERT_TRUE(bch.Init());
  ASSERT_TRUE(bch.Init());  // again: keeps its tables
  const Bytes& g = Generator();
  Bytes abc(1024, 0);
  abc[0] = 0x61, abc[1] = 0x62, abc[2] = 0x63;
  Bytes last(1024, 0);
  last[1023] = 0x80;
  struct Case {
    Bytes data;
    std::string want;
  } cases[] = {
      {Bytes(1024, 0x00), Hex(Bytes(32, 0).data(), 32)},
      {Bytes(1024, 0xFF), kFfParity},
      {abc, "6E F1 FB A9 FA 49 4A 0C CD 11 7A 85 EB D8 8F A4 13 5C 91 1E 15 83 82 5C 71 F1 BE 7A 0A AA 10 0E"},
  };
  for (const Case& c : cases) {
    uint8_t p[32];
    bch.Encode(c.data.data(), p);
    EXPECT_EQ(Hex(p, 32), c.want);
    EXPECT_EQ(Hex(SlowParity(g, c.data.data()).data(), 32), c.want);
  }
  // The constant term alone: the parity is g below x^252.
  uint8_t p[32];
  bch.Encode(last.data(), p);
  EXPECT_EQ(Hex(p, 8), "1D E6 00 CD BC A8 20 70");
  EXPECT_EQ(Hex(p + 28, 4), "36 F4 B4 0D");
  for (unsigned q = 0; q < 252; ++q) EXPECT_EQ((p[q / 8] >> (q % 8)) & 1, g[251 - q]) << q;
  EXPECT_EQ(Hex(p, 32), Hex(SlowParity(g, last.data()).data(), 32));

  uint32_t seed = 11;
  for (int n = 0; n < 4; ++n) {
    Bytes d(1024);
    for (uint8_t& v : d) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    bch.Encode(d.data(), p);
    EXPECT_EQ(Hex(p, 32), Hex(SlowParity(g, d.data()).data(), 32)) << n;
    EXPECT_EQ(p[31] & 0xF0, 0) << n;
    // A message read from an odd address gives the same parity.
    Bytes shifted(1025);
    std::copy(d.begin(), d.end(), shifted.begin() + 1);
    uint8_t q[33];
    bch.Encode(shifted.data() + 1, q + 1);
    EXPECT_EQ(Hex(q + 1, 32), Hex(p, 32)) << n;
  }
}

TEST(Bch18, PageLayoutBySectors) {
  Bch18 bch;
  uint8_t dummy[2112] = {};
  EXPECT_FALSE(bch.LayoutPage(dummy, sizeof dummy, 2048));  // not ready
  ASSERT_TRUE(bch.Init());

  // 2048 + 64: [data 0..1023][parity][data 1024..2047][parity], spare dropped.
  Bytes img(2112);
  uint32_t seed = 5;
  for (size_t i = 0; i < 1024; ++i) img[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t i = 1024; i < 2048; ++i) img[i] = 0xFF;
  for (size_t i = 2048; i < 2112; ++i) img[i] = 0x5A;
  Bytes page = img;
  ASSERT_TRUE(bch.LayoutPage(page.data(), page.size(), 2048));
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + 1024, page.begin()));
  EXPECT_EQ(Hex(page.data() + 1024, 32), Hex(SlowParity(Generator(), img.data()).data(), 32));
  EXPECT_TRUE(std::equal(img.begin() + 1024, img.begin() + 2048, page.begin() + 1056));
  EXPECT_EQ(Hex(page.data() + 2080, 32), kFfParity);

  // A larger page: four sectors, 0xFF behind the last.
  Bytes big(4096 + 224);
  for (uint8_t& v : big) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  Bytes bigOut = big;
  ASSERT_TRUE(bch.LayoutPage(bigOut.data(), bigOut.size(), 4096));
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_TRUE(std::equal(big.begin() + 1024 * s, big.begin() + 1024 * (s + 1), bigOut.begin() + 1056 * s)) << s;
    EXPECT_EQ(Hex(bigOut.data() + 1056 * s + 1024, 32), Hex(SlowParity(Generator(), big.data() + 1024 * s).data(), 32))
        << s;
  }
  for (size_t i = 4 * 1056; i < bigOut.size(); ++i) ASSERT_EQ(bigOut[i], 0xFF) << i;

  // Sectors that do not fit: refused, page untouched.
  Bytes small(2100, 0x11);
  EXPECT_FALSE(bch.LayoutPage(small.data(), small.size(), 2048));
  EXPECT_EQ(small, Bytes(2100, 0x11));
  EXPECT_FALSE(bch.LayoutPage(nullptr, 2112, 2048));
}

}  // namespace
