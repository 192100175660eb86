#include "bbm/ecc/Bch.h"

#include <cstring>

#include "platform/ose.h"

// The register holds the remainder left-aligned in m_words 64-bit words:
// bit 63 of word 0 is the coefficient of x^(deg-1), and the bits below the
// coefficient of x^0 stay 0. Table j (0 .. 7) answers v(x) * x^(deg + 8(7-j))
// mod g for the byte v at position j of an eight-byte step; table 7 is the
// one-byte step.

namespace {

constexpr unsigned kMaxWords = Bch::kMaxDegree / 64;

inline uint64_t LoadBe64(const uint8_t* p) {
  return (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
         (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
         (uint64_t(p[6]) << 8) | uint64_t(p[7]);
}

// Reverses the bits inside each byte.
inline uint64_t ReverseBytesBits(uint64_t x) {
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

inline uint8_t ReverseBits(uint8_t b) { return static_cast<uint8_t>(ReverseBytesBits(b)); }

// Carry-less product in GF(2^m) modulo prim.
uint32_t GfMul(uint32_t a, uint32_t b, unsigned m, uint32_t prim) {
  uint32_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a & (1u << m)) a ^= prim;
  }
  return r;
}

}  // namespace

Bch::~Bch() { Release(); }

void Bch::Release() {
  ose::heap_free(m_tables);
  m_tables = nullptr;
  m_deg = 0;
  m_words = 0;
}

bool Bch::Init(const uint8_t* g, unsigned deg) {
  Release();
  if (!g || deg < 8 || deg > kMaxDegree || g[deg] != 1 || g[0] != 1) return false;
  for (unsigned i = 0; i <= deg; ++i)
    if (g[i] > 1) return false;
  unsigned words = (deg + 63) / 64;
  uint64_t* tables = static_cast<uint64_t*>(ose::heap_alloc(sizeof(uint64_t) * 8 * 256 * words));
  if (!tables) return false;

  // pow[k] = x^(deg + k) mod g, k = 0 .. 63.
  uint64_t pow[64][kMaxWords];
  std::memset(pow, 0, sizeof pow);
  for (unsigned i = 0; i < deg; ++i)
    if (g[i]) {
      unsigned pos = deg - 1 - i;
      pow[0][pos / 64] |= uint64_t(1) << (63 - pos % 64);
    }
  for (unsigned k = 1; k < 64; ++k) {
    bool carry = (pow[k - 1][0] >> 63) != 0;
    for (unsigned w = 0; w < words; ++w) {
      uint64_t next = w + 1 < words ? pow[k - 1][w + 1] >> 63 : 0;
      pow[k][w] = (pow[k - 1][w] << 1) | next;
      if (carry) pow[k][w] ^= pow[0][w];
    }
  }
  for (unsigned j = 0; j < 8; ++j) {
    uint64_t* t = tables + j * 256 * words;
    std::memset(t, 0, sizeof(uint64_t) * words);
    for (unsigned v = 1; v < 256; ++v) {
      unsigned low = 0;
      while (!(v & (1u << low))) ++low;
      const uint64_t* rest = t + (v & (v - 1)) * words;
      const uint64_t* bit = pow[low + 8 * (7 - j)];
      for (unsigned w = 0; w < words; ++w) t[v * words + w] = rest[w] ^ bit[w];
    }
  }
  m_tables = tables;
  m_deg = deg;
  m_words = words;
  return true;
}

void Bch::Begin(Register& r) const { std::memset(&r, 0, sizeof r); }

void Bch::Step1(Register& r, uint8_t byte) const {
  const uint64_t* t = m_tables + (7 * 256 + ((r.w[0] >> 56) ^ byte)) * m_words;
  for (unsigned w = 0; w + 1 < m_words; ++w) r.w[w] = ((r.w[w] << 8) | (r.w[w + 1] >> 56)) ^ t[w];
  r.w[m_words - 1] = (r.w[m_words - 1] << 8) ^ t[m_words - 1];
}

namespace {

// Eight message bytes into a register of W words: the top word, XORed with
// the message, leaves the register through the eight tables.
template <unsigned W>
size_t Steps8(uint64_t* reg, const uint64_t* tables, const uint8_t* msg, size_t len, bool lsb) {
  uint64_t r[W];
#pragma GCC unroll 8
  for (unsigned w = 0; w < W; ++w) r[w] = reg[w];
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t c = LoadBe64(msg + i);
    if (lsb) c = ReverseBytesBits(c);
    c ^= r[0];
#pragma GCC unroll 8
    for (unsigned w = 0; w + 1 < W; ++w) r[w] = r[w + 1];
    r[W - 1] = 0;
#pragma GCC unroll 8
    for (unsigned j = 0; j < 8; ++j) {
      const uint64_t* e = tables + (j * 256 + ((c >> (56 - 8 * j)) & 0xFF)) * W;
#pragma GCC unroll 8
      for (unsigned w = 0; w < W; ++w) r[w] ^= e[w];
    }
  }
#pragma GCC unroll 8
  for (unsigned w = 0; w < W; ++w) reg[w] = r[w];
  return i;
}

}  // namespace

