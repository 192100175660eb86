// The partition bases: whole jobs on the simulated programmer checked
// against layouts computed here, the shortage and host-answer paths, the
// table validation and the mark arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "mpf_rig.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace mpfrig;

Settings SmpSettings(const std::vector<Part>& parts) {
  Settings s;
  s["SMP Partition Number"] = N(static_cast<uint32_t>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "SMP Partition " + N(static_cast<uint32_t>(i + 1));
    s[n + " Start"] = N(parts[i].start * kPages);
    s[n + " End"] = N(parts[i].end * kPages + kPages - 1);
    s[n + " Length"] = N(parts[i].length * kPages - (parts[i].length ? 7 : 0));  // rounded up to blocks
  }
  return s;
}

struct WholeJob {
  const char* what;
  int scheme;
  Settings settings;
  std::vector<Part> parts;
  uint32_t offset;  // data offset in blocks
  uint32_t imageBlocks;
  std::map<int, std::set<uint32_t>> bad;  // socket -> factory bad blocks
  uint32_t pairFirst = 1, pairLast = 0;
};

std::vector<WholeJob> WholeJobs() {
  std::vector<WholeJob> jobs;
  // Bad blocks at a partition's first block, its last data block, in its
  // reserve, right before and after partition bounds, and in the gaps.
  const std::vector<Part> qmp = {{2, 11, 7}, {14, 25, 9}, {26, 31, 3}};
  const std::map<int, std::set<uint32_t>> qmpBad = {
      {1, {2, 3}}, {2, {8, 9, 13, 14}}, {3, {11, 12, 25, 26}}, {4, {1, 20, 21, 22}}};
  for (int id : {0x1A, 0xA7, 0x100, 0x124, 0x126, 0x128})
    jobs.push_back({"QMP-16", id, QmpSettings(qmp, 16, 1), qmp, 0, 29, qmpBad});

  const std::vector<Part> generic = {{20, 29, 8}, {0xFFFFFFFFu, 0, 0}, {3, 10, 5}, {12, 15, 0}};
  for (int id : {0x74, 0x72})
    jobs.push_back({"generic, out of order, one unused", id, QmpSettings(generic, 16, 1), generic, 0, 28,
                    {{1, {3}}, {2, {20, 21, 7}}, {3, {10, 29}}, {4, {4, 5, 6}}}});

  const std::vector<Part> v21 = {{4, 13, 6}, {14, 25, 8}, {0xFFFFFFFFu, 0, 5}};
  Settings s21 = QmpSettings(v21, 3, 0);
  s21["QMP Max Partitions"] = "3";
  s21["QMP Data Offset"] = N(2 * kBlock);
  for (int id : {0x73, 0x10A, 0x125, 0x132})
    jobs.push_back({"v2.1 with a data offset", id, s21, v21, 2, 26,
                    {{1, {4}}, {2, {9, 10, 14}}, {3, {2, 3, 13}}, {4, {18, 19, 20}}}});

  const std::vector<Part> smp = {{1, 8, 5}, {9, 9, 1}, {12, 24, 10}};
  jobs.push_back({"SMP in pages", 0x42, SmpSettings(smp), smp, 0, 23,
                  {{1, {1}}, {2, {8, 9 + 1, 12}}, {3, {24, 5, 6}}, {4, {13, 17, 18}}}});

  const std::vector<Part> swp = {{1, 6, 4}, {8, 31, 16}};
  Settings sv = SmpSettings(swp);
  sv["SWP: Special Range Start Block"] = "10";
  sv["SWP: Special Range End Block"] = "17";
  WholeJob j{"SMP with a pair range", 0xD7, sv, swp, 0, 25,
             {{1, {}}, {2, {11}}, {3, {10, 11, 15}}, {4, {9, 12, 19}}}};
  j.pairFirst = 10;
  j.pairLast = 17;
  jobs.push_back(j);
  return jobs;
}

