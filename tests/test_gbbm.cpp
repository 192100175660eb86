// The GBBM2 replacement-block schemes "Samsung GBBM2", "Samsung GBBM2_UPCB"
// and "Samsung GBBM2 XSR": jobs driven the way StdNand drives a scheme, on
// several page geometries, with every control page compared with the bytes
// gbbm_ref.h builds; the check values of the formats; settings and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "bbm/EccGen3.h"
#include "bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.h"
#include "bbm/schemes/gbbm/GbbmFrame.h"
#include "fake_host.h"
#include "gbbm_ref.h"
#include "gbbm_rig.h"
#include "platform/ose_sim.h"
#include "scheme_examples.h"

using namespace gbbmref;

namespace {

SCHEME_CONFORMANCE_WAIVER(0x1C, scheme_examples::Promise::ReadBack,
                          "read jobs cover the three control blocks, whose pages carry the control data over the "
                          "image's");
// "Samsung GBBM2" and "Samsung GBBM2 XSR" build 512- and 1024-word pages only.
#define GBBM_SMALL_PAGES_ONLY "builds 512- and 1024-word pages only: the module's 2048-word device is refused at Initialize"
SCHEME_CONFORMANCE_WAIVER(0x21, scheme_examples::Promise::Outcome, GBBM_SMALL_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x21, scheme_examples::Promise::ReadBack, GBBM_SMALL_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x106, scheme_examples::Promise::Outcome, GBBM_SMALL_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x106, scheme_examples::Promise::ReadBack, GBBM_SMALL_PAGES_ONLY);
// The refusal raises from the scheme's Initialize; the module then refuses
// later jobs on the same object with "Initialization failed".
SCHEME_CONFORMANCE_WAIVER(0x21, scheme_examples::Promise::NoStateLeak, GBBM_SMALL_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x106, scheme_examples::Promise::NoStateLeak, GBBM_SMALL_PAGES_ONLY);

constexpr Geo kSmall8{128, 128, 32, 512, 16, 8};
constexpr Geo kSmall16{128, 128, 32, 512, 16, 16};
constexpr Geo kLarge16{96, 96, 64, 1024, 32, 16};
constexpr Geo kLarge8{96, 96, 64, 2048, 64, 8};

using gbbmrig::Device;

class GbbmTest : public gbbmrig::Rig {
 protected:
  void Settings(const Layout& s) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = s.kind;
    host_.settings["Unlocked area: Start block"] = s.unlocked;
    host_.settings["RBA area: Start block"] = s.rbaStart;
    host_.settings["RBA area: Number of blocks"] = s.rbaSize;
    host_.settings["UBA area: Start block"] = s.uba;
    if (s.kind != kXsr) {
      host_.settings["OS: Start block"] = 0;
      host_.settings["OS: Number of blocks"] = 0;
    }
    if (s.kind == kUpcb) host_.settings["LPCB location in image file"] = s.lpcbLoc;
    if (s.kind == kXsr) host_.settings["Partition Table Format start size"] = s.partFormat;
    host_.sysParams[8] = s.sys8;
  }
  BadBlockMgr* Build(const Layout& s) { return Rig::Build(s.geo); }
  HostError InitError(const Layout& s) { return Rig::InitError(s.geo); }
  std::array<Device, 4> Program(BadBlockMgr* m, const Layout& s, const std::vector<uint32_t>& logicals, Bytes& img) {
    return Rig::Program(m, s.geo, logicals, img);
  }
  // Every logical block at its place with its bytes, on every socket.
  void ExpectDevices(const Layout& s, const PerDut& bad, const std::array<Device, 4>& dev,
                     const std::vector<uint32_t>& logicals, const Bytes& img) {
    for (int k = 0; k < 4; ++k) {
      Dut d = ModelDut(s, bad[k]);
      const Specials sp = SpecialsOf(s, d);
      size_t want = 0;
      for (uint32_t l : logicals) {
        const uint32_t phys = d.Phys(s, l);
        for (uint32_t p = 0; p < s.geo.ppb; ++p, ++want) {
          auto it = dev[k].find({phys, p});
          ASSERT_NE(it, dev[k].end()) << "DUT " << k << " logical " << l << " block " << phys << " page " << p;
          Bytes exp = l < s.User() ? Bytes(ImagePage(s, img, l, p), ImagePage(s, img, l, p) + s.geo.PageBytes())
                                   : CtrlPage(s, d, sp, static_cast<int>(l - s.User()), p, img);
          if (it->second != exp) {
            size_t at = 0;
            while (it->second[at] == exp[at]) ++at;
            ADD_FAILURE() << "DUT " << k << " logical " << l << " block " << phys << " page " << p << " byte "
                          << at << ": got " << int(it->second[at]) << " want " << int(exp[at]);
            return;
          }
        }
      }
      EXPECT_EQ(dev[k].size(), want) << "DUT " << k;
    }
  }
  // A whole job on the scheme: power-up with the bad blocks, program every
  // logical block (or the chosen ones), compare.
  void Job(const Layout& s, const PerDut& bad, std::vector<uint32_t> logicals = {}) {
    Settings(s);
    for (size_t r = 0; r < s.parts.size(); ++r) {
      const std::string n = "Partition " + std::to_string(r + 1) + " ";
      host_.settings[n + "ID"] = s.parts[r].id;
      host_.settings[n + "Attribute"] = s.parts[r].attr;
      host_.settings[n + "Start"] = s.parts[r].start;
      host_.settings[n + "Length"] = s.parts[r].len;
    }
    BadBlockMgr* m = Build(s);
    ASSERT_EQ(PowerUp(m, bad, s.geo.dev), 0);
    EXPECT_TRUE(host_.failReports.empty());
    Bytes img = MakeImage(s.geo, s.geo.img);
    if (logicals.empty())
      for (uint32_t l = 0; l < m->NumBlocksProgGet(); ++l) logicals.push_back(l);
    auto dev = Program(m, s, logicals, img);
    ExpectDevices(s, bad, dev, logicals, img);
    m->DeleteObj();
  }
};

