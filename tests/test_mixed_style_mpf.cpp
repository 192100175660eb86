// The mixed-style partition scheme: its Reed-Solomon table parity against a
// plain encoder written here, whole jobs with the on-device tables decoded
// here, the table read back at the next power-up, and the settings checks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mpf/BBMgr_MixedStyleMPF.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "product_params.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace jobrig;

// ---- GF(2^10) over x^10 + x^3 + 1 and the RS(520, 512) parity, plainly ----
uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 10; ++i) {
    if (b & (1u << i)) r ^= a;
    a <<= 1;
    if (a & 0x400) a ^= 0x409;
  }
  return r;
}

uint32_t GfPow(uint32_t e) {
  uint32_t v = 1;
  for (uint32_t i = 0; i < e; ++i) v = GfMul(v, 2);
  return v;
}

// Remainder of data(x) x^8 by g(x) = (x + a)(x + a^2)...(x + a^8), data
// byte i the coefficient of x^(519 - i); long division from the top.
std::array<uint8_t, 10> RefParity(const uint8_t* data) {
  std::vector<uint32_t> g = {1};
  for (uint32_t i = 1; i <= 8; ++i) {
    std::vector<uint32_t> n(g.size() + 1, 0);
    const uint32_t r = GfPow(i);
    for (size_t k = 0; k < g.size(); ++k) {
      n[k + 1] ^= g[k];
      n[k] ^= GfMul(g[k], r);
    }
    g = n;
  }
  std::vector<uint32_t> poly(520, 0);  // poly[d] = coefficient of x^d
  for (int i = 0; i < 512; ++i) poly[519 - i] = data[i];
  for (int d = 519; d >= 8; --d) {
    const uint32_t lead = poly[d];
    if (!lead) continue;
    for (int k = 0; k <= 8; ++k) poly[d - 8 + k] ^= GfMul(lead, g[k]);
  }
  std::array<uint8_t, 10> out = {};
  for (int k = 0; k < 8; ++k)
    for (int b = 0; b < 10; ++b)
      if (poly[k] & (1u << b)) out[(10 * k + b) / 8] |= static_cast<uint8_t>(1u << ((10 * k + b) % 8));
  return out;
}

// ---- the table chunks a socket's device should hold ----
std::vector<uint8_t> TableEntries(const std::set<uint32_t>& bad, uint32_t chunk) {
  std::vector<uint8_t> e(512, 0xFF);
  const uint32_t first = 2048 * chunk;
  if (first > kDevBlocks) return e;
  for (uint32_t b : bad)
    if (b >= first && b < first + 2048) e[(b - first) / 4] &= static_cast<uint8_t>(~(3u << (2 * ((b - first) % 4))));
  return e;
}

std::vector<uint8_t> TablePage(const uint8_t* imagePage, const std::set<uint32_t>& bad, uint32_t devBlock) {
  std::vector<uint8_t> p(imagePage, imagePage + kPage);
  for (uint32_t j = 0; j < 4; ++j) {
    uint8_t* c = p.data() + 528 * j;
    const auto e = TableEntries(bad, j);
    std::memcpy(c, e.data(), 512);
    if (j == 1) c[512] = 0x01;
    if (j == 0) std::memcpy(c + 514, devBlock == kDevBlocks - 1 ? "Bbt0" : "1tbB", 4);
    const auto par = RefParity(c);
    std::memcpy(c + 518, par.data(), 10);
  }
  return p;
}

