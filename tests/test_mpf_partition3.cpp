// The partition schemes with a layout of their own (XOR remapping, fixed
// code and file-system areas, OMAP boot copies, signature and table pages,
// DaVinci boot loaders, ZIMG heads and tables, the composite with FlashFX):
// whole jobs on the simulated programmer, the device checked against what
// the test decodes and recomputes itself; the codes' check values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_registry_access.h"
#include "bbm_scan.h"
#include "bch_reference.h"
#include "fake_host.h"
#include "product_params.h"
#include "flashfx_decode.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace jobrig;
using Settings = std::map<std::string, std::string>;
std::string N(uint32_t v) { return std::to_string(v); }

struct Part {
  uint32_t start, end, length;  // blocks; start -1 unused
};

Settings Qmp16(const std::vector<Part>& parts, const char* prefix = "QMP Partition ") {
  Settings s;
  for (uint32_t i = 0; i < 16; ++i) {
    const std::string n = prefix + N(i + 1);
    const bool used = i < parts.size();
    s[n + " Start"] = used ? N(parts[i].start) : "-1";
    s[n + " End"] = used ? N(parts[i].end) : "-1";
    s[n + " Length"] = used ? N(parts[i].length) : "0";
  }
  return s;
}

// Logical first .. first + n - 1 on the good blocks from phys on.
void SkipRun(Placement& pl, const std::set<uint32_t>& bad, uint32_t first, uint32_t n, uint32_t phys) {
  for (uint32_t i = 0; i < n; ++i, ++phys) {
    while (bad.count(phys)) ++phys;
    pl[phys] = first + i;
  }
}

struct Job {
  Rig rig{sim::engines::kStandard};
  std::vector<uint8_t> img;
  sim::JobResult jr;
  void Run(int id, const Settings& s, uint32_t blocks, const std::map<int, std::set<uint32_t>>& bad,
           const Steps& steps = FullJob()) {
    img = MakeImage(blocks, uint32_t(id));
    for (const auto& b : bad)
      for (uint32_t blk : b.second) rig.FactoryBad(b.first, {blk});
    rig.Start();
    rig.Scheme(id);
    for (const auto& kv : s) rig.Set(kv.first, kv.second);
    rig.Image(img);
    jr = rig.Run(steps);
  }
  // Initialize .. Verify on the image's first `blocks`, Program and Verify
  // of the `tailBlocks` from `tail` (blocks the scheme builds near the
  // device end), then PowerDown: the whole device without a whole image.
  void RunWindows(int id, const Settings& s, uint32_t blocks, const std::map<int, std::set<uint32_t>>& bad,
                  uint32_t tail, uint32_t tailBlocks) {
    using S = sim::Step;
    img = MakeImage(blocks, uint32_t(id));
    for (const auto& b : bad)
      for (uint32_t blk : b.second) rig.FactoryBad(b.first, {blk});
    rig.Start();
    rig.Scheme(id);
    for (const auto& kv : s) rig.Set(kv.first, kv.second);
    rig.Image(img);
    jr = Window({S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify}, 0, blocks);
    if (!jr.pass) return;
    jr = Window({S::Program, S::Verify}, tail, tailBlocks);
    if (!jr.pass) return;
    jr = Window({S::PowerDown}, 0, blocks);
  }
  sim::JobResult Window(std::vector<sim::Step> steps, uint32_t start, uint32_t blocks) {
    sim::JobSpec spec;
    spec.steps = std::move(steps);
    spec.windowStartBlock = start;
    spec.windowBlocks = blocks;
    return sim::RunJob(rig.Prog(), spec);
  }
  std::vector<uint8_t> Page(int s, uint32_t b, uint32_t p) {
    std::vector<uint8_t> v(kPage);
    rig.Socket(s).PageGet(b, p, v.data());
    return v;
  }
};

// Every socket holds just the runs {first logical, count, first physical},
// each on the good blocks from its physical start.
void ExpectSkipRuns(Job& j, const std::vector<std::array<uint32_t, 3>>& runs) {
  for (int s = 1; s <= 4; ++s) {
    Placement pl;
    for (const auto& r : runs) SkipRun(pl, j.rig.Bad(s), r[0], r[1], r[2]);
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(s), Expectation{&j.img, pl, j.rig.Bad(s), {}})) << "socket " << s;
  }
}

// ---- the L5000 code ----

// x^13 + x^4 + x^3 + x + 1, four errors: the Part's mask of the generator.
Poly L5000Generator() {
  Poly g(53, 0);
  const uint64_t mask = 0x14523043AB86ABull;
  for (int i = 0; i <= 52; ++i) g[size_t(i)] = uint8_t((mask >> i) & 1);
  return g;
}
std::vector<uint8_t> L5000Code(const uint8_t* d, size_t n) {
  return BitSerialParity(L5000Generator(), std::vector<uint8_t>(d, d + n), false, false);
}

TEST(L5000Code, CheckValues) {
  EXPECT_EQ(Generator(13, 0x201B, 4), L5000Generator());
  std::vector<uint8_t> ff(512, 0xFF), sig(512, 0xFF), spare(29, 0xFF), tableSpare(29, 0xFF);
  sig[3] = 0;
  sig[28] = sig[29] = 0xBB, sig[30] = sig[31] = 0xAC;
  tableSpare[8] = tableSpare[9] = 0xBB, tableSpare[10] = tableSpare[11] = 0xAC;
  const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> cases = {
      {ff, {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}},
      {sig, {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0}},
      {spare, {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0}},
      {tableSpare, {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90}},
  };
  for (const auto& c : cases) EXPECT_EQ(L5000Code(c.first.data(), c.first.size()), c.second);
}

// ---- the ZIMG codes, from their definitions ----

