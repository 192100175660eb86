// The GBBM 2.2 six-control-block schemes "GBBM v2.2 for SMD Image Format",
// "AMAX GBBM v2.2", "Samsung GBBM2.2 For PIA File" and "XSR with ADI
// solution": jobs driven the way StdNand drives a scheme on every page
// geometry they build, with every control page compared with the bytes
// gbbm22_ref.h builds; check values, settings, limits and errors.
#include <gtest/gtest.h>

#include <random>

#include "bbm/EccGen3.h"
#include "bbm/schemes/gbbm/Gbbm22Frame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "gbbm22_ref.h"
#include "gbbm_rig.h"
#include "platform/ose_sim.h"

using namespace gbbm22ref;
using gbbmrig::Device;

namespace {

// The fields run device blocks, image blocks, pages per block, main words, spare words and bus
// width in bits. A page thus takes (512 + 16) bytes here, and 2112 bytes on both large geometries:
// (1024 + 32) words of 2 bytes or 2048 + 64 bytes.
constexpr Geo kSmall8{128, 128, 32, 512, 16, 8};
constexpr Geo kSmall16{128, 128, 32, 512, 16, 16};
constexpr Geo kLarge16{96, 96, 16, 1024, 32, 16};
constexpr Geo kLarge8{96, 96, 16, 2048, 64, 8};

// Builds the default layout that tests then alter: UBA at block 2, unlocked area from 50 and a
// 28-block RBA ending at the last block, so 100-127 on a 128-block device and 68-95 on a 96-block
// one. BadFor computes the RBA start from the same 28, so the two must change together.
Layout MakeLayout(Kind kind, Geo g, uint32_t sys8 = 0) {
  Layout s{kind, g, 2, 50, g.dev - 28, 28, sys8, 0, {}, 0, 0, {}, {}};
  // ADI counts its logical blocks from physical block 0 and keeps a boot loader in blocks 0-7; 5
  // loader blocks leave 3 spare ones for bad blocks there.
  if (kind == kAdi) {
    s.uba = 0;
    s.boot = 5;
  }
  // Each entry is ID, attribute, start and length, in blocks. The three partitions are contiguous:
  // 0-49, 50-89 and 90-97.
  s.parts = {{1, 0, 0, 50}, {2, 1, 50, 40}, {3, 0, 90, 8}};
  if (s.Smd()) {
    s.epiaId = 0xA1B2C3D4;
    s.epiaSize = 0x1F8;
    // This string has exactly the 252 bytes that are kept of an EPIA string, while the second one
    // is short, so the rest of its field has to be padded.
    s.epia1 = Bytes(252, 0x5A);
    s.epia1[0] = 0x01;
    s.epia2 = {'i', 'n', 'f', 'o', '2'};
  }
  return s;
}

// A test calls Settings first, because Build reads the host's values, then PowerUp with the bad
// blocks of the four DUTs, then fetches or programs pages, and ends with DeleteObj. Layout feeds
// both the host settings and the reference model, so the two sides agree on the input.
class Gbbm22Test : public gbbmrig::Rig {
 protected:
  void Settings(const Layout& s) {
    // Tests call this again after erasing or changing settings, so leftovers of the previous
    // layout and its failure reports have to go first. The event log is not cleared here; a test
    // that needs an empty one clears it itself.
    host_.settings.clear();
    host_.dataSettings.clear();
    host_.failReports.clear();
    // All blocks start out selected in both block lists, so a block found deselected later was
    // deselected by the scheme.
    for (uint32_t b = 0; b < s.geo.dev; ++b) {
      host_.BlockEnableSet(0, b, 1);
      host_.BlockEnableSet(1, b, 1);
    }
    host_.settings["Bad block handling type"] = s.kind;
    host_.settings["Unlocked area: Start block"] = s.unlocked;
    host_.settings["RBA area: Start block"] = s.rbaStart;
    host_.settings["RBA area: Number of blocks"] = s.rbaSize;
    // Only what the scheme demands is set for a kind: SettingsAndErrors walks this map, removes
    // one name at a time and expects an error, so a needless entry would fail there.
    if (s.kind != kAdi) host_.settings["UBA area: Start block"] = s.uba;
    if (s.kind == kAdi) host_.settings["BootCode SizeBlock"] = s.boot;
    if (!s.Smd()) host_.settings["Partition Table Format start size"] = 0;
    // The partition count is given outright here; the other schemes get no count and find it by
    // probing the partition settings.
    if (s.Smd()) {
      host_.settings["NumOfPartEntry"] = static_cast<uint32_t>(s.parts.size());
      host_.settings["EPIAID"] = s.epiaId;
      host_.settings["EPIASize"] = s.epiaSize;
      host_.dataSettings["EPIAInf1"] = s.epia1;
      host_.dataSettings["EPIAInf2"] = s.epia2;
    }
    for (size_t r = 0; r < s.parts.size(); ++r) {
      // Partition names count from 1: the entry at index 0 becomes "Partition 1 ID", "Partition 1
      // Attribute" and so on.
      const std::string n = "Partition " + std::to_string(r + 1) + " ";
      host_.settings[n + "ID"] = s.parts[r].id;
      host_.settings[n + "Attribute"] = s.parts[r].attr;
      host_.settings[n + "Start"] = s.parts[r].start;
      host_.settings[n + "Length"] = s.parts[r].len;
    }
    host_.sysParams[8] = s.sys8;
  }
  // The logical blocks a program job walks: those below NumBlocksProgGet
  // that stay selected.
  std::vector<uint32_t> Walk(BadBlockMgr* m) {
    std::vector<uint32_t> v;
    // The selection matters for ADI, which deselects the blocks between the end of its loader and
    // block 8.
    for (uint32_t l = 0; l < m->NumBlocksProgGet(); ++l)
      if (host_.BlockEnabled(1, l)) v.push_back(l);
    return v;
  }
  ::testing::AssertionResult DevicesMatch(const Layout& s, const PerDut& bad, const std::array<Device, 4>& dev,
                                          const std::vector<uint32_t>& logicals, const Bytes& img) {
    // The expected place of a page comes from the model's own translation of the logical block,
    // not from the scheme, so a wrong mapping shows up as a missing page or as wrong contents.
    for (int k = 0; k < 4; ++k) {
      Dut d = ModelDut(s, bad[k]);
      const Specials sp = SpecialsOf(s, d);
      size_t want = 0;
      for (uint32_t l : logicals) {
        const uint32_t phys = d.Phys(s, l);
        // The six control blocks follow each other in logical numbers even though their physical
        // blocks lie at both ends of the RBA.
        const bool ctrl = l >= s.FirstCtrl() && l < s.FirstCtrl() + 6;
        for (uint32_t p = 0; p < s.geo.ppb; ++p, ++want) {
          auto it = dev[k].find({phys, p});
          if (it == dev[k].end())
            return ::testing::AssertionFailure() << "DUT " << k << " logical " << l << " block " << phys << " page "
                                                 << p << " not written";
          const uint8_t* q = img.data() + (static_cast<size_t>(l) * s.geo.ppb + p) * s.geo.PageBytes();
          // Image bytes are expected for ordinary blocks. For a control block the image is ignored
          // and the reference page is built from this DUT's own bad blocks, so the four DUTs may
          // differ.
          Bytes exp = ctrl ? CtrlPage(s, sp, static_cast<int>(l - s.FirstCtrl()), p) : Bytes(q, q + s.geo.PageBytes());
          auto r = SamePage(it->second, exp);
          if (!r) return r << " (DUT " << k << " logical " << l << " block " << phys << " page " << p << ")";
        }
      }
      // Since the expected pages were all found, an equal count proves that nothing else was
      // written. The count also differs if two logical blocks land on one physical block, because
      // the map then holds fewer pages than were counted.
      if (dev[k].size() != want) return ::testing::AssertionFailure() << "DUT " << k << " extra pages";
    }
    return ::testing::AssertionSuccess();
  }
  void Job(const Layout& s, const PerDut& bad) {
    Settings(s);
    BadBlockMgr* m = Build(s.geo);
    ASSERT_EQ(PowerUp(m, bad, s.geo.dev), 0);
    EXPECT_TRUE(host_.failReports.empty());
    Bytes img = gbbmref::MakeImage(s.geo, s.geo.img);
    // The walk is taken after power-up, when the scheme has made its block selection.
    const auto walk = Walk(m);
    auto dev = Program(m, s.geo, walk, img);
    EXPECT_TRUE(DevicesMatch(s, bad, dev, walk, img));
    m->DeleteObj();
  }
  // Page p of logical block l for DUT k, as the scheme hands it out.
  const uint8_t* Page(BadBlockMgr* m, uint32_t l, uint32_t p, int k, Bytes& img) {
    ImagePageInfo w = Window(img);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4];
    m->PageDataGet(l, p, mode, data, w);
    // In common mode one buffer serves the four DUTs and only data[0] is used; otherwise each DUT
    // has its own pointer.
    return data[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : k];
  }
};

