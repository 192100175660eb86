#include "bbm/EccGen3.h"

#include <array>

unsigned char ecc_gen[3];

namespace {

// Assembled from bytes so that byte j of a group sits at bits 8j on every
// host, whatever its endianness or the buffer's alignment.
inline uint64_t LoadLe64(const uint8_t* p) {
  return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 |
         uint64_t(p[3]) << 24 | uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 |
         uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

constexpr uint32_t Parity8(uint32_t v) {
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return v & 1u;
}

// For an 8-bit vector y: bit 2k = parity of the bits of y whose position has
// bit k clear, bit 2k + 1 = those with bit k set (k = 0..2). Gives the
// column parities of a byte, and the low three line-parity pairs from the
// byte parities of an 8-byte group.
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

inline uint32_t Fold64To8(uint64_t v) {
  v ^= v >> 32;
  v ^= v >> 16;
  v ^= v >> 8;
  return uint32_t(v) & 0xFFu;
}

// XOR of eight words; t[0..2] collect the XOR of the words whose position
// has bit 0, 1 or 2 set.
inline uint64_t Fold8(const uint64_t* w, uint64_t* t) {
  const uint64_t a01 = w[0] ^ w[1], a23 = w[2] ^ w[3];
  const uint64_t a45 = w[4] ^ w[5], a67 = w[6] ^ w[7];
  t[0] ^= w[1] ^ w[3] ^ w[5] ^ w[7];
  t[1] ^= a23 ^ a67;
  t[2] ^= a45 ^ a67;
  return a01 ^ a23 ^ a45 ^ a67;
}

// Bit k of v moved to bit 2k (v below 512).
constexpr uint32_t Spread9(uint32_t v) {
  v = (v | v << 8) & 0x00FF00FFu;
  v = (v | v << 4) & 0x0F0F0F0Fu;
  v = (v | v << 2) & 0x33333333u;
  v = (v | v << 1) & 0x55555555u;
  return v;
}

// The code is linear in the data, so instead of taking each byte's parity we
// XOR whole 64-bit groups over the index subsets and take parities once at
// the end. Group m covers bytes 8m..8m+7: the index's low three bits come
// from the byte position inside the group, the others from m. kIndexBits is
// 9 for a 512-byte sector, 8 for a 256-byte half; the column parities follow
// the 2 * kIndexBits line parities.
template <unsigned kIndexBits>
uint32_t ParityCore(const uint8_t* d, unsigned indexXor) {
  constexpr unsigned kBlocks = 1u << (kIndexBits - 6);  // 64-byte blocks
  constexpr unsigned kHigh = kIndexBits - 3;            // index bits from m
  uint64_t hi[6] = {};   // hi[k]: XOR of the groups whose m has bit k set
  uint64_t blk[8] = {};  // XOR of the groups of each 64-byte block
  for (unsigned b = 0; b < kBlocks; ++b, d += 64) {
    uint64_t w[8];
    for (unsigned j = 0; j < 8; ++j) w[j] = LoadLe64(d + 8 * j);
    blk[b] = Fold8(w, hi);
  }
  const uint64_t all = Fold8(blk, hi + 3);

  // Byte parities of `all`, one per byte position, gathered into 8 bits.
  uint64_t v = all ^ all >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  v &= 0x0101010101010101ull;
  const uint32_t bytePar = uint32_t((v * 0x0102040810204080ull) >> 56) & 0xFFu;
  const uint32_t x = Fold64To8(all);  // XOR of all bytes
  const uint32_t total = Parity8(x);

  // Bit k: parity of the bytes whose index has bit k + 3 set.
  uint32_t odd = 0;
  for (unsigned k = 0; k < kHigh; ++k) odd |= Parity8(Fold64To8(hi[k])) << k;
  const uint32_t odd2 = Spread9(odd) << 1;
  const uint32_t even2 =
      (odd2 >> 1) ^ (Spread9((1u << kHigh) - 1u) & (0u - total));

  uint32_t code = kPairs[bytePar] | (odd2 | even2) << 6 |
                  uint32_t(kPairs[x]) << (2 * kIndexBits);
  // Renumbering byte i to i ^ c flips c's bits in the index XOR of the
  // odd-parity bytes when there is an odd number of them; with an odd total
  // every pair holds one set bit, so that exchanges both members.
  code ^= (Spread9(indexXor & ((1u << kIndexBits) - 1u)) * 3u) & (0u - total);
  return code;
}

}  // namespace

uint32_t EccParity512(const uint8_t* d, unsigned indexXor) {
  return ParityCore<9>(d, indexXor);
}

uint32_t EccParity256(const uint8_t* d, unsigned indexXor) {
  return ParityCore<8>(d, indexXor);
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
