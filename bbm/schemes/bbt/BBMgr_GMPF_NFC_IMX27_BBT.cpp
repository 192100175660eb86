// "Generic MPF IMX27 BBT": the NFC Hamming member that builds both copies
// itself. Every partition is skip-mapped; the main copy (logical N - 1) and
// the mirror (N - 2) go to the highest good blocks of the last four, which
// the partitions leave free; both are programmed before all other blocks,
// their pages 1.. left unwritten. The read-back takes the mirror where no main copy
// was met first and stops once every active DUT has a table.
#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "bbm/schemes/bbt/NfcHammingMember.h"
#include "platform/ose.h"

class BBMgr_GMPF_NFC_IMX27_BBT : public NfcHammingMember {
 public:
  using NfcHammingMember::NfcHammingMember;
  ~BBMgr_GMPF_NFC_IMX27_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX27_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_NFC_IMX27_BBT>(p); }

  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override {
    // Index 0 the main copy, 1 the mirror.
    if (index > 1) BBRaise(552, __LINE__, BB_SRC_FILE, "Wrong Block # Passed In");
    const uint32_t b = m_dev_blocks - 1 - index;
    BlockNumTranslate(b, phys);
    Log("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %u ", b);
    return b;
  }
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override {
    if (!GmpfNfcFrame::BB_TableAnalyzeResult(index, pages)) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = 0; s < kDuts; ++s)
      if ((active & (1u << s)) && m_tbl_block[s] == 0) return 1;
    return 0;
  }

 protected:
  const Member& Config() const override {
    static const Member x8 = Make(512), x16 = Make(256);
    return P() == 512 ? x8 : x16;
  }

 private:
  static Member Make(uint32_t p) {
    Member m = HammingRow(BB_SOURCE, "BBMgr_GMPF_NFC_IMX27_BBT was built on %s %s", p);
    m.tableAreaBlocks = 2;
    m.preProgBlocks = 2;
    m.erasedTablePages = true;
    m.unwrittenTablePages = true;
    m.mapListing = false;
    m.reservedTail = true;
    m.acceptMirror = true;
    return m;
  }
};

BB_SCHEME_REGISTER("Generic MPF IMX27 BBT", 0x10E, BBMgr_GMPF_NFC_IMX27_BBT::Construct);
