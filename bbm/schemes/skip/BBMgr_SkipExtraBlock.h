// Skipping with one logical block more than the image's share of the device.
// The extra block needs a good block of its own: one block beyond the
// bad-block maximum is kept free for it, so a socket with the maximum of
// bad blocks still holds every block.
#pragma once
#include "bbm/BBMgr_Skip.h"

class BBMgr_SkipExtraBlock : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;

  uint32_t NumBlocksProgGet() override {
    uint32_t room = m_dev_blocks - m_blk_bad_max - 1;
    return (m_img_blocks < room ? m_img_blocks : room) + 1;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // Slot 45: swaps the bytes of each pair whose first byte lies below length
  // (an odd length takes the byte after it along).
  virtual void SwapBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 2) {
      uint8_t t = buffer[i];
      buffer[i] = buffer[i + 1];
      buffer[i + 1] = t;
    }
  }
};
