// "ST Skip Bad Blocks": the table pages against pages built here (the map
// from the two-bit rule and the test's own BCH-18 model, the signature page
// byte by byte), decoded as the Linux MTD flash-based table describes it;
// the table places, the tail check and the read-back verdicts through the
// fake host; whole jobs on the simulated programmer with a second power-up
// that reads the tables back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bch18_ref.h"
#include "progsim_runner.h"
#include "scheme_examples.h"
#include "scheme_unit.h"
#include "skip_job_rig.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSt = 0x11D;
constexpr uint32_t kP = 2112;
constexpr uint32_t kN = 1024;

// The map page of a socket: 0xFF, block b's pair cleared in byte b / 4,
// then the controller's layout by the test's model.
Bytes RefMap(const std::vector<uint32_t>& bad) {
  Bytes img(kP, 0xFF);
  for (uint32_t b : bad) img[b / 4] &= uint8_t(~(3u << (2 * (b % 4))));
  return bch18ref::LayoutPage(img);
}

// The target's signature page, written out from its description.
Bytes RefSig(bool mirror) {
  Bytes p(kP, 0xFF);
  const char* sig = mirror ? "1tbB" : "Bbt0";
  std::memcpy(p.data(), sig, 4);
  p[4] = 0x01;
  for (int i = 8; i < 16; ++i) p[i] = 0x10;
  for (int i = 16; i < 20; ++i) p[i] = 0x20;
  const std::string text = "STMicroelectronics U-Boot (stm24_0120)";
  EXPECT_EQ(text.size(), 38u);
  std::memcpy(p.data() + 20, text.data(), 38);
  p[58] = 0x00;
  const uint8_t mainPar[32] = {0x00, 0x72, 0xDB, 0x19, 0x57, 0xC4, 0x5A, 0xEA, 0x2C, 0x4A, 0x2D, 0x64, 0xF0, 0x28, 0xFA, 0xB5,
                               0x1E, 0x24, 0x90, 0xB6, 0x57, 0x51, 0xF8, 0xDF, 0x42, 0x90, 0x1A, 0xBB, 0x5D, 0x55, 0xAB, 0x59};
  const uint8_t mirrorPar[32] = {0x71, 0xDF, 0x01, 0x22, 0xB0, 0xE5, 0x80, 0x95, 0x65, 0x7B, 0x4A, 0x5A, 0xA8, 0x9D, 0x02, 0x53,
                                 0xDD, 0x5A, 0xAF, 0x70, 0xC3, 0xA5, 0x35, 0x3D, 0x76, 0x12, 0x17, 0x07, 0x28, 0x04, 0xCD, 0x05};
  const uint8_t ffPar[32] = {0x4E, 0x58, 0x0C, 0x7D, 0x69, 0x8F, 0x04, 0x46, 0x3C, 0x7C, 0xC2, 0x8E, 0x2A, 0x3E, 0xE1, 0xBA,
                             0xEF, 0x92, 0xDD, 0xEC, 0xE5, 0x65, 0x8C, 0xC8, 0x8E, 0xF1, 0x65, 0xC0, 0x03, 0x33, 0xD9, 0x30};
  std::memcpy(p.data() + 1024, mirror ? mirrorPar : mainPar, 32);
  std::memcpy(p.data() + 2080, ffPar, 32);
  return p;
}

// The Linux MTD flash-based table as published: block b in byte b >> 2 of
// the table, at bit shift (b & 3) << 1; 11 good, anything else not good
// (00 factory bad, 01/10 worn or reserved); "Bbt0"/"1tbB" with the version
// byte behind the pattern.
std::set<uint32_t> MtdDecode(const uint8_t* table, uint32_t blocks) {
  std::set<uint32_t> bad;
  for (uint32_t b = 0; b < blocks; ++b)
    if (((table[b >> 2] >> ((b & 3) << 1)) & 3) != 3) bad.insert(b);
  return bad;
}

