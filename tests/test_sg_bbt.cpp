// "Skip_SG_BBT": the chunk code against a bit-by-bit model of its
// definition, the table pages through the fake host, and whole jobs on the
// simulated programmer with the table pages built here.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "bbm/schemes/bbt/SgChunkCode.h"
#include "bch18_ref.h"
#include "progsim_runner.h"
#include "scheme_examples.h"
#include "scheme_unit.h"
#include "mpf_rig.h"
#include "skip_job_rig.h"
#include "stdnand_probe.h"

namespace {

constexpr uint32_t kSg = 0xE3;
constexpr uint32_t kMain = 2048;
constexpr uint32_t kSpare = 64;
constexpr uint32_t kP = kMain + kSpare;

// Each E bit the XOR of the data bits its row of the definition lists.
uint16_t RefChunkCode(const uint8_t* d) {
  auto bit = [&](uint32_t j, uint32_t k) { return (d[j] >> k) & 1u; };
  auto cols = [&](std::initializer_list<uint32_t> ks) {
    uint32_t x = 0;
    for (uint32_t j = 0; j < 256; ++j)
      for (uint32_t k : ks) x ^= bit(j, k);
    return x;
  };
  uint32_t e = cols({1, 3, 5, 7}) | cols({2, 3, 6, 7}) << 1 | cols({4, 5, 6, 7}) << 2;
  for (uint32_t m = 0; m < 8; ++m) {
    uint32_t x = 0;
    for (uint32_t j = 0; j < 256; ++j)
      if ((j >> m) & 1u)
        for (uint32_t k = 0; k < 8; ++k) x ^= bit(j, k);
    e |= x << (3 + m);
  }
  e |= cols({0, 2, 4, 6}) << 12 | cols({0, 1, 4, 5}) << 13;
  uint32_t top = (e >> 13) & 1u;
  for (uint32_t i = 1; i <= 10; ++i) top ^= (e >> i) & 1u;
  return uint16_t(e | top << 15);
}

TEST(SgChunkCode, CheckValuesAndModel) {
  struct Case {
    std::vector<uint8_t> chunk;
    uint16_t want;
  };
  std::vector<Case> cases(5, Case{std::vector<uint8_t>(256, 0), 0});
  cases[1].chunk.assign(256, 0xFF);
  cases[2].chunk[0] = 0x01, cases[2].want = 0xB000;
  cases[3].chunk[255] = 0x80, cases[3].want = 0x07FF;
  cases[4].chunk[0] = 'a', cases[4].chunk[1] = 'b', cases[4].chunk[2] = 'c', cases[4].want = 0xB00B;
  for (const Case& c : cases) {
    EXPECT_EQ(sgbbt::ChunkCode(c.chunk.data()), c.want);
    EXPECT_EQ(RefChunkCode(c.chunk.data()), c.want);
  }
  std::mt19937 rng(7);
  std::vector<uint8_t> d(256);
  for (int i = 0; i < 200; ++i) {
    for (auto& b : d) b = uint8_t(rng());
    if (i % 2) std::memset(d.data(), 0xFF, rng() % 256);  // table-like: mostly 0xFF
    ASSERT_EQ(sgbbt::ChunkCode(d.data()), RefChunkCode(d.data())) << i;
  }
}

// The four table pages a socket should get, built from the layout: H0, M0,
// H1, M1; `zeros` header bytes 0 before the fields, the size word `size`.
std::vector<std::vector<uint8_t>> RefTables(const std::vector<uint32_t>& bad, bool codes, uint32_t zeros = 31,
                                            uint32_t size = 0x200) {
  std::vector<std::vector<uint8_t>> pages(4, std::vector<uint8_t>(kP, 0xFF));
  for (uint32_t copy = 0; copy < 2; ++copy) {
    uint8_t* h = pages[2 * copy].data();
    std::memset(h, 0, zeros);
    h[0] = 'B', h[1] = 'B', h[2] = 'T';
    h[8] = uint8_t(copy);
    h[12] = uint8_t(size), h[13] = uint8_t(size >> 8);
    h[16] = uint8_t(bad.size());
    for (uint32_t b : bad) pages[2 * copy + 1][b / 4] &= uint8_t(~(3u << (2 * (b % 4))));
  }
  if (codes)
    for (auto& pg : pages)
      for (uint32_t l = 0; l < 8; ++l) {
        const uint16_t e = RefChunkCode(pg.data() + 256 * l);
        pg[kMain + 2 * l] = uint8_t(e);
        pg[kMain + 2 * l + 1] = uint8_t(e >> 8);
      }
  return pages;
}

class SgBbt : public SchemeTest {
 protected:
  SgBbt() { host_.settings["Hardware ECC"] = 0; }
  std::vector<uint8_t> Page(BadBlockMgr* m, uint32_t block, uint32_t page, int dut) {
    BadBlockMgr::DATA_MODE_E mode;
    auto d = PageData(m, block, page, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return std::vector<uint8_t>(d[dut], d[dut] + kP);
  }
  uint32_t Phys(BadBlockMgr* m, uint32_t logical, int dut) {
    uint32_t phys[4];
    m->BlockNumTranslate(logical, phys);
    return phys[dut];
  }
};

TEST_F(SgBbt, TablesPerSocketWithCodesAndCopiesOnTheHighestGoodBlocks) {
  BadBlockMgr* m = Build(kSg, Job{});
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 48u);
  const PerDut bad = {{}, {3, 5, 1023}, {1022}, {3, 4, 1021}};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  const uint32_t top[4][2] = {{1023, 1022}, {1022, 1021}, {1023, 1021}, {1023, 1022}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const auto want = RefTables(bad[s], true);
    EXPECT_EQ(Page(m, 1023, 0, s), want[0]);
    EXPECT_EQ(Page(m, 1023, 1, s), want[1]);
    EXPECT_EQ(Page(m, 1022, 0, s), want[2]);
    EXPECT_EQ(Page(m, 1022, 1, s), want[3]);
    EXPECT_EQ(Phys(m, 1023, s), top[s][0]);
    EXPECT_EQ(Phys(m, 1022, s), top[s][1]);
  }
  // No bad blocks: count 0, map all 0xFF with codes 0.
  const auto m0 = Page(m, 1023, 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(m0.begin() + kMain, m0.begin() + kMain + 16), std::vector<uint8_t>(16, 0));
  // Bad 3 and 4 (DUT 3): byte 0 = 0x3F, byte 1 = 0xFC in both copies.
  EXPECT_EQ(Page(m, 1023, 1, 3)[0], 0x3F);
  EXPECT_EQ(Page(m, 1022, 1, 3)[1], 0xFC);
  // Data from block 0 skipping; pages 2 on of the table blocks are the image's.
  EXPECT_EQ(Phys(m, 3, 1), 4u);
  EXPECT_EQ(Phys(m, 1003, 0), 1003u);
  EXPECT_EQ(Phys(m, 1004, 1), 1004u);  // not programmed; read in place
  BadBlockMgr::DATA_MODE_E mode;
  host_.image.assign(kP * 64, 0x11);
  PageData(m, 1023, 2, &mode, 1023);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  // Unmapped logical blocks between data and tables are not programmed.
  EXPECT_FALSE(host_.BlockEnabled(1, 1004));
  EXPECT_FALSE(host_.BlockEnabled(1, 1021));
  EXPECT_TRUE(host_.BlockEnabled(1, 1022));
  EXPECT_TRUE(host_.BlockEnabled(1, 1003));
  m->DeleteObj();
}

TEST_F(SgBbt, HardwareEccLeavesTheSpareErased) {
  host_.settings["Hardware ECC"] = 1;
  BadBlockMgr* m = Build(kSg, Job{});
  ASSERT_EQ(PowerUp(m, {{9}, {}, {}, {}}, 1024), 0);
  for (uint32_t pg = 0; pg < 2; ++pg) EXPECT_EQ(Page(m, 1022, pg, 0), RefTables({9}, false)[2 + pg]);
  m->DeleteObj();
}

TEST_F(SgBbt, RefusedSettingsAndGeometries) {
  Job small;
  small.pageSize = 1024;
  EXPECT_EQ(Raised([&] { Build(kSg, small); }).code, 553u);
  host_.settings.erase("Hardware ECC");
  HostError e = Raised([&] { Build(kSg, Job{}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("Hardware ECC"), std::string::npos) << e.msg;
  host_.settings["Hardware ECC"] = 0;
  host_.workSpace.assign(0x83FF, 0);
  e = Raised([&] { Build(kSg, Job{}); });
  EXPECT_EQ(e.code, 545u);
  EXPECT_NE(std::string(e.msg).find("ECC config for BBT 0 \nWork Space not large enough"), std::string::npos) << e.msg;
  host_.workSpace.assign(0x8400, 0);
  Build(kSg, Job{})->DeleteObj();
  // A map past one page, and a bad-block maximum that puts data on a table block.
  Job big;
  big.devBlocks = 8196;
  EXPECT_EQ(Raised([&] { Build(kSg, big); }).code, 553u);
  Job tight;
  tight.badMax = 1;
  EXPECT_EQ(Raised([&] { Build(kSg, tight); }).code, 553u);
}

// Data pushed onto the table blocks by bad blocks near the top: that socket
// fails, the others keep their tables.
TEST_F(SgBbt, SocketWhoseDataReachesTheTableBlocksFails) {
  Job j;
  j.badMax = 4;
  BadBlockMgr* m = Build(kSg, j);
  ASSERT_EQ(PowerUp(m, {{}, {10, 11, 1023}, {}, {}}, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  ASSERT_FALSE(host_.evtLog.empty());
  EXPECT_NE(host_.evtLog.back().find("DUT3"), std::string::npos) << host_.evtLog.back();
  EXPECT_EQ(Phys(m, 1023, 0), 1023u);
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, {{}, {10, 11, 1023}, {}, {}}, 1024), 0);
  m->DeleteObj();
}

// ---- whole jobs ----

using namespace skiprig;

// The patterned image with the mark byte this scheme reads (spare byte 48)
// left at 0xFF.
const auto SgImage = example_images::Find(kSg);

// A whole job on the simulated programmer: logical blocks 0 .. win - 1 in
// one window, then logical 1022 and 1023 (image blocks win and win + 1);
// every socket checked against the placement of its data, the table pages
// `tables` builds from its bad blocks (H0, M0, H1, M1; `pages` of each
// table block, from page 2 on repeating 0 and 1) on its two highest good
// blocks.
struct SgJob {
  int id;
  uint32_t win;
  std::vector<std::vector<uint32_t>> bad;  // sockets 1-4
  std::function<void(Rig&)> settings;
  std::function<Placement(const std::set<uint32_t>&)> place;
  std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint32_t>&)> tables;
  uint32_t pages = 2;
};

void RunSgJob(Rig& rig, const SgJob& j) {
  rig.Start();
  rig.Scheme(j.id);
  j.settings(rig);
  for (int s = 1; s <= 4; ++s) {
    rig.Socket(s).FactoryMarkOffsetSet(48);
    for (uint32_t b : j.bad[s - 1]) rig.FactoryBad(s, {b});
  }
  // The image ends before the table blocks: they are written at the first
  // pass, their other pages blank, and the later window over them writes
  // nothing again.
  auto img = SgImage(j.win + 2);
  std::fill(img.begin() + j.win * kBlock, img.end(), 0xFF);
  rig.Image(std::vector<uint8_t>(img.begin(), img.begin() + j.win * kBlock));
  sim::JobResult jr = RunWindow(
      rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify}, 0,
      j.win);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  rig.Image(std::vector<uint8_t>(img.begin() + j.win * kBlock, img.end()));
  jr = RunWindow(rig, {sim::Step::Program, sim::Step::Verify, sim::Step::PowerDown}, 1022, 2);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << "socket " << s);
    std::set<uint32_t> b(j.bad[s - 1].begin(), j.bad[s - 1].end());
    Expectation e;
    e.image = &img;
    e.bad = b;
    e.markOffset = 48;
    e.placement = j.place(b);
    std::vector<uint32_t> top;
    for (uint32_t p = 1023; top.size() < 2; --p)
      if (!b.count(p)) top.push_back(p);
    e.placement[top[0]] = j.win + 1;
    e.placement[top[1]] = j.win;
    const auto t = j.tables(j.bad[s - 1]);
    for (uint32_t copy = 0; copy < 2; ++copy)
      for (uint32_t pg = 0; pg < j.pages; ++pg) e.pages[{j.win + 1 - copy, pg}] = store.Add(t[2 * copy + pg % 2]);
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
}

