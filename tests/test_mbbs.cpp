// The block-group partition schemes: "Multi bad block scheme multi
// partition style" 0xF3 (in place, pairs, skip) and 0xF9 (in place in runs
// for the boot loader, skip, and a two-bit table with BCH-4 parity that a
// later power-up reads back). The BCH-4 code against a slow division by
// g(x) written here; whole jobs against device contents computed here from
// the group rules and the table layout; refused settings, the table layout
// on a 16-bit bus and the read-back on a fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/mpf_ecc/MbbsBch4.h"
#include "bbm_scan.h"
#include "bch_reference.h"
#include "fake_host.h"
#include "mpf_rig.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"

SCHEME_CONFORMANCE_WAIVER(0xF3, scheme_examples::Promise::ReadBack,
                          "the data of a bad block in an in-place or pair partition is not written on that socket");
SCHEME_CONFORMANCE_WAIVER(0xF9, scheme_examples::Promise::ReadBack,
                          "the data of a bad boot-loader block is not written on that socket; page 0 of logical "
                          "blocks N - 1 and N - 2 holds the socket's bad-block table");

namespace {

using namespace jobrig;
using skiprig::RunWindow;
using Bytes = std::vector<uint8_t>;
using Settings = std::map<std::string, long>;
constexpr uint32_t U = 0xFFFFFFFFu;
constexpr uint32_t N = kDevBlocks;

struct MPart {
  uint32_t start, length, size;
};

Settings Mbbs(const std::vector<MPart>& parts) {
  Settings s;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].start == U) continue;
    const std::string k = "ALG_MBBS: Partition " + std::to_string(i);
    s[k + " Start"] = parts[i].start;
    s[k + " Length"] = parts[i].length;
    s[k + " Size"] = parts[i].size;
  }
  return s;
}

using mpfrig::Hex;
using mpfrig::Random;
using mpfrig::ZfSwitchReset;

// ---- BCH-4 ----

Poly G4() {
  const uint64_t g = 0x1381A10BDA2D8Full;
  Poly p(53);
  for (int k = 0; k <= 52; ++k) p[k] = (g >> k) & 1;
  return p;
}

// The 52 parity bits most significant first, left-aligned in 8 bytes.
Bytes RefBch4(const uint8_t* d, size_t n) {
  static const Poly g = G4();
  Bytes p = BitSerialParity(g, Bytes(d, d + n), false, false);
  p.push_back(0);
  return p;
}

Bytes Bch4(const Bytes& d, int parityBytes = 8) {
  Bytes p(parityBytes, 0xAA);
  BCH_4bits_m13(d.data(), p.data(), int(d.size()), parityBytes);
  return p;
}

TEST(MbbsBch4, CheckValuesReferenceAndLinearity) {
  EXPECT_EQ(Generator(13, 0x2E91, 4), G4());
  Bytes s(512, 0);
  EXPECT_EQ(Bch4(s), Bytes(8, 0));
  EXPECT_EQ(Bch4(Bytes(512, 0xFF)), Hex("E6 AB A8 AE 6F 98 90 00"));
  s[511] = 0x01;
  EXPECT_EQ(Bch4(s), Hex("38 1A 10 BD A2 D8 F0 00"));
  s[511] = 0;
  s[0] = 0x80;
  EXPECT_EQ(Bch4(s), Hex("89 F3 74 A7 89 38 A0 00"));
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const Bytes a = Random(512, seed), b = Random(512, seed + 50);
    const Bytes pa = Bch4(a);
    EXPECT_EQ(pa, RefBch4(a.data(), 512)) << seed;
    EXPECT_EQ(pa[6] & 0x0F, 0);
    EXPECT_EQ(pa[7], 0);
    Bytes x(512), px = Bch4(b);
    for (int i = 0; i < 512; ++i) x[i] = a[i] ^ b[i];
    for (int i = 0; i < 8; ++i) px[i] ^= pa[i];
    EXPECT_EQ(Bch4(x), px) << seed;
  }
  // Other lengths in 16-bit steps: an odd last byte is left out; fewer
  // parity bytes keep the first, more add zeros.
  const Bytes a = Random(513, 9);
  EXPECT_EQ(Bch4(a), RefBch4(a.data(), 512));
  const Bytes short4 = Bch4(Bytes(512, 0xFF), 4), long10 = Bch4(Bytes(512, 0xFF), 10);
  EXPECT_EQ(short4, Hex("E6 AB A8 AE"));
  EXPECT_EQ(long10, Hex("E6 AB A8 AE 6F 98 90 00 00 00"));
  const Bytes b = Random(100, 3);
  EXPECT_EQ(Bch4(b), RefBch4(b.data(), 100));
}

// ---- the group rules, from the settings alone ----

struct Groups {
  uint32_t b0 = 0, b1 = 1;
};

