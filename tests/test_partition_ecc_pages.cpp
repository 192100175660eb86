// The partition schemes that build pages of their own or switch the
// devices' on-chip ECC: "Skip MPF BTSS" (block-0 list and status pages),
// "Skip ECC BL" (boot-loader block-map page), "Skip with mixed ECC" and
// "QMP with BRCM ECC". Their codes against slow references written from
// the codes' definitions, whole jobs against device contents computed
// here, the skip walk and the refused settings on a fake host.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/mpf_ecc/BtssCodes.h"
#include "bbm/schemes/mpf_ecc/SmartMediaEcc.h"
#include "bbm_scan.h"
#include "bch_reference.h"
#include "fake_host.h"
#include "mpf_rig.h"
#include "scheme_examples.h"
#include "sim/stream_host.h"
#include "test_stdnand_program_rig.h"

SCHEME_CONFORMANCE_WAIVER(0xED, scheme_examples::Promise::ReadBack,
                          "pages 0-3 of block 0 hold the socket's bad-block list and status pages");
SCHEME_CONFORMANCE_WAIVER(0x105, scheme_examples::Promise::ReadBack,
                          "page 0 of block 0 carries the socket's block map and its SmartMedia code");

namespace {

using namespace jobrig;
using Bytes = std::vector<uint8_t>;
using Settings = std::map<std::string, std::string>;
constexpr uint32_t U = 0xFFFFFFFFu;

struct Part {
  uint32_t start, end, length;
};

Settings Qmp(const std::vector<Part>& parts, bool attributes = false) {
  Settings s;
  for (uint32_t i = 0; i < 16; ++i) {
    const std::string n = "QMP Partition " + std::to_string(i + 1);
    const bool used = i < parts.size() && parts[i].start != U;
    s[n + " Start"] = used ? std::to_string(parts[i].start) : "-1";
    s[n + " End"] = used ? std::to_string(parts[i].end) : "-1";
    s[n + " Length"] = used ? std::to_string(parts[i].length) : "0";
    if (attributes) s[n + " Attribute"] = std::to_string(i);
  }
  return s;
}

using mpfrig::Hex;
using mpfrig::Random;
using mpfrig::ZfSwitchReset;

// ---- references ----

// g(x) of the list pages' BCH-8: x^104 plus the 13 stored bytes, most
// significant first.
Poly Bch8Generator() {
  const Bytes low = Hex("15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23");
  Poly g(105, 0);
  g[104] = 1;
  for (int k = 0; k < 104; ++k) g[103 - k] = (low[k / 8] >> (7 - k % 8)) & 1;
  return g;
}

Bytes RefBch8(const uint8_t* sector) {
  static const Poly g = Bch8Generator();
  return BitSerialParity(g, Bytes(sector, sector + 512), false, false);
}

uint16_t RefCrc16(const uint8_t* p, size_t n) {
  uint16_t r = 0x4F4E;
  for (size_t i = 0; i < n; ++i)
    for (int k = 7; k >= 0; --k) {
      const int fb = ((r >> 15) ^ (p[i] >> k)) & 1;
      r = static_cast<uint16_t>(r << 1);
      if (fb) r ^= 0x8005;
    }
  return r;
}

int Parity(unsigned v) {
  int p = 0;
  for (; v; v &= v - 1) p ^= 1;
  return p;
}

// SmartMedia code of 256 bytes from the parities themselves: column parity
// c over the bits of the mask of c, line parity bit n of A (B) over the
// bytes whose index has bit n set (clear). Lower, upper, column.
Bytes RefSmartMedia(const uint8_t* d) {
  static const uint8_t kCols[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
  unsigned k = 0, a = 0, b = 0;
  for (int c = 0; c < 6; ++c) {
    int p = 0;
    for (int i = 0; i < 256; ++i) p ^= Parity(d[i] & kCols[c]);
    k |= unsigned(p) << c;
  }
  for (int n = 0; n < 8; ++n) {
    int pa = 0, pb = 0;
    for (int i = 0; i < 256; ++i) (((i >> n) & 1) ? pa : pb) ^= Parity(d[i]);
    a |= unsigned(pa) << n;
    b |= unsigned(pb) << n;
  }
  auto spread = [&](int hi) {
    unsigned v = 0;
    for (int n = hi; n > hi - 4; --n) v = v << 2 | ((a >> n) & 1) << 1 | ((b >> n) & 1);
    return static_cast<uint8_t>(~v);
  };
  return {spread(3), spread(7), static_cast<uint8_t>(((~k) & 0x3F) << 2 | 3)};
}

// ---- the codes ----

TEST(PartitionEccCodes, Bch8CheckValuesReferenceAndLinearity) {
  btss::Bch8 bch;
  ASSERT_TRUE(bch.Init());
  auto enc = [&](const Bytes& s) {
    Bytes p(13);
    bch.Sector(s.data(), p.data());
    return p;
  };
  Bytes s(512, 0x00);
  EXPECT_EQ(enc(s), Bytes(13, 0));
  EXPECT_EQ(enc(Bytes(512, 0xFF)), Hex("10 AE D1 F6 12 6C 65 3D 68 86 1A DB 4A"));
  // A last byte v alone gives row v of the encode table.
  const std::pair<uint8_t, const char*> rows[] = {{0x01, "15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23"},
                                                  {0x02, "2B F2 29 C0 F6 18 27 0E 83 8B 89 F6 46"},
                                                  {0xFF, "5C 77 A7 0B 19 5A 5E 65 75 39 DE 82 75"}};
  for (const auto& r : rows) {
    s[511] = r.first;
    EXPECT_EQ(enc(s), Hex(r.second)) << int(r.first);
  }
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Bytes a = Random(512, seed), b = Random(512, seed + 100);
    EXPECT_EQ(enc(a), RefBch8(a.data())) << seed;
    Bytes x(512), px = enc(a), pb = enc(b);
    for (int i = 0; i < 512; ++i) x[i] = a[i] ^ b[i];
    for (int i = 0; i < 13; ++i) px[i] ^= pb[i];
    EXPECT_EQ(enc(x), px) << seed;
  }
}

TEST(PartitionEccCodes, Crc16CheckValuesAndReference) {
  EXPECT_EQ(btss::Crc16(nullptr, 0), 0x4F4E);
  EXPECT_EQ(btss::Crc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x6B11);
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const Bytes a = Random(1 + seed * 511, seed);
    EXPECT_EQ(btss::Crc16(a.data(), a.size()), RefCrc16(a.data(), a.size())) << seed;
  }
}

