// The UBI erase-counter header page the UBI schemes build for the blocks of a
// UBI partition that the image does not fill.
#pragma once
#include <cstdint>

namespace ubi_ec {

enum class Layout : uint8_t {
  kBigEndian,       // the published layout
  kReversedGroups,  // every 32-bit word least significant byte first
};
enum class Ecc : uint8_t { kBch4, kBch8 };

constexpr uint32_t kMagic = 0x55424923u;  // "UBI#"
constexpr uint32_t kVidHdrOffset = 0x800;
constexpr uint32_t kDataOffset = 0x1000;

// The UBI header CRC: reflected 0xEDB88320, initial 0xFFFFFFFF, no final
// complement.
uint32_t HeaderCrc(const uint8_t* data, uint32_t n);

// Fills page (mainBytes + spareBytes) with 0xFF, writes the 64-byte header
// carrying the image sequence bytes `seq` as read, the spare ECC of each
// sector over the finished main area, and on a 16-bit bus exchanges the two
// bytes of every pair. False when the ECC placement does not fit the spare.
bool Build(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, const uint8_t seq[4], Layout layout, Ecc ecc,
           bool swap16);

}  // namespace ubi_ec
