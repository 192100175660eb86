// The i.MX28 page code against the bit-serial definition and the target's
// fixed values, and the FCB's byte code.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bbm/schemes/bbt/Imx28Bch8.h"
#include "bch_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// g(x) of the target, bit i the coefficient of x^i.
const char* const kGenerator = "115F914E07B0C138741C5C4FB23";

// Digits are taken from the last to the first and each gives four coefficients, lowest first, so
// index i ends up as the coefficient of x^i. The 27 digits of kGenerator give 108 entries; its
// leading 1 leaves three zeros on top, and dropping them gives 105, that is degree 104, or 13
// parity bytes.
Poly GeneratorFromHex(const char* hex) {
  Poly g;
  const std::string h(hex);
  for (size_t i = h.size(); i-- > 0;) {
    const int v = std::stoi(h.substr(i, 1), nullptr, 16);
    for (int k = 0; k < 4; ++k) g.push_back(uint8_t((v >> k) & 1));
  }
  while (!g.empty() && g.back() == 0) g.pop_back();
  return g;
}

// The length of the message picks the form: 522 bytes are 10 metadata bytes and 512 of data, and
// Chunk then gets a pointer to the data with the metadata lying directly before it in the same
// buffer.
Bytes Code(const Imx28Bch8& c, const Bytes& msg) {
  Bytes out(13);
  c.Chunk(msg.data() + (msg.size() == 522 ? 10 : 0), msg.size() == 522, out.data());
  return out;
}

TEST(Imx28Bch8, GeneratorIsTheTargets) {
  // Poly comparison includes the length, so this relies on the zeros above the top coefficient
  // having been trimmed.
  EXPECT_EQ(Generator(13, 0x201B, 8), GeneratorFromHex(kGenerator));
  EXPECT_EQ(GeneratorFromHex(kGenerator).size(), 105u);
}

TEST(Imx28Bch8, CheckValues) {
  Imx28Bch8 c;
  ASSERT_TRUE(c.Init());
  auto with = [](size_t n, uint8_t fill, std::initializer_list<std::pair<size_t, uint8_t>> at) {
    Bytes m(n, fill);
    for (auto& p : at) m[p.first] = p.second;
    return m;
  };
  const struct {
    const char* what;
    Bytes msg, parity;
  } cases[] = {
      {"zeros", Bytes(512, 0), Bytes(13, 0)},
      {"zeros with metadata", Bytes(522, 0), Bytes(13, 0)},
      {"0xFF", Bytes(512, 0xFF),
       {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52}},
      {"0xFF with metadata", Bytes(522, 0xFF),
       {0xD4, 0x9D, 0x8B, 0x30, 0x8A, 0x8E, 0x08, 0xA2, 0x72, 0x32, 0xBF, 0x3C, 0xA4}},
      {"byte 0 = 01", with(512, 0, {{0, 0x01}}),
       {0x19, 0x9F, 0x9D, 0xB0, 0xD8, 0x5A, 0xEA, 0xC5, 0x3B, 0xA3, 0xE8, 0x6D, 0xF7}},
      {"byte 511 = 80", with(512, 0, {{511, 0x80}}),
       {0xA8, 0x9F, 0x28, 0x07, 0xDE, 0x30, 0xC8, 0xE1, 0x82, 0xA3, 0x23, 0xDF, 0xC4}},
      {"metadata byte 0 = 01", with(522, 0, {{0, 0x01}}),
       {0x2C, 0x99, 0xCD, 0x5F, 0x22, 0xF2, 0x89, 0x25, 0x92, 0x11, 0x86, 0xFB, 0x65}},
  };
  const Poly g = GeneratorFromHex(kGenerator);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Table code and bit-serial model are each held to the fixed bytes, so a mistake common to
    // both still shows.
    EXPECT_EQ(Code(c, k.msg), k.parity);
    EXPECT_EQ(BitSerialParity(g, k.msg, true, true), k.parity);
  }
}

TEST(Imx28Bch8, RandomChunksAndTheSelfCheckChunkAgreeWithTheDefinition) {
  Imx28Bch8 c;
  ASSERT_TRUE(c.Init());
  const Poly g = GeneratorFromHex(kGenerator);
  Bytes check(512, 0);
  // In chunk 3, byte 463 is page byte 10 + 3 * 525 + 463 = 2048, the first one past the 2048 main
  // bytes.
  check[463] = 0xFF;
  EXPECT_EQ(Code(c, check), BitSerialParity(g, check, true, true));
  // The fixed seed makes a failing n repeat on the next run; odd n carry metadata.
  std::mt19937 rng(0x201B);
  for (int n = 0; n < 8; ++n) {
    Bytes m(n % 2 ? 522 : 512);
    for (auto& b : m) b = uint8_t(rng());
    EXPECT_EQ(Code(c, m), BitSerialParity(g, m, true, true)) << n;
  }
}

TEST(Imx28Bch8, PageLayout) {
  Imx28Bch8 c;
  ASSERT_TRUE(c.Init());
  // Four chunks end at 10 + 4 * 525 = 2110, so 2109 is one byte short.
  EXPECT_EQ(Imx28Bch8::Chunks(2112), 4u);
  EXPECT_EQ(Imx28Bch8::Chunks(2109), 3u);  // the fourth chunk's parity would not fit
  EXPECT_EQ(Imx28Bch8::Chunks(100), 0u);
  Bytes page(2112, 0x00);
  page[3] = 0x5A;      // metadata
  page[2048] = 0xFF;   // chunk 3 byte 463
  page[2110] = 0x77;   // after the last parity: kept
  c.Page(page.data(), 2112);
  const Poly g = GeneratorFromHex(kGenerator);
  EXPECT_EQ(Bytes(&page[522], &page[535]), BitSerialParity(g, Bytes(page.begin(), page.begin() + 522), true, true));
  // Chunk 1 is all zero, and a linear code without inversion gives it zero parity.
  EXPECT_EQ(Bytes(&page[1047], &page[1060]), Bytes(13, 0));
  Bytes chunk3(&page[10 + 3 * 525], &page[10 + 3 * 525 + 512]);
  EXPECT_EQ(Bytes(&page[2097], &page[2110]), BitSerialParity(g, chunk3, true, true));
  EXPECT_EQ(page[2110], 0x77);
}

TEST(Imx28Fcb, ByteCodeAndCheckSum) {
  const std::pair<uint8_t, uint8_t> v[] = {{0x00, 0x00}, {0xFF, 0x06}, {0x01, 0x1C}, {0x80, 0x0E}};
  for (auto& p : v) EXPECT_EQ(imx28::FcbParity(p.first), p.second) << int(p.first);
  const uint8_t b[3] = {0xFF, 0x01, 0x02};
  // The sum is 0xFF + 0x01 + 0x02 = 0x102, then complemented; with no bytes the complement of 0
  // remains.
  EXPECT_EQ(imx28::CheckSum(b, 3), ~uint32_t(0x102));
  EXPECT_EQ(imx28::CheckSum(b, 0), 0xFFFFFFFFu);
}

}  // namespace
