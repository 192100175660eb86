// "Lexmark RBA style": the spare code against plain references, the media
// header and table decoded by the test in every swap mode, the table read
// back at power-up (and refused when blank, damaged or foreign), the limits,
// and whole jobs on the simulated programmer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "bbm/schemes/rba/BBMgr_Lexmark_RBA.h"
#include "gbbm_rig.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

#define LEXMARK_CODE_ON_MARK \
  "page 0's spare code starts with 00 on the bad block mark byte of the 2048 + 64 byte device: the job refuses the page"
SCHEME_CONFORMANCE_WAIVER(0xDE, scheme_examples::Promise::Outcome, LEXMARK_CODE_ON_MARK);
SCHEME_CONFORMANCE_WAIVER(0xDE, scheme_examples::Promise::ReadBack, LEXMARK_CODE_ON_MARK);
SCHEME_CONFORMANCE_WAIVER(0xDE, scheme_examples::Promise::NoStateLeak, LEXMARK_CODE_ON_MARK);

using gbbmref::Bytes;
using gbbmref::Geo;

constexpr Geo kBig8{1024, 1024, 64, 2048, 64, 8};
constexpr Geo kBig16{1024, 1024, 64, 1024, 32, 16};
constexpr Geo kSmall8{1024, 1024, 32, 512, 16, 8};

// CRC-16, bit by bit: reflected 0x1021, initial 0xFFFF.
uint16_t RefCrc(const uint8_t* d, size_t n) {
  uint16_t c = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= d[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
  }
  return c;
}
// The XOR of ((~a & FFF) << 16) | a over every set bit's address a.
uint32_t RefHamming(const uint8_t* d) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 512; ++i)
    for (uint32_t j = 0; j < 8; ++j)
      if (d[i] >> j & 1) {
        const uint32_t a = 8 * i + j;
        v ^= ((~a & 0xFFF) << 16) | a;
      }
  return v;
}
// The 16-byte spare code of a sector as the device holds it.
Bytes RefCode(const uint8_t* sector) {
  uint8_t r[512];
  for (int i = 0; i < 512; ++i) r[i] = sector[(i & ~3) + 3 - (i & 3)];
  const uint8_t crc = static_cast<uint8_t>(RefCrc(r, 512));
  const uint32_t h = RefHamming(r);
  Bytes c = {0x00, crc, crc, crc};
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 4; ++b) c.push_back(static_cast<uint8_t>(h >> (8 * b)));
  return c;
}
// A 32-bit value in a swap mode's byte order.
Bytes Swapped(uint32_t v, uint32_t mode) {
  const uint8_t b0 = v, b1 = v >> 8, b2 = v >> 16, b3 = v >> 24;
  if (mode == 2) return {b0, b1, b2, b3};
  if (mode == 1) return {b2, b3, b0, b1};
  return {b3, b2, b1, b0};
}