std::vector<std::vector<uint8_t>> V1Tables(const std::vector<uint32_t>& bad) { return RefTables(bad, true); }

TEST(SgBbtJob, EverySocketEndsWithImageAndBothCopies) {
  Rig rig(sim::engines::kStandard);
  RunSgJob(rig, {int(kSg), 3, {{}, {1, 2}, {1023}, {3, 1022}}, [](Rig& r) { r.Set("Hardware ECC", 0L); },
                 [](const std::set<uint32_t>& b) { return GoodBlocksFrom(b, 0, 0, 3); }, V1Tables});
}

// The example job in progsim: with the marks where the scheme reads them
// every socket passes with its factory bad blocks known; with marks at byte
// 0 the sockets with bad blocks fail at the erase rather than pass.
TEST(SgBbtProgsim, ExampleJobNeedsTheMarksAtByte48) {
  SKIP_WITHOUT_PROGSIM();
  const std::string job = std::string("--scheme 0xe3 --settings ") + LM_SOURCE_DIR + "/examples/schemes/0xe3.settings";
  int status = -1;
  std::string out = progsimrun::Run(job + " --factory-mark-offset 48 --bad-blocks 2:5,1023", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("bad blocks: 5, 1023"), std::string::npos) << out;
  out = progsimrun::Run(job + " --bad-blocks 2:5", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("socket 2: FAIL - erase failed at block 5"), std::string::npos) << out;
  // The partition example: socket 3's bad blocks 1 and 2 in the first
  // partition's reserve, 1023 under a table.
  const std::string mpf =
      std::string("--scheme 0xf4 --settings ") + LM_SOURCE_DIR + "/examples/schemes/0xf4.settings --factory-mark-offset 48";
  out = progsimrun::Run(mpf + " --bad-blocks 3:1,2,1023", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("bad blocks: 1, 2, 1023"), std::string::npos) << out;
}

