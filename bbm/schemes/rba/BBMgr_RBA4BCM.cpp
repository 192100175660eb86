// "BCM Rererved Style": a reserve of 32 blocks per 1024 at the device end,
// two table copies searched from T1 up and from T2 = reserve start - 1
// down; table pages as RBALGE25's with the GF(2^13) BCH code.
#include <cstdio>
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "bbm/schemes/rba/RbaTable.h"
#include "platform/ose.h"

class BBMgrRBA4BCM : public RbaTableFrame {
 public:
  using RbaTableFrame::RbaTableFrame;
  ~BBMgrRBA4BCM() override { dbgprintf("BBMgrRBA4BCM: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrRBA4BCM>(params); }

 protected:
  BBSource SchemeSource() const override { return BB_SOURCE; }

  void SetLayout(Layout& l) override {
    const uint32_t D = m_dev_blocks, R = (D / 1024) * 32;
    const uint32_t back = m_mainarea_sz_bytes <= 2048 ? 32 : 16;
    l.rbaSize = R;
    l.rbaStart = l.userBlocks = D - R;
    l.ubaStart = 0;
    // A device of fewer than 1024 blocks has no reserve: its table blocks
    // would lie outside (refused by the layout check).
    l.tbl1 = l.rbaStart >= back ? l.rbaStart - back : D;
    l.tbl2 = l.rbaStart >= 1 ? l.rbaStart - 1 : D;
    l.numProg = l.rbaStart + 2;
    l.candTop = D - 1;
    l.candLow = l.rbaStart + 1;
    l.replBelow = l.tbl1 + 1;  // blocks up to T1
    l.pairBelow = l.tbl1;
    l.countGiven = true;
    l.clearFrom = l.rbaStart;
    l.clearTo = D;
    l.logReserveSize = false;
    l.lines = Layout::kBcmLines;
    l.copiesFirst = true;  // the copies lie past any short image
    if (R == 0) l.tbl1 = D;  // no reserve, no scheme
  }

  uint32_t TableCapacity() override { return ChunkTableCapacity(); }

  // A from T1 up, B from T2 down; B meeting A leaves one copy.
  bool FindTableBlocks(int dut, uint32_t& a, uint32_t& b, bool& refused) override {
    const uint32_t t1 = m_lay.tbl1, t2 = m_lay.tbl2;
    a = GoodUp(dut, t1, t2 + 1, 0);
    const int64_t down = a < t2 ? GoodDown(dut, t2 + 1, a + 1, 0) : -1;
    if (a <= t2 && down > static_cast<int64_t>(a)) {
      b = static_cast<uint32_t>(down);
      return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Not enough blocks for bad block table area %u on DUT%u \n", t1,
                  static_cast<unsigned>(SocketNumChange(dut + 1)));
    if (SocketFail(dut, text) == 0) refused = true;
    if (a > t2) return false;
    b = a;
    return true;
  }

  // RBALGE25's page: signature 81 92 A5 A7, count, next candidate and the
  // pairs of the replaced blocks below T1, 32-bit big-endian, main area
  // 0x00 beyond; spare 0xFF with the code at 9 .. 15 of every chunk.
  void BuildTablePage(int dut, uint8_t* page) override {
    PutBeTable(dut, page, 0x8192A5A7u);
    uint8_t* spare = page + m_mainarea_sz_bytes;
    std::memset(spare, 0xFF, m_page_bytes - m_mainarea_sz_bytes);
    for (uint32_t c = 0; c < m_mainarea_sz_bytes / 512; ++c) RbaBch13(page + 512 * c, spare + 16 * c + 9);
  }
};

BB_SCHEME_REGISTER("BCM Rererved Style", 0xC1, BBMgrRBA4BCM::Construct);
