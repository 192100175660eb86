// "Samsung PocketMory Filesystem": the parity against a bit-serial reference,
// the settings it refuses, the banks, pairs, reserve entries and context
// decoded by the test, and a whole job on the simulated programmer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "bbm/schemes/rba/RbaCodes.h"
#include "bch_reference.h"
#include "gbbm_rig.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"

namespace {

SCHEME_CONFORMANCE_WAIVER(0x6F, scheme_examples::Promise::ReadBack,
                          "page 0 of the context block holds the socket's VFL context in place of the image's");

using gbbmref::Bytes;
using gbbmref::Geo;

// g = (x + 1) m1 m3 m5 m7 over GF(2^13), x^13 + x^4 + x^3 + x + 1.
Poly PocketMoryGenerator() {
  Poly g = Generator(13, 0x201B, 4);
  Poly h(g.size() + 1, 0);
  for (size_t i = 0; i < g.size(); ++i) {
    h[i] ^= g[i];
    h[i + 1] ^= g[i];
  }
  return h;
}

Bytes Parity(const Bytes& msg) {
  Bytes p(7);
  PocketMoryBch(msg.data(), msg.size(), p.data());
  return p;
}

TEST(PocketMoryCode, CheckValuesAndReference) {
  const Poly g = PocketMoryGenerator();
  ASSERT_EQ(g.size(), 54u);
  uint64_t mask = 0;
  for (size_t i = 0; i < g.size(); ++i) mask |= uint64_t(g[i]) << i;
  EXPECT_EQ(mask, 0x3CF650C4FC8BFDull);
  EXPECT_EQ(Parity(Bytes(512, 0xFF)), (Bytes{0xd7, 0xec, 0x33, 0xc6, 0x69, 0x53, 0x80}));
  EXPECT_EQ(Parity(Bytes{'a', 'b', 'c'}), (Bytes{0x86, 0x94, 0x10, 0x26, 0x25, 0x40, 0xc0}));
  const std::pair<uint8_t, Bytes> kMult[] = {{0x01, {0xe7, 0xb2, 0x86, 0x27, 0xe4, 0x5f, 0xe8}},
                                             {0x02, {0x28, 0xd7, 0x8a, 0x68, 0x2c, 0xe0, 0x38}},
                                             {0x80, {0xbe, 0x6b, 0x39, 0xc3, 0xa7, 0x6e, 0xd8}}};
  for (const auto& c : kMult) {
    Bytes t(7);
    PocketMoryEncMult(c.first, t.data());
    EXPECT_EQ(t, c.second) << int(c.first);
  }
  for (uint32_t len : {1u, 7u, 512u, 513u}) {
    Bytes m(len);
    for (uint32_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(i * 37 + len);
    EXPECT_EQ(Parity(m), BitSerialParity(g, m, false, false)) << len;
  }
}

// Seven areas as the settings give them (index 1..7).
struct Areas {
  uint32_t s[8], e[8], l[8];
  uint32_t option1;
};
// A one-bank layout of 64 blocks: TOC window 2..4, pairs 5..10, data
// 11..28, context 30 (flags for 30..33), reserve 34..41, data 42..63.
constexpr Areas k64{{0, 1, 2, 5, 11, 30, 34, 42}, {0, 1, 4, 10, 29, 33, 41, 63}, {0, 1, 1, 6, 18, 1, 0, 22}, 0};

void Apply(std::map<std::string, uint32_t>& set, const Areas& a) {
  for (int k = 1; k <= 7; ++k) {
    const std::string n = "PocketMory " + std::to_string(k) + " ";
    set[n + "Start"] = a.s[k];
    set[n + "End"] = a.e[k];
    set[n + "Length"] = a.l[k];
    set[n + "Option"] = k == 1 ? a.option1 : 0;
  }
}

constexpr Geo kGeo{1024, 64, 64, 2048, 64, 8};

// The spare of a built page: FF 00 FF FF, the meta with a parity per
// sector, the meta's parity and its copy.
Bytes WantSpare(const uint8_t* main, uint32_t mainBytes, uint32_t spareBytes, bool context) {
  const Poly g = PocketMoryGenerator();
  Bytes sp(spareBytes, 0xFF);
  sp[1] = 0x00;
  if (mainBytes != 2048 && mainBytes != 4096) return sp;
  Bytes meta(512, 0xFF);
  if (context) meta[4] = 0x00;
  const uint32_t first = mainBytes == 2048 ? 12 : 20, sectors = mainBytes / 512;
  for (uint32_t s = 0; s < sectors; ++s) {
    const Bytes p = BitSerialParity(g, Bytes(main + 512 * s, main + 512 * s + 512), false, false);
    std::copy(p.begin(), p.end(), meta.begin() + first + 8 * s);
    meta[first + 8 * s + 7] = 0x00;
  }
  const uint32_t metaLen = first + 8 * sectors;
  std::copy(meta.begin(), meta.begin() + metaLen, sp.begin() + 4);
  Bytes mp = BitSerialParity(g, meta, false, false);
  mp.push_back(0x00);
  std::copy(mp.begin(), mp.end(), sp.begin() + 4 + metaLen);
  std::copy(mp.begin(), mp.end(), sp.begin() + 12 + metaLen);
  return sp;
}

Bytes ImagePage(const Bytes& img, uint32_t block, uint32_t page) {
  const size_t at = (size_t(block) * kGeo.ppb + page) * kGeo.PageBytes();
  return Bytes(img.begin() + at, img.begin() + at + kGeo.PageBytes());
}

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// What the test expects in a context: the fields it checks by value.
struct Cxt {
  uint32_t bank, entry0, slot, bad, badUnits;
  std::map<uint32_t, uint32_t> reserve;  // entry -> value (others 0)
  std::map<uint32_t, uint8_t> bitmap;    // byte -> value (others FF)
  uint8_t flags[4];
};

void CheckCxt(const uint8_t* c, const Cxt& w) {
  EXPECT_EQ(Le32(c), w.bank);
  for (uint32_t e = 0; e < 65; ++e) EXPECT_EQ(Le16(c + 4 + 2 * e), e < 10 ? w.entry0 + e : 0xFFFFu) << e;
  EXPECT_EQ(Le16(c + 134), 0u);
  EXPECT_EQ(Le32(c + 136), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(c + 140), w.slot);
  EXPECT_EQ(Le16(c + 144), w.bad);
  EXPECT_EQ(Le16(c + 146), 0u);
  EXPECT_EQ(Le16(c + 148), 0u);
  EXPECT_EQ(Le16(c + 150), w.badUnits);
  for (uint32_t e = 0; e < 800; ++e) {
    const auto it = w.reserve.find(e);
    EXPECT_EQ(Le16(c + 152 + 2 * e), it == w.reserve.end() ? 0u : it->second) << e;
  }
  for (uint32_t b = 0; b < 256; ++b) {
    const auto it = w.bitmap.find(b);
    EXPECT_EQ(c[1752 + b], it == w.bitmap.end() ? 0xFF : it->second) << b;
  }
  for (int f = 0; f < 4; ++f) EXPECT_EQ(c[2008 + f], w.flags[f]) << f;
}

class PocketMoryTest : public gbbmrig::Rig {
 protected:
  BadBlockMgr* Start(const Geo& g, const Areas& a) {
    host_.settings = {{"Bad block handling type", 0x6F}};
    Apply(host_.settings, a);
    BadBlockMgr* m = Make(g, nullptr, 40);
    m->Initialize();
    return m;
  }
  HostError Refused(const Geo& g, const Areas& a) {
    host_.settings = {{"Bad block handling type", 0x6F}};
    Apply(host_.settings, a);
    BadBlockMgr* m = Make(g, nullptr, 40);
    HostError e = RaisedBy([&] { m->Initialize(); });
    m->DeleteObj();
    return e;
  }
  // Page `page` of logical `block` as each socket gets it, handed per socket.
  static void PerDutPage(BadBlockMgr* m, Bytes& img, uint32_t block, uint32_t page, uint8_t** data) {
    ImagePageInfo w = Window(img);
    BadBlockMgr::DATA_MODE_E mode;
    m->PageDataGet(block, page, mode, data, w);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  }
  static std::array<uint32_t, 4> Phys(BadBlockMgr* m, uint32_t l) {
    std::array<uint32_t, 4> p{};
    m->BlockNumTranslate(l, p.data());
    return p;
  }
};

TEST_F(PocketMoryTest, SettingsTheLayoutCannotHold) {
  auto with = [](auto change) {
    Areas a = k64;
    change(a);
    return a;
  };
  const struct {
    const char* what;
    Areas areas;
    Geo geo;
    const char* text;  // part of the message
  } kCases[] = {
      {"End = D", with([](Areas& a) { a.e[3] = 1024; }), kGeo, "Partition End Address exceeds device size."},
      {"area 4 begins inside area 3", with([](Areas& a) { a.s[4] = 9; }), kGeo, "PocketMory 4 Start"},
      {"area 7 past its end", with([](Areas& a) { a.l[7] = 23; }), kGeo, "PocketMory 7 End"},
      {"End_7 unbounded", with([](Areas& a) { a.e[7] = 0xFFFFFFFF; }), kGeo, "PocketMory 7 End"},
      {"four banks past the device", with([](Areas& a) { a.option1 = 0x11000000; a.e[7] = 300; a.l[7] = 259; }),
       Geo{1024, 1024, 64, 2048, 64, 8}, "PocketMory 7 End"},
      {"context block past the bank's image",
       Areas{{0, 0, 1, 2, 5, 1024, 1024, 1024}, {0, 0, 1, 4, 10, 1023, 0xFFFFFFFF, 1023}, {0, 0, 1, 1, 6, 0, 0, 0}, 0},
       kGeo, "PocketMory 5 Start"},
      {"no context block", with([](Areas& a) { a.s[6] = 30; a.l[5] = 0; }), kGeo, "PocketMory 6 Start"},
      {"ten context blocks", with([](Areas& a) { a.s[6] = 40; a.e[6] = 41; a.s[7] = 42; }), kGeo, "PocketMory 6 Start"},
      {"901 reserve blocks", with([](Areas& a) { a.e[6] = 934; a.s[7] = 935; a.e[7] = 1000; a.l[7] = 20; }),
       Geo{1024, 1001, 64, 2048, 64, 8}, "PocketMory 7 Start"},
      {"image past the device", k64, Geo{1024, 1025, 64, 2048, 64, 8}, "Image blks exceed device blks"},
      {"512-byte pages", k64, Geo{1024, 64, 32, 512, 16, 8}, "GEOMETRY"},
      {"2048 main with 32 spare", k64, Geo{1024, 64, 64, 2048, 32, 8}, "GEOMETRY"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    HostError e = Refused(c.geo, c.areas);
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find(c.text), std::string::npos) << e.msg;
  }
  // Every setting is required.
  host_.settings = {{"Bad block handling type", 0x6F}};
  Apply(host_.settings, k64);
  host_.settings.erase("PocketMory 5 Option");
  BadBlockMgr* m = Make(kGeo, nullptr, 40);
  HostError e = RaisedBy([&] { m->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("PocketMory 5 Option"), std::string::npos) << e.msg;
  m->DeleteObj();
  // No host memory for a map: 545.
  host_.settings = {{"Bad block handling type", 0x6F}};
  Apply(host_.settings, k64);
  host_.allocsLeft = 0;
  m = Make(kGeo, nullptr, 40);
  EXPECT_EQ(RaisedBy([&] { m->Initialize(); }).code, 545u);
  m->DeleteObj();
  host_.allocsLeft = -1;
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(PocketMoryTest, ProgramListPairsReserveAndContext) {
  BadBlockMgr* m = Start(kGeo, k64);
  // Pads: 3, 4 before area 3; 29 after area 4; 31 .. 33 after the context.
  for (uint32_t b = 0; b < 64; ++b) {
    const bool off = b == 3 || b == 4 || b == 29 || (b >= 31 && b <= 33);
    EXPECT_EQ(host_.BlockEnabled(1, b), !off) << b;
  }
  // DUT 3: none bad. DUT 2: TOC 2, pair block 7 and 500. DUT 1: data 12
  // and 45, reserve 35. DUT 0: four sockets' worth at once in area 7.
  ASSERT_EQ(PowerUp(m, {{42, 44, 47, 49}, {12, 35, 45}, {2, 7, 500}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(Phys(m, 2), (std::array<uint32_t, 4>{2, 2, 3, 2}));
  // Pairs (5, 6), (9, 10) on DUT 2 for logical 5 .. 8.
  EXPECT_EQ(Phys(m, 7), (std::array<uint32_t, 4>{7, 7, 9, 7}));
  EXPECT_EQ(Phys(m, 8), (std::array<uint32_t, 4>{8, 8, 10, 8}));
  // Entries: DUT 1 has 12 at 0, 35's entry 1 bad, 45 at 2.
  EXPECT_EQ(Phys(m, 12), (std::array<uint32_t, 4>{12, 34, 12, 12}));
  EXPECT_EQ(Phys(m, 45), (std::array<uint32_t, 4>{45, 36, 45, 45}));
  EXPECT_EQ(Phys(m, 42)[0], 34u);
  EXPECT_EQ(Phys(m, 49)[0], 37u);
  // The context page of each socket.
  Bytes img = gbbmref::MakeImage(kGeo, 64, 0x6F);
  uint8_t* data[4] = {};
  ASSERT_NO_FATAL_FAILURE(PerDutPage(m, img, 30, 0, data));
  const Cxt want[4] = {
      {0, 42, 3, 4, 4, {{0, 42}, {1, 44}, {2, 47}, {3, 49}}, {{0, 0xF9}}, {0, 0, 0xFF, 0xFF}},
      {0, 42, 3, 3, 3, {{0, 12}, {1, 0xFFFF}, {2, 45}}, {{0, 0xBB}}, {0, 0, 0xFF, 0xFF}},
      {0, 42, 3, 1, 1, {{0, 500}}, {{7, 0xFD}}, {0, 0, 0xFF, 0xFF}},
      {0, 42, 3, 0, 0, {}, {}, {0, 0, 0xFF, 0xFF}},
  };
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(data[k], nullptr);
    CheckCxt(data[k], want[k]);
    EXPECT_TRUE(std::all_of(data[k] + 2012, data[k] + 2048, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Bytes(data[k] + 2048, data[k] + 2112), WantSpare(data[k], 2048, 64, true));
  }
  // Program every selected block: no physical block twice; DUT 2's pair
  // tail (9, 10) and DUT 1's reserve blocks get no data.
  std::vector<uint32_t> logicals;
  for (uint32_t b = 0; b < 64; ++b)
    if (host_.BlockEnabled(1, b)) logicals.push_back(b);
  const auto dev = Program(m, kGeo, logicals, img);
  EXPECT_EQ(dev[2].at({9, 1}), ImagePage(img, 7, 1));
  EXPECT_EQ(dev[1].at({34, 1}), ImagePage(img, 12, 1));
  EXPECT_FALSE(dev[1].count({35, 1}));
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(PocketMoryTest, ShortagesAndBadContextFailTheSocket) {
  const struct {
    const char* what;
    PerDut bad;
    const char* text;
    bool imageData = false;  // the host's image holds data everywhere
  } kCases[] = {
      {"three bad in the TOC window", {{2, 3, 4}, {}, {}, {}}, "Not enough blocks in TOC on DUT4"},
      {"two bad in a window of two", {{}, {2, 3}, {}, {}}, ""},
      {"eight data blocks bad", {{}, {}, Range(11, 8), {}}, "Not enough blocks in VFS reserved area on DUT2"},
      {"reserve used up by bad reserve blocks", {{}, {}, {}, {12, 14, 34, 35, 36, 37, 38, 39, 40}},
       "Not enough blocks in VFS reserved area on DUT1"},
      {"context on a bad block", {{31}, {}, {}, {}}, "VFL context block is bad on DUT4"},
      // The pairs (9, 10) take logical 7, 8: logical 9 is left with data.
      {"image data without a block", {{}, {}, {7}, {}}, "Logical block 9 holds data but has no good block of its own on DUT2",
       true},
  };
  const Bytes img = gbbmref::MakeImage(kGeo, 64, 5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    host_.image = c.imageData ? img : Bytes();
    host_.failReports.clear();
    BadBlockMgr* m = Start(kGeo, k64);
    host_.failAnswer = 1;
    EXPECT_EQ(PowerUp(m, c.bad, 1024), 0);
    if (!*c.text) {
      // Block 4 is good: the TOC takes it.
      EXPECT_TRUE(host_.failReports.empty());
      EXPECT_EQ(Phys(m, 2)[1], 4u);
    } else {
      ASSERT_EQ(host_.failReports.size(), 1u);
      EXPECT_EQ(host_.evtLog.size(), 1u);
      if (!host_.evtLog.empty()) {
        EXPECT_EQ(host_.evtLog[0], std::string(c.text) + " \n");
      }
    }
    m->DeleteObj();
    // The same with a host that will not drop the socket: the power-up fails.
    if (*c.text) {
      m = Start(kGeo, k64);
      host_.failAnswer = 0;
      EXPECT_EQ(PowerUp(m, c.bad, 1024), 1);
      host_.failAnswer = 1;
      m->DeleteObj();
    }
  }
}

// Areas of odd length: their last block is replaced like any other, and
// nothing past the area is touched.
TEST_F(PocketMoryTest, OddLengthDataAreasReplaceTheirLastBlock) {
  Areas a = k64;
  a.l[4] = 17;  // 11 .. 27
  a.l[7] = 21;  // 42 .. 62
  BadBlockMgr* m = Start(kGeo, a);
  ASSERT_EQ(PowerUp(m, {{27, 62}, {28}, {}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(Phys(m, 27), (std::array<uint32_t, 4>{34, 27, 27, 27}));
  EXPECT_EQ(Phys(m, 62), (std::array<uint32_t, 4>{35, 62, 62, 62}));
  // 28 lies past area 4: left where it is.
  EXPECT_EQ(Phys(m, 28)[1], 28u);
  m->DeleteObj();
}

// The 4096-byte page's spare layout: eight sector parities from meta byte
// 20, the meta's parity at 88 and its copy at 96, the rest left FF.
TEST_F(PocketMoryTest, ContextPageOn4096BytePages) {
  const Geo g{1024, 64, 64, 4096, 224, 8};
  BadBlockMgr* m = Start(g, k64);
  ASSERT_EQ(PowerUp(m, {{12}, {}, {}, {}}, 1024), 0);
  Bytes img = gbbmref::MakeImage(g, 64, 5);
  uint8_t* data[4] = {};
  ASSERT_NO_FATAL_FAILURE(PerDutPage(m, img, 30, 0, data));
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(data[k], nullptr);
    CheckCxt(data[k], k == 0 ? Cxt{0, 42, 3, 1, 1, {{0, 12}}, {{0, 0xBF}}, {0, 0, 0xFF, 0xFF}}
                             : Cxt{0, 42, 3, 0, 0, {}, {}, {0, 0, 0xFF, 0xFF}});
    EXPECT_TRUE(std::all_of(data[k] + 2012, data[k] + 4096, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Bytes(data[k] + 4096, data[k] + 4096 + 224), WantSpare(data[k], 4096, 224, true));
  }
  m->DeleteObj();
}

TEST_F(PocketMoryTest, FourBanksOfTwoBlockUnits) {
  // Banks of 256 blocks; the image holds 64 blocks a bank.
  Areas a = k64;
  a.option1 = 0x11010000;
  BadBlockMgr* m = Start(Geo{1024, 256, 64, 2048, 64, 8}, a);
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_TRUE(host_.BlockEnabled(1, 64 * j + 30)) << j;
    EXPECT_FALSE(host_.BlockEnabled(1, 64 * j + 31)) << j;
    EXPECT_EQ(host_.BlockEnabled(1, 64 * j), j == 0) << j;  // only logical 0 below Start_1
  }
  // DUT 0: bank 1's context pair 30/31 has 30 bad; bank 2 area 4 block 12.
  // DUT 1: bank 1's system block.
  ASSERT_EQ(PowerUp(m, {{256 + 30, 512 + 12}, {256}, {}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 2u);
  ASSERT_FALSE(host_.evtLog.empty());
  EXPECT_EQ(host_.evtLog[0], "System block is bad, 256 bad block in socket 3 \n");
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Phys(m, 64 * j + 20)[0], 256 * j + 20) << j;
  EXPECT_EQ(Phys(m, 64 + 30)[0], 256u + 31);
  EXPECT_EQ(Phys(m, 128 + 12)[0], 512u + 34);
  Bytes img = gbbmref::MakeImage(Geo{1024, 256, 64, 2048, 64, 8}, 256, 3);
  ImagePageInfo w = Window(img);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4] = {};
  m->PageDataGet(64 + 30, 0, mode, data, w);
  // Entries count in units of two blocks; the bad context pair counts once.
  // Bank 2's block 12 (524) is not bank 1's: the walk stops at the bank's end.
  CheckCxt(data[0], Cxt{1, 21, 0, 1, 1, {}, {}, {1, 0, 0xFF, 0xFF}});
  m->PageDataGet(128 + 30, 0, mode, data, w);
  CheckCxt(data[0], Cxt{2, 21, 3, 1, 1, {{0, 12}}, {{0, 0xBF}}, {0, 0, 0xFF, 0xFF}});
  m->DeleteObj();
}

// Two banks of 512 blocks, eight reserve blocks each: 3 bad data blocks in
// bank 0 and 6 in bank 1 fit their own reserves, so the socket passes and
// each bank's context lists only its own.
TEST_F(PocketMoryTest, EachBankSpendsItsOwnReserve) {
  Areas a = k64;
  a.option1 = 0x01000000;
  const Geo g{1024, 128, 64, 2048, 64, 8};
  BadBlockMgr* m = Start(g, a);
  const std::vector<uint32_t> bank1 = {43, 45, 47, 49, 51, 53};
  BlockList bad = {43, 45, 47};
  for (uint32_t b : bank1) bad.push_back(512 + b);
  ASSERT_EQ(PowerUp(m, {bad, {}, {}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(Phys(m, 47)[0], 36u);
  EXPECT_EQ(Phys(m, 64 + 53)[0], 512u + 39);
  Bytes img = gbbmref::MakeImage(g, 128, 3);
  ImagePageInfo w = Window(img);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4] = {};
  m->PageDataGet(30, 0, mode, data, w);
  CheckCxt(data[0], Cxt{0, 42, 3, 3, 3, {{0, 43}, {1, 45}, {2, 47}}, {{0, 0xFB}}, {0, 0, 0xFF, 0xFF}});
  m->PageDataGet(64 + 30, 0, mode, data, w);
  CheckCxt(data[0], Cxt{1, 42, 3, 6, 6, {{0, 43}, {1, 45}, {2, 47}, {3, 49}, {4, 51}, {5, 53}}, {{0, 0xF9}},
                        {0, 0, 0xFF, 0xFF}});
  m->DeleteObj();
}

TEST(PocketMoryJob, BlankPagesContextAndReplacementsOnTheModulesDevice) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0x6F);
  rig.Set("Disable Zephyr-Feed", 1L);
  std::map<std::string, uint32_t> set;
  Apply(set, k64);
  for (const auto& kv : set) rig.Set(kv.first, long(kv.second));
  // Socket 4 (DUT 0) has its context pair's second block bad: it fails.
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {2, 7, 500}}, {3, {12, 35, 45}}, {4, {31}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  Bytes img = MakeImage(64, 0x6F);
  // The reserve area's image is blank; one blank page elsewhere, one blank
  // but for a spare byte.
  std::fill(img.begin() + 34 * kBlock, img.begin() + 42 * kBlock, 0xFF);
  // So is the pair area's tail, which socket 2's bad block 7 leaves without
  // blocks.
  std::fill(img.begin() + 9 * kBlock, img.begin() + 11 * kBlock, 0xFF);
  std::fill(img.begin() + 20 * kBlock + 5 * kPage, img.begin() + 20 * kBlock + 7 * kPage, 0xFF);
  img[20 * kBlock + 6 * kPage + kDevMainBytes + 10] = 0x00;
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 4) << s.socket << " " << s.reason;
  sim::FailReport f;
  ASSERT_TRUE(rig.FirstFailure(4, &f));
  skiprig::PageStore store;
  for (int socket = 1; socket <= 3; ++socket) {
    SCOPED_TRACE(socket);
    const std::set<uint32_t>& b = bad.at(socket);
    Expectation e;
    e.image = &img;
    e.bad = b;
    for (uint32_t l = 0; l < 64; ++l)
      if (!(l == 3 || l == 4 || l == 29 || (l >= 31 && l <= 33))) e.placement[l] = l;
    if (socket == 2) {
      e.placement.erase(2);
      e.placement[3] = 2;
      for (uint32_t l = 7; l <= 10; ++l) e.placement.erase(l);
      e.placement[9] = 7;
      e.placement[10] = 8;
    }
    if (socket == 3) {
      for (uint32_t p : {12u, 34u, 35u, 36u, 45u}) e.placement.erase(p);
      e.placement[34] = 12;
      e.placement[36] = 45;
    }
    e.pages[{20, 5}] = nullptr;
    // The context page, decoded: fields at their offsets, zeros, codes.
    Bytes page(kPage, 0xFF);
    rig.Socket(socket).PageGet(30, 0, page.data());
    const Cxt want[3] = {
        {0, 42, 3, 0, 0, {}, {}, {0, 0, 0xFF, 0xFF}},
        {0, 42, 3, 1, 1, {{0, 500}}, {{7, 0xFD}}, {0, 0, 0xFF, 0xFF}},
        {0, 42, 3, 3, 3, {{0, 12}, {1, 0xFFFF}, {2, 45}}, {{0, 0xBB}}, {0, 0, 0xFF, 0xFF}},
    };
    CheckCxt(page.data(), want[socket - 1]);
    EXPECT_TRUE(std::all_of(page.begin() + 2012, page.begin() + 2048, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), WantSpare(page.data(), 2048, 64, true));
    e.pages[{30, 0}] = store.Add(page);
    EXPECT_TRUE(DeviceMatches(rig.Socket(socket), e));
  }
  // The failed socket was left alone.
  Expectation none;
  none.image = &img;
  none.bad = bad.at(4);
  EXPECT_TRUE(DeviceMatches(rig.Socket(4), none));
}

// A 2-block image sent in two windows: the context block lies far past
// it, yet every passing socket ends with its context page, written once at
// the first pass; a socket whose context block cannot be programmed fails
// on it.
TEST(PocketMoryJob, ContextWrittenWhateverTheWindowsCover) {
  skiprig::Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(0x6F);
  rig.Set("Disable Zephyr-Feed", 1L);
  std::map<std::string, uint32_t> set;
  Apply(set, k64);
  for (const auto& kv : set) rig.Set(kv.first, long(kv.second));
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {2, 7, 500}}, {3, {12, 35, 45}}, {4, {}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  constexpr int kStuck = 4;
  rig.Socket(kStuck).ProgramFailSet(30, true);
  const Bytes img = jobrig::MakeImage(2, 0x6F);
  int preProgrammed = 0;
  const sim::JobResult jr = skiprig::TwoWindows(rig, img, &preProgrammed);
  ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
  EXPECT_EQ(preProgrammed, 1);
  EXPECT_FALSE(jr.sockets[kStuck - 1].pass);
  EXPECT_EQ(jr.sockets[kStuck - 1].reason, "program failed at block 30 page 0");
  const Cxt want[3] = {
      {0, 42, 3, 0, 0, {}, {}, {0, 0, 0xFF, 0xFF}},
      {0, 42, 3, 1, 1, {{0, 500}}, {{7, 0xFD}}, {0, 0, 0xFF, 0xFF}},
      {0, 42, 3, 3, 3, {{0, 12}, {1, 0xFFFF}, {2, 45}}, {{0, 0xBB}}, {0, 0, 0xFF, 0xFF}},
  };
  const Bytes blank(jobrig::kPage, 0xFF);
  Bytes page(jobrig::kPage);
  for (int socket = 1; socket <= 3; ++socket) {
    SCOPED_TRACE(socket);
    ASSERT_TRUE(jr.sockets[socket - 1].pass) << jobrig::Describe(jr);
    sim::NandDevice& dev = rig.Socket(socket);
    dev.PageGet(30, 0, page.data());
    CheckCxt(page.data(), want[socket - 1]);
    EXPECT_TRUE(std::all_of(page.begin() + 2012, page.begin() + 2048, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Bytes(page.begin() + 2048, page.end()), WantSpare(page.data(), 2048, 64, true));
    // The image does not reach the context block: the rest of it is blank.
    for (uint32_t p = 1; p < jobrig::kPages; ++p) {
      dev.PageGet(30, p, page.data());
      ASSERT_EQ(page, blank) << p;
    }
    for (uint32_t l = 0; l < 2; ++l)
      for (uint32_t p = 0; p < jobrig::kPages; p += 21) {
        dev.PageGet(l, p, page.data());
        EXPECT_EQ(page, ImagePage(img, l, p)) << l << " page " << p;
      }
    // The image's two blocks and the context page, once each.
    EXPECT_EQ(dev.Counters().pagePrograms, 2u * jobrig::kPages + 1);
  }
}

}  // namespace
