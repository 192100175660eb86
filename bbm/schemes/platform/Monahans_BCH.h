// Boot-ROM codes of PXA3xx ("Monahans") style boot ROMs: the 6-byte Hamming
// code of a 512-byte sector, the two 3-byte Atmel-style codes of its halves,
// and the BCH code over GF(2^15) correcting 16 bits in 2080 bytes. Pure
// functions of their input; the BCH tables are built once.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/ecc/Bch.h"

// Two interleaved 22-bit Hamming codes over the even and the odd bits of the
// sector's 256 16-bit words. mode 1: words are little-endian byte pairs (x8
// devices); mode 2: high byte first (x16 page buffers).
void ECC_Monahans_6BYTE(const unsigned char* sector, unsigned char* ecc, unsigned char mode);

// The inverted 22-bit code of 256 bytes in the Atmel layout, code[0..2].
void Compute256(const unsigned char* data, unsigned char* code);

// Compute256 of each half with the bytes of every pair exchanged, ecc[0..5].
void ECC_Monahans_2_3BByte(const unsigned char* sector, unsigned char* ecc);

// The 30 parity bytes of 2080 data bytes (ecc[0]'s top bit the coefficient
// of x^0).
void CalBootRomEcc(const unsigned char* data, unsigned char* ecc);

class BCH;
// The code of CalBootRomEcc, built on the first call: schemes call it at
// Initialize so that no page waits for the generator.
const BCH& BootRomBch();

// The BCH code of CalBootRomEcc: GF(2^15) on x^15 + x + 1, field elements
// in exponent form (kZero standing for 0), the generator of degree 240 as
// the product of (x + alpha^r) over the cyclotomic cosets of alpha^1 ..
// alpha^32. Built once; the per-page work runs on a table-driven encoder.
class BCH {
 public:
  static constexpr int kFieldSize = 32768;
  static constexpr int kZero = 32767;
  static constexpr int kGenDegree = 240;
  static constexpr int kDataBytes = 2080;
  static constexpr int kMessageBits = 8 * kDataBytes + kGenDegree;  // 16880
  static const int pp[16];  // x^15 + x + 1, highest degree first

  BCH();
  BCH(const BCH&) = delete;
  BCH& operator=(const BCH&) = delete;

  int multiply(int a, int b) const;
  int add(int a, int b) const;
  // out has degA + degB + 1 coefficients, exponent form.
  void polyMult(int* a, int degA, int* b, int degB, int* out) const;
  // rem[0 .. genDegree - 1] = poly mod gen over GF(2), one bit a step.
  void findRemainderGF2(const int* poly, int degree, const int* gen, int genDegree, int* rem) const;
  // message: kMessageBits coefficients; its low 240 are zeroed and parity
  // gets the remainder.
  void encode(int* message, int* parity) const;

  const std::vector<int>& GenPoly() const { return m_genpoly; }
  const Bch& Encoder() const { return m_encoder; }

 private:
  std::vector<int> m_exp2int;  // alpha^i, i = 0 .. 32766; entry kZero is 0
  std::vector<int> m_int2exp;  // exponent of each field value (that of 0 is kZero)
  std::vector<int> m_genpoly;  // 241 coefficients, 0 or 1, constant first
  Bch m_encoder;
};