SCHEME_CONFORMANCE_WAIVER(kSg, scheme_examples::Promise::ReadBack,
                          "pages 0 and 1 of the two highest good blocks hold the socket's BBT copies");


// ---- "Skip_SG_BBT_MPF" ----

constexpr uint32_t kSgMpf = 0xF4;
constexpr uint32_t kUnused = 0xFFFFFFFFu;

class SgBbtMpf : public SgBbt {
 protected:
  // The 16 partitions' settings, Attribute included; the rest unused.
  void Parts(const std::vector<mpfrig::Part>& parts) {
    for (uint32_t i = 0; i < 16; ++i) {
      const std::string n = "QMP Partition " + std::to_string(i + 1);
      const bool used = i < parts.size();
      host_.settings[n + " Start"] = used ? parts[i].start : kUnused;
      host_.settings[n + " End"] = used ? parts[i].end : kUnused;
      host_.settings[n + " Length"] = used ? parts[i].length : 0;
      host_.settings[n + " Attribute"] = 0;
    }
  }
};

TEST_F(SgBbtMpf, SelectionMapsAndTablesPerSocket) {
  Parts({{0, 99, 90}, {100, 199, 80}});
  BadBlockMgr* m = Build(kSgMpf, Job{});
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 48u);
  // Only the partitions' data and the two table blocks are programmed.
  for (uint32_t b = 0; b < 1024; ++b)
    EXPECT_EQ(host_.BlockEnabled(1, b), b < 90 || (b >= 100 && b < 180) || b >= 1022) << b;
  const PerDut bad = {{5, 100}, {1023}, {}, {1021, 1022}};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  // Skip inside each partition, from its start.
  EXPECT_EQ(Phys(m, 4, 0), 4u);
  EXPECT_EQ(Phys(m, 5, 0), 6u);
  EXPECT_EQ(Phys(m, 100, 0), 101u);
  EXPECT_EQ(Phys(m, 100, 1), 100u);
  const uint32_t top[4][2] = {{1023, 1022}, {1022, 1021}, {1023, 1022}, {1023, 1020}};
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const auto want = RefTables(bad[s], true);
    for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(Page(m, 1023 - w / 2, w % 2, s), want[w]) << w;
    EXPECT_EQ(Phys(m, 1023, s), top[s][0]);
    EXPECT_EQ(Phys(m, 1022, s), top[s][1]);
  }
  BadBlockMgr::DATA_MODE_E mode;
  host_.image.assign(kP * 64, 0x11);
  PageData(m, 1022, 2, &mode, 1022);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  m->DeleteObj();
}