// Decodes a table page as the target would: signature, parity of every
// chunk, and the bad blocks its entries list.
bool DecodeTable(const uint8_t* page, std::set<uint32_t>* bad, std::string* why) {
  if (std::memcmp(page + 514, "1tbB", 4) != 0 && std::memcmp(page + 514, "Bbt0", 4) != 0) {
    *why = "no signature";
    return false;
  }
  for (uint32_t j = 0; j < 4; ++j) {
    const uint8_t* c = page + 528 * j;
    if (RefParity(c) != *reinterpret_cast<const std::array<uint8_t, 10>*>(c + 518)) {
      *why = "parity of chunk " + std::to_string(j);
      return false;
    }
    for (uint32_t e = 0; e < 2048; ++e)
      if (((c[e / 4] >> (2 * (e % 4))) & 3) != 3) bad->insert(2048 * j + e);
  }
  return true;
}

TEST(MixedStyleParity, MatchesThePlainEncoderAndTheCheckValues) {
  const uint8_t allFF[] = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
  const uint8_t block0Bad[] = {0xDB, 0xE7, 0xBD, 0x62, 0x62, 0x64, 0x6D, 0xAA, 0x1B, 0x80};
  std::vector<uint8_t> ff(512, 0xFF), zero(512, 0), b0(512, 0xFF);
  b0[0] = 0xFC;
  struct Case {
    const std::vector<uint8_t>* data;
    std::array<uint8_t, 10> want;
  };
  std::array<uint8_t, 10> wFF, wZero = {}, wB0;
  std::memcpy(wFF.data(), allFF, 10);
  std::memcpy(wB0.data(), block0Bad, 10);
  const Case cases[] = {{&ff, wFF}, {&zero, wZero}, {&b0, wB0}};

  FakeHost host;
  FakeHostScope scope(host);
  BBMgr_MixedStyleMPF s(1024, 1024, 64, 20, 2048, 64, &host, 8, 0, 0, 0, 0, 0, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(RefParity(c.data->data()), c.want);
    std::array<uint8_t, 10> got{};
    s.ChunkParity(c.data->data(), got.data());
    EXPECT_EQ(got, c.want);
  }
  std::mt19937 rng(3);
  std::vector<uint8_t> d(512);
  for (int n = 0; n < 50; ++n) {
    for (auto& v : d) v = static_cast<uint8_t>(rng());
    std::array<uint8_t, 10> got{};
    s.ChunkParity(d.data(), got.data());
    ASSERT_EQ(got, RefParity(d.data())) << n;
  }
  // The generator the Part lists.
  ReedSolomonEncoder rs(BinaryGaloisField(10, 0x409, 2), 8);
  const uint32_t gen[] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
  for (unsigned k = 0; k <= 8; ++k) EXPECT_EQ(rs.Generator(k), gen[k]) << k;
  EXPECT_EQ(ReedSolomonEncoder(BinaryGaloisField(4), 4).Parity(), 0u);  // byte symbols need 8 bits
}

// ---- whole jobs ----

struct MixedPart {
  uint32_t start, end, length, style;
};

// One partition of each style; block 0 in the skip partition, so that the
// last table block and block 0 trade places while programming.
const MixedPart kParts[] = {{0, 9, 7, 1}, {10, 14, 4, 0}, {15, 24, 5, 2}, {25, 29, 3, 3}};

void SetMixed(Rig& rig) {
  for (uint32_t n = 0; n < 4; ++n) {
    const MixedPart& p = kParts[n];
    const std::string k = "QMP Partition " + std::to_string(n + 1);
    rig.Set(k + " Start", p.start);
    rig.Set(k + " End", p.end);
    rig.Set(k + " Length", p.length);
    // Partition 3 by its Attribute (style 2, 5 bad blocks allowed), the
    // others by Style.
    if (n == 2)
      rig.Set(k + " Attribute", static_cast<long>((5u << 16) | 2u));
    else
      rig.Set(k + " Style", p.style);
  }
}