TEST(PartitionEccCodes, SmartMediaTableVectorsAndReference) {
  const std::pair<uint8_t, uint8_t> table[] = {{0x00, 0x00}, {0x01, 0x55}, {0x02, 0x56}, {0x03, 0x03}, {0xFF, 0x00}};
  for (const auto& t : table) EXPECT_EQ(smartmedia::kColumnTable[t.first], t.second) << int(t.first);
  auto code = [](const Bytes& u) {
    const smartmedia::Ecc e = smartmedia::Unit256(u.data());
    return Bytes{e.lower, e.upper, e.column};
  };
  EXPECT_EQ(code(Bytes(256, 0x00)), Hex("FF FF FF"));
  EXPECT_EQ(code(Bytes(256, 0xFF)), Hex("FF FF FF"));
  Bytes one(256, 0);
  one[0x12] = 0x01;
  EXPECT_EQ(code(one), Hex("A6 A9 AB"));
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Bytes u = Random(256, seed);
    EXPECT_EQ(code(u), RefSmartMedia(u.data())) << seed;
    // A single flipped bit changes the code.
    u[seed * 31 % 256] ^= static_cast<uint8_t>(1u << (seed % 8));
    EXPECT_EQ(code(u), RefSmartMedia(u.data())) << seed;
  }
}

// ---- whole jobs ----

// Per socket: physical -> logical of every partition's data blocks, the
// partitions skipping the socket's bad blocks.
Placement QmpPlacement(const std::vector<Part>& parts, const std::set<uint32_t>& bad) {
  Placement pl;
  for (const Part& p : parts) {
    if (p.start == U) continue;
    uint32_t phys = p.start;
    for (uint32_t l = p.start; l < p.start + p.length; ++l, ++phys) {
      while (bad.count(phys)) ++phys;
      EXPECT_LE(phys, p.end) << "test layout overruns its partition";
      pl[phys] = l;
    }
  }
  return pl;
}
// Logical -> physical of the same walk over whole partitions (reserve too).
std::map<uint32_t, uint32_t> QmpMap(const std::vector<Part>& parts, const std::set<uint32_t>& bad) {
  std::map<uint32_t, uint32_t> m;
  for (const Part& p : parts) {
    if (p.start == U) continue;
    uint32_t phys = p.start;
    for (uint32_t l = p.start; l <= p.end; ++l, ++phys) {
      while (bad.count(phys)) ++phys;
      if (phys <= p.end) m[l] = phys;
    }
  }
  return m;
}