// More bad blocks in a partition than its reserve: the socket fails with
// the partition's line, its data stays inside the partition (blocks pushed
// past the end get no place), and the host's 0 fails the job.
TEST_F(SgBbtMpf, ShortPartitionFailsItsSocketAndStaysInside) {
  Parts({{0, 99, 90}, {100, 199, 80}});
  Job j;
  j.badMax = 40;
  BadBlockMgr* m = Build(kSgMpf, j);
  std::vector<uint32_t> eleven;
  for (uint32_t b = 10; b < 21; ++b) eleven.push_back(b);
  const PerDut bad = {{}, eleven, {}, {}};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  EXPECT_EQ(host_.failReports[0].address, 0u);
  bool said = false;
  for (const auto& l : host_.evtLog) said |= l == "Not enough blocks in partition 0 on DUT3 \n";
  EXPECT_TRUE(said);
  scope_.SetActiveDuts(0xD);  // the host dropped the socket
  EXPECT_EQ(Phys(m, 88, 1), 99u);
  EXPECT_EQ(Phys(m, 89, 1), kUnused);  // not block 100 of the next partition
  EXPECT_EQ(Phys(m, 100, 1), 100u);
  // The other sockets keep their tables.
  EXPECT_EQ(Page(m, 1023, 0, 0), RefTables({}, true)[0]);
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, bad, 1024), 0);
  m->DeleteObj();
}

// Bad blocks that push a socket's last data up to its second highest good
// block: that socket fails rather than lose data pages to the table.
TEST_F(SgBbtMpf, SocketWhoseDataReachesTheTableBlocksFails) {
  Parts({{900, 1023, 100}});
  Job j;
  j.badMax = 40;
  BadBlockMgr* m = Build(kSgMpf, j);
  std::vector<uint32_t> near, over;
  for (uint32_t b = 995; b <= 1016; ++b) near.push_back(b);
  over = near;
  over.push_back(1018);
  const PerDut bad = {near, over, {}, {}};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  scope_.SetActiveDuts(0xD);
  EXPECT_EQ(Phys(m, 1022, 1), kUnused);
  EXPECT_EQ(Phys(m, 999, 0), 1021u);
  EXPECT_EQ(Phys(m, 1022, 0), 1022u);
  EXPECT_EQ(Page(m, 1023, 1, 0), RefTables(near, true)[1]);
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, bad, 1024), 0);
  m->DeleteObj();
}

