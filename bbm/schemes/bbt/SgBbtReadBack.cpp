#include "bbm/schemes/bbt/SgBbtReadBack.h"

#include <cstring>

#include "bbm/schemes/bbt/TwoBitTable.h"

void SgBbtReadBack::Start(uint8_t* scan, uint32_t blocks, uint32_t streamLimit) {
  m_scan = scan;
  m_blocks = blocks;
  m_limit = streamLimit;
  m_found = -1;
  std::memset(m_hdr_ok, 0, sizeof m_hdr_ok);
  // Every scan starts from nothing found: a power-down re-scan must not
  // keep a table of the scan before.
  std::memset(m_tbl_block, 0, sizeof m_tbl_block);
  if (m_scan) std::memset(m_scan, 0, blocks);
}

bool SgBbtReadBack::Where(int index, int* block, int* page) const {
  if (index < 0 || index >= kPages || m_blocks < 2) return false;
  *block = int(m_blocks - 1 - uint32_t(index) / 2);
  *page = index % 2;
  return true;
}

void SgBbtReadBack::Analyze(int index, uint16_t* const* pages, uint32_t words, uint16_t active) {
  if (index < 0 || index >= kPages || !pages || !m_scan || m_blocks < 2) return;
  static const uint8_t kSig[4] = {0x42, 0x42, 0x54, 0x00};
  const int copy = index / 2;
  for (int s = 0; s < 4; ++s) {
    const uint16_t* p = pages[s];
    if (!(active & (1u << s)) || !p || m_tbl_block[s] != 0) continue;
    if (index % 2 == 0) {
      bool sig = words >= 4;
      for (uint32_t k = 0; sig && k < 4; ++k) sig = (p[k] & 0xFFu) == kSig[k];
      m_hdr_ok[s][copy] = sig;
      continue;
    }
    if (!m_hdr_ok[s][copy]) continue;
    const uint32_t limit = m_limit < words ? m_limit : words;
    const uint32_t bytes = twobit::StreamBytes(m_blocks);
    const uint32_t own = m_blocks - 1 - uint32_t(copy);
    for (uint32_t j = 0; j < bytes && j < limit; ++j) {
      const uint32_t v = p[j] & 0xFFu;
      if (v == 0xFF) continue;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t b = 4 * j + k;
        // A table that lists the block it was read from is not believed
        // there; every other listed block, the top two included (a bad one
        // there is why a copy moved down), stays bad.
        if (b < m_blocks && b != own && ((v >> (2 * k)) & 3u) == 0) m_scan[b] = uint8_t(m_scan[b] | 1u << s);
      }
    }
    m_tbl_block[s] = own;
    m_found = index;
  }
}