// Logical -> physical on one socket; `failed` when a partition leaves the
// socket without its place.
std::map<uint32_t, uint32_t> GroupMap(const std::vector<MPart>& parts, const std::set<uint32_t>& bad, Groups g,
                                      bool* failed) {
  std::map<uint32_t, uint32_t> m;
  *failed = false;
  auto good = [&](uint32_t b) { return b < N && !bad.count(b); };
  auto used = [&](uint32_t a) { return a < parts.size() && parts[a].start != U; };
  for (uint32_t a = 0; a <= g.b0 && a < 16; ++a) {
    if (!used(a)) continue;
    bool any = false;
    for (uint32_t b = parts[a].start; b < parts[a].start + parts[a].size; ++b)
      if (good(b)) m[b] = b, any = true;
    if (!any) {
      *failed = true;
      break;
    }
  }
  const uint32_t b1 = std::max(g.b0, g.b1);
  for (uint32_t a = g.b0 + 1; a <= b1 && a < 16; ++a) {
    if (!used(a)) continue;
    bool any = false;
    for (uint32_t b = parts[a].start; b < parts[a].start + parts[a].size; b += 2) {
      m.erase(b);
      m.erase(b + 1);
      if (good(b) && (b + 1 >= N || good(b + 1))) {
        m[b] = b;
        if (b + 1 < N) m[b + 1] = b + 1;
        any = true;
      }
    }
    if (!any) {
      *failed = true;
      break;
    }
  }
  for (uint32_t a = b1 + 1; a < 16; ++a) {
    if (!used(a)) continue;
    const MPart& p = parts[a];
    const uint32_t end = p.start + p.size - 1;
    uint32_t listed = 0;
    for (uint32_t b : bad) listed += b >= p.start && b <= end;
    if (listed > p.size - p.length) *failed = true;
    uint32_t phys = p.start;
    for (uint32_t l = p.start; l <= end; ++l, ++phys) {
      while (bad.count(phys)) ++phys;
      if (phys <= end) m[l] = phys;
    }
  }
  return m;
}

// physical -> logical of the partitions' data blocks.
Placement DataPlacement(const std::vector<MPart>& parts, const std::map<uint32_t, uint32_t>& map, uint32_t first = 0) {
  Placement pl;
  for (const MPart& p : parts) {
    if (p.start == U) continue;
    for (uint32_t l = p.start; l < p.start + p.length; ++l) {
      auto it = map.find(l);
      if (it != map.end()) pl[it->second] = l - first;
    }
  }
  return pl;
}

void SetUpJob(Rig& rig, int id, const Settings& s, const std::map<int, std::set<uint32_t>>& bad) {
  for (const auto& b : bad)
    for (uint32_t blk : b.second) rig.FactoryBad(b.first, {blk});
  rig.Start();
  rig.Scheme(id);
  for (const auto& kv : s) rig.Set(kv.first, kv.second);
  rig.Set("Disable Zephyr-Feed", 1);
}

struct GroupCase {
  const char* name;
  std::vector<MPart> parts;
  long b0, b1;  // -1: setting absent
  std::map<int, std::set<uint32_t>> bad;
  uint32_t imageBlocks;
};

class MbbsGroupJobs : public ::testing::TestWithParam<GroupCase> {};

TEST_P(MbbsGroupJobs, DevicesHoldTheImageByTheGroupRules) {
  const GroupCase& c = GetParam();
  ZfSwitchReset zf;
  Settings s = Mbbs(c.parts);
  Groups g;
  if (c.b0 >= 0) s["ALG_MBBS: BBS 0 partition"] = c.b0, g.b0 = uint32_t(c.b0);
  if (c.b1 >= 0) s["ALG_MBBS: BBS 1 partition"] = c.b1, g.b1 = uint32_t(c.b1);
  const Bytes img = MakeImage(c.imageBlocks, 0xF3);
  {
    Rig rig(sim::engines::kStandard);
    SetUpJob(rig, 0xF3, s, c.bad);
    rig.Image(img);
    const sim::JobResult jr = rig.Run(FullJob());
    ASSERT_EQ(jr.sockets.size(), 4u);
    for (const auto& k : jr.sockets) {
      SCOPED_TRACE("socket " + std::to_string(k.socket));
      bool failed = false;
      const auto map = GroupMap(c.parts, rig.Bad(k.socket), g, &failed);
      EXPECT_EQ(k.pass, !failed) << Describe(jr);
      // A socket refused at power-up is left as it came.
      const Placement pl = failed ? Placement{} : DataPlacement(c.parts, map);
      EXPECT_TRUE(DeviceMatches(rig.Socket(k.socket), {&img, pl, rig.Bad(k.socket), {}}));
    }
  }
  // On fresh devices the blank check passes: a bad block of an in-place or
  // pair partition is left out on its socket.
  Rig fresh(sim::engines::kStandard);
  SetUpJob(fresh, 0xF3, s, c.bad);
  fresh.Image(img);
  using S = sim::Step;
  const sim::JobResult bc = fresh.Run({S::Initialize, S::PowerUp, S::BlankCheck, S::PowerDown});
  for (const auto& k : bc.sockets) {
    bool failed = false;
    GroupMap(c.parts, fresh.Bad(k.socket), g, &failed);
    EXPECT_EQ(k.pass, !failed) << k.socket << " " << Describe(bc);
  }
}

const GroupCase kGroupCases[] = {
    // Partition 0 in place, 1 in pairs, 2 skips.
    {"Defaults", {{0, 8, 10}, {10, 10, 10}, {20, 6, 10}}, -1, -1, {{2, {7}}, {3, {13}}, {4, {21, 22}}}, 30},
    // An odd size: the last pair takes partition 2's first block.
    {"OddPairSize", {{0, 4, 5}, {5, 9, 9}, {14, 6, 10}}, -1, -1, {{2, {14}}, {3, {6}}, {4, {1, 15}}}, 24},
    {"BbsSettings", {{0, 4, 4}, {4, 4, 4}, {8, 6, 6}, {14, 6, 8}}, 1, 2, {{1, {2}}, {2, {5, 9}}, {3, {15}}}, 22},
    // Socket 4 has no good pair in partition 1; socket 3 no good block in
    // partition 0.
    {"NoGoodPairOrBlock", {{1, 2, 2}, {3, 4, 4}, {7, 4, 6}}, -1, -1, {{1, {8}}, {3, {1, 2}}, {4, {3, 6}}}, 13},
    // Group 2 runs over partitions not in use; group 3 is empty.
    {"UnusedInGroups", {{0, 4, 4}, {4, 4, 4}}, 0, 6, {{2, {5}}, {4, {1}}}, 8},
};