class StSkipBbt : public SchemeTest {
 protected:
  // The page a socket gets for (block, page); empty when it gets none.
  Bytes Page(BadBlockMgr* m, uint32_t block, uint32_t page, int dut, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
    BadBlockMgr::DATA_MODE_E md;
    auto d = PageData(m, block, page, &md, block);
    if (mode) *mode = md;
    const uint8_t* p = md == BadBlockMgr::DATA_MODE_PER_DUT ? d[dut] : d[0];
    return p ? Bytes(p, p + kP) : Bytes();
  }
  uint32_t Phys(BadBlockMgr* m, uint32_t logical, int dut) {
    uint32_t phys[4];
    m->BlockNumTranslate(logical, phys);
    return phys[dut];
  }
  // One table read-back as StdNand drives it: device pages by (DUT, block,
  // page), any other page erased; answers BB_GetBadBlockInfo and the scan.
  using Device = std::map<std::pair<uint32_t, uint32_t>, Bytes>;
  int ReadBack(BadBlockMgr* m, const std::vector<Device>& devs, std::vector<uint8_t>* scan, uint32_t n = kN) {
    EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    m->BB_InitialHandleBBMark();
    EXPECT_EQ(m->BB_TableGetNumPages(), 8);
    for (int i = 0; i < m->BB_TableGetNumPages(); ++i) {
      int block = -1, page = -1;
      EXPECT_EQ(m->BB_TableQueryPage(i, block, page), 1);
      EXPECT_EQ(block, int(n - 1 - i / 2));
      EXPECT_EQ(page, i % 2 ? 63 : 0);
      std::vector<std::vector<uint16_t>> words(4, std::vector<uint16_t>(kP, 0xFF));
      uint16_t* ptr[4];
      for (int s = 0; s < 4; ++s) {
        auto it = devs[s].find({uint32_t(block), uint32_t(page)});
        if (it != devs[s].end())
          for (uint32_t k = 0; k < kP; ++k) words[s][k] = it->second[k];
        ptr[s] = words[s].data();
      }
      EXPECT_EQ(m->BB_TableAnalyzeResult(i, ptr), 1);
    }
    scan->assign(n, 0);
    return m->BB_GetBadBlockInfo(scan->data());
  }
  static Device Programmed(const std::vector<uint32_t>& bad, uint32_t mainBlock) {
    return {{{mainBlock, 0}, RefMap(bad)}, {{mainBlock, 63}, RefSig(false)}};
  }
};

TEST_F(StSkipBbt, TablePagesAndPlacesPerSocket) {
  BadBlockMgr* m = Build(kSt, Job{});
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 0u);
  EXPECT_EQ(m->NumBlocksProgGet(), 1006u);  // data 0..1003, mirror 1004, main 1005
  EXPECT_TRUE(host_.BlockEnabled(1, 1004));
  EXPECT_TRUE(host_.BlockEnabled(1, 1005));
  // Two bad blocks among the last four are accepted.
  const PerDut bad = {{}, {1021, 1023}, {5, 1020, 1022}, {3, 1022}};
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  EXPECT_TRUE(host_.failReports.empty());
  const uint32_t places[4][2] = {{1023, 1022}, {1022, 1020}, {1023, 1021}, {1023, 1021}};
  host_.image.assign(kP * 64, 0x11);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Phys(m, 1005, s), places[s][0]);
    EXPECT_EQ(Phys(m, 1004, s), places[s][1]);
    const Bytes map = RefMap(bad[s]);
    for (uint32_t block : {1004u, 1005u}) {
      BadBlockMgr::DATA_MODE_E mode;
      EXPECT_EQ(Page(m, block, 0, s, &mode), map);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      EXPECT_EQ(Page(m, block, 63, s), RefSig(block == 1004));
      // The MTD reading of the map: exactly the socket's list.
      EXPECT_EQ(MtdDecode(map.data(), kN), std::set<uint32_t>(bad[s].begin(), bad[s].end()));
      for (uint32_t pg = 1; pg < 63; ++pg) EXPECT_TRUE(Page(m, block, pg, s).empty()) << pg;
    }
  }
  // A socket without bad blocks: map all 0xFF, both parities the erased
  // kilobyte's.
  const Bytes clean = Page(m, 1005, 0, 0);
  EXPECT_EQ(Bytes(clean.begin(), clean.begin() + 1024), Bytes(1024, 0xFF));
  const Bytes ff = bch18ref::SlowParity(bch18ref::Generator(), Bytes(1024, 0xFF).data());
  EXPECT_EQ(Bytes(clean.begin() + 1024, clean.begin() + 1056), ff);
  EXPECT_EQ(Bytes(clean.begin() + 2080, clean.end()), ff);
  // Bad 3 on DUT 3: byte 0 = 0x3F; 1022 on DUT 2, 3: byte 255 = 0xCF.
  EXPECT_EQ(Page(m, 1005, 0, 3)[0], 0x3F);
  EXPECT_EQ(Page(m, 1005, 0, 3)[255], 0xCF);
  // Image blocks skip from block 0.
  EXPECT_EQ(Phys(m, 3, 3), 4u);
  EXPECT_EQ(Phys(m, 1003, 0), 1003u);
  uint32_t phys[4];
  host_.evtLog.clear();
  // Both tables are written at the first pass, whatever the image covers.
  EXPECT_EQ(m->GetNumBlocksPreProg(), 2);
  EXPECT_EQ(m->GetPreProgBlock(0, phys), 1005u);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], places[s][0]);
  EXPECT_EQ(m->GetPreProgBlock(1, phys), 1004u);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(phys[s], places[s][1]);
  // Only the main table's block has a line.
  EXPECT_EQ(host_.evtLog, std::vector<std::string>{"PreProgram (BB-table) Block # 1023 "});
  m->DeleteObj();
}