// ---- codes ------------------------------------------------------------------

TEST(GbbmCodes, SectorCodesMatchTheirDefinitions) {
  uint8_t s[512];
  std::memset(s, 0xFF, sizeof s);
  uint8_t e[3];
  ECC_GenM(s, e);
  EXPECT_EQ(Bytes(e, e + 3), (Bytes{0xFF, 0xFF, 0xFF}));
  const struct {
    uint32_t byte;
    uint8_t value;
    std::array<uint8_t, 3> code;
  } kOneBit[] = {{0, 0x01, {0xAA, 0xAA, 0x6A}}, {1, 0x80, {0xAA, 0xAA, 0x95}}};
  for (const auto& c : kOneBit) {
    std::memset(s, 0, sizeof s);
    s[c.byte] = c.value;
    ECC_GenM(s, e);
    EXPECT_EQ(Bytes(e, e + 3), Bytes(c.code.begin(), c.code.end())) << c.byte;
    EXPECT_EQ(EccM(s), c.code);
  }
  // The XSR mark sector of a 1024-word UPCB#1 page.
  std::memset(s, 0xFF, sizeof s);
  const uint8_t mark[4] = {0x01, 0xF8, 0x00, 0x00};
  std::memcpy(s + 4, mark, 4);
  ECC_GenM(s, e);
  EXPECT_EQ(Bytes(e, e + 3), (Bytes{0xFF, 0xFF, 0x30}));

  // Random sectors, and map and header sectors as the schemes write them,
  // against the references.
  std::mt19937 rng(7);
  for (int t = 0; t < 40; ++t) {
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    if (t % 4 == 1) {
      std::memset(s, 0xFF, sizeof s);
      const uint8_t map[8] = {0xFE, 0xFC, 0x01, 0x00, 0xC8, 0x00, 0x02, 0x00};
      std::memcpy(s, map, 8);
    } else if (t % 4 == 2) {
      std::memset(s, 0xFF, sizeof s);
      std::memcpy(s, "ULOCKPCH\x01\x00\xE9\x03\0\0\0\0\0\0\0\0", 20);
    }
    ECC_GenM(s, e);
    auto r = EccM(s);
    ASSERT_EQ(Bytes(e, e + 3), Bytes(r.begin(), r.end())) << t;
    EccGen3(s, false);
    auto r3 = Ecc3(s);
    ASSERT_EQ(Bytes(ecc_gen, ecc_gen + 3), Bytes(r3.begin(), r3.end())) << t;
  }
}

