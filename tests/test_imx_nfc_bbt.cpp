// The i.MX NFC table schemes: the controller's Reed-Solomon code against a
// slow model written here, the two-bit table format, the frame's checks on a
// fake host, and whole jobs whose device pages the test builds itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "nfc_frame_fixture.h"
#include "progsim_runner.h"
#include "skip_job_rig.h"
#include "scratch_dir.h"

namespace {

// ---- a slow Reed-Solomon model: GF(2^9) by shift and reduce, long division ----

uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 9; ++i)
    if (b & (1u << i)) r ^= a << i;
  for (int i = 17; i >= 9; --i)
    if (r & (1u << i)) r ^= 0x211u << (i - 9);
  return r;
}

// g(x) coefficients, g[k] of x^k, g[8] = 1.
std::vector<uint32_t> Generator() {
  std::vector<uint32_t> g{1};
  uint32_t root = 1;
  for (int i = 1; i <= 8; ++i) {
    root = GfMul(root, 2);
    std::vector<uint32_t> n(g.size() + 1, 0);
    for (size_t k = 0; k < g.size(); ++k) {
      n[k + 1] ^= g[k];
      n[k] ^= GfMul(g[k], root);
    }
    g = n;
  }
  return g;
}

std::vector<uint8_t> ModelParity(const uint8_t* sector, bool lowBitsAsOnes) {
  auto bit = [&](uint32_t k) {
    uint8_t v = sector[k / 8];
    if (k / 8 == 519 && lowBitsAsOnes) v = 0xFF;
    return (uint8_t(~v) >> (k % 8)) & 1u;
  };
  std::vector<uint32_t> c(470, 0);  // c[0] the highest coefficient
  for (uint32_t i = 0; i < 462; ++i)
    for (uint32_t b = 0; b < 9; ++b) c[i] |= bit(9 * i + b) << b;
  static const std::vector<uint32_t> g = Generator();
  for (uint32_t i = 0; i < 462; ++i) {
    const uint32_t f = c[i];
    if (!f) continue;
    for (uint32_t j = 0; j <= 8; ++j) c[i + j] ^= GfMul(f, g[8 - j]);
  }
  std::vector<uint8_t> out(9, 0);
  for (uint32_t k = 0; k < 72; ++k) {
    const uint32_t sym = c[462 + k / 9];  // R7 first
    if ((sym >> (k % 9)) & 1u) out[k / 8] |= uint8_t(1u << (k % 8));
  }
  for (auto& o : out) o = uint8_t(~o);
  return out;
}

std::vector<uint8_t> Engine(const uint8_t* page, uint32_t offset, bool imx25) {
  std::vector<uint8_t> out(9);
  if (imx25)
    imxnfc::ParityImx25(page, out.data(), offset);
  else
    imxnfc::ParityImx35(page, out.data(), offset);
  return out;
}

TEST(ImxNfcReedSolomon, GeneratorOfTheModelIsTheControllers) {
  EXPECT_EQ(Generator(), (std::vector<uint32_t>{0x0C5, 0x0A2, 0x17D, 0x003, 0x09E, 0x13A, 0x1AD, 0x1FE, 1}));
}

TEST(ImxNfcReedSolomon, CheckValuesOfBothEngines) {
  using V = std::vector<uint8_t>;
  const V ff(9, 0xFF);
  const struct {
    const char* what;
    std::map<uint32_t, uint8_t> bytes;
    V imx35, imx25;
  } cases[] = {
      {"main signature", {{512, 0x42}, {513, 0x62}, {514, 0x74}, {515, 0x30}, {516, 0x01}},
       {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}, {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
      {"mirror signature", {{512, 0x31}, {513, 0x74}, {514, 0x62}, {515, 0x42}, {516, 0x01}},
       {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}, {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
      {"erased", {}, ff, ff},
      {"byte 0 cleared", {{0, 0x00}}, {0x7A, 0x8C, 0x93, 0xAA, 0x03, 0x1D, 0x63, 0x60, 0x6E},
       {0x7A, 0x8C, 0x93, 0xAA, 0x03, 0x1D, 0x63, 0x60, 0x6E}},
      {"byte 519 cleared", {{519, 0x00}}, {0xD2, 0xD4, 0xC8, 0x45, 0x65, 0xDE, 0x2C, 0xD7, 0xD3}, ff},
      {"bit 7 of byte 519 only", {{519, 0x7F}}, ff, ff},
  };
  // Each sector position of a page.
  for (uint32_t offset : {0u, 528u, 1056u, 1584u})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
      std::vector<uint8_t> page(2112, 0xFF);
      for (const auto& b : c.bytes) page[offset + b.first] = b.second;
      EXPECT_EQ(Engine(page.data(), offset, false), c.imx35);
      EXPECT_EQ(Engine(page.data(), offset, true), c.imx25);
      EXPECT_EQ(ModelParity(page.data() + offset, false), c.imx35);
    }
}

TEST(ImxNfcReedSolomon, RandomSectorsAgreeWithTheModel) {
  std::mt19937 rng(0x211);
  std::vector<uint8_t> page(2112);
  for (int n = 0; n < 24; ++n) {
    for (auto& b : page) b = uint8_t(rng());
    if (n % 3 == 0)  // mostly erased sectors with a few entries, as table pages are
      for (uint32_t i = 0; i < page.size(); ++i) page[i] = (i % 97 == uint32_t(n)) ? uint8_t(rng()) : 0xFF;
    const uint32_t offset = 528u * uint32_t(n % 4);
    EXPECT_EQ(Engine(page.data(), offset, false), ModelParity(page.data() + offset, false)) << n;
    EXPECT_EQ(Engine(page.data(), offset, true), ModelParity(page.data() + offset, true)) << n;
  }
}

TEST(ImxNfcReedSolomon, ErasedLeadAgreesWithTheModelAtEveryStart) {
  // A sector erased up to one byte: the encoder starts at that byte's
  // nine-byte group; every start position, and the bytes of the last group.
  std::vector<uint8_t> page(2112, 0xFF);
  for (uint32_t k = 0; k < 520; ++k)
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFE), uint8_t(0x7F)}) {
      if (v != 0x00 && k % 9 != 0 && k < 510) continue;
      page[528 + k] = v;
      EXPECT_EQ(Engine(page.data(), 528, false), ModelParity(page.data() + 528, false)) << k << " " << int(v);
      EXPECT_EQ(Engine(page.data(), 528, true), ModelParity(page.data() + 528, true)) << k << " " << int(v);
      page[528 + k] = 0xFF;
    }
}

// ---- the two-bit table ----

// The i.MX row: stream byte j at j + 16 (j div 512), signature at 512.
const TwoBitLayout kImx{2112, 512, 512, 528, 8192};

