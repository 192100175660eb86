#include "bbm/schemes/rba/RbaCodes.h"

#include <cstring>

#include "bbm/EccGen3.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BinaryGaloisField.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"

// Both forms are an existing code rotated: on bytes the stored EccGen3, on
// words the word-index code of ECC_GenM, which reads high byte first, over
// the sector with its byte pairs exchanged.
void AdiEcc(const uint8_t* sector, uint32_t wordBytes, uint8_t* code) {
  uint8_t e[3];
  if (wordBytes == 2) {
    uint8_t swapped[512];
    for (uint32_t i = 0; i < 512; i += 2) {
      swapped[i] = sector[i + 1];
      swapped[i + 1] = sector[i];
    }
    ECC_GenM(swapped, e);
  } else {
    EccGen3(sector, true);
    std::memcpy(e, ecc_gen, 3);
  }
  code[0] = static_cast<uint8_t>((e[1] & 0x0F) << 4 | e[0] >> 4);
  code[1] = static_cast<uint8_t>((e[2] & 0x0F) << 4 | e[1] >> 4);
  code[2] = static_cast<uint8_t>((e[0] & 0x0F) << 4 | e[2] >> 4);
}

void PiaGetEcc(const uint8_t* sector, uint8_t* code) {
  EccGen3(sector, true);
  std::memcpy(code, ecc_gen, 3);
  uint8_t x = 0;
  for (uint32_t i = 0; i < 512; ++i) x ^= sector[i];
  x ^= x >> 4;
  x ^= x >> 2;
  x ^= x >> 1;
  code[3] = (x & 1u) ? 0xA0 : 0xF0;
}

namespace {

// A binary remainder code of a generator held as a 64-bit value (bit i the
// coefficient of x^i), tables built on first use.
class Lfsr64 {
 public:
  Lfsr64(uint64_t g, unsigned deg) : m_g(g), m_deg(deg) {
    uint8_t c[65];
    for (unsigned i = 0; i <= deg; ++i) c[i] = static_cast<uint8_t>((g >> i) & 1u);
    m_bch.Init(c, deg, Bch::kMsbFirst);
  }
  // x^deg d(x) mod g(x) as an integer, over the message bytes, MSB first.
  uint64_t Remainder(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) const {
    Bch::Register r;
    m_bch.Begin(r);
    m_bch.Update(r, a, na, Bch::kMsbFirst);
    m_bch.Update(r, b, nb, Bch::kMsbFirst);
    uint8_t p[8] = {};
    m_bch.Finish(r, p, Bch::kMsbFirst);
    uint64_t v = 0;
    for (unsigned i = 0; i < m_bch.ParityBytes(); ++i) v = v << 8 | p[i];
    return v >> (8 * m_bch.ParityBytes() - m_deg);  // left-aligned in its bytes
  }
  // v * x^k mod g(x).
  uint64_t Shift(uint64_t v, unsigned k) const {
    for (unsigned i = 0; i < k; ++i) {
      v <<= 1;
      if (v >> m_deg & 1u) v ^= m_g;
    }
    return v;
  }

 private:
  uint64_t m_g;
  unsigned m_deg;
  Bch m_bch;
};

void PutBe56(uint64_t v, uint8_t* out) {
  for (int i = 0; i < 7; ++i) out[i] = static_cast<uint8_t>(v >> (48 - 8 * i));
}

const uint8_t kNineFF[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

void RbaBch14(const uint8_t* main512, const uint8_t* spare9, uint8_t* ecc7) {
  // alpha, alpha^3, alpha^5, alpha^7 over x^14 + x^12 + x^11 + x + 1.
  static const Lfsr64 code(0x1B98B3A06375B75ull, 56);
  PutBe56(code.Remainder(main512, 512, spare9, 9), ecc7);
}

void RbaBch13(const uint8_t* main512, uint8_t* ecc7) {
  // alpha, alpha^3, alpha^5, alpha^7 over x^13 + x^4 + x^3 + x + 1; the
  // encoder runs four zero bits past the message.
  static const Lfsr64 code(0x14523043AB86ABull, 52);
  PutBe56(code.Shift(code.Remainder(main512, 512, kNineFF, 9), 4), ecc7);
}

void PocketMoryBch(const uint8_t* data, size_t length, uint8_t* parity7) {
  static const Lfsr64 code(0x3CF650C4FC8BFDull, 53);
  PutBe56(code.Remainder(data, length, nullptr, 0) << 3, parity7);
}

void PocketMoryEncMult(uint8_t x, uint8_t* t7) { PocketMoryBch(&x, 1, t7); }

void RbaRs10Sector(uint8_t* sector528) {
  static const BinaryGaloisField gf(10, 0x409, 2);  // x^10 + x^3 + 1
  static const ReedSolomonEncoder rs(gf, 8, 1);     // (x - alpha) .. (x - alpha^8)
  // 518 symbols: data and spare 0 .. 5 as 16-bit little-endian words, high
  // byte first.
  uint8_t msg[518];
  for (uint32_t i = 0; i < 518; i += 2) {
    msg[i] = sector528[i + 1];
    msg[i + 1] = sector528[i];
  }
  uint16_t r[8];
  rs.Encode(msg, sizeof msg, r);
  // R7 .. R0, ten bits each, MSB first, as five 16-bit words, low byte first.
  uint64_t hi = 0;  // the first 64 bits
  uint32_t lo = 0;  // the last 16
  for (int k = 7; k >= 0; --k) {
    hi = hi << 10 | (lo >> 6);
    lo = ((lo << 10) | r[k]) & 0xFFFFu;
  }
  uint16_t w[5];
  for (int j = 0; j < 4; ++j) w[j] = static_cast<uint16_t>(hi >> (48 - 16 * j));
  w[4] = static_cast<uint16_t>(lo);
  uint8_t* s = sector528 + 512;
  for (int j = 0; j < 5; ++j) {
    s[6 + 2 * j] = static_cast<uint8_t>(w[j]);
    s[7 + 2 * j] = static_cast<uint8_t>(w[j] >> 8);
  }
}