TEST(PartitionJob, EachPartitionsDataLandsOnItsOwnGoodBlocks) {
  for (const WholeJob& job : WholeJobs()) {
    SCOPED_TRACE(std::string(job.what) + ", scheme " + N(job.scheme));
#if defined(LM_TARGET_BUILD)
    // One case per base under the emulator.
    if (job.scheme != 0x1A && job.scheme != 0x74 && job.scheme != 0x73 && job.scheme != 0x42 && job.scheme != 0xD7)
      continue;
#endif
    Rig rig(sim::engines::kStandard);
    const auto img = MakeImage(job.imageBlocks, static_cast<uint32_t>(job.scheme));
    for (const auto& b : job.bad)
      for (uint32_t blk : b.second) rig.FactoryBad(b.first, {blk});
    sim::JobResult jr = RunScheme(rig, job.scheme, job.settings, img);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      Expectation e{&img, PartitionPlacement(job.parts, rig.Bad(s), job.offset, job.pairFirst, job.pairLast),
                    rig.Bad(s), {}};
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    }
  }
}

using MpfTest = MpfFixture;

// A socket whose bad blocks exhaust a partition's reserve is reported; the
// job goes on only when the host says so.
TEST_F(MpfTest, ShortageFailsTheSocketAndTheJobWhenTheHostSaysNo) {
  struct Case {
    uint32_t id;
    Settings settings;
    PerDut bad;  // DUT 1 short in partition index 1
    const char* line;
  };
  const std::vector<Part> parts = {{1, 10, 8}, {11, 20, 9}};
  Settings v21 = QmpSettings(parts, 2, 0);
  v21["QMP Max Partitions"] = "2";
  v21["QMP Data Offset"] = "0";
  const Case cases[] = {
      {0x1A, QmpSettings(parts, 16, 1), {{}, {12, 20}, {3}, {}}, "Not enough blocks in partition 1 on SKT 3 \n"},
      {0x74, QmpSettings(parts, 16, 1), {{}, {11, 15}, {}, {}}, "Not enough blocks in partition 1 on DUT3 \n"},
      {0x73, v21, {{}, {19, 20}, {}, {}}, "Not enough blocks in partition 1 on DUT3 \n"},
      {0x42, SmpSettings(parts), {{}, {12, 13}, {}, {}}, "Not enough blocks in partition 1 on DUT3 \n"},
  };
  for (const Case& c : cases) {
    for (int answer : {1, 0}) {
      SCOPED_TRACE("scheme " + N(c.id) + " host answer " + N(answer));
      BadBlockMgr* m = Build(c.id, c.settings);
      host_.failAnswer = answer;
      EXPECT_EQ(PowerUp(m, c.bad), answer ? 0 : 1);
      ASSERT_EQ(host_.evtLog.size(), 1u);
      EXPECT_EQ(host_.evtLog[0], c.line);
      ASSERT_EQ(host_.failReports.size(), 1u);
      EXPECT_EQ(host_.failReports[0].dutMask, 0x2);
      EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
      EXPECT_EQ(host_.failReports[0].data, 1u);
      // The short socket is still mapped; the others are untouched by it.
      EXPECT_EQ(Phys(m, 11)[0], 11u);
      m->DeleteObj();
    }
  }
}