Bytes BtssListPage(const std::set<uint32_t>& bad) {
  Bytes pg(kPage, 0xFF);
  const uint8_t head[] = {0xBA, 0xDD, 0xB1, 0x0C};
  std::memcpy(pg.data(), head, 4);
  const size_t n = bad.size();
  pg[4] = static_cast<uint8_t>(n >> 8);
  pg[5] = static_cast<uint8_t>(n);
  size_t at = 6;
  for (uint32_t b : bad) {
    pg[at++] = static_cast<uint8_t>(b >> 8);
    pg[at++] = static_cast<uint8_t>(b);
  }
  const uint16_t c = RefCrc16(pg.data(), at);
  pg[at] = static_cast<uint8_t>(c);
  pg[at + 1] = static_cast<uint8_t>(c >> 8);
  for (int i = 0; i < 4; ++i) {
    const Bytes p = RefBch8(pg.data() + 512 * i);
    std::memcpy(pg.data() + kDevMainBytes + 4 + 14 * i, p.data(), 13);
  }
  return pg;
}

Bytes BtssStatPage(size_t n) {
  Bytes pg(kPage, 0xFF);
  const uint8_t head[16] = {'S', 'T', 'A', 'T', uint8_t(n >> 8), uint8_t(n), 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(pg.data(), head, 16);
  std::memset(pg.data() + 1266, 0, 4);
  const uint16_t c = RefCrc16(pg.data(), 2020);
  pg[2020] = static_cast<uint8_t>(c);
  pg[2021] = static_cast<uint8_t>(c >> 8);
  for (int i = 0; i < 4; ++i) {
    const Bytes p = RefBch8(pg.data() + 512 * i);
    std::memcpy(pg.data() + kDevMainBytes + 4 + 14 * i, p.data(), 13);
  }
  return pg;
}

struct JobLayout {
  std::vector<Part> parts;
  std::map<int, std::set<uint32_t>> bad;  // socket -> factory bad blocks
  uint32_t imageBlocks;
};

sim::JobResult RunScheme(Rig& rig, int id, const Settings& settings, const JobLayout& l, const Bytes& img,
                         bool zfOff = true, uint32_t paging = 1) {
  for (const auto& b : l.bad)
    for (uint32_t blk : b.second) rig.FactoryBad(b.first, {blk});
  rig.Start();
  rig.Scheme(id);
  for (const auto& kv : settings) rig.Set(kv.first, kv.second);
  if (zfOff) rig.Set("Disable Zephyr-Feed", 1);
  rig.Image(img);
  sim::JobSpec spec;
  spec.steps = FullJob();
  spec.pagingType = paging;
  return sim::RunJob(rig.Prog(), spec);
}

const JobLayout kLayout = {{{0, 11, 8}, {12, 27, 12}, {28, 39, 8}},
                           {{1, {}}, {2, {5, 0x123}}, {3, {3, 13, 30, 600}}, {4, {1, 11, 20, 21}}},
                           40};

TEST(PartitionEccJob, BtssWritesTheListAndStatusPagesAndTheImage) {
  ZfSwitchReset zf;
  Rig rig(sim::engines::kStandard);
  const Bytes img = MakeImage(kLayout.imageBlocks, 0xED);
  sim::JobResult jr = RunScheme(rig, 0xED, Qmp(kLayout.parts, true), kLayout, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  // The fixed vectors: an empty list, the list {5, 0x123}, the status page.
  const Bytes none = BtssListPage({});
  EXPECT_EQ(Bytes(none.begin(), none.begin() + 8), Hex("BA DD B1 0C 00 00 34 F7"));
  const Bytes two = BtssListPage({5, 0x123});
  EXPECT_EQ(Bytes(two.begin(), two.begin() + 12), Hex("BA DD B1 0C 00 02 00 05 01 23 C5 29"));
  const Bytes stat = BtssStatPage(0);
  EXPECT_EQ(Bytes(stat.begin() + 2020, stat.begin() + 2022), Hex("B8 1F"));
  for (int s = 1; s <= 4; ++s) {
    const Bytes list = BtssListPage(rig.Bad(s)), st = BtssStatPage(rig.Bad(s).size());
    Expectation e{&img, QmpPlacement(kLayout.parts, rig.Bad(s)), rig.Bad(s), {}};
    for (uint32_t p = 0; p < 3; ++p) e.pages[{0, p}] = list.data();
    e.pages[{0, 3}] = st.data();
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
  }
}

// Block 0 in no partition still gets the pages and is programmed alone of
// its partition-less neighbours; a block number above 16 bits is listed by
// its low bits.
TEST(PartitionEccJob, BtssWithoutAPartitionAtBlockZero) {
  const JobLayout l = {{{4, 13, 6}}, {{1, {}}, {2, {0x3FF}}, {3, {5}}, {4, {}}}, 14};
  ZfSwitchReset zf;
  Rig rig(sim::engines::kStandard);
  const Bytes img = MakeImage(l.imageBlocks, 0xED);
  sim::JobResult jr = RunScheme(rig, 0xED, Qmp(l.parts, true), l, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    const Bytes list = BtssListPage(rig.Bad(s)), st = BtssStatPage(rig.Bad(s).size());
    Placement pl = QmpPlacement(l.parts, rig.Bad(s));
    pl[0] = 0;
    Expectation e{&img, pl, rig.Bad(s), {}};
    for (uint32_t p = 0; p < 3; ++p) e.pages[{0, p}] = list.data();
    e.pages[{0, 3}] = st.data();
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
  }
}

Bytes BootPage(const Bytes& img, const std::map<uint32_t, uint32_t>& map) {
  Bytes pg(kPage, 0xFF);
  std::memcpy(pg.data(), ImagePage(img, 0, 0), kDevMainBytes);
  for (uint32_t k = 1; k <= 32; ++k) {
    auto it = map.find(k);
    pg[8 + k - 1] = it == map.end() ? 0xFF : static_cast<uint8_t>(it->second);
  }
  for (int j = 0; j < 8; ++j) {
    const Bytes e = RefSmartMedia(pg.data() + 256 * j);
    std::memcpy(pg.data() + kDevMainBytes + 4 * j, e.data(), 3);
  }
  return pg;
}

TEST(PartitionEccJob, EccBlWritesTheBlockMapPage) {
  // Partition 1 covers logical 1..32 only in part: 33.. lie in partition 2.
  const JobLayout l = {{{0, 19, 16}, {20, 299, 14}},
                       {{1, {}}, {2, {5}}, {3, {2, 3, 0x105 - 0xFF}}, {4, {19, 25, 290}}},
                       34};
  ZfSwitchReset zf;
  Rig rig(sim::engines::kStandard);
  const Bytes img = MakeImage(l.imageBlocks, 0x105);
  // Spare byte 0 carries the first unit's code, not a mark.
  Settings s = Qmp(l.parts);
  s["Check BB Marker In DataFile"] = "0";
  sim::JobResult jr = RunScheme(rig, 0x105, s, l, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    const Bytes boot = BootPage(img, QmpMap(l.parts, rig.Bad(s)));
    Expectation e{&img, QmpPlacement(l.parts, rig.Bad(s)), rig.Bad(s), {}};
    e.pages[{0, 0}] = boot.data();
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
  }
  // The Part's own examples: no bad blocks gives 01 02 .. 20; block 5 bad
  // in partition 0..99 gives 06 at byte 12 and 0x21 at byte 39.
  std::map<uint32_t, uint32_t> plain = QmpMap({{0, 99, 90}}, {}), five = QmpMap({{0, 99, 90}}, {5});
  const Bytes a = BootPage(img, plain), b = BootPage(img, five);
  for (uint32_t k = 1; k <= 32; ++k) EXPECT_EQ(a[8 + k - 1], k);
  EXPECT_EQ(b[12], 0x06);
  EXPECT_EQ(b[39], 0x21);
}

TEST(PartitionEccJob, BrcmLeavesTheDevicesOfTheQmpScheme) {
  std::map<uint32_t, std::vector<uint8_t>> want[4];
  for (int id : {0x1A, 0xE7}) {
    ZfSwitchReset zf;
    Rig rig(sim::engines::kStandard);
    const Bytes img = MakeImage(kLayout.imageBlocks, 26);
    sim::JobResult jr = RunScheme(rig, id, Qmp(kLayout.parts), kLayout, img, false);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      if (id == 0x1A) {
        want[s - 1] = Snapshot(rig.Socket(s));
        EXPECT_TRUE(DeviceMatches(rig.Socket(s), {&img, QmpPlacement(kLayout.parts, rig.Bad(s)), rig.Bad(s), {}}));
      } else {
        EXPECT_TRUE(Snapshot(rig.Socket(s)) == want[s - 1]) << "socket " << s;
      }
    }
  }
}

// On-chip ECC on from partition 2's start: the Zephyr-Feed stream is
// turned off with its line, the devices hold the image, and the verify
// leaves the spare out on ECC-on blocks only.
TEST(PartitionEccJob, MixedEccSwitchesByLogicalBlock) {
  ZfSwitchReset zf;
  Rig rig(sim::engines::kZephyrFeed);
  sim::StreamHost stream(rig.Host(), rig.Board());
  const Bytes img = MakeImage(kLayout.imageBlocks, 0x103);
  sim::JobResult jr = RunScheme(rig, 0x103, Qmp(kLayout.parts), kLayout, img, false, 4);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  const auto& log = rig.Host().EventLog();
  bool line = false;
  for (const auto& l : log) line = line || l.find("Disable ZF as On-Chip ECC enabled.") != std::string::npos;
  EXPECT_TRUE(line);
  for (int s = 1; s <= 4; ++s)
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), {&img, QmpPlacement(kLayout.parts, rig.Bad(s)), rig.Bad(s), {}}));
  // Spare read errors on socket 1: in partition 2 (ECC on) the verify
  // passes, in partition 1 it fails.
  rig.Socket(1).ReadFlipsAdd(14, 0, kDevMainBytes + 8, 4, 2);
  sim::JobResult on = rig.Run(VerifyJob());
  EXPECT_TRUE(on.pass) << Describe(on);
  rig.Socket(1).ReadFlipsClear();
  rig.Socket(1).ReadFlipsAdd(2, 0, kDevMainBytes + 8, 4, 2);
  sim::JobResult off = rig.Run(VerifyJob());
  ASSERT_EQ(off.sockets.size(), 4u);
  EXPECT_FALSE(off.sockets[0].pass) << Describe(off);
  EXPECT_TRUE(off.sockets[1].pass && off.sockets[2].pass && off.sockets[3].pass) << Describe(off);
}