// ---- codes ------------------------------------------------------------------

TEST(Gbbm22Codes, AdiAndPiaCodesMatchTheirDefinitions) {
  uint8_t s[512], c[4];
  // A sector of all 00 and one of all FF have the same ADI code, FF FF FF, at either word width.
  for (uint8_t fill : {0x00, 0xFF}) {
    std::memset(s, fill, sizeof s);
    for (uint32_t w : {1u, 2u}) {
      AdiEcc(s, w, c);
      EXPECT_EQ(Bytes(c, c + 3), (Bytes{0xFF, 0xFF, 0xFF})) << int(fill) << " " << w;
    }
  }
  // The fourth PIA byte tells odd from even: F0 for the 4096 one bits of an erased sector, A0 once
  // a single bit is cleared and 4095 remain.
  std::memset(s, 0xFF, sizeof s);
  PiaGetEcc(s, c);
  EXPECT_EQ(Bytes(c, c + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xF0}));
  s[7] = 0xFE;  // an odd number of 1 bits
  PiaGetEcc(s, c);
  EXPECT_EQ(c[3], 0xA0);
  // The fixed seed gives the same sectors on each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 rng(11);
  for (int t = 0; t < 24; ++t) {
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    // Rounds 1, 4, 7 up to 22 use a single set bit, where a swapped or missing parity line shows
    // directly; the other rounds use random data.
    if (t % 3 == 1) {  // one set bit
      std::memset(s, 0, sizeof s);
      s[rng() % 512] = static_cast<uint8_t>(1u << (rng() % 8));
    }
    for (uint32_t w : {1u, 2u}) {
      AdiEcc(s, w, c);
      auto r = AdiRef(s, w);
      ASSERT_EQ(Bytes(c, c + 3), Bytes(r.begin(), r.end())) << t << " " << w;
    }
    // On bytes: the stored EccGen3 rotated right by 4 bits.
    EccGen3(s, true);
    AdiEcc(s, 1, c);
    // The rotation treats ecc_gen[2], ecc_gen[1], ecc_gen[0] as one 24-bit number, high byte
    // first. With ecc_gen = 12 34 56 (hex) that is 563412, rotated to 256341, so c[0] is 41 and
    // c[2] is 25. The middle byte is covered by the comparison with AdiRef above.
    EXPECT_EQ(c[0], static_cast<uint8_t>((ecc_gen[1] & 0x0F) << 4 | ecc_gen[0] >> 4));
    EXPECT_EQ(c[2], static_cast<uint8_t>((ecc_gen[0] & 0x0F) << 4 | ecc_gen[2] >> 4));
    PiaGetEcc(s, c);
    auto g = GetEcc4(s);
    ASSERT_EQ(Bytes(c, c + 4), Bytes(g.begin(), g.end())) << t;
  }
}

