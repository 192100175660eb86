// "MP BBT with 12BitECC": the BCH-12 sector code against the bit-serial
// register of its definition and fixed vectors; the pool, the skip area's
// pair rule, the replacement area and the table page read back by the
// test's own decoder on 2048 + 128-byte pages; the page check of the
// target's marks; the settings and geometries it refuses, on the module's
// own device as a whole job too.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/ecc/Bch12.h"
#include "bch_reference.h"
#include "flashfx_fixture.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

// P is pasted in as an enumerator of scheme_examples::Promise, so each use waives one promise
// under the same reason. MpBbtJob at the end asserts the refusal that the reason names.
#define MPBBT_WAIVER(P)                                                                              \
  SCHEME_CONFORMANCE_WAIVER(0x12E, scheme_examples::Promise::P,                                     \
                            "only 2048 + 128-byte pages: the module's 2048 + 64-byte device is refused " \
                            "at Initialize")
MPBBT_WAIVER(Outcome);
MPBBT_WAIVER(ReadBack);
MPBBT_WAIVER(NoStateLeak);

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kId = 0x12E;

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    // Four chars hold a space, two digits and the terminator. The first byte goes out without the
    // space, so the result compares directly with the literal vectors.
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

// g[e] is the coefficient of x^e, and degree 12 * 13 = 156 gives 157 of them. The encoder and the
// bit-serial register are each held to the fixed vectors, so a mistake common to both would still
// show.
TEST(Bch12, GeneratorVectorsAndBitSerialRegister) {
  const Poly g = Generator(13, 0x201B, 12);
  ASSERT_EQ(g.size(), 157u);
  unsigned ones = 0;
  for (uint8_t c : g) ones += c;
  EXPECT_EQ(ones, 69u);
  for (unsigned e : {156u, 155u, 154u, 153u, 150u, 147u, 142u, 141u, 18u, 16u, 15u, 14u, 13u, 6u, 4u, 0u})
    EXPECT_EQ(g[e], 1) << e;
  for (unsigned e : {152u, 151u, 149u, 148u, 143u, 17u, 12u, 7u, 5u, 3u, 2u, 1u}) EXPECT_EQ(g[e], 0) << e;

  BCH12 bch;
  ASSERT_TRUE(bch.Init());
  struct Case {
    Bytes data;
    const char* want;
  } cases[] = {
      {Bytes(518, 0x00), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {Bytes(518, 0xFF), "40 3E 2B 9B A1 82 43 E4 56 51 D5 8A CE 79 77 4F C0 0A 5A 60"},
      {[] { Bytes b(518, 0); b[0] = 0x80; return b; }(),
       "E0 21 3E 56 71 43 62 16 7D 79 3F 4F A9 45 CC E8 20 0F 77 50"},
  };
  // All-zero data must give all-zero parity, so nothing is inverted on the way out. The single bit
  // 0x80 in byte 0 pins the bit order: read the other way round it would be 0x01 and give a
  // different parity.
  for (const Case& c : cases) {
    // 156 parity bits fill 19 and a half bytes; the low four bits of the last byte stay zero, as
    // in the endings 60 and 50 above.
    uint8_t p[20];
    bch.Encode(c.data.data(), p);
    EXPECT_EQ(Hex(p, 20), c.want);
    EXPECT_EQ(Hex(BitSerialParity(g, c.data, false, false).data(), 20), c.want);
  }
  // A fixed seed gives the same eight buffers on every run, so a failure can be repeated. The
  // shift by 16 takes higher bits, because the lowest bits of such a generator repeat after short
  // periods.
  uint32_t seed = 7;
  for (int n = 0; n < 8; ++n) {
    Bytes d(518);
    for (uint8_t& v : d) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    uint8_t p[20];
    bch.Encode(d.data(), p);
    ASSERT_EQ(Hex(p, 20), Hex(BitSerialParity(g, d, false, false).data(), 20)) << n;
  }
}

// The table page as the target's driver reads it.
struct Table {
  // parityOk and fillOk start true and can only be cleared, so one bad sector or byte is enough to
  // fail the page.
  bool markOk = false, parityOk = true, fillOk = true;
  std::vector<std::array<uint32_t, 4>> entries;  // P entries of four u16
};
// The page is four sectors of 538 bytes: 512 of data, 6 more, then 20 of parity. The data parts
// are joined in lin so that table offsets run on without gaps. 4 * 538 = 2152, which leaves 24
// bytes at the end of the 2176-byte page.
Table DecodeTable(const uint8_t* page, uint32_t poolBlocks) {
  static const Poly g = Generator(13, 0x201B, 12);
  Table t;
  Bytes lin;
  for (int s = 0; s < 4; ++s) {
    const uint8_t* sec = page + 538 * s;
    lin.insert(lin.end(), sec, sec + 512);
    for (int k = 0; k < 6; ++k)
      if (!(s == 0 && k < 2)) t.fillOk = t.fillOk && sec[512 + k] == 0xFF;
    // The parity covers 518 bytes, not 512, so the mark in sector 0 is under it too: changing the
    // mark without new parity clears parityOk.
    const Bytes parity = BitSerialParity(g, Bytes(sec, sec + 518), false, false);
    t.parityOk = t.parityOk && Bytes(sec + 518, sec + 538) == parity;
  }
  t.markOk = page[512] == 0xBB && page[513] == 0xBB;
  for (int k = 2152; k < 2176; ++k) t.fillOk = t.fillOk && page[k] == 0xFF;
  // Words are little-endian: the entry that sends block 50 to 1023 is stored as 00 00 32 00 00 00
  // FF 03.
  auto w = [&](size_t at) { return uint32_t(lin[at] | lin[at + 1] << 8); };
  for (uint32_t k = 0; k < poolBlocks; ++k) t.entries.push_back({w(8 * k), w(8 * k + 2), w(8 * k + 4), w(8 * k + 6)});
  // With 51 pool blocks the entries take 408 bytes, and data bytes 408 to 2047 must read 0xFF.
  for (size_t k = 8 * poolBlocks; k < 2048; ++k) t.fillOk = t.fillOk && lin[k] == 0xFF;
  return t;
}

Geometry Big() {
  Geometry g;
  g.spareBytes = 128;
  g.badMax = 100;
  return g;
}

class MpBbt : public SchemeRig {
 protected:
  // Skip area 0 .. e2 - 1 with `l2` data blocks, replacement area
  // s3 .. e3 - 1 with 100 data blocks.
  void Parts(uint32_t e2 = 30, uint32_t l2 = 20, uint32_t s3 = 40, uint32_t e3 = 900) {
    // This replaces the whole settings map, so a test makes its own changes after Parts and before
    // Build.
    host_.settings = {{"MP BBT Totoal Partition:", 5}};
    auto part = [&](int n, uint32_t start, uint32_t end, uint32_t len) {
      const std::string p = "MP BBT Partition " + std::to_string(n) + " ";
      host_.settings[p + "Attribute"] = 0;
      host_.settings[p + "Start"] = start;
      // End is the first block after the area: with 973 programmed blocks an End of 973 is
      // accepted for partition 4 and 974 is refused.
      host_.settings[p + "End"] = end;
      host_.settings[p + "Length"] = len;
    };
    // All ones mark a partition as unused; partition 3 with such a Start is refused for that
    // reason. Partitions 0 and 1 get no settings at all, and the build still succeeds.
    part(2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    part(3, 0, e2, l2);
    part(4, s3, e3, 100);
  }
  Bytes TablePage(uint32_t block, int dut) {
    BadBlockMgr::DATA_MODE_E mode;
    const uint8_t* p = Page(block, 0, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    // A null page becomes an empty vector, which the caller's size check stops before DecodeTable
    // reads it.
    return p ? Bytes(p, p + 2176) : Bytes();
  }
};

TEST_F(MpBbt, PoolReplacementAreaAndTablePage) {
  Parts();
  Build(kId, Big());
  // The pool takes 51 of the 1024 blocks, leaving 0 to 972 to program.
  EXPECT_EQ(m_->NumBlocksProgGet(), 973u);
  // Past the data of each area nothing is programmed; blocks 1, 2 are.
  EXPECT_TRUE(host_.BlockEnabled(1, 19));
  EXPECT_FALSE(host_.BlockEnabled(1, 20));
  EXPECT_FALSE(host_.BlockEnabled(1, 35));  // between the areas
  EXPECT_TRUE(host_.BlockEnabled(1, 139));
  EXPECT_FALSE(host_.BlockEnabled(1, 140));
  EXPECT_FALSE(host_.BlockEnabled(1, 950));  // below the pool, outside the areas
  ImageWith(3);
  ASSERT_EQ(PowerUp({{50, 60}, {}, {}, {1023}}), 0);
  // Replacements are handed out from the device end downward in the order of the bad blocks, and
  // for the affected socket alone.
  EXPECT_EQ(Phys(50, 0), 1023u);
  EXPECT_EQ(Phys(60, 0), 1022u);
  EXPECT_EQ(Phys(55, 0), 55u);
  EXPECT_EQ(Phys(50, 1), 50u);
  for (int dut = 0; dut < 4; ++dut) {
    SCOPED_TRACE(dut);
    for (uint32_t blk : {1u, 2u}) {
      const Bytes p = TablePage(blk, dut);
      ASSERT_EQ(p.size(), 2176u);
      const Table t = DecodeTable(p.data(), 51);
      EXPECT_TRUE(t.markOk && t.parityOk && t.fillOk);
      uint32_t k = 0;
      // The expected pool is the first 51 good blocks counting down from 1023. DUT 3 has 1023 bad,
      // so its pool runs from 1022 to 972 and the others' from 1023 to 973.
      std::vector<uint32_t> pool;
      for (uint32_t b = 1023; pool.size() < 51; --b)
        if (!(dut == 3 && b == 1023)) pool.push_back(b);
      if (dut == 0) {
        EXPECT_EQ(t.entries[0], (std::array<uint32_t, 4>{0, 50, 0, 1023}));
        EXPECT_EQ(t.entries[1], (std::array<uint32_t, 4>{0, 60, 0, 1022}));
        k = 2;
      }
      // An entry not in use still names its pool block in the last word. DUT 0 has used two, so
      // its check starts at entry 2.
      for (; k < 51; ++k) EXPECT_EQ(t.entries[k], (std::array<uint32_t, 4>{0xEEEE, 0xFFFE, 0, pool[k]})) << k;
    }
    BadBlockMgr::DATA_MODE_E mode;
    EXPECT_EQ(Page(1, 1, dut, &mode), nullptr);
    EXPECT_EQ(Page(2, 63, dut, &mode), nullptr);
    EXPECT_EQ(Page(0, 0, dut, &mode), image_.data());
  }
  // Same table, same parity: sockets 1 and 2.
  EXPECT_EQ(TablePage(1, 1), TablePage(1, 2));
}

// The pair rule keeps logical 7-8 .. 13-14 on two consecutive good blocks.
TEST_F(MpBbt, SkipAreaPairRule) {
  // With block 8 bad, logical 7 could sit on block 7 but its partner could not follow on 8, so the
  // pair moves to 9 and 10 and block 7 stays unused. With 12 and 14 bad, pair 11-12 passes over 11
  // and 13 as well and lands on 15 and 16. Block 3 lies before the pairs and shifts everything by
  // one.
  struct Case {
    std::set<uint32_t> bad;
    std::map<uint32_t, uint32_t> want;
  } cases[] = {
      {{8}, {{6, 6}, {7, 9}, {8, 10}, {9, 11}, {19, 21}}},
      {{10}, {{9, 11}, {10, 12}, {11, 13}}},
      {{12, 14}, {{11, 15}, {12, 16}, {13, 17}}},
      {{3}, {{0, 0}, {2, 2}, {3, 4}, {7, 8}, {19, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.bad.begin());
    Parts();
    Build(kId, Big());
    ImageWith(1);
    ASSERT_EQ(PowerUp({std::vector<uint32_t>(c.bad.begin(), c.bad.end()), {}, {}, {}}), 0);
    EXPECT_FALSE(Failed(0));
    for (auto& w : c.want) EXPECT_EQ(Phys(w.first, 0), w.second) << w.first;
  }
}

// Every refusal of a scanned device fails its own socket with a line.
TEST_F(MpBbt, SocketFailures) {
  std::vector<uint32_t> many;
  for (uint32_t b = 100; b < 152; ++b) many.push_back(b);
  // Block 1000 bad stretches the pool down to 972, the last block of an area ending at 973. With 8
  // bad and 7 passed over, 28 of 30 blocks remain for 29 of data. In the last row 11 bad blocks
  // leave 19 for 20.
  struct Case {
    std::vector<uint32_t> bad;
    uint32_t e2, l2, e3;
    const char* line;  // for DUT 0, socket 4
  } cases[] = {
      {{2}, 30, 20, 900, "Block 2 is bad on DUT4: blocks 0 to 2 must be good\n"},
      {many, 30, 20, 900, "Found too many bad blocks: 52, on DUT4, max allowed is 51 \n"},
      // A bad pool block pushes the pool into the replacement area.
      {{1000}, 30, 20, 973, "Pool block 972 lies in the skip or replacement area on DUT4\n"},
      // One bad block fits by count, but the pair rule passes block 7 over.
      {{8}, 30, 29, 900, "Not enough good blocks in the skip area on DUT4\n"},
      {{4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 23}, 30, 20, 900, "Not enough good blocks in the skip area on DUT4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Parts(c.e2, c.l2, 40, c.e3);
    Build(kId, Big());
    ImageWith(1);
    ASSERT_EQ(PowerUp({c.bad, {}, {}, {}}), 0);
    EXPECT_TRUE(Failed(0));
    EXPECT_FALSE(Failed(1));
    EXPECT_TRUE(Logged(c.line));
    // A failed socket translates to itself, even in the last row, where block 5 is bad.
    EXPECT_EQ(Phys(5, 0), 5u);
  }
  {
    Parts(30, 29);
    Build(kId, Big());
    ImageWith(1);
    ASSERT_EQ(PowerUp({{}, {20}, {}, {}}), 0);  // one bad block, no pair skip: fits
    EXPECT_FALSE(Failed(1));
    // Logical 28 lands on block 29, the last of the area, so all 29 good blocks are used.
    EXPECT_EQ(Phys(28, 1), 29u);
  }
  // The blocks 0-2 check judges active sockets only; a refused report ends
  // the job.
  Parts();
  Build(kId, Big());
  scope_.SetActiveDuts(0xE);
  ImageWith(1);
  ASSERT_EQ(PowerUp({{1}, {}, {}, {}}), 0);
  EXPECT_FALSE(Failed(0));
  scope_.SetActiveDuts(0xF);
  host_.failAnswer = 0;
  Build(kId, Big());
  EXPECT_EQ(PowerUp({{}, {0}, {}, {}}), 1);
  host_.failAnswer = 1;
}

TEST_F(MpBbt, PageCheckOfTheTargetsMarks) {
  Parts();
  Build(kId, Big());
  EXPECT_EQ(m_->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
  EXPECT_EQ(m_->BB_MarkGetNumPages(5), 2);
  // The start values differ from those the query must write, so an untouched word would fail the
  // checks below.
  std::vector<uint16_t> expected(2176, 0x1234), mask(2176, 0), result(2176, 0);
  int page = -1;
  EXPECT_EQ(m_->BB_MarkQueryPage(0, 1, page, expected.data(), mask.data()), 1);
  EXPECT_EQ(page, 0);
  EXPECT_EQ(expected[512], 0xBB);
  EXPECT_EQ(expected[513], 0xBB);
  // Set mask bits are left out of the comparison: for a table block only the low bytes of words
  // 512 and 513 count.
  EXPECT_EQ(mask[512], 0xFF00);
  EXPECT_EQ(mask[513], 0xFF00);
  EXPECT_EQ(mask[0], 0xFFFF);
  EXPECT_EQ(mask[2175], 0xFFFF);
  m_->BB_MarkQueryPage(1, 7, page, expected.data(), mask.data());
  EXPECT_EQ(page, 1);
  // For an ordinary block the expected value is the bad mark itself, so a match means bad and a
  // mismatch means good.
  EXPECT_EQ(expected[512], 0x00);
  EXPECT_EQ(mask[513], 0xFFFF);

  scope_.SetActiveDuts(0x7);
  EXPECT_EQ(m_->BB_InitialHandleBBMark(), 1);
  // Block 7 page 1: DUTs 1 and 3 read 0x00 at byte 512 (no mismatch); DUT 3
  // is not active.
  result[512] = 0x5;
  EXPECT_EQ(m_->BB_MarkAnalyzePageResult(1, 7, result.data()), 0);
  // The table blocks carry their mark everywhere.
  result[512] = result[513] = 0;
  m_->BB_MarkAnalyzePageResult(0, 1, result.data());
  m_->BB_MarkAnalyzePageResult(0, 5000, result.data());  // outside the device: ignored
  // The 0xEE fill shows that entries of good blocks are written as 0 and not skipped.
  std::vector<uint8_t> table(1024, 0xEE);
  ASSERT_EQ(m_->BB_GetBadBlockInfo(table.data()), 1);
  EXPECT_EQ(table[7], 0x2);
  EXPECT_EQ(table[1], 0);
  EXPECT_EQ(table[6], 0);
  // DUT 0 without the mark on block 2: no table, the bitmap is not used.
  result[513] = 0x1;
  m_->BB_MarkAnalyzePageResult(0, 2, result.data());
  EXPECT_EQ(m_->BB_GetBadBlockInfo(table.data()), 0);
  // Starting again clears both the missing table mark and the collected bitmap, so block 7 then
  // reads as good.
  EXPECT_EQ(m_->BB_InitialHandleBBMark(), 1);
  EXPECT_EQ(m_->BB_GetBadBlockInfo(table.data()), 1);
  EXPECT_EQ(table[7], 0);
  scope_.SetActiveDuts(0xF);
}

TEST_F(MpBbt, RefusedSettingsAndGeometry) {
  Geometry x16 = Big();
  x16.width = 16;
  Geometry large = Big();
  large.devBlocks = 8192;
  large.imgBlocks = 16;
  // Each change is laid over the settings from Parts. A Length of 900 does not fit the 860 blocks
  // from 40 to 899, and the partition 2 row puts data on blocks 30 and 31, between the two areas.
  struct Case {
    std::map<std::string, uint32_t> change;
    Geometry g;
    const char* msg;
  } cases[] = {
      {{}, Big(), nullptr},
      {{}, Geometry(), "Current only support 2048+128 8bit."},
      {{}, x16, "Current only support 8 bit device."},
      {{}, large, "Unsupport dev_block.currently only support <= 4096: page buff should change in SW"},
      {{{"MP BBT Totoal Partition:", 4}}, Big(), "'MP BBT Totoal Partition:' must be 5 to 256, not 4"},
      {{{"MP BBT Totoal Partition:", 257}}, Big(), "'MP BBT Totoal Partition:' must be 5 to 256, not 257"},
      {{{"MP BBT Totoal Partition:", 6}}, Big(), "Missing parameter: MP BBT Partition 5 Attribute"},
      {{{"MP BBT Partition 4 End", 974}}, Big(), "MP BBT Partition 4 lies outside the programmed blocks"},
      {{{"MP BBT Partition 4 Length", 900}}, Big(), "MP BBT Partition 4 lies outside the programmed blocks"},
      {{{"MP BBT Partition 3 End", 2}}, Big(), "MP BBT Partition 3 lies outside the programmed blocks"},
      {{{"MP BBT Partition 3 End", 41}, {"MP BBT Partition 3 Length", 1}}, Big(),
       "MP BBT Partition 3 must hold blocks 0 to 2 and end before partition 4"},
      {{{"MP BBT Partition 3 Start", 0xFFFFFFFFu}}, Big(),
       "MP BBT Partitions 3 and 4 (skip and replacement areas) must be used"},
      {{{"MP BBT Partition 2 Start", 30}, {"MP BBT Partition 2 End", 40}, {"MP BBT Partition 2 Length", 2}}, Big(),
       "MP BBT Partition 2 has image data outside partitions 3 and 4"},
  };
  for (const Case& c : cases) {
    // Resetting the settings for each row keeps one row's changes out of the next.
    Parts();
    std::map<std::string, uint32_t> s(host_.settings.begin(), host_.settings.end());
    for (auto& v : c.change) s[v.first] = v.second;
    ExpectBuild(kId, s, c.g, c.msg);
  }
  // The missing count.
  host_.settings.clear();
  HostError e = BuildError(kId, Big());
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Missing parameter: MP BBT Totoal Partition:");
}

// On the module's own 2048 + 64-byte device the job is refused before
// anything is written.
TEST(MpBbtJob, RefusedOnTheModulesDevice) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(int(kId));
  rig.Set("Disable Zephyr-Feed", 1L);
  std::ifstream f(std::string(LM_SOURCE_DIR) + "/examples/schemes/0x12e.settings");
  ASSERT_TRUE(f.good());
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    // The split is at the first equals sign, so a value may contain another one.
    rig.Set(line.substr(0, eq), line.substr(eq + 1));
  }
  rig.Image(MakeImage(4, 3));
  sim::JobResult jr = rig.Run(FullJob());
  EXPECT_FALSE(jr.pass);
  for (const auto& s : jr.sockets) EXPECT_FALSE(s.pass) << s.socket;
  const std::string d = Describe(jr);
  EXPECT_NE(d.find("error 553"), std::string::npos) << d;
  // Page 0 of block 0 still being erased on all four sockets shows that the refusal came before
  // that page was programmed.
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Socket(s).PageErased(0, 0)) << s;
}

}  // namespace