// ---- on a fake host ----

class WorkSpaceHost : public FakeHost {
 public:
  uint32_t WorkSpaceGet(void** out) override {
    *out = wsSize ? ws.data() : nullptr;
    return wsSize;
  }
  void Size(uint32_t n) {
    wsSize = n;
    ws.assign(n, 0);
  }
  uint32_t wsSize = 0x8000;
  Bytes ws = Bytes(0x8000);
};

class PartitionEccTest : public ::testing::Test {
 protected:
  BadBlockMgr* Make(uint32_t id, const Settings& settings, uint32_t pageWords = 2048, uint32_t spareWords = 64,
                    uint8_t width = 8, uint32_t badMax = 40) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = id;
    for (const auto& kv : settings)
      host_.settings[kv.first] = kv.second[0] == '-' ? static_cast<uint32_t>(std::stol(kv.second))
                                                     : static_cast<uint32_t>(std::stoul(kv.second, nullptr, 0));
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = 1024;
    p.img_blocks = 1024;
    p.pages_per_blk = 64;
    p.blk_bad_max = badMax;
    p.page_size = pageWords;
    p.spare_size = spareWords;
    p.flashapi_p = &host_;
    p.dev_width = width;
    return BadBlockMgr::Construct(&p, nullptr);
  }
  int PowerUp(BadBlockMgr* m, const PerDut& bad) {
    ReportScan(*m, bad);
    host_.evtLog.clear();
    host_.failReports.clear();
    return m->BadBlocksReadNotify();
  }
  std::vector<uint32_t> Phys(BadBlockMgr* m, uint32_t logical) {
    uint32_t p[4];
    m->BlockNumTranslate(logical, p);
    return {p[0], p[1], p[2], p[3]};
  }
  // The page data of each socket (nullptr: none).
  std::vector<const uint8_t*> Data(BadBlockMgr* m, uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
    static Bytes window;
    window.assign(static_cast<size_t>(block + 1) * kBlock, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.beg_addr = 0;
    info.num_sectors = block + 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_E(0);
    uint8_t* d[4] = {};
    m->PageDataGet(block, page, mode, d, info);
    if (modeOut) *modeOut = mode;
    if (mode == BadBlockMgr::DATA_MODE_E(0)) return {d[0], d[0], d[0], d[0]};
    return {d[0], d[1], d[2], d[3]};
  }

  WorkSpaceHost host_;
  FakeHostScope scope_{host_};
};