// ---- the design on the 1024-block small-page device ---------------------------

// The worked cases of the design: RBA 1000-1023, UBA at 2, unlocked side
// from 150, 32 pages of 512 + 16 bytes.
TEST_F(GbbmTest, ReplacementsCountsAndCheckValuesOnAThousandBlockDevice) {
  const Layout s{kGbbm2, {1024, 1024, 32, 512, 16, 8}, 2, 150, 1000, 24};
  Settings(s);
  BadBlockMgr* m = Build(s);
  EXPECT_EQ(m->NumBlocksProgGet(), 1001u);
  EXPECT_EQ(m->NumBlocksReadGet(), 998u);
  // DUT 0: 100 locked, 200 unlocked; DUT 1: the RBA start and the last
  // block; DUT 2: below the UBA and in the RBA; DUT 3: none.
  const PerDut bad = {{100, 200}, {1000, 1023}, {1, 1010}, {}};
  ose_sim::debug_clear();
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  EXPECT_EQ(ose_sim::debug_text().find("m_first_UPCB_blk"), std::string::npos);  // a line of the six-block design only
  auto* f = static_cast<GbbmFrame*>(m);
  const uint32_t ctrl[4][3] = {{1000, 1001, 1023}, {1001, 1002, 1022}, {1000, 1001, 1023}, {1000, 1001, 1023}};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f->CtrlBlock(i, k), ctrl[k][i]) << k << " " << i;
  uint32_t phys[4];
  m->BlockNumTranslate(98, phys);  // block 100
  EXPECT_EQ(phys[0], 1022u);
  EXPECT_EQ(phys[1], 100u);
  m->BlockNumTranslate(198, phys);  // block 200
  EXPECT_EQ(phys[0], 1002u);
  m->BlockNumTranslate(997, phys);
  EXPECT_EQ(phys[3], 999u);
  for (int i = 0; i < 3; ++i) {
    m->BlockNumTranslate(998 + i, phys);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(phys[k], ctrl[k][i]);
  }
  EXPECT_EQ(RaisedBy([&] { m->BlockNumTranslate(1001, phys); }).code, 40u);

  // Fixed bytes of the pages: spare P of ULOCKPCH (page 32000), UBMP (32002)
  // and LOCKPCHD (32736), the LBMP's spare without P, the UBMP entry.
  Bytes img = MakeImage(s.geo, 1024);
  ImagePageInfo w = Window(img);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4];
  auto page = [&](uint32_t l, uint32_t p, int dut) {
    m->PageDataGet(l, p, mode, data, w);
    return data[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : dut];
  };
  EXPECT_EQ(Bytes(page(998, 0, 0) + 512, page(998, 0, 0) + 515), (Bytes{0x00, 0x7D, 0x00}));
  EXPECT_EQ(Bytes(page(998, 4, 0) + 512, page(998, 4, 0) + 515), (Bytes{0x02, 0x7D, 0x00}));
  EXPECT_EQ(Bytes(page(1000, 0, 0) + 512, page(1000, 0, 0) + 515), (Bytes{0xE0, 0x7F, 0x00}));
  EXPECT_EQ(Bytes(page(1000, 4, 0) + 512, page(1000, 4, 0) + 515), (Bytes{0xFE, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(page(998, 4, 0), page(998, 4, 0) + 12), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xC8, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(page(1000, 4, 0), page(1000, 4, 0) + 12), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x64, 0x00, 0x16, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  // No bad blocks: both maps are the header alone.
  EXPECT_EQ(Bytes(page(998, 4, 3), page(998, 4, 3) + 5), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0xFF}));
  // Below the UBA: an LBMP entry from the top; in the RBA: no entry.
  EXPECT_EQ(Bytes(page(1000, 5, 2), page(1000, 5, 2) + 9), (Bytes{0xFE, 0xFC, 0x01, 0x00, 0x01, 0x00, 0x16, 0x00, 0xFF}));
  EXPECT_EQ(page(998, 5, 2)[4], 0xFF);
  m->DeleteObj();

  // And the whole job over the affected blocks and the control blocks.
  std::vector<uint32_t> some = {0, 1, 97, 98, 99, 198, 500, 997, 998, 999, 1000};
  Job(s, bad, some);
}