// The constants are the code's parity but for the upper four bits of the
// last byte, which the target sets in two places.
TEST_F(StSkipBbt, SignaturePagesCarryTheTargetsConstants) {
  const auto& g = bch18ref::Generator();
  for (bool mirror : {false, true}) {
    const Bytes sig = RefSig(mirror);
    Bytes code = bch18ref::SlowParity(g, sig.data());
    EXPECT_EQ(code[31], mirror ? 0x05 : 0x09);
    code[31] = mirror ? 0x05 : 0x59;
    EXPECT_EQ(code, Bytes(sig.begin() + 1024, sig.begin() + 1056));
    Bytes ff = bch18ref::SlowParity(g, Bytes(1024, 0xFF).data());
    EXPECT_EQ(ff[31], 0x00);
    ff[31] = 0x30;
    EXPECT_EQ(ff, Bytes(sig.begin() + 2080, sig.end()));
  }
}

TEST_F(StSkipBbt, ThreeBadBlocksInTheTailFailTheSocket) {
  BadBlockMgr* m = Build(kSt, Job{});
  const PerDut bad = {{}, {1020, 1022, 1023}, {}, {}};
  ASSERT_EQ(PowerUp(m, bad, kN), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  ASSERT_EQ(host_.evtLog.size(), 1u);
  EXPECT_EQ(host_.evtLog[0], "Can't find the block for bad block table in the last 4 blocks on SKT 3. \n");
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, bad, kN), 0);
  m->DeleteObj();
}

TEST_F(StSkipBbt, ReadBackVerdicts) {
  BadBlockMgr* m = Build(kSt, Job{});
  std::vector<uint8_t> scan;
  // All reprogrammed. DUT 1's main table in 1022, block 1023 (bad) reads
  // zeros without a signature: its map bits are dropped. DUT 2's table
  // lists its own block (ignored) and has 01 and 10 entries (good).
  std::vector<Device> devs = {Programmed({7}, 1023), Programmed({1023, 40}, 1022), Programmed({}, 1023),
                              Programmed({0x3FF - 3}, 1023)};
  devs[1][{1023, 0}] = Bytes(kP, 0x00);
  Bytes own = RefMap({1023});
  own[2] = 0x9F;  // block 8: 11, 9: 11, 10: 01, 11: 10
  devs[2][{1023, 0}] = own;
  devs[3][{1022, 0}] = RefMap({900});  // the mirror's map is never reached
  devs[3][{1022, 63}] = RefSig(true);
  ASSERT_EQ(ReadBack(m, devs, &scan), 1);
  std::vector<uint8_t> want(kN, 0);
  want[7] |= 1, want[1023] |= 2, want[40] |= 2, want[0x3FF - 3] |= 8;
  EXPECT_EQ(scan, want);
  EXPECT_TRUE(host_.failReports.empty());

  // A device whose only table is the mirror is fresh: mixed, the
  // reprogrammed ones fail with PROGRAM.
  devs[2] = {{{1022, 0}, RefMap({})}, {{1022, 63}, RefSig(true)}};
  EXPECT_EQ(ReadBack(m, devs, &scan), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x0B);
  EXPECT_EQ(host_.evtLog.back(), "BYTE 11 will to disable re-program ones\n");
  // The host stops the job: the power-up that follows fails.
  host_.failAnswer = 0;
  EXPECT_EQ(ReadBack(m, devs, &scan), 0);
  EXPECT_NE(PowerUp(m, {{}, {}, {}, {}}, kN), 0);
  host_.failAnswer = 1;
  EXPECT_EQ(PowerUp(m, {{}, {}, {}, {}}, kN), 0);

  // All fresh: 0 and nothing failed; a device found before is not kept.
  host_.failReports.clear();
  EXPECT_EQ(ReadBack(m, std::vector<Device>(4), &scan), 0);
  EXPECT_TRUE(host_.failReports.empty());
  // A signature with another version is no table either.
  Device v2 = Programmed({}, 1023);
  v2[{1023, 63}][4] = 0x02;
  EXPECT_EQ(ReadBack(m, {v2, v2, v2, v2}, &scan), 0);
  m->DeleteObj();
}

