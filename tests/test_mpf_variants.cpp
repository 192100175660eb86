// The partition variants on the QMP-16 and v2.1 bases and the Palm scheme:
// whole jobs on the simulated programmer checked against layouts computed
// here (placement, left-out pages, zero-filled bad blocks, sockets without a
// place for a block), each scheme's socket failures, refused settings and
// mark arrays, and the main-area mark detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mpf_rig.h"
#include "scheme_examples.h"

namespace {

using namespace mpfrig;

constexpr uint32_t U = 0xFFFFFFFFu;

// The conformance example of 0xB6 leaves the image block of a bad block in
// partition 0 out on that socket, as the target expects.
SCHEME_CONFORMANCE_WAIVER(0xB6, scheme_examples::Promise::Outcome,
                          "a bad block in partition 0 keeps its image block off that socket: partition 0 is copied block "
                          "for block, the target finds it at fixed blocks");
SCHEME_CONFORMANCE_WAIVER(0xB6, scheme_examples::Promise::ReadBack,
                          "a bad block in partition 0 keeps its image block off that socket, so it cannot be read back");

// Logical blocks first .. first + count - 1 (image blocks + offset) on the
// good blocks from `from` on, none past `last` (those are left out).
void SkipPlace(Placement& pl, const std::set<uint32_t>& bad, uint32_t first, uint32_t count, uint32_t from,
               uint32_t last, uint32_t offset = 0) {
  uint32_t phys = from;
  for (uint32_t i = 0; i < count; ++i, ++phys) {
    while (bad.count(phys)) ++phys;
    if (phys > last) return;
    pl[phys] = offset + first + i;
  }
}

struct VariantJob {
  const char* what;
  int scheme;
  Settings settings;
  uint32_t imageBlocks;
  std::map<int, std::set<uint32_t>> bad;
  std::function<Placement(const std::set<uint32_t>&)> place;
  // Pages the scheme leaves erased or fills itself, per socket.
  std::function<void(int socket, const Placement&, Expectation&)> pages = nullptr;
  std::function<void(std::vector<uint8_t>&)> image = nullptr;
  // Further checks of one socket's device.
  std::function<void(const sim::NandDevice&, const Placement&)> check = nullptr;
  // Spare bytes besides byte 0 that carry the factory mark (pages 0 and 1),
  // where the scheme's mark array asks for all of them.
  std::vector<uint32_t> markBytes = {};
  // The mark pages of the bad blocks filled with zeros.
  bool zeroFill = false;
};

const std::vector<Part> kQmp = {{2, 11, 7}, {14, 25, 9}, {26, 31, 3}};
const std::map<int, std::set<uint32_t>> kQmpBad = {
    {1, {2, 3}}, {2, {8, 9, 13, 14}}, {3, {11, 12, 25, 26}}, {4, {1, 20, 21, 22}}};

// Partitions 1-16 of one block of data in two, then 17-20 of more: only a
// scheme that reads past 16 places 17 on.
std::vector<Part> VisteonHigh() {
  std::vector<Part> parts;
  for (uint32_t i = 0; i < 16; ++i) parts.push_back({2 * i, 2 * i + 1, 1});
  for (const Part& p : {Part{32, 35, 2}, Part{36, 37, 1}, Part{38, 41, 2}, Part{42, 45, 3}}) parts.push_back(p);
  return parts;
}
// All 256 partitions used, two blocks of data in four each.
std::vector<Part> VisteonAll() {
  std::vector<Part> parts;
  for (uint32_t i = 0; i < 256; ++i) parts.push_back({4 * i, 4 * i + 3, 2});
  return parts;
}

std::vector<VariantJob> VariantJobs() {
  std::vector<VariantJob> jobs;
  auto qmp = [](const std::set<uint32_t>& bad) { return PartitionPlacement(kQmp, bad); };
  const Settings q16 = QmpSettings(kQmp, 16, 1);
  for (int id : {0x69, 0xBE, 0x9A, 0xD9, 0x127, 0xDB, 0x99}) jobs.push_back({"QMP-16 copy", id, q16, 29, kQmpBad, qmp});
  jobs[0].markBytes = {5};
  jobs.push_back({"MMP names", 0x11B, Renamed(q16, "QMP", "MMP"), 29, kQmpBad, qmp});
  jobs.push_back({"IMP names", 0x88, Renamed(q16, "QMP", "IMP"), 29, kQmpBad, qmp});
  jobs.back().markBytes = {52, 53};
  jobs.push_back({"256 partitions", 0x109, QmpSettings(kQmp, 256, 1), 29, kQmpBad, qmp});
  jobs.push_back({"partitions 17 to 20", 0x109, QmpSettings(VisteonHigh(), 256, 1), 46,
                  {{1, {32}}, {2, {38}}, {3, {36, 43}}, {4, {1, 33}}},
                  [](const std::set<uint32_t>& bad) { return PartitionPlacement(VisteonHigh(), bad); }});

  // UBI from block 14: partition 2 loses its last data blocks on socket 4
  // (5 bad blocks, reserve 3) without failing it; partition 1 keeps its test.
  Settings ubi = QmpSettings(kQmp, 256, 1);
  ubi["MTD1 Start block"] = "14";
  auto ubiBad = kQmpBad;
  ubiBad[4] = {1, 15, 20, 21, 22, 23};
  jobs.push_back({"UBI partitions lose blocks", 0x114, ubi, 29, ubiBad, [](const std::set<uint32_t>& bad) {
                    Placement pl;
                    for (const Part& p : kQmp) SkipPlace(pl, bad, p.start, p.length, p.start, p.end);
                    return pl;
                  }});

  // Partition 5 with 2 blocks of data and 70 valid pages: its last data
  // block (logical 29) keeps pages 0..6.
  const std::vector<Part> h5 = {{0, 5, 4}, {6, 11, 4}, {12, 17, 4}, {18, 23, 4}, {24, 31, 6}, {32, 39, 2}};
  Settings hv2 = QmpSettings(h5, 16, 1);
  hv2["QMP Partition 5 validpagecnt"] = N(5 * kPages + 6);
  hv2["QMP Partition 6 validpagecnt"] = "1";  // below the first block's pages: wraps, every page kept
  jobs.push_back({"valid-page counts", 0xDD, hv2, 34, {{2, {3, 26}}, {3, {29}}, {4, {24, 25}}},
                  [h5](const std::set<uint32_t>& bad) { return PartitionPlacement(h5, bad); },
                  [](int, const Placement&, Expectation& e) {
                    for (uint32_t pg = 7; pg < kPages; ++pg) e.pages[{29, pg}] = nullptr;
                  }});

  // All-0xFF pages are left erased; one non-0xFF spare byte is programmed.
  jobs.push_back({"all-0xFF pages", 0x99, q16, 29, kQmpBad, qmp,
                  [](int, const Placement&, Expectation& e) { e.pages[{4, 5}] = nullptr; },
                  [](std::vector<uint8_t>& img) {
                    std::memset(&img[(4 * kPages + 5) * kPage], 0xFF, 2 * kPage);
                    img[(4 * kPages + 6) * kPage + kPage - 1] = 0x7E;
                  },
                  [](const sim::NandDevice& dev, const Placement& pl) {
                    for (const auto& kv : pl) {
                      if (kv.second != 4) continue;
                      EXPECT_TRUE(dev.PageErased(kv.first, 5)) << "an all-0xFF page was programmed";
                      EXPECT_FALSE(dev.PageErased(kv.first, 6));
                    }
                  }});

  // The generic table with each socket's bad blocks zero-filled in their
  // mark pages.
  const std::vector<Part> generic = {{20, 29, 8}, {U, 0, 0}, {3, 10, 5}};
  jobs.push_back({"zero-filled bad blocks", 0x81, QmpSettings(generic, 16, 1), 28,
                  {{1, {3}}, {2, {20, 21, 7}}, {3, {10, 29, 500}}, {4, {4, 5, 6}}},
                  [generic](const std::set<uint32_t>& bad) { return PartitionPlacement(generic, bad); }});
  jobs.back().markBytes = {53};
  jobs.back().zeroFill = true;

  // Areas 1 and 2 over blocks 0..13 and 14..31, neither exceeded.
  const std::vector<Part> v21 = {{2, 13, 8}, {14, 31, 12}};
  Settings bbl = V21Settings(v21);
  bbl["BBL Partition 1 Start"] = "0";
  bbl["BBL Partition 1 End"] = "13";
  bbl["BBL Partition 1 Maximum Num of BB Allowed"] = "2";
  bbl["BBL Partition 2 Start"] = "14";
  bbl["BBL Partition 2 End"] = "31";
  bbl["BBL Partition 2 Maximum Num of BB Allowed"] = "6";
  jobs.push_back({"limit areas", 0x12A, bbl, 26, {{2, {2, 13}}, {3, {14, 15, 16, 17}}, {4, {12, 30}}},
                  [v21](const std::set<uint32_t>& bad) { return PartitionPlacement(v21, bad); }});

  // Partition 0 copied block for block (End included), partition 1 skips.
  const std::vector<Part> nc = {{0, 6, 7}, {8, 27, 12}};
  jobs.push_back({"partition 0 copied", 0xB6, V21Settings(nc), 20, {{2, {3}}, {3, {6, 9, 10}}, {4, {1, 2, 8}}},
                  [](const std::set<uint32_t>& bad) {
                    Placement pl;
                    for (uint32_t l = 0; l <= 6; ++l)
                      if (!bad.count(l)) pl[l] = l;
                    SkipPlace(pl, bad, 8, 12, 8, 27);
                    return pl;
                  }});

  // Boot 0..9 (reserve 8, 9), tokens 10..19 (reserve 17..19), OS from 20.
  Settings palm = {{"PMP: BootCode Parition MaxBB", "2"},
                   {"PMP: Tokens Parition MaxBB", "3"},
                   {"PMP: Tokens Parition Physical Block starts", "10"},
                   {"PMP: OS Image Parition Physical Block starts", "20"}};
  jobs.push_back({"Palm partitions", 0x5D, palm, 26, {{1, {2, 3}}, {2, {10, 12, 13}}, {3, {9, 19, 20}}, {4, {7, 24}}},
                  [](const std::set<uint32_t>& bad) {
                    Placement pl;
                    SkipPlace(pl, bad, 0, 8, 0, 9);
                    SkipPlace(pl, bad, 10, 7, 10, 19);
                    SkipPlace(pl, bad, 20, 6, 20, kDevBlocks - 1);
                    return pl;
                  }});
  return jobs;
}

void MarkFurther(sim::NandDevice& dev, uint32_t block, const std::vector<uint32_t>& bytes) {
  std::vector<uint8_t> page(kPage);
  for (uint32_t p = 0; p < 2; ++p) {
    dev.PageGet(block, p, page.data());
    for (uint32_t b : bytes) page[kDevMainBytes + b] = 0x00;
    dev.PageSet(block, p, page.data());
  }
}

// The bad blocks' pages as the job leaves them: erased but for the mark
// bytes of pages 0 and 1, or those two pages all zeros.
void MarkPagesExpected(Expectation& e, const std::vector<uint32_t>& bytes, bool zeroFill,
                       std::vector<std::vector<uint8_t>>* store) {
  if (bytes.empty() && !zeroFill) return;
  std::vector<uint8_t> marked(kPage, 0xFF);
  marked[kDevMainBytes] = 0x00;
  for (uint32_t b : bytes) marked[kDevMainBytes + b] = 0x00;
  store->push_back(zeroFill ? std::vector<uint8_t>(kPage, 0x00) : marked);
  for (uint32_t b : e.bad) {
    const uint32_t tag = 100000 + b;  // no image block has this number
    e.placement[b] = tag;
    for (uint32_t pg = 0; pg < kPages; ++pg) e.pages[{tag, pg}] = pg < 2 ? store->back().data() : nullptr;
  }
  e.bad.clear();
}

TEST(PartitionVariantJob, DataLandsWhereEachSchemePutsIt) {
  for (const VariantJob& job : VariantJobs()) {
    SCOPED_TRACE(std::string(job.what) + ", scheme " + N(job.scheme));
#if defined(LM_TARGET_BUILD)
    // A few cases under the emulator: one per base, and the twists.
    if (job.scheme != 0xDD && job.scheme != 0x114 && job.scheme != 0xB6 && job.scheme != 0x5D)
      continue;
#endif
    Rig rig(sim::engines::kStandard);
    auto img = MakeImage(job.imageBlocks, static_cast<uint32_t>(job.scheme));
    if (job.image) job.image(img);
    for (const auto& b : job.bad)
      for (uint32_t blk : b.second) {
        rig.FactoryBad(b.first, {blk});
        MarkFurther(rig.Socket(b.first), blk, job.markBytes);
      }
    sim::JobResult jr = RunScheme(rig, job.scheme, job.settings, img);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      Expectation e{&img, job.place(rig.Bad(s)), rig.Bad(s), {}};
      const Placement placed = e.placement;
      if (job.pages) job.pages(s, e.placement, e);
      std::vector<std::vector<uint8_t>> markPages;
      MarkPagesExpected(e, job.markBytes, job.zeroFill, &markPages);
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
      if (job.check) job.check(rig.Socket(s), placed);
    }
  }
}