TEST(TwoBitTable, FormatOfTheFlashBasedTable) {
  // Patterns and version byte as the target's table reader expects them:
  // "Bbt0" main, "1tbB" mirror, version after the pattern,
  // two bits a block from the low bits up, 11 good.
  std::vector<uint8_t> page(2112, 0xFF);
  twobit::PutSignature(page.data(), kImx, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&page[512]), 4), "Bbt0");
  EXPECT_EQ(page[516], 0x01);
  EXPECT_EQ(page[517], 0xFF);
  EXPECT_TRUE(twobit::HasMainSignature(page.data(), kImx));
  page[516] = 0x02;
  EXPECT_FALSE(twobit::HasMainSignature(page.data(), kImx));
  twobit::PutSignature(page.data(), kImx, true);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&page[512]), 4), "1tbB");
  EXPECT_FALSE(twobit::HasMainSignature(page.data(), kImx));  // the mirror is not a table to the reader

  std::vector<uint8_t> t(2112, 0xFF);
  for (uint32_t b : {0u, 5u, 2050u}) EXPECT_TRUE(twobit::SetBad(t.data(), kImx, b));
  EXPECT_EQ(t[0], 0xFC);
  EXPECT_EQ(t[1], 0xF3);
  EXPECT_EQ(t[528], 0xCF);  // stream byte 512, pair 2
  EXPECT_FALSE(twobit::SetBad(t.data(), kImx, 8192));
  std::set<uint32_t> read;
  twobit::ForEachBad(t.data(), kImx, 4096, 2048, [&](uint32_t b, uint32_t) { read.insert(b); });
  EXPECT_EQ(read, (std::set<uint32_t>{0, 5, 2050}));
}

TEST(TwoBitTable, ReadingKeepsToTheStreamAndTheDevice) {
  std::vector<uint8_t> t(2112, 0xFF);
  t[3] = 0x9C;    // blocks 12..15: 00 (12), 11, 01, 10: only 12 bad
  t[255] = 0x00;  // blocks 1020..1023
  t[256] = 0x00;  // beyond a 1023-block stream's last byte... (1024..1027)
  const struct {
    uint32_t blocks, limit;
    std::set<uint32_t> bad;
  } cases[] = {
      {1024, 2048, {12, 1020, 1021, 1022, 1023}},
      {1023, 2048, {12, 1020, 1021, 1022}},  // N not a multiple of 4: no block N
      {1030, 2048, {12, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027}},
      {1024, 100, {12}},  // only stream bytes below the limit
  };
  for (const auto& c : cases) {
    std::set<uint32_t> read;
    twobit::ForEachBad(t.data(), kImx, c.blocks, c.limit, [&](uint32_t b, uint32_t) { read.insert(b); });
    EXPECT_EQ(read, c.bad) << c.blocks << " " << c.limit;
  }
}

// The table page the target expects, built from the format and coded with
// the model above: i.MX35 codes every sector and exchanges the byte pairs of
// a x16 page afterwards; i.MX25 exchanges them first and codes the sectors
// the stream reaches.
std::vector<uint8_t> TablePage(const std::set<uint32_t>& bad, bool mirror, bool imx25, uint32_t n = 1024,
                               bool x16 = false) {
  std::vector<uint8_t> p(2112, 0xFF);
  const char* sig = mirror ? "1tbB" : "Bbt0";
  std::memcpy(&p[512], sig, 4);
  p[516] = 0x01;
  for (uint32_t b : bad) {
    const uint32_t j = b / 4;
    p[j + 16 * (j / 512)] &= uint8_t(~(3u << (2 * (b % 4))));
  }
  auto swap = [&] {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
  };
  if (x16 && imx25) swap();
  const uint32_t stream = n / 4 + (n % 4 != 0);
  const uint32_t sectors = imx25 ? (stream > 512 ? 2 : 1) : 4;
  for (uint32_t k = 0; k < sectors; ++k) {
    const auto code = ModelParity(&p[528 * k], imx25);
    std::memcpy(&p[528 * k + 519], code.data(), 9);
  }
  if (x16 && !imx25) swap();
  return p;
}

// ---- the frame on a fake host ----

using nfcframe::Partitions;
using nfcframe::Settings;

