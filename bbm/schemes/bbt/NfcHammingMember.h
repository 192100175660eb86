// What the two frame members with the i.MX NFC Hamming spare code share: the
// table page of one coded sector, stream bytes 0 .. P - 1 (P = main-area bus
// words / 4), "Bbt0"/"1tbB", 01, FF at P .. P + 5, the 3-byte code of page
// bytes 0..511 at P + 6 .. P + 8 and the 2-byte code of P .. P + 2 at
// P + 9, P + 10, both least significant byte first; no "BBT Enabled"
// setting, and a debug level of 0 until the job sets one.
#pragma once
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "bbm/schemes/bbt/ecc/NfcHamming.h"

class NfcHammingMember : public GmpfNfcFrame {
 public:
  // The level is 0 until a job sets one.
  NfcHammingMember(BB_SCHEME_CTOR_PARAMS) : GmpfNfcFrame(BB_SCHEME_CTOR_ARGS) { m_debug_level = 0; }

 protected:
  // P of an 8-bit bus with 2048-byte pages; a 16-bit bus halves it.
  uint32_t P() const { return m_dev_word_size == 2 ? 256 : 512; }
  // The members' common record: stream of 4P blocks; one table-area block
  // (main copy), programmed first, read back, pages 1.. from the image, byte
  // pairs of a x16 page exchanged before the code.
  static Member HammingRow(BBSource src, const char* buildLine, uint32_t p) {
    Member m = Row(src, buildLine, {2112, p, 0, 0, 4 * p}, 512, p + 6, 5);
    m.bbtSetting = false;
    m.tableAreaBlocks = 1;
    m.preProgBlocks = 1;
    m.readBack = true;
    m.swapBeforeCode = true;
    m.lines = Member::kHammingLines;
    m.markOffsetText = false;
    return m;
  }
  void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const override {
    nfcham::StoreSectorCode(page + offset, page + offset + P(), out);
  }
  uint32_t CodedSectors() const override { return 1; }
  // Keeps the last level when the setting is absent.
  uint32_t DebugLevelRead() override {
    uint32_t level = m_debug_level;
    m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &level);
    return level;
  }
};