TEST_F(MpfTest, TranslationEdgeCases) {
  {  // v2.1, offset 2 blocks, partition 10..19 with 5 blocks, block 11 bad.
    Settings s = QmpSettings({{10, 19, 5}}, 1, 0);
    s["QMP Max Partitions"] = "1";
    s["QMP Data Offset"] = N(2 * kBlock);
    BadBlockMgr* m = Build(0x73, s);
    EXPECT_EQ(PowerUp(m, {{11}, {}, {}, {}}), 0);
    const uint32_t want[] = {8, 9, 10, 12, 13, 14, 15};
    for (uint32_t l = 10; l <= 16; ++l) EXPECT_EQ(Phys(m, l)[0], want[l - 10]) << l;
    EXPECT_EQ(Phys(m, 12)[1], 10u);
    for (uint32_t b = 0; b < 30; ++b)
      EXPECT_EQ(host_.BlockEnabled(1, b), b >= 12 && b <= 16) << b;
    // Block 9 lies in no partition's walk: nowhere to put it.
    EXPECT_EQ(RaisedBy([&] { Phys(m, 9); }).code, 40u);
    m->DeleteObj();
  }
  {  // v2.1 without offset: bad 5 and 6 in 0..99 with 90 blocks.
    Settings s = QmpSettings({{0, 99, 90}}, 1, 0);
    s["QMP Max Partitions"] = "1";
    s["QMP Data Offset"] = "0";
    BadBlockMgr* m = Build(0x73, s);
    PowerUp(m, {{5, 6}, {}, {}, {}});
    EXPECT_EQ(Phys(m, 4)[0], 4u);
    EXPECT_EQ(Phys(m, 5)[0], 7u);
    EXPECT_EQ(Phys(m, 89)[0], 91u);
    EXPECT_EQ(Phys(m, 99)[0], 101u);  // reserve blocks mapped, never selected
    EXPECT_FALSE(host_.BlockEnabled(1, 90));
    m->DeleteObj();
  }
  {  // SMP pairs: a bad block in either half moves the whole pair.
    Settings s = SmpSettings({{8, 40, 20}});
    s["SWP: Special Range Start Block"] = "10";
    s["SWP: Special Range End Block"] = "13";
    BadBlockMgr* m = Build(0xD7, s);
    PowerUp(m, {{11}, {10, 11}, {}, {9, 15}});
    EXPECT_EQ(Phys(m, 10), (std::vector<uint32_t>{12, 12, 10, 11}));
    EXPECT_EQ(Phys(m, 11), (std::vector<uint32_t>{13, 13, 11, 12}));
    EXPECT_EQ(Phys(m, 12), (std::vector<uint32_t>{14, 14, 12, 13}));
    EXPECT_EQ(Phys(m, 14), (std::vector<uint32_t>{16, 16, 14, 16}));
    m->DeleteObj();
  }
}

// QMP-16: blocks before the first partition, in the gap and after the last
// data switched off, one commit per partition step.
TEST_F(MpfTest, QmpGapsAreSwitchedOff) {
    BadBlockMgr* m = Build(0x1A, QmpSettings({{3, 9, 4}, {12, 20, 6}}, 16, 1));
    for (uint32_t b = 0; b < 1024; ++b)
      EXPECT_EQ(host_.BlockEnabled(1, b), (b >= 3 && b < 7) || (b >= 12 && b < 18)) << b;
    EXPECT_EQ(host_.commits, 16);
    PowerUp(m, {{3}, {4, 5}, {}, {9}});
    EXPECT_EQ(Phys(m, 3), (std::vector<uint32_t>{4, 3, 3, 3}));
    EXPECT_EQ(Phys(m, 4), (std::vector<uint32_t>{5, 6, 4, 4}));
    // Gap blocks have no place; a read job reads nothing of them.
    EXPECT_EQ(RaisedBy([&] { Phys(m, 0); }).code, 40u);
    EXPECT_EQ(RaisedBy([&] { Phys(m, 10); }).code, 40u);
    scope_.SetActiveDuts(0x0);
    EXPECT_EQ(Phys(m, 10)[1], 0xFFFFFFFFu);
    host_.currentOp[0] = 13;
    EXPECT_EQ(Phys(m, 10), (std::vector<uint32_t>{10, 10, 10, 10}));
    uint8_t page[kPage] = {};
    ImagePageInfo info{};
    info.beg_data_p = page;
    info.end_data_p = page + kPage - 1;
    info.beg_addr = 3 * kBlock;
    uint8_t* at = page;
    m->PageDataGetRead(10, 0, at, info);
    EXPECT_EQ(at, nullptr);
    m->PageDataGetRead(3, 0, at, info);
    EXPECT_EQ(at, page);
    m->DeleteObj();
  }