// Even line parities per index bit and the six column parities, the bytes
// as given (index i is byte i).
std::vector<uint8_t> ZimgHamming(const uint8_t* d) {
  uint32_t lp[9][2] = {}, cp[6] = {};
  static const uint8_t cpBits[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};
  for (uint32_t i = 0; i < 512; ++i) {
    const int par = __builtin_popcount(d[i]) & 1;
    for (int k = 0; k < 9; ++k) lp[k][(i >> k) & 1] ^= uint32_t(par);
    for (int c = 0; c < 6; ++c) cp[c] ^= uint32_t(__builtin_popcount(d[i] & cpBits[c]) & 1);
  }
  std::vector<uint8_t> code(3, 0);
  for (int k = 0; k < 8; ++k) code[size_t(k / 4)] |= uint8_t(lp[k][0] << (2 * (k % 4)) | lp[k][1] << (2 * (k % 4) + 1));
  code[2] = uint8_t(lp[8][0] | lp[8][1] << 1);
  for (int c = 0; c < 6; ++c) code[2] |= uint8_t(cp[c] << (2 + c));
  return code;
}
uint8_t ZimgHalves(const uint8_t* d) {
  int a = 0, b = 0;
  for (int i = 0; i < 256; ++i) a ^= __builtin_popcount(d[i]) & 1, b ^= __builtin_popcount(d[256 + i]) & 1;
  return uint8_t(a | b << 1);
}
uint32_t ZimgChecksum(const std::vector<uint32_t>& w) {
  uint32_t t[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int k = 0; k < 8; ++k) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0);
    t[i] = r;
  }
  uint32_t c = ~w[0];
  for (size_t k = 1; k < w.size(); ++k) {
    for (int i = 0; i < 4; ++i) c = t[c & 0xFF] ^ (c >> 8);
    c ^= w[k];
  }
  return ~c;
}