INSTANTIATE_TEST_SUITE_P(Rules, MbbsGroupJobs, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& i) { return std::string(i.param.name); });

// ---- on a fake host ----

class MbbsTest : public mpfrig::MpfFixture {
 protected:
  BadBlockMgr* Make(uint32_t id, const Settings& s, uint32_t pageWords = 2048, uint32_t spareWords = 64,
                    uint8_t width = 8, uint32_t blocks = N) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = id;
    for (const auto& kv : s) host_.settings[kv.first] = static_cast<uint32_t>(kv.second);
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = blocks;
    p.img_blocks = blocks;
    p.pages_per_blk = 64;
    p.blk_bad_max = 40;
    p.page_size = pageWords;
    p.spare_size = spareWords;
    p.flashapi_p = &host_;
    p.dev_width = width;
    return BadBlockMgr::Construct(&p, nullptr);
  }
  // The message of the error Initialize raises ("" for none).
  std::string InitError(BadBlockMgr* m) {
    try {
      m->Initialize();
    } catch (const HostError& e) {
      return std::to_string(e.code) + " " + e.msg;
    }
    return "";
  }
  std::vector<const uint8_t*> Data(BadBlockMgr* m, uint32_t block, uint32_t page,
                                   BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
    // A window of the one block.
    window_.assign(kBlock, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = window_.data();
    info.end_data_p = window_.data() + window_.size() - 1;
    info.beg_addr = block * kBlock;
    info.start_sector = block;
    info.num_sectors = 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_E(0);
    uint8_t* d[4] = {};
    m->PageDataGet(block, page, mode, d, info);
    if (modeOut) *modeOut = mode;
    if (mode == BadBlockMgr::DATA_MODE_E(0)) return {d[0], d[0], d[0], d[0]};
    return {d[0], d[1], d[2], d[3]};
  }
  bool Logged(const std::string& line) const {
    return std::find(host_.evtLog.begin(), host_.evtLog.end(), line) != host_.evtLog.end();
  }

  Bytes window_;
};

