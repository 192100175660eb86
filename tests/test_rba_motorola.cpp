// "Motorola NAND": the sector code against a plain reference, the tables,
// markers and spare codes decoded by the test, replacements, the mark array,
// the limits, and a whole job on the simulated programmer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "bbm/schemes/rba/BBMgr_Motorola_NAND.h"
#include "gbbm_rig.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"
#include "test_stdnand_program_rig.h"

namespace {

SCHEME_CONFORMANCE_WAIVER(0xAE, scheme_examples::Promise::ReadBack,
                          "the five table blocks hold the bad-block table and replacement map in place of the image's");

using gbbmref::Bytes;
using gbbmref::Geo;

constexpr Geo kGeo{1024, 1024, 4, 2048, 64, 8};
constexpr Geo kGeo16{1024, 1024, 4, 1024, 32, 16};

// The code from its definition: parities of the bits by address bit.
std::array<uint8_t, 3> RefEcc(const uint8_t* s, bool wide) {
  std::array<uint8_t, 3> e{};
  uint32_t p0[12] = {}, p1[12] = {};
  for (uint32_t n = 0; n < 256; ++n) {
    const uint32_t v = wide ? (s[2 * n] << 8 | s[2 * n + 1]) : (s[2 * n] | s[2 * n + 1] << 8);
    for (uint32_t j = 0; j < 16; ++j) {
      if (!(v >> j & 1)) continue;
      const uint32_t a = 16 * n + j;
      for (int i = 0; i < 12; ++i) (a >> i & 1 ? p1 : p0)[i] ^= 1;
    }
  }
  for (int i = 0; i < 8; ++i) e[0] |= p0[i] << i, e[1] |= p1[i] << i;
  for (int i = 0; i < 4; ++i) e[2] |= p1[8 + i] << (4 + i) | p0[8 + i] << i;
  return e;
}

TEST(MotorolaCode, CheckValuesAndReference) {
  Bytes zero(512, 0), ff(512, 0xFF), w0(512, 0), w16(512, 0), pat(512);
  w0[0] = 1;    // bit 0 of word 0 (low byte first)
  w16[32] = 1;  // bit 0 of word 16
  for (int i = 0; i < 512; ++i) pat[i] = static_cast<uint8_t>(i * 91 + 7);
  const struct {
    const Bytes* s;
    std::array<uint8_t, 3> want;
  } kCases[] = {{&zero, {0, 0, 0}}, {&ff, {0, 0, 0}}, {&w0, {0xFF, 0x00, 0x0F}}, {&w16, {0xFF, 0x00, 0x1E}},
                {&pat, RefEcc(pat.data(), false)}};
  for (const auto& c : kCases) {
    uint8_t e[3];
    ECC_Hamming_3BYTE(c.s->data(), e, 1);
    EXPECT_EQ((std::array<uint8_t, 3>{e[0], e[1], e[2]}), c.want);
    EXPECT_EQ(c.want, RefEcc(c.s->data(), false));
    ECC_Hamming_3BYTE(c.s->data(), e, 2);
    EXPECT_EQ((std::array<uint8_t, 3>{e[0], e[1], e[2]}), RefEcc(c.s->data(), true));
  }
  // Random sectors, and single bits at every byte of the sector's edges.
  std::mt19937 rng(44);
  std::vector<Bytes> sectors;
  for (int n = 0; n < 8; ++n) {
    Bytes s(512);
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    sectors.push_back(s);
  }
  for (int i : {0, 1, 2, 7, 8, 255, 256, 510, 511})
    for (int bit : {0, 7}) {
      Bytes s(512, 0);
      s[i] = static_cast<uint8_t>(1u << bit);
      sectors.push_back(s);
    }
  for (const Bytes& s : sectors)
    for (uint8_t width : {1, 2}) {
      uint8_t e[3];
      ECC_Hamming_3BYTE(s.data(), e, width);
      EXPECT_EQ((std::array<uint8_t, 3>{e[0], e[1], e[2]}), RefEcc(s.data(), width == 2));
    }
}

// What the format puts on a socket: replacements from D - M - 5 up over
// good blocks, the tables on the top five good blocks.
struct Want {
  std::map<uint32_t, uint32_t> repl;
  std::vector<uint32_t> tables;  // NFI, BBT0, BBT1, BBM0, BBM1
};
Want Expect(const BlockList& bad, uint32_t D, uint32_t M) {
  std::set<uint32_t> b(bad.begin(), bad.end());
  Want w;
  for (uint32_t x = D; w.tables.size() < 5;)
    if (!b.count(--x)) w.tables.push_back(x);
  uint32_t next = D - M - 5;
  for (uint32_t x : b) {
    if (x > D - M - 6) continue;
    while (b.count(next)) ++next;
    w.repl[x] = next++;
  }
  return w;
}

class MotorolaTest : public gbbmrig::Rig {
 protected:
  BadBlockMgr* Start(const Geo& g, uint32_t maxBad = 20) {
    host_.settings["Bad block handling type"] = 0xAE;
    BadBlockMgr* m = Make(g, nullptr, maxBad);
    m->Initialize();
    return m;
  }
};

TEST_F(MotorolaTest, TablesMarkersAndReplacements) {
  const struct {
    const char* what;
    Geo geo;
    BlockList bad;
  } kCases[] = {
      {"no bad blocks", kGeo, {}},
      {"top block bad", kGeo, {1023}},
      {"3 and 7", kGeo, {3, 7}},
      {"3 and 7 with 999 bad", kGeo, {3, 7, 999}},
      {"reserve and top blocks", kGeo, {1000, 1010, 1020, 5}},
      {"16-bit", kGeo16, {3, 8, 999, 1022}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Start(c.geo);
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, 1024), 0);
    EXPECT_TRUE(host_.failReports.empty());
    EXPECT_EQ(m->NumBlocksProgGet(), 1004u);
    for (uint32_t b : {1004u, 1023u}) EXPECT_TRUE(!host_.BlockEnabled(1, b) && host_.BlockEnabled(0, b)) << b;
    const Want w = Expect(c.bad, 1024, 20);
    Bytes img = gbbmref::MakeImage(c.geo, 10);
    std::vector<uint32_t> logicals = {0, 1, 999, 1000, 1001, 1002, 1003};
    for (const auto& r : w.repl) logicals.push_back(r.first);
    std::array<gbbmrig::Device, 4> dev;
    HostError err = RaisedBy([&] { dev = Program(m, c.geo, logicals, img); });
    ASSERT_EQ(err.code, 0u) << err.msg;
    for (const auto& r : w.repl) EXPECT_TRUE(dev[0].count({r.second, 1})) << r.first;
    const bool wide = c.geo.width == 16;
    const uint32_t MB = c.geo.MainBytes(), PB = c.geo.PageBytes();
    std::set<uint32_t> bs(c.bad.begin(), c.bad.end());
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (uint32_t t = 0; t < 5; ++t) {
      for (uint32_t p = 0; p < c.geo.ppb; ++p) {
        ASSERT_TRUE(dev[0].count({w.tables[t], p})) << t << " " << p;
        const Bytes& pg = dev[0].at({w.tables[t], p});
        const uint32_t pages = t < 3 ? 1 : 2;
        if (p >= pages) {
          EXPECT_TRUE(std::all_of(pg.begin(), pg.end(), [](uint8_t v) { return v == 0xFF; }));
          continue;
        }
        // Main area: two bits a block (BBT) or 16-bit entries (BBM).
        for (uint32_t b = 0; b < 1024; ++b) {
          if (t < 3) {
            const uint32_t byte = wide ? 2 * (b / 8) + ((b % 8) < 4 ? 1 : 0) : b / 4;
            const uint32_t v = pg[byte] >> (2 * (b % 4)) & 3;
            ASSERT_EQ(v, bs.count(b) ? 0u : 3u) << b;
          } else if (b / (MB / 2) == p) {
            const uint32_t at = 2 * (b % (MB / 2));
            const uint32_t v = wide ? (pg[at] << 8 | pg[at + 1]) : (pg[at] | pg[at + 1] << 8);
            ASSERT_EQ(v, w.repl.count(b) ? w.repl.at(b) - 999 : 0xFFFFu) << b;
          }
        }
        if (t < 3) {
          EXPECT_TRUE(std::all_of(pg.begin() + 256, pg.begin() + MB, [](uint8_t v) { return v == 0xFF; }));
        }
        // Spare: codes from 40, page 0 byte 1 = 00 and the marker at the end.
        Bytes want(pg.begin() + MB, pg.end());
        std::fill(want.begin(), want.end(), 0xFF);
        for (uint32_t s = 0; s < MB / 512; s += wide ? 2 : 1) {
          const auto a = RefEcc(pg.data() + 512 * s, wide);
          if (!wide) {
            std::copy(a.begin(), a.end(), want.begin() + 40 + 3 * s);
            continue;
          }
          const auto b = RefEcc(pg.data() + 512 * (s + 1), wide);
          const uint8_t o[6] = {a[1], a[0], b[0], a[2], b[2], b[1]};
          std::copy(o, o + 6, want.begin() + 40 + 3 * s);
        }
        if (p == 0) {
          want[1] = 0x00;
          std::memcpy(want.data() + want.size() - 4, markers[t], 4);
        }
        EXPECT_EQ(Bytes(pg.begin() + MB, pg.end()), want) << t << " " << p;
      }
    }
    (void)PB;
    m->DeleteObj();
  }
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(MotorolaTest, MarkArrayLimitsAndErrors) {
  // Mark arrays: x16 with 256-word pages; the offset and its masks.
  const struct {
    Geo geo;
    uint32_t valid, offset, masks;
    uint16_t code0, code5, codeOff;
  } kMarks[] = {
      {kGeo, 0, 0, 0, 3, 0, 0},
      {Geo{1024, 1024, 4, 256, 8, 16}, 0, 0, 0, 1, 1, 0},
      {kGeo16, 1, 7, 1, 3, 0, 3},
      {kGeo16, 1, 7, 2, 5, 0, 5},
      {Geo{1024, 1024, 4, 512, 16, 8}, 1, 9, 0, 3, 3, 3},
  };
  for (const auto& c : kMarks) {
    host_.settings = {{"Bad block handling type", 0xAE}, {"Special BB Mark Valid", c.valid},
                      {"Bad Block Marker Offset", c.offset}, {"Bad Block Mark Masks", c.masks}};
    BadBlockMgr* m = Make(c.geo, nullptr, 20);
    HostError e = RaisedBy([&] { m->Initialize(); });  // the 512-byte page is refused after the array
    (void)e;
    ASSERT_EQ(m->HasSpecialBBmark(), 1);
    const uint16_t* a = m->GetSpecialBBmark();
    ASSERT_NE(a, nullptr);
    {
      EXPECT_EQ(a[0], c.code0);
      EXPECT_EQ(a[5], c.code5);
      if (c.valid) {
        EXPECT_EQ(a[c.offset], c.codeOff);
      }
      EXPECT_EQ(a[63], 15);
    }
    m->DeleteObj();
  }
  // Layouts: codes meeting the marker (512 + 16), an x16 page of one
  // sector, more blocks than a table block holds, an image past the device.
  const struct {
    const char* what;
    Geo geo;
    uint32_t code;
  } kErrors[] = {
      {"512 + 16", Geo{1024, 1024, 32, 512, 16, 8}, 552},
      {"x16 with one sector", Geo{1024, 1024, 32, 256, 8, 16}, 552},
      {"2048 + 64", kGeo, 0},
      {"9000 blocks", Geo{9000, 9000, 64, 2048, 64, 8}, 553},
      {"image past the device", Geo{1024, 1025, 4, 2048, 64, 8}, 553},
  };
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.what);
    host_.settings = {{"Bad block handling type", 0xAE}};
    BadBlockMgr* m = Make(c.geo, nullptr, 20);
    EXPECT_EQ(RaisedBy([&] { m->Initialize(); }).code, c.code);
    m->DeleteObj();
  }
  // No memory for the mark array: 545.
  host_.settings = {{"Bad block handling type", 0xAE}};
  host_.allocsLeft = 0;
  BadBlockMgr* m = Make(kGeo, nullptr, 20);
  EXPECT_EQ(RaisedBy([&] { m->Initialize(); }).code, 545u);
  m->DeleteObj();
  host_.allocsLeft = -1;
  // A small image: the blocks between the tables and the walk's end are
  // not programmed.
  m = Start(Geo{1024, 100, 4, 2048, 64, 8});
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  for (uint32_t b = 80; b < 100; ++b) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
  EXPECT_TRUE(host_.BlockEnabled(1, 79));
  uint32_t phys[4];
  m->BlockNumTranslate(75, phys);
  EXPECT_EQ(phys[0], 1023u);
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST(MotorolaJob, TablesAndReplacementsOnTheModulesDevice) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xAE);
  rig.Set("Disable Zephyr-Feed", 1L);
  const std::map<int, BlockList> bad = {{1, {3, 1023}}, {2, {7, 999}}, {3, {}}, {4, {2, 1010, 1000}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  // The window spans the table blocks at logical 999 .. 1003.
  Bytes img = MakeImage(12, 0xAE);
  img.resize(static_cast<size_t>(1004) * kBlock, 0xFF);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);
  Bytes page(kPage);
  const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
  for (const auto& kv : bad) {
    const Want w = Expect(kv.second, kDevBlocks, 20);
    for (uint32_t t = 0; t < 5; ++t) {
      rig.Socket(kv.first).PageGet(w.tables[t], 0, page.data());
      EXPECT_EQ(std::string(page.end() - 4, page.end()), markers[t]) << kv.first;
      EXPECT_EQ(page[2049], 0x00);
      for (uint32_t s = 0; s < 4; ++s) {
        const auto a = RefEcc(page.data() + 512 * s, false);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), page.begin() + 2048 + 40 + 3 * s));
      }
      if (t >= 3) {
        for (const auto& r : w.repl) {
          EXPECT_EQ(page[2 * r.first] | page[2 * r.first + 1] << 8, int(r.second - 999));
        }
      }
    }
    for (uint32_t l = 0; l < 12; ++l) {
      const uint32_t phys = w.repl.count(l) ? w.repl.at(l) : l;
      rig.Socket(kv.first).PageGet(phys, 30, page.data());
      EXPECT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, 30))) << kv.first << " " << l;
    }
  }
}

