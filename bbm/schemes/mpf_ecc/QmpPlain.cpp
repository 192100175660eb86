#include "bbm/schemes/mpf_ecc/QmpPlain.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

void BBMgr_QmpPlain::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (!m_blk_map.Translate(logical, phys)) BBRaise(40, __LINE__, kFile, nullptr);
  // No physical block: the socket gets no data for it (PageDataGet), and
  // its own number keeps the address on the device.
  for (int k = 0; k < kDuts; ++k)
    if (phys[k] >= m_dev_blocks) phys[k] = logical;
}

void BBMgr_QmpPlain::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                 ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  DropUnmapped(block, mode, data);
}

void BBMgr_QmpPlain::DropUnmapped(uint32_t block, DATA_MODE_E& mode, uint8_t** data) {
  bool all = true;
  for (int k = 0; k < kDuts; ++k) all = all && Mapped(k, block);
  if (all) return;
  if (mode == DATA_MODE_E(0))
    for (int k = 1; k < kDuts; ++k) data[k] = data[0];
  mode = DATA_MODE_E(1);
  for (int k = 0; k < kDuts; ++k)
    if (!Mapped(k, block)) data[k] = nullptr;
}

void BBMgr_QmpPlain::CheckTable() {
  BBMgr_QualcommMPF::CheckTable();
  RefuseEndAtDevice();
}

void BBMgr_QmpPlain::RefuseEndAtDevice() {
  for (uint32_t i = 0; i < m_num_parts; ++i)
    if (m_parts[i].Used() && m_parts[i].end >= m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
}

void BBMgr_QmpPlain::MapPartition(int dut, uint32_t i) { MapRunInside(dut, m_parts[i].start, m_parts[i].end); }

void BBMgr_QmpPlain::RequirePage2k(uint16_t line, const char* file) {
  if (m_dev_word_size != 1 || m_mainarea_sz_bytes != 2048 || m_spare_size != 64)
    BBRaise(553, line, file, "Page layout needs 2048 + 64 bytes on an 8-bit bus (device has %u + %u bytes, %u-bit bus)",
            m_mainarea_sz_bytes, m_spare_size * m_dev_word_size, m_dev_width);
}
