// "Skip Bad Blocks": each socket's image blocks go onto that socket's good
// blocks in order. Base of most skip and partition schemes.
#pragma once
#include "bbm/BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
 public:
  BBMgr_Skip(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip>(params); }

  // Calls the three-argument form (through the table) with start 0.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  // Slot 44: the skip translation from `start` on. Listed blocks below start
  // are not skipped. A result at or beyond the device's block count raises
  // 40 on any socket, active or not.
  virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t start);
};