// Every refused table names what is wrong; nothing is switched off or
// mapped outside the device.
TEST_F(MpfTest, PartitionTablesAreValidated) {
  Settings v21base;
  v21base["QMP Max Partitions"] = "2";
  v21base["QMP Data Offset"] = "0";
  auto v21 = [&](std::vector<Part> parts, Settings extra = {}) {
    Settings s = QmpSettings(parts, 2, 0);
    for (const auto& kv : v21base) s[kv.first] = kv.second;
    for (const auto& kv : extra) s[kv.first] = kv.second;
    return s;
  };
  auto with = [](Settings s, const std::string& k, const std::string& v) {
    s[k] = v;
    return s;
  };
  const uint32_t U = 0xFFFFFFFFu;
  struct Case {
    const char* what;
    uint32_t id;
    Settings settings;
    uint32_t code;
    const char* msg;
  };
  const Case cases[] = {
      {"end beyond device", 0x1A, QmpSettings({{0, 1025, 4}}, 16, 1), 553, "Partition End Address exceeds device size."},
      {"missing setting", 0x1A, [&] { auto s = QmpSettings({{0, 9, 4}}, 16, 1); s.erase("QMP Partition 16 Length"); return s; }(),
       553, "Missing parameter: QMP Partition 16 Length"},
      {"used after unused", 0x1A, QmpSettings({{U, 0, 0}, {0, 9, 4}}, 16, 1), 553,
       "QMP Partition 2 Start: partition follows an unused partition"},
      {"out of order", 0x1A, QmpSettings({{20, 29, 4}, {0, 9, 4}}, 16, 1), 553,
       "QMP Partition 2 Start: 0 lies before the end of the previous partition's data"},
      {"data over next start", 0x1A, QmpSettings({{0, 9, 4}, {2, 19, 4}}, 16, 1), 553, "overlap"},
      {"length over size", 0x1A, QmpSettings({{0, 9, 11}}, 16, 1), 553,
       "QMP Partition 1 Length: 11 blocks do not fit in the partition's 10 blocks"},
      {"end below start", 0x1A, QmpSettings({{9, 3, 0}}, 16, 1), 553, "QMP Partition 1 End: 3 is below"},
      {"mark offset on terminator", 0x1A,
       with(with(QmpSettings({{0, 9, 4}}, 16, 1), "Special BB Mark Valid", "1"), "Bad Block Marker Offset", "63"), 553,
       "Bad Block Marker Offset: position 63 is outside"},
      {"generic start past device", 0x74, QmpSettings({{1025, 1023, 0}}, 16, 1), 553,
       "Partition Start Address is invalid value."},
      {"generic data past device", 0x74, QmpSettings({{1000, 1023, 30}}, 16, 1), 553,
       "Partition Length is invalid value."},
      {"generic overlap", 0x74, QmpSettings({{10, 19, 2}, {U, 0, 0}, {15, 30, 2}}, 16, 1), 553,
       "QMP Partition 3 Start: blocks 15..30 overlap blocks 10..19 of partition 1"},
      {"v2.1 no partitions", 0x73, with(v21({}), "QMP Max Partitions", "0"), 553,
       "Image Error: Number of Partitions set to 0."},
      {"v2.1 too many partitions", 0x73, with(v21({}), "QMP Max Partitions", "257"), 553,
       "QMP Max Partitions: 257 partitions, at most 256 are supported"},
      {"v2.1 offset not a block", 0x73, v21({{0, 9, 4}, {U, 0, 0}}, {{"QMP Data Offset", "2048"}}), 553,
       "This algorithm only supports data beginning at a block offset."},
      {"v2.1 data after offset overruns", 0x73, v21({{10, 19, 9}, {U, 0, 0}}, {{"QMP Data Offset", N(2 * kBlock)}}),
       553, "QMP Partition 0 Length: 9 blocks after a data offset of 2 blocks overrun the partition's 10 blocks"},
      {"v2.1 mark position past array", 0x73, v21({{0, 9, 4}, {U, 0, 0}}, {{"BB Mark position", "63"}}), 553,
       "BB Mark position: position 63 is outside"},
      {"SMP too many", 0x42, with(SmpSettings({}), "SMP Partition Number", "29"), 553,
       "SMP Partition Number: 29 partitions, at most 28 are supported"},
      {"SMP length over size", 0x42,
       with(SmpSettings({{0, 9, 4}}), "SMP Partition 1 Length", N(11 * kPages)), 553,
       "SMP Partition 1 Length: 11 blocks do not fit"},
      {"SMP unordered", 0x42, SmpSettings({{20, 29, 4}, {0, 9, 4}}), 553, "SMP Partition 2 Start: block 0 lies before"},
      {"SMP end past device", 0x42, SmpSettings({{0, 1025, 4}}), 553, "Partition End Address exceeds device size."},
      {"SMP odd pair range", 0xD7,
       with(with(SmpSettings({{0, 9, 4}}), "SWP: Special Range Start Block", "2"), "SWP: Special Range End Block", "4"),
       553, "The special Range must have even number of blocks!"},
      {"SMP mark offset past array", 0x42,
       with(with(SmpSettings({{0, 9, 4}}), "Special BB Mark Valid", "1"), "Bad Block Marker Offset", "100"), 553,
       "Bad Block Marker Offset: position 100 is outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.id, c.settings, c.code, c.msg);
  }
}

TEST_F(MpfTest, MarkArrays) {
  struct Case {
    const char* what;
    uint32_t id;
    uint32_t pageWords, spareWords;
    uint8_t width;
    Settings extra;
    std::vector<uint16_t> want;  // codes up to and with the terminator
    int has = 1;
  };
  auto codes = [](uint32_t n, std::map<uint32_t, uint16_t> set) {
    std::vector<uint16_t> v(n, 0);
    for (auto& kv : set) v[kv.first] = kv.second;
    v[n - 1] = 15;
    return v;
  };
  const Settings valid3m2 = {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "3"}, {"Bad Block Mark Masks", "2"}};
  // Every array ends right after the spare words at the latest (x16: one
  // code per word), so the power-up's mark walk stays in the page.
  const Case cases[] = {
      {"QMP x8 small page", 0x1A, 512, 16, 8, {}, codes(16, {{0, 3}, {5, 3}})},
      {"QMP x8 large page", 0x1A, 2048, 64, 8, {}, codes(64, {{0, 3}})},
      {"QMP x16 masks 2", 0x1A, 1024, 32, 16, valid3m2, codes(33, {{0, 5}, {3, 5}})},
      {"generic x8 small", 0x74, 512, 16, 8, {}, {3, 0, 0, 0, 0, 3, 15}},
      {"generic x16", 0x74, 1024, 32, 16, {}, {1, 0, 0, 0, 0, 1, 15}, 0},
      {"v2.1 x8 default", 0x73, 2048, 64, 8, {}, codes(64, {{0, 3}})},
      {"v2.1 x8 position 5", 0x73, 2048, 64, 8, {{"BB Mark position", "5"}}, codes(64, {{0, 3}, {5, 3}})},
      {"v2.1 x16 position 5", 0x73, 1024, 32, 16, {{"BB Mark position", "5"}}, codes(33, {{0, 1}, {2, 1}})},
      {"SMP x16 small masks 1", 0x42, 256, 8, 16,
       {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "7"}, {"Bad Block Mark Masks", "1"}},
       codes(9, {{0, 3}, {5, 3}, {7, 3}})},
      {"Marvell x8", 0x69, 2048, 64, 8, {}, {3, 0, 0, 0, 0, 3, 15}},
      {"Marvell x16", 0x69, 1024, 32, 16, {}, {1, 0, 0, 0, 0, 1, 15}},
      {"MMP on a 224-byte spare", 0x11B, 4096, 224, 8, {}, codes(225, {{0, 3}, {90, 3}})},
      // Ended after the 64 spare bytes: position 90 is not on this device.
      {"MMP on a 64-byte spare", 0x11B, 2048, 64, 8, {}, codes(65, {{0, 3}})},
      {"MMP x16 on a 112-word spare", 0x11B, 2048, 112, 16, {}, codes(113, {{0, 1}, {45, 1}})},
      {"IMP large page", 0x88, 2048, 64, 8, {}, codes(55, {{0, 3}, {52, 3}, {53, 3}})},
      {"IMP x16", 0x88, 1024, 32, 16, {}, codes(29, {{0, 1}, {26, 1}, {27, 1}})},
      {"IMP small page", 0x88, 512, 16, 8, {}, codes(17, {{0, 3}}), 0},
      {"Harman with an offset", 0xDD, 2048, 64, 8, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "1"}},
       codes(64, {{0, 3}, {1, 3}})},
      // 64 codes do not fit a 16-byte spare area: ended after it.
      {"Harman small page", 0xBE, 512, 16, 8, {}, codes(17, {{0, 3}, {5, 3}})},
      {"Humax per spare byte", 0x9A, 2048, 64, 8, {}, codes(64, {{0, 3}})},
      {"OMAP small page", 0xD9, 512, 16, 8, {}, codes(16, {{0, 3}, {5, 3}})},
      {"OMAP 4096-byte page", 0xD9, 4096, 224, 8, {}, codes(224, {{0, 3}})},
      {"NFC x8", 0x81, 2048, 64, 8, {}, codes(55, {{0, 3}, {53, 3}})},
      {"NFC x16", 0x81, 1024, 32, 16, {}, {1, 0, 0, 0, 0, 1, 15}},
      {"L300 x16 word not halved", 0xB6, 1024, 32, 16, {{"BB Mark position", "5"}}, codes(33, {{0, 1}, {5, 1}})},
      {"limits x16 word halved", 0x12A, 1024, 32, 16, {{"BB Mark position", "5"}}, codes(33, {{0, 1}, {2, 1}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    if (c.id == 0x42) {
      s = SmpSettings({{0, 9, 4}});
    } else {
      const bool v21 = c.id == 0x73 || c.id == 0xB6 || c.id == 0x12A;
      s = QmpSettings({{0, 9, 4}}, v21 ? 1 : 16, v21 ? 0 : 1);
      if (c.id == 0x11B) s = Renamed(s, "QMP", "MMP");
      if (c.id == 0x88) s = Renamed(s, "QMP", "IMP");
      s["QMP Max Partitions"] = "1";
      s["QMP Data Offset"] = "0";
    }
    for (const auto& kv : c.extra) s[kv.first] = kv.second;
    BadBlockMgr* m = Build(c.id, s, c.pageWords, c.spareWords, c.width);
    EXPECT_EQ(m->HasSpecialBBmark(), c.has);
    const uint16_t* got = m->GetSpecialBBmark();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(got, got + c.want.size()), c.want);
    m->DeleteObj();
  }
}

