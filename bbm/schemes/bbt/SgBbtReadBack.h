// The power-up read-back of the SG "BBT" tables: page 0 (header) and page 1
// (map) of device blocks N - 1 and N - 2 of every active socket, as StdNand
// hands them over (one 16-bit element per bus byte, the byte in the low
// half). A socket's table is the first copy whose header carries "BBT" 00
// followed by its map page; its 00 entries are the socket's bad blocks,
// except one for the block the table itself was read from.
#pragma once
#include <cstdint>

class SgBbtReadBack {
 public:
  static constexpr int kPages = 4;  // H of N - 1, M of N - 1, H of N - 2, M of N - 2

  // A new scan over `scan` (blocks bytes, cleared here; bit s = DUT s lists
  // the block bad), map bytes below `streamLimit` only.
  void Start(uint8_t* scan, uint32_t blocks, uint32_t streamLimit);
  // Device block and page of read-back page `index`; false past the last.
  bool Where(int index, int* block, int* page) const;
  // Read-back page `index` of the DUTs in `active` (null pages passed
  // over), `words` elements each.
  void Analyze(int index, uint16_t* const* pages, uint32_t words, uint16_t active);
  // Page index (1 or 3) of the last table taken; -1 when no socket had one.
  int FoundIndex() const { return m_found; }
  // The block a DUT's table came from (N - 1 or N - 2); 0 for none.
  uint32_t TableBlock(int dut) const { return m_tbl_block[dut]; }

 private:
  uint8_t* m_scan = nullptr;
  uint32_t m_blocks = 0;
  uint32_t m_limit = 0;
  int m_found = -1;
  bool m_hdr_ok[4][2] = {};
  uint32_t m_tbl_block[4] = {};
};
