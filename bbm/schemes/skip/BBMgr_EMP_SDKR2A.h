// "EMP File System for SDKR2A": the skip placement; blocks 0 (MBBS) and 1
// (IFBS) must be good; its own bad-block mark in spare words 0, 1 and 5.
#pragma once
#include "bbm/schemes/skip/SkipFamily.h"

class BBMgr_EMP_SDKR2A : public BBSkipCopy {
 public:
  BBMgr_EMP_SDKR2A(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_EMP_SDKR2A() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_EMP_SDKR2A>(params); }

  void Initialize() override;
  int BadBlocksReadNotify() override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

  // The inverted 3-byte Hamming code of 512 bytes the target's file system
  // keeps (the code of EccGen_S).
  static void LLCalculateECC512(const uint8_t* data, uint8_t* ecc);
  // Exchanges the bytes of each pair in place; an odd last byte stays.
  static void SwapBuff(uint8_t* buffer, uint32_t length);

 private:
  uint16_t* m_special_bbmark_p = nullptr;
};