// One table for the skip walk of every partition scheme on the shared
// model: the shortage line of each, the host's answer, and a socket short
// of blocks leaving its overflow unmapped (nothing in the next partition).
TEST_F(PartitionEccTest, SkipWalkOfEveryUser) {
  struct User {
    uint32_t id;
    const char* line;  // DUT index 1, partition index 0
    bool bounded;      // overflow left unmapped
  };
  const User users[] = {
      {0x1A, "Not enough blocks in partition 0 on SKT 3 \n", false},
      {0xE7, "Not enough blocks in partition 0 on SKT 3 \n", false},
      {0xED, "Not enough blocks in partition 0 on DUT3 \n", true},
      {0x103, "Not enough blocks in partition 0 on SKT 3 \n", true},
      {0x105, "Not enough blocks in partition 0 on SKT 3 \n", true},
  };
  const std::vector<Part> parts = {{0, 9, 8}, {10, 19, 8}};
  for (const User& u : users)
    for (int answer : {1, 0}) {
      SCOPED_TRACE("scheme " + std::to_string(u.id) + " answer " + std::to_string(answer));
      BadBlockMgr* m = Make(u.id, Qmp(parts, true));
      m->Initialize();
      host_.failAnswer = answer;
      // DUT 1: three bad blocks in a reserve of two; DUT 2 loses block 12.
      EXPECT_EQ(PowerUp(m, {{}, {2, 4, 6}, {12}, {}}), answer ? 0 : 1);
      ASSERT_EQ(host_.evtLog.size(), 1u);
      EXPECT_EQ(host_.evtLog[0], u.line);
      ASSERT_EQ(host_.failReports.size(), 1u);
      EXPECT_EQ(host_.failReports[0].dutMask, 0x2);
      EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(Phys(m, 1), (std::vector<uint32_t>{1, 1, 1, 1}));
      EXPECT_EQ(Phys(m, 5), (std::vector<uint32_t>{5, 8, 5, 5}));
      EXPECT_EQ(Phys(m, 12), (std::vector<uint32_t>{12, 12, 13, 12}));
      if (u.bounded) {
        // Logical 7 of DUT 1 would land on block 10 of partition 2: it gets
        // its own number and no data there.
        EXPECT_EQ(Phys(m, 7)[1], 7u);
        const auto d = Data(m, 7, 0);
        EXPECT_EQ(d[1], nullptr);
        EXPECT_NE(d[0], nullptr);
        EXPECT_NE(d[2], nullptr);
        EXPECT_EQ(Phys(m, 6)[1], 9u);
        for (uint32_t l = 0; l < 20; ++l)
          for (uint32_t p : Phys(m, l)) EXPECT_LT(p, 1024u);
      } else {
        EXPECT_EQ(Phys(m, 7)[1], 10u);
      }
      m->DeleteObj();
    }
}