// Whole jobs on every geometry the schemes build, with bad blocks in both
// sides, below the UBA, in the RBA, on control-block candidates and on the
// top block.
TEST_F(GbbmTest, EveryControlPageOnEveryGeometry) {
  const PerDut bad = {{30, 60, 100, 127}, {1, 100, 101}, {45, 70, 110}, {}};
  std::vector<Part> parts = {{1, 0, 0, 50}, {2, 1, 50, 40}, {3, 0, 90, 8}};
  struct Case {
    Kind kind;
    Geo geo;
    uint32_t sys8;
  };
  std::vector<Case> cases = {
      {kGbbm2, kSmall8, 0}, {kGbbm2, kSmall16, 0}, {kGbbm2, kSmall16, 1}, {kGbbm2, kLarge16, 0},
      {kGbbm2, kLarge16, 1}, {kXsr, kSmall8, 0},   {kXsr, kSmall16, 0},   {kXsr, kSmall16, 1},
      {kXsr, kLarge16, 0},   {kXsr, kLarge16, 1},  {kUpcb, kSmall8, 0},   {kUpcb, kSmall16, 0},
      {kUpcb, kLarge16, 0},  {kUpcb, kLarge16, 1}, {kUpcb, kLarge8, 0},   {kUpcb, kLarge8, 1},
  };
#if defined(LM_TARGET_BUILD)
  cases = {{kGbbm2, kSmall16, 0}, {kXsr, kLarge16, 0}, {kUpcb, kLarge8, 0}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE("scheme " + std::to_string(c.kind) + ", " + std::to_string(c.geo.words) + " words x" +
                 std::to_string(c.geo.width) + ", SysParam(8) " + std::to_string(c.sys8));
    Layout s{c.kind, c.geo, 2, 50, c.geo.dev - 28, 28, c.sys8};
    s.geo.dev = s.geo.img = c.geo.dev;
    if (c.kind == kXsr) s.parts = parts;
    PerDut b = bad;
    if (c.geo.dev < 128) b = {{30, 60, 95}, {1, 68, 69}, {45, 70, 80}, {}};
    Job(s, b);
  }
}

// 16-bit pages: every byte pair swapped unless the host says otherwise.
TEST_F(GbbmTest, SixteenBitHeaderByteOrder) {
  for (uint32_t sys8 : {0u, 1u}) {
    Layout s{kGbbm2, kSmall16, 2, 50, 100, 28, sys8};
    Settings(s);
    BadBlockMgr* m = Build(s);
    ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 128), 0);
    Bytes img = MakeImage(s.geo, 128);
    ImagePageInfo w = Window(img);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4];
    m->PageDataGet(s.User(), 0, mode, data, w);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data[0]), 2), sys8 ? "UL" : "LU");
    for (uint32_t i = 1024; i < 1056; ++i) EXPECT_EQ(data[0][i], 0xFF) << i;
    m->DeleteObj();
  }
}

