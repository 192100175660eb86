// "RBALGE14": one table copy in block 0, user blocks 1 .. 959 each in its
// own block or its replacement from the reserve 960 .. D - 1; the page as
// 528-byte sectors with the GF(2^10) Reed-Solomon code in every sector's
// spare.
#include <cstring>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "bbm/schemes/rba/RbaTable.h"
#include "platform/ose.h"

namespace {
constexpr uint32_t kReserve = 960;
constexpr uint32_t kSector = 528, kSectorData = 512;
}  // namespace

class BBMgrRBALGE14 : public RbaTableFrame {
 public:
  using RbaTableFrame::RbaTableFrame;
  ~BBMgrRBALGE14() override { dbgprintf("BBMgrRBALGE14: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrRBALGE14>(params); }

 protected:
  BBSource SchemeSource() const override { return BB_SOURCE; }

  void SetLayout(Layout& l) override {
    if (m_dev_width != 8 && m_dev_width != 16)
      BBRaise(553, __LINE__, SchemeFile(), "device data width specified niether 16 nor 8!?");
    const uint32_t D = m_dev_blocks;
    l.ubaStart = 1;
    l.userBlocks = kReserve - 1;
    l.rbaStart = kReserve;
    l.rbaSize = D > kReserve ? D - kReserve : 0;
    l.tbl1 = l.tbl2 = 0;
    l.numProg = kReserve;
    l.candTop = D ? D - 1 : 0;
    l.candLow = kReserve;
    l.replBelow = l.pairBelow = l.countBelow = kReserve;
    l.clearFrom = kReserve;
    l.clearTo = D;
    l.block0Report = true;
    l.block0BaseCheck = false;  // the map's own report is the only one
    l.blankPages = true;
    l.copiesFirst = true;  // written whatever window the host sends first
    l.lines = Layout::kLge14Lines;
  }

  uint32_t TableCapacity() override {
    if (m_page_bytes == 0 || m_page_bytes % kSector)
      BBRaise(552, __LINE__, SchemeFile(), "The table page needs 528-byte sectors, a page has %u bytes", m_page_bytes);
    return ((m_page_bytes / kSector) * kSectorData - 12) / 8;
  }

  // Sectors of 512 x 0x00 and 16 x 0xFF.
  void ClearSectors(uint8_t* page) const {
    for (uint32_t s = 0; s < m_page_bytes / kSector; ++s) {
      std::memset(page + kSector * s, 0x00, kSectorData);
      std::memset(page + kSector * s + kSectorData, 0xFF, kSector - kSectorData);
    }
  }
  void AddCodes(uint8_t* page) const {
    for (uint32_t s = 0; s < m_page_bytes / kSector; ++s) RbaRs10Sector(page + kSector * s);
  }

  void BuildBlankPage(uint8_t* page) override {
    ClearSectors(page);
    AddCodes(page);
  }

  // The table T (signature A6 A5 92 81, count, next candidate, then n pairs
  // with (0, 0) after the replaced ones; 32-bit little-endian words) runs
  // through the data parts of consecutive sectors.
  void BuildTablePage(int dut, uint8_t* page) override {
    ClearSectors(page);
    uint32_t at = 0;
    auto put = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i, ++at)
        page[(at / kSectorData) * kSector + at % kSectorData] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0x8192A5A6u);
    put(m_head[dut].count);
    put(m_head[dut].next);
    ForEachPair(dut, [&](uint32_t bad, uint32_t repl) {
      put(bad);
      put(repl);
    });
    AddCodes(page);
  }

  // The one copy is block 0 itself; a bad block 0 gets no table.
  bool FindTableBlocks(int, uint32_t& a, uint32_t& b, bool&) override {
    a = b = 0;
    return true;
  }
};

BB_SCHEME_REGISTER("RBALGE14", 0x115, BBMgrRBALGE14::Construct);