// physical -> image block on one socket, from the styles' definitions.
Placement MixedPlacement(const std::set<uint32_t>& bad) {
  Placement pl;
  for (const MixedPart& p : kParts) {
    if (p.style == 1) {
      uint32_t phys = p.start;
      for (uint32_t i = 0; i < p.length; ++i, ++phys) {
        while (bad.count(phys)) ++phys;
        pl[phys] = p.start + i;
      }
    } else if (p.style == 2) {  // the last Length image blocks, counted down from the end over good blocks
      uint32_t phys = p.end;
      for (uint32_t i = 0; i < p.length; ++i, --phys) {
        while (bad.count(phys)) --phys;
        pl[phys] = p.end - i;
      }
    } else {
      for (uint32_t i = 0; i < p.length; ++i)
        if (!bad.count(p.start + i)) pl[p.start + i] = p.start + i;
    }
  }
  return pl;
}

// The example job's image: its partitions reach block 29.
const auto MixedImage = example_images::Find(0x9C);
SCHEME_CONFORMANCE_WAIVER(0x9C, scheme_examples::Promise::ReadBack,
                          "the BB map partitions carry the socket's bad-block table in the first pages of "
                          "their blocks, where the image has its own pages");

TEST(MixedStyleJob, StylesPlaceTheirDataAndTableBlocksCarryEachSocketsTable) {
  Rig rig(sim::engines::kStandard);
  const auto img = MixedImage(30);
  rig.FactoryBad(1, {2, 21, 26});
  rig.FactoryBad(2, {11, 24, 5});
  rig.FactoryBad(3, {9, 15, 25});
  rig.Start();
  rig.Scheme(0x9C);
  SetMixed(rig);
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  ASSERT_TRUE(jr.pass) << Describe(jr);

  std::vector<uint8_t> got(kPage);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const auto& bad = rig.Bad(s);
    Expectation e{&img, MixedPlacement(bad), bad, {}};
    std::map<uint32_t, std::vector<uint8_t>> tables;
    for (const auto& pl : e.placement) {
      const uint32_t logical = pl.second;
      if (logical < 15 || logical > 27) continue;  // styles 2 and 3 only
      tables[logical] = TablePage(ImagePage(img, logical, 0), bad, logical);
    }
    for (const auto& t : tables) e.pages[{t.first, 0}] = t.second.data();
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
    // The table as the target reads it.
    for (const auto& pl : e.placement) {
      if (pl.second < 15 || pl.second > 27) continue;
      rig.Socket(s).PageGet(pl.first, 0, got.data());
      std::set<uint32_t> listed;
      std::string why;
      ASSERT_TRUE(DecodeTable(got.data(), &listed, &why)) << "block " << pl.first << ": " << why;
      EXPECT_EQ(listed, bad) << "block " << pl.first;
    }
  }

  // The next power-up takes the bad blocks from the tables.
  rig.Set("bad block detection", 1);
  sim::JobResult again = rig.Run(VerifyJob());
  EXPECT_TRUE(again.pass) << Describe(again);
}

// ---- on a fake host ----

