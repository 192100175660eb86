// "Skip_iMX51_2Kpage": the table pages through the fake host against pages
// built here (with the bit-serial BCH model), read back the way the Linux
// MTD flash bad-block table is read, the byte-address partition settings,
// the refusals, and a whole job on the simulated programmer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imx51_bch_ref.h"
#include "scheme_unit.h"
#include "sim/stream_host.h"
#include "skip_job_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kId = 0xC5;
constexpr uint32_t kP = 2112;
constexpr uint32_t kBlockMain = 64 * 2048;  // main-area bytes of a block

// A socket's table page from the layout: stream bytes 0..511 (block b's
// pair in bits 2(b mod 4), byte b div 4, 00 bad), "Bbt0"/"1tbB" 01 FF FF FF
// at 512, BCH-4 of 0..519 at 520..527, 0xFF elsewhere.
Bytes RefTable(const std::vector<uint32_t>& bad, bool mirror) {
  Bytes p(kP, 0xFF);
  for (uint32_t b : bad) p[b / 4] &= uint8_t(~(3u << (2 * (b % 4))));
  const char* sig = mirror ? "1tbB" : "Bbt0";
  std::memcpy(&p[512], sig, 4);
  p[516] = 0x01;
  const Bytes code = imx51ref::Code(4, Bytes(p.begin(), p.begin() + 520));
  std::copy(code.begin(), code.end(), p.begin() + 520);
  return p;
}

// The table read as the Linux MTD flash-based bad-block table reads one:
// pattern and version after it, two bits a block from the least significant
// pair of each byte, 11 good, 00 factory-bad, 01/10 worn (also bad there).
struct MtdRead {
  bool pattern = false;
  uint8_t version = 0;
  std::set<uint32_t> bad;
  bool onlyGoodOrFactoryBad = true;
};
MtdRead ReadAsMtd(const Bytes& page, bool mirror, uint32_t blocks) {
  static const uint8_t kBbt[] = {'B', 'b', 't', '0'}, kMirror[] = {'1', 't', 'b', 'B'};
  MtdRead r;
  r.pattern = std::memcmp(&page[512], mirror ? kMirror : kBbt, 4) == 0;
  r.version = page[516];
  for (uint32_t b = 0; b < blocks; ++b) {
    const unsigned v = (page[b >> 2] >> ((b & 3) * 2)) & 3;
    if (v == 3) continue;
    r.bad.insert(b);
    if (v != 0) r.onlyGoodOrFactoryBad = false;
  }
  return r;
}

