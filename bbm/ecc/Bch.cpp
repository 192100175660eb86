#include "bbm/ecc/Bch.h"

#include <cstring>

#include "platform/ose.h"

// The register holds the remainder left-aligned in m_words 64-bit words:
// bit 63 of word 0 is the coefficient of x^(deg-1), and the bits below the
// coefficient of x^0 stay 0. Table j (0 .. 7) answers v(x) * x^(deg + 8(7-j))
// mod g for the byte v at position j of an eight-byte step; table 7 is the
// one-byte step.
//
// A code fed LSB-first keeps everything reflected instead: the register's
// whole bit string reversed (word i is word W-1-i reversed, so the
// coefficient of x^(deg-1) is bit 0 of the last word), each table entry
// reflected the same way and indexed by the reversed byte. Message bytes
// then go in as they are, eight of them a little-endian load.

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

inline uint64_t LoadLe64(const uint8_t* p) {
  return (uint64_t(p[7]) << 56) | (uint64_t(p[6]) << 48) | (uint64_t(p[5]) << 40) |
         (uint64_t(p[4]) << 32) | (uint64_t(p[3]) << 24) | (uint64_t(p[2]) << 16) |
         (uint64_t(p[1]) << 8) | uint64_t(p[0]);
}

inline uint8_t ReverseBits(uint8_t b) { return static_cast<uint8_t>(ReverseBytesBits(b)); }

inline uint64_t Reverse64(uint64_t x) {
  x = ReverseBytesBits(x);
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i, x >>= 8) r = (r << 8) | (x & 0xFF);
  return r;
}

// Reverses the whole bit string of n words.
void Reflect(const uint64_t* in, uint64_t* out, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out[i] = Reverse64(in[n - 1 - i]);
}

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
  ose::heap_free(m_block);
  m_block = nullptr;
  m_tables = nullptr;
  m_deg = 0;
  m_words = 0;
}

bool Bch::Init(const uint8_t* g, unsigned deg, BitOrder feed) {
  Release();
  if (!g || deg < 8 || deg > kMaxDegree || g[deg] != 1 || g[0] != 1) return false;
  for (unsigned i = 0; i <= deg; ++i)
    if (g[i] > 1) return false;
  const unsigned words = (deg + 63) / 64;
  const unsigned stride = Stride(words);
  // A register word left over from whole pairs sits beyond x^0: first in a
  // reflected entry, last in a plain one, always 0.
  const unsigned first = feed == kLsbFirst ? stride - words : 0;
  const size_t entries = size_t(8) * 256 * stride;
  void* block = ose::heap_alloc(sizeof(uint64_t) * entries + 16);
  if (!block) return false;
  // Entries on 16-byte boundaries: a pair of words is one vector.
  uint64_t* tables = reinterpret_cast<uint64_t*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
  // Word w of entry v of table j.
  auto at = [tables, stride, first](unsigned j, unsigned v, unsigned w) -> uint64_t& {
    return tables[(j * 256 + v) * stride + first + w];
  };

  // x^(deg + k) mod g for k = 0 .. 63 is the entry of the single bit k % 8
  // in table 7 - k / 8; every other entry is the XOR of its bits' entries.
  std::memset(tables, 0, sizeof(uint64_t) * entries);
  uint64_t low[kMaxWords] = {};  // x^deg mod g
  for (unsigned i = 0; i < deg; ++i)
    if (g[i]) {
      unsigned pos = deg - 1 - i;
      low[pos / 64] |= uint64_t(1) << (63 - pos % 64);
    }
  uint64_t cur[kMaxWords];
  for (unsigned w = 0; w < words; ++w) cur[w] = low[w];
  for (unsigned k = 0; k < 64; ++k) {
    if (k > 0) {  // cur * x mod g
      const bool carry = (cur[0] >> 63) != 0;
      for (unsigned w = 0; w < words; ++w) {
        const uint64_t next = w + 1 < words ? cur[w + 1] >> 63 : 0;
        cur[w] = (cur[w] << 1) | next;
        if (carry) cur[w] ^= low[w];
      }
    }
    for (unsigned w = 0; w < words; ++w) at(7 - k / 8, 1u << (k % 8), w) = cur[w];
  }
  for (unsigned j = 0; j < 8; ++j)
    for (unsigned v = 3; v < 256; ++v) {
      if (!(v & (v - 1))) continue;
      for (unsigned w = 0; w < words; ++w) at(j, v, w) = at(j, v & (v - 1), w) ^ at(j, v & (0u - v), w);
    }
  if (feed == kLsbFirst) {
    // Entry u of reflected table j: entry rev(u) of table j, reflected.
    uint64_t* copy = static_cast<uint64_t*>(ose::heap_alloc(sizeof(uint64_t) * 256 * words));
    if (!copy) {
      ose::heap_free(block);
      return false;
    }
    for (unsigned j = 0; j < 8; ++j) {
      for (unsigned v = 0; v < 256; ++v)
        for (unsigned w = 0; w < words; ++w) copy[v * words + w] = at(j, v, w);
      for (unsigned u = 0; u < 256; ++u) {
        uint64_t e[kMaxWords];
        Reflect(copy + ReverseBits(uint8_t(u)) * words, e, words);
        for (unsigned w = 0; w < words; ++w) at(j, u, w) = e[w];
      }
    }
    ose::heap_free(copy);
  }
  m_block = block;
  m_tables = tables;
  m_deg = deg;
  m_words = words;
  m_reflected = feed == kLsbFirst;
  return true;
}

