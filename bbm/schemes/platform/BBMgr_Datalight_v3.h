// "Datalight FlashFX Pro 3.0": bad user blocks replaced from the reserved
// block area at the device end, two copies of the block-map page there.
// Base of the 4.1 schemes.
#pragma once
#include "bbm/schemes/platform/FlashFxBmp.h"

class BBMgrDatalight_v3 : public FlashFxBmpBase {
 public:
  BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS) : FlashFxBmpBase(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgrDatalight_v3() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrDatalight_v3>(params); }

  int BMPBufferGenerate() override;  // 44
  // Slot 45: socket s's reserve map and replacement words; the physical
  // block of the upper BMP copy, kNoBmpPair when the RBA has no two
  // adjacent free blocks (nothing replaced then).
  virtual uint32_t BlockMapGenerate(int socket, uint32_t* map, bool fromTop);

  static constexpr uint32_t kNoBmpPair = 0xFFFFFFFFu;

 protected:
  bool MapSocket(int s, uint32_t* map, const char** why) override;
 public:

  // The SmartMedia-style Hamming code of a 512-byte sector as one word:
  // bits 0-5 the inverted column parities, bits 6 + 2k and 7 + 2k the
  // inverted line parities of index bit k clear and set (k = 0..8), bits
  // 24-31 what the code's 32-bit interleave leaves there.
  static uint32_t DclEccGenerate(const uint8_t* data, uint32_t length);
};
