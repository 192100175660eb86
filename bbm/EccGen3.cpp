#include "bbm/EccGen3.h"

#include <array>
#include <cstring>

unsigned char ecc_gen[3];

namespace {

constexpr uint32_t Parity8(uint32_t v) {
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return v & 1u;
}

inline uint32_t Parity64(uint64_t v) {
  v ^= v >> 1;
  v ^= v >> 2;
  v = (v & 0x1111111111111111ull) * 0x1111111111111111ull;
  return uint32_t(v >> 60) & 1u;
}

// For an 8-bit vector y: bit 2k = parity of the bits of y whose position has
// bit k clear, bit 2k + 1 = those with bit k set (k = 0..2). Gives the
// column parities of a byte, and the low three line-parity pairs from the
// byte parities of an 8-byte word.
constexpr std::array<uint8_t, 256> MakePairTable() {
  std::array<uint8_t, 256> t = {};
  constexpr uint8_t kOddMask[3] = {0xAA, 0xCC, 0xF0};
  for (unsigned y = 0; y < 256; ++y) {
    uint32_t v = 0;
    for (unsigned k = 0; k < 3; ++k)
      v |= Parity8(y & ~kOddMask[k] & 0xFFu) << (2 * k) |
           Parity8(y & kOddMask[k]) << (2 * k + 1);
    t[y] = uint8_t(v);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kPairs = MakePairTable();

// Bit k of v moved to bit 2k (v below 512).
constexpr uint32_t Spread9(uint32_t v) {
  v = (v | v << 8) & 0x00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0Fu;
  v = (v | v << 2) & 0x33333333u;
  v = (v | v << 1) & 0x55555555u;
  return v;
}

// Two consecutive 8-byte words of the data, the first in lane 0. Words are
// copied in the host's byte order, from any alignment; the compiler keeps a
// pair in one vector register where the processor has them.
typedef uint64_t WordPair __attribute__((vector_size(16)));

// XOR of the eight pairs (128 bytes) at d into `all`; o0..o2 collect the XOR
// of the pairs whose place has bit 0, 1 or 2 set.
inline void Fold8(const uint8_t* d, WordPair& all, WordPair& o0, WordPair& o1, WordPair& o2) {
  WordPair w0, w1, w2, w3, w4, w5, w6, w7;
  std::memcpy(&w0, d, 16);
  std::memcpy(&w1, d + 16, 16);
  std::memcpy(&w2, d + 32, 16);
  std::memcpy(&w3, d + 48, 16);
  std::memcpy(&w4, d + 64, 16);
  std::memcpy(&w5, d + 80, 16);
  std::memcpy(&w6, d + 96, 16);
  std::memcpy(&w7, d + 112, 16);
  const WordPair s23 = w2 ^ w3, s67 = w6 ^ w7, s4567 = (w4 ^ w5) ^ s67;
  o0 ^= (w1 ^ w3) ^ (w5 ^ w7);
  o1 ^= s23 ^ s67;
  o2 ^= s4567;
  all = ((w0 ^ w1) ^ s23) ^ s4567;
}

constexpr bool kBigEndianHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The code is linear in the data, so instead of taking each byte's parity we
// XOR whole words over the index subsets and take parities once at the end.
// Byte i sits in word m = i / 8 at position j = i % 8: index bits 0..2 come
// from j (the byte parities of the XOR of all words), the others from m.
// Words go in pairs (m = 2q + lane) and pairs in groups of eight, so m's bit
// 0 is the lane, bits 1..3 the pair's place in its group, the rest the group.
// kIndexBits is 9 for a 512-byte sector, 8 for a 256-byte half; the column
// parities follow the 2 * kIndexBits line parities.
template <unsigned kIndexBits>
uint32_t ParityCore(const uint8_t* d, unsigned indexXor) {
  constexpr unsigned kHigh = kIndexBits - 3;  // index bits from m
  const WordPair zero = {0, 0};
  // pk: the pairs whose place in their group has bit k - 1 set; gn: group n
  // (a 256-byte half has two).
  WordPair p1 = zero, p2 = zero, p3 = zero, g0, g1, g2 = zero, g3 = zero;
  Fold8(d, g0, p1, p2, p3);
  Fold8(d + 128, g1, p1, p2, p3);
  if (kIndexBits == 9) {
    Fold8(d + 256, g2, p1, p2, p3);
    Fold8(d + 384, g3, p1, p2, p3);
  }
  const WordPair p4 = g1 ^ g3, p5 = g2 ^ g3, pairs = (g0 ^ g1) ^ (g2 ^ g3);
  const uint64_t all = pairs[0] ^ pairs[1];

  // Byte parities of `all`, one per byte position, gathered into 8 bits.
  uint64_t v = all ^ all >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  v &= 0x0101010101010101ull;
  const uint32_t bytePar = uint32_t((v * 0x0102040810204080ull) >> 56) & 0xFFu;
  uint64_t f = all ^ all >> 32;  // XOR of all bytes
  f ^= f >> 16;
  f ^= f >> 8;
  const uint32_t x = uint32_t(f) & 0xFFu;
  const uint32_t total = Parity8(x);

  // Bit k: parity of the bytes whose index has bit k + 3 set.
  const uint32_t odd = Parity64(pairs[1]) | Parity64(p1[0] ^ p1[1]) << 1 | Parity64(p2[0] ^ p2[1]) << 2 |
                       Parity64(p3[0] ^ p3[1]) << 3 | Parity64(p4[0] ^ p4[1]) << 4 |
                       Parity64(p5[0] ^ p5[1]) << 5;
  const uint32_t odd2 = Spread9(odd) << 1;
  const uint32_t even2 = (odd2 >> 1) ^ (Spread9((1u << kHigh) - 1u) & (0u - total));

  uint32_t code = kPairs[bytePar] | (odd2 | even2) << 6 | uint32_t(kPairs[x]) << (2 * kIndexBits);
  // Renumbering byte i to i ^ c flips c's bits in the index XOR of the
  // odd-parity bytes when there is an odd number of them; with an odd total
  // every pair holds one set bit, so that exchanges both members. A
  // big-endian host loaded each word's bytes in reverse order: j ^ 7.
  const unsigned renumber = indexXor ^ (kBigEndianHost ? 7u : 0u);
  code ^= (Spread9(renumber & ((1u << kIndexBits) - 1u)) * 3u) & (0u - total);
  return code;
}

}  // namespace

uint32_t EccParity512(const uint8_t* d, unsigned indexXor) {
  return ParityCore<9>(d, indexXor);
}

uint32_t EccParity256(const uint8_t* d, unsigned indexXor) {
  return ParityCore<8>(d, indexXor);
}

uint32_t EccSetBitAddresses(uint32_t code) {
  // The odd bits (line and column parities over "address bit set") taken
  // together: LP1, LP3 .. LP17 are address bits 3..11, CP1, CP3, CP5 bits
  // 0..2; a pair's two halves together cover every bit once.
  uint32_t v = code >> 1 & 0x555555u;
  v = (v | v >> 1) & 0x333333u;
  v = (v | v >> 2) & 0x0F0F0Fu;
  v = (v | v >> 4) & 0x00FF00FFu;
  v = (v | v >> 8) & 0xFFFu;
  return (v & 0x1FFu) << 3 | v >> 9 | ((code ^ code >> 1) & 1u) << 12;
}

void EccPack(uint32_t code, bool inverted, uint8_t* out) {
  if (inverted) code = ~code;
  out[0] = uint8_t(code);
  out[1] = uint8_t(code >> 8);
  out[2] = uint8_t(code >> 16);
}

int EccGen3(const uint8_t* sector, bool inverted) {
  EccPack(EccParity512(sector), inverted, ecc_gen);
  return 0;
}

void EccGen_S(uint8_t* sector, uint8_t* out) {
  EccPack(EccParity512(sector), true, out);
}

void make_ecc_512(uint8_t* sector) {
  EccPack(EccParity512(sector, 3), false, ecc_gen);
}