TEST(ZimgCodes, CheckValues) {
  std::vector<uint8_t> s(512, 0xFF);
  EXPECT_EQ(ZimgHamming(s.data()), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(ZimgHalves(s.data()), 0);
  s.assign(512, 0);
  EXPECT_EQ(ZimgHamming(s.data()), (std::vector<uint8_t>{0, 0, 0}));
  s[0] = 0x01;
  EXPECT_EQ(ZimgHamming(s.data()), (std::vector<uint8_t>{0x55, 0x55, 0x55}));
  EXPECT_EQ(ZimgHalves(s.data()), 1);
  s[0] = 0, s[511] = 0x80;
  EXPECT_EQ(ZimgHamming(s.data()), (std::vector<uint8_t>{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(ZimgHalves(s.data()), 2);
  std::vector<uint32_t> w(0x7FFF, 0);
  EXPECT_EQ(ZimgChecksum(w), 0xEF433FF2u);
  w[0] = 1;
  EXPECT_EQ(ZimgChecksum(w), 0x6EC7E792u);
}

// ---- whole jobs ----

// System block s of a 128 MiB device of 128 KiB blocks.
uint32_t XorDevice(uint32_t s) { return ((s * 0x20000u + 0x18000000u) ^ 0x1FC00000u) / 0x20000u; }

TEST(XorRemapJob, PartitionsLandWhereTheSystemSeesTheirGoodBlocks) {
  EXPECT_EQ(XorDevice(0), 992u);
  EXPECT_EQ(XorDevice(31), 1023u);
  EXPECT_EQ(XorDevice(32), 960u);
  EXPECT_EQ(XorDevice(1023), 31u);
  const std::vector<Part> parts = {{0, 11, 8}, {12, 39, 12}};
  // 992 = system 0 (a partition's first block), 1023 = 31 and the step
  // into the next 4 MiB group, 995/1003 inside the partitions.
  const std::map<int, std::set<uint32_t>> bad = {{1, {992}}, {2, {995, 1003}}, {3, {1023, 960}}, {4, {}}};
  Job j;
  j.Run(0x56, Qmp16(parts), 24, bad);
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  for (int s = 1; s <= 4; ++s) {
    std::set<uint32_t> sysBad;
    for (uint32_t b : j.rig.Bad(s))
      for (uint32_t x = 0; x < 1024; ++x)
        if (XorDevice(x) == b) sysBad.insert(x);
    Placement pl;
    for (const Part& p : parts) {
      uint32_t sys = p.start;
      for (uint32_t i = 0; i < p.length; ++i, ++sys) {
        while (sysBad.count(sys)) ++sys;
        pl[XorDevice(sys)] = p.start + i;
      }
    }
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(s), Expectation{&j.img, pl, j.rig.Bad(s), {}})) << "socket " << s;
  }
}

TEST(PhoenixJob, CodeAndFileSystemSkipInsideTheirOwnRanges) {
  const std::map<int, std::set<uint32_t>> bad = {{1, {2}}, {2, {9}}, {3, {3, 5, 8, 10}}, {4, {}}};
  Job j;
  j.Run(0xCB, {{"Phoenix FileSystem Partition Length", "12"}}, 16, bad);
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  ExpectSkipRuns(j, {{0, 4, 0}, {4, 12, 8}});
}

// "BB: max allowed" 30 with Length 990: the file system leaves 26 blocks
// free, so 27 bad blocks there fail that socket alone, with the shortage
// line, rather than push its data past the device.
TEST(PhoenixJob, TheReserveIsNoMoreThanTheBlocksTheDataLeaves) {
  std::set<uint32_t> many;
  for (uint32_t b = 500; b < 527; ++b) many.insert(b);
  Job j;
  j.Run(0xCB, {{"BB: max allowed", "30"}, {"Phoenix FileSystem Partition Length", "990"}}, 16, {{1, many}});
  ASSERT_EQ(j.jr.sockets.size(), 4u);
  for (const auto& s : j.jr.sockets) EXPECT_EQ(s.pass, s.socket != 1) << Describe(j.jr);
  const auto& log = j.rig.Host().EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 1 on skt 1 \n"), log.end());
}

TEST(PhoenixJob, ALengthBeyondTheDeviceIsRefused) {
  Job j;
  j.Run(0xCB, {{"Phoenix FileSystem Partition Length", "1017"}}, 4, {});
  EXPECT_FALSE(j.jr.pass);
  EXPECT_NE(Describe(j.jr).find("Phoenix FileSystem Partition Length"), std::string::npos) << Describe(j.jr);
}

// The file system's reserve: the blocks its Length leaves when fewer than
// 20, else the allowance; the code area's four. A socket short of either
// gets the shortage line and is reported, whatever the host answers, and
// keeps its map.
TEST(PhoenixReserve, EachPartitionsReserveAndItsShortageLine) {
  auto range = [](uint32_t from, uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(from + i);
    return v;
  };
  struct Case {
    const char* what;
    int64_t length;  // -1: no setting
    PerDut bad;
    std::vector<std::string> lines;
    std::vector<uint8_t> masks;
  } cases[] = {
      {"default: the allowance of 20", -1, {range(100, 20), {}, {}, {}}, {}, {}},
      {"a Length leaving 20: the allowance", 996, {range(100, 20), {}, {}, {}}, {}, {}},
      {"a Length leaving 19", 997, {range(100, 20), range(100, 19), {}, {}},
       {"Not enough blocks in partition 1 on skt 4 \n"}, {1}},
      {"a Length leaving 16", 1000, {range(8, 17), range(1007, 16), range(500, 17), {}},
       {"Not enough blocks in partition 1 on skt 4 \n", "Not enough blocks in partition 1 on skt 2 \n"}, {1, 4}},
      {"the code area's four", 12, {{}, range(1, 4), range(1, 5), range(3, 5)},
       {"Not enough blocks in partition 0 on skt 2 \n", "Not enough blocks in partition 0 on skt 1 \n"}, {4, 8}},
  };
  for (const Case& c : cases) {
    for (int answer : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + (answer ? "" : ", the host would stop"));
      FakeHost host;
      FakeHostScope scope(host);
      host.failAnswer = answer;
      host.settings["Bad block handling type"] = 0xCB;
      if (c.length >= 0) host.settings["Phoenix FileSystem Partition Length"] = uint32_t(c.length);
      BB_SCHEME_PARAMS p = ProductParams(&host);
      BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
      ASSERT_NE(m, nullptr);
      int r = -1;
      std::vector<uint32_t> code(4), fs(4);
      const HostError e = RaisedBy([&] {
        m->Initialize();
        ReportScan(*m, c.bad);
        host.evtLog.clear();
        r = m->BadBlocksReadNotify();
        m->BlockNumTranslate(0, code.data());
        m->BlockNumTranslate(4, fs.data());
      });
      m->DeleteObj();
      ASSERT_EQ(e.code, 0u) << e.msg;
      EXPECT_EQ(r, 0);
      EXPECT_EQ(host.evtLog, c.lines);
      ASSERT_EQ(host.failReports.size(), c.masks.size());
      for (size_t i = 0; i < c.masks.size(); ++i) {
        EXPECT_EQ(host.failReports[i].dutMask, c.masks[i]);
        EXPECT_EQ(host.failReports[i].address, 0u);
        EXPECT_EQ(host.failReports[i].data, 1u);
      }
      // Mapped all the same: the first good block of each area.
      for (int k = 0; k < 4; ++k) {
        const std::set<uint32_t> b(c.bad[k].begin(), c.bad[k].end());
        uint32_t want = 0, wantFs = 8;
        while (b.count(want)) ++want;
        while (b.count(wantFs)) ++wantFs;
        EXPECT_EQ(code[k], want) << k;
        EXPECT_EQ(fs[k], wantFs) << k;
      }
    }
  }
}

Settings Smp(const std::vector<Part>& parts) {
  Settings s;
  s["SMP Partition Number"] = N(uint32_t(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "SMP Partition " + N(uint32_t(i + 1));
    s[n + " Start"] = N(parts[i].start * kPages);
    s[n + " End"] = N(parts[i].end * kPages + kPages - 1);
    s[n + " Length"] = N(parts[i].length * kPages);
  }
  return s;
}

TEST(OmapBootJob, PartitionOneHoldsCopiesOfBlockZeroTakenPerJob) {
  const std::vector<Part> parts = {{0, 3, 1}, {4, 11, 4}};
  Job j;
  j.Run(0x78, Smp(parts), 8, {{1, {1}}, {2, {}}, {3, {6}}, {4, {}}});
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  auto expect = [&](const std::vector<uint8_t>& img) {
    for (int s = 1; s <= 4; ++s) {
      Placement pl;
      uint32_t phys = 0;
      for (int c = 0; c < 3; ++c, ++phys) {
        while (j.rig.Bad(s).count(phys)) ++phys;
        pl[phys] = 0;  // image block 0, spare areas included
      }
      SkipRun(pl, j.rig.Bad(s), 4, 4, 4);
      EXPECT_TRUE(DeviceMatches(j.rig.Socket(s), Expectation{&img, pl, j.rig.Bad(s), {}})) << "socket " << s;
    }
  };
  expect(j.img);
  // A second job on the same module with another image: the copies are
  // of the new block 0, not of the first job's.
  const auto img2 = MakeImage(8, 77);
  j.rig.Image(img2);
  j.jr = j.rig.Run(FullJob());
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  expect(img2);
}

TEST(OmapBootJob, WithoutCopiesPartitionOneIsOrdinary) {
  const std::vector<Part> parts = {{0, 5, 4}, {6, 13, 4}};
  Job j;
  j.Run(0x95, Smp(parts), 10, {{1, {1}}, {2, {6, 7}}, {3, {}}, {4, {5}}});
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  ExpectSkipRuns(j, {{0, 4, 0}, {6, 4, 6}});
}

TEST(L5000Job, TableBlockCarriesTheSignatureAndEachSocketsTable) {
  const std::vector<Part> parts = {{0, 11, 8}, {12, 27, 12}};
  Settings s = Qmp16(parts, "SMP Partition ");
  s["Disable Zephyr-Feed"] = "1";
  // 1023 bad: the table moves down; three of the last four bad; 255/256 the
  // entries at the sector seam; 300 in the second sector.
  const std::map<int, std::set<uint32_t>> bad = {{1, {5, 300}}, {2, {1023}}, {3, {1021, 1022, 1023, 255, 256}}, {4, {}}};
  Job j;
  j.RunWindows(0x75, s, 28, bad, 1023, 1);
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  for (int sk = 1; sk <= 4; ++sk) {
    const std::set<uint32_t>& b = j.rig.Bad(sk);
    uint32_t table = 1023;
    while (b.count(table)) --table;
    Placement pl;
    for (const Part& p : parts) SkipRun(pl, b, p.start, p.length, p.start);
    // The pages as the format gives them, coded by the reference encoder.
    std::vector<uint8_t> sig(kPage, 0xFF), tab(kPage, 0xFF);
    sig[3] = 0, sig[28] = sig[29] = 0xBB, sig[30] = sig[31] = 0xAC;
    tab[2084] = tab[2085] = 0xBB, tab[2086] = tab[2087] = 0xAC;
    for (uint32_t blk : b) tab[519 * (blk / 256) + 2 * (blk % 256) + 1] = 0x3F;
    for (auto* pg : {&sig, &tab}) {
      for (int sec = 0; sec < 4; ++sec) {
        const auto c = L5000Code(pg->data() + 519 * sec, 512);
        std::memcpy(pg->data() + 519 * sec + 512, c.data(), 7);
      }
      const auto c = L5000Code(pg->data() + 2076, 29);
      std::memcpy(pg->data() + 2105, c.data(), 7);
    }
    Expectation e{&j.img, pl, b, {}};
    e.placement[table] = 1023;
    e.pages[{1023, 0}] = sig.data();
    e.pages[{1023, 1}] = tab.data();
    // The other pages are the image's: the tail window's data begins with
    // the image's first block.
    for (uint32_t p = 2; p < kPages; ++p) e.pages[{1023, p}] = ImagePage(j.img, 0, p);
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(sk), e)) << "socket " << sk;
    if (sk == 1) {
      EXPECT_EQ(tab[11], 0x3F);
      EXPECT_EQ(tab[608], 0x3F);
    }
    if (sk == 3) {
      EXPECT_TRUE(tab[511] == 0x3F && tab[520] == 0x3F);
    }
  }
}