// ---- map limits ---------------------------------------------------------------

TEST_F(GbbmTest, MoreListedBlocksThanAMapSectorHoldsFailTheSocket) {
  // RBA of 160 blocks: 127 listed blocks fit a map sector, 128 do not.
  const Layout s{kGbbm2, {1024, 1024, 32, 512, 16, 8}, 2, 500, 864, 160};
  for (uint32_t n : {127u, 128u}) {
    Settings(s);
    BadBlockMgr* m = Build(s);
    PerDut bad = {{}, Range(600, n), {}, {}};
    EXPECT_EQ(PowerUp(m, bad, 1024), 0);
    if (n == 127) {
      EXPECT_TRUE(host_.failReports.empty());
    } else {
      ASSERT_EQ(host_.failReports.size(), 1u);
      EXPECT_EQ(host_.failReports[0].dutMask, 0x2);
      EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Map table is too small for 128 blocks on DUT2 \n"});
    }
    m->DeleteObj();
  }
  // A refused drop makes the notification fail the job.
  host_.failAnswer = 0;
  Settings(s);
  BadBlockMgr* m = Build(s);
  EXPECT_EQ(PowerUp(m, {Range(600, 128), {}, {}, {}}, 1024), 1);
  m->DeleteObj();
}

// As many replacements as the RBA holds: the fronts meet without overlap.
TEST_F(GbbmTest, FrontsMeetExactly) {
  Layout s{kGbbm2, kSmall8, 2, 50, 120, 8};
  PerDut bad = {{10, 20, 60}, {10, 20, 30, 40, 60}, {60, 70, 80, 90, 100}, {}};
  Job(s, bad);
  // One more bad block than the RBA can replace fails the socket.
  Settings(s);
  BadBlockMgr* m = Build(s);
  EXPECT_EQ(PowerUp(m, {{10, 20, 30, 40, 60, 70}, {}, {}, {}}, 128), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.evtLog[0], "To many bad blocks on Skt4, need:7 blocks");
  m->DeleteObj();
}

// ---- settings and errors -----------------------------------------------------

TEST_F(GbbmTest, AreaChecksAndRefusedGeometries) {
  const struct {
    const char* what;
    Kind kind;
    Geo geo;
    uint32_t uba, unlocked, rbaStart, rbaSize;
    uint32_t code;
    const char* text;
  } kCases[] = {
      {"image above the device", kGbbm2, {128, 130, 32, 512, 16, 8}, 2, 50, 100, 28, 553, "Image blks exceed device blks"},
      {"UBA beyond the device", kGbbm2, kSmall8, 128, 50, 100, 28, 553, "UBA area exceeds device size."},
      {"RBA beyond the device", kGbbm2, kSmall8, 2, 50, 100, 29, 553, "RBA area exceeds device size."},
      {"RBA short of the end", kGbbm2, kSmall8, 2, 50, 100, 27, 553, "RBA area is not at the end of the device"},
      {"UBA in the RBA", kGbbm2, kSmall8, 110, 115, 100, 28, 553, "UBA start block is in RBA area."},
      {"unlocked below the UBA", kXsr, kSmall8, 10, 5, 100, 28, 553, "Start of second partition is below UBA start"},
      {"unlocked in the RBA", kUpcb, kSmall8, 2, 100, 100, 28, 553, "Start of second partition overlaps with RBA area"},
      // Mended: these wrapped counts or failed only after the user blocks.
      {"RBA below 3 blocks", kGbbm2, kSmall8, 2, 50, 126, 2, 553,
       "RBA area of 2 blocks cannot hold the 3 control blocks"},
      {"image smaller than UBA + RBA", kGbbm2, {128, 20, 32, 512, 16, 8}, 2, 50, 100, 28, 553,
       "Image area of 20 blocks is smaller than the UBA start 2 plus the RBA's 28 blocks"},
      {"GBBM2 on 2048 words", kGbbm2, kLarge8, 2, 50, 68, 28, 552, "Under development."},
      {"XSR on 2048 words", kXsr, kLarge8, 2, 50, 68, 28, 552, "Under development."},
      {"1024 words on 8 bits", kUpcb, {96, 96, 64, 1024, 32, 8}, 2, 50, 68, 28, 552, "Not defined spare area."},
      {"256 words", kUpcb, {96, 96, 64, 256, 8, 8}, 2, 50, 68, 28, 552, "Under development."},
      {"4096 words", kGbbm2, {96, 96, 64, 4096, 128, 8}, 2, 50, 68, 28, 552, "Not defined spare area."},
  };
  for (const auto& c : kCases) {
    Layout s{c.kind, c.geo, c.uba, c.unlocked, c.rbaStart, c.rbaSize};
    Settings(s);
    HostError e = InitError(s);
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_STREQ(e.msg, c.text) << c.what;
  }
  // Every mandatory setting, each scheme.
  for (Kind kind : {kGbbm2, kUpcb, kXsr}) {
    Layout s{kind, kSmall8, 2, 50, 100, 28};
    Settings(s);
    std::vector<std::string> names;
    for (auto& kv : host_.settings)
      if (kv.first != "Bad block handling type") names.push_back(kv.first);
    for (const std::string& name : names) {
      Settings(s);
      host_.settings.erase(name);
      HostError e = InitError(s);
      EXPECT_EQ(e.code, 553u) << name;
      EXPECT_EQ(std::string(e.msg), "Missing parameter: " + name);
    }
  }
}