TEST_F(SgBbtMpf, RefusedPartitionTables) {
  struct Case {
    std::vector<mpfrig::Part> parts;
    const char* what;
  } cases[] = {
      {{{0, 1025, 10}}, "Partition End Address exceeds device size."},
      {{{0, 1024, 10}}, "Partition End Address exceeds device size."},  // End = N
      {{{0, 99, 10}, {50, 199, 10}}, "overlap"},
      {{{0, 99, 101}}, "do not fit"},
      {{{1000, 1023, 23}}, "BBT blocks"},   // data on logical 1022
      {{{1020, 1010, 0}}, "below the partition's start"},
  };
  for (const Case& c : cases) {
    Parts(c.parts);
    const HostError e = Raised([&] { Build(kSgMpf, Job{}); });
    EXPECT_EQ(e.code, 553u) << c.what;
    EXPECT_NE(std::string(e.msg).find(c.what), std::string::npos) << e.msg;
  }
  Parts({{0, 99, 90}});
  host_.settings.erase("QMP Partition 7 Attribute");
  const HostError e = Raised([&] { Build(kSgMpf, Job{}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("QMP Partition 7 Attribute"), std::string::npos) << e.msg;
  Parts({{0, 99, 90}});
  host_.workSpace.assign(0x83FF, 0);
  EXPECT_EQ(Raised([&] { Build(kSgMpf, Job{}); }).code, 545u);
  Job big;
  big.devBlocks = 8196;
  host_.workSpace.assign(0x8400, 0);
  EXPECT_EQ(Raised([&] { Build(kSgMpf, big); }).code, 553u);
}

// Two partitions over a window of the device's first 12 blocks, then the
// two table blocks; the expected devices built from the partitions and the
// table layout.

// Two partitions over the device's first 12 blocks and the rest.
void SgMpfSettings(Rig& rig, const std::vector<mpfrig::Part>& parts) {
  for (const auto& kv : mpfrig::QmpSettings(parts, 16, 1)) rig.Set(kv.first, kv.second);
  for (uint32_t i = 1; i <= 16; ++i) rig.Set("QMP Partition " + std::to_string(i) + " Attribute", 0L);
}
const std::vector<mpfrig::Part> kJobParts = {{0, 9, 3}, {10, 1023, 2}};

TEST(SgBbtMpfJob, EverySocketEndsWithItsPartitionsAndBothCopies) {
  Rig rig(sim::engines::kStandard);
  RunSgJob(rig, {int(kSgMpf), 12, {{}, {1, 2}, {1023}, {10, 1022}},
                 [](Rig& r) {
                   r.Set("Hardware ECC", 0L);
                   SgMpfSettings(r, kJobParts);
                 },
                 [](const std::set<uint32_t>& b) { return mpfrig::PartitionPlacement(kJobParts, b); }, V1Tables});
}

SCHEME_CONFORMANCE_WAIVER(kSgMpf, scheme_examples::Promise::ReadBack,
                          "pages 0 and 1 of the two highest good blocks hold the socket's BBT copies");


// ---- "Skip SG BBT MPF V2" and "Skip SG BBT MPF V2 2PBBT" ----

constexpr uint32_t kV2 = 0x110;
constexpr uint32_t kV2Two = 0x12F;

// The version-2 pages of a socket (H0, M0, H1, M1) as the device holds
// them: header with 64 zero bytes and size word N / 4, map as version 1,
// then each kilobyte followed by its BCH-18 parity.
// The parity comes from the code's definition, not the module's encoder; the
// slow model's answers are kept, as the same kilobytes recur in every test.
std::vector<std::vector<uint8_t>> V2Tables(const std::vector<uint32_t>& bad, uint32_t n = 1024) {
  static std::map<std::vector<uint8_t>, std::vector<uint8_t>> parity;
  auto pages = RefTables(bad, false, 64, n / 4);
  for (auto& pg : pages) {
    std::vector<uint8_t> dev(kP);
    for (uint32_t k = 0; k < 2; ++k) {
      const std::vector<uint8_t> kb(pg.begin() + 1024 * k, pg.begin() + 1024 * (k + 1));
      auto it = parity.find(kb);
      if (it == parity.end()) it = parity.emplace(kb, bch18ref::SlowParity(bch18ref::Generator(), kb.data())).first;
      std::copy(kb.begin(), kb.end(), dev.begin() + 1056 * k);
      std::copy(it->second.begin(), it->second.end(), dev.begin() + 1056 * k + 1024);
    }
    pg = dev;
  }
  return pages;
}

class SgBbtV2 : public SgBbtMpf {
 protected:
  // One read-back scan as StdNand drives it over the socket's device pages
  // (index: H of 1023, M of 1023, H of 1022, M of 1022; empty = erased);
  // returns BB_GetBadBlockInfo's answer and the scan table.
  int Scan(BadBlockMgr* m, const std::vector<std::vector<std::vector<uint8_t>>>& dev, std::vector<uint8_t>* scan) {
    host_.evtLog.clear();
    host_.failReports.clear();
    EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    m->BB_InitialHandleBBMark();
    std::vector<uint16_t> words[4];
    for (int index = 0; index < m->BB_TableGetNumPages(); ++index) {
      int block = -1, page = -1;
      EXPECT_EQ(m->BB_TableQueryPage(index, block, page), 1);
      EXPECT_EQ(block, 1023 - index / 2);
      EXPECT_EQ(page, index % 2);
      uint16_t* ptr[4];
      for (int s = 0; s < 4; ++s) {
        words[s].assign(kP, 0xFFFF);  // an erased x8 page: the high halves too
        const auto& pg = dev[s][index];
        for (size_t w = 0; w < pg.size(); ++w) words[s][w] = uint16_t(0xFF00 | pg[w]);
        ptr[s] = words[s].data();
      }
      if (!m->BB_TableAnalyzeResult(index, ptr)) break;
    }
    int block = 0, page = 0;
    EXPECT_EQ(m->BB_TableQueryPage(4, block, page), 0);
    scan->assign(1024, 0);
    return m->BB_GetBadBlockInfo(scan->data());
  }
  // The device pages a socket reads back: its tables from `top`, the other
  // table block of the pair below, or nothing.
  static std::vector<std::vector<uint8_t>> Device(const std::vector<uint32_t>& bad, int top) {
    std::vector<std::vector<uint8_t>> d(4);
    if (top < 0) return d;
    const auto t = V2Tables(bad);
    if (top == 1023) return t;
    d[2] = t[0], d[3] = t[1];  // copy 0 in block 1022
    return d;
  }
};

TEST_F(SgBbtV2, SelectionAndTablesOfBothVariants) {
  for (uint32_t id : {kV2, kV2Two}) {
    SCOPED_TRACE(id);
    host_.settings.erase("Hardware ECC");  // not a setting of version 2
    Parts({{0, 99, 90}, {100, 199, 80}});
    for (uint32_t b = 0; b < 1024; ++b) host_.BlockEnableSet(1, b, 1);
    BadBlockMgr* m = Build(id, Job{});
    EXPECT_EQ(m->GetBadBlockMarkOffset(), 48u);
    for (uint32_t b = 0; b < 1024; ++b)
      EXPECT_EQ(host_.BlockEnabled(1, b), b < 90 || (b >= 100 && b < 180) || b >= 1022) << b;
    const PerDut bad = {{0, 5}, {1023}, {}, {1021, 1022}};
    ASSERT_EQ(PowerUp(m, bad, 1024), 0);
    const uint32_t top[4] = {1023, 1022, 1023, 1023};
    host_.image.assign(kP * 64, 0x11);
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const auto want = V2Tables(bad[s]);
      for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(Page(m, 1023 - w / 2, w % 2, s), want[w]) << w;
      EXPECT_EQ(Phys(m, 1023, s), top[s]);
      // Pages 2 and 3 repeat the copy, or are the image's.
      for (uint32_t pg = 2; pg < 4; ++pg) {
        BadBlockMgr::DATA_MODE_E mode;
        auto d = PageData(m, 1022, pg, &mode, 1022);
        if (id == kV2) {
          ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
          EXPECT_EQ(std::vector<uint8_t>(d[s], d[s] + kP), want[2 + pg % 2]);
        } else {
          EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        }
      }
    }
    // Header: size word 256; bad 0 and 5 in map bytes 0 and 1.
    const auto h = Page(m, 1023, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 12, h.begin() + 20), (std::vector<uint8_t>{0, 1, 0, 0, 2, 0, 0, 0}));
    const auto m0 = Page(m, 1023, 1, 0);
    EXPECT_EQ(m0[0], 0xFC);
    EXPECT_EQ(m0[1], 0xF3);
    m->DeleteObj();
  }
}