TEST(L5000Job, FourBadBlocksInARowOrNoTableBlockFailTheSocket) {
  const std::vector<Part> parts = {{0, 11, 8}};
  Settings s = Qmp16(parts, "SMP Partition ");
  Job j;
  j.Run(0x75, s, 8, {{1, {20, 21, 22}}, {2, {30, 31, 32, 33}}, {3, {1020, 1021, 1022, 1023}}, {4, {}}});
  ASSERT_EQ(j.jr.sockets.size(), 4u);
  EXPECT_TRUE(j.jr.sockets[0].pass);
  EXPECT_FALSE(j.jr.sockets[1].pass);
  EXPECT_FALSE(j.jr.sockets[2].pass);
  EXPECT_TRUE(j.jr.sockets[3].pass);
  // The socket without a table block gets nothing below the last four.
  for (uint32_t b = 1016; b < 1020; ++b) EXPECT_TRUE(j.rig.Socket(3).PageErased(b, 0)) << b;
}

// The example job's image: the boot-loader magic at block 1.
const auto DaVinciImage = example_images::Find(0x11C);

TEST(DaVinciJob, BootLoadersBlockForBlockAndBadBlocksLeftEmpty) {
  const std::vector<Part> parts = {{0, 3, 2}, {4, 7, 3}, {8, 23, 8}};
  Settings s = Qmp16(parts);
  s["Kernel Block #"] = "5";
  s["Disable Zephyr-Feed"] = "1";
  // 1 (below the kernel block), 6 (a boot-loader block above it), 9 in the
  // skipping partition.
  const std::map<int, std::set<uint32_t>> bad = {{1, {1}}, {2, {6}}, {3, {9, 10}}, {4, {}}};
  Job j;
  j.rig.FactoryBad(1, {});
  j.img = DaVinciImage(16);
  for (const auto& b : bad)
    for (uint32_t blk : b.second) j.rig.FactoryBad(b.first, {blk});
  j.rig.Start();
  j.rig.Scheme(0x11C);
  for (const auto& kv : s) j.rig.Set(kv.first, kv.second);
  j.rig.Image(j.img);
  j.jr = j.rig.Run(FullJob());
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  for (int sk = 1; sk <= 4; ++sk) {
    const std::set<uint32_t>& b = j.rig.Bad(sk);
    Placement pl;
    for (int i = 0; i < 2; ++i)
      for (uint32_t l = parts[i].start; l < parts[i].start + parts[i].length; ++l)
        if (!b.count(l)) pl[l] = l;
    SkipRun(pl, b, 8, 8, 8);
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(sk), Expectation{&j.img, pl, b, {}})) << "socket " << sk;
  }
}

TEST(DaVinciJob, SignatureOfImageBlockOne) {
  const std::vector<Part> parts = {{0, 3, 2}, {4, 7, 2}};
  struct Case {
    uint8_t q[4];
    bool ok;
  } cases[] = {{{0x00, 0xED, 0xAC, 0xA1}, true}, {{0xFF, 0xFF, 0xFF, 0xFF}, false}, {{0x00, 0xED, 0x00, 0x00}, true}};
  for (const Case& c : cases) {
    Job j;
    j.img = DaVinciImage(8);
    std::memcpy(&j.img[kBlock], c.q, 4);
    j.rig.Start();
    j.rig.Scheme(0x11C);
    for (const auto& kv : Qmp16(parts)) j.rig.Set(kv.first, kv.second);
    j.rig.Image(j.img);
    j.jr = j.rig.Run(FullJob());
    EXPECT_EQ(j.jr.pass, c.ok) << Describe(j.jr);
    if (!c.ok) {
      EXPECT_NE(Describe(j.jr).find("Signature missing in image."), std::string::npos);
    }
  }
}

// A ZIMG page as the format gives it: main area, then per sector its code
// (table pages: over each group of four bytes reversed), "AFM", the halves.
std::vector<uint8_t> ZimgPage(const uint8_t* main, bool table, uint32_t copy) {
  std::vector<uint8_t> pg(kPage, 0xFF);
  std::memcpy(pg.data(), main, 2048);
  for (int s = 0; s < 4; ++s) {
    uint8_t sec[512];
    for (int i = 0; i < 512; ++i) sec[i] = main[512 * s + (table ? (i ^ 3) : i)];
    const auto c = ZimgHamming(sec);
    uint8_t* g = pg.data() + 2048 + 16 * s;
    std::memcpy(g, c.data(), 3);
    g[3] = 'A', g[4] = 'F', g[5] = 'M';
    g[6] = ZimgHalves(main + 512 * s);
  }
  if (table) {
    std::memcpy(pg.data() + 2048 + 8, copy == 0 ? "Bbt0" : "1tbB", 4);
    pg[2048 + 12] = 0x01;
  }
  return pg;
}