TEST_F(GbbmTest, InitializeLogsAndSelectsTheControlBlocks) {
  Layout s{kGbbm2, kSmall8, 2, 50, 100, 28};
  Settings(s);
  BadBlockMgr* m = Build(s);
  const std::vector<std::string> log = {"m_usRBAStartNo=100, m_usRBABlkAmount=28", "m_usUBAStartNo=2",
                                        "m_UnlockedAreaStartBlk=50"};
  EXPECT_EQ(std::vector<std::string>(host_.evtLog.end() - 3, host_.evtLog.end()), log);
  EXPECT_EQ(host_.commits, 1);
  EXPECT_EQ(m->NumWordsReadPerPageGet(0, 0), 528u);
  m->DeleteObj();

  // "LPCB location in image file": its log line and value; 1 and 2 need an
  // image area of the whole device.
  const struct {
    uint32_t value;
    const char* line;
    uint32_t kept;
  } kLoc[] = {{0, "m_LPCB_Location=0, Next block after UPCB#2", 0},
              {1, "m_LPCB_Location=1, Last block of device image", 1},
              {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", 2},
              {5, "Error: m_LPCB_Location = 5 is larger than 2", 0}};
  for (const auto& c : kLoc) {
    Layout u{kUpcb, kLarge8, 2, 50, 68, 28, 0, c.value};
    Settings(u);
    host_.evtLog.clear();
    host_.commits = 0;
    auto* upcb = static_cast<BBMgr_GBBM2_UPCB*>(Build(u));
    EXPECT_EQ(host_.evtLog.back(), c.line);
    EXPECT_EQ(upcb->LpcbLocation(), c.kept);
    EXPECT_EQ(upcb->NumBlocksReadGet(), upcb->NumBlocksProgGet());
    EXPECT_EQ(host_.commits, 1);
    upcb->DeleteObj();
    if (c.kept == 0) continue;
    u.geo.img = 95;
    Settings(u);
    HostError e = InitError(u);
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find("needs an image area of all 96 device blocks"), std::string::npos) << e.msg;
  }
}

