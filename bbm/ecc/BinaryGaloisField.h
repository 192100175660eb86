// The binary extension field GF(2^m), elements as polynomials over GF(2) in
// the low m bits of an integer (bit k the coefficient of x^k). Power and
// logarithm tables are built once by the constructor; the per-symbol
// operations are table look-ups.
#pragma once
#include <cstdint>
#include <vector>

class BinaryGaloisField {
 public:
  static constexpr unsigned kMinDegree = 2;
  static constexpr unsigned kMaxDegree = 16;

  // The primitive polynomial used for degree m (2 .. 16), 0 for any other m.
  static uint32_t PrimitivePolynomial(unsigned m);

  // GF(2^m) over the table's polynomial for m, generator x (alpha = 2).
  explicit BinaryGaloisField(unsigned m);
  // GF(2^m) over polynomial `poly` (degree m, bit m set) with generator alpha.
  // A degree outside 2 .. 16 or a polynomial of another degree gives an
  // empty field (Valid() false, Size() 0).
  BinaryGaloisField(unsigned m, uint32_t poly, uint32_t alpha);

  // True when the field was built and alpha generates every non-zero element
  // (the polynomial is primitive and alpha a primitive element): only then
  // are the power and log tables a one-to-one map.
  bool Valid() const { return m_primitive; }
  unsigned Degree() const { return m_m; }
  uint32_t Poly() const { return m_poly; }
  uint32_t Alpha() const { return m_alpha; }
  uint32_t Size() const { return m_size; }  // 2^m

  // Carry-less product of the low 16 bits of a with b, reduced modulo the
  // field polynomial. Table look-up for field elements of a valid field,
  // long division otherwise; both give the same value.
  uint32_t Multiply(uint32_t a, uint32_t b) const;
  // alpha^(i mod (2^m - 1)).
  uint32_t AlphaFromIndex(uint32_t i) const;
  // The i with alpha^i = v (0 <= i < 2^m - 1); v must be a non-zero field
  // element of a valid field (0 answers 0).
  uint32_t IndexFromAlpha(uint32_t v) const;
  // Multiplicative inverse of a non-zero element of a valid field (0 answers 0).
  uint32_t Inverse(uint32_t v) const;
  // Degree of v as a polynomial: index of its highest set bit, 0 for 0 and 1.
  static unsigned Order(uint64_t v);

 private:
  uint32_t MultiplySlow(uint32_t a, uint32_t b) const;
  uint32_t Reduce(uint64_t v) const;

  uint32_t m_poly = 0;
  uint32_t m_alpha = 0;
  uint32_t m_size = 0;
  unsigned m_m = 0;
  bool m_primitive = false;
  std::vector<uint16_t> m_pow;  // alpha^i, i = 0 .. 2^m - 1 (the last is 1 again)
  std::vector<uint16_t> m_log;  // log of each non-zero element; entry 0 unused
};