class FrameTest : public ::testing::Test {
 protected:
  BadBlockMgr* Make(uint32_t id, const Settings& settings, uint32_t pageSize = 2048, uint32_t spare = 64,
                    uint32_t blocks = 1024, uint8_t width = 8) {
    return nfcframe::Make(host_, id, settings, pageSize, spare, blocks, width);
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
};

TEST_F(FrameTest, BadSettingsAndGeometriesAreRefused) {
  Settings base = Partitions({{0, 9, 4}, {10, 1023, 2}}, {{"BBT Enabled", 0}});
  Settings noBbt = base;
  noBbt.erase("BBT Enabled");
  const struct {
    const char* what;
    uint32_t id;
    Settings settings;
    const char* msg;
    uint32_t page = 2048, spare = 64;
  } cases[] = {
      {"BBT Enabled absent", 0xDC, noBbt, "Missing parameter: BBT Enabled"},
      {"BBT Enabled 2", 0xDC, Partitions({{0, 9, 4}, {10, 1023, 2}}, {{"BBT Enabled", 2}}), "BBT Enabled must be 0 or 1"},
      {"end at N", 0xDC, Partitions({{0, 9, 4}, {10, 1024, 2}}, {{"BBT Enabled", 0}}),
       "Partition End Address exceeds device size."},
      {"end before start", 0xFC, Partitions({{0, 9, 4}, {20, 19, 0}}), "Partition Start address exceeds end address."},
      {"length over size", 0xFC, Partitions({{0, 9, 11}, {10, 1023, 0}}), "Partition length exceeds part size."},
      {"length over size", 0xDC, Partitions({{0, 9, 11}, {10, 1023, 0}}, {{"BBT Enabled", 1}}),
       "Partition length exceeds partition size."},
      {"used after unused", 0xDC, Partitions({{0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {10, 1023, 2}}, {{"BBT Enabled", 1}}),
       "Partition overlap."},
      {"overlap", 0xFC, Partitions({{0, 9, 4}, {9, 1023, 0}}), "Partition overlap."},
      {"no partition", 0xDC, Partitions({}, {{"BBT Enabled", 1}}), "No partition in use."},
      {"one-block table partition", 0xDC, Partitions({{0, 9, 4}, {1023, 1023, 1}}, {{"BBT Enabled", 0}}),
       "needs 2 blocks or more"},
      {"three-block table partition", 0xFC, Partitions({{0, 9, 4}, {1021, 1023, 0}}), "needs 4 blocks or more"},
      {"mark offset 63", 0xDC,
       Partitions({{0, 9, 4}, {10, 1023, 2}}, {{"BBT Enabled", 0}, {"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}}),
       "Bad Block Marker Offset 63 lies outside"},
      {"mark offset 200", 0xFC, Partitions({{0, 9, 4}, {10, 1023, 0}}, {{"Bad Block Marker Offset", 200}}),
       "Bad Block Marker Offset 200 lies outside"},
      {"small pages", 0xDC, base, "Page size 512 + 16 is not supported.", 512, 16},
      {"4 KB pages", 0xFC, Partitions({{0, 9, 4}, {10, 1023, 0}}), "Page size 4096 + 128 is not supported.", 4096, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Make(c.id, c.settings, c.page, c.spare);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find(c.msg), std::string::npos) << e.msg;
    m->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
}

// The array ends right after the spare words (x16: 32 words of 2048 + 64
// bytes); "Bad Block Mark Masks" picks a x16 word's byte only for a valid
// offset's array.
TEST_F(FrameTest, MarkArrayFromTheSettings) {
  const struct {
    uint32_t id;
    Settings extra;
    std::map<uint32_t, uint16_t> marks;
    uint8_t width = 8;
  } cases[] = {
      {0xDC, {{"BBT Enabled", 0}}, {{0, 3}}},
      {0xDC, {{"BBT Enabled", 0}, {"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 62}}, {{0, 3}, {62, 3}}},
      {0xDC, {{"BBT Enabled", 0}, {"Bad Block Marker Offset", 7}}, {{0, 3}}},  // not valid: not used
      {0xFC, {}, {{0, 3}}},
      {0xFC, {{"Bad Block Marker Offset", 6}}, {{0, 3}, {6, 3}}},
      {0xDC, {{"BBT Enabled", 0}, {"Bad Block Mark Masks", 2}}, {{0, 1}}, 16},
      {0xDC, {{"BBT Enabled", 0}, {"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 2}},
       {{0, 5}, {3, 5}}, 16},
      {0xFC, {{"Bad Block Marker Offset", 6}}, {{0, 1}, {3, 1}}, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " x" + std::to_string(c.width));
    const bool x16 = c.width == 16;
    const uint32_t entries = x16 ? 33 : 64;
    BadBlockMgr* m = Make(c.id, Partitions({{0, 9, 4}, {10, 1023, 2}}, c.extra), x16 ? 1024 : 2048, x16 ? 32 : 64, 1024,
                          c.width);
    m->Initialize();
    ASSERT_EQ(m->HasSpecialBBmark(), 1);
    const uint16_t* mark = m->GetSpecialBBmark();
    for (uint32_t k = 0; k + 1 < entries; ++k) {
      auto it = c.marks.find(k);
      EXPECT_EQ(mark[k], it == c.marks.end() ? 0 : it->second) << k;
    }
    EXPECT_EQ(mark[entries - 1], 15);
    m->DeleteObj();
  }
}

// A table partition that ends below N - 1, its data at its top (logical
// 497..500): the data keeps its own good blocks, the main copy and the mirror
// go on the highest good blocks it leaves, a data block on a bad block after
// them.
TEST_F(FrameTest, TablePartitionEndingBelowTheDeviceEndKeepsItsDataInPlace) {
  BadBlockMgr* m = Make(0xDC, Partitions({{0, 7, 4}, {8, 500, 4}}, {{"BBT Enabled", 0}}));
  m->Initialize();
  for (uint32_t b = 497; b <= 500; ++b) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  ReportScan(*m, {{}, {499}, {500, 496}, {}});
  EXPECT_EQ(m->BadBlocksReadNotify(), 0);
  EXPECT_TRUE(host_.failReports.empty());
  const struct {
    uint32_t logical;
    uint32_t phys[4];
  } want[] = {
      {500, {500, 500, 493, 500}}, {499, {499, 494, 499, 499}}, {498, {498, 498, 498, 498}},
      {497, {497, 497, 497, 497}}, {1023, {496, 496, 495, 496}}, {1022, {495, 495, 494, 495}},
  };
  for (const auto& w : want) {
    uint32_t phys[4];
    m->BlockNumTranslate(w.logical, phys);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], w.phys[s]) << "logical " << w.logical << " DUT " << s;
  }
  m->DeleteObj();
}

// The bad blocks a table page lists, read the way its target reads it: the
// signature and version at `sig`, stream byte j at `at(j)`, 00 pairs bad.
template <typename At>
::testing::AssertionResult TableLists(const std::vector<uint8_t>& p, uint32_t sig, bool mirror, At at,
                                      const std::set<uint32_t>& bad, uint32_t n) {
  if (std::memcmp(&p[sig], mirror ? "1tbB" : "Bbt0", 4) != 0 || p[sig + 4] != 0x01)
    return ::testing::AssertionFailure() << "no signature at " << sig;
  std::set<uint32_t> listed;
  for (uint32_t b = 0; b < n; ++b)
    if (((p[at(b / 4)] >> (2 * (b % 4))) & 3u) == 0) listed.insert(b);
  std::set<uint32_t> want;
  for (uint32_t b : bad)
    if (b < n) want.insert(b);
  if (listed == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << listed.size() << " blocks listed, " << want.size() << " bad";
}

// That layout with an image of the whole device: both copies, under the
// data, on every socket, whatever the image holds at their logical blocks.
TEST(ImxJob, TablePartitionEndingBelowTheDeviceEndHoldsBothCopies) {
  using namespace skiprig;
  constexpr uint32_t kBlocks = 1024, kEnd = 500, kData = 4, kLow = kEnd + 1 - kData;
  for (uint32_t id : {0xDCu, 0x121u}) {
    SCOPED_TRACE(id == 0xDC ? "i.MX35" : "Xilinx");
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(int(id));
    for (const auto& kv : Partitions({{0, 7, 4}, {8, kEnd, kData}}, {{"BBT Enabled", 0}}))
      rig.Set(kv.first, kv.second == 0xFFFFFFFFu ? -1L : long(kv.second));
    rig.Set("Disable Zephyr-Feed", 1);
    // Socket 2: a data block of the table partition; 3: its top and the
    // block under the data; 4: a block of partition 1 and the device's last.
    rig.FactoryBad(2, {499});
    rig.FactoryBad(3, {500, 496});
    rig.FactoryBad(4, {1, 1022, 1023});
    const auto img = MakeImage(kBlocks);
    rig.Image(img);
    const sim::JobResult jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE("socket " + std::to_string(s));
      const auto& bad = rig.Bad(s);
      Placement pl;
      for (uint32_t l = 0, p = 0; l < 4; ++l, ++p) {
        while (bad.count(p)) ++p;
        pl[p] = l;
      }
      // Data on its own good blocks; the main copy, the mirror, then the
      // data of bad blocks, on the next good blocks below the data.
      std::vector<uint32_t> down{kBlocks - 1, kBlocks - 2};
      for (uint32_t l = kEnd; l >= kLow; --l)
        if (bad.count(l))
          down.push_back(l);
        else
          pl[l] = l;
      uint32_t p = kLow - 1;
      std::map<uint32_t, uint32_t> at;  // logical -> physical
      for (uint32_t l : down) {
        while (bad.count(p)) --p;
        at[l] = p;
        pl[p--] = l;
      }
      Expectation e{&img, pl, bad, {}};
      std::vector<uint8_t> copy[2] = {std::vector<uint8_t>(kPage), std::vector<uint8_t>(kPage)};
      for (uint32_t k = 0; k < 2; ++k) {
        rig.Socket(s).PageGet(at[kBlocks - 1 - k], 0, copy[k].data());
        if (id == 0xDC)
          EXPECT_TRUE(copy[k] == TablePage(bad, k == 1, false)) << "copy " << k;
        else
          EXPECT_TRUE(TableLists(copy[k], 2056, k == 1, [](uint32_t j) { return j; }, bad, kBlocks)) << "copy " << k;
        e.pages[{kBlocks - 1 - k, 0}] = copy[k].data();
      }
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
    }
  }
}

// The table blocks programmed first and those a socket must hold at
// power-down: the built copies the job selects, and a member's own first
// block even where it is not selected; none without built tables.
TEST_F(FrameTest, TableBlocksProgrammedFirstAndOwned) {
  const std::vector<uint32_t> both{1023, 1022}, main{1023}, none{};
  const struct {
    const char* what;
    uint32_t id;
    Settings settings;
    std::vector<uint32_t> first, own;
  } cases[] = {
      {"i.MX35, both copies selected", 0xDC, Partitions({{0, 7, 4}, {8, 1023, 2}}, {{"BBT Enabled", 0}}), both, both},
      {"i.MX35, the mirror not selected", 0xDC, Partitions({{0, 7, 4}, {8, 1023, 1}}, {{"BBT Enabled", 0}}), main,
       main},
      {"i.MX35, table partition below the device end", 0xDC,
       Partitions({{0, 7, 4}, {8, 500, 4}}, {{"BBT Enabled", 0}}), both, both},
      {"i.MX35, tables from the image", 0xDC, Partitions({{0, 7, 4}, {8, 1023, 2}}, {{"BBT Enabled", 1}}), none,
       none},
      {"Xilinx, both copies selected", 0x121, Partitions({{0, 7, 4}, {8, 1023, 2}}, {{"BBT Enabled", 0}}), both,
       both},
      {"Xilinx, table partition below the device end", 0x121,
       Partitions({{0, 7, 4}, {8, 500, 4}}, {{"BBT Enabled", 0}}), both, both},
      {"i.MX25, its table area always selected", 0xFC, Partitions({{0, 9, 4}, {10, 1000, 0}}), both, both},
      {"image table page, no mirror", 0xAD, Partitions({{0, 7, 4}, {8, 1023, 2}}), main, main},
      {"no tables", 0x101, Partitions({{0, 7, 4}, {8, 1023, 2}}), none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Make(c.id, c.settings);
    m->Initialize();
    // DUT 0 has the main copy's own block bad.
    ReportScan(*m, {{1023}, {}, {}, {}});
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    std::vector<uint32_t> first;
    for (int i = 0; i < m->GetNumBlocksPreProg(); ++i) {
      uint32_t phys[4] = {};
      first.push_back(m->GetPreProgBlock(uint32_t(i), phys));
      uint32_t want[4] = {};
      m->BlockNumTranslate(first.back(), want);
      EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), std::vector<uint32_t>(want, want + 4)) << i;
    }
    EXPECT_EQ(first, c.first);
    for (int s = 0; s < 4; ++s) {
      std::vector<uint32_t> own(8, 0);
      own.resize(m->OwnBlocksGet(s, own.data(), uint32_t(own.size())));
      std::vector<uint32_t> want;
      for (uint32_t l : c.own) {
        uint32_t phys[4] = {};
        m->BlockNumTranslate(l, phys);
        want.push_back(phys[s]);
      }
      EXPECT_EQ(own, want) << "DUT " << s;
    }
    if (c.id == 0x101) {
      uint32_t phys[4] = {};
      EXPECT_EQ(m->GetPreProgBlock(0, phys), 0xFFFFFFFFu);
    }
    m->DeleteObj();
  }
}

TEST_F(FrameTest, ShortPartitionFailsTheSocketAndNeverMapsPastItsEnd) {
  for (int answer : {1, 0}) {
    BadBlockMgr* m = Make(0xDC, Partitions({{0, 3, 3}, {4, 1023, 2}}, {{"BBT Enabled", 0}}));
    m->Initialize();
    host_.failAnswer = answer;
    host_.failReports.clear();
    ReportScan(*m, {{1, 2}, {}, {}, {}});
    EXPECT_EQ(m->BadBlocksReadNotify() != 0, answer == 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 1);
    uint32_t phys[4];
    m->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[0], 0u);
    m->BlockNumTranslate(1, phys);
    EXPECT_EQ(phys[0], 3u);
    m->BlockNumTranslate(2, phys);
    EXPECT_EQ(phys[0], 2u);  // no good block left before End: not moved into the next partition
    m->DeleteObj();
  }
}

TEST_F(FrameTest, TableAreaStaysInsideItsPartition) {
  // DUT 0: the main copy and the mirror move down onto distinct good blocks.
  // DUT 1: one good block in the table partition: the socket fails, nothing
  // is placed below Start.
  BadBlockMgr* m = Make(0xDC, Partitions({{0, 1019, 4}, {1020, 1023, 2}}, {{"BBT Enabled", 0}}));
  m->Initialize();
  ReportScan(*m, {{1023}, {1021, 1022, 1023}, {}, {}});
  EXPECT_EQ(m->BadBlocksReadNotify(), 0);
  ASSERT_FALSE(host_.failReports.empty());
  bool tableError = false;
  for (const auto& f : host_.failReports) {
    EXPECT_EQ(f.dutMask, 2);
    tableError |= f.data == 0x4444;
  }
  EXPECT_TRUE(tableError);
  uint32_t main[4], mirror[4];
  m->BlockNumTranslate(1023, main);
  m->BlockNumTranslate(1022, mirror);
  EXPECT_EQ(main[0], 1022u);
  EXPECT_EQ(mirror[0], 1021u);
  EXPECT_EQ(main[1], 1020u);
  EXPECT_GE(mirror[1], 1020u);
  EXPECT_EQ(main[2], 1023u);
  EXPECT_EQ(mirror[2], 1022u);
  m->DeleteObj();
}

TEST_F(FrameTest, Imx25TableAreaOnATablePartitionEndingBelowTheDeviceEnd) {
  // The table area (logical 1023..1020) goes onto the partition's highest
  // good blocks and is what the host programs; no partition block is
  // selected under its own number.
  BadBlockMgr* m = Make(0xFC, Partitions({{0, 9, 4}, {10, 1000, 0}}));
  m->Initialize();
  for (uint32_t b = 1020; b < 1024; ++b) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  for (uint32_t b = 10; b <= 1000; ++b) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
  // DUT 3: four blocks down is as far as a table-area block may move; DUT 1:
  // its last three move five and fail the socket.
  ReportScan(*m, {{999}, {995, 996, 997, 998, 999}, {}, {996, 997, 998, 999}});
  EXPECT_EQ(m->BadBlocksReadNotify(), 0);
  ASSERT_FALSE(host_.failReports.empty());
  for (const auto& f : host_.failReports) {
    EXPECT_EQ(f.dutMask, 2);
    EXPECT_EQ(f.data, 0x4444);
  }
  const uint32_t dut0[4] = {1000, 998, 997, 996}, dut1[4] = {1000, 994, 993, 992}, dut2[4] = {1000, 999, 998, 997},
                 dut3[4] = {1000, 995, 994, 993};
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t phys[4];
    m->BlockNumTranslate(1023 - k, phys);
    EXPECT_EQ(phys[0], dut0[k]) << k;
    EXPECT_EQ(phys[1], dut1[k]) << k;
    EXPECT_EQ(phys[2], dut2[k]) << k;
    EXPECT_EQ(phys[3], dut3[k]) << k;
  }
  m->DeleteObj();
}

TEST_F(FrameTest, TablePagesOfBothMembers) {
  const struct {
    uint32_t id, blocks;
    uint8_t width;
  } cases[] = {
      {0xDC, 1024, 8}, {0xDC, 2048, 8}, {0xDC, 8192, 8}, {0xDC, 1024, 16},
      {0xFC, 2048, 8},  // the stream ends in sector 0: sector 1 has no code
      {0xFC, 2050, 8},  // blocks 2048 and 2049 in sector 1: it gets its code
      {0xFC, 4096, 8}, {0xFC, 1024, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.blocks) + " x" + std::to_string(c.width));
    const uint32_t n = c.blocks;
    const bool x16 = c.width == 16;
    BadBlockMgr* m = Make(c.id, Partitions({{0, 9, 4}, {10, n - 1, 2}}, {{"BBT Enabled", 0}}), x16 ? 1024 : 2048,
                          x16 ? 32 : 64, n, c.width);
    m->Initialize();
    const std::set<uint32_t> bad = {3, n - 7, n - 2049 > n ? 0 : n - 2049};
    ReportScan(*m, {BlockList(bad.begin(), bad.end()), {}, {}, {}}, n);
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    for (uint32_t block : {n - 1, n - 2}) {
      std::vector<uint8_t> image(2112, 0x5A);
      ImagePageInfo w{};
      w.beg_data_p = image.data();
      w.end_data_p = image.data() + image.size() - 1;
      w.beg_addr = block * 64u * 2112u;
      BadBlockMgr::DATA_MODE_E mode;
      uint8_t* data[4] = {};
      m->PageDataGet(block, 0, mode, data, w);
      ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      ASSERT_TRUE(data[0] && data[1]);
      EXPECT_EQ(std::vector<uint8_t>(data[0], data[0] + 2112), TablePage(bad, block != n - 1, c.id == 0xFC, n, x16));
      EXPECT_EQ(std::vector<uint8_t>(data[1], data[1] + 2112), TablePage({}, block != n - 1, c.id == 0xFC, n, x16));
      // Page 1: the image's on i.MX35, erased on i.MX25.
      w.beg_addr += 2112;
      uint8_t* page1[4] = {};
      m->PageDataGet(block, 1, mode, page1, w);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
      ASSERT_TRUE(page1[0]);
      EXPECT_EQ(page1[0][0], c.id == 0xFC ? 0xFF : 0x5A);
    }
    m->DeleteObj();
  }
}

// Page 0 as StdNand hands it to the read-back on an 8-bit bus: one word a
// byte, in the low byte.
std::vector<uint16_t> AsWords(const std::vector<uint8_t>& page) { return std::vector<uint16_t>(page.begin(), page.end()); }

// The line after each sector's code, by member and level: i.MX35 sector N
// from level 1, 2, 3, 3; Xilinx and MPC8313 every sector from level 1 with
// the page's first bytes; MECC sector 0 from level 2, sector 1 from 1.
TEST_F(FrameTest, CodeLinesByMemberAndLevel) {
  struct Case {
    uint32_t id, pageSize, spare, level;
    std::vector<std::string> prefixes;  // of the code lines of one socket's page, in order
  } cases[] = {
      {0xDC, 2048, 64, 1, {"ecc-tbl0Check blk:1023  "}},
      {0xDC, 2048, 64, 2, {"ecc-tbl0Check blk:1023  ", "ecc-tbl1Check blk:1023  "}},
      {0xDC, 2048, 64, 3,
       {"ecc-tbl0Check blk:1023  ", "ecc-tbl1Check blk:1023  ", "ecc-tbl2Check blk:1023  ", "ecc-tbl3Check blk:1023  "}},
      {0x121, 2048, 64, 1, {"ecc-tbl0Check FF FF FF FF   ", "ecc-tbl0Check FF FF FF FF   ", "ecc-tbl0Check FF FF FF FF   ",
                            "ecc-tbl0Check FF FF FF FF   "}},
      {0x121, 2048, 64, 0, {}},
      {0x123, 512, 16, 1, {"ecc-tbl0Check FF FF FF FF   "}},
      {0xEA, 2048, 64, 1, {"ecc-tbl1Check "}},
      {0xEA, 2048, 64, 2, {"ecc-tbl0Check ", "ecc-tbl1Check "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " level " + std::to_string(c.level));
    BadBlockMgr* m = Make(c.id, Partitions({{0, 9, 4}, {10, 1023, 2}}, {{"BBT Enabled", 0}, {"Debug Messages in Eventlog", c.level}}),
                          c.pageSize, c.spare);
    m->Initialize();
    scope_.SetActiveDuts(1);
    ReportScan(*m, {{}, {}, {}, {}}, 1024);
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    const uint32_t bytes = c.pageSize + c.spare;
    std::vector<uint8_t> image(bytes, 0x5A);
    ImagePageInfo w{};
    w.beg_data_p = image.data();
    w.end_data_p = image.data() + image.size() - 1;
    w.beg_addr = 1023 * 64u * bytes;
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    host_.evtLog.clear();
    m->PageDataGet(1023, 0, mode, data, w);
    std::vector<std::string> got;
    for (const std::string& l : host_.evtLog)
      if (l.rfind("ecc-tbl", 0) == 0) got.push_back(l);
    ASSERT_EQ(got.size(), c.prefixes.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(c.prefixes[i], 0), 0u) << got[i];
    m->DeleteObj();
    scope_.SetActiveDuts(0xF);
  }
}

// The lines of one job per member that writes its own: i.MX25 to the debug
// port whatever the level, i.MX27 to the event log at the level the job's
// last setting left.
TEST_F(FrameTest, LinesOfOneJobOfTheImx25AndImx27Members) {
  auto readBack = [&](BadBlockMgr* m, const TwoBitLayout& layout) {
    std::vector<uint8_t> table(2112, 0xFF);
    twobit::PutSignature(table.data(), layout, false);
    twobit::SetBad(table.data(), layout, 1023);  // its own block
    const auto withTable = AsWords(table), blank = AsWords(std::vector<uint8_t>(2112, 0xFF));
    m->BB_InitialHandleBBMark();
    for (int i = 0; i < 4; ++i) {
      uint16_t* pages[4];
      for (int s = 0; s < 4; ++s) pages[s] = const_cast<uint16_t*>(i == 3 && s == 0 ? withTable.data() : blank.data());
      m->BB_TableAnalyzeResult(i, pages);
    }
  };
  auto lines = [](const std::string& text) {
    std::vector<std::string> v;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) v.push_back(text.substr(at, nl - at));
    return v;
  };

  {  // i.MX25
    BadBlockMgr* m = Make(0xFC, Partitions({{0, 9, 4}, {10, 1023, 2}}));
    m->Initialize();
    ReportScan(*m, {{3}, {}, {}, {}}, 1024);
    host_.evtLog.clear();
    ose_sim::debug_clear();
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    std::vector<uint8_t> image(2112, 0x5A);
    ImagePageInfo w{};
    w.beg_data_p = image.data();
    w.end_data_p = image.data() + image.size() - 1;
    w.beg_addr = 1023 * 64u * 2112u;
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    m->PageDataGet(1023, 0, mode, data, w);
    readBack(m, kImx);
    std::vector<std::string> got, ecc;
    for (const std::string& l : lines(ose_sim::debug_text())) (l.rfind("ECC : ", 0) == 0 ? ecc : got).push_back(l);
    EXPECT_EQ(ecc.size(), 8u);  // the engine's line for the check and the code of each active socket's page
    std::vector<std::string> want = {"PageDataGet Blk:1023 P:0 S:2112",
                                     "skt: 4 Tbl:1: Adding B.Blk#    3 loc:   0 dat:3f  3",
                                     "Added BB-TABLE in image.bin 1023 0 42 62"};
    for (int i = 0; i < 4; ++i)
      for (int s = 0; s < 4; ++s) {
        char l[120];
        std::snprintf(l, sizeof l, "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", s,
                      1020 + i, i, 2048, 0xF, s, i == 3 && s == 0 ? 0x42 : 0xFF, i == 3 && s == 0 ? 0x62 : 0xFF);
        want.push_back(l);
        if (i == 3 && s == 0) {
          want.push_back("BB-Signature found in device: 4  block: 1023  index: 3");
          want.push_back("BBmark found: s:4 b:1023 i:3, Enabling Erase & Program for BBTABLE block.");
        }
      }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(host_.evtLog.empty());
    m->DeleteObj();
  }

  {  // i.MX27: level 0 until the job sets one, then kept while the setting is absent
    const TwoBitLayout hamming{2112, 512, 0, 0, 2048};
    BadBlockMgr* m = Make(0x10E, Partitions({{0, 9, 4}, {10, 1018, 2}}));
    host_.evtLog.clear();
    m->Initialize();
    ASSERT_EQ(host_.evtLog.size(), 1u);
    EXPECT_EQ(host_.evtLog[0].rfind("BBMgr_GMPF_NFC_IMX27_BBT was built on ", 0), 0u);
    const std::vector<std::string> tail = {"SKT:4 BBT[0] mapped 1023 --> 1023, BBT[1] mapped 1022 --> 1022\n",
                                           "SKT:3 BBT[0] mapped 1023 --> 1023, BBT[1] mapped 1022 --> 1022\n",
                                           "SKT:2 BBT[0] mapped 1023 --> 1023, BBT[1] mapped 1022 --> 1022\n",
                                           "SKT:1 BBT[0] mapped 1023 --> 1023, BBT[1] mapped 1022 --> 1022\n"};
    std::vector<std::string> listed = tail;
    for (int skt = 1; skt <= 4; ++skt) {
      char a[40], b[40];
      std::snprintf(a, sizeof a, "%3X %1X %4u %4u %4u %4u", skt, 0, 0, 9, 4, skt == 4 ? 1 : 0);
      std::snprintf(b, sizeof b, "%3X %1X %4u %4u %4u %4u", skt, 1, 10, 1018, 2, 0);
      for (const char* l : {"Skt P StartB EndB Size BB", static_cast<const char*>(a), static_cast<const char*>(b)})
        listed.push_back(l);
    }
    struct Step {
      const char* what;
      int level;  // -1: the setting absent
      std::vector<std::string> scan, readBack;
    } steps[] = {
        {"never set", -1, tail, {"GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"}},
        {"level 2", 2, listed,
         {"GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800", "BB-Signature found in device: 4  block: 1023  index: 3",
          "BBmark found: s:4 b:1023 i:3, Enabling Erase & Program for BBTABLE block."}},
        {"absent again: level 2 kept", -1, listed,
         {"GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800", "BB-Signature found in device: 4  block: 1023  index: 3",
          "BBmark found: s:4 b:1023 i:3, Enabling Erase & Program for BBTABLE block."}},
        {"level 1", 1, listed,
         {"GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800",
          "BBmark found: s:4 b:1023 i:3, Enabling Erase & Program for BBTABLE block."}},
    };
    for (const Step& st : steps) {
      SCOPED_TRACE(st.what);
      if (st.level < 0)
        host_.settings.erase("Debug Messages in Eventlog");
      else
        host_.settings["Debug Messages in Eventlog"] = uint32_t(st.level);
      ReportScan(*m, {{3}, {}, {}, {}}, 1024);
      host_.evtLog.clear();
      ASSERT_EQ(m->BadBlocksReadNotify(), 0);
      EXPECT_EQ(host_.evtLog, st.scan);
      host_.evtLog.clear();
      readBack(m, hamming);
      EXPECT_EQ(host_.evtLog, st.readBack);
    }
    m->DeleteObj();
  }
}

TEST_F(FrameTest, ReadBackTakesEachScanAfreshAndMixedDevicesFail) {
  BadBlockMgr* m = Make(0xDC, Partitions({{0, 9, 4}, {10, 1023, 2}}, {{"BBT Enabled", 0}}));
  m->Initialize();
  std::vector<uint8_t> table(2112, 0xFF);
  twobit::PutSignature(table.data(), kImx, false);
  twobit::SetBad(table.data(), kImx, 7);
  twobit::SetBad(table.data(), kImx, 1021);
  const auto withTable = AsWords(table), blank = AsWords(std::vector<uint8_t>(2112, 0xFF));
  // Scan `holder`'s table at index 3 (block 1023); the others blank.
  auto scan = [&](int holder) {
    host_.failReports.clear();
    m->BB_InitialHandleBBMark();
    for (int i = 0; i < 4; ++i) {
      uint16_t* pages[4];
      for (int s = 0; s < 4; ++s)
        pages[s] = const_cast<uint16_t*>(i == 3 && s == holder ? withTable.data() : blank.data());
      EXPECT_EQ(m->BB_TableAnalyzeResult(i, pages), 1);
    }
    std::vector<uint8_t> t(1024, 0);
    EXPECT_EQ(m->BB_GetBadBlockInfo(t.data()), 1);
    return t;
  };
  for (int answer : {1, 0}) {
    host_.failAnswer = answer;
    for (int holder : {0, 1}) {  // the second scan must not keep DUT 0's table
      SCOPED_TRACE("holder " + std::to_string(holder) + " answer " + std::to_string(answer));
      const auto t = scan(holder);
      EXPECT_EQ(t[7], 1u << holder);
      EXPECT_EQ(t[1021], 1u << holder);
      EXPECT_EQ(std::count(t.begin(), t.end(), 0), 1022);
      ASSERT_EQ(host_.failReports.size(), 3u);
      for (const auto& f : host_.failReports) {
        EXPECT_NE(f.dutMask, 1u << holder);
        EXPECT_EQ(f.address, 0x4242u);
      }
      ReportScan(*m, {{}, {}, {}, {}});
      EXPECT_EQ(m->BadBlocksReadNotify() != 0, answer == 0);
    }
  }
  // No table anywhere: StdNand decides.
  m->BB_InitialHandleBBMark();
  uint16_t* none[4] = {const_cast<uint16_t*>(blank.data()), nullptr, nullptr, nullptr};
  for (int i = 0; i < 4; ++i) m->BB_TableAnalyzeResult(i, none);
  std::vector<uint8_t> t(1024, 0);
  EXPECT_EQ(m->BB_GetBadBlockInfo(t.data()), 0);
  m->DeleteObj();
}

// ---- whole jobs ----

using namespace skiprig;

constexpr uint32_t kN = 1024;
constexpr uint32_t kFirst = 1008;  // the job's window: blocks kFirst .. kN - 1
constexpr uint32_t kWindow = kN - kFirst;

struct Part {
  uint32_t start, end, length;
};
// Partition 1 with two spare blocks; the table partition with its data at
// the top.
const Part kJobParts[] = {{1008, 1013, 4}, {1014, 1023, 3}};

void SetJob(Rig& rig, uint32_t id, long bbt, const Part (&parts)[2] = kJobParts) {
  rig.Scheme(int(id));
  for (uint32_t n = 1; n <= 16; ++n) {
    const std::string k = "QMP Partition " + std::to_string(n);
    const bool used = n <= 2;
    rig.Set(k + " Start", used ? long(parts[n - 1].start) : -1L);
    rig.Set(k + " End", used ? long(parts[n - 1].end) : -1L);
    rig.Set(k + " Length", used ? long(parts[n - 1].length) : 0L);
  }
  if (bbt >= 0) rig.Set("BBT Enabled", bbt);
  rig.Set("Disable Zephyr-Feed", 1);
}

// physical -> window block (logical - kFirst) on one socket, and the logical
// blocks of the table pages.
Placement JobPlacement(const std::set<uint32_t>& bad, uint32_t id, long bbt) {
  Placement pl;
  auto down = [&](std::vector<uint32_t> logical, uint32_t top) {
    uint32_t p = top;
    for (uint32_t l : logical) {
      while (bad.count(p)) --p;
      pl[p--] = l - kFirst;
    }
  };
  const Part& a = kJobParts[0];
  const Part& t = kJobParts[1];
  for (uint32_t i = 0, p = a.start; i < a.length; ++i, ++p) {
    while (bad.count(p)) ++p;
    pl[p] = a.start + i - kFirst;
  }
  if (id == 0xFC) {
    down({1023, 1022, 1021, 1020}, 1023);
  } else if (bbt == 0) {
    // Data block 1021 on its own block when good; the main copy and the
    // mirror on the highest good blocks from End down that it leaves; 1021
    // on a bad block after them.
    const bool kept = !bad.count(1021);
    if (kept) pl[1021] = 1021 - kFirst;
    uint32_t p = t.end;
    for (uint32_t l : {1023u, 1022u, 1021u}) {
      if (l == 1021 && kept) break;
      while (bad.count(p) || (kept && p == 1021)) --p;
      pl[p--] = l - kFirst;
    }
  } else {
    for (uint32_t i = 0, p = t.start; i < t.length; ++i, ++p) {
      while (bad.count(p)) ++p;
      pl[p] = t.start + i - kFirst;
    }
  }
  return pl;
}

struct JobCase {
  uint32_t id;
  long bbt;
};

class ImxJobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(ImxJobs, EverySocketCarriesItsOwnTablesAndTheNextPowerUpReadsThem) {
  const JobCase& jc = GetParam();
  const bool imx25 = jc.id == 0xFC;
  const bool tables = imx25 || jc.bbt == 0;
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig, jc.id, jc.bbt);
  // Socket 1 clean; 2: bad in partition 1 and the main copy's block; 3: the
  // mirror's block and a block outside the partitions; 4: the first
  // partition's start and two blocks of the table area.
  rig.FactoryBad(2, {1009, 1023});
  rig.FactoryBad(3, {5, 1022});
  rig.FactoryBad(4, {1008, 1021, 1019});
  const auto img = MakeImage(kWindow, jc.id);
  rig.Image(img);
  // The host's file holds the window's blocks at their own offsets.
  rig.Host().ImageBaseSet(uint64_t(kFirst) * kBlock);
  rig.Host().SetJobInfo(18, std::to_string(uint64_t(kFirst + kWindow) * kBlock));
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);

  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const auto& bad = rig.Bad(s);
    Expectation e{&img, JobPlacement(bad, jc.id, jc.bbt), bad, {}};
    const auto main = TablePage(bad, false, imx25), mirror = TablePage(bad, true, imx25);
    if (tables) {
      e.pages[{1023 - kFirst, 0}] = main.data();
      e.pages[{1022 - kFirst, 0}] = mirror.data();
      if (imx25)
        for (uint32_t p = 1; p < kPages; ++p) {
          e.pages[{1023 - kFirst, p}] = nullptr;  // erased whatever the image holds
          e.pages[{1022 - kFirst, p}] = nullptr;
        }
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }

  // The next power-up, on the same devices, takes the bad blocks from the
  // tables; a device without a table among them fails its socket.
  rig.Set("bad block detection", 2);
  jr = RunWindow(rig, VerifyJob(), kFirst, kWindow);
  EXPECT_TRUE(jr.pass) << Describe(jr);
  if (!tables) return;
  for (uint32_t b = kN - 4; b < kN; ++b) rig.Socket(3).BlockEraseRaw(b);
  jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::PowerDown}, kFirst, kWindow);
  for (const auto& k : jr.sockets) EXPECT_EQ(k.pass, k.socket != 3) << k.socket;
  bool said = false;
  for (const auto& line : rig.Host().EventLog()) said |= line.find("Fresh and Reprogram devices are mixed") != std::string::npos;
  EXPECT_TRUE(said);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ImxJobs,
                         ::testing::Values(JobCase{0xDC, 0}, JobCase{0xDC, 1}, JobCase{0xFC, -1}),
                         [](const ::testing::TestParamInfo<JobCase>& i) {
                           return std::string(i.param.id == 0xDC ? "Imx35" : "Imx25") +
                                  (i.param.bbt == 1 ? "TablesFromImage" : "TablesBuilt");
                         });

// A 2-block image in two windows, so that no window reaches the table
// blocks: both copies are on every socket that passes, as the test builds
// them, programmed once on the first pass; a socket whose table block does
// not take the program fails, naming the table's block.
struct ShortJobCase {
  const char* what;
  uint32_t id;
  int faultSocket;  // its physical block 1022 fails every program; 0: none
};

class ImxShortJobs : public ::testing::TestWithParam<ShortJobCase> {};

TEST_P(ImxShortJobs, TablesOnEverySocketWhateverTheWindowsCover) {
  const ShortJobCase& c = GetParam();
  const bool imx25 = c.id == 0xFC;
  // Two data blocks; the table partition up to the device end, its top
  // blocks the table area.
  const Part parts[2] = {{0, 7, 2}, {8, kN - 1, imx25 ? 4u : 2u}};
  constexpr uint32_t kImageBlocks = 2;
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig, c.id, imx25 ? -1 : 0, parts);
  // Socket 2: the main copy's own block bad; 3: the mirror's; 4: a data block.
  rig.FactoryBad(2, {1023});
  rig.FactoryBad(3, {1022});
  rig.FactoryBad(4, {1});
  if (c.faultSocket) rig.Socket(c.faultSocket).ProgramFailSet(1022);
  const auto img = MakeImage(kImageBlocks, c.id);
  rig.Host().SetJobInfo(18, std::to_string(uint64_t(kImageBlocks) * kBlock));

