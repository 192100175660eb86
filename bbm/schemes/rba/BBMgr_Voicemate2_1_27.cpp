// "Voicemate2" (0x41): layout 1.27. Regions (D blocks, L language regions
// from "Voicemate2 - language cnt", 4 or 5): 0 alone, 1-64, 65 on the first
// good block G, seven file pairs, two runs of four, 88-128 all on block
// 128, 129-384, 385-448, 449 .. D - 398L - 1, then the L language regions
// up to the device's end. Image blocks 80 and 84 hold addresses that move
// into the third block of each run, their codes in 81 and 85.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/Voicemate2Regions.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
const char* const kLangCnt = "Voicemate2 - language cnt";
}  // namespace

class BBMgr_Voicemate2_1 : public Voicemate2Regions {
 public:
  BBMgr_Voicemate2_1(BB_SCHEME_CTOR_PARAMS) : Voicemate2Regions(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Voicemate2_1() override { dbgprintf("BBMgr_Voicemate2_1: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Voicemate2_1>(params); }

 protected:
  // m_file_blk: G, P_0 .. P_6, Q1, Q2.
  static constexpr uint32_t kG = 0, kQ1 = 8, kQ2 = 9;

  const char* Name() const override { return "Voicemate2"; }
  void LayoutSettings() override {
    uint32_t v = 0;
    SFValueGetPrivate(kLangCnt, &v, __LINE__, kFile);
    if (v != 4 && v != 5) BBRaise(553, __LINE__, kFile, "Parameter out of range: Voicemate2 - language cnt ");
    m_lang_cnt = v;
  }
  uint32_t LangCount() const override { return m_lang_cnt; }
  uint32_t LangStart(uint32_t j) const override { return m_dev_blocks - kLangBlocks * (m_lang_cnt - j); }
  uint32_t LangUnit(uint32_t j) const override { return 20 + 30 * j; }
  uint32_t WorkUnits() const override { return 20 + 30 * m_lang_cnt; }
  uint32_t MinDevBlocks() const override { return 449 + kLangBlocks * m_lang_cnt; }
  uint32_t FixedTableCount() const override { return 2; }
  FixedTable FixedTableAt(uint32_t i) const override { return i ? FixedTable{84, 10, kQ2} : FixedTable{80, 0, kQ1}; }

  void FixedEntries(int dut) override {
    const uint32_t fixed[][2] = {{1, 65}, {22, 129}, {24, 385}, {26, 449}};
    for (const auto& f : fixed) Store_Address_Into_Managment_Block(dut, f[0], f[1]);
  }

  bool FileSearch(int dut) override {
    uint32_t* f = m_file_blk[dut];
    Store_Address_Into_Managment_Block(dut, 0, Search_Valid_Block(dut, 1));
    Store_Address_Into_Managment_Block(dut, 23, Search_Valid_Block(dut, 129));
    Store_Address_Into_Managment_Block(dut, 25, Search_Valid_Block(dut, 385));
    f[kG] = Search_Valid_Block(dut, 65);
    Store_Address_Into_Managment_Block(dut, 2, f[kG]);
    for (uint32_t j = 0; j < 7; ++j) {
      f[1 + j] = Assign_Dynamic_Region(dut, f[j] + (j ? 2 : 1), 2);
      Store_Address_Into_Managment_Block(dut, 3 + 2 * j, f[1 + j]);
      Store_Address_Into_Managment_Block(dut, 4 + 2 * j, uint64_t(f[1 + j]) + 2);
    }
    f[kQ1] = Assign_Dynamic_Region(dut, f[7] + 2, 4);
    f[kQ2] = Assign_Dynamic_Region(dut, f[kQ1] + 4, 4);
    Store_Address_Into_Managment_Block(dut, 17, f[kQ1]);
    Store_Address_Into_Managment_Block(dut, 18, uint64_t(f[kQ1]) + 4);
    Store_Address_Into_Managment_Block(dut, 19, f[kQ2]);
    Store_Address_Into_Managment_Block(dut, 20, uint64_t(f[kQ2]) + 4);
    Store_Address_Into_Managment_Block(dut, 21, uint64_t(f[kQ2]) + 4);
    return uint64_t(f[kQ2]) + 3 < 128;  // below the block that 88-128 share
  }

  uint64_t FixedTranslate(int dut, uint32_t l) const override {
    const uint32_t* f = m_file_blk[dut];
    const uint32_t top = m_dev_blocks - kLangBlocks * m_lang_cnt - 1;
    if (l == 0) return SkipWalk(dut, 0, 0);
    if (l <= 64) return SkipHeld(dut, l, 1, 64);
    if (l == 65) return f[kG];
    if (l <= 79) return f[1 + (l - 66) / 2] + (l - 66) % 2;
    if (l <= 83) return f[kQ1] + (l - 80);
    if (l <= 87) return f[kQ2] + (l - 84);
    if (l <= 128) return 128;
    if (l <= 384) return SkipHeld(dut, l, 129, 384);
    if (l <= 448) return SkipHeld(dut, l, 385, 448);
    return SkipHeld(dut, l, 449, top);
  }

 private:
  uint32_t m_lang_cnt = 4;
};

BB_SCHEME_REGISTER("Voicemate2", 0x41, BBMgr_Voicemate2_1::Construct);