// The job's own detection of 0xDB on the simulated devices: a block whose
// main-area mark (2 bytes at byte 100 of pages 10 and 11) is not erased is
// bad on that socket and skipped; a mark byte elsewhere, or on a page not
// looked at, leaves the block good, so it is erased and programmed. The
// image keeps the mark bytes erased, as the target's data does, so the
// power-down scan finds the same blocks.
TEST(PartitionVariantJob, MainAreaMarksFoundByTheScan) {
#if defined(LM_TARGET_BUILD)
  // Two page scans of the whole device take half a minute under the
  // emulator; the compare arrays are checked there on the fake host.
  GTEST_SKIP();
#endif
  Rig rig(sim::engines::kStandard);
  auto img = MakeImage(29, 0xDB);
  for (uint32_t b = 0; b < 29; ++b)
    for (uint32_t pg : {10u, 11u}) std::memset(&img[(b * kPages + pg) * kPage + 100], 0xFF, 2);
  Settings s = QmpSettings(kQmp, 16, 1);
  s["bad block detection"] = "1";
  s["BBM location Page within Block"] = "10";
  s["BBM location in Main Area"] = "100";
  s["BBM bytes in Main Area"] = "2";
  struct Mark {
    int socket;
    uint32_t block, page, byte;
    bool bad;
  };
  const Mark marks[] = {{2, 4, 11, 101, true},  {3, 15, 10, 100, true}, {3, 16, 10, 100, true},
                        {4, 20, 12, 100, false}, {4, 21, 10, 102, false}, {1, 3, 9, 100, false}};
  std::vector<uint8_t> page(kPage);
  for (const Mark& m : marks) {
    std::fill(page.begin(), page.end(), 0xFF);
    page[m.byte] = 0x00;
    rig.Socket(m.socket).PageSet(m.block, m.page, page.data());
  }
  sim::JobResult jr = RunScheme(rig, 0xDB, s, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int sk = 1; sk <= 4; ++sk) {
    std::set<uint32_t> bad;
    for (const Mark& m : marks)
      if (m.socket == sk && m.bad) bad.insert(m.block);
    Expectation e{&img, PartitionPlacement(kQmp, bad), {}, {}};
    // A bad block is neither erased nor programmed: it keeps its mark page.
    std::vector<std::vector<uint8_t>> kept;
    for (const Mark& m : marks) {
      if (m.socket != sk || !m.bad) continue;
      kept.emplace_back(kPage, 0xFF);
      kept.back()[m.byte] = 0x00;
      const uint32_t tag = 100000 + m.block;
      e.placement[m.block] = tag;
      for (uint32_t pg = 0; pg < kPages; ++pg) e.pages[{tag, pg}] = nullptr;
    }
    size_t k = 0;
    for (const Mark& m : marks)
      if (m.socket == sk && m.bad) e.pages[{100000 + m.block, m.page}] = kept[k++].data();
    EXPECT_TRUE(DeviceMatches(rig.Socket(sk), e)) << "socket " << sk;
  }
}