// The read-back verdicts: fresh devices alone, a fresh device among
// reprogrammed ones, a copy 0 moved down by a bad block, entries the scan
// must not take over, and a second scan that does not keep the first one's
// tables.
TEST_F(SgBbtV2, ReadBackVerdicts) {
  Parts({{0, 99, 90}});
  BadBlockMgr* m = Build(kV2, Job{});
  std::vector<uint8_t> scan;
  std::vector<std::vector<std::vector<uint8_t>>> dev(4, Device({}, -1));
  EXPECT_EQ(Scan(m, dev, &scan), 0);
  EXPECT_TRUE(host_.failReports.empty());

  // DUT 3 reprogrammed (copy 0 in 1023, its table listing 1023 itself,
  // which is not believed), DUT 0 reprogrammed with copy 0 in 1022 below its
  // bad 1023, DUT 2 fresh, DUT 1 with a map but no header.
  dev[3] = Device({7, 300, 1023}, 1023);
  dev[0] = Device({2, 1023}, 1022);
  dev[1] = Device({9}, 1023);
  dev[1][0].assign(kP, 0xFF);
  dev[1][2].assign(kP, 0xFF);
  ASSERT_EQ(Scan(m, dev, &scan), 1);
  EXPECT_EQ(scan[7], 0x08);
  EXPECT_EQ(scan[300], 0x08);
  EXPECT_EQ(scan[2], 0x01);
  EXPECT_EQ(scan[9], 0x00);
  EXPECT_EQ(scan[1022], 0x00);
  EXPECT_EQ(scan[1023], 0x01);
  ASSERT_EQ(host_.failReports.size(), 2u);
  for (const auto& f : host_.failReports) {
    EXPECT_TRUE(f.dutMask == 0x02 || f.dutMask == 0x04) << f.dutMask;
    EXPECT_EQ(f.address, 0x4242u);
    EXPECT_EQ(f.data, 1u);
  }
  // The last table taken was read at index 3 (DUT 0's copy in 1022).
  EXPECT_EQ(host_.evtLog.back(), "Fresh and Reprogram devices are mixed 3");

  // Any copy number, size or count is taken; 01 and 10 read as good.
  dev.assign(4, Device({}, -1));
  dev[2] = Device({4}, 1023);
  dev[2][0][8] = 7, dev[2][0][12] = 0x55, dev[2][0][16] = 0x99;
  dev[2][1][1] = 0x9B;  // blocks 4..7: 11, 10, 01, 10
  for (int s = 0; s < 4; ++s) dev[s] = s == 2 ? dev[2] : Device({}, 1023);
  ASSERT_EQ(Scan(m, dev, &scan), 1);
  EXPECT_TRUE(host_.failReports.empty());
  for (uint32_t b = 0; b < 1024; ++b) EXPECT_EQ(scan[b], 0) << b;

  // The next scan reads every device again: DUT 1, now fresh, is failed.
  dev[1] = Device({}, -1);
  ASSERT_EQ(Scan(m, dev, &scan), 1);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  EXPECT_EQ(host_.evtLog.back(), "Fresh and Reprogram devices are mixed 1");

  // The host's 0 to that failure fails the power-up.
  host_.failAnswer = 0;
  ASSERT_EQ(Scan(m, dev, &scan), 1);
  EXPECT_NE(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  host_.failAnswer = 1;
  EXPECT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  m->DeleteObj();
}

TEST_F(SgBbtV2, RefusedDevicesAndPartitionTables) {
  Parts({{0, 99, 90}});
  Job big;
  big.devBlocks = 8196;
  HostError e = Raised([&] { Build(kV2, big); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("Current only support BBT 1 page,Device block is 8196, page main area size is 2048"),
            std::string::npos)
      << e.msg;
  EXPECT_FALSE(host_.evtLog.empty());
  // A map past the first kilobyte would run into its parity on the device.
  big.devBlocks = 4100;
  EXPECT_EQ(Raised([&] { Build(kV2, big); }).code, 553u);
  Job small;
  small.pageSize = 1024;
  EXPECT_EQ(Raised([&] { Build(kV2Two, small); }).code, 553u);
  // The gap selection needs ascending partitions.
  for (const auto& parts : std::vector<std::vector<mpfrig::Part>>{{{100, 199, 10}, {0, 99, 10}},
                                                                  {{0, 99, 10}, {50, 199, 10}},
                                                                  {{kUnused, kUnused, 0}, {0, 99, 10}}}) {
    Parts(parts);
    if (parts[0].start == kUnused) {
      host_.settings["QMP Partition 1 Start"] = kUnused;
      host_.settings["QMP Partition 1 End"] = kUnused;
    }
    EXPECT_EQ(Raised([&] { Build(kV2, Job{}); }).code, 553u);
  }
  // No host memory for the scan table (553, as this family's memory
  // errors go), or for the maps (545).
  Parts({{0, 99, 90}});
  for (auto [left, code] : {std::pair<int, uint32_t>{0, 553}, {2, 545}}) {
    host_.allocsLeft = left;
    EXPECT_EQ(Raised([&] { Build(kV2, Job{}); }).code, code) << left;
  }
  host_.allocsLeft = -1;
  host_.workSpace.assign(0x83FF, 0);
  e = Raised([&] { Build(kV2, Job{}); });
  EXPECT_EQ(e.code, 545u);
  EXPECT_EQ(std::string(e.msg), "Work Space not large enough, check Database !!!");
}

// Whole jobs on the simulated programmer, then the next power-up of the
// same devices with "bad block detection" 2: each device's bad blocks come
// from its table (one edited to list block 1), and a device whose tables
// were erased fails its socket among the reprogrammed ones.
class SgBbtV2Job : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SgBbtV2Job, TablesWrittenAndReadBackAtTheNextPowerUp) {
  const uint32_t id = GetParam();
  Rig rig(sim::engines::kStandard);
  RunSgJob(rig, {int(id), 12, {{}, {1, 2}, {1023}, {10, 1022}},
                 [](Rig& r) {
                   SgMpfSettings(r, kJobParts);
                   r.Set("Check BB Marker In DataFile", 0L);
                 },
                 [](const std::set<uint32_t>& b) { return mpfrig::PartitionPlacement(kJobParts, b); },
                 [](const std::vector<uint32_t>& bad) { return V2Tables(bad); }, id == kV2 ? 4u : 2u});
  if (HasFatalFailure()) return;
  rig.Set("bad block detection", 2);
  const auto img = SgImage(12);
  rig.Image(img);
  sim::JobResult jr = RunWindow(rig, VerifyJob(), 0, 12);
  EXPECT_TRUE(jr.pass) << Describe(jr);
  // Socket 1's copy 0 now lists block 1 bad; socket 3's tables erased.
  std::vector<uint8_t> page(kPage);
  rig.Socket(1).PageGet(1023, 1, page.data());
  page[0] &= 0xF3;
  rig.Socket(1).PageSet(1023, 1, page.data());
  rig.Socket(3).BlockEraseRaw(1022);
  rig.Socket(3).BlockEraseRaw(1021);
  jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp}, 0, 12);
  for (const auto& k : jr.sockets) EXPECT_EQ(k.pass, k.socket != 3) << k.socket;
  uint32_t phys[4] = {};
  StdNandProbe::Scheme(*rig.Alg())->BlockNumTranslate(1, phys);
  EXPECT_EQ(phys[3], 2u);  // socket 1
  EXPECT_EQ(phys[2], 3u);  // socket 2: 1 and 2 from its table
  sim::FailReport f;
  ASSERT_TRUE(rig.FirstFailure(3, &f));
  EXPECT_EQ(f.address, 0x4242u);
  bool said = false;
  for (const auto& line : rig.Host().EventLog()) said |= line.find("Fresh and Reprogram devices are mixed") == 0;
  EXPECT_TRUE(said);
}