TEST_F(PartitionEccTest, MixedEccMaskByLogicalBlock) {
  struct Case {
    uint32_t start2;
    std::vector<std::pair<int, int>> masks;  // block, mask
  };
  const Case cases[] = {
      {40, {{0, 0}, {39, 0}, {40, 0xF}, {100, 0xF}, {1023, 0xF}}},
      {U, {{0, 0}, {40, 0}, {1023, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<Part> parts = {{0, 39, 30}, {c.start2, c.start2 == U ? 0u : 99u, 50}};
    Settings s = Qmp(parts);
    s["Special BB Mark Valid"] = "1";
    s["Bad Block Marker Offset"] = "3";
    BadBlockMgr* m = Make(0x103, s);
    m->Initialize();
    PowerUp(m, {{10, 20}, {}, {}, {}});
    for (const auto& bm : c.masks) EXPECT_EQ(m->QueryExpOnChipECCState(bm.first), bm.second) << bm.first;
    EXPECT_EQ(m->HasSpecialBBmark(), 0);
    m->DeleteObj();
  }
}

TEST_F(PartitionEccTest, BrcmIsTheQmpScheme) {
  BadBlockMgr* m = Make(0xE7, Qmp({{0, 9, 8}}));
  m->Initialize();
  EXPECT_EQ(m->HasSpecialBBmark(), 1);
  ASSERT_NE(m->GetSpecialBBmark(), nullptr);
  EXPECT_EQ(m->GetSpecialBBmark()[0], BadBlockMgr::SBM_LOBYTE_ALL);
  m->DeleteObj();
}

// The block-0 pages as handed out: per socket, built from that socket's list.
TEST_F(PartitionEccTest, BtssPagesPerSocket) {
  BadBlockMgr* m = Make(0xED, Qmp({{0, 99, 90}}, true));
  m->Initialize();
  EXPECT_EQ(PowerUp(m, {{}, {5, 0x123}, {}, {7}}), 0);
  for (uint32_t p = 0; p < 4; ++p) {
    BadBlockMgr::DATA_MODE_E mode;
    const auto d = Data(m, 0, p, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_E(1));
    const std::set<uint32_t> bad1 = {5, 0x123};
    const Bytes want = p < 3 ? BtssListPage(bad1) : BtssStatPage(2);
    EXPECT_EQ(0, std::memcmp(d[1], want.data(), kPage)) << p;
    EXPECT_NE(d[0], d[1]);
  }
  // Page 4 is the image's, shared.
  BadBlockMgr::DATA_MODE_E mode;
  const auto d4 = Data(m, 0, 4, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_E(0));
  EXPECT_EQ(d4[0][0], 0x5A);
  m->DeleteObj();
}

TEST_F(PartitionEccTest, TooManyBadBlocksForTheListFailTheSocket) {
  for (uint32_t n : {1020u, 1021u}) {
    SCOPED_TRACE(n);
    BadBlockMgr* m = Make(0xED, Qmp({{0, 1023, 1}}, true), 2048, 64, 8, 1023);
    m->Initialize();
    BlockList many;
    for (uint32_t b = 1; b <= n; ++b) many.push_back(b);
    EXPECT_EQ(PowerUp(m, {{}, {}, many, {}}), 0);
    EXPECT_EQ(host_.failReports.size(), n > 1020 ? 1u : 0u);
    if (n > 1020) {
      EXPECT_EQ(host_.failReports[0].dutMask, 0x4);
      ASSERT_EQ(host_.evtLog.size(), 1u);
      EXPECT_NE(host_.evtLog[0].find("on DUT2"), std::string::npos) << host_.evtLog[0];
    }
    // The page stays in its bounds: the CRC right after the last entry that fits.
    const auto d = Data(m, 0, 0);
    EXPECT_EQ(d[2][4] << 8 | d[2][5], 1020);
    m->DeleteObj();
  }
}

// Settings and geometries the schemes refuse, and the limits they take.
TEST_F(PartitionEccTest, RefusedSettingsAndGeometries) {
  struct Case {
    const char* what;
    uint32_t id;
    Settings settings;
    uint32_t pageWords, spareWords;
    uint8_t width;
    uint32_t ws;
    uint32_t code;  // 0: accepted
    const char* msg;
  };
  const Settings ok = Qmp({{0, 9, 8}}, true);
  const Settings endN = Qmp({{1000, 1024, 8}}, true);
  Settings noAttr = ok;
  noAttr.erase("QMP Partition 9 Attribute");
  const Case cases[] = {
      {"BTSS End = N", 0xED, endN, 2048, 64, 8, 0x4200, 553, "Partition End Address exceeds device size."},
      {"mixed End = N", 0x103, endN, 2048, 64, 8, 0x4200, 553, "Partition End Address exceeds device size."},
      {"BL End = N", 0x105, endN, 2048, 64, 8, 0x4200, 553, "Partition End Address exceeds device size."},
      {"BTSS End > N", 0xED, Qmp({{1000, 1025, 8}}, true), 2048, 64, 8, 0x4200, 553,
       "Partition End Address exceeds device size."},
      {"BTSS work space 0x41FF", 0xED, ok, 2048, 64, 8, 0x41FF, 545, "Work Space not large enough, check Database !!!"},
      {"BTSS work space 0x4200", 0xED, ok, 2048, 64, 8, 0x4200, 0, ""},
      {"BTSS attribute missing", 0xED, noAttr, 2048, 64, 8, 0x4200, 553, "Missing parameter: QMP Partition 9 Attribute"},
      {"BTSS 16-bit bus", 0xED, ok, 1024, 32, 16, 0x8000, 553, "Page layout needs 2048 + 64 bytes on an 8-bit bus"},
      {"BTSS 512-byte pages", 0xED, ok, 512, 16, 8, 0x8000, 553, "Page layout needs 2048 + 64 bytes"},
      {"BL 16-bit bus", 0x105, ok, 1024, 32, 16, 0x8000, 553, "Page layout needs 2048 + 64 bytes on an 8-bit bus"},
      {"BL 512-byte pages", 0x105, ok, 512, 16, 8, 0x8000, 553, "Page layout needs 2048 + 64 bytes"},
      {"BTSS start past device", 0xED, Qmp({{1025, 1023, 0}}, true), 2048, 64, 8, 0x4200, 553,
       "Partition Start Address is invalid value."},
      {"BTSS data past end", 0xED, Qmp({{0, 9, 11}}, true), 2048, 64, 8, 0x4200, 553,
       "QMP Partition 1 Length: 11 blocks do not fit"},
      {"mixed overlap", 0x103, Qmp({{0, 9, 8}, {5, 19, 2}}), 2048, 64, 8, 0x4200, 553, "QMP Partition 2 Start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.Size(c.ws);
    BadBlockMgr* m = Make(c.id, c.settings, c.pageWords, c.spareWords, c.width);
    HostError e{};
    bool raised = false;
    try {
      m->Initialize();
    } catch (const HostError& h) {
      e = h;
      raised = true;
    }
    EXPECT_EQ(raised ? e.code : 0u, c.code);
    if (c.code) {
      EXPECT_NE(std::string(e.msg).find(c.msg), std::string::npos) << e.msg;
    }
    m->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
  host_.Size(0x8000);
}

// The boot page's map bytes: low bytes of the physical blocks, 0xFF for a
// logical block without one, the image's bytes around them.
TEST_F(PartitionEccTest, EccBlMapBytes) {
  BadBlockMgr* m = Make(0x105, Qmp({{0, 299, 20}, {300, 399, 10}}), 2048, 64, 8, 300);
  m->Initialize();
  BlockList low;  // DUT 3: logical 1 on block 0x105
  for (uint32_t b = 1; b < 0x105; ++b) low.push_back(b);
  // DUT 0: partition 0..299 with 290 bad: logical 10.. have no block.
  BlockList many;
  for (uint32_t b = 10; b < 300; ++b) many.push_back(b);
  EXPECT_EQ(PowerUp(m, {many, {}, {5}, low}), 0);
  BadBlockMgr::DATA_MODE_E mode;
  const auto d = Data(m, 0, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_E(1));
  EXPECT_EQ(d[3][8], 0x05);
  EXPECT_EQ(d[3][9], 0x06);
  EXPECT_EQ(d[2][8 + 4], 0x06);
  EXPECT_EQ(d[1][8 + 31], 32);
  EXPECT_EQ(d[0][8 + 8], 9);
  EXPECT_EQ(d[0][8 + 9], 0xFF);
  EXPECT_EQ(d[0][8 + 31], 0xFF);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(d[s][7], 0x5A);
    EXPECT_EQ(d[s][40], 0x5A);
    EXPECT_EQ(d[s][kDevMainBytes + 3], 0xFF);
    EXPECT_EQ(d[s][kDevMainBytes + 32], 0xFF);
    const Bytes e = RefSmartMedia(d[s]);
    EXPECT_EQ(Bytes(d[s] + kDevMainBytes, d[s] + kDevMainBytes + 3), e);
  }
  // Page 1 is the image's, shared.
  const auto d1 = Data(m, 0, 1, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_E(0));
  m->DeleteObj();
}

// Block 0 and the partitions' data are selected, nothing else.
TEST_F(PartitionEccTest, BtssSelection) {
  BadBlockMgr* m = Make(0xED, Qmp({{4, 13, 6}, {20, 39, 3}}, true));
  m->Initialize();
  for (uint32_t b = 0; b < 1024; ++b)
    EXPECT_EQ(host_.BlockEnabled(1, b), b == 0 || (b >= 4 && b < 10) || (b >= 20 && b < 23)) << b;
  // No partition holds block 0: it stays on block 0 of every socket.
  PowerUp(m, {{}, {0x10}, {}, {}});
  EXPECT_EQ(Phys(m, 0), (std::vector<uint32_t>{0, 0, 0, 0}));
  m->DeleteObj();
}

}  // namespace