// ---- the schemes on a fake host ----

class VariantTest : public MpfFixture {
 protected:
  // The page pointers PageDataGet hands out for a block's page.
  std::vector<const uint8_t*> PageData(BadBlockMgr* m, uint32_t block, uint32_t page, int* mode) {
    static std::vector<uint8_t> image(static_cast<size_t>(64) * kBlock, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = image.data();
    info.end_data_p = image.data() + image.size() - 1;
    info.beg_addr = 0;
    BadBlockMgr::DATA_MODE_E md = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* d[4] = {};
    m->PageDataGet(block, page, md, d, info);
    *mode = md;
    return {d[0], d[1], d[2], d[3]};
  }
};

Settings Palm(uint32_t boot, uint32_t tokens, uint32_t ts, uint32_t os) {
  return {{"PMP: BootCode Parition MaxBB", N(boot)},
          {"PMP: Tokens Parition MaxBB", N(tokens)},
          {"PMP: Tokens Parition Physical Block starts", N(ts)},
          {"PMP: OS Image Parition Physical Block starts", N(os)}};
}

// Each scheme's socket failures: the event-log lines, one report per line
// for the right socket, and the job fails only when the host answers 0.
TEST_F(VariantTest, SocketFailures) {
  struct Case {
    const char* what;
    uint32_t id;
    Settings settings;
    PerDut bad;
    std::vector<std::string> lines;
    std::vector<uint8_t> masks;
  };
  const std::vector<Part> two = {{1, 10, 8}, {11, 20, 9}};
  const std::vector<Part> four = {{0, 6, 7}, {8, 15, 4}, {16, 23, 4}, {24, 31, 4}};
  Settings bbl = V21Settings(two);
  bbl["BBL Partition 1 Start"] = "0";
  bbl["BBL Partition 1 End"] = "9";
  bbl["BBL Partition 1 Maximum Num of BB Allowed"] = "1";
  bbl["BBL Partition 3 Start"] = "0";  // paired with an unused partition: never tested
  bbl["BBL Partition 3 End"] = "9";
  bbl["BBL Partition 3 Maximum Num of BB Allowed"] = "0";
  Settings ubi = QmpSettings(two, 256, 1);
  ubi["MTD1 Start block"] = "11";
  const Case cases[] = {
      {"Marvell shortage", 0x69, QmpSettings(two, 16, 1), {{}, {12, 20}, {}, {}},
       {"Not enough blocks in partition 1 on DUT3 \n"}, {0x2}},
      {"MMP shortage", 0x11B, Renamed(QmpSettings(two, 16, 1), "QMP", "MMP"), {{3, 4, 5}, {}, {}, {}},
       {"Not enough blocks in partition 0 on SKT 4 \n"}, {0x1}},
      {"Harman shortage", 0xBE, QmpSettings(two, 16, 1), {{}, {}, {}, {11, 12}},
       {"Not enough blocks in partition 1 on DUT1 \n"}, {0x8}},
      {"Visteon shortage", 0x109, QmpSettings(two, 256, 1), {{}, {}, {12, 20}, {}},
       {"Not enough blocks in partition 1 on SKT 2 \n"}, {0x4}},
      {"Visteon shortage above partition 16", 0x109, QmpSettings(VisteonHigh(), 256, 1),
       {{33, 34, 35}, {}, {42, 43}, {}},
       {"Not enough blocks in partition 16 on SKT 4 \n", "Not enough blocks in partition 19 on SKT 2 \n"}, {0x1, 0x4}},
      {"Visteon shortage in partition 256", 0x109, QmpSettings(VisteonAll(), 256, 1), {{}, {}, {}, {1021, 1022, 1023}},
       {"Not enough blocks in partition 255 on SKT 1 \n"}, {0x8}},
      {"UBI partition loses blocks, the other is tested", 0x114, ubi, {{2, 3, 4}, {12, 13}, {}, {}},
       {"Not enough blocks in partition 0 on SKT 4 \n"}, {0x1}},
      {"without MTD1 every partition is tested", 0x114, QmpSettings(two, 256, 1), {{}, {12, 13}, {}, {}},
       {"Not enough blocks in partition 1 on SKT 3 \n"}, {0x2}},
      {"block 7 once per partition from 1 on, partition 0 untested", 0xB6, V21Settings(four),
       {{}, {}, {1, 2, 7}, {}},
       {"Block#7 is bad on DUT2 \n", "Block#7 is bad on DUT2 \n", "Block#7 is bad on DUT2 \n"}, {0x4, 0x4, 0x4}},
      // With a data offset the walk of partition 1 starts one block before
      // it and passes bad block 8: with 10 and 11 the data would end on 17,
      // past End.
      {"L300 bad block before a partition, passed by the offset walk", 0xB6,
       V21Settings({{0, 6, 5}, {9, 16, 6}}, 1), {{}, {8, 10, 11}, {}, {}},
       {"Not enough blocks in partition 1 on DUT3 \n"}, {0x2}},
      {"limit area over its maximum", 0x12A, bbl, {{2, 5}, {}, {}, {}},
       {"Actual numbers of BB are over max number of BB allowed in the Special Area  1 on DUT4 \n"}, {0x1}},
      {"Palm boot code", 0x5D, Palm(2, 2, 10, 20), {{}, {1, 2, 3}, {}, {}},
       {"There are too many bad blocks#3 in bootcode partition on DUT1 \n"}, {0x2}},
      // A bad block at the tokens start is the tokens partition's: 2 in boot
      // code, 3 in tokens (its data would otherwise run into the OS).
      {"Palm tokens with a bad block at its start", 0x5D, Palm(2, 2, 10, 20), {{}, {}, {}, {8, 9, 10, 12, 13}},
       {"There are too many bad blocks#3 in tokens partition on DUT3 \n"}, {0x8}},
  };
  for (const Case& c : cases) {
    for (int answer : {1, 0}) {
      SCOPED_TRACE(std::string(c.what) + ", host answer " + N(answer));
      BadBlockMgr* m = Build(c.id, c.settings);
      host_.failAnswer = answer;
      const int r = PowerUp(m, c.bad);
      EXPECT_EQ(host_.evtLog, c.lines);
      ASSERT_EQ(host_.failReports.size(), c.masks.size());
      for (size_t i = 0; i < c.masks.size(); ++i) {
        EXPECT_EQ(host_.failReports[i].dutMask, c.masks[i]);
        EXPECT_EQ(host_.failReports[i].op, AlgorithmTypes::READ);
      }
      EXPECT_EQ(r, answer || c.masks.empty() ? 0 : 1);
      m->DeleteObj();
    }
  }
}

// A block without a place on one socket is left out there: its entry stays
// unmapped and that socket gets no data, the others the image page.
TEST_F(VariantTest, BlocksLeftOutOnOneSocket) {
  {  // Palm: bad blocks 2 and 3 before tokens start 16 with reserve 4.
    BadBlockMgr* m = Build(0x5D, Palm(4, 2, 16, 40));
    PowerUp(m, {{2, 3}, {17}, {}, {}});
    const uint32_t want[] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (uint32_t l = 0; l < 12; ++l) EXPECT_EQ(Phys(m, l)[0], want[l]) << l;
    for (uint32_t b = 0; b < 45; ++b)
      EXPECT_EQ(host_.BlockEnabled(1, b), !((b >= 12 && b < 16) || (b >= 38 && b < 40))) << b;
    // A tokens bad block moves no boot-code or OS block.
    EXPECT_EQ(Phys(m, 17), (std::vector<uint32_t>{17, 18, 17, 17}));
    EXPECT_EQ(Phys(m, 11)[1], 11u);
    EXPECT_EQ(Phys(m, 40)[1], 40u);
    // Reserve blocks: the last block good everywhere.
    EXPECT_EQ(Phys(m, 13), (std::vector<uint32_t>{1023, 1023, 1023, 1023}));
    EXPECT_EQ(m->NumBlocksProgGet(), 1024u - 20u + 6u);
    m->DeleteObj();
  }
  {  // UBI partition 11..20 with 9 blocks, 2 bad on DUT 2: logical 19, 20 left out.
    Settings s = QmpSettings({{1, 10, 8}, {11, 20, 9}}, 256, 1);
    s["MTD1 Start block"] = "11";
    BadBlockMgr* m = Build(0x114, s);
    EXPECT_EQ(PowerUp(m, {{}, {12, 15}, {}, {}}), 0);
    EXPECT_EQ(Phys(m, 18), (std::vector<uint32_t>{18, 20, 18, 18}));
    EXPECT_EQ(Phys(m, 19), (std::vector<uint32_t>{19, U, 19, 19}));
    int mode = 0;
    auto d = PageData(m, 19, 3, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(d[1], nullptr);
    EXPECT_NE(d[0], nullptr);
    EXPECT_EQ(d[0], d[2]);
    d = PageData(m, 18, 3, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    // A read job cannot leave the socket out: refused, not read elsewhere.
    host_.currentOp[0] = 13;
    EXPECT_EQ(RaisedBy([&] { Phys(m, 19); }).code, 40u);
    EXPECT_EQ(Phys(m, 18)[1], 20u);
    host_.currentOp[0] = 3;
    m->DeleteObj();
  }
  {  // NComputing: partition 0 = 0..8 copied, its End mapped; 3 bad on DUT 1.
    BadBlockMgr* m = Build(0xB6, V21Settings({{0, 8, 9}, {9, 63, 20}}));
    PowerUp(m, {{3}, {}, {}, {}});
    for (uint32_t l = 0; l <= 8; ++l) EXPECT_EQ(Phys(m, l)[0], l == 3 ? U : l) << l;
    EXPECT_EQ(Phys(m, 9)[0], 9u);
    int mode = 0;
    auto d = PageData(m, 3, 0, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(d[0], nullptr);
    EXPECT_NE(d[1], nullptr);
    m->DeleteObj();
  }
}

TEST_F(VariantTest, RefusedSettings) {
  auto without = [](Settings s, const std::string& k) {
    s.erase(k);
    return s;
  };
  auto with = [](Settings s, const std::string& k, const std::string& v) {
    s[k] = v;
    return s;
  };
  const Settings q16 = QmpSettings({{0, 9, 4}}, 16, 1);
  struct Case {
    const char* what;
    uint32_t id;
    Settings settings;
    const char* msg;
    uint32_t pageWords = 2048, spareWords = 64;
    uint8_t width = 8;
  };
  const Case cases[] = {
      {"IMP names", 0x88, without(Renamed(q16, "QMP", "IMP"), "IMP Partition 7 End"),
       "Missing parameter: IMP Partition 7 End"},
      {"256 partitions", 0x109, without(QmpSettings({{0, 9, 4}}, 256, 1), "QMP Partition 4 Start"),
       "Missing parameter: QMP Partition 4 Start"},
      {"valid-page count", 0xDD,
       QmpSettings({{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 1}, {8, 9, 1}}, 16, 1),
       "Missing parameter: QMP Partition 5 validpagecnt"},
      {"Harman mark offset on the terminator", 0xBE,
       with(with(q16, "Special BB Mark Valid", "1"), "Bad Block Marker Offset", "63"),
       "Bad Block Marker Offset: position 63 is outside"},
      {"Humax 8192-byte pages", 0x9A, q16, "Page Size is not supported", 8192, 256},
      {"OMAP 8192-byte pages", 0xD9, q16, "Page Size is not supported", 8192, 256},
      {"Visteon page size", 0x109, QmpSettings({{0, 9, 4}}, 256, 1), "Page Size is not supported", 1024, 32},
      {"L300 x16 mark word past the array", 0xB6, with(V21Settings({{0, 9, 4}}), "BB Mark position", "63"),
       "BB Mark position: position 63 is outside", 1024, 32, 16},
      // Its reserve test is unsigned: a Length over the size would pass it.
      {"L300 length over size", 0xB6, V21Settings({{0, 9, 4}, {10, 19, 11}}),
       "QMP Partition 1 Length: 11 blocks do not fit in the partition's 10 blocks"},
      {"limit area past the device", 0x12A, with(V21Settings({{0, 9, 4}}), "BBL Partition 2 End", "1025"),
       "BBL Partition End Address exceeds device size."},
      {"limit area end below start", 0x12A,
       with(with(V21Settings({{0, 9, 4}}), "BBL Partition 2 Start", "9"), "BBL Partition 2 End", "3"),
       "BBL Partition 2 End: 3 is below the area's start 9"},
      {"Palm boot setting", 0x5D, without(Palm(2, 2, 10, 20), "PMP: BootCode Parition MaxBB"),
       "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
      {"Palm OS setting", 0x5D, without(Palm(2, 2, 10, 20), "PMP: OS Image Parition Physical Block starts"),
       "Missed PMP: OS Image Parition Physical Block starts'"},
      {"Palm boot reserve", 0x5D, Palm(11, 2, 10, 20), "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
      {"Palm tokens reserve", 0x5D, Palm(2, 10, 10, 20),
       "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
      {"Palm OS before tokens", 0x5D, Palm(2, 2, 20, 10), "ERROR: m_dwOSImagePhyStartBlock<m_dwTokensPhyStartBlock"},
      {"Palm OS past the device", 0x5D, Palm(2, 2, 10, 1024), "is not below the device's 1024 blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.id, c.settings, 553, c.msg, c.pageWords, c.spareWords, c.width);
  }
}

// The main-area mark: the compare arrays the scan gets, the DUTs it finds,
// and the settings' bounds.
TEST_F(VariantTest, MainAreaMarkDetection) {
  struct Case {
    const char* what;
    uint8_t width;
    Settings extra;
    std::vector<int> pages;                      // pages checked
    std::map<uint32_t, uint16_t> masks;          // mark words and their masks
    std::string line;                            // the event line of the location
  };
  const Case cases[] = {
      {"x8 default", 8, {}, {0, 1}, {{0, 0xFF00}}, "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n"},
      {"last page, 1 page", 8, {{"BBM location Page within Block", "63"}, {"BBM location Pages", "1"}}, {63}, {{0, 0xFF00}}, ""},
      // The default count would ask for page 64: held inside the block.
      {"last page, default count", 8, {{"BBM location Page within Block", "63"}, {"BBM location Pages", "2"}}, {63},
       {{0, 0xFF00}}, ""},
      {"page beyond the block ignored", 8, {{"BBM location Page within Block", "64"}}, {0, 1}, {{0, 0xFF00}}, ""},
      {"x16 three bytes at word 10", 16, {{"BBM location in Main Area", "10"}, {"BBM bytes in Main Area", "3"}}, {0, 1},
       {{10, 0x0000}, {11, 0xFF00}},
       "BB location in Main Area: #10(byte or word, depends on device, 0 based), takes #3 bytes\n"},
      // Nothing to look at would take every block as good.
      {"zero pages and zero bytes ignored", 8, {{"BBM location Pages", "0"}, {"BBM bytes in Main Area", "0"}}, {0, 1},
       {{0, 0xFF00}}, "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n"},
      {"bytes past the main area ignored", 8, {{"BBM location in Main Area", "2046"}, {"BBM bytes in Main Area", "3"}},
       {0, 1}, {{2046, 0xFF00}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = QmpSettings({{0, 9, 4}}, 16, 1);
    for (const auto& kv : c.extra) s[kv.first] = kv.second;
    const uint32_t words = c.width == 8 ? 2048 : 1024;
    BadBlockMgr* m = Build(0xDB, s, words, c.width == 8 ? 64 : 32, c.width);
    if (!c.line.empty()) {
      EXPECT_EQ(host_.evtLog.at(host_.evtLog.size() - 3), c.line);
    }
    EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    ASSERT_EQ(m->BB_MarkGetNumPages(5), static_cast<int>(c.pages.size()));
    std::vector<uint16_t> expected(words + 64, 0x1234), mask(words + 64, 0x1234), result(words + 64, 0);
    for (size_t j = 0; j < c.pages.size(); ++j) {
      int page = -1;
      EXPECT_EQ(m->BB_MarkQueryPage(static_cast<int>(j), 5, page, expected.data(), mask.data()), 1);
      EXPECT_EQ(page, c.pages[j]);
    }
    for (uint32_t w = 0; w < words; ++w) {
      EXPECT_EQ(expected[w], 0xFFFF) << w;
      auto it = c.masks.find(w);
      EXPECT_EQ(mask[w], it == c.masks.end() ? 0xFFFF : it->second) << w;
    }
    EXPECT_EQ(mask[words], 0x1234);  // the spare area is left alone
    // DUT 2 sees the mark on the second page only; a miscompare outside the
    // mark counts for nothing.
    const uint32_t last = c.masks.rbegin()->first;
    result[(c.masks.begin()->first + 100) % words] = 0x8;
    EXPECT_EQ(m->BB_MarkAnalyzePageResult(0, 5, result.data()), 0);
    std::fill(result.begin(), result.end(), 0);
    result[last] = 0x4;
    EXPECT_EQ(m->BB_MarkAnalyzePageResult(1, 5, result.data()), 0x4);
    std::vector<uint8_t> table(1024, 0xEE);
    EXPECT_EQ(m->BB_GetBadBlockInfo(table.data()), 1);
    EXPECT_EQ(table[5], 0x4);
    EXPECT_EQ(table[4], 0x0);
    m->DeleteObj();
  }
}

}  // namespace
