#include "bbm/schemes/platform/Monahans_BCH.h"

#include <cstring>
#include <vector>

#include "bbm/EccGen3.h"
#include "bbm/ecc/Bch.h"
#include "platform/ose.h"

namespace {

// Bits 0, 2, 4, 6 (shift 0) or 1, 3, 5, 7 (shift 1) of v packed into 0..3.
inline uint32_t Gather4(uint32_t v, unsigned shift) {
  v = (v >> shift) & 0x55u;
  v = (v | v >> 1) & 0x33u;
  v = (v | v >> 2) & 0x0Fu;
  return v;
}

// Bit k of v moved to bit 2k (v below 2^22).
inline uint64_t Spread22(uint64_t v) {
  v = (v | v << 16) & 0x0000FFFF0000FFFFull;
  v = (v | v << 8) & 0x00FF00FF00FF00FFull;
  v = (v | v << 4) & 0x0F0F0F0F0F0F0F0Full;
  v = (v | v << 2) & 0x3333333333333333ull;
  v = (v | v << 1) & 0x5555555555555555ull;
  return v;
}

// One half's 22 bits (raw: EccParity256 of the half's bytes) as the 6-byte code orders them: bit p (p = 0..10)
// the parity of the half's bits whose 11-bit address has bit p clear, bit
// 11 + p of those with it set. Address bits 0-2 are the bit's place in its
// word's half, bits 3-10 the word.
uint32_t HalfCode(uint32_t raw) {
  uint32_t q = 0;
  for (unsigned p = 0; p < 3; ++p) {
    q |= (raw >> (16 + 2 * p) & 1u) << p;
    q |= (raw >> (17 + 2 * p) & 1u) << (11 + p);
  }
  for (unsigned p = 3; p < 11; ++p) {
    q |= (raw >> (2 * (p - 3)) & 1u) << p;
    q |= (raw >> (2 * (p - 3) + 1) & 1u) << (11 + p);
  }
  return q;
}

}  // namespace

void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char mode) {
  uint8_t half[2][256];
  const unsigned lo = mode == 2 ? 1 : 0;  // the word's low byte
  for (unsigned w = 0; w < 256; ++w) {
    const uint32_t l = sector[2 * w + lo], h = sector[2 * w + (lo ^ 1)];
    half[0][w] = uint8_t(Gather4(l, 0) | Gather4(h, 0) << 4);
    half[1][w] = uint8_t(Gather4(l, 1) | Gather4(h, 1) << 4);
  }
  // Even bits of V from the even half, odd bits from the odd half; V is
  // stored little-endian, bits 44-47 zero.
  const uint64_t v = Spread22(HalfCode(EccParity256(half[0]))) | Spread22(HalfCode(EccParity256(half[1]))) << 1;
  for (int i = 0; i < 6; ++i) ecc[i] = uint8_t(v >> (8 * i));
}

void Compute256(const unsigned char* data, unsigned char* code) {
  const uint32_t raw = EccParity256(data);
  // Pairs (odd, even) from the top: line parities of index bits 7..4, then
  // 3..0, then the column parities over two zero bits; all inverted.
  code[0] = uint8_t(~(raw >> 8));
  code[1] = uint8_t(~raw);
  code[2] = uint8_t(~((raw >> 16) << 2));
}

void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* ecc) {
  for (int h = 0; h < 2; ++h) {
    uint8_t copy[256];
    const unsigned char* src = sector + 256 * h;
    for (int i = 0; i < 256; i += 2) {
      copy[i] = src[i + 1];
      copy[i + 1] = src[i];
    }
    Compute256(copy, ecc + 3 * h);
  }
}

// ---- BCH over GF(2^15), x^15 + x + 1, t = 16 ----

const int BCH::pp[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};