// KFS0's partition holds bad blocks on socket 2 (a head of its own there),
// KFS1's none on any socket (one head for all).
TEST(ZimgJob, HeadsAndMirroredTablesWithTheirSpareCodes) {
  const std::vector<Part> parts = {{0, 7, 4}, {8, 23, 10}, {24, 39, 10}};
  Settings s = Qmp16(parts);
  s["ZIMG: SwVersion"] = "0x102";
  s["ZIMG: TotalBlocks"] = "7";
  s["Check BB Marker In DataFile"] = "0";
  s["Disable Zephyr-Feed"] = "1";
  const std::map<int, std::set<uint32_t>> bad = {{1, {1023}}, {2, {9, 12}}, {3, {45, 1022, 1021}}, {4, {}}};
  Job j;
  j.Run(0x4B, s, 40, bad);
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  for (int sk = 1; sk <= 4; ++sk) {
    const std::set<uint32_t>& b = j.rig.Bad(sk);
    std::map<uint32_t, uint32_t> logToPhys;
    Placement pl;
    for (const Part& p : parts) {
      uint32_t phys = p.start;
      for (uint32_t l = p.start; l <= p.end; ++l, ++phys) {
        while (b.count(phys)) ++phys;
        logToPhys[l] = phys;
        if (l < p.start + p.length) pl[phys] = l;
      }
    }
    Expectation e{&j.img, pl, b, {}};
    std::vector<std::vector<uint8_t>> pages;
    pages.reserve(2 * 3 * 64 + 2);
    for (int h = 0; h < 2; ++h) {
      const uint32_t start = parts[size_t(1 + h)].start;
      std::vector<uint32_t> w(0x8000, 0);
      w[0] = 0x102;
      for (uint32_t k = 0; k < 7; ++k) w[1 + k] = logToPhys[start + 3 + k] - logToPhys[start];
      w[0x7FFF] = ZimgChecksum(std::vector<uint32_t>(w.begin(), w.end() - 1));
      std::vector<uint8_t> bytes(0x20000);
      for (size_t k = 0; k < w.size(); ++k)
        for (int i = 0; i < 4; ++i) bytes[4 * k + size_t(i)] = uint8_t(w[k] >> (8 * i));
      for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t p = 0; p < kPages; ++p) {
          if (c == 0) pages.push_back(ZimgPage(&bytes[p * 2048], false, 0));
          e.pages[{start + c, p}] = pages[size_t(h * 64 + p)].data();
        }
    }
    // Main table on the highest good block, mirror on the next good one.
    uint8_t t[2048];
    std::memset(t, 0xFF, sizeof t);
    for (uint32_t blk : b) t[blk / 4] = uint8_t(t[blk / 4] & ~(3u << (2 * (blk % 4))));
    uint32_t main = 1023;
    while (b.count(main)) --main;
    uint32_t mirror = main - 1;
    while (b.count(mirror)) --mirror;
    pages.push_back(ZimgPage(t, true, 0));
    pages.push_back(ZimgPage(t, true, 1));
    e.placement[main] = 1023;
    e.placement[mirror] = 1022;
    e.pages[{1023, 0}] = pages[128].data();
    e.pages[{1022, 0}] = pages[129].data();
    for (uint32_t p = 1; p < kPages; ++p) e.pages[{1023, p}] = e.pages[{1022, p}] = nullptr;
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(sk), e)) << "socket " << sk;
  }
}

// A second job reads the tables back in place of the factory marks: on
// socket 2 the top two blocks are bad, so its table lies on block 1021 and
// is found only by a read-back that searches the four blocks the writer
// chooses from. A block the table (and not the device) calls bad is skipped.
TEST(ZimgJob, TablesReadBackFromTheLastFourBlocks) {
  const std::vector<Part> parts = {{0, 7, 4}, {8, 23, 10}, {24, 39, 10}};
  Settings s = Qmp16(parts);
  s["Check BB Marker In DataFile"] = "0";
  s["Disable Zephyr-Feed"] = "1";
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {1023, 1022}}, {3, {9}}, {4, {}}};
  Job j;
  j.Run(0x4B, s, 40, bad);
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  // Socket 1's table, rewritten by the test: block 13 bad as well.
  uint8_t t[2048];
  std::memset(t, 0xFF, sizeof t);
  t[13 / 4] = uint8_t(t[13 / 4] & ~(3u << (2 * (13 % 4))));
  const auto main = ZimgPage(t, true, 0);
  j.rig.Socket(1).PageSet(1023, 0, main.data());
  EXPECT_EQ(j.Page(2, 1021, 0)[2048 + 8], 'B');
  j.rig.Set("bad block detection", "1");
  j.jr = j.rig.Run(FullJob());
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  for (int sk = 1; sk <= 4; ++sk) {
    std::set<uint32_t> b = j.rig.Bad(sk), unchecked = {1020, 1021, 1022, 1023};
    if (sk == 1) b.insert(13), unchecked.insert(13);
    Placement pl;
    for (size_t i = 0; i < parts.size(); ++i) {
      uint32_t phys = parts[i].start;
      for (uint32_t l = parts[i].start; l < parts[i].start + parts[i].length; ++l, ++phys) {
        while (b.count(phys)) ++phys;
        if (i > 0 && l < parts[i].start + 3) unchecked.insert(phys);  // the heads, checked above
        else pl[phys] = l;
      }
    }
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(sk), Expectation{&j.img, pl, j.rig.Bad(sk), {}}, unchecked))
        << "socket " << sk;
  }
}

// ---- the composite ----