  // The host holds one window's block at a time, at its offset.
  using S = sim::Step;
  const Steps windows[2] = {{S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify},
                            {S::Program, S::Verify, S::PowerDown}};
  uint64_t programs[2][5] = {};
  sim::JobResult jr;
  for (uint32_t w = 0; w < 2; ++w) {
    rig.Image(std::vector<uint8_t>(img.begin() + w * kBlock, img.begin() + (w + 1) * kBlock));
    rig.Host().ImageBaseSet(uint64_t(w) * kBlock);
    jr = RunWindow(rig, windows[w], w, 1);
    for (int s = 1; s <= 4; ++s) programs[w][s] = rig.Socket(s).Counters().pagePrograms;
  }

  for (const auto& k : jr.sockets) {
    const int s = k.socket;
    SCOPED_TRACE("socket " + std::to_string(s));
    if (s == c.faultSocket) {
      // Socket 2's main copy lies on 1022, socket 4's table blocks on
      // their own numbers: the failing program names the copy's block.
      EXPECT_FALSE(k.pass);
      EXPECT_EQ(k.reason, std::string("program failed at block ") + (s == 2 ? "1023" : "1022") + " page 0");
      continue;
    }
    ASSERT_TRUE(k.pass) << Describe(jr);
    const auto& bad = rig.Bad(s);
    Expectation e{&img, {}, bad, {}};
    uint32_t p = 0;
    for (uint32_t l = 0; l < kImageBlocks; ++l, ++p) {
      while (bad.count(p)) ++p;
      e.placement[p] = l;
    }
    // The table area from the device end down, on good blocks.
    p = kN - 1;
    for (uint32_t l = kN - 1; l + (imx25 ? 4 : 2) >= kN; --l, --p) {
      while (bad.count(p)) --p;
      e.placement[p] = l;
    }
    const auto main = TablePage(bad, false, imx25), mirror = TablePage(bad, true, imx25);
    for (uint32_t l = kN - 4; l < kN; ++l)
      for (uint32_t pg = 0; pg < kPages; ++pg) e.pages[{l, pg}] = nullptr;  // past the image
    e.pages[{kN - 1, 0}] = main.data();
    e.pages[{kN - 2, 0}] = mirror.data();
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
    // Each table block once, before the first window's block; the second
    // window programs its own block only.
    EXPECT_EQ(programs[0][s], 3 * kPages);
    EXPECT_EQ(programs[1][s], 4 * kPages);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ImxShortJobs,
                         ::testing::Values(ShortJobCase{"Imx35", 0xDC, 0}, ShortJobCase{"Imx25", 0xFC, 0},
                                           ShortJobCase{"Imx35MainCopyFails", 0xDC, 2},
                                           ShortJobCase{"Imx25MirrorFails", 0xFC, 4}),
                         [](const ::testing::TestParamInfo<ShortJobCase>& i) { return std::string(i.param.what); });

TEST(ImxJob, ATableListingItsOwnBlockIsNotABadBlock) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig, 0xDC, 0);
  const auto img = MakeImage(kWindow, 0xDC);
  rig.Image(img);
  ASSERT_TRUE(RunWindow(rig, FullJob(), kFirst, kWindow).pass);
  // Socket 1's main table with its own block's pair cleared.
  std::vector<uint8_t> page(kPage);
  rig.Socket(1).PageGet(1023, 0, page.data());
  page[1023 / 4 + 16 * (1023 / 4 / 512)] &= 0x3F;
  rig.Socket(1).PageSet(1023, 0, page.data());
  rig.Host().BlockEnableSet(1, 1023, 0);
  rig.Host().BlockEnableCommit();
  rig.Set("bad block detection", 2);
  sim::JobResult jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp}, kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  EXPECT_EQ(rig.Host().BlockEnableGet(1, 1023), 1);
  EXPECT_EQ(rig.Host().BlockEnableGet(0, 1023), 1);
  // Block 1023 stays socket 1's main table block.
  uint32_t phys[4] = {};
  StdNandProbe::Scheme(*rig.Alg())->BlockNumTranslate(1023, phys);
  EXPECT_EQ(phys[3], 1023u);
}

// The example job, its devices saved, then a second power-up from the saved
// devices that reads the tables back ("bad block detection" 2).
TEST(ImxJob, SavedDevicesPowerUpFromTheirTables) {
  SKIP_WITHOUT_PROGSIM();
  const ScratchDir scratch("imx35-tables");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string dir = scratch.Path();
  const std::string job = std::string("--scheme 0xdc --settings ") + LM_SOURCE_DIR +
                          "/examples/schemes/0xdc.settings --blocks 4 --bad-blocks 2:1,1023 --bad-blocks 3:1022 --debug";
  int status = -1;
  std::string out = progsimrun::Run(job + " --dump " + dir, &status);
  ASSERT_EQ(status, 0) << out;
  out = progsimrun::Run(job + " --load " + dir + " --set \"bad block detection=2\"", &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* line : {"BB-Signature found in device: 2  block: 1022", "BB-Signature found in device: 3  block: 1023",
                           "socket 1: PASS", "socket 2: PASS", "socket 3: PASS", "socket 4: PASS"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Fresh and Reprogram"), std::string::npos);
}

}  // namespace