TEST_F(GbbmTest, DestructorsFreeEverything) {
  long heap = ose_sim::heap_live_blocks();
  const std::pair<Kind, const char*> kCases[] = {
      {kGbbm2, "BBMgr_GBBM2: dtor\nBadBlockMgr: dtor\n"},
      {kUpcb, "BBMgr_GBBM2_UPCB: dtor\nBadBlockMgr: dtor\n"},
      {kXsr, "BBMgr_Samsung_GBBM2_XSR: dtor\nBadBlockMgr: dtor\n"},
  };
  for (const auto& c : kCases) {
    Layout s{c.first, kSmall8, 2, 50, 100, 28};
    Settings(s);
    BadBlockMgr* m = Build(s);
    PowerUp(m, {{3}, {}, {}, {}}, 128);
    ose_sim::debug_clear();
    m->DeleteObj();
    EXPECT_NE(ose_sim::debug_text().find(c.second), std::string::npos) << c.first;
  }
  EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());
}

// ---- XSR partitions -----------------------------------------------------------

TEST_F(GbbmTest, XsrPartitionList) {
  struct Case {
    const char* what;
    uint32_t complete;        // partitions with all four settings
    bool startOfNext;         // the next one's ID and Attribute present, Start missing
    uint32_t firstStart;      // Start of partition 1
    std::vector<std::string> lines;
    uint32_t records;
  };
  const Case kCases[] = {
      {"three, the fourth without Start", 3, true, 0,
       {"Partition info number is 3 \n", "Last partition info = 3, ID =   13, Attribute =   23, Start =   64, m_Length =    A,", " \n"}, 3},
      {"none", 0, false, 0,
       {"Partition info number is 0 \n", "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0,", " \n"}, 0},
      {"all 31", 31, false, 0, {}, 31},
      {"the first at a non-zero start", 2, false, 5,
       {"Partition info number is 2 \n", "Last partition info = 2, ID =   12, Attribute =   22, Start =   32, m_Length =    A,", " \n"}, 2},
  };
  for (const Case& c : kCases) {
    Layout s{kXsr, kSmall8, 2, 50, 100, 28};
    Settings(s);
    for (uint32_t n = 1; n <= c.complete + (c.startOfNext ? 1 : 0); ++n) {
      const std::string p = "Partition " + std::to_string(n) + " ";
      host_.settings[p + "ID"] = 0x10 + n;
      host_.settings[p + "Attribute"] = 0x20 + n;
      if (n > c.complete) break;
      host_.settings[p + "Start"] = n == 1 ? c.firstStart : 50 * (n - 1);
      host_.settings[p + "Length"] = 10;
    }
    host_.evtLog.clear();
    BadBlockMgr* m = Build(s);
    // After the scheme's name: the partition lines (the long one cut after
    // its last comma within 85 characters), then the three area lines.
    std::vector<std::string> got(host_.evtLog.begin() + 1, host_.evtLog.begin() + 1 + c.lines.size());
    EXPECT_EQ(got, c.lines) << c.what;
    EXPECT_EQ(host_.evtLog.size(), c.lines.size() + 4) << c.what;
    ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 128), 0);
    Bytes img = MakeImage(s.geo, 128);
    ImagePageInfo w = Window(img);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4];
    m->PageDataGet(s.User() + 2, 2, mode, data, w);  // PARTI
    const uint8_t* parti = data[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parti), 5), "PARTI");
    EXPECT_EQ(Bytes(parti + 8, parti + 16), (Bytes{0x00, 0x10, 0x01, 0x00, static_cast<uint8_t>(c.records), 0, 0, 0}))
        << c.what;
    for (uint32_t r = 0; r < c.records; ++r) EXPECT_EQ(parti[16 + 16 * r], 0x11 + r) << c.what;
    for (uint32_t i = 16 + 16 * c.records; i < 512; ++i) ASSERT_EQ(parti[i], 0x00) << c.what << " " << i;
    m->DeleteObj();
  }
}