TEST_F(MbbsTest, RefusedSettingsAndGeometries) {
  struct Case {
    uint32_t id;
    Settings s;
    uint32_t pageWords, spareWords;
    uint8_t width;
    uint32_t blocks;
    const char* error;
  };
  const Settings two = Mbbs({{0, 4, 8}, {8, 4, 8}});
  // The QMP-16 scheme shares the mark array's builder.
  Settings mpfQmp;
  for (uint32_t i = 1; i <= 16; ++i) {
    const std::string k = "QMP Partition " + std::to_string(i);
    mpfQmp[k + " Start"] = i == 1 ? 0 : -1;
    mpfQmp[k + " End"] = i == 1 ? 9 : -1;
    mpfQmp[k + " Length"] = i == 1 ? 8 : 0;
  }
  auto with = [](Settings s, const std::string& k, long v) {
    s[k] = v;
    return s;
  };
  const Case cases[] = {
      {0xF3, Mbbs({{0, 9, 8}}), 2048, 64, 8, N, "553 Partition size too small for data."},
      // Partition 1 inside partition 0: two logical blocks on one block.
      {0xF3, Mbbs({{0, 4, 8}, {6, 4, 8}}), 2048, 64, 8, N, "553 Partition overlap."},
      {0xF9, Mbbs({{0, 3, 9}, {6, 4, 8}}), 2048, 64, 8, N, "553 Partition overlap."},
      {0xF3, Mbbs({{0, 4, 8}, {8, 4, 8}, {U, 0, 0}, {40, 4, 8}}), 2048, 64, 8, N, "553 Partition overlap."},
      {0xF3, Mbbs({{U, 0, 0}, {8, 4, 8}}), 2048, 64, 8, N, "553 Partition overlap."},
      {0xF3, Mbbs({{0, 4, 8}, {1020, 4, 5}}), 2048, 64, 8, N, "553 ALG_MBBS: Partition 1 Size: blocks 1020 + 5"},
      {0xF9, Mbbs({{0, 3, 9}, {1000, 4, 0x7FFFFFFF}}), 2048, 64, 8, N, "553 ALG_MBBS: Partition 1 Size"},
      {0xF3, two, 8192, 256, 8, N, "553 Page Size is not supported"},
      {0xF3, with(with(two, "Special BB Mark Valid", 1), "Bad Block Marker Offset", 63), 2048, 64, 8, N,
       "553 Bad Block Marker Offset: position 63"},
      {0xF3, with(with(two, "Special BB Mark Valid", 1), "Bad Block Marker Offset", 32), 1024, 32, 16, N,
       "553 Bad Block Marker Offset: position 32"},
      {0xF3, with(with(two, "Special BB Mark Valid", 1), "Bad Block Marker Offset", -1), 2048, 64, 8, N,
       "553 Bad Block Marker Offset: position 4294967295"},
      {0x1A, with(with(mpfQmp, "Special BB Mark Valid", 1), "Bad Block Marker Offset", -1), 2048, 64, 8, N,
       "553 Bad Block Marker Offset: position 4294967295"},
      {0xF9, two, 512, 16, 8, N, "553 This BBM only support large page device."},
      {0xF9, two, 2048, 64, 8, 8193, "553 BBTable format is wrong."},
      {0xF9, with(two, "MBBS BCH4: Blocks Group for U-Boot", 0), 2048, 64, 8, N,
       "553 MBBS BCH4: Blocks Group for U-Boot: a group needs at least one block"},
      {0xF9, with(two, "MBBS BCH4: Blocks Group for U-Boot", 3), 2048, 64, 8, N,
       "553 U-Boot Size must be multiple of Blocks Group."},
      {0xF9, with(Mbbs({{0, 3, 9}}), "BB-Table location", 1024), 2048, 64, 8, N,
       "553 BB-Table location or reserved block number error."},
      {0xF9, with(Mbbs({{0, 3, 9}}), "BB-Table reserved block number", 1), 2048, 64, 8, N,
       "553 BB-Table location or reserved block number error."},
      {0xF9, with(with(Mbbs({{0, 3, 9}}), "BB-Table location", 2), "BB-Table reserved block number", 4), 2048, 64,
       8, N, "553 BB-Table location or reserved block number error."},
      // The tables' blocks 1020..1023 are no partition's: skipping could put
      // image data on them, and a boot run past its partition's end as well.
      {0xF9, Mbbs({{0, 6, 9}, {9, 1013, 1015}}), 2048, 64, 8, N,
       "553 Partition 1 (blocks 9..1023) overlaps the BB-Table area (blocks 1020..1023)."},
      {0xF9, Mbbs({{0, 3, 9}, {9, 4, 1012}}), 2048, 64, 8, N,
       "553 Partition 1 (blocks 9..1020) overlaps the BB-Table area (blocks 1020..1023)."},
      {0xF9, with(with(Mbbs({{0, 4, 9}, {9, 4, 1009}}), "MBBS BCH4: Blocks Group for U-Boot", 4),
                  "ALG_MBBS: BBS 0 partition", 1),
       2048, 64, 8, N, "553 Partition 1 (blocks 9..1020) overlaps the BB-Table area (blocks 1020..1023)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    BadBlockMgr* m = Make(c.id, c.s, c.pageWords, c.spareWords, c.width, c.blocks);
    ASSERT_NE(m, nullptr);
    const std::string e = InitError(m);
    EXPECT_EQ(e.compare(0, std::strlen(c.error), c.error), 0) << e;
    m->DeleteObj();
  }
  // Accepted at the edges: partition 1 right after partition 0, ending at
  // the device's last block (0xF9: below its table area); a table of 8192
  // blocks; the table at block 1.
  for (uint32_t id : {0xF3u, 0xF9u}) {
    BadBlockMgr* m = Make(id, Mbbs({{0, 3, 9}, {9, 4, id == 0xF9u ? 1011u : 1015u}}));
    EXPECT_EQ(InitError(m), "");
    m->DeleteObj();
  }
  BadBlockMgr* m = Make(0xF9, with(with(Mbbs({{2, 3, 9}}), "BB-Table location", 1), "BB-Table reserved block number", 2),
                        2048, 64, 8, 8192);
  EXPECT_EQ(InitError(m), "");
  m->DeleteObj();
}

TEST_F(MbbsTest, MarkArrayFromTheSettings) {
  struct Case {
    Settings extra;
    uint32_t pageWords, spareWords;
    uint8_t width;
    std::vector<std::pair<uint32_t, uint16_t>> codes;  // entry, code; others 0
    uint32_t entries;
  };
  const Case cases[] = {
      {{}, 2048, 64, 8, {{0, 3}}, 64},
      {{{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 3}}, 2048, 64, 8, {{0, 3}, {3, 3}}, 64},
      {{}, 512, 16, 8, {{0, 3}, {5, 3}}, 16},
      {{}, 1024, 32, 16, {{0, 1}}, 33},
      {{{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 2}, {"Bad Block Mark Masks", 2}},
       1024, 32, 16, {{0, 5}, {2, 5}}, 33},
  };
  for (const Case& c : cases) {
    Settings s = Mbbs({{0, 4, 8}, {8, 4, 8}});
    for (const auto& kv : c.extra) s[kv.first] = kv.second;
    BadBlockMgr* m = Make(0xF3, s, c.pageWords, c.spareWords, c.width);
    m->Initialize();
    ASSERT_EQ(m->HasSpecialBBmark(), 1);
    const uint16_t* a = m->GetSpecialBBmark();
    for (uint32_t e = 0; e + 1 < c.entries; ++e) {
      uint16_t want = 0;
      for (const auto& kv : c.codes)
        if (kv.first == e) want = kv.second;
      EXPECT_EQ(a[e], want) << e;
    }
    EXPECT_EQ(a[c.entries - 1], BadBlockMgr::SBM_END);
    m->DeleteObj();
  }
  BadBlockMgr* m = Make(0xF9, Mbbs({{0, 3, 9}}));
  m->Initialize();
  EXPECT_EQ(m->HasSpecialBBmark(), 0);
  EXPECT_EQ(m->BBMDisturbBlankCheck(), 1);
  m->DeleteObj();
}

// Every shortage report's answer counts: 0 fails the job.
TEST_F(MbbsTest, ShortageReportsAndTheHostsAnswer) {
  struct Case {
    uint32_t id;
    Settings s;
    PerDut bad;
    const char* line;
  };
  const Settings three = Mbbs({{1, 2, 2}, {3, 4, 4}, {7, 4, 6}});
  Settings uboot = Mbbs({{0, 9, 9}, {9, 4, 8}});
  uboot["MBBS BCH4: Blocks Group for U-Boot"] = 3;
  Settings bbt = Mbbs({{0, 3, 3}});
  const Case cases[] = {
      {0xF3, three, {{1, 2}, {}, {}, {}}, "Not enough blocks in partition 0 on SKT 4 \n"},
      {0xF3, three, {{}, {4, 5}, {}, {}}, "Not enough blocks in partition 1 on SKT 3 \n"},
      {0xF3, three, {{}, {}, {7, 8, 9}, {}}, "Not enough blocks in partition 2 on SKT 2 \n"},
      {0xF9, uboot, {{}, {}, {}, {3, 4, 5}}, "Not enough blocks in partition 0 on SKT 1 \n"},
      {0xF9, uboot, {{}, {}, {10, 11, 12, 13, 14}, {}}, "Not enough blocks in partition 1 on SKT 2 \n"},
      {0xF9, bbt, {{}, {1020, 1021, 1022, 1023}, {}, {}}, "Not enough blocks to store BBTable on SKT 3 \n"},
  };
  for (const Case& c : cases)
    for (int answer : {1, 0}) {
      SCOPED_TRACE(std::string(c.line) + " answer " + std::to_string(answer));
      BadBlockMgr* m = Make(c.id, c.s);
      m->Initialize();
      host_.failAnswer = answer;
      EXPECT_EQ(PowerUp(m, c.bad) != 0, answer == 0);
      EXPECT_TRUE(Logged(c.line));
      ASSERT_EQ(host_.failReports.size(), 1u);
      EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(host_.failReports[0].data, 1);
      m->DeleteObj();
    }
}

TEST_F(MbbsTest, GroupMapsStayInsideTheDevice) {
  // A pair partition at the device's end: its last block is taken alone.
  Settings s = Mbbs({{0, 4, 1021}, {1021, 3, 3}});
  BadBlockMgr* m = Make(0xF3, s);
  m->Initialize();
  EXPECT_EQ(PowerUp(m, {{}, {1022}, {1023}, {1021}}), 0);
  EXPECT_EQ(Phys(m, 1021), (std::vector<uint32_t>{1021, 1021, 1021, 1021}));
  EXPECT_EQ(Phys(m, 1023), (std::vector<uint32_t>{1023, 1023, 1023, 1023}));
  const auto d = Data(m, 1021, 0);
  EXPECT_NE(d[0], nullptr);
  EXPECT_EQ(d[1], nullptr);  // pair 1021/1022 broken
  EXPECT_NE(d[2], nullptr);
  EXPECT_EQ(d[3], nullptr);
  const auto e = Data(m, 1023, 0);
  EXPECT_NE(e[0], nullptr);
  EXPECT_NE(e[1], nullptr);
  EXPECT_EQ(e[2], nullptr);
  m->DeleteObj();
  // A boot run reaches past its partition (block 7 from partition 0's run
  // 6..7), never past the device (run 1023 alone); BBS beyond the
  // partitions puts them all in the boot group. The tables sit below the
  // partitions, in blocks 0..3.
  Settings u = Mbbs({{4, 3, 3}, {7, 2, 1017}});
  u["MBBS BCH4: Blocks Group for U-Boot"] = 2;
  u["ALG_MBBS: BBS 0 partition"] = 40;
  u["BB-Table location"] = 3;
  m = Make(0xF9, u);
  m->Initialize();
  EXPECT_EQ(PowerUp(m, {{6}, {9}, {}, {}}), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(Phys(m, 1000)[0], 1000u);
  EXPECT_EQ(Phys(m, 7)[0], 7u);
  const auto f = Data(m, 9, 1);
  EXPECT_EQ(f[1], nullptr);
  EXPECT_NE(f[0], nullptr);
  EXPECT_EQ(Data(m, 6, 0)[0], nullptr);
  m->DeleteObj();
}

// ---- the table of 0xF9 ----

constexpr uint32_t kMain = kDevMainBytes;

Bytes LogicalTable(const std::set<uint32_t>& bad, bool mirror, uint8_t version) {
  Bytes pg(kPage, 0xFF);
  for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(3u << (2 * (b % 4))));
  std::memcpy(pg.data() + kMain + 56, mirror ? "1tbB" : "Bbt0", 4);
  pg[kMain + 60] = version;
  for (uint32_t i = 0; i < 4; ++i) {
    const Bytes p = RefBch4(pg.data() + 512 * i, 512);
    std::memcpy(pg.data() + kMain + 8 * i, p.data(), 8);
  }
  return pg;
}

// Four runs of a sector and its parity, then logical spare 32..63.
Bytes Controller(const Bytes& logical) {
  Bytes pg;
  for (uint32_t i = 0; i < 4; ++i) {
    pg.insert(pg.end(), logical.begin() + 512 * i, logical.begin() + 512 * (i + 1));
    pg.insert(pg.end(), logical.begin() + kMain + 8 * i, logical.begin() + kMain + 8 * i + 8);
  }
  pg.insert(pg.end(), logical.begin() + kMain + 32, logical.end());
  return pg;
}

Bytes TablePage(const std::set<uint32_t>& bad, bool mirror, uint8_t version) {
  return Controller(LogicalTable(bad, mirror, version));
}

TEST(MbbsTable, LayoutRowVectors) {
  const Bytes t = TablePage({5, 6}, false, 0xFF);
  ASSERT_EQ(t.size(), kPage);
  EXPECT_EQ(t[1], 0xC3);
  EXPECT_EQ(t[0], 0xFF);
  EXPECT_EQ(std::count(t.begin(), t.begin() + 512, 0xFF), 511);
  EXPECT_EQ(Bytes(t.begin() + 2104, t.begin() + 2109), Hex("42 62 74 30 FF"));
  EXPECT_EQ(Bytes(t.begin() + 520 + 512, t.begin() + 1040), RefBch4(t.data() + 520, 512));
  EXPECT_EQ(Bytes(t.begin() + 1032, t.begin() + 1040), Hex("E6 AB A8 AE 6F 98 90 00"));
  const Bytes m = TablePage({}, true, 0x00);
  EXPECT_EQ(Bytes(m.begin() + 2104, m.begin() + 2109), Hex("31 74 62 42 00"));
}

// Page 0 of block N - 1 on one socket as StdNand reads it: one 16-bit word
// a bus word (8-bit bus: the byte in the low half; 16-bit: high byte first).
std::vector<uint16_t> AsRead(const uint8_t* page, uint8_t width) {
  std::vector<uint16_t> w;
  if (width == 8)
    for (uint32_t i = 0; i < kPage; ++i) w.push_back(page[i]);
  else
    for (uint32_t i = 0; i < kPage; i += 2) w.push_back(uint16_t(page[i] << 8 | page[i + 1]));
  return w;
}

TEST_F(MbbsTest, TablePagesAndTheirReadBackOnBothBuses) {
  for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
    SCOPED_TRACE("x" + std::to_string(width));
    const uint32_t words = width == 8 ? 1 : 2;
    BadBlockMgr* m = Make(0xF9, Mbbs({{0, 3, 9}}), 2048 / words, 64 / words, width);
    m->Initialize();
    EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    ASSERT_EQ(PowerUp(m, {{5, 6}, {}, {1023}, {1022, 1021}}), 0);
    // Main and mirror per socket; sockets 1 and 2 put them one lower.
    EXPECT_EQ(Phys(m, 1023), (std::vector<uint32_t>{1023, 1023, 1022, 1023}));
    EXPECT_EQ(Phys(m, 1022), (std::vector<uint32_t>{1022, 1022, 1021, 1020}));
    const std::set<uint32_t> bad[4] = {{5, 6}, {}, {1023}, {1021, 1022}};
    for (uint32_t j = 0; j < 2; ++j) {
      BadBlockMgr::DATA_MODE_E mode;
      const auto d = Data(m, 1023 - j, 0, &mode);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_E(1));
      for (int s = 0; s < 4; ++s) {
        Bytes want = TablePage(bad[s], j == 1, 0xFF);
        if (width == 16)
          for (size_t i = 0; i < want.size(); i += 2) std::swap(want[i], want[i + 1]);
        ASSERT_NE(d[s], nullptr);
        EXPECT_EQ(Bytes(d[s], d[s] + kPage), want) << "DUT " << s << " copy " << j;
      }
      EXPECT_EQ(Data(m, 1023 - j, 1)[0], nullptr);
      EXPECT_EQ(Data(m, 1023 - j, 63)[0], nullptr);
    }
    // Read back: DUT 0's main copy, DUT 1's mirror, DUT 3's main copy with
    // entries 01 and 10 (good); DUT 2 a page with "Bbt1": no table.
    std::vector<uint16_t> pages[4];
    Bytes main0(Data(m, 1023, 0)[0], Data(m, 1023, 0)[0] + kPage);
    Bytes mirror1(Data(m, 1022, 0)[1], Data(m, 1022, 0)[1] + kPage);
    Bytes t3 = TablePage({1021, 1022}, false, 0x07);
    t3[520 * 0 + 2] = 0x9F;  // blocks 8..11: 11 11 01 10... 0x9F = 10 01 11 11
    Bytes bogus = TablePage({1, 2, 3}, false, 0xFF);
    bogus[2107] = '1';
    if (width == 16)
      for (Bytes* b : {&t3, &bogus})
        for (size_t i = 0; i < b->size(); i += 2) std::swap((*b)[i], (*b)[i + 1]);
    pages[0] = AsRead(main0.data(), width);
    pages[1] = AsRead(mirror1.data(), width);
    pages[2] = AsRead(bogus.data(), width);
    pages[3] = AsRead(t3.data(), width);
    m->BB_InitialHandleBBMark();
    int block = -1, page = -1;
    EXPECT_EQ(m->BB_TableGetNumPages(), 4);
    EXPECT_EQ(m->BB_TableQueryPage(1, block, page), 1);
    EXPECT_EQ(block, 1022);
    EXPECT_EQ(page, 0);
    uint16_t* ptrs[4] = {pages[0].data(), pages[1].data(), pages[2].data(), pages[3].data()};
    EXPECT_EQ(m->BB_TableAnalyzeResult(0, ptrs), 1);  // DUT 2 still without
    std::vector<uint8_t> scan(N, 0);
    EXPECT_EQ(m->BB_GetBadBlockInfo(scan.data()), 0);
    EXPECT_EQ(std::count(scan.begin(), scan.end(), 0), long(N));
    Bytes good2 = TablePage({700}, false, 0x01);
    if (width == 16)
      for (size_t i = 0; i < good2.size(); i += 2) std::swap(good2[i], good2[i + 1]);
    pages[2] = AsRead(good2.data(), width);
    ptrs[2] = pages[2].data();
    EXPECT_EQ(m->BB_TableAnalyzeResult(1, ptrs), 0);
    ASSERT_EQ(m->BB_GetBadBlockInfo(scan.data()), 1);
    std::vector<uint8_t> want(N, 0);
    want[5] = want[6] = 1;
    want[700] = 4;
    want[1021] = want[1022] = 8;
    EXPECT_EQ(scan, want);
    // The kept tables: contents as read, version raised.
    ReportScan(*m, {{5, 6}, {}, {700}, {1021, 1022}});
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    const auto d = Data(m, 1023, 0);
    const uint32_t verAt = 2108 + (width == 16 ? 1 : 0);
    EXPECT_EQ(d[0][verAt], 0x00);
    EXPECT_EQ(d[1][verAt], 0x00);
    EXPECT_EQ(d[2][verAt], 0x02);
    EXPECT_EQ(d[3][verAt], 0x08);
    EXPECT_EQ(d[3][width == 8 ? 2 : 3], 0x9F);
    m->DeleteObj();
  }
}