// A device whose block count is not a multiple of four keeps its last
// blocks in a stream byte of their own: those are the table's own tail, so
// a bad one must come back from the table too.
TEST_F(StSkipBbt, ReadBackTakesTheLastPartStreamByte) {
  Job j;
  j.devBlocks = j.imgBlocks = 1022;
  BadBlockMgr* m = Build(kSt, j);
  std::vector<Device> devs = {Programmed({500, 1021}, 1020), Programmed({1019}, 1021), Programmed({}, 1021),
                              Programmed({}, 1021)};
  devs[0][{1021, 0}] = Bytes(kP, 0x00);
  std::vector<uint8_t> scan;
  ASSERT_EQ(ReadBack(m, devs, &scan, 1022), 1);
  std::vector<uint8_t> want(1022, 0);
  want[500] = 1, want[1021] = 1, want[1019] = 2;
  EXPECT_EQ(scan, want);
  m->DeleteObj();
}

TEST_F(StSkipBbt, RefusedGeometriesAndUnsafeInputs) {
  Job big;
  big.devBlocks = 4100;  // a map of more than one kilobyte
  EXPECT_EQ(Raised([&] { Build(kSt, big); }).code, 553u);
  Job tight;
  tight.badMax = 1;  // the main table would stand for a block past the device
  EXPECT_EQ(Raised([&] { Build(kSt, tight); }).code, 553u);
  Job small;
  small.pageSize = 512;
  small.spareSize = 16;
  EXPECT_EQ(Raised([&] { Build(kSt, small); }).code, 553u);
  host_.allocsLeft = 3;
  HostError e = Raised([&] { Build(kSt, Job{}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("Malloc is not successful."), std::string::npos) << e.msg;
  host_.allocsLeft = -1;

  // A logical block the skip walk puts past the device: 40.
  BadBlockMgr* m = Build(kSt, Job{});
  ASSERT_EQ(PowerUp(m, {Range(990, 20), {}, {}, {}}, kN), 0);
  EXPECT_EQ(Raised([&] { Phys(m, 1010, 0); }).code, 40u);
  m->DeleteObj();
}

// The last data block the job can program pushed onto a table block by bad
// blocks below the top: that socket fails, the others keep their tables.
TEST_F(StSkipBbt, DataReachingATableBlockFailsTheSocket) {
  Job j;
  j.badMax = 4;
  BadBlockMgr* m = Build(kSt, j);
  ASSERT_EQ(PowerUp(m, {{}, {10, 11, 1023}, {}, {}}, kN), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 0x02);
  EXPECT_EQ(host_.evtLog.back(), "Data block 1019 reaches the bad block table on SKT 3.");
  EXPECT_EQ(Phys(m, 1021, 0), 1023u);
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, {{}, {10, 11, 1023}, {}, {}}, kN), 0);
  m->DeleteObj();
}

// On a 16-bit bus the pages' byte pairs are exchanged; both kilobytes of the
// map page are still coded (the sectors counted in bytes), and a second
// Initialize keeps the signature pages as they were.
TEST_F(StSkipBbt, SixteenBitBus) {
  Job x16;
  x16.width = 16;
  x16.pageSize = 1024;
  x16.spareSize = 32;
  BadBlockMgr* m = Build(kSt, x16);
  auto unswap = [](Bytes p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    return p;
  };
  ASSERT_EQ(PowerUp(m, {{9, 1023}, {}, {}, {}}, kN), 0);
  host_.image.assign(kP * 64, 0x11);
  EXPECT_EQ(unswap(Page(m, 1005, 0, 0)), RefMap({9, 1023}));
  EXPECT_EQ(unswap(Page(m, 1005, 63, 0)), RefSig(false));
  m->Initialize();
  EXPECT_EQ(unswap(Page(m, 1004, 63, 0)), RefSig(true));
  m->DeleteObj();
}

// ---- whole jobs ----

using namespace skiprig;

constexpr uint32_t kData = 3;  // image blocks 0..2, then logical 1004 and 1005 as image blocks 3, 4

const std::vector<std::vector<uint32_t>> kBad = {{}, {5, 1023}, {1020, 1022}, {1, 2, 1021}};  // sockets 1-4

void SetJob(Rig& rig) {
  rig.Scheme(int(kSt));
  rig.Set("Disable Zephyr-Feed", 1);
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : kBad[s - 1]) rig.FactoryBad(s, {b});
}

