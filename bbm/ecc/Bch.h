// Binary BCH (and any other polynomial-remainder) parity:
//   parity(x) = (message(x) * x^deg) mod g(x)
// over GF(2), for a generator g of degree 8 .. kMaxDegree given by its
// coefficients. The first message bit fed is the coefficient of the highest
// power. Table-driven, eight message bytes a step; the tables are built once
// per code by Init and only read afterwards. Endian-neutral and
// alignment-free: bytes in, bytes out.
#pragma once
#include <cstddef>
#include <cstdint>

class Bch {
 public:
  static constexpr unsigned kMaxDegree = 512;
  static constexpr unsigned kMaxParityBytes = kMaxDegree / 8;

  // Order of the bits within each byte, on the message and on the parity.
  enum BitOrder : uint8_t {
    kMsbFirst = 0,  // bit 7 first
    kLsbFirst = 1,  // bit 0 first
  };

  Bch() = default;
  ~Bch();
  Bch(const Bch&) = delete;
  Bch& operator=(const Bch&) = delete;

  // Builds the tables of g(x) = sum g[i] x^i, i = 0 .. deg (g[i] 0 or 1,
  // constant first; g[deg] and g[0] must be 1). `feed` is the bit order the
  // messages will come in: either order works, that one without turning
  // bits around. False, and no code, for a degree outside 8 .. kMaxDegree,
  // a bad coefficient or no memory.
  bool Init(const uint8_t* g, unsigned deg, BitOrder feed = kMsbFirst);
  void Release();
  bool Ready() const { return m_tables != nullptr; }
  unsigned Degree() const { return m_deg; }
  unsigned ParityBytes() const { return (m_deg + 7) / 8; }

  // Streaming form: Begin, Update any number of times, Finish. The register
  // is the code's own: its layout follows the code's feed order.
  struct Register {
    uint64_t w[kMaxDegree / 64];
  };
  void Begin(Register& r) const;
  void Update(Register& r, const uint8_t* msg, size_t len, BitOrder in) const;
  // ParityBytes() bytes: the coefficient of x^(deg-1) first. When deg is not
  // a multiple of 8 the unused bits of the last byte are 0.
  void Finish(const Register& r, uint8_t* parity, BitOrder out) const;

  // One message at once.
  void Encode(const uint8_t* msg, size_t len, BitOrder in, uint8_t* parity, BitOrder out) const;

  // The narrow-sense generator of a t-error-correcting code over GF(2^m),
  // m = 2 .. 16, built on the primitive polynomial `prim` (bit m set, bit k
  // the coefficient of x^k): the product of the distinct minimal polynomials
  // of alpha^1 .. alpha^2t. Writes its deg + 1 coefficients, constant first,
  // to g (room for `cap` entries) and returns deg; 0 when m, prim or t is out
  // of range or the product would not fit in cap.
  static unsigned BuildGenerator(unsigned m, uint32_t prim, unsigned t, uint8_t* g, unsigned cap);

 private:
  void Step1(Register& r, uint8_t byte) const;

  // Words of an entry: m_words rounded up to a whole pair, one word alone.
  static unsigned Stride(unsigned words) { return words == 1 ? 1 : (words + 1) & ~1u; }

  void* m_block = nullptr;       // the tables' allocation
  uint64_t* m_tables = nullptr;  // 8 tables x 256 entries x Stride(m_words), 16-byte aligned
  unsigned m_deg = 0;
  unsigned m_words = 0;
  bool m_reflected = false;  // register and tables bit-reversed: LSB-first feed
};