void Bch::Begin(Register& r) const { std::memset(&r, 0, sizeof r); }

void Bch::Step1(Register& r, uint8_t byte) const {
  const unsigned n = m_words, stride = Stride(n);
  if (m_reflected) {  // byte: as fed LSB-first
    const uint64_t* t = m_tables + (7 * 256 + ((r.w[n - 1] & 0xFF) ^ byte)) * stride + (stride - n);
    for (unsigned w = n - 1; w > 0; --w) r.w[w] = ((r.w[w] >> 8) | (r.w[w - 1] << 56)) ^ t[w];
    r.w[0] = (r.w[0] >> 8) ^ t[0];
    return;
  }
  const uint64_t* t = m_tables + (7 * 256 + ((r.w[0] >> 56) ^ byte)) * stride;
  for (unsigned w = 0; w + 1 < n; ++w) r.w[w] = ((r.w[w] << 8) | (r.w[w + 1] >> 56)) ^ t[w];
  r.w[n - 1] = (r.w[n - 1] << 8) ^ t[n - 1];
}

namespace {

typedef uint64_t Pair __attribute__((vector_size(16)));
typedef int64_t PairIndex __attribute__((vector_size(16)));

// {a[1], b[0]}: the pair one word on from a. Clang lacks __builtin_shuffle.
inline Pair Across(Pair a, Pair b) {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, 1, 2);
#else
  return __builtin_shuffle(a, b, PairIndex{1, 2});
#endif
}

// Eight message bytes into a register of W words: the top word, XORed with
// the message, leaves the register through the eight tables. A register of
// more than one word is held as pairs of words (the spare word of an odd
// count beyond x^0), so that an entry is (W + 1) / 2 vector XORs.
template <unsigned W, bool Reflected, bool Turn>
size_t Steps8(uint64_t* reg, const uint64_t* tables, const uint8_t* msg, size_t len) {
  constexpr unsigned N = (W + 1) / 2, S = W == 1 ? 1 : 2 * N, First = Reflected ? S - W : 0;
  uint64_t p[2 * N] = {};
#pragma GCC unroll 8
  for (unsigned w = 0; w < W; ++w) p[First + w] = reg[w];
  Pair v[N];
#pragma GCC unroll 8
  for (unsigned k = 0; k < N; ++k) v[k] = Pair{p[2 * k], p[2 * k + 1]};
  uint64_t one = p[0];  // W == 1
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t c = Reflected ? LoadLe64(msg + i) : LoadBe64(msg + i);
    if (Turn) c = ReverseBytesBits(c);
    // Every word moves one place towards the top, which leaves.
    if constexpr (W == 1) {
      c ^= one;
      one = 0;
    } else if (Reflected) {
      c ^= v[N - 1][1];
#pragma GCC unroll 8
      for (unsigned k = N - 1; k > 0; --k) v[k] = Across(v[k - 1], v[k]);
      v[0] = Pair{0, v[0][0]};
    } else {
      c ^= v[0][0];
#pragma GCC unroll 8
      for (unsigned k = 0; k + 1 < N; ++k) v[k] = Across(v[k], v[k + 1]);
      v[N - 1] = Pair{v[N - 1][1], 0};
    }
    // The byte at position j of the step (j = 0 first) is bits 8j.. of a
    // reflected step, bits 56 - 8j.. of a plain one: take them from the low
    // end either way.
    const uint32_t half[2] = {uint32_t(c), uint32_t(c >> 32)};
#pragma GCC unroll 8
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned j = Reflected ? k : 7 - k;
      const unsigned shift = 8 * (k % 4);
      const unsigned b = k % 4 == 3 ? half[k / 4] >> 24 : (half[k / 4] >> shift) & 0xFF;
      const uint64_t* e = tables + j * 256 * S + size_t(b) * S;  // size_t: the offset folds into the address
      if constexpr (W == 1) {
        one ^= *e;
      } else {
#pragma GCC unroll 8
        for (unsigned n = 0; n < N; ++n) v[n] ^= reinterpret_cast<const Pair*>(e)[n];
      }
    }
  }
  if constexpr (W == 1) {
    reg[0] = one;
  } else {
#pragma GCC unroll 8
    for (unsigned k = 0; k < N; ++k) {
      p[2 * k] = v[k][0];
      p[2 * k + 1] = v[k][1];
    }
#pragma GCC unroll 8
    for (unsigned w = 0; w < W; ++w) reg[w] = p[First + w];
  }
  return i;
}

