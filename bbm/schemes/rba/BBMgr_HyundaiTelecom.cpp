// "HYUNDAI": a reserve of 20 blocks per 1024 below the two table blocks
// D - 2 and D - 1; 16-bit little-endian table with the stored 3-byte
// Hamming code of its first 512 bytes at spare 6 .. 8.
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaTable.h"
#include "platform/ose.h"

class BBMgrHYUNDAI : public RbaTableFrame {
 public:
  using RbaTableFrame::RbaTableFrame;
  ~BBMgrHYUNDAI() override { dbgprintf("BBMgrHYUNDAI: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrHYUNDAI>(params); }

 protected:
  BBSource SchemeSource() const override { return BB_SOURCE; }
  uint8_t TablePageFill() const override { return 0xFF; }

  void SetLayout(Layout& l) override {
    const uint32_t D = m_dev_blocks, R = (D / 1024) * 20;
    l.rbaSize = R;
    l.rbaStart = D >= R + 2 ? D - R - 2 : D;
    l.userBlocks = l.rbaStart ? l.rbaStart - 1 : 0;
    l.ubaStart = 0;
    l.tbl1 = D >= 2 ? D - 2 : D;
    l.tbl2 = D >= 2 ? D - 1 : D;
    l.numProg = D;
    l.candTop = D >= 3 ? D - 3 : 0;
    l.candLow = l.rbaStart + 1;
    l.replBelow = l.rbaStart + 1;  // blocks up to the reserve's first
    l.pairBelow = l.tbl1;
    l.countGiven = true;
    l.clearFrom = l.rbaStart;
    l.clearTo = l.tbl1;
    l.lines = Layout::kHyundaiLines;
    l.copiesFirst = true;  // the copies lie past any short image
    dbgprintf("%d , %d \n", static_cast<int>(l.tbl1), static_cast<int>(l.tbl2));
  }

  uint32_t TableCapacity() override {
    // The code covers the first 512 bytes; the fields are 16 bits wide.
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < 9)
      BBRaise(552, __LINE__, SchemeFile(), "The table page needs 512 main and 9 spare bytes, %u + %u given",
              m_mainarea_sz_bytes, m_spare_sz_bytes);
    if (m_dev_blocks > 0x10000)
      BBRaise(552, __LINE__, SchemeFile(), "Block numbers of %u blocks do not fit the table's 16-bit fields",
              m_dev_blocks);
    return (m_mainarea_sz_bytes - 4) / 4;
  }

  // The copies are D - 2 and D - 1 themselves; a bad one fails the socket
  // and is left alone.
  bool FindTableBlocks(int dut, uint32_t& a, uint32_t& b, bool& refused) override {
    a = m_lay.tbl1;
    b = m_lay.tbl2;
    dbgprintf("dwDeviceBlk : %d\n", static_cast<int>(a));
    for (uint32_t t : {a, b}) {
      if (!Listed(dut, t)) continue;
      char text[96];
      std::snprintf(text, sizeof text, "Not enough blocks for bad block table area %u on DUT%u \n", t,
                    static_cast<unsigned>(SocketNumChange(dut + 1)));
      if (SocketFail(dut, text) == 0) refused = true;
    }
    return true;
  }

  // 81 7E, the count, then a (bad, replacement) slot per replaced block
  // below D - 2, 16-bit little-endian; 0xFF beyond. Spare 0xFF with the
  // stored EccGen3 of bytes 0 .. 511 at 6 .. 8.
  void BuildTablePage(int dut, uint8_t* page) override {
    page[0] = 0x81;
    page[1] = 0x7E;
    PutLe16(page + 2, m_head[dut].count);
    uint8_t* at = page + 4;
    ForEachPair(dut, [&](uint32_t bad, uint32_t repl) {
      PutLe16(at, bad);
      PutLe16(at + 2, repl);
      at += 4;
    });
    EccGen3(page, true);
    std::memcpy(page + m_mainarea_sz_bytes + 6, ecc_gen, 3);
  }
};

BB_SCHEME_REGISTER("HYUNDAI", 0xDA, BBMgrHYUNDAI::Construct);