// The QMP partitions 0..11 and 12..15, the file system from F = 16: its view
// of 1008 blocks reserves 1008 x 24 / 1024 = 23 at its end (device blocks
// 1001..1023) and has U = 985 user blocks; the BMP copies are logical
// F + U and F + U + 1.
TEST(CompositeJob, QmpPartitionsFileSystemReplacementsAndTaggedBmpPages) {
  constexpr uint32_t kF = 16, kU = 985, kRba = kF + kU, kImage = 27;
  Settings s;
  s["QMP Max Partitions"] = "3";
  s["QMP Data Offset"] = "0";
  const Part parts[3] = {{0, 11, 8}, {12, 15, 2}, {kF, 1023, 11}};
  for (uint32_t i = 0; i < 3; ++i) {
    const std::string n = "QMP Partition " + N(i);
    s[n + " Start"] = N(parts[i].start);
    s[n + " End"] = N(parts[i].end);
    s[n + " Length"] = N(parts[i].length);
  }
  s["Block Status Position"] = "5";  // the tag's own 0x0F
  s["ECC1 store from"] = "20";
  s["ECC2 store from"] = "8";
  s["Disable Zephyr-Feed"] = "1";
  // 3: QMP skip; 17, 20: file-system user blocks replaced from the reserve;
  // 12: the first block of a QMP partition; 1001: the first reserve block.
  const std::map<int, std::set<uint32_t>> bad = {{1, {3, 17}}, {2, {12, 1001}}, {3, {20, 1023}}, {4, {}}};
  Job j;
  j.RunWindows(0x117, s, kImage, bad, kRba, 2);
  ASSERT_TRUE(j.jr.pass) << Describe(j.jr);
  for (int sk = 1; sk <= 4; ++sk) {
    SCOPED_TRACE("socket " + N(uint32_t(sk)));
    const std::set<uint32_t>& b = j.rig.Bad(sk);
    Placement pl;
    SkipRun(pl, b, 0, 8, 0);
    SkipRun(pl, b, 12, 2, 12);
    // The two BMP copies: page 0 of reserve blocks with the signature.
    std::map<uint32_t, ffxdecode::Bmp> found;
    for (uint32_t blk = kRba; blk < 1024; ++blk) {
      if (b.count(blk)) continue;
      const auto p0 = j.Page(sk, blk, 0);
      ffxdecode::Bmp bmp = ffxdecode::DecodeBmp(p0.data(), 2048, 64, false);
      if (bmp.signature) found[blk] = bmp;
    }
    ASSERT_EQ(found.size(), 2u);
    const uint32_t copy0 = found.begin()->first;
    ASSERT_EQ(std::next(found.begin())->first, copy0 + 1);
    const ffxdecode::Bmp& bmp = found.begin()->second;
    EXPECT_EQ(found[copy0 + 1].map, bmp.map);
    EXPECT_TRUE(bmp.parityOk && bmp.fillOk);
    EXPECT_EQ(bmp.rbaStart, kU);  // in the file system's own numbering
    EXPECT_EQ(bmp.reserved, 23u);
    for (const auto& f : found) {
      const uint8_t tag[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
      EXPECT_EQ(ffxdecode::Bytes(f.second.spare.begin(), f.second.spare.begin() + 8), ffxdecode::Bytes(tag, tag + 8));
      EXPECT_EQ(ffxdecode::Bytes(f.second.spare.begin() + 8, f.second.spare.begin() + 20),
                ffxdecode::Bytes(f.second.spare.begin() + 20, f.second.spare.begin() + 32));
      // Pages 1 on: the image does not reach the copies, which are written
      // at the first pass as blank pages; the tail window writes nothing
      // again.
      for (uint32_t p = 1; p < kPages; ++p) EXPECT_EQ(j.Page(sk, f.first, p), std::vector<uint8_t>(kPage, 0xFF)) << p;
    }
    // The map, entry k for the file system's block 1007 - k: a bad user
    // block names the reserve block that holds it.
    std::set<uint32_t> replaced;
    for (uint32_t k = 0; k < 23; ++k) {
      const uint32_t v = bmp.map[k], dev = kF + 1007 - k;
      if (dev == copy0 || dev == copy0 + 1) {
        EXPECT_EQ(v, 0x7FFFFFFFu) << k;
      } else if (v & 0x80000000u && v != 0xFFFFFFFFu) {
        const uint32_t user = (v & 0x7FFFFFFF) + kF;
        ASSERT_TRUE(b.count(user)) << user;
        EXPECT_FALSE(b.count(dev));
        replaced.insert(user);
        pl[dev] = user;
      }
    }
    for (uint32_t l = kF; l < kImage; ++l) {
      if (!b.count(l)) pl[l] = l;
      else EXPECT_TRUE(replaced.count(l)) << l;
    }
    EXPECT_TRUE(DeviceMatches(j.rig.Socket(sk), Expectation{&j.img, pl, b, {}}, {copy0, copy0 + 1}));
  }
}

TEST(CompositeJob, BlockZeroOfTheFileSystemBadFailsThatSocketOnly) {
  Settings s;
  s["QMP Max Partitions"] = "2";
  s["QMP Data Offset"] = "0";
  s["QMP Partition 0 Start"] = "0", s["QMP Partition 0 End"] = "9", s["QMP Partition 0 Length"] = "4";
  s["QMP Partition 1 Start"] = "10", s["QMP Partition 1 End"] = "1023", s["QMP Partition 1 Length"] = "4";
  s["Block Status Position"] = "5";
  s["Disable Zephyr-Feed"] = "1";
  Job j;
  j.Run(0x117, s, 14, {{1, {}}, {2, {10}}, {3, {9}}, {4, {}}});
  ASSERT_EQ(j.jr.sockets.size(), 4u);
  EXPECT_TRUE(j.jr.sockets[0].pass);
  EXPECT_FALSE(j.jr.sockets[1].pass) << Describe(j.jr);
  EXPECT_TRUE(j.jr.sockets[2].pass) << Describe(j.jr);
  EXPECT_TRUE(j.jr.sockets[3].pass);
}

class CompositeTest : public ::testing::Test {
 protected:
  BadBlockMgr* Make(const Settings& s) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = 0x117;
    for (const auto& kv : s)
      host_.settings[kv.first] =
          kv.second[0] == '-' ? uint32_t(std::stol(kv.second)) : uint32_t(std::stoul(kv.second, nullptr, 0));
    BB_SCHEME_PARAMS p = ProductParams(&host_);
    return BadBlockMgr::Construct(&p, nullptr);
  }
  BadBlockMgr* Build(const Settings& s) {
    BadBlockMgr* m = Make(s);
    m->Initialize();
    return m;
  }
  int PowerUp(BadBlockMgr* m, const PerDut& bad) {
    ReportScan(*m, bad);
    return m->BadBlocksReadNotify();
  }
  static Settings Layout(uint32_t f) {
    Settings s;
    s["QMP Max Partitions"] = "4";
    s["QMP Data Offset"] = "0";
    const uint32_t b[4][3] = {{0, 99, 50}, {100, 199, 50}, {200, f - 1, 10}, {f, 1023, 300}};
    for (uint32_t i = 0; i < 4; ++i) {
      s["QMP Partition " + N(i) + " Start"] = N(b[i][0]);
      s["QMP Partition " + N(i) + " End"] = N(b[i][1]);
      s["QMP Partition " + N(i) + " Length"] = N(b[i][2]);
    }
    s["Block Status Position"] = "5";
    return s;
  }
  std::vector<uint32_t> Phys(BadBlockMgr* m, uint32_t l) {
    uint32_t p[4];
    m->BlockNumTranslate(l, p);
    return {p[0], p[1], p[2], p[3]};
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
};

TEST_F(CompositeTest, DividesTheDeviceBetweenItsInnerSchemes) {
  BadBlockMgr* m = nullptr;
  HostError he = RaisedBy([&] { m = Build(Layout(300)); });
  ASSERT_EQ(he.code, 0u) << he.msg;
  // 724 blocks for the file system: 16 reserved, U = 708 user blocks.
  EXPECT_EQ(m->NumBlocksProgGet(), 300u + 708 + 2);
  // The inner scheme's selection of its BMP blocks in its own numbering
  // (device blocks 708, 709) is undone; the composite's are at F + U.
  EXPECT_FALSE(host_.BlockEnabled(1, 708));
  EXPECT_FALSE(host_.BlockEnabled(1, 709));
  EXPECT_TRUE(host_.BlockEnabled(1, 1008));
  EXPECT_TRUE(host_.BlockEnabled(1, 1009));
  // 299 goes to the QMP scheme only, 301 to the file system as its block 1.
  he = RaisedBy([&] { EXPECT_EQ(PowerUp(m, {{299, 301}, {}, {}, {}}), 0); });
  ASSERT_EQ(he.code, 0u) << he.msg;
  EXPECT_EQ(Phys(m, 250)[0], 250u);
  EXPECT_EQ(Phys(m, 300)[0], 300u);
  EXPECT_NE(Phys(m, 301)[0], 301u);
  EXPECT_GE(Phys(m, 301)[0], 1024u - 16);
  EXPECT_GE(Phys(m, 1008)[0], 1024u - 16);
  EXPECT_EQ(RaisedBy([&] { Phys(m, 1024); }).code, 553u);
  m->DeleteObj();
}

// With a data offset of o image blocks the file system's data begins at
// image block F + o: F + o is its block 0, the blocks before stay the QMP
// scheme's.
TEST_F(CompositeTest, ADataOffsetShiftsTheFileSystemsImageBlocks) {
  Settings s = Layout(300);
  s["QMP Data Offset"] = N(64 * 2112);
  BadBlockMgr* m = nullptr;
  const HostError he = RaisedBy([&] {
    m = Build(s);
    EXPECT_EQ(PowerUp(m, {{}, {}, {}, {}}), 0);
  });
  ASSERT_EQ(he.code, 0u) << he.msg;
  EXPECT_EQ(Phys(m, 300)[0], 299u);  // the QMP walk: offset blocks below the start
  EXPECT_EQ(Phys(m, 301)[0], 300u);
  EXPECT_EQ(Phys(m, 302)[0], 301u);
  EXPECT_GE(Phys(m, 1008)[0], 1024u - 16);  // the BMP copies are not shifted
  m->DeleteObj();
}

TEST_F(CompositeTest, AnInnerSchemeNotRegisteredFailsCleanly) {
  BBRegistryAccess keep;
  BadBlockMgr::BBQueryFn fx = nullptr;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0xD2, &fx));
  BBRegistryAccess::Remove(fx);
  BadBlockMgr* m = Make(Layout(300));
  const HostError e = RaisedBy([&] { m->Initialize(); });
  m->DeleteObj();
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Unsupported  ID=0xD2");
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(CompositeTest, RefusedLayouts) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> change;
    const char* text;
  } cases[] = {
      {"file system past the device", {{"QMP Partition 3 Start", "1024"}}, "leaves no blocks"},
      {"unused last partition", {{"QMP Partition 3 Start", "-1"}}, "leaves no blocks"},
      {"status under the tag", {{"Block Status Position", "7"}}, "Block Status Position"},
      {"codes under the tag", {{"ECC1 store from", "2"}, {"ECC2 store from", "20"}}, "ECC1 store from"},
      {"the default status byte 7", {{"Block Status Position", ""}}, "Block Status Position"},
      // Without header ECC the BMP pages carry no status byte nor codes.
      {"no header ECC", {{"Block Status Position", "7"}, {"ECC1 store from", "2"}, {"FlashFX: Header ECC", "0"}},
       nullptr},
      {"hardware ECC: status at 3", {{"Block Status Position", ""}, {"Hardware ECC", "1"}}, "Block Status Position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = Layout(300);
    for (const auto& kv : c.change) {
      if (kv.second.empty()) s.erase(kv.first);
      else s[kv.first] = kv.second;
    }
    BadBlockMgr* m = Make(s);
    const HostError e = RaisedBy([&] { m->Initialize(); });
    m->DeleteObj();
    if (!c.text) {
      EXPECT_EQ(e.code, 0u) << e.msg;
      continue;
    }
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find(c.text), std::string::npos) << e.msg;
  }
}

