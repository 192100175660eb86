/*
 * Checks the 512-byte and 256-byte parity routines against references that count one bit at a
 * time. Known vectors tie the reference to fixed codes, and random sectors then tie the routines
 * to the reference. EccGen3 and make_ecc_512 leave three bytes in the global ecc_gen, so the
 * wrappers copy them out before another call can overwrite them, while EccGen_S writes to the
 * caller's buffer. Further tests XOR the parities of a sector before and after a one-bit change to
 * find that bit again, and compare a half's code with that of a whole sector.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "bbm/EccGen3.h"

namespace {

using Sector = std::array<uint8_t, 512>;
using Code = std::array<uint8_t, 3>;

int Bit(unsigned v, int n) { return (v >> n) & 1; }

// Bit-by-bit from the code's definition; byte i is counted as i ^ indexXor.
Code Reference(const uint8_t* d, unsigned indexXor, bool inverted) {
  int lp[18] = {}, cp[6] = {};
  for (unsigned i = 0; i < 512; ++i) {
    // XOR with 3 flips index bits 0 and 1, which swaps the members of LP0/LP1 and LP2/LP3. For a
    // lone bit in byte 0 this turns a first code byte of 0x55 into 0x5A.
    const unsigned idx = i ^ indexXor;
    int p = 0;
    for (int b = 0; b < 8; ++b) {
      const int v = Bit(d[i], b);
      p ^= v;
      cp[0] ^= (b % 2 == 0) ? v : 0;
      cp[1] ^= (b % 2 == 1) ? v : 0;
      cp[2] ^= (b % 4 < 2) ? v : 0;
      cp[3] ^= (b % 4 >= 2) ? v : 0;
      cp[4] ^= (b < 4) ? v : 0;
      cp[5] ^= (b >= 4) ? v : 0;
    }
    // The byte's parity goes to one member of each line pair, picked by bit k of the index; a byte
    // with an even number of ones changes none.
    for (int k = 0; k < 9; ++k) lp[2 * k + Bit(idx, k)] ^= p;
  }
  Code c = {};
  for (int n = 0; n < 8; ++n) {
    c[0] |= lp[n] << n;
    c[1] |= lp[8 + n] << n;
  }
  c[2] = uint8_t(lp[16] | lp[17] << 1);
  for (int n = 0; n < 6; ++n) c[2] |= cp[n] << (n + 2);
  if (inverted)
    for (auto& b : c) b = uint8_t(~b);
  return c;
}

Code Gen3(const uint8_t* d, bool inverted) {
  EccGen3(d, inverted);
  return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Code GenS(uint8_t* d) {
  Code c = {};
  EccGen_S(d, c.data());
  return c;
}

Code Make512(uint8_t* d) {
  make_ecc_512(d);
  return {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
}

Sector Filled(uint8_t v) {
  Sector s;
  s.fill(v);
  return s;
}

Sector HalvesEqual(bool oddOnes) {
  Sector s = {};
  // Since 37 is odd, i * 37 + 11 takes each byte value once over 256 steps, so a half has 1024
  // ones, an even count.
  for (unsigned i = 0; i < 256; ++i) s[i] = s[i + 256] = uint8_t(i * 37 + 11);
  int ones = 0;
  for (unsigned i = 0; i < 256; ++i)
    for (int b = 0; b < 8; ++b) ones += Bit(s[i], b);
  // Flipping the same bit in both halves keeps them equal and makes the count of a half odd. The
  // parities then cancel between the halves except LP16 and LP17, which see one half each: code 00
  // 00 03.
  if ((ones % 2 == 1) != oddOnes) s[7] = s[263] = uint8_t(s[7] ^ 0x10);
  return s;
}

struct Vector {
  const char* name;
  Sector sector;
  Code plain, make512;
};

TEST(Ecc, EdgeVectors) {
  Sector one = {}, last = {};
  one[0] = 0x01;
  last[511] = 0x80;
  const Vector vectors[] = {
      {"all FF", Filled(0xFF), {0, 0, 0}, {0, 0, 0}},
      {"all 00", Filled(0x00), {0, 0, 0}, {0, 0, 0}},
      {"byte 0 = 01", one, {0x55, 0x55, 0x55}, {0x5A, 0x55, 0x55}},
      {"byte 511 = 80", last, {0xAA, 0xAA, 0xAA}, {0xA5, 0xAA, 0xAA}},
      {"equal halves, even", HalvesEqual(false), {0, 0, 0}, {0, 0, 0}},
      {"equal halves, odd", HalvesEqual(true), {0, 0, 3}, {0, 0, 3}},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    Sector s = v.sector;
    const Code inv = {uint8_t(~v.plain[0]), uint8_t(~v.plain[1]),
                      uint8_t(~v.plain[2])};
    EXPECT_EQ(Gen3(s.data(), false), v.plain);
    EXPECT_EQ(Gen3(s.data(), true), inv);
    EXPECT_EQ(GenS(s.data()), inv);
    EXPECT_EQ(Make512(s.data()), v.make512);
    EXPECT_EQ(Reference(s.data(), 0, false), v.plain);
  }
}

TEST(Ecc, RandomSectorsMatchReferenceAtAnyAlignment) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> buf(512 + 8);
  for (int round = 0; round < 64; ++round) {
    for (auto& b : buf) b = uint8_t(rng());
    // The 8 extra bytes let the sector start at offsets 0 to 7, eight rounds at each, without
    // running past the buffer.
    uint8_t* d = buf.data() + round % 8;
    SCOPED_TRACE(round);
    EXPECT_EQ(Gen3(d, false), Reference(d, 0, false));
    EXPECT_EQ(Gen3(d, true), Reference(d, 0, true));
    EXPECT_EQ(GenS(d), Reference(d, 0, true));
    EXPECT_EQ(Make512(d), Reference(d, 3, false));
    Code raw;
    EccPack(EccParity512(d), false, raw.data());
    EXPECT_EQ(raw, Reference(d, 0, false));
  }
}

TEST(Ecc, EccGenSLeavesResultAreaAlone) {
  Sector s = Filled(0x5C);
  // Leaves 511 copies of 0x5C, so the column parities do not all cancel: the raw code is 00 00 3C
  // and the inverted one FF FF C3, with no byte equal to the 0x77 filler.
  s[100] = 0;
  std::memset(ecc_gen, 0x77, sizeof ecc_gen);
  Code out = {};
  EccGen_S(s.data(), out.data());
  EXPECT_EQ(out, Reference(s.data(), 0, true));
  EXPECT_EQ(ecc_gen[0], 0x77);
  EXPECT_EQ(ecc_gen[1], 0x77);
  EXPECT_EQ(ecc_gen[2], 0x77);
}

// A single flipped data bit flips exactly one bit of every parity pair; the
// odd members then spell out the byte index (LP1, LP3, ..) and the bit
// position (CP1, CP3, CP5).
TEST(Ecc, SingleBitErrorLocatesByteAndBit) {
  std::mt19937 rng(99);
  Sector s;
  for (auto& b : s) b = uint8_t(rng());
  const uint32_t good = EccParity512(s.data());
  const uint32_t good3 = EccParity512(s.data(), 3);
  for (unsigned i = 0; i < 512; ++i) {
    for (unsigned b = 0; b < 8; ++b) {
      s[i] ^= uint8_t(1u << b);
      for (unsigned perm : {0u, 3u}) {
        // Parity is linear under XOR, so this is the code of a sector holding just the flipped
        // bit. Both sides need the same perm, and the index read back is i ^ perm.
        const uint32_t syn = EccParity512(s.data(), perm) ^ (perm ? good3 : good);
        unsigned idx = 0, bit = 0;
        bool pairsOk = true;
        for (int k = 0; k < 9; ++k) {
          pairsOk &= Bit(syn, 2 * k) != Bit(syn, 2 * k + 1);
          idx |= unsigned(Bit(syn, 2 * k + 1)) << k;
        }
        for (int k = 0; k < 3; ++k) {
          pairsOk &= Bit(syn, 18 + 2 * k) != Bit(syn, 19 + 2 * k);
          bit |= unsigned(Bit(syn, 19 + 2 * k)) << k;
        }
        if (!pairsOk || idx != (i ^ perm) || bit != b) {
          ADD_FAILURE() << "byte " << i << " bit " << b << " perm " << perm
                        << " syndrome " << std::hex << syn;
          return;
        }
      }
      s[i] ^= uint8_t(1u << b);
    }
  }
}

// Raw code of a 256-byte half, bit by bit: LP0..LP15 at bits 0..15, CP0..CP5
// at bits 16..21.
uint32_t Reference256(const uint8_t* d, unsigned indexXor) {
  uint32_t code = 0;
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned idx = i ^ indexXor;
    for (unsigned b = 0; b < 8; ++b) {
      if (!Bit(d[i], int(b))) continue;
      for (unsigned k = 0; k < 8; ++k) code ^= 1u << (2 * k + Bit(idx, int(k)));
      for (unsigned k = 0; k < 3; ++k)
        code ^= 1u << (16 + 2 * k + Bit(b, int(k)));
    }
  }
  return code;
}

TEST(Ecc, Parity256MatchesReference) {
  std::mt19937 rng(256);
  std::vector<std::vector<uint8_t>> halves = {
      std::vector<uint8_t>(256 + 8, 0xFF), std::vector<uint8_t>(256 + 8, 0)};
  // Offset 3 matches the start used for n == 1 below, so this is byte 200 of the half.
  halves[1][3 + 200] = 0x10;  // one odd byte: every pair holds one set bit
  for (int round = 0; round < 48; ++round) {
    halves.emplace_back(256 + 8);
    for (auto& b : halves.back()) b = uint8_t(rng());
  }
  for (size_t n = 0; n < halves.size(); ++n) {
    const uint8_t* d = halves[n].data() + (n == 1 ? 3 : n % 8);
    // 0xFF complements the index, which swaps the members of all eight line pairs.
    for (unsigned perm : {0u, 3u, 0xFFu}) {
      SCOPED_TRACE(testing::Message() << "half " << n << " perm " << perm);
      EXPECT_EQ(EccParity256(d, perm), Reference256(d, perm));
    }
  }
  // The two halves of a sector whose second half is zero: LP16 carries the
  // first half's parity, LP17 is clear, the rest matches the half's code.
  Sector s = {};
  for (unsigned i = 0; i < 256; ++i) s[i] = uint8_t(rng());
  const uint32_t half = EccParity256(s.data());
  const uint32_t full = EccParity512(s.data());
  EXPECT_EQ(full & 0xFFFFu, half & 0xFFFFu);
  EXPECT_EQ(full >> 18, half >> 16);
  EXPECT_EQ(full >> 17 & 1u, 0u);
}

}  // namespace
