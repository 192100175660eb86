#include "bbm/schemes/bbt/ecc/NfcHamming.h"

#include "bbm/EccGen3.h"

namespace nfcham {

void parity_code(char byte, int* bits) {
  const unsigned v = static_cast<unsigned char>(byte);
  int x = 0;
  for (int k = 0; k < 8; ++k) {
    bits[k] = int((v >> k) & 1u);
    x ^= bits[k];
  }
  bits[8] = x;
}

int make_ecc_512byte(const unsigned char* data) {
  // The shared core gives the even parities: bit n LPn (n = 0..17), bit
  // 18 + n CPn. Here every parity starts at 1 and the pair of index bit 0
  // goes to the top.
  const uint32_t raw = EccParity512(data);
  const uint32_t code = ((raw >> 2) & 0xFFFFu) | ((raw >> 18) & 0x3Fu) << 16 | (raw & 3u) << 22;
  return int(code ^ 0xFFFFFFu);
}

int make_ecc_3byte(const unsigned char* data) {
  int cp[6] = {1, 1, 1, 1, 1, 1}, lp[4] = {1, 1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    int b[9];
    parity_code(char(data[i]), b);
    cp[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
    cp[1] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
    cp[2] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
    cp[3] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
    cp[4] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
    cp[5] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
    lp[(i & 1) ? 1 : 0] ^= b[8];
    lp[(i & 2) ? 3 : 2] ^= b[8];
  }
  int code = lp[2] | lp[3] << 1 | lp[0] << 8 | lp[1] << 9;
  for (int k = 0; k < 6; ++k) code |= cp[k] << (2 + k);
  return code;
}

void StoreSectorCode(const unsigned char* data, const unsigned char* spare, uint8_t* out5) {
  // Stored least significant byte first.
  const uint32_t e = uint32_t(make_ecc_512byte(data));
  const uint32_t s = uint32_t(make_ecc_3byte(spare));
  out5[0] = uint8_t(e);
  out5[1] = uint8_t(e >> 8);
  out5[2] = uint8_t(e >> 16);
  out5[3] = uint8_t(s);
  out5[4] = uint8_t(s >> 8);
}

}  // namespace nfcham