// ---- whole jobs on every geometry ------------------------------------------------

// Bad blocks below the UBA (or in the boot area), in the locked and unlocked
// areas, in the RBA, on the four bottom candidates and on the top two.
PerDut BadFor(const Geo& g) {
  // On 128 blocks r is 100 and t is 127, so DUT 1 loses 100-103 and its bottom control blocks have
  // to move up to 104. The fixed numbers change area with the geometry: block 70 is in the
  // unlocked area there, but inside the RBA (68-95) on 96 blocks. DUT 3 stays without bad blocks
  // as the plain case.
  const uint32_t r = g.dev - 28, t = g.dev - 1;
  return {{3, 30, 60, r, t}, {1, r, r + 1, r + 2, r + 3, t - 1}, {45, 70, r + 10, t, t - 1}, {}};
}

TEST_F(Gbbm22Test, EveryControlPageOnEveryGeometry) {
  struct Case {
    Geo geo;
    uint32_t sys8;
  };
  // SysParam(8) is varied on the 16-bit geometries only. With the four schemes this makes 24 jobs.
  std::vector<Case> geos = {{kSmall8, 0}, {kSmall16, 0}, {kSmall16, 1}, {kLarge16, 0}, {kLarge16, 1}, {kLarge8, 0}};
  std::vector<Kind> kinds = {kSmd, kAmax, kPia, kAdi};
#if defined(LM_TARGET_BUILD)
  // The target build runs a single geometry per scheme.
  geos = {{kLarge16, 0}};
#endif
  for (Kind kind : kinds)
    for (const Case& c : geos) {
      SCOPED_TRACE("scheme " + std::to_string(kind) + ", " + std::to_string(c.geo.words) + " words x" +
                   std::to_string(c.geo.width) + ", SysParam(8) " + std::to_string(c.sys8));
      Job(MakeLayout(kind, c.geo, c.sys8), BadFor(c.geo));
    }
}

// ---- the design's worked cases ----------------------------------------------------

TEST_F(Gbbm22Test, ControlBlocksReplacementsAndCounts) {
  // Four pages per block keep the image small while the device has 1024 blocks, so block numbers
  // above 255 need both bytes of a map entry.
  const Geo g{1024, 1024, 4, 2048, 64, 8};
  for (Kind kind : {kSmd, kPia, kAdi}) {
    SCOPED_TRACE(kind);
    Layout s = MakeLayout(kind, g);
    s.rbaStart = 1000;
    s.rbaSize = 24;
    Settings(s);
    BadBlockMgr* m = Build(g);
    // DUT 0: locked 10, 20, 30; DUT 1: none; DUT 2: the RBA start and the top.
    const PerDut bad = {{10, 20, 30}, {}, {1000, 1023}, {}};
    // Clearing the debug text first makes sure that the lines searched for come from this power-up
    // and not from the previous scheme.
    ose_sim::debug_clear();
    ASSERT_EQ(PowerUp(m, bad, 1024), 0);
    // After each DUT: its first UPCB and its first LPCB.
    EXPECT_NE(ose_sim::debug_text().find(" m_first_UPCB_blk[0] = 1002 m_first_LPCB_blk[0] = 1023\n"
                                         " m_first_UPCB_blk[1] = 1002 m_first_LPCB_blk[1] = 1023\n"
                                         " m_first_UPCB_blk[2] = 1003 m_first_LPCB_blk[2] = 1022\n"
                                         " m_first_UPCB_blk[3] = 1002 m_first_LPCB_blk[3] = 1023\n"),
              std::string::npos)
        << ose_sim::debug_text();
    auto* f = static_cast<GbbmFrame*>(m);
    // A row lists the four lowest good RBA blocks going up, then the two highest going down. Index
    // 2 is the first UPCB and index 4 the first LPCB, which agrees with the debug text: for DUT 2
    // blocks 1000 and 1023 are bad, so these are 1003 and 1022.
    const uint32_t ctrl[3][6] = {{1000, 1001, 1002, 1003, 1023, 1022},
                                 {1000, 1001, 1002, 1003, 1023, 1022},
                                 {1001, 1002, 1003, 1004, 1022, 1021}};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 6; ++i) EXPECT_EQ(f->CtrlBlock(i, k), ctrl[k][i]) << k << " " << i;
    // With the UBA at 2 the bad physical blocks 10, 20 and 30 are reached as logical 8, 18 and 28;
    // for ADI both numbers are equal.
    const uint32_t base = kind == kAdi ? 0 : 2;  // physical = UBA + logical
    uint32_t phys[4];
    // Replacements are handed out downwards from just below the two top control blocks, 1023 and
    // 1022, in the order of the bad blocks.
    const uint32_t want[3] = {1021, 1020, 1019};
    for (int i = 0; i < 3; ++i) {
      m->BlockNumTranslate(10 * (i + 1) - base, phys);
      EXPECT_EQ(phys[0], want[i]);
    }
    // The first logical control block is 1000 for ADI, which equals the RBA start, and 998 for the
    // others, because the two blocks below the UBA have no logical number.
    const uint32_t first = kind == kAdi ? 1000 : 1024 - 2 - 24;
    EXPECT_EQ(m->NumBlocksProgGet(), first + 6);
    // SMD leaves the control blocks out of a read job (998 blocks), while PIA and ADI read them
    // too (1004 and 1006).
    EXPECT_EQ(m->NumBlocksReadGet(), kind == kSmd ? first : first + 6);
    // DUT 2 is checked because its control blocks differ from those of the other DUTs, so a
    // translation that used one list for them all would fail.
    for (int i = 0; i < 6; ++i) {
      m->BlockNumTranslate(first + i, phys);
      EXPECT_EQ(phys[2], ctrl[2][i]);
    }
    // The logical range ends with the sixth control block; the next number has to raise error 40
    // instead of giving a physical block.
    EXPECT_EQ(RaisedBy([&] { m->BlockNumTranslate(first + 6, phys); }).code, 40u);
    // LOCKPCHD names the block below the LPCB, PIA the LPCB itself.
    Bytes img = gbbmref::MakeImage(g, 1);
    // DUT 1 has no bad blocks, so its LPCB is 1023. A one-block image is enough because this page
    // is built by the scheme and does not come from the image.
    const uint8_t* lpcb = Page(m, first + 4, 0, 1, img);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lpcb), 8), "LOCKPCHD");
    EXPECT_EQ(lpcb[10] | lpcb[11] << 8, kind == kPia ? 1023 : 1022);
    m->DeleteObj();
  }
}