TEST_F(MbbsTest, MustGoodBlocksAndTheMirrorWithoutABlock) {
  Settings s = Mbbs({{0, 3, 9}});
  for (int i = 0; i < 21; ++i) s["Good Block " + std::to_string(i) + " number"] = 100 + i;
  s["Good Block 21 number"] = 5000;  // past the device: ignored
  s["Good Block 23 number"] = 9;     // after a gap: not read
  BadBlockMgr* m = Make(0xF9, s);
  host_.evtLog.clear();
  m->Initialize();
  const auto& log = host_.evtLog;
  EXPECT_EQ(std::count(log.begin(), log.end(), "Good block information start"), 1);
  EXPECT_TRUE(Logged("0. block 100 must be good"));
  EXPECT_TRUE(Logged("19. block 119 must be good"));
  EXPECT_FALSE(Logged("20. block 120 must be good"));
  EXPECT_TRUE(Logged("Only 20 items listed"));
  EXPECT_EQ(log.back(), "Good block information end");
  for (int answer : {1, 0}) {
    host_.failAnswer = answer;
    EXPECT_EQ(PowerUp(m, {{}, {}, {120, 300}, {119}}) != 0, answer == 0);
    EXPECT_TRUE(Logged("Dut 2 found bad block at 120"));
    EXPECT_TRUE(Logged("Dut 3 found bad block at 119"));
    ASSERT_GE(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 0xC);
    EXPECT_EQ(host_.failReports[0].data, 0xFF);
  }
  host_.failAnswer = 1;
  // One good block among the reserved: the mirror is not written there.
  EXPECT_EQ(PowerUp(m, {{1023, 1022, 1021}, {}, {}, {}}), 0);
  EXPECT_TRUE(Logged("No good block for the mirror BB-Table on SKT 4: block 1022 not programmed \n"));
  EXPECT_EQ(Phys(m, 1023)[0], 1020u);
  EXPECT_EQ(Data(m, 1022, 0)[0], nullptr);
  EXPECT_NE(Data(m, 1022, 0)[1], nullptr);
  m->DeleteObj();
}

