// The QMP-16 partition model (BBMgr_QualcommMPF) without its special
// bad-block-mark array, for the partition schemes that add pages or on-chip
// ECC states of their own. On top of the model:
//  - a partition ending at the device size is refused when the job is set
//    up, not at power-up;
//  - a socket short of good blocks leaves its overflowing logical blocks
//    unmapped instead of writing into the next partition;
//  - an unmapped block translates to a block on the device and gets no data
//    on that socket, so nothing lands outside its partition.
#pragma once
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

class BBMgr_QmpPlain : public BBMgr_QualcommMPF {
 public:
  // Each scheme on it is a class of its own on the model's code: its
  // destructor line alone.
  BBMgr_QmpPlain(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) { m_dtor_text = nullptr; }

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int HasSpecialBBmark() override { return 0; }
  uint16_t* GetSpecialBBmark() override { return nullptr; }

 protected:
  void CheckTable() override;
  void CheckPageSize() override {}
  void BuildMarkArray() override {}
  void MapPartition(int dut, uint32_t i) override;
  // Turns a shared page answer (mode 0) into per-socket buffers, NULL for a
  // socket on which `block` has no physical block.
  void DropUnmapped(uint32_t block, DATA_MODE_E& mode, uint8_t** data);
  bool Mapped(int dut, uint32_t logical) {
    return logical < m_dev_blocks && Map(dut) && Map(dut)[logical] < m_dev_blocks;
  }
  // Pages laid out for 2048 + 64 bytes on an 8-bit bus only (553 otherwise).
  void RequirePage2k(uint16_t line, const char* file);
  // 553 for a used partition whose End is the device size (one past its last block).
  void RefuseEndAtDevice();
};