// The UBA away from 0 and an image smaller than the device: the six
// logical control blocks are selected, whatever their physical numbers.
TEST_F(Gbbm22Test, InitializeSelectsTheLogicalControlBlocks) {
  for (Kind kind : {kSmd, kPia, kAdi}) {
    Layout s = MakeLayout(kind, kSmall8);
    Settings(s);
    // Settings selected all the blocks, so they are deselected here to show that Build itself
    // selects the six.
    for (uint32_t b = 0; b < 128; ++b) {
      host_.BlockEnableSet(0, b, 0);
      host_.BlockEnableSet(1, b, 0);
    }
    BadBlockMgr* m = Build(s.geo);
    for (uint32_t b = 0; b < 128; ++b) {
      // For SMD and PIA these are logical 98-103 while the physical control blocks are 100-103,
      // 127 and 126, so selecting by physical number would fail. ADI has 100-105.
      const bool ctrl = b >= s.FirstCtrl() && b < s.FirstCtrl() + 6;
      EXPECT_EQ(host_.BlockEnabled(1, b), ctrl) << kind << " " << b;
      // The first block list is checked only for the schemes other than ADI.
      if (kind != kAdi) {
        EXPECT_EQ(host_.BlockEnabled(0, b), ctrl) << kind << " " << b;
      }
    }
    m->DeleteObj();
  }
}

// 254 map entries fit two sectors, 255 fail the socket; on 512-word pages,
// whose page carries one sector, and for the one-sector schemes, 127 and
// 128.
TEST_F(Gbbm22Test, MapLimits) {
  // A 512-byte map sector has a 4-byte header and 4 bytes per entry, which gives (512 - 4) / 4 =
  // 127 entries, or 254 in two sectors.
  const struct {
    Kind kind;
    Geo geo;
    uint32_t fits;
  } kCases[] = {{kSmd, {1024, 1024, 4, 2048, 64, 8}, 254},
                {kSmd, {1024, 1024, 8, 512, 16, 8}, 127},
                {kPia, {1024, 1024, 4, 2048, 64, 8}, 127}};
  for (const auto& c : kCases) {
    for (uint32_t n : {c.fits, c.fits + 1}) {
      SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.geo.words) + " " + std::to_string(n));
      Layout s = MakeLayout(c.kind, c.geo);
      // All the bad blocks, 10 up to 264 at most, stay below 300 and so fill one map, the LBMP.
      // The RBA of 300 blocks leaves 294 after the control blocks, so the map is what overflows,
      // not the supply of replacements.
      s.unlocked = 300;
      s.rbaStart = 1024 - 300;
      s.rbaSize = 300;
      s.geo.img = 1024;
      Settings(s);
      BadBlockMgr* m = Build(s.geo);
      PerDut bad = {Range(10, n), {}, {}, {}};
      // A socket that fails does not make the power-up itself fail: it still returns 0, and the
      // failure arrives through the host's reports.
      EXPECT_EQ(PowerUp(m, bad, 1024), 0);
      if (n == c.fits) {
        EXPECT_TRUE(host_.failReports.empty());
        Layout ref = s;
        Dut d = ModelDut(ref, bad[0]);
        Bytes img = gbbmref::MakeImage(s.geo, 1);
        auto sp = SpecialsOf(ref, d);
        // The LBMP page of the LPCB carries every entry.
        const uint8_t* q = Page(m, s.User() + 4, c.geo.words == 512 ? 4 : 1, 0, img);
        EXPECT_TRUE(SamePage(Bytes(q, q + s.geo.PageBytes()), CtrlPage(ref, sp, 4, c.geo.words == 512 ? 4 : 1)));
        if (c.fits == 254) {
          // The second map sector starts at byte 1024 and its last entry, index 126, is entry 253
          // overall. It names block 10 + 253 = 263, whose low byte is 7.
          EXPECT_EQ(q[1024 + 4 + 4 * 126], static_cast<uint8_t>(10 + 253));
        }
      } else {
        ASSERT_EQ(host_.failReports.size(), 1u);
        // Only DUT 0 is dropped; the other three have no bad blocks and stay in the job.
        EXPECT_EQ(host_.failReports[0].dutMask, 0x1);
        EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Map table is too small for " + std::to_string(n) +
                                                         " blocks on DUT1 \n"});
      }
      m->DeleteObj();
    }
  }
}

// ---- partitions and EPIA ------------------------------------------------------------