// ---- whole jobs of 0xF9 ----

constexpr uint32_t kFirst = 1000;  // the job's window: blocks kFirst .. N - 1
constexpr uint32_t kWindow = N - kFirst;
// The boot loader in runs of three blocks, then a skip partition.
const std::vector<MPart> kTableParts = {{1000, 6, 9}, {1009, 8, 11}};

Settings TableJob() {
  Settings s = Mbbs(kTableParts);
  s["MBBS BCH4: Blocks Group for U-Boot"] = 3;
  return s;
}

// Socket 1 clean; 2 with bad blocks 5 and 6 and one in a boot run; 3 with
// the main table's block bad; 4 with two of the table area's blocks bad.
const std::map<int, std::set<uint32_t>> kTableBad = {{2, {5, 6, 1004}}, {3, {1023, 1011}}, {4, {1021, 1022}}};

struct TableExpect {
  Placement pl;
  Bytes main, mirror;
};

Expectation TableExpectation(const Bytes& img, const std::set<uint32_t>& bad, const std::set<uint32_t>& listed,
                             uint8_t version, TableExpect& keep) {
  bool failed = false;
  keep.pl = DataPlacement(kTableParts, GroupMap(kTableParts, bad, {0, 0}, &failed), kFirst);
  EXPECT_FALSE(failed);
  std::vector<uint32_t> table;
  for (uint32_t b = 1023; b > 1019 && table.size() < 2; --b)
    if (!bad.count(b)) table.push_back(b);
  keep.main = TablePage(listed, false, version);
  keep.mirror = TablePage(listed, true, version);
  keep.pl[table[0]] = 1023 - kFirst;
  keep.pl[table[1]] = 1022 - kFirst;
  Expectation e{&img, keep.pl, bad, {}};
  e.pages[{1023 - kFirst, 0}] = keep.main.data();
  e.pages[{1022 - kFirst, 0}] = keep.mirror.data();
  for (uint32_t p = 1; p < kPages; ++p) {
    e.pages[{1023 - kFirst, p}] = nullptr;
    e.pages[{1022 - kFirst, p}] = nullptr;
  }
  return e;
}

