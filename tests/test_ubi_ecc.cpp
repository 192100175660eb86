// The UBI schemes' codes: the BCH-4 and BCH-8 spare parity, the UBI header
// CRC and the erase-counter page, against their check values and the
// bit-serial references written from the definitions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bbm/schemes/mpf_ecc/UbiBch.h"
#include "bbm/schemes/mpf_ecc/UbiEcPage.h"
#include "ubi_reference.h"

namespace {

std::vector<uint8_t> Hex(const char* s) {
  std::vector<uint8_t> v;
  for (; *s; ++s) {
    if (*s == ' ') continue;
    v.push_back(static_cast<uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
    ++s;
  }
  return v;
}

std::vector<uint8_t> P4(const std::vector<uint8_t>& sector) {
  std::vector<uint8_t> p(7);
  ubi_ecc::Bch4Sector(sector.data(), p.data());
  return p;
}
std::vector<uint8_t> P8(const std::vector<uint8_t>& sector) {
  std::vector<uint8_t> p(13);
  ubi_ecc::Bch8Sector(sector.data(), p.data());
  return p;
}

TEST(UbiEcc, CheckValues) {
  std::vector<uint8_t> ff(512, 0xFF), zero(512, 0), one(512, 0);
  one[0] = 0x01;
  EXPECT_EQ(P4(ff), Hex("5A 5C A9 0D 3F 49 C0"));
  EXPECT_EQ(P4(zero), Hex("EE 94 23 4B A3 78 19"));
  EXPECT_EQ(P8(ff), Hex("08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52"));
  EXPECT_EQ(P8(one), Hex("19 9F 9D B0 D8 5A EA C5 3B A3 E8 6D F7"));
  EXPECT_EQ(P8(zero), std::vector<uint8_t>(13, 0));
  // A 521-byte BCH-4 message whose only non-zero byte is byte 0 = 0x01: the
  // nine 0xFF of the sector's tail are the code's, so the division stands
  // alone here.
  std::vector<uint8_t> msg(521, 0);
  msg[0] = 1;
  EXPECT_EQ(BitSerialParity(ubiref::G4(), msg, false, false), Hex("6F 8C 2B 7A 9A 97 07"));
  // The stated generators are the narrow-sense ones of the stated fields.
  EXPECT_EQ(Generator(14, 0x5803, 4), ubiref::G4());
  EXPECT_EQ(Generator(13, 0x201B, 8), ubiref::G8());
}

TEST(UbiEcc, RandomSectorsMatchTheBitSerialDivisionAndAreLinear) {
  std::mt19937 rng(7);
  for (int n = 0; n < 12; ++n) {
    std::vector<uint8_t> a(512), b(512), x(512);
    for (int i = 0; i < 512; ++i) {
      a[i] = static_cast<uint8_t>(rng());
      b[i] = static_cast<uint8_t>(rng());
      x[i] = a[i] ^ b[i];
    }
    EXPECT_EQ(P4(a), ubiref::Bch4(a.data()));
    EXPECT_EQ(P8(a), ubiref::Bch8(a.data()));
    // Linear over GF(2): BCH-8 directly; BCH-4's constant tail cancels in
    // the sum of three.
    std::vector<uint8_t> pa = P8(a), pb = P8(b), px = P8(x);
    for (int k = 0; k < 13; ++k) EXPECT_EQ(px[k], pa[k] ^ pb[k]);
    std::vector<uint8_t> qa = P4(a), qb = P4(b), qx = P4(x), q0 = P4(std::vector<uint8_t>(512, 0));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(qx[k], qa[k] ^ qb[k] ^ q0[k]);
  }
}

TEST(UbiEcc, SparePlacementAndFit) {
  std::vector<uint8_t> page(2112, 0xFF);
  page[3] = 0x12;
  page[1500] = 0x34;
  std::vector<uint8_t> p4 = page, p8 = page;
  ASSERT_TRUE(ubi_ecc::Bch4Spare(p4.data(), 2048, p4.data() + 2048, 64));
  ASSERT_TRUE(ubi_ecc::Bch8Spare(p8.data(), 2048, p8.data() + 2048, 64));
  for (uint32_t j = 0; j < 4; ++j) {
    const auto r4 = ubiref::Bch4(&page[512 * j]);
    const auto r8 = ubiref::Bch8(&page[512 * j]);
    EXPECT_TRUE(std::equal(r4.begin(), r4.end(), p4.begin() + 2048 + 16 * j + 9)) << j;
    EXPECT_TRUE(std::equal(r8.begin(), r8.end(), p8.begin() + 2048 + 12 + 13 * j)) << j;
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(p4[2048 + 16 * j + k], 0xFF);
  }
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(p8[2048 + k], 0xFF);
  // A spare area too small for the placement is refused, untouched.
  std::vector<uint8_t> small = page;
  EXPECT_FALSE(ubi_ecc::Bch8Spare(small.data(), 2048, small.data() + 2048, 63));
  EXPECT_FALSE(ubi_ecc::Bch4Spare(small.data(), 2048, small.data() + 2048, 63));
  EXPECT_EQ(small, page);
}

TEST(UbiEcPage, CrcAndHeaderCheckValues) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(ubi_ec::HeaderCrc(digits, 9), 0x340BC6D9u);
  EXPECT_EQ(ubiref::UbiCrc(digits, 9), 0x340BC6D9u);

  std::vector<uint8_t> page(2112);
  const uint8_t seqH[4] = {0x78, 0x56, 0x34, 0x12};
  ASSERT_TRUE(ubi_ec::Build(page.data(), 2048, 64, seqH, ubi_ec::Layout::kReversedGroups, ubi_ec::Ecc::kBch4, false));
  std::vector<uint8_t> want = Hex("23494255 00000001 0000000000000000 00080000 00100000 78563412");
  want.resize(60, 0);
  for (uint8_t b : Hex("8231EFF0")) want.push_back(b);
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 64), want);
  EXPECT_EQ(page, ubiref::EcPage(seqH, true));

  const uint8_t seqI[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_TRUE(ubi_ec::Build(page.data(), 2048, 64, seqI, ubi_ec::Layout::kBigEndian, ubi_ec::Ecc::kBch8, false));
  want = Hex("55424923 01000000 0000000000000000 00000800 00001000 12345678");
  want.resize(60, 0);
  for (uint8_t b : Hex("F0EF3182")) want.push_back(b);
  EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 64), want);
  EXPECT_EQ(page, ubiref::EcPage(seqI, false));
  // Sectors 1..3 are all 0xFF and carry the all-0xFF sector's parity.
  const auto ffp = Hex("08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52");
  for (uint32_t j = 1; j < 4; ++j) EXPECT_TRUE(std::equal(ffp.begin(), ffp.end(), page.begin() + 2048 + 12 + 13 * j));

  // 16-bit bus: the finished page with its pairs exchanged.
  ASSERT_TRUE(ubi_ec::Build(page.data(), 2048, 64, seqI, ubi_ec::Layout::kBigEndian, ubi_ec::Ecc::kBch8, true));
  EXPECT_EQ(page, ubiref::EcPage(seqI, false, true));
}

}  // namespace