TEST_F(Gbbm22Test, SmdPartitionCountAndEpia) {
  // The XSRPARTI sector has a 16-byte header and 16 bytes per record, so 31 records end exactly at
  // 16 + 31 * 16 = 512. A 32nd must be refused while the settings are read, before a page is
  // built.
  for (uint32_t n : {0u, 31u, 32u}) {
    Layout s = MakeLayout(kSmd, kLarge8);
    s.parts.clear();
    for (uint32_t i = 0; i < n; ++i) s.parts.push_back({i + 1, i, 3 * i, 3});
    Settings(s);
    if (n == 32) {
      HostError e = InitError(s.geo);
      EXPECT_EQ(e.code, 553u);
      EXPECT_STREQ(e.msg, "NumOfPartEntry = 32, at most 31 partition entries fit the XSRPARTI page");
      continue;
    }
    BadBlockMgr* m = Build(s.geo);
    ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 96), 0);
    Bytes img = gbbmref::MakeImage(s.geo, 1);
    const uint8_t* q = Page(m, s.User() + 4, 0, 0, img);  // LOCKPCHD / XSRPARTI
    const uint8_t* parti = q + 1024;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parti), 8), "XSRPARTI");
    // The last four bytes are the partition count, low byte first.
    EXPECT_EQ(Bytes(parti + 8, parti + 16), (Bytes{0x00, 0x10, 0x01, 0x00, static_cast<uint8_t>(n), 0, 0, 0}));
    // Record 30 starts at 16 + 30 * 16 = 496 and its Length at 508. Without partitions the first
    // record position stays FF.
    if (n == 31) EXPECT_EQ(parti[511 - 3], 3u);  // the last Length fills the sector
    else EXPECT_EQ(parti[16], 0xFF);
    m->DeleteObj();
  }
  // The EPIA strings absent, short and long: an absent one leaves FF, a
  // present one gives the first 252 bytes of the host's buffer (the
  // setting's bytes, then the host's zeros); the buffers go back.
  const struct {
    const char* what;
    bool present;
    size_t len;
  } kEpia[] = {{"absent", false, 0}, {"short", true, 10}, {"long", true, 300}};
  for (const auto& c : kEpia) {
    Layout s = MakeLayout(kSmd, kLarge8);
    Settings(s);
    // Without the second string the upper half of the 512 info bytes must read FF in all three
    // cases.
    host_.dataSettings.erase("EPIAInf2");
    Bytes v(c.len);
    // Values 1 to 252 within the checked range are never zero, so a copied byte can't be mistaken
    // for the host's zero padding.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i + 1);
    if (c.present) host_.dataSettings["EPIAInf1"] = v;
    else host_.dataSettings.erase("EPIAInf1");
    // The count is taken before Build and must be the same after it: the buffers used to fetch the
    // strings may not outlive initialization.
    const int live = host_.LiveAllocs();
    auto* m = static_cast<Gbbm22Frame*>(Build(s.geo));
    EXPECT_EQ(host_.LiveAllocs(), live) << c.what;
    const uint8_t* info = m->EpiaInfo();
    for (size_t i = 0; i < 512; ++i) {
      // For the 10-byte string, bytes 0-9 are its own, 10-251 are 00 and the rest FF. Of the
      // 300-byte string bytes 252-299 are cut off.
      const uint8_t want = !c.present || i >= 252 ? 0xFF : i < c.len ? v[i] : 0x00;
      ASSERT_EQ(info[i], want) << c.what << " " << i;
    }
    m->DeleteObj();
  }
}