// Byte values of Start and Length become blocks of 64 x 2048 main bytes.
TEST_F(GbbmTest, XsrByteStartsBecomeBlocks) {
  Layout s{kXsr, kLarge16, 2, 50, 68, 28};
  s.partFormat = 1;
  Settings(s);
  host_.settings["Partition 1 ID"] = 1;
  host_.settings["Partition 1 Attribute"] = 0;
  host_.settings["Partition 1 Start"] = 0;
  host_.settings["Partition 1 Length"] = 262144;
  host_.settings["Partition 2 ID"] = 2;
  host_.settings["Partition 2 Attribute"] = 0;
  host_.settings["Partition 2 Start"] = 262144;
  host_.settings["Partition 2 Length"] = 262144 * 3 + 100;
  BadBlockMgr* m = Build(s);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 96), 0);
  s.parts = {{1, 0, 0, 2}, {2, 0, 2, 6}};
  Bytes img = MakeImage(s.geo, 96);
  ImagePageInfo w = Window(img);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4];
  m->PageDataGet(s.User() + 2, 0, mode, data, w);
  Dut d = ModelDut(s, {});
  EXPECT_EQ(Bytes(data[0], data[0] + s.geo.PageBytes()), CtrlPage(s, d, 2, 0, img));
  // Sectors 2, 3 carry the PARTI sector, byte-swapped: Start 262144 -> 2.
  EXPECT_EQ(data[0][1024 + 16 + 16 + 8], 0x00);
  EXPECT_EQ(data[0][1024 + 16 + 16 + 9], 0x02);
  m->DeleteObj();
}

// ---- UPCB: the image page intake ----------------------------------------------

// Pages outside the window come through the host into the scheme's own
// buffer; nothing is read or written at the window address of such a page.
TEST_F(GbbmTest, UpcbImagePagesOutsideTheWindow) {
  Layout s{kUpcb, kLarge8, 2, 50, 68, 28, 0, 1};
  Settings(s);
  auto* m = static_cast<BBMgr_GBBM2_UPCB*>(Build(s));
  host_.image = MakeImage(s.geo, 96);
  Bytes win(host_.image.begin(), host_.image.begin() + 10 * s.geo.ppb * s.geo.PageBytes());
  ImagePageInfo w = Window(win);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4];
  m->PageDataGetExtra(3, 5, mode, data, w);
  EXPECT_EQ(data[0], win.data() + (3 * 64 + 5) * s.geo.PageBytes());
  m->PageDataGetExtra(95, 63, mode, data, w);
  EXPECT_TRUE(data[0] < win.data() || data[0] >= win.data() + win.size());
  EXPECT_EQ(Bytes(data[0], data[0] + s.geo.PageBytes()),
            Bytes(ImagePage(s, host_.image, 95, 63), ImagePage(s, host_.image, 95, 63) + s.geo.PageBytes()));
  EXPECT_EQ(RaisedBy([&] { m->PageDataGetExtra(96, 0, mode, data, w); }).code, 40u);
  EXPECT_EQ(RaisedBy([&] { m->PageDataGetExtra(3, 64, mode, data, w); }).code, 40u);
  // A read job's LPCB target at the image's last block must lie in the
  // host's buffer: read into the scheme's own page it would be lost.
  uint8_t* target = nullptr;
  EXPECT_EQ(RaisedBy([&] { m->PageDataGetRead(m->UserBlocks() + 2, 0, target, w); }).code, 40u);
  Bytes all = host_.image;
  ImagePageInfo wAll = Window(all);
  m->PageDataGetRead(m->UserBlocks() + 2, 3, target, wAll);
  EXPECT_EQ(target, all.data() + (95 * 64 + 3) * s.geo.PageBytes());
  host_.image.resize(95 * s.geo.ppb * s.geo.PageBytes() + 100);  // the host has part of the page only
  EXPECT_EQ(RaisedBy([&] { m->PageDataGetExtra(95, 0, mode, data, w); }).code, 40u);
  m->DeleteObj();
}

}  // namespace