// One socket's device after the job: data from block 0, main and mirror
// with the test's pages on its two highest good blocks.
Expectation Expected(const std::set<uint32_t>& bad, const std::vector<uint8_t>& img, PageStore& store) {
  Expectation e;
  e.image = &img;
  e.bad = bad;
  e.placement = GoodBlocksFrom(bad, 0, 0, kData);
  std::vector<uint32_t> top;
  for (uint32_t p = kN - 1; top.size() < 2; --p)
    if (!bad.count(p)) top.push_back(p);
  e.placement[top[0]] = kData + 1;
  e.placement[top[1]] = kData;
  const std::vector<uint32_t> list(bad.begin(), bad.end());
  const uint8_t* map = store.Add(RefMap(list));
  for (uint32_t b : {kData, kData + 1}) {
    e.pages[{b, 0}] = map;
    e.pages[{b, 63}] = store.Add(RefSig(b == kData));
    for (uint32_t p = 1; p < 63; ++p) e.pages[{b, p}] = nullptr;
  }
  return e;
}

TEST(StSkipBbtJob, TablesOnTheHighestGoodBlocksAndTheNextPowerUpReadsThem) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig);
  const auto img = MakeImage(kData + 2, kSt);
  rig.Image(std::vector<uint8_t>(img.begin(), img.begin() + kData * kBlock));
  sim::JobResult jr = RunWindow(
      rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify}, 0,
      kData);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  // One pre-programmed main table; its line comes once from the program
  // pass and once from the power-up's hand-back, which asks the scheme for
  // every pre-programmed block.
  int preProgLines = 0;
  for (const auto& line : rig.Host().EventLog())
    preProgLines += line == "PreProgram (BB-table) Block # " + std::to_string(kN - 1) + " ";
  EXPECT_EQ(preProgLines, 2);
  // The mirror's logical block in a window of its own; the main block went
  // first, before the data.
  rig.Image(std::vector<uint8_t>(img.begin() + kData * kBlock, img.begin() + (kData + 1) * kBlock));
  jr = RunWindow(rig, {sim::Step::Program, sim::Step::Verify, sim::Step::PowerDown}, 1004, 1);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << "socket " << s);
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), Expected(rig.Bad(s), img, store)));
  }

  // The next power-up reads the tables: every socket is reprogrammed, its
  // bad blocks are those of its table.
  rig.Set("bad block detection", 2);
  rig.Image(std::vector<uint8_t>(img.begin(), img.begin() + kData * kBlock));
  jr = RunWindow(rig, VerifyJob(), 0, kData);
  EXPECT_TRUE(jr.pass) << Describe(jr);
  bool listed = false;
  for (const auto& line : rig.Host().EventLog()) listed |= line.find("Skt3 bad blocks= < 2> 1020, 1022,") != std::string::npos;
  EXPECT_TRUE(listed);
  EXPECT_TRUE(rig.Host().FailReports().empty());

  // Socket 3's tail erased: fresh beside reprogrammed ones, which fail.
  for (uint32_t b = kN - 4; b < kN; ++b)
    if (!rig.Bad(3).count(b)) rig.Socket(3).BlockEraseRaw(b);
  jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::PowerDown}, 0, kData);
  for (const auto& k : jr.sockets) EXPECT_EQ(k.pass, k.socket == 3) << k.socket;
  bool said = false;
  for (const auto& line : rig.Host().EventLog()) said |= line == "BYTE 13 will to disable re-program ones\n";
  EXPECT_TRUE(said);
}

// The example job, its devices saved, then a power-up from the saved
// devices that takes the bad blocks from their tables.
TEST(StSkipBbtProgsim, SavedDevicesPowerUpFromTheirTables) {
  SKIP_WITHOUT_PROGSIM();
  const ScratchDir scratch("st-skip-bbt-tables");
  ASSERT_FALSE(scratch.Path().empty());
  const std::string dir = scratch.Path();
  const std::string job = std::string("--scheme 0x11d --settings ") + LM_SOURCE_DIR +
                          "/examples/schemes/0x11d.settings --blocks 4 --bad-blocks 2:1,1023 --bad-blocks 3:1021,1022";
  int status = -1;
  std::string out = progsimrun::Run(job + " --dump " + dir, &status);
  ASSERT_EQ(status, 0) << out;
  out = progsimrun::Run(job + " --load " + dir + " --set \"bad block detection=2\" --debug", &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* line : {"socket 2: ID 01 A1 00 15, bad blocks: 1, 1023", "socket 3: ID 01 A1 00 15, bad blocks: 1021, 1022",
                           "Dut#1 has the signature, it's Re-PROGRAM.", "Dut#4 has the signature, it's Re-PROGRAM.",
                           "BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE", "socket 1: PASS", "socket 2: PASS",
                           "socket 3: PASS", "socket 4: PASS"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
