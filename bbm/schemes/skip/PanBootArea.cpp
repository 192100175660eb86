#include "bbm/schemes/skip/PanBootArea.h"

#include <new>

namespace {
const char* const kFile = BB_SRC_FILE;

struct BootGeometry {
  uint32_t pageWords, pagesPerBlock, bootBlocks, reserveBlocks;
};
// Searched in this order; the first row matching (main-area words, pages a
// block) gives N and R.
const BootGeometry findNumBootBlocks[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};
}  // namespace

PanBootArea::PanBootArea(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
  const BootGeometry* row = nullptr;
  for (const BootGeometry& g : findNumBootBlocks)
    if (g.pageWords == m_page_size && g.pagesPerBlock == m_pages_per_blk) {
      row = &g;
      break;
    }
  if (!row) BBRaise(40, __LINE__, kFile, "Device with these parameters is not found in table");
  m_boot_blocks = row->bootBlocks;
  m_boot_rsv = row->reserveBlocks;
  for (int k = 0; k < kDuts; ++k) {
    m_boot_map_p[k] = new (std::nothrow) uint32_t[m_boot_blocks];
    if (!m_boot_map_p[k]) {
      FreeMaps();
      BBRaise(545, __LINE__, kFile, "Not enough memory for the block maps (%u entries)", m_boot_blocks);
    }
    Identity(k);
  }
}

PanBootArea::~PanBootArea() { FreeMaps(); }

void PanBootArea::FreeMaps() {
  for (auto& map : m_boot_map_p) {
    delete[] map;
    map = nullptr;
  }
}

void PanBootArea::Identity(int dut) {
  for (uint32_t j = 0; j < m_boot_blocks; ++j) m_boot_map_p[dut][j] = j;
}

void PanBootArea::DeselectFromReserve() {
  if (m_boot_blocks > m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "Boot area of %u blocks exceeds device size (%u blocks).", m_boot_blocks,
            m_dev_blocks);
  for (uint32_t b = DataBlocks(); b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  m_flashapi_p->BlockEnableCommit();
}

bool PanBootArea::BuildMap(int dut) {
  Identity(dut);
  uint32_t* map = m_boot_map_p[dut];
  const uint32_t d = DataBlocks();
  const uint32_t n = m_bad_blk_listed[dut];
  const BB_LIST_ENTRY* list = m_bad_blk_list[dut];
  for (uint32_t l = 0; l < n; ++l) {
    const uint32_t j = list[l].block;
    if (j >= d) continue;
    // The (l + 1)-th good block counted down from N - 1; the list is
    // ascending, so l bad data blocks lie below j.
    int64_t c = int64_t(m_boot_blocks) - 1 - l;
    for (uint32_t x = n; x-- > 0;)
      if (list[x].block >= c && list[x].block < m_boot_blocks) --c;
    if (c < int64_t(d)) {
      Identity(dut);
      return false;
    }
    map[j] = uint32_t(c);
  }
  return true;
}

void PanBootArea::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical >= m_boot_blocks) BBRaise(40, __LINE__, kFile, nullptr);
  for (int k = 0; k < kDuts; ++k) phys[k] = m_boot_map_p[k][logical];
}