INSTANTIATE_TEST_SUITE_P(Variants, SgBbtV2Job, ::testing::Values(kV2, kV2Two),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return std::string(i.param == kV2 ? "FourPages" : "TwoPages");
                         });

// The example job with its devices saved, then a second power-up from the
// saved devices that takes their bad blocks from the tables.
TEST(SgBbtV2Progsim, SavedDevicesPowerUpFromTheirTables) {
  SKIP_WITHOUT_PROGSIM();
  // Four whole devices (some 530 MB): a directory of this run's own,
  // removed at the end, so that runs side by side do not share one.
  const ScratchDir scratch("sg_bbt_v2");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string& dir = scratch.Path();
  const std::string job = std::string("--scheme 0x110 --settings ") + LM_SOURCE_DIR +
                          "/examples/schemes/0x110.settings --factory-mark-offset 48 --full-image --bad-blocks 2:1,1023 "
                          "--bad-blocks 3:1022";
  int status = -1;
  std::string out = progsimrun::Run(job + " --dump " + dir, &status);
  ASSERT_EQ(status, 0) << out;
  out = progsimrun::Run(job + " --load " + dir + " --set \"bad block detection=2\"", &status);
  ASSERT_EQ(status, 0) << out;
  // The top blocks listed bad in a table stay bad; the tables' own blocks
  // are not taken for bad ones.
  for (const char* line : {"socket 1: ID 01 A1 00 15, bad blocks: none\n", "socket 2: ID 01 A1 00 15, bad blocks: 1, 1023\n",
                           "socket 3: ID 01 A1 00 15, bad blocks: 1022\n", "socket 1: PASS", "socket 2: PASS",
                           "socket 3: PASS", "socket 4: PASS"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Fresh and Reprogram"), std::string::npos) << out;
}

// The per-socket table pages cannot come through a Zephyr-Feed stream: each
// example job still passes on a programmer that offers one.
TEST(SgBbtProgsim, ExampleJobsPassOnAZephyrFeedStream) {
  SKIP_WITHOUT_PROGSIM();
  // "Skip_SG_BBT" places the device less its reserve: its image stops there.
  for (const char* id : {"0xe3", "0xf4", "0x110", "0x12f"}) {
    SCOPED_TRACE(id);
    int status = -1;
    const std::string image = std::string(id) == "0xe3" ? " --blocks 1004" : " --full-image";
    const std::string out = progsimrun::Run(std::string("--scheme ") + id + " --settings " + LM_SOURCE_DIR +
                                                "/examples/schemes/" + id + ".settings --factory-mark-offset 48" +
                                                image + " --engine zf --stream",
                                            &status);
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {"socket 1: PASS", "socket 2: PASS", "socket 3: PASS", "socket 4: PASS"})
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

SCHEME_CONFORMANCE_WAIVER(kV2, scheme_examples::Promise::ReadBack,
                          "pages 0 to 3 of the two highest good blocks hold the socket's BBT copies");
SCHEME_CONFORMANCE_WAIVER(kV2Two, scheme_examples::Promise::ReadBack,
                          "pages 0 and 1 of the two highest good blocks hold the socket's BBT copies");

}  // namespace