// The v2.1 default mark position is spare byte 5 on 512-byte pages of an
// 8-bit device, 0 elsewhere; "BB Mark position" adds its own. Only the
// entries before the end code are read, wherever the array ends.
TEST_F(MpfTest, V21DefaultMarkPositionByPageSize) {
  struct Case {
    const char* what;
    uint32_t pageWords, spareWords;
    uint8_t width;
    Settings extra;
    std::map<uint32_t, uint16_t> marks;
  } cases[] = {
      {"512-byte pages, x8", 512, 16, 8, {}, {{5, 3}}},
      {"512-byte pages, x8, position 0 too", 512, 16, 8, {{"BB Mark position", "0"}}, {{0, 3}, {5, 3}}},
      {"512-byte pages, x8, position 2", 512, 16, 8, {{"BB Mark position", "2"}}, {{2, 3}, {5, 3}}},
      {"2048-byte pages, x8", 2048, 64, 8, {}, {{0, 3}}},
      {"256-word pages, x16", 256, 8, 16, {}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = QmpSettings({{0, 9, 4}}, 1, 0);
    s["QMP Max Partitions"] = "1";
    s["QMP Data Offset"] = "0";
    for (const auto& kv : c.extra) s[kv.first] = kv.second;
    BadBlockMgr* m = Build(0x73, s, c.pageWords, c.spareWords, c.width);
    EXPECT_EQ(m->HasSpecialBBmark(), 1);
    const uint16_t* got = m->GetSpecialBBmark();
    ASSERT_NE(got, nullptr);
    std::map<uint32_t, uint16_t> marks;
    uint32_t end = 0;
    while (end < 64 && got[end] != 15) {
      if (got[end]) marks[end] = got[end];
      ++end;
    }
    EXPECT_LT(end, 64u) << "no end code";
    EXPECT_GT(end, c.marks.rbegin()->first);
    EXPECT_EQ(marks, c.marks);
    m->DeleteObj();
  }
}

TEST_F(MpfTest, MultiFormatClearsTheLengthFlagAndLogsTheTable) {
  Settings s = QmpSettings({{0, 19, 16}}, 1, 0);
  s["QMP Max Partitions"] = "1";
  s["QMP Data Offset"] = "0";
  s["QMP Partition 0 Length"] = N(0x80000010u);
  BadBlockMgr* m = Build(0x132, s);
  const std::vector<std::string> want = {"m_num_partitions = 1\n", "m_data_offset = 0\n",
                                         "QMP Partition 0 Length = 0x10\n"};
  EXPECT_EQ(std::vector<std::string>(host_.evtLog.begin() + 1, host_.evtLog.end()), want);
  EXPECT_TRUE(host_.BlockEnabled(1, 15));
  EXPECT_FALSE(host_.BlockEnabled(1, 16));
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

}  // namespace