// The module reads its scheme's settings once: each reprogramming is a new
// module on the devices the last job left, as from saved dumps.
void Reprogram(std::unique_ptr<Rig>& rig, const Settings& extra, const std::map<int, std::set<uint32_t>>& bad,
               const Bytes& img) {
  std::map<uint32_t, Bytes> saved[4];
  for (int s = 1; s <= 4; ++s) {
    auto it = bad.find(s);
    for (const auto& pg : Snapshot(rig->Socket(s)))
      if (it == bad.end() || !it->second.count(pg.first / kPages)) saved[s - 1][pg.first] = pg.second;
  }
  rig.reset();  // one module at a time
  rig = std::make_unique<Rig>(sim::engines::kStandard);
  for (int s = 1; s <= 4; ++s)
    for (const auto& pg : saved[s - 1]) rig->Socket(s).PageSet(pg.first / kPages, pg.first % kPages, pg.second.data());
  Settings s = TableJob();
  for (const auto& kv : extra) s[kv.first] = kv.second;
  SetUpJob(*rig, 0xF9, s, bad);
  rig->Image(img);
}

TEST(MbbsTableJob, TablesWrittenThenKeptAcrossReprogramming) {
  ZfSwitchReset zf;
  auto rig = std::make_unique<Rig>(sim::engines::kStandard);
  SetUpJob(*rig, 0xF9, TableJob(), kTableBad);
  const Bytes img = MakeImage(kWindow, 0xF9);
  rig->Image(img);
  auto check = [&](const char* step, const std::map<int, uint8_t>& version) {
    SCOPED_TRACE(step);
    for (int s = 1; s <= 4; ++s) {
      TableExpect keep;
      const Expectation e = TableExpectation(img, rig->Bad(s), rig->Bad(s), version.at(s), keep);
      EXPECT_TRUE(DeviceMatches(rig->Socket(s), e)) << "socket " << s;
    }
  };
  sim::JobResult jr = RunWindow(*rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  check("fresh devices", {{1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}});

  // Reprogrammed: each table read back and kept, its version raised.
  Reprogram(rig, {{"bad block detection", 1}}, kTableBad, img);
  jr = RunWindow(*rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  check("kept", {{1, 0}, {2, 0}, {3, 0}, {4, 0}});

  // Socket 3's tables gone, factory marks scanned instead: a new table
  // there, the kept ones one version up.
  rig->Socket(3).BlockEraseRaw(1022);
  rig->Socket(3).BlockEraseRaw(1021);
  Reprogram(rig, {{"bad block detection", 2}}, kTableBad, img);
  jr = RunWindow(*rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  check("one socket fresh", {{1, 1}, {2, 1}, {3, 0xFF}, {4, 1}});

  Reprogram(rig, {{"bad block detection", 1}, {"MBBS BCH4: BB-Table Init Version", 3}}, kTableBad, img);
  jr = RunWindow(*rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  check("forced version", {{1, 3}, {2, 3}, {3, 3}, {4, 3}});

  // Without any table and "bad block detection" 1 every socket fails.
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b = 1020; b < N; ++b)
      if (!kTableBad.count(s) || !kTableBad.at(s).count(b)) rig->Socket(s).BlockEraseRaw(b);
  Reprogram(rig, {{"bad block detection", 1}}, kTableBad, img);
  jr = RunWindow(*rig, FullJob(), kFirst, kWindow);
  EXPECT_FALSE(jr.pass);
  for (const auto& k : jr.sockets) EXPECT_FALSE(k.pass) << k.socket;
  bool said = false;
  for (const auto& line : rig->Host().EventLog()) said |= line.find("BB mark style As error met") != std::string::npos;
  EXPECT_TRUE(said);
}

// A two-block image in two windows: the table and its mirror on every
// socket all the same (the first two good blocks from 1023 down), each
// written once.
TEST(MbbsTableJob, TablesWhateverTheWindowsCover) {
  ZfSwitchReset zf;
  const std::vector<MPart> parts = {{0, 2, 2}};
  Settings set = Mbbs(parts);
  set["MBBS BCH4: Blocks Group for U-Boot"] = 1;
  // Socket 4: one good block among the four reserved, so the table alone.
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {5, 1023}}, {3, {300}}, {4, {1020, 1021, 1022}}};
  Rig rig(sim::engines::kStandard);
  SetUpJob(rig, 0xF9, set, bad);
  const Bytes img = MakeImage(2, 0xF9);
  sim::JobResult jr = skiprig::TwoWindowJob(rig, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (const auto& kv : bad) {
    SCOPED_TRACE("socket " + std::to_string(kv.first));
    bool failed = false;
    Expectation e{&img, DataPlacement(parts, GroupMap(parts, kv.second, {0, 0}, &failed)), kv.second, {}};
    ASSERT_FALSE(failed);
    std::vector<uint32_t> table;
    for (uint32_t b = 1023; b >= 1020 && table.size() < 2; --b)
      if (!kv.second.count(b)) table.push_back(b);
    const Bytes main = TablePage(kv.second, false, 0xFF), mirror = TablePage(kv.second, true, 0xFF);
    for (uint32_t j = 0; j < table.size(); ++j) {
      const uint32_t l = 1023 - j;
      e.placement[table[j]] = l;
      e.pages[{l, 0}] = j == 0 ? main.data() : mirror.data();
      for (uint32_t p = 1; p < kPages; ++p) e.pages[{l, p}] = nullptr;
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(kv.first), e));
    // The image's two blocks and page 0 of each table block.
    EXPECT_TRUE(skiprig::ProgrammedOnce(rig.Socket(kv.first), 2 * kPages + table.size()));
  }
}

// A table read back is believed: a block it lists bad is bad on that
// socket, whatever its mark says.
TEST(MbbsTableJob, TheTableReadBackGivesTheBadBlocks) {
  ZfSwitchReset zf;
  auto next = std::make_unique<Rig>(sim::engines::kStandard);
  SetUpJob(*next, 0xF9, TableJob(), {});
  const Bytes img = MakeImage(kWindow, 0xF9);
  next->Image(img);
  ASSERT_TRUE(RunWindow(*next, FullJob(), kFirst, kWindow).pass);
  // Socket 2's main table says block 1010 is bad.
  Bytes t = TablePage({1010}, false, 0x10);
  next->Socket(2).BlockEraseRaw(1023);
  next->Socket(2).PageSet(1023, 0, t.data());
  Reprogram(next, {{"bad block detection", 1}}, {}, img);
  Rig& rig = *next;
  const sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  TableExpect keep;
  Expectation e = TableExpectation(img, {}, {1010}, 0x11, keep);
  bool failed = false;
  e.placement = DataPlacement(kTableParts, GroupMap(kTableParts, {1010}, {0, 0}, &failed), kFirst);
  e.placement[1023] = 1023 - kFirst;
  e.placement[1022] = 1022 - kFirst;
  EXPECT_TRUE(DeviceMatches(rig.Socket(2), e, {1010}));
}

}  // namespace