template <bool Reflected, bool Turn>
size_t StepsAll(unsigned words, uint64_t* reg, const uint64_t* tables, const uint8_t* msg, size_t len) {
  switch (words) {  // fixed word counts keep the register in registers
    case 1: return Steps8<1, Reflected, Turn>(reg, tables, msg, len);
    case 2: return Steps8<2, Reflected, Turn>(reg, tables, msg, len);
    case 3: return Steps8<3, Reflected, Turn>(reg, tables, msg, len);
    case 4: return Steps8<4, Reflected, Turn>(reg, tables, msg, len);
    case 5: return Steps8<5, Reflected, Turn>(reg, tables, msg, len);
    case 6: return Steps8<6, Reflected, Turn>(reg, tables, msg, len);
    case 7: return Steps8<7, Reflected, Turn>(reg, tables, msg, len);
    default: return Steps8<8, Reflected, Turn>(reg, tables, msg, len);
  }
}

}  // namespace

void Bch::Update(Register& r, const uint8_t* msg, size_t len, BitOrder in) const {
  if (!m_tables || !msg) return;
  // Bits are turned around only when they come in the other order than the
  // tables were built for.
  const bool turn = (in == kLsbFirst) != m_reflected;
  // A register shorter than 64 bits sits at the high end of its word when
  // plain and at the low end when reflected: either way the first eight
  // message bytes meet all of it.
  size_t i;
  if (m_reflected)
    i = turn ? StepsAll<true, true>(m_words, r.w, m_tables, msg, len)
             : StepsAll<true, false>(m_words, r.w, m_tables, msg, len);
  else
    i = turn ? StepsAll<false, true>(m_words, r.w, m_tables, msg, len)
             : StepsAll<false, false>(m_words, r.w, m_tables, msg, len);
  for (; i < len; ++i) Step1(r, turn ? ReverseBits(msg[i]) : msg[i]);
}

void Bch::Finish(const Register& reg, uint8_t* parity, BitOrder out) const {
  if (!m_tables || !parity) return;
  // Bytes of the register in MSB-first form, or of the reflected register in
  // LSB-first form: both read the same words in a plain order.
  const bool reflectedOut = out == kLsbFirst;
  Register turned;
  const uint64_t* r = reg.w;
  if (reflectedOut != m_reflected) {
    Reflect(reg.w, turned.w, m_words);
    r = turned.w;
  }
  // Plain: bytes from the top of word 0 down. Reflected: the coefficient of
  // x^(deg-1-p) is bit p counted from bit 0 of the last word up, so byte i
  // of the parity is byte i from there.
  const unsigned n = ParityBytes();
  for (unsigned i = 0, w = 0; i < n; ++w) {
    uint64_t v = reflectedOut ? r[m_words - 1 - w] : __builtin_bswap64(r[w]);  // first byte lowest
    if (n - i >= 8) {
      for (unsigned b = 0; b < 8; ++b) parity[i + b] = uint8_t(v >> (8 * b));
      i += 8;
    } else {
      for (; i < n; ++i, v >>= 8) parity[i] = uint8_t(v);
    }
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