// Geometries and tables the formats cannot hold, refused at Initialize
// with a text naming the cause; nothing is built for them.
TEST(Partition3Refusals, GeometriesAndTablesOutsideTheFormats) {
  struct Case {
    const char* what;
    int id;
    uint32_t devBlocks, pageSize, spareSize;
    Settings settings;
    uint32_t code;
    const char* text;
  };
  const Settings xor16 = Qmp16({{0, 11, 8}});
  Settings xorHigh = Qmp16({{0, 11, 8}, {4096, 4200, 8}});
  const Settings l5000 = Qmp16({{0, 11, 8}}, "SMP Partition ");
  Settings zimg = Qmp16({{0, 7, 4}, {8, 23, 10}, {24, 39, 10}});
  auto with = [](Settings s, const std::string& k, const std::string& v) {
    s[k] = v;
    return s;
  };
  Settings omap;
  omap["SMP Partition Number"] = "1";
  omap["SMP Partition 1 Start"] = "0", omap["SMP Partition 1 End"] = "255", omap["SMP Partition 1 Length"] = "64";
  const Case cases[] = {
      {"XOR: 64 MiB would remap beyond the device", 0x56, 512, 2048, 64, xor16, 553, "XOR remapping needs"},
      {"XOR: a partition above 512 MiB", 0x56, 8192, 2048, 64, xorHigh, 553, "beyond the remapped 512 MiB"},
      {"L5000: pages shorter than the layout", 0x75, 1024, 512, 16, l5000, 553, "cannot hold the 2112-byte"},
      {"L5000: more blocks than the table", 0x75, 2048, 2048, 64, l5000, 553, "holds 1024 blocks"},
      {"ZIMG: more blocks than the table", 0x4B, 16384, 2048, 64, zimg, 553, "5 to 8192 blocks"},
      {"ZIMG: head entries past the head", 0x4B, 1024, 2048, 64, with(zimg, "ZIMG: TotalBlocks", "0x8000"), 553,
       "ZIMG: TotalBlocks"},
      {"ZIMG: head entries past the device", 0x4B, 1024, 2048, 64, with(zimg, "ZIMG: TotalBlocks", "1010"), 553,
       "ZIMG: TotalBlocks"},
      {"ZIMG: no partition after the head's", 0x4B, 1024, 2048, 64,
       with(zimg, "ZIMG: BlockHeadStartPartition", "3"), 553, "QMP Partition 4 Start: the partition must be used"},
      {"ZIMG: partition 0", 0x4B, 1024, 2048, 64, with(zimg, "ZIMG: BlockHeadStartPartition", "0"), 553,
       "ZIMG: BlockHeadStartPartition"},
      {"OMAP: a work space smaller than a block", 0x78, 1024, 2048, 64, omap, 545, "work space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host;
    FakeHostScope scope(host);
    host.settings["Bad block handling type"] = uint32_t(c.id);
    for (const auto& kv : c.settings)
      host.settings[kv.first] = uint32_t(std::stoll(kv.second, nullptr, 0));
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = c.devBlocks;
    p.img_blocks = c.devBlocks;
    p.pages_per_blk = 64;
    p.blk_bad_max = 20;
    p.page_size = c.pageSize;
    p.spare_size = c.spareSize;
    p.flashapi_p = &host;
    p.dev_width = 8;
    BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(m, nullptr);
    const HostError e = RaisedBy([&] { m->Initialize(); });
    m->DeleteObj();
    EXPECT_EQ(e.code, c.code);
    EXPECT_NE(std::string(e.msg).find(c.text), std::string::npos) << e.msg;
  }
}

// A socket failure the scheme finds after the scan: a host that answers 0
// (the job must stop) makes the power-up fail, one that drops the socket
// lets it go on.
TEST(Partition3Refusals, SocketFailuresAfterTheScanFollowTheHostsAnswer) {
  Settings davinci = Qmp16({{0, 3, 2}, {4, 7, 2}, {8, 11, 4}});
  const Settings l5000 = Qmp16({{0, 11, 8}}, "SMP Partition ");
  struct Case {
    const char* what;
    int id;
    Settings settings;
    PerDut bad;
    const char* line;
  } cases[] = {
      {"DaVinci: a skipping partition without reserve", 0x11C, davinci, {{}, {9}, {}, {}},
       "Not enough blocks in partition 2 on DUT3 \n"},
      {"DaVinci: a boot loader partition with no good block", 0x11C, davinci, {{4, 5, 6, 7}, {}, {}, {}},
       "Not enough good blocks in partition 1 on DUT4 \n"},
      {"L5000: four bad blocks in a row", 0x75, l5000, {{}, {}, {30, 31, 32, 33}, {}},
       "There are 4 bad blocks straight on SKT 2 \n"},
  };
  for (const Case& c : cases) {
    for (int answer : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (answer ? ", socket dropped" : ", job stopped"));
      FakeHost host;
      FakeHostScope scope(host);
      host.failAnswer = answer;
      host.settings["Bad block handling type"] = uint32_t(c.id);
      for (const auto& kv : c.settings) host.settings[kv.first] = uint32_t(std::stoll(kv.second, nullptr, 0));
      BB_SCHEME_PARAMS p = ProductParams(&host);
      BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
      ASSERT_NE(m, nullptr);
      int r = -1;
      const HostError e = RaisedBy([&] {
        m->Initialize();
        ReportScan(*m, c.bad);
        r = m->BadBlocksReadNotify();
      });
      m->DeleteObj();
      ASSERT_EQ(e.code, 0u) << e.msg;
      EXPECT_EQ(r != 0, answer == 0);
      ASSERT_EQ(host.failReports.size(), 1u);
      bool logged = false;
      for (const std::string& l : host.evtLog) logged = logged || l == c.line;
      EXPECT_TRUE(logged) << c.line;
    }
  }
}

}  // namespace
SCHEME_CONFORMANCE_WAIVER(0x11C, scheme_examples::Promise::ReadBack,
                          "a bad block of the boot-loader partitions is left empty, not skipped: that image block is "
                          "not on the socket");
SCHEME_CONFORMANCE_WAIVER(0x78, scheme_examples::Promise::ReadBack,
                          "partition 1 holds copies of image block 0, not the image's blocks 1 on");