TEST(LexmarkCode, CheckValuesAndReferences) {
  const uint8_t digits[] = "123456789";
  EXPECT_EQ(LexmarkCrc16(digits, 9), 0x6F91);
  EXPECT_EQ(RefCrc(digits, 9), 0x6F91);
  struct Case {
    const char* what;
    Bytes sector;
    uint32_t ecc;
    uint8_t crc;
  };
  Bytes abc(512, 0);
  abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
  Bytes first(512, 0), last(512, 0);
  first[0] = 1;
  last[511] = 0x80;
  Bytes pattern(512);
  for (int i = 0; i < 512; ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
  const Case kCases[] = {
      {"512 x 00", Bytes(512, 0), 0, 0x68},
      {"512 x FF", Bytes(512, 0xFF), 0, 0x96},
      {"abc", abc, 0x000B000B, 0x01},
      {"bit 0 of byte 0", first, 0x0FFF0000, static_cast<uint8_t>(RefCrc(first.data(), 512))},
      {"bit 7 of byte 511", last, 0x00000FFF, static_cast<uint8_t>(RefCrc(last.data(), 512))},
      {"pattern", pattern, RefHamming(pattern.data()), static_cast<uint8_t>(RefCrc(pattern.data(), 512))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t ecc = 1;
    uint8_t crc = 0;
    GenerateECCandCRC_512(c.sector.data(), &ecc, &crc);
    EXPECT_EQ(ecc, c.ecc);
    EXPECT_EQ(ecc, RefHamming(c.sector.data()));
    EXPECT_EQ(crc, c.crc);
    EXPECT_EQ(crc, static_cast<uint8_t>(RefCrc(c.sector.data(), 512)));
  }
  // Random sectors; the CRC over every length up to two eight-byte steps
  // and a tail, and over a whole sector.
  std::mt19937 rng(44);
  for (int n = 0; n < 8; ++n) {
    Bytes s(512);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    uint32_t ecc = 0;
    uint8_t crc = 0;
    GenerateECCandCRC_512(s.data(), &ecc, &crc);
    EXPECT_EQ(ecc, RefHamming(s.data())) << n;
    EXPECT_EQ(crc, static_cast<uint8_t>(RefCrc(s.data(), 512))) << n;
    for (uint32_t len = 0; len <= 17; ++len) EXPECT_EQ(LexmarkCrc16(s.data(), len), RefCrc(s.data(), len)) << len;
    EXPECT_EQ(LexmarkCrc16(s.data() + 1, 511), RefCrc(s.data() + 1, 511));
  }
}

class LexmarkTest : public gbbmrig::Rig {
 protected:
  void Settings(uint32_t R, uint32_t mode = 2) {
    host_.settings = {{"Bad block handling type", 0xDE},
                      {"Lex: Manufactory ID", 0xEC},
                      {"Lex: Device ID", 0xF1},
                      {"Lex: Number of Reserved blocks", R},
                      {"Lex: Data Swap Mode", mode}};
  }
  BadBlockMgr* Start(const Geo& g, uint32_t R, uint32_t mode = 2, uint32_t maxBad = 20) {
    Settings(R, mode);
    BadBlockMgr* m = Make(g, nullptr, maxBad);
    m->Initialize();
    return m;
  }
  // The table style: the table page handed to the scheme as the core reads it
  // (one 16-bit word a bus word, low byte first on a 16-bit bus).
  int ReadBack(BadBlockMgr* m, const Geo& g, const std::array<Bytes, 4>& pages, std::vector<uint8_t>& table) {
    m->BB_InitialHandleBBMark();
    int block = -1, page = -1;
    EXPECT_EQ(m->BB_TableGetNumPages(), 1);
    EXPECT_EQ(m->BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(page, g.MainBytes() == 512 ? 30 : 63);
    std::array<std::vector<uint16_t>, 4> words;
    uint16_t* ptrs[4];
    for (int k = 0; k < 4; ++k) {
      const uint32_t n = g.words + g.spareWords;
      words[k].resize(n);
      for (uint32_t w = 0; w < n; ++w)
        words[k][w] = g.width == 8 ? pages[k][w] : static_cast<uint16_t>(pages[k][2 * w] | pages[k][2 * w + 1] << 8);
      ptrs[k] = words[k].data();
    }
    EXPECT_EQ(m->BB_TableAnalyzeResult(0, ptrs), 1);
    table.assign(g.dev, 0);
    return m->BB_GetBadBlockInfo(table.data());
  }
};

TEST_F(LexmarkTest, HeaderTableAndReplacements) {
  const struct {
    const char* what;
    Geo geo;
    uint32_t mode;
    BlockList bad;
    std::map<uint32_t, uint32_t> repl;
  } kCases[] = {
      {"5 and 9, mode 2", kBig8, 2, {5, 9}, {{5, 1023}, {9, 1022}}},
      {"mode 0", kBig8, 0, {5, 9}, {{5, 1023}, {9, 1022}}},
      {"mode 1", kBig8, 1, {5, 9}, {{5, 1023}, {9, 1022}}},
      {"a replacement bad itself is followed", kBig8, 2, {5, 1020, 1023}, {{5, 1021}}},
      {"16-bit bus", kBig16, 2, {3}, {{3, 1023}}},
      {"512-byte pages", kSmall8, 2, {6, 7}, {{6, 1023}, {7, 1022}}},
      {"no bad blocks", kSmall8, 1, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Start(c.geo, 20, c.mode);
    EXPECT_EQ(m->NumBlocksProgGet(), 1004u);
    EXPECT_FALSE(host_.BlockEnabled(1, 1004));
    EXPECT_FALSE(host_.BlockEnabled(1, 1023));
    EXPECT_TRUE(host_.BlockEnabled(1, 1003));
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, 1024), 0);
    EXPECT_TRUE(host_.failReports.empty());
    Bytes img = gbbmref::MakeImage(c.geo, 10);
    const bool small = c.geo.MainBytes() == 512;
    const uint32_t tp = small ? 30 : 63, at = small ? 0 : 1024, codeAt = small ? 0 : 32;
    std::vector<uint32_t> logicals = {0, 1};
    for (const auto& r : c.repl) logicals.push_back(r.first);
    auto dev = Program(m, c.geo, logicals, img);
    for (const auto& r : c.repl) EXPECT_TRUE(dev[0].count({r.second, 1})) << r.first;
    const uint32_t PB = c.geo.PageBytes(), MB = c.geo.MainBytes();
    // Page 0: the image with the six header fields and the code of sector 0.
    Bytes want(img.begin(), img.begin() + PB);
    auto put = [&](Bytes& p, uint32_t off, uint32_t v) {
      const Bytes b = Swapped(v, c.mode);
      std::copy(b.begin(), b.end(), p.begin() + off);
    };
    put(want, 68, 0xF1EC);
    put(want, 72, c.geo.words * c.geo.ppb);
    put(want, 76, 1024 * c.geo.words * c.geo.ppb);
    put(want, 104, 20);
    put(want, 108, small ? 15360 : 130048);
    put(want, 132, MB);
    Bytes code = RefCode(want.data());
    std::copy(code.begin(), code.end(), want.begin() + MB);
    EXPECT_TRUE(SamePage(dev[0].at({0, 0}), want));
    // The table page: entries (bad << 16 | repl) in list order, 0xFF in the
    // other slots, the code of its sector.
    want.assign(img.begin() + tp * PB, img.begin() + (tp + 1) * PB);
    std::fill(want.begin() + at, want.begin() + at + 256, 0xFF);
    std::set<uint32_t> bs(c.bad.begin(), c.bad.end());
    uint32_t k = 0;
    for (uint32_t b : bs) put(want, at + 4 * k, b << 16 | (1023 - k)), ++k;
    code = RefCode(want.data() + at);
    std::copy(code.begin(), code.end(), want.begin() + MB + codeAt);
    EXPECT_TRUE(SamePage(dev[0].at({0, tp}), want));
    // Other pages of block 0 are the image's.
    EXPECT_TRUE(SamePage(dev[0].at({0, 1}), Bytes(img.begin() + PB, img.begin() + 2 * PB)));

    // Read back at power-up in the same mode: the listed blocks exactly.
    std::array<Bytes, 4> pages;
    for (int d = 0; d < 4; ++d) pages[d] = dev[d].at({0, tp});
    std::vector<uint8_t> table;
    ASSERT_EQ(ReadBack(m, c.geo, pages, table), 1);
    for (uint32_t b = 0; b < 1024; ++b) ASSERT_EQ(table[b], bs.count(b) ? 1 : 0) << b;
    // A blank page, a damaged one and one whose entry lies past the device
    // are refused.
    Bytes blank(PB, 0xFF), damaged = pages[0], foreign = pages[0];
    damaged[at + 1] ^= 0x10;
    put(foreign, at, 2000u << 16 | 5);
    Bytes fcode = RefCode(foreign.data() + at);
    std::copy(fcode.begin(), fcode.end(), foreign.begin() + MB + codeAt);
    for (const Bytes* p : {&blank, &damaged, &foreign}) {
      pages[0] = *p;
      EXPECT_EQ(ReadBack(m, c.geo, pages, table), 0);
    }
    m->DeleteObj();
  }
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(LexmarkTest, SettingsLimitsAndErrors) {
  // Missing settings and out-of-range values, each with its message.
  const struct {
    const char* what;
    std::map<std::string, uint32_t> change;
    Geo geo;
    uint32_t code;
    const char* msg;  // null: not checked
  } kCases[] = {
      {"no manufacturer", {{"Lex: Manufactory ID", ~0u}}, kBig8, 553, "Missed Special Feature 'Lex: Manufactory ID'"},
      {"no device ID", {{"Lex: Device ID", ~0u}}, kBig8, 553, "Missed Special Feature 'Lex: Device ID'"},
      {"no reserve", {{"Lex: Number of Reserved blocks", ~0u}}, kBig8, 553,
       "Missed Special Feature 'Lex: Number of Reserved blocks'"},
      {"reserve above D", {{"Lex: Number of Reserved blocks", 1025}}, kBig8, 553,
       "the value of 'Lex: Number of Reserved blocks' is over range!"},
      {"reserve above the read-back's 64 entries", {{"Lex: Number of Reserved blocks", 65}}, kBig8, 553, nullptr},
      {"64 entries", {{"Lex: Number of Reserved blocks", 64}}, kBig8, 0, nullptr},
      {"N above D", {{"Lex: Next Block of Reserved Area", 1025}}, kBig8, 553, nullptr},
      {"replacements on programmed blocks", {{"Lex: Next Block of Reserved Area", 1010}}, kBig8, 553, nullptr},
      {"4096-byte main area", {}, Geo{1024, 1024, 64, 4096, 128, 8}, 552, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Settings(20);
    for (const auto& kv : c.change)
      if (kv.second == ~0u)
        host_.settings.erase(kv.first);
      else
        host_.settings[kv.first] = kv.second;
    BadBlockMgr* m = Make(c.geo, nullptr, 20);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    if (c.msg) {
      EXPECT_STREQ(e.msg, c.msg);
    }
    m->DeleteObj();
  }
  // More listed blocks than the reserve: that socket fails alone.
  BadBlockMgr* m = Start(kBig8, 2);
  EXPECT_EQ(PowerUp(m, {{4, 5, 6}, {4}, {}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x1);
  EXPECT_EQ(host_.evtLog.back(), "Found too many bad blocks: 3, on DUT4, max allowed is 2 \n");
  // Bad reserved blocks count against the reserve too.
  host_.failReports.clear();
  EXPECT_EQ(PowerUp(m, {{5, 1022, 1023}, {}, {}, {2, 3}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x1);
  EXPECT_EQ(host_.failReports[0].data, 1u);
  EXPECT_EQ(host_.evtLog.back(), "Found too many bad blocks: 3, on DUT4, max allowed is 2 \n");
  // Two reserved blocks that replace each other: no programmed block is
  // listed, so no socket fails.
  host_.failReports.clear();
  EXPECT_EQ(PowerUp(m, {{1022, 1023}, {}, {}, {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  uint32_t phys[4];
  m->BlockNumTranslate(1003, phys);
  EXPECT_EQ(phys[0], 1003u);
  // The host refuses to drop the socket: the power-up fails.
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, {{4, 5, 6}, {}, {}, {}}, 1024), 0);
  host_.failAnswer = 1;
  m->DeleteObj();
  // The error-bit allowances.
  Settings(20);
  host_.settings["No Error Bits Area: Start Block"] = 10;
  host_.settings["No Error Bits Area: Num Blocks"] = 5;
  host_.settings["Max Error Bits Per Block"] = 7;
  m = Make(kBig8, nullptr, 20);
  m->Initialize();
  for (int b : {9, 10, 14, 15}) EXPECT_EQ(m->ErrorBitsAllowedPerSector(b), b >= 10 && b < 15 ? 0 : -1) << b;
  EXPECT_EQ(m->TotallyErrorBitsAllowedInBlock(3), 7);
  EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// The module's device: page 0's code puts 00 on the mark byte, which the
// job refuses before anything is written.
TEST(LexmarkJob, ProgramOnTheModulesDeviceIsRefused) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xDE);
  rig.Set("Disable Zephyr-Feed", 1L);
  rig.Set("Lex: Manufactory ID", 0xEC);
  rig.Set("Lex: Device ID", 0xF1);
  rig.Set("Lex: Number of Reserved blocks", 20);
  rig.Image(MakeImage(4, 2));
  sim::JobResult jr = rig.Run(FullJob());
  EXPECT_FALSE(jr.pass);
  for (const auto& s : jr.sockets) EXPECT_FALSE(s.pass) << s.socket;
  const std::string d = Describe(jr);
  EXPECT_NE(d.find("error 553"), std::string::npos) << d;
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Socket(s).PageErased(0, 0)) << s;
}

// Power-up in the table style on devices whose block 0 holds a table (built
// here) that differs from their factory marks: every swap mode, detection 1
// and 2; a blank and a damaged table are refused.
TEST(LexmarkJob, PowerUpReadsTheTable) {
  using namespace jobrig;
  using S = sim::Step;
  for (uint32_t mode : {2u, 1u, 0u}) {
    SCOPED_TRACE(mode);
    Rig rig(sim::engines::kAccelerated);
    rig.Start();
    rig.Scheme(0xDE);
    rig.Set("Lex: Manufactory ID", 0xEC);
    rig.Set("Lex: Device ID", 0xF1);
    rig.Set("Lex: Number of Reserved blocks", 20);
    rig.Set("Lex: Data Swap Mode", static_cast<long>(mode));
    const std::map<int, BlockList> table = {{1, {3, 1023}}, {2, {7, 9, 500}}, {3, {}}, {4, {1}}};
    rig.FactoryBad(1, {3});
    rig.FactoryBad(2, {8});
    for (const auto& kv : table) {
      Bytes page(kPage, 0xFF);
      uint32_t k = 0;
      for (uint32_t b : kv.second) {
        const Bytes e = Swapped(b << 16 | (1023 - k), mode);
        std::copy(e.begin(), e.end(), page.begin() + 1024 + 4 * k++);
      }
      const Bytes code = RefCode(page.data() + 1024);
      std::copy(code.begin(), code.end(), page.begin() + 2048 + 32);
      rig.Socket(kv.first).PageSet(0, 63, page.data());
    }
    for (long detection : {1L, 2L}) {
      SCOPED_TRACE(detection);
      rig.Set("bad block detection", detection);
      const size_t from = rig.Host().EventLog().size();
      sim::JobResult jr = rig.Run({S::Initialize, S::PowerUp});
      ASSERT_TRUE(jr.pass) << Describe(jr);
      const std::vector<std::string> log(rig.Host().EventLog().begin() + from, rig.Host().EventLog().end());
      auto line = [&](int skt) {
        for (const std::string& l : log)
          if (l.rfind("Skt" + std::to_string(skt) + " bad blocks=", 0) == 0) return l;
        return std::string();
      };
      EXPECT_NE(line(1).find("3,"), std::string::npos) << line(1);
      EXPECT_NE(line(1).find("1023"), std::string::npos) << line(1);
      EXPECT_NE(line(2).find("500"), std::string::npos) << line(2);
      EXPECT_EQ(line(2).find("8,"), std::string::npos) << line(2);
      EXPECT_NE(line(4).find("1"), std::string::npos) << line(4);
    }
    // Socket 2's table damaged: refused; with 1 the sockets fail, with 2 the
    // marks are read instead.
    Bytes page(kPage);
    rig.Socket(2).PageGet(0, 63, page.data());
    page[1024 + 4] ^= 1;
    rig.Socket(2).PageSet(0, 63, page.data());
    rig.Set("bad block detection", 2);
    sim::JobResult jr = rig.Run({S::Initialize, S::PowerUp});
    EXPECT_TRUE(jr.pass) << Describe(jr);
    rig.Set("bad block detection", 1);
    jr = rig.Run({S::Initialize, S::PowerUp});
    EXPECT_FALSE(jr.pass);
    const std::string d = Describe(jr);
    EXPECT_NE(d.find("bad-block table read failed"), std::string::npos) << d;
  }
}

TEST(LexmarkJob, BlankDeviceWithTableOnlyDetectionFails) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xDE);
  rig.Set("Lex: Manufactory ID", 1);
  rig.Set("Lex: Device ID", 2);
  rig.Set("Lex: Number of Reserved blocks", 20);
  rig.Set("bad block detection", 1);
  rig.FactoryBad(1, {5});
  rig.Image(MakeImage(4, 3));
  sim::JobResult jr = rig.Run({sim::Step::Initialize, sim::Step::PowerUp});
  EXPECT_FALSE(jr.pass) << Describe(jr);
  for (const auto& s : jr.sockets) EXPECT_FALSE(s.pass) << s.socket;
}

}  // namespace