// Without a count setting the scheme reads partition 1, 2, 3 and so on until one is incomplete; a
// partition that lacks only its Length is not counted. The records written can be fewer than the
// partitions set: of the starts 0, 100, 0, 300 the first three are kept. Byte sizes are rounded
// down to whole blocks, so 49152 bytes become 1 block of 32768.
TEST_F(Gbbm22Test, ProbedPartitionLists) {
  const struct {
    const char* what;
    Kind kind;
    std::vector<Part> parts;
    bool lengthOfNextMissing;  // the next partition has all but its Length
    uint32_t format;
    std::vector<std::string> lines;
    std::vector<Part> records;
  } kCases[] = {
      {"three", kPia, {{1, 0, 0, 10}, {2, 0, 10, 20}, {3, 1, 30, 40}}, false, 0,
       {"Partition info number is 3 \n", "Last partition info = 3, ID =    3, Attribute =    1, Start =   1E, m_Length =   28,", " \n"},
       {{1, 0, 0, 10}, {2, 0, 10, 20}, {3, 1, 30, 40}}},
      {"partition 2 without its Length", kPia, {{1, 0, 0, 10}}, true, 0,
       {"Partition info number is 1 \n", "Last partition info = 1, ID =    1, Attribute =    0, Start =    0, m_Length =    A,", " \n"},
       {{1, 0, 0, 10}}},
      {"starts 0, 100, 0, 300", kPia, {{1, 0, 0, 1}, {2, 0, 100, 1}, {3, 0, 0, 1}, {4, 0, 300, 1}}, false, 0, {},
       {{1, 0, 0, 1}, {2, 0, 100, 1}, {3, 0, 0, 1}}},
      {"none", kPia, {}, false, 0, {}, {}},
      {"ADI counts every partition read", kAdi, {{1, 0, 5, 1}, {2, 0, 100, 1}}, false, 0, {},
       {{1, 0, 5, 1}, {2, 0, 100, 1}}},
      // 16 pages of 2048 main bytes: a block is 32768 bytes.
      {"bytes to blocks", kPia, {{1, 0, 0, 3 * 32768}, {2, 0, 3 * 32768, 32768 + 16384}}, false, 1, {},
       {{1, 0, 0, 3}, {2, 0, 3, 1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Layout s = MakeLayout(c.kind, kLarge8);
    s.parts = c.parts;
    Settings(s);
    host_.settings["Partition Table Format start size"] = c.format;
    if (c.lengthOfNextMissing) {
      host_.settings["Partition 2 ID"] = 9;
      host_.settings["Partition 2 Attribute"] = 9;
      host_.settings["Partition 2 Start"] = 9;
    }
    // The partition lines are logged during Build, so the log is emptied just before it.
    host_.evtLog.clear();
    BadBlockMgr* m = Build(s.geo);
    if (!c.lines.empty()) {
      // The first line logged by Build is not part of the partition report and is skipped. The
      // numbers in the report are hexadecimal: start 30 appears as 1E and length 40 as 28.
      EXPECT_EQ(std::vector<std::string>(host_.evtLog.begin() + 1, host_.evtLog.begin() + 1 + c.lines.size()), c.lines);
    }
    ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 96), 0);
    // From here on the reference gets the partitions the scheme should have kept, not the ones in
    // the settings.
    s.parts = c.records;
    Bytes img = gbbmref::MakeImage(s.geo, 1);
    const uint8_t* q = Page(m, s.FirstCtrl() + 4, 0, 0, img);
    Dut d = ModelDut(s, {});
    EXPECT_TRUE(SamePage(Bytes(q, q + s.geo.PageBytes()), CtrlPage(s, SpecialsOf(s, d), 4, 0)));
    m->DeleteObj();
  }
}

// ---- ADI boot area -------------------------------------------------------------------

TEST_F(Gbbm22Test, AdiBootArea) {
  // The spare blocks are 8 less the loader size. A 7-block loader has one, so one bad block passes
  // and two fail by one; a 3-block loader has five, so five pass and six fail by one. Without a
  // loader there is nothing to pad.
  const struct {
    uint32_t boot;
    BlockList bad;
    int need;  // -1: the socket passes
  } kCases[] = {{7, {5}, -1}, {7, {1, 6}, 1}, {3, {1, 2, 3, 4, 5}, -1}, {3, {1, 2, 3, 4, 5, 6}, 1}, {0, {}, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.boot);
    Layout s = MakeLayout(kAdi, kSmall8);
    s.boot = c.boot;
    Settings(s);
    BadBlockMgr* m = Build(s.geo);
    EXPECT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, 128), 0);
    if (c.need < 0) {
      EXPECT_TRUE(host_.failReports.empty());
    } else {
      // The mask numbers the failing socket as bit 0, while this message calls it DUT4; the map
      // table message in MapLimits calls the same socket DUT1.
      ASSERT_EQ(host_.failReports.size(), 1u);
      EXPECT_EQ(host_.failReports[0].dutMask, 0x1);
      // need: the bad blocks below 8 less the spare ones; DUT index 0 is socket 4.
      EXPECT_EQ(host_.evtLog[0], "There are too many bad blocks in BootLoader Area on the device need:" +
                                     std::to_string(c.need) + " blocks of padding on DUT4 \n");
    }
    m->DeleteObj();
  }

  // A 3-block loader with block 2 bad: 0, 1, 3; no replacement, no map
  // entry. The blocks after the loader stay unprogrammed; a read job's walk
  // holds inside 0-7 and a block with none left reads back as FF.
  Layout s = MakeLayout(kAdi, kSmall8);
  s.boot = 3;
  Settings(s);
  BadBlockMgr* m = Build(s.geo);
  // Only blocks 0, 1 and 3 are good below 8, just enough for the loader, so the area is used up
  // completely.
  ASSERT_EQ(PowerUp(m, {{2, 4, 5, 6, 7}, {}, {}, {}}, 128), 0);
  for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 3) << b;
  uint32_t phys[4];
  const uint32_t want[3] = {0, 1, 3};
  for (uint32_t l = 0; l < 3; ++l) {
    m->BlockNumTranslate(l, phys);
    EXPECT_EQ(phys[0], want[l]);
    // DUT 1 has no bad blocks, so its loader blocks keep their own numbers.
    EXPECT_EQ(phys[1], l);
  }
  Bytes img = gbbmref::MakeImage(s.geo, 128);
  const uint8_t* lbmp = Page(m, s.FirstCtrl() + 4, 4, 0, img);
  // The map has its 4-byte header and then FF where the first entry would be: a bad block in the
  // boot area is skipped over, not replaced, so none of the five appears here.
  EXPECT_EQ(Bytes(lbmp, lbmp + 5), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xFF}));
  ImagePageInfo w = Window(img);
  // No good block remains for logical 3-7, yet the translation has to stay below 8 and off the bad
  // blocks, so that the read walk never addresses a bad block or the XSR area.
  for (uint32_t l = 3; l < 8; ++l) {
    m->BlockNumTranslate(l, phys);
    EXPECT_LT(phys[0], 8u) << l;
    const BlockList dut0 = {2, 4, 5, 6, 7};
    EXPECT_EQ(std::count(dut0.begin(), dut0.end(), phys[0]), 0) << l;
  }
  // With DUT 0 alone active, logical 3 has no block to read. The null target says so, and the
  // scheme fills that page of the image window with FF itself.
  scope_.SetActiveDuts(0x1);
  uint8_t* target = nullptr;
  m->PageDataGetRead(3, 0, target, w);
  EXPECT_EQ(target, nullptr);
  const uint8_t* at = img.data() + 3 * 32 * s.geo.PageBytes();
  EXPECT_TRUE(std::all_of(at, at + s.geo.PageBytes(), [](uint8_t v) { return v == 0xFF; }));
  m->PageDataGetRead(2, 0, target, w);  // logical 2 is block 3: read
  EXPECT_EQ(target, img.data() + 2 * 32 * s.geo.PageBytes());
  // Whether a block can be read depends on the active DUT: DUT 1 still has block 4, so it gets a
  // real target.
  scope_.SetActiveDuts(0x2);
  m->PageDataGetRead(4, 0, target, w);  // DUT 1 has block 4
  EXPECT_NE(target, nullptr);
  m->DeleteObj();
}