class MixedTest : public ::testing::Test {
 protected:
  BadBlockMgr* Make(const std::map<std::string, uint32_t>& settings) {
    host_.settings = settings;
    host_.settings["Bad block handling type"] = 0x9C;
    BB_SCHEME_PARAMS p = ProductParams(&host_);
    return BadBlockMgr::Construct(&p, nullptr);
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
};

std::map<std::string, uint32_t> Part1(uint32_t start, uint32_t end, uint32_t length,
                                      std::map<std::string, uint32_t> extra = {}) {
  std::map<std::string, uint32_t> s = {
      {"QMP Partition 1 Start", start}, {"QMP Partition 1 End", end}, {"QMP Partition 1 Length", length}};
  for (auto& kv : extra) s[kv.first] = kv.second;
  return s;
}

TEST_F(MixedTest, BadSettingsAreRefused) {
  const struct {
    const char* what;
    std::map<std::string, uint32_t> settings;
    const char* msg;
  } cases[] = {
      {"end beyond device", Part1(0, 1025, 4), "Partition End Address exceeds device size."},
      {"end at the device size", Part1(0, 1024, 4), "QMP Partition 1 End: 1024 is not below the device's 1024 blocks"},
      {"end absent", {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 Length", 4}}, "QMP Partition 1 End: missing"},
      {"length over size", Part1(10, 19, 11), "QMP Partition 1 Length: 11 blocks do not fit in the partition's 10 blocks"},
      {"start after end", Part1(20, 19, 1), "QMP Partition 1 Start: 20 lies beyond the partition's end 19"},
      {"style not supported", Part1(0, 9, 4, {{"QMP Partition 1 Style", 7}}), "QMP Partition 1 Style: style 7 is not supported"},
      {"overlap", Part1(0, 9, 4, {{"QMP Partition 2 Start", 9}, {"QMP Partition 2 End", 12}, {"QMP Partition 2 Length", 1}}),
       "QMP Partition 2 Start: partition overlaps the blocks of partition 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Make(c.settings);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find(c.msg), std::string::npos) << e.msg;
    m->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
}

TEST_F(MixedTest, StyleAndAllowanceFromTheSettings) {
  auto s = Part1(0, 9, 4, {{"QMP Partition 1 Style", 1}, {"QMP Partition 1 Attribute", 0x00050082}});
  s["QMP Partition 2 Start"] = 20;
  s["QMP Partition 2 End"] = 29;
  s["QMP Partition 2 Length"] = 6;
  s["QMP Partition 2 Attribute"] = 0x00050082;  // style 2, NO PADDING, 5 allowed
  s["QMP Partition 3 Start"] = 40;
  s["QMP Partition 3 End"] = 49;
  s["QMP Partition 3 Length"] = 2;
  s["QMP Partition 3 Style"] = 0xFFFFFFFF;  // falls back to the Attribute
  s["QMP Partition 3 Attribute"] = 0xFFFF0003;
  BadBlockMgr* m = Make(s);
  m->Initialize();
  std::vector<std::string> lines(host_.evtLog.begin() + 1, host_.evtLog.begin() + 4);
  EXPECT_EQ(lines[0],
            "Partition#0: start = 0x0, end = 0x9, length = 0x4, (datafile start = #0) style = 0x1, maxBB = #5 [IN BLOCK]\n");
  EXPECT_EQ(lines[1],
            "Partition#1: start = 0x14, end = 0x1D, length = 0x6, (datafile start = #20) NO PADDING style = 0x2, maxBB = #5 "
            "[IN BLOCK]\n");
  // Partition 2 leaves its 4 reserve blocks out of the image: partition 3's
  // data follows 4 blocks earlier. Partition 1's Style wins over its
  // Attribute's style and NO PADDING, its allowance still comes from it.
  EXPECT_EQ(lines[2],
            "Partition#2: start = 0x28, end = 0x31, length = 0x2, (datafile start = #36) style = 0x3, maxBB = #8 [IN BLOCK]\n");
  auto* mixed = static_cast<BBMgr_MixedStyleMPF*>(m);
  EXPECT_EQ(mixed->FindPartition(20), 1u);
  EXPECT_EQ(mixed->FindPartition(25), 1u);
  EXPECT_EQ(mixed->FindPartition(26), 16u);
  EXPECT_EQ(mixed->FindPartition(35), 16u);
  EXPECT_EQ(mixed->FindPartition(36), 2u);
  EXPECT_EQ(mixed->FindPartition(37), 2u);
  EXPECT_EQ(mixed->FindPartition(38), 16u);
  EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
  EXPECT_EQ(m->BBMDisturbBlankCheck(), 1);
  EXPECT_EQ(m->BB_TableGetNumPages(), 6);
  ReportScan(*m, {{}, {}, {}, {}});
  EXPECT_EQ(m->BadBlocksReadNotify(), 0);
  uint32_t phys[4];
  host_.currentOp[0] = 13;  // a read job: no exchange
  m->BlockNumTranslate(37, phys);
  EXPECT_EQ(phys[0], 41u);
  m->BlockNumTranslate(20, phys);  // style 2 without padding: data from end - length + 1
  EXPECT_EQ(phys[0], 24u);
  m->DeleteObj();
}

TEST_F(MixedTest, TooManyBadBlocksFailTheSocketAndTheJobWhenTheHostSaysNo) {
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    BadBlockMgr* m = Make(Part1(10, 19, 8, {{"QMP Partition 1 Style", 1}}));
    m->Initialize();
    host_.failAnswer = answer;
    ReportScan(*m, {{}, {}, {11, 12, 13}, {}});
    host_.evtLog.clear();
    host_.failReports.clear();
    EXPECT_EQ(m->BadBlocksReadNotify(), answer ? 0 : 1);
    ASSERT_EQ(host_.evtLog.size(), 1u);
    EXPECT_EQ(host_.evtLog[0], "There are too many bad blocks(3) in partition#0 on DUT2, only #2 BB allowed\n");
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::BBT_READ);
    EXPECT_EQ(host_.failReports[0].dutMask, 0x4);
    m->DeleteObj();
  }
}

// A block pushed out of its partition is refused on an active socket rather
// than written over the next partition.
TEST_F(MixedTest, TranslationStaysInsideThePartition) {
  auto s = Part1(10, 19, 8, {{"QMP Partition 1 Style", 1}, {"QMP Partition 1 maxBB", 5}});
  s["QMP Partition 2 Start"] = 20;
  s["QMP Partition 2 End"] = 24;
  s["QMP Partition 2 Length"] = 5;
  s["QMP Partition 2 Style"] = 2;
  s["QMP Partition 2 maxBB"] = 5;
  BadBlockMgr* m = Make(s);
  m->Initialize();
  ReportScan(*m, {{12, 13, 14}, {}, {}, {20}});
  ASSERT_EQ(m->BadBlocksReadNotify(), 0);
  host_.currentOp[0] = 13;
  uint32_t phys[4];
  m->BlockNumTranslate(14, phys);
  EXPECT_EQ(phys[0], 17u);
  EXPECT_EQ(RaisedBy([&] { m->BlockNumTranslate(17, phys); }).code, 40u);  // DUT 0 would need block 20
  EXPECT_EQ(RaisedBy([&] { m->BlockNumTranslate(20, phys); }).code, 40u);  // DUT 3 would need block 19
  scope_.SetActiveDuts(0x6);
  m->BlockNumTranslate(17, phys);
  EXPECT_EQ(phys[1], 17u);
  m->DeleteObj();
}

// Program and separate verify see block 0 and the last table block trade
// places; a read does not, nor a job that does not program block 0.
TEST_F(MixedTest, BlockZeroAndTheLastTableBlockTradePlaces) {
  auto s = Part1(0, 9, 8, {{"QMP Partition 1 Style", 1}});
  s["QMP Partition 2 Start"] = 10;
  s["QMP Partition 2 End"] = 19;
  s["QMP Partition 2 Length"] = 4;
  s["QMP Partition 2 Style"] = 3;
  BadBlockMgr* m = Make(s);
  m->Initialize();
  ReportScan(*m, {{5}, {}, {}, {}});
  ASSERT_EQ(m->BadBlocksReadNotify(), 0);
  const struct {
    uint32_t op;
    bool block0;
    uint32_t want0, want13;  // DUT 0's blocks for logical 0 and 13
  } cases[] = {{3, true, 13, 0}, {10, true, 13, 0}, {13, true, 0, 13}, {3, false, 0, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    host_.currentOp[0] = c.op;
    host_.BlockEnableSet(1, 0, c.block0 ? 1 : 0);
    uint32_t phys[4];
    m->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], c.want0);
    m->BlockNumTranslate(13, phys);
    EXPECT_EQ(phys[0], c.want13);
  }
  m->DeleteObj();
}

}  // namespace