BCH::BCH() : m_exp2int(kFieldSize), m_int2exp(kFieldSize), m_genpoly(kGenDegree + 1) {
  // alpha^i from 1 by multiplying with x and replacing x^15 by x + 1.
  int v = 1;
  for (int i = 0; i < kZero; ++i) {
    m_exp2int[i] = v;
    v <<= 1;
    if (v & 0x8000) v ^= 0x8003;
  }
  m_exp2int[kZero] = 0;
  for (int i = 0; i < kFieldSize; ++i) m_int2exp[m_exp2int[i]] = i;

  // The roots: the cyclotomic cosets of alpha^1 .. alpha^32, 16 of 15 each.
  std::vector<int> roots;
  std::vector<bool> taken(kZero, false);
  for (int s = 1; s <= 32; ++s)
    for (int j = 0, r = s; j < 15; ++j, r = (2 * r) % kZero)
      if (!taken[r]) {
        taken[r] = true;
        roots.push_back(r);
      }

  // g(x) = product of (x + alpha^r), in exponent form, constant first.
  std::vector<int> g(1, 0), next;
  for (int r : roots) {
    const int factor[2] = {r, 0};
    next.assign(g.size() + 1, kZero);
    polyMult(g.data(), int(g.size()) - 1, const_cast<int*>(factor), 1, next.data());
    g.swap(next);
  }
  for (int k = 0; k <= kGenDegree; ++k) {
    if (g[k] != 0 && g[k] != kZero) dbgprintf("BCH constructor error!\n");
    m_genpoly[k] = g[k] == 0 ? 1 : 0;
  }
  m_genpoly[kGenDegree] = 1;

  uint8_t bits[kGenDegree + 1];
  for (int k = 0; k <= kGenDegree; ++k) bits[k] = uint8_t(m_genpoly[k]);
  m_encoder.Init(bits, kGenDegree);
}

int BCH::multiply(int a, int b) const { return a == kZero || b == kZero ? kZero : (a + b) % kZero; }

int BCH::add(int a, int b) const { return m_int2exp[m_exp2int[a] ^ m_exp2int[b]]; }

void BCH::polyMult(int* a, int degA, int* b, int degB, int* out) const {
  for (int i = 0; i <= degA + degB; ++i) out[i] = kZero;
  for (int i = 0; i <= degA; ++i)
    for (int n = 0; n <= degB; ++n) out[i + n] = add(out[i + n], multiply(a[i], b[n]));
}

void BCH::findRemainderGF2(const int* poly, int degree, const int* gen, int genDegree, int* rem) const {
  if (degree < genDegree) {
    for (int k = 0; k < genDegree; ++k) rem[k] = k <= degree ? poly[k] : 0;
    return;
  }
  for (int k = 0; k < genDegree; ++k) rem[k] = poly[degree - genDegree + 1 + k];
  for (int c = degree - genDegree; c >= 0; --c) {
    const int b = rem[genDegree - 1];
    for (int i = genDegree - 1; i >= 1; --i) rem[i] = rem[i - 1] ^ (gen[i] ? b : 0);
    rem[0] = poly[c] ^ b;
  }
}

void BCH::encode(int* message, int* parity) const {
  for (int k = 0; k < kGenDegree; ++k) message[k] = 0;
  findRemainderGF2(message, kMessageBits - 1, m_genpoly.data(), kGenDegree, parity);
}

const BCH& BootRomBch() {
  static const BCH bch;  // built on the first call, kept for the program's life
  return bch;
}

void CalBootRomEcc(const unsigned char* data, unsigned char* ecc) {
  const BCH& bch = BootRomBch();
  // The stream: data[0] bit 0 first (the highest coefficient); the parity
  // comes out with x^0 in the top bit of ecc[0].
  uint8_t parity[BCH::kGenDegree / 8];
  bch.Encoder().Encode(data, BCH::kDataBytes, Bch::kLsbFirst, parity, Bch::kLsbFirst);
  for (int i = 0; i < BCH::kGenDegree / 8; ++i) ecc[i] = parity[BCH::kGenDegree / 8 - 1 - i];
}