void Bch::Update(Register& r, const uint8_t* msg, size_t len, BitOrder in) const {
  if (!m_tables || !msg) return;
  const bool lsb = in == kLsbFirst;
  size_t i = 0;
  // Eight bytes a step needs the whole first word inside the register.
  if (m_deg >= 64) {
    switch (m_words) {  // fixed word counts let the compiler keep the register in registers
      case 1: i = Steps8<1>(r.w, m_tables, msg, len, lsb); break;
      case 2: i = Steps8<2>(r.w, m_tables, msg, len, lsb); break;
      case 3: i = Steps8<3>(r.w, m_tables, msg, len, lsb); break;
      case 4: i = Steps8<4>(r.w, m_tables, msg, len, lsb); break;
      case 5: i = Steps8<5>(r.w, m_tables, msg, len, lsb); break;
      case 6: i = Steps8<6>(r.w, m_tables, msg, len, lsb); break;
      case 7: i = Steps8<7>(r.w, m_tables, msg, len, lsb); break;
      default: i = Steps8<8>(r.w, m_tables, msg, len, lsb); break;
    }
  }
  for (; i < len; ++i) Step1(r, lsb ? ReverseBits(msg[i]) : msg[i]);
}

void Bch::Finish(const Register& r, uint8_t* parity, BitOrder out) const {
  if (!m_tables || !parity) return;
  for (unsigned i = 0; i < ParityBytes(); ++i) {
    uint8_t b = static_cast<uint8_t>(r.w[i / 8] >> (56 - 8 * (i % 8)));
    parity[i] = out == kLsbFirst ? ReverseBits(b) : b;
  }
}

void Bch::Encode(const uint8_t* msg, size_t len, BitOrder in, uint8_t* parity, BitOrder out) const {
  Register r;
  Begin(r);
  Update(r, msg, len, in);
  Finish(r, parity, out);
}

unsigned Bch::BuildGenerator(unsigned m, uint32_t prim, unsigned t, uint8_t* g, unsigned cap) {
  if (m < 2 || m > 16 || !g || cap < 1 || !(prim & (1u << m)) || (prim >> (m + 1)) || t == 0) return 0;
  const uint32_t n = (1u << m) - 1;
  if (2 * t >= n) return 0;
  // x must have order n, or the cosets below are not those of alpha.
  uint32_t a = 1;
  for (uint32_t k = 1; k <= n; ++k) {
    a = GfMul(a, 2, m, prim);
    if (a == 1 && k != n) return 0;
  }
  if (a != 1) return 0;

  std::memset(g, 0, cap);
  g[0] = 1;
  unsigned deg = 0;
  for (uint32_t i = 1; i <= 2 * t; ++i) {
    // The cyclotomic coset of i; a smaller member means its polynomial is in.
    uint32_t coset[16];
    unsigned size = 0;
    bool seen = false;
    uint32_t e = i;
    do {
      if (e < i) seen = true;
      coset[size++] = e;
      e = (2 * e) % n;
    } while (e != i && size < 16);
    if (seen) continue;
    // Minimal polynomial: product of (x + alpha^e) over the coset.
    uint32_t mp[17] = {1};
    for (unsigned c = 0; c < size; ++c) {
      uint32_t root = 1;
      for (uint32_t k = 0; k < coset[c]; ++k) root = GfMul(root, 2, m, prim);
      for (unsigned d = c + 1; d > 0; --d) mp[d] = mp[d - 1] ^ GfMul(mp[d], root, m, prim);
      mp[0] = GfMul(mp[0], root, m, prim);
    }
    for (unsigned d = 0; d <= size; ++d)
      if (mp[d] > 1) return 0;  // cannot happen for a primitive polynomial
    if (deg + size + 1 > cap || deg + size > kMaxDegree) return 0;
    // g = g * mp over GF(2).
    uint8_t prod[kMaxDegree + 1];
    std::memset(prod, 0, deg + size + 1);
    for (unsigned x = 0; x <= deg; ++x)
      if (g[x])
        for (unsigned y = 0; y <= size; ++y) prod[x + y] ^= static_cast<uint8_t>(mp[y]);
    deg += size;
    std::memcpy(g, prod, deg + 1);
  }
  return deg;
}
