// "Voicemate2" (0x33): the first layout. Regions (D blocks): 0 alone, 1-64,
// seven file pairs and a triple from 65, 82-192 all on block 192, 193-448,
// 449-512, 513 .. D - 1525, three language regions from D - 1524, and
// D - 330 to the device's end (a block beyond it raises 40). Image block 79
// holds addresses that move into the triple's third block, its codes in 80.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/Voicemate2Regions.h"
#include "platform/ose.h"

class BBMgr_Voicemate2 : public Voicemate2Regions {
 public:
  BBMgr_Voicemate2(BB_SCHEME_CTOR_PARAMS) : Voicemate2Regions(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Voicemate2() override { dbgprintf("BBMgr_Voicemate2: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Voicemate2>(params); }

 protected:
  static constexpr uint32_t kTriple = 7;  // m_file_blk: P_0 .. P_6, T

  const char* Name() const override { return "Voicemate2"; }
  uint32_t LangCount() const override { return 3; }
  uint32_t LangStart(uint32_t r) const override { return m_dev_blocks - 1524 + kLangBlocks * r; }
  uint32_t LangUnit(uint32_t r) const override { return 30 * r; }
  uint32_t WorkUnits() const override { return 100; }
  uint32_t MinDevBlocks() const override { return 2038; }
  uint32_t FixedTableCount() const override { return 1; }
  FixedTable FixedTableAt(uint32_t) const override { return {79, 90, kTriple}; }

  void FixedEntries(int dut) override {
    const uint32_t fixed[][2] = {{1, 65}, {19, 193}, {21, 449}, {23, 513}, {24, m_dev_blocks - 330}, {25, m_dev_blocks}};
    for (const auto& f : fixed) Store_Address_Into_Managment_Block(dut, f[0], f[1]);
  }

  bool FileSearch(int dut) override {
    uint32_t* f = m_file_blk[dut];
    Store_Address_Into_Managment_Block(dut, 0, Search_Valid_Block(dut, 1));
    Store_Address_Into_Managment_Block(dut, 20, Search_Valid_Block(dut, 193));
    Store_Address_Into_Managment_Block(dut, 22, Search_Valid_Block(dut, 449));
    for (uint32_t j = 0; j < 7; ++j) {
      f[j] = Assign_Dynamic_Region(dut, j ? f[j - 1] + 2 : 65, 2);
      Store_Address_Into_Managment_Block(dut, 2 + 2 * j, f[j]);
      Store_Address_Into_Managment_Block(dut, 3 + 2 * j, uint64_t(f[j]) + 2);
    }
    const uint32_t t = f[kTriple] = Assign_Dynamic_Region(dut, f[6] + 2, 3);
    Store_Address_Into_Managment_Block(dut, 16, t);
    Store_Address_Into_Managment_Block(dut, 17, uint64_t(t) + 3);
    Store_Address_Into_Managment_Block(dut, 18, uint64_t(t) + 3);
    return uint64_t(t) + 2 < 192;  // below the block that 82-192 share
  }

  uint64_t FixedTranslate(int dut, uint32_t l) const override {
    const uint32_t* f = m_file_blk[dut];
    const uint32_t d = m_dev_blocks;
    if (l == 0) return SkipWalk(dut, 0, 0);
    if (l <= 64) return SkipHeld(dut, l, 1, 64);
    if (l <= 78) return f[(l - 65) / 2] + (l - 65) % 2;
    if (l <= 81) return f[kTriple] + (l - 79);
    if (l <= 192) return 192;
    if (l <= 448) return SkipHeld(dut, l, 193, 448);
    if (l <= 512) return SkipHeld(dut, l, 449, 512);
    if (l <= d - 1525) return SkipHeld(dut, l, 513, d - 1525);
    return SkipWalk(dut, l, d - 330);  // the last region, to the device's end
  }
};

BB_SCHEME_REGISTER("Voicemate2", 0x33, BBMgr_Voicemate2::Construct);