// A two-block image in two windows: the five table blocks on every socket
// all the same, each written once. Both tables read here: two bits a block
// (00 bad) and a 16-bit replacement place a block (0xFFFF none).
TEST(MotorolaJob, TablesWhateverTheWindowsCover) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(0xAE);
  rig.Set("Disable Zephyr-Feed", 1L);
  const std::map<int, BlockList> bad = {{1, {3, 1023}}, {2, {7, 999}}, {3, {}}, {4, {2, 1010, 1000}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  const Bytes img = MakeImage(2, 0xAE);
  sim::JobResult jr = skiprig::TwoWindowJob(rig, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  Bytes page(kPage);
  const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
  for (const auto& kv : bad) {
    SCOPED_TRACE("socket " + std::to_string(kv.first));
    const std::set<uint32_t> listed(kv.second.begin(), kv.second.end());
    const Want w = Expect(kv.second, kDevBlocks, 20);
    for (uint32_t t = 0; t < 5; ++t) {
      SCOPED_TRACE(markers[t]);
      const uint32_t pages = t < 3 ? 1 : 2;
      for (uint32_t p = 0; p < kPages; ++p) {
        rig.Socket(kv.first).PageGet(w.tables[t], p, page.data());
        if (p >= pages) {
          EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 0xFF; })) << p;
          continue;
        }
        for (uint32_t i = 0; i < 2048; ++i) {
          uint8_t want = 0xFF;
          if (t < 3) {
            for (uint32_t j = 0; j < 4; ++j)
              if (listed.count(4 * i + j)) want = uint8_t(want & ~(3u << (2 * j)));
          } else {
            const uint32_t b = (p * 2048 + i) / 2;
            if (w.repl.count(b)) want = uint8_t((w.repl.at(b) - 999) >> (i % 2 ? 8 : 0));
          }
          ASSERT_EQ(page[i], want) << "page " << p << " byte " << i;
        }
        for (uint32_t s = 0; s < 4; ++s) {
          const auto a = RefEcc(page.data() + 512 * s, false);
          EXPECT_TRUE(std::equal(a.begin(), a.end(), page.begin() + 2048 + 40 + 3 * s));
        }
        if (p == 0) {
          EXPECT_EQ(std::string(page.end() - 4, page.end()), markers[t]);
          EXPECT_EQ(page[2049], 0x00);
        }
      }
    }
    for (uint32_t l = 0; l < 2; ++l)
      for (uint32_t p = 0; p < kPages; ++p) {
        rig.Socket(kv.first).PageGet(l, p, page.data());
        ASSERT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, p))) << l << " " << p;
      }
    EXPECT_TRUE(skiprig::ProgrammedOnce(rig.Socket(kv.first), 7 * kPages));
  }
}

}  // namespace