class Imx51Tables : public SchemeTest {
 protected:
  Imx51Tables() { Partitions({{0, 0x3FFFFF, 0x20001}, {0x400000, 0x7FFFFFF, 0x60000}}); }
  struct Part {
    uint32_t start, end, length;
  };
  void Partitions(const std::vector<Part>& parts) {
    for (uint32_t i = 1; i <= 17; ++i)
      for (const char* f : {" Start", " End", " Length"}) host_.settings.erase("SMP Partition " + std::to_string(i) + f);
    host_.settings["SMP Partition Number"] = uint32_t(parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string n = "SMP Partition " + std::to_string(i + 1);
      host_.settings[n + " Start"] = parts[i].start;
      host_.settings[n + " End"] = parts[i].end;
      host_.settings[n + " Length"] = parts[i].length;
    }
  }
  Bytes Page(BadBlockMgr* m, uint32_t block, int dut) {
    BadBlockMgr::DATA_MODE_E mode;
    auto d = PageData(m, block, 0, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    return d[dut] ? Bytes(d[dut], d[dut] + kP) : Bytes();
  }
  uint32_t Phys(BadBlockMgr* m, uint32_t logical, int dut) {
    uint32_t phys[4];
    m->BlockNumTranslate(logical, phys);
    return phys[dut];
  }
};

TEST_F(Imx51Tables, EachSocketsTablesAsPage0OfTheLastTwoBlocks) {
  BadBlockMgr* m = Build(kId, Job{});
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 0u);
  // Before any bad block is known: signature, version and the erased code.
  const Bytes clean[2] = {RefTable({}, false), RefTable({}, true)};
  EXPECT_EQ(Page(m, 1023, 0), clean[0]);
  EXPECT_EQ(Bytes(clean[0].begin() + 520, clean[0].begin() + 528),
            Bytes({0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}));
  EXPECT_EQ(Bytes(clean[1].begin() + 520, clean[1].begin() + 528),
            Bytes({0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F}));
  const PerDut bad = {{2}, {4, 5, 6, 7}, {}, {1, 999, 1000}};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const Bytes main = Page(m, 1023, s), mirror = Page(m, 1022, s);
    EXPECT_EQ(main, RefTable(bad[s], false));
    EXPECT_EQ(mirror, RefTable(bad[s], true));
    EXPECT_EQ(Phys(m, 1023, s), 1023u);
    EXPECT_EQ(Phys(m, 1022, s), 1022u);
    for (int copy = 0; copy < 2; ++copy) {
      const MtdRead r = ReadAsMtd(copy ? mirror : main, copy == 1, 1024);
      EXPECT_TRUE(r.pattern);
      EXPECT_EQ(r.version, 1);
      EXPECT_TRUE(r.onlyGoodOrFactoryBad);
      EXPECT_EQ(r.bad, std::set<uint32_t>(bad[s].begin(), bad[s].end()));
    }
  }
  EXPECT_EQ(Page(m, 1023, 0)[0], 0xCF);
  EXPECT_EQ(Page(m, 1022, 1)[1], 0x00);
  EXPECT_EQ(Page(m, 1023, 2), clean[0]);
  // Plain skip over the whole device, partitions or not.
  EXPECT_EQ(Phys(m, 2, 0), 3u);
  EXPECT_EQ(Phys(m, 4, 1), 8u);
  EXPECT_EQ(Phys(m, 998, 3), 1001u);
  // The other pages of the table blocks are the image's.
  host_.image.assign(kP * 64, 0x11);
  BadBlockMgr::DATA_MODE_E mode;
  EXPECT_EQ(PageData(m, 1023, 1, &mode, 1023)[0], host_.image.data() + kP);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  // A second power-up with fewer bad blocks: the earlier entries are gone.
  ASSERT_EQ(PowerUp(m, {{}, {5}, {}, {}}, 1024), 0);
  EXPECT_EQ(Page(m, 1023, 0), clean[0]);
  EXPECT_EQ(Page(m, 1022, 1), RefTable({5}, true));
  EXPECT_EQ(Phys(m, 2, 0), 2u);
  m->DeleteObj();
}

// Byte addresses to blocks; data on, reserves off, the tail off but the
// two table blocks, which stay on inside a reserve too; the logical blocks
// above the skip's range are never programmed.
TEST_F(Imx51Tables, PartitionSelection) {
  const struct {
    std::vector<Part> parts;
    std::vector<uint32_t> on, off;
  } cases[] = {
      {{{0, 0x3FFFFF, 0x20001}}, {0, 1, 1022, 1023}, {2, 31, 32, 500, 1003, 1004, 1021}},
      {{{0, 0x3FFFFF, 0x20001}, {0x400000, 0x7FFFFFF, 0x60000}}, {0, 1, 32, 34, 1022, 1023}, {2, 31, 35, 1021}},
      // The host's own selection between partitions is kept.
      {{{0, 0x1FFFF, 0x20000}, {0x100000, 0x13FFFF, 0x1}}, {0, 3, 8, 1022, 1023}, {9, 10, 1021}},
  };
  for (const auto& c : cases) {
    for (uint32_t b = 0; b < 1024; ++b) host_.BlockEnableSet(1, b, 1);
    Partitions(c.parts);
    BadBlockMgr* m = Build(kId, Job{});
    for (uint32_t b : c.on) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
    for (uint32_t b : c.off) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
    m->DeleteObj();
  }
}