// On 2048-word pages the second half of a map page is the empty map sector
// with its own chunk: FF FF FF FF FF FE FF FF, its code, FF x 5.
TEST_F(Gbbm22Test, AdiEmptyMapHalf) {
  Layout s = MakeLayout(kAdi, kLarge8);
  Settings(s);
  BadBlockMgr* m = Build(s.geo);
  // Block 60 lies in the unlocked area (50-67), so its entry goes into the UBMP, which is read
  // here from the UPCB at control index 2.
  ASSERT_EQ(PowerUp(m, {{60}, {}, {}, {}}, 96), 0);
  Bytes img = gbbmref::MakeImage(s.geo, 96);
  const uint8_t* q = Page(m, s.FirstCtrl() + 2, 1, 0, img);
  Bytes empty(512, 0xFF);
  empty[0] = 0xFE;
  empty[1] = 0xFC;
  empty[2] = 0x01;
  empty[3] = 0x00;
  auto code = AdiRef(empty.data(), 1);
  // Sectors 2 and 3 form the second half of the page. The spare area starts at byte 2048 with 16
  // bytes per sector, so their chunks are at 2080 and 2096.
  for (int c = 2; c < 4; ++c) {
    EXPECT_EQ(Bytes(q + 512 * c, q + 512 * (c + 1)), empty);
    const Bytes chunk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, code[0], code[1], code[2],
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(q + 2048 + 16 * c, q + 2048 + 16 * (c + 1)), chunk);
  }
  // The UBMP twice in the first half, with the entry of block 60.
  EXPECT_EQ(Bytes(q + 4, q + 6), (Bytes{60, 0}));
  EXPECT_EQ(Bytes(q + 516, q + 518), (Bytes{60, 0}));
  m->DeleteObj();
}

// ---- AMAX ------------------------------------------------------------------------------

// Logical block 0, page 0 rebuilds every page from the lists; fetching it
// twice gives the same pages and no second report of a failing socket.
TEST_F(Gbbm22Test, AmaxRebuildsSilently) {
  Layout s = MakeLayout(kAmax, {1024, 1024, 4, 512, 16, 8});
  s.unlocked = 300;
  s.rbaStart = 724;
  s.rbaSize = 300;
  Settings(s);
  BadBlockMgr* m = Build(s.geo);
  // DUT 0 has one bad block in the locked area, one in the unlocked area and one in the RBA. DUT 1
  // has 128 locked ones, one more than the map holds, so it fails at power-up and is the socket
  // that must not be reported again.
  const PerDut bad = {{10, 400, 800}, Range(10, 128), {}, {}};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  Bytes img = gbbmref::MakeImage(s.geo, 1024);
  Bytes first;
  for (int pass = 0; pass < 2; ++pass) {
    // Fetching this page starts the rebuild, but the page itself is an ordinary one and must come
    // back as the image bytes.
    const uint8_t* p0 = Page(m, 0, 0, 0, img);
    EXPECT_EQ(Bytes(p0, p0 + s.geo.PageBytes()), Bytes(img.begin(), img.begin() + s.geo.PageBytes()));
    Bytes all;
    for (uint32_t k = 0; k < 6; ++k)
      for (uint32_t p = 0; p < 4; ++p) {
        const uint8_t* q = Page(m, s.User() + k, p, 0, img);
        all.insert(all.end(), q, q + s.geo.PageBytes());
      }
    // The 24 control pages are kept from the first pass and compared after the second rebuild;
    // entries added twice or left over would change them.
    if (pass == 0) first = all;
    else EXPECT_EQ(all, first);
  }
  EXPECT_EQ(host_.failReports.size(), 1u);
  EXPECT_TRUE(host_.evtLog.size() == 1u);
  Dut d = ModelDut(s, bad[0]);
  auto sp = SpecialsOf(s, d);
  // Equal passes only show that the rebuild is repeatable, so the LPCB is also compared with the
  // reference pages.
  for (uint32_t p = 0; p < 4; ++p) {
    const uint8_t* q = Page(m, s.User() + 4, p, 0, img);
    EXPECT_TRUE(SamePage(Bytes(q, q + s.geo.PageBytes()), CtrlPage(s, sp, 4, p))) << p;
  }
  m->DeleteObj();
}

// ---- settings and errors -----------------------------------------------------------

