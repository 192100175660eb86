#include "bbm/schemes/mpf_ecc/UbiEcPage.h"

#include <cstring>

#include "bbm/ecc/Crc32.h"
#include "bbm/schemes/mpf_ecc/UbiBch.h"

namespace ubi_ec {
namespace {

void PutBE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void ReverseGroups(uint8_t* p, uint32_t n) {
  for (uint32_t k = 0; k + 4 <= n; k += 4) {
    uint8_t t = p[k];
    p[k] = p[k + 3];
    p[k + 3] = t;
    t = p[k + 1];
    p[k + 1] = p[k + 2];
    p[k + 2] = t;
  }
}

}  // namespace

// The shared CRC ends with a complement; the UBI one does not.
uint32_t HeaderCrc(const uint8_t* data, uint32_t n) { return ~Crc32(data, n); }

bool Build(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, const uint8_t seq[4], Layout layout, Ecc ecc,
           bool swap16) {
  if (mainBytes < 64) return false;
  std::memset(page, 0xFF, mainBytes + spareBytes);
  // Published layout, big-endian: magic, version 1 + 3 pad, 64-bit erase
  // counter 0, VID header offset, data offset, image sequence (as read),
  // 32 pad bytes, CRC of bytes 0..59.
  uint8_t h[64] = {};
  PutBE(h + 0, kMagic);
  h[4] = 1;
  PutBE(h + 16, kVidHdrOffset);
  PutBE(h + 20, kDataOffset);
  // The sequence bytes are stored as read: in the reversed-groups layout
  // the CRC sees them turned back.
  const bool rev = layout == Layout::kReversedGroups;
  for (int k = 0; k < 4; ++k) h[24 + k] = seq[rev ? 3 - k : k];
  PutBE(h + 60, HeaderCrc(h, 60));
  if (rev) ReverseGroups(h, 64);
  std::memcpy(page, h, 64);
  uint8_t* spare = page + mainBytes;
  const bool fits = ecc == Ecc::kBch4 ? ubi_ecc::Bch4Spare(page, mainBytes, spare, spareBytes)
                                      : ubi_ecc::Bch8Spare(page, mainBytes, spare, spareBytes);
  if (!fits) return false;
  if (swap16)
    for (uint32_t k = 0; k + 1 < mainBytes + spareBytes; k += 2) {
      const uint8_t t = page[k];
      page[k] = page[k + 1];
      page[k + 1] = t;
    }
  return true;
}

}  // namespace ubi_ec