TEST_F(Imx51Tables, RefusedSettingsAndGeometries) {
  const struct {
    const char* what;
    std::vector<Part> parts;
    Job job;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"no partitions", {}, Job{}, 553, "SMP Partition Number 0"},
      {"End past the device", {{0, 0x8000000 + 0x1FFFF, 0x20000}}, Job{}, 553, "exceeds device size"},
      {"End 0xFFFFFFFF", {{0, 0xFFFFFFFF, 0x20000}}, Job{}, 553, "exceeds device size"},
      {"End before the first block", {{0x40000, 0x3FFFF, 0}}, Job{}, 553, "lies before"},
      {"rounded Length over the size", {{0, 0x3FFFF, 0x40001}}, Job{}, 553, "exceeds its 2 blocks"},
      {"data where the skip cannot place it", {{0, 0x7FFFFFF, 1004 * kBlockMain + 1}}, Job{}, 553, "below 1004"},
      {"4096-byte pages", {{0, 0x3FFFFF, 0x20000}}, Job{1024, 1024, 20, 4096, 128}, 40, ""},
      {"more than 2048 blocks", {{0, 0x3FFFFF, 0x20000}}, Job{4096, 4096, 80, 2048, 64}, 553, "4096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Partitions(c.parts);
    const HostError e = Raised([&] { Build(kId, c.job); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_NE(std::string(e.msg).find(c.text), std::string::npos) << e.msg;
  }
  Partitions({{0, 0x3FFFFF, 0x20000}});
  host_.settings["SMP Partition Number"] = 17;
  EXPECT_EQ(Raised([&] { Build(kId, Job{}); }).code, 553u);
  host_.settings["SMP Partition Number"] = 1;
  host_.settings.erase("SMP Partition 1 Length");
  HostError e = Raised([&] { Build(kId, Job{}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("Missing parameter: SMP Partition 1 Length"), std::string::npos) << e.msg;
  // Data reaching the table blocks themselves is the job's to give.
  Partitions({{0x7FC0000, 0x7FFFFFF, 0x40000}});
  Build(kId, Job{})->DeleteObj();
  host_.settings["Bad Block Marker Offset"] = 64;
  EXPECT_EQ(Raised([&] { Build(kId, Job{}); }).code, 553u);
  host_.settings["Bad Block Marker Offset"] = 5;
  BadBlockMgr* m = Build(kId, Job{});
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 5u);
  m->DeleteObj();
}

// A bad table block fails its socket; so does data the skip would push
// onto a table block, but only where the job has data in that block.
TEST_F(Imx51Tables, SocketsWithoutRoomForTheirTablesFail) {
  Partitions({{0, 0x7FFFFFF, 1004 * kBlockMain}});
  BadBlockMgr* m = Build(kId, Job{});
  PerDut bad = {{1022}, {}, {}, {1023}};
  for (uint32_t b = 100; b < 119; ++b) bad[2].push_back(b);  // 19: logical 1003 reaches block 1022
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  ASSERT_EQ(host_.failReports.size(), 3u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x01);
  EXPECT_EQ(host_.failReports[1].dutMask, 0x04);
  EXPECT_EQ(host_.failReports[2].dutMask, 0x08);
  EXPECT_NE(host_.evtLog[0].find("Bad block table block 1022 is bad on DUT4"), std::string::npos) << host_.evtLog[0];
  EXPECT_NE(host_.evtLog[1].find("logical block 1003 on DUT2"), std::string::npos) << host_.evtLog[1];
  // No address outside the device, even for the failed sockets.
  for (uint32_t l = 0; l < 1024; ++l)
    for (int s = 0; s < 4; ++s) ASSERT_LT(Phys(m, l, s), 1024u) << l;
  EXPECT_EQ(Page(m, 1023, 1), RefTable({}, false));
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, bad, 1024), 0);
  m->DeleteObj();
  // Without data in logical 1003 the crowded socket passes.
  Partitions({{0, 0x7FFFFFF, 1003 * kBlockMain}});
  host_.failAnswer = 1;
  m = Build(kId, Job{});
  ASSERT_EQ(PowerUp(m, {{}, {}, bad[2], {}}, 1024), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(Phys(m, 1002, 2), 1021u);
  m->DeleteObj();
}

// ---- whole job ----

using namespace skiprig;

// On each road: CPU-driven, FPGA-assisted and, with the Zephyr-Feed
// engine, the job as its example sets it ("Disable Zephyr-Feed": the stream
// cannot carry the per-socket table pages).
class Imx51TablesJob : public ::testing::TestWithParam<int> {};

TEST_P(Imx51TablesJob, EverySocketEndsWithImageAndBothTables) {
  const std::vector<std::vector<uint32_t>> bad = {{}, {1, 2}, {4, 40}, {0x3FD}};  // sockets 1-4
  const sim::EngineId engines[] = {sim::engines::kStandard, sim::engines::kAccelerated, sim::engines::kZephyrFeed};
  bDisable_ZF = false;
  Rig rig(engines[GetParam()]);
  std::unique_ptr<sim::StreamHost> stream;
  if (GetParam() == 2) stream = std::make_unique<sim::StreamHost>(rig.Host(), rig.Board());
  auto run = [&](const Steps& steps, uint32_t start, uint32_t blocks) {
    sim::JobSpec spec;
    spec.steps = steps;
    spec.windowStartBlock = start;
    spec.windowBlocks = blocks;
    if (GetParam() == 2) spec.pagingType = 4;
    return sim::RunJob(rig.Prog(), spec);
  };
  rig.Start();
  rig.Scheme(int(kId));
  if (GetParam() == 2) rig.Set("Disable Zephyr-Feed", 1L);
  // Partition 1: blocks 0..3, 3 blocks of data; partition 2: blocks 4..991,
  // one block of data.
  rig.Set("SMP Partition Number", 2L);
  rig.Set("SMP Partition 1 Start", 0L);
  rig.Set("SMP Partition 1 End", long(4 * kBlockMain - 1));
  rig.Set("SMP Partition 1 Length", long(2 * kBlockMain + 1));
  rig.Set("SMP Partition 2 Start", long(4 * kBlockMain));
  rig.Set("SMP Partition 2 End", long(992 * kBlockMain - 1));
  rig.Set("SMP Partition 2 Length", long(kBlockMain));
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : bad[s - 1]) rig.FactoryBad(s, {b});
  const uint32_t head = 6;
  // Logical 0..5, then logical 1022 and 1023 as image blocks 6 and 7. The
  // image ends before the tables: they are written at the first pass, their
  // other pages blank, and the window over them writes nothing again.
  auto img = MakeImage(head + 2, kId);
  std::fill(img.begin() + head * kBlock, img.end(), 0xFF);
  rig.Image(Bytes(img.begin(), img.begin() + head * kBlock));
  sim::JobResult jr =
      run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify}, 0, head);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  rig.Image(Bytes(img.begin() + head * kBlock, img.end()));
  jr = run({sim::Step::Program, sim::Step::Verify, sim::Step::PowerDown}, 1022, 2);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << "socket " << s);
    const std::set<uint32_t> b(bad[s - 1].begin(), bad[s - 1].end());
    Expectation e;
    e.image = &img;
    e.bad = b;
    // The global skip; logical 3 and 5 carry no data.
    Placement all = GoodBlocksFrom(b, 0, 0, head);
    for (const auto& pl : all)
      if (pl.second != 3 && pl.second != 5) e.placement[pl.first] = pl.second;
    e.placement[1022] = head;
    e.placement[1023] = head + 1;
    e.pages[{head, 0}] = store.Add(RefTable(bad[s - 1], true));
    e.pages[{head + 1, 0}] = store.Add(RefTable(bad[s - 1], false));
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
  bDisable_ZF = false;
}
INSTANTIATE_TEST_SUITE_P(Roads, Imx51TablesJob, ::testing::Values(0, 1, 2));

}  // namespace