TEST_F(Gbbm22Test, SettingsAndErrors) {
  struct Case {
    const char* what;
    Kind kind;
    Geo geo;
    uint32_t unlocked, rbaStart, rbaSize, boot;
    uint32_t code;
    const char* text;
    uint32_t rbaFirst = 0;  // ADI: a different first reading (0: the same)
  };
  // A row breaks one rule and keeps the values around it valid, so the message names the rule
  // meant. For example 123 + 5 = 128 ends at the device end and only the size is too small, while
  // 101 + 28 = 129 goes one block beyond.
  const Case kCases[] = {
      {"image above the device", kSmd, {128, 130, 32, 512, 16, 8}, 50, 100, 28, 0, 553, "Image blks exceed device blks"},
      {"RBA short of the end", kPia, kSmall8, 50, 100, 27, 0, 553, "RBA area is not at the end of the device"},
      {"unlocked in the RBA", kAmax, kSmall8, 100, 100, 28, 0, 553, "Start of second partition overlaps with RBA area"},
      {"RBA below 6 blocks", kSmd, kSmall8, 50, 123, 5, 0, 553, "RBA area of 5 blocks cannot hold the 6 control blocks"},
      {"256 words", kPia, {96, 96, 16, 256, 8, 8}, 50, 68, 28, 0, 552, "Under development."},
      {"1024 words on 8 bits", kSmd, {96, 96, 16, 1024, 32, 8}, 50, 68, 28, 0, 552, "Not defined spare area."},
      {"ADI loader of 8 blocks", kAdi, kSmall8, 50, 100, 28, 8, 553, "bootloader block size overlaps with XSR area"},
      {"ADI unlocked at 7", kAdi, kSmall8, 7, 100, 28, 3, 553, "Start of second partition is below UBA start"},
      {"ADI RBA beyond the device", kAdi, kSmall8, 50, 101, 28, 3, 553, "RBA area exceeds device size."},
      {"ADI RBA size read twice differs", kAdi, kSmall8, 50, 100, 28, 3, 553, "RBA block number does not match", 27},
      // Mended: the walk of image - RBA + 6 blocks would stop short of the
      // control blocks at RBA start .. + 5.
      {"ADI image short of the RBA", kAdi, {128, 120, 32, 512, 16, 8}, 50, 100, 28, 3, 553,
       "Image area of 120 blocks ends below the RBA's end at block 128: the control blocks at 100..105 are not "
       "programmed"},
  };
  for (const Case& c : kCases) {
    Layout s = MakeLayout(c.kind, c.geo);
    s.unlocked = c.unlocked;
    s.rbaStart = c.rbaStart;
    s.rbaSize = c.rbaSize;
    s.boot = c.boot;
    Settings(s);
    if (c.rbaFirst) {
      // The first reading before the base Initialize, the second after it.
      struct Flipping : FakeHost {
        int reads = 0;
        uint32_t first = 0;
        int SFValueGet(const char* name, uint32_t* v) override {
          int r = FakeHost::SFValueGet(name, v);
          // The counter moves only when the RBA size is asked for, because the name is compared
          // first. The first such reading gives 27 and later ones the 28 from the settings.
          if (r && std::string(name) == "RBA area: Number of blocks" && reads++ == 0) *v = first;
          return r;
        }
      } flipping;
      flipping.settings = host_.settings;
      flipping.first = c.rbaFirst;
      // The fake host is installed for this block only, and Make is used instead of Build so that
      // the manager gets this host and Initialize can be called under RaisedBy.
      FakeHostScope inner(flipping);
      BadBlockMgr* m = Make(s.geo, &flipping);
      HostError e = RaisedBy([&] { m->Initialize(); });
      m->DeleteObj();
      EXPECT_EQ(e.code, c.code) << c.what;
      EXPECT_STREQ(e.msg, c.text) << c.what;
      continue;
    }
    HostError e = InitError(s.geo);
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_STREQ(e.msg, c.text) << c.what;
  }
  // Every mandatory setting, each scheme.
  for (Kind kind : {kSmd, kAmax, kPia, kAdi}) {
    Layout s = MakeLayout(kind, kSmall8);
    Settings(s);
    std::vector<std::string> names;
    // The "Partition " prefix also leaves out "Partition Table Format start size". The scheme type
    // is left out because it chooses the scheme.
    for (auto& kv : host_.settings)
      if (kv.first != "Bad block handling type" && kv.first.rfind("Partition ", 0) != 0) names.push_back(kv.first);
    // With NumOfPartEntry at 3 the third partition must be complete. The probing schemes would
    // just stop counting there, so for them a missing Length is no error.
    if (s.Smd()) names.push_back("Partition 3 Length");
    for (const std::string& name : names) {
      // The full set is restored before a name is erased, so exactly one setting is missing at a
      // time.
      Settings(s);
      host_.settings.erase(name);
      HostError e = InitError(s.geo);
      EXPECT_EQ(e.code, 553u) << kind << " " << name;
      EXPECT_EQ(std::string(e.msg), "Missing parameter: " + name) << kind;
    }
  }
}

// 28 page buffers from the host's work space: 545 when it holds fewer.
TEST_F(Gbbm22Test, WorkSpaceTooSmall) {
  Layout s = MakeLayout(kSmd, kLarge8);
  Settings(s);
  // 28 * 2112 is 59136 bytes; one byte less must fail and the exact size must pass.
  host_.workSpace.resize(28 * 2112 - 1);
  HostError e = InitError(s.geo);
  EXPECT_EQ(e.code, 545u);
  EXPECT_STREQ(e.msg, "Work space of 59135 bytes is too small for the 28 control pages of 2112 bytes");
  host_.workSpace.resize(28 * 2112);
  EXPECT_EQ(InitError(s.geo).code, 0u);
}

TEST_F(Gbbm22Test, DestructorsFreeEverything) {
  // The heap is measured before the first manager and compared after the last, so a block kept by
  // any of the four schemes shows up.
  long heap = ose_sim::heap_live_blocks();
  const std::pair<Kind, const char*> kCases[] = {
      {kSmd, "BBMgr_GBBM22_SMDImageFormat: dtor\nBadBlockMgr: dtor\n"},
      {kAmax, "BBMgr_GBBM22_AMAX: dtor\nBadBlockMgr: dtor\n"},
      {kPia, "BBMgr_GBBM2_PIA_RFS121: dtor\nBadBlockMgr: dtor\n"},
      {kAdi, "BBMgr_ADI_XSR: dtor\nBadBlockMgr: dtor\n"},
  };
  for (const auto& c : kCases) {
    Layout s = MakeLayout(c.first, kSmall8);
    Settings(s);
    BadBlockMgr* m = Build(s.geo);
    // Power-up with a bad block makes the scheme build its lists and pages, so the destructor has
    // more to release than after Build alone.
    PowerUp(m, {{3}, {}, {}, {}}, 128);
    ose_sim::debug_clear();
    m->DeleteObj();
    // The expected text holds both lines in a row, so it also checks that the scheme's destructor
    // runs before that of the base class.
    EXPECT_NE(ose_sim::debug_text().find(c.second), std::string::npos) << c.first;
  }
  EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

}  // namespace
