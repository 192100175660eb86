// The skip schemes that write a bad-block table or list page: Techsonic
// MODE4/MODE5 (a table page on the first good block), "Skip PalmOne" and
// "Skip HCC EFFS" (a list page in logical block 0).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scheme_examples.h"
#include "scheme_unit.h"
#include "skip_job_rig.h"

namespace {

using namespace skiprig;

constexpr uint32_t kMode4 = 0x35, kMode5 = 0x48, kPalmOne = 0x27, kHcc = 0xA6;

// ---- the test's own builders of the pages, from the layouts ----

// Techsonic table page: signature, 00, FF FF, n + 1 (MODE4 one byte, MODE5
// two), 00 00, the blocks low byte first, FF.
std::vector<uint8_t> TechsonicTable(bool mode5, const std::vector<uint32_t>& bad, size_t bytes = kPage) {
  std::vector<uint8_t> p(bytes, 0xFF);
  std::string sig = mode5 ? "NAND002GMODE5" : "NAND128MMODE4";
  std::memcpy(p.data(), sig.data(), 13);
  p[13] = 0;
  size_t at = 16;
  p[at++] = uint8_t(bad.size() + 1);
  if (mode5) p[at++] = uint8_t((bad.size() + 1) >> 8);
  p[at++] = 0;
  p[at++] = 0;
  for (uint32_t b : bad) {
    p[at++] = uint8_t(b);
    p[at++] = uint8_t(b >> 8);
  }
  return p;
}

// CRC-32/BZIP2 bit by bit.
uint32_t Bzip2(const uint8_t* d, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= uint32_t(d[i]) << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  }
  return ~c;
}

// PalmOne list page; crcAt: the spare byte the CRC starts at.
std::vector<uint8_t> PalmOnePage(const std::vector<uint32_t>& bad, size_t main, size_t spare, size_t crcAt) {
  std::vector<uint8_t> p(main + spare, 0xFF);
  PutLe32(&p[0], 0xBAADFACE);
  PutLe32(&p[4], uint32_t(bad.size()));
  for (size_t j = 0; j < bad.size(); ++j) PutLe32(&p[8 + 4 * j], bad[j]);
  PutLe32(&p[8 + 4 * bad.size()], 0xCAFEDEAF);
  const uint8_t* t = &p[main - 4];
  uint32_t crc = Bzip2(p.data(), main - 4) ^ (uint32_t(t[0]) << 24 | t[1] << 16 | t[2] << 8 | t[3]);
  PutLe32(&p[main + crcAt], crc);
  return p;
}

std::vector<uint8_t> HccPage(const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> p(kPage, 0xFF);
  const uint8_t head[] = {0x42, 0x23, 0x1A, 0xBB}, tail[] = {0x53, 0x74, 0x98, 0x78};
  std::memcpy(&p[0], head, 4);
  std::memcpy(&p[2056], tail, 4);
  PutLe16(&p[8], uint32_t(bad.size()));
  for (size_t k = 0; k < bad.size(); ++k) PutLe16(&p[10 + 2 * k], bad[k]);
  uint32_t crc = 1;
  for (size_t i = 8; i < 2048; ++i)
    for (int b = 0; b < 8; ++b) crc = ((crc ^ (p[i] >> b)) & 1) ? (crc >> 1) ^ 0x84088000u : crc >> 1;
  PutLe32(&p[4], crc);
  uint32_t check = 0;
  for (uint32_t g = 0; g < 8 * 2048; ++g)
    if (p[g / 8] >> (g % 8) & 1) check ^= (g << 16) | (0xFFFF - g);
  PutLe32(&p[2052], check);
  return p;
}

TEST(SkipPageCodes, ReferenceCrcsMatchTheirCheckValues) {
  const uint8_t digits[] = "123456789";
  EXPECT_EQ(Bzip2(digits, 9), 0xFC891918u);
}

// ---- Techsonic MODE4 / MODE5 ----

class Techsonic : public SchemeTest {};

TEST_F(Techsonic, TablePagesHoldTheSignatureCountAndBlocks) {
  for (bool mode5 : {false, true}) {
    SCOPED_TRACE(mode5 ? "MODE5" : "MODE4");
    BadBlockMgr* m = Build(mode5 ? kMode5 : kMode4, Job{});
    ASSERT_EQ(PowerUp(m, {{}, {5, 300}, {}, {}}, 1024), 0);
    uint32_t n = m->NumBlocksProgGet();
    BadBlockMgr::DATA_MODE_E mode;
    for (uint32_t page : {0u, 63u}) {
      auto d = PageData(m, n - 1, page, &mode);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      EXPECT_EQ(std::vector<uint8_t>(d[0], d[0] + kPage), TechsonicTable(mode5, {}));
      EXPECT_EQ(std::vector<uint8_t>(d[1], d[1] + kPage), TechsonicTable(mode5, {5, 300}));
    }
    // Bytes 16 on, as the layout's example gives them.
    auto d = PageData(m, n - 1, 0);
    std::vector<uint8_t> want = mode5 ? std::vector<uint8_t>{3, 0, 0, 0, 5, 0, 0x2C, 1}
                                      : std::vector<uint8_t>{3, 0, 0, 5, 0, 0x2C, 1};
    EXPECT_EQ(std::vector<uint8_t>(d[1] + 16, d[1] + 16 + want.size()), want);
    m->DeleteObj();
  }
}

// The block counts: the table block is one more logical block on top of the
// image for both classes, and one good block beyond the bad-block maximum
// stays free for it.
TEST_F(Techsonic, BlockCountsAndPlacement) {
  struct Case {
    uint32_t img, offset, progN, readN;
  } cases[] = {
      {100, 0, 101, 100},     // table block 100, image blocks 0-99
      {1100, 0, 1004, 1003},  // the image cut at 1003 blocks
      {1100, 3, 1000, 1000},  // no table block
  };
  for (uint32_t id : {kMode4, kMode5})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << id << " img " << c.img << " offset " << c.offset);
      if (c.offset) host_.settings["device blocks offset"] = c.offset;
      else host_.settings.erase("device blocks offset");
      Job job;
      job.imgBlocks = c.img;
      BadBlockMgr* m = Build(id, job);
      ASSERT_EQ(PowerUp(m, {{}, {2, 4}, {}, {}}, 1024), 0);
      EXPECT_EQ(m->NumBlocksProgGet(), c.progN);
      EXPECT_EQ(m->NumBlocksReadGet(), c.readN);
      uint32_t phys[4];
      m->BlockNumTranslate(0, phys);
      // Image block 0 on the second good block, or on the (offset + 2)-th.
      EXPECT_EQ(phys[0], c.offset + 1);
      EXPECT_EQ(phys[1], c.offset ? 6u : 1u);
      if (!c.offset) {
        m->BlockNumTranslate(c.progN - 1, phys);
        EXPECT_EQ(phys[1], 0u);
      }
      EXPECT_EQ(host_.BlockEnabled(1, c.progN - 1), true);
      m->DeleteObj();
    }
}

// A socket with the maximum of bad blocks holds the table block and every
// image block when the image fills the device.
TEST_F(Techsonic, ASocketAtTheBadBlockMaximumHoldsTheWholeImage) {
  for (uint32_t id : {kMode4, kMode5}) {
    BadBlockMgr* m = Build(id, Job{});
    ASSERT_EQ(PowerUp(m, {Range(1000, 20), {}, {}, {}}, 1024), 0);
    uint32_t n = m->NumBlocksProgGet(), phys[4];
    for (uint32_t l = 0; l < n; ++l) {
      HostError e = Raised([&] { m->BlockNumTranslate(l, phys); });
      ASSERT_EQ(e.code, 0u) << "logical " << l;
      ASSERT_LT(phys[0], 1024u);
    }
    m->DeleteObj();
  }
}

TEST_F(Techsonic, ATableLongerThanItsPageFailsTheSocket) {
  Job small;
  small.pageSize = 16;
  small.spareSize = 16;  // 32-byte pages: room for 6 blocks (MODE4) or 6 (MODE5)
  for (uint32_t id : {kMode4, kMode5}) {
    BadBlockMgr* m = Build(id, small);
    EXPECT_EQ(PowerUp(m, {{}, Range(10, 7), Range(40, 6), {}}, 1024), 0);  // the host drops the socket
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 2);
    EXPECT_EQ(host_.evtLog.at(0), "Bad block table too long for its page on Skt3: 7 blocks, room for 6");
    auto d = PageData(m, m->NumBlocksProgGet() - 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(d[2], d[2] + 32), TechsonicTable(id == kMode5, Range(40, 6), 32));
    host_.failAnswer = 0;
    EXPECT_NE(PowerUp(m, {{}, Range(10, 7), {}, {}}, 1024), 0);
    host_.failAnswer = 1;
    m->DeleteObj();
  }
}

// ---- PalmOne / HCC EFFS ----

class ListPages : public SchemeTest {};

TEST_F(ListPages, PalmOneEarlyBadBlocksAndTheSmallPageLayout) {
  struct Case {
    std::vector<uint32_t> bad;
    size_t earlyReports;
  } cases[] = {{{2, 3}, 0}, {{1, 2, 3}, 1}, {{0, 1, 2, 3}, 2}};
  for (const Case& c : cases) {
    BadBlockMgr* m = Build(kPalmOne, Job{});
    PowerUp(m, {c.bad, {}, {}, {}}, 1024);
    size_t early = 0;
    for (const std::string& line : host_.evtLog) early += line == "Too many early bad blocks on Skt4";
    EXPECT_EQ(early, c.earlyReports);
    EXPECT_EQ(host_.failReports.size(), c.earlyReports + (c.bad[0] == 0 ? 1 : 0));
    m->DeleteObj();
  }
  // No bad blocks: the two magics around a zero count, the CRC in spare
  // bytes 1-4 of a 2048-byte main area.
  BadBlockMgr* plain = Build(kPalmOne, Job{});
  EXPECT_EQ(plain->GetBadBlockMarkOffset(), 0u);
  ASSERT_EQ(PowerUp(plain, {{}, {}, {}, {}}, 1024), 0);
  const uint8_t* list = PageData(plain, 0, 15)[0];
  EXPECT_EQ(std::vector<uint8_t>(list, list + 12),
            (std::vector<uint8_t>{0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}));
  EXPECT_EQ(std::vector<uint8_t>(list, list + kPage), PalmOnePage({}, kDevMainBytes, kDevSpareBytes, 1));
  plain->DeleteObj();
  // 512 + 16 byte pages: mark offset 5 already when the offset is first asked
  // for, the CRC in spare bytes 0-3.
  Job small;
  small.pageSize = 512;
  small.spareSize = 16;
  BadBlockMgr* m = Build(kPalmOne, small);
  EXPECT_EQ(m->GetBadBlockMarkOffset(), 5u);
  ASSERT_EQ(PowerUp(m, {{}, {9}, {}, {}}, 1024), 0);
  host_.image.assign(528 * 64, 0x11);
  auto d = PageData(m, 0, 15);
  EXPECT_EQ(std::vector<uint8_t>(d[1], d[1] + 528), PalmOnePage({9}, 512, 16, 0));
  m->DeleteObj();
}

TEST_F(ListPages, HccEffsRefusesOtherPageGeometries) {
  Job small;
  small.pageSize = 512;
  small.spareSize = 16;
  host_.settings["Bad block handling type"] = kHcc;
  HostError e = Raised([&] { Build(kHcc, small); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_NE(std::string(e.msg).find("2048"), std::string::npos) << e.msg;
}

TEST_F(ListPages, HccEffsBuildsItsPagesAlsoWhenTheBaseCheckFails) {
  BadBlockMgr* m = Build(kHcc, Job{});
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, {{7, 700}, {}, Range(50, 21), {}}, 1024), 0);
  auto d = PageData(m, 0, 63);
  EXPECT_EQ(std::vector<uint8_t>(d[0] + 8, d[0] + 16), (std::vector<uint8_t>{2, 0, 7, 0, 0xBC, 2, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<uint8_t>(d[0], d[0] + kPage), HccPage({7, 700}));
  EXPECT_EQ(std::vector<uint8_t>(d[2], d[2] + kPage), HccPage(Range(50, 20)));
  m->DeleteObj();
}

// ---- whole jobs ----

struct WholeCase {
  uint32_t id;
  const char* name;
};

class TablePageJobs : public ::testing::TestWithParam<WholeCase> {};

// Program and verify on the simulated programmer; each socket's device is
// compared page by page with what the layout asks, built here from the
// injected bad blocks.
TEST_P(TablePageJobs, EverySocketEndsWithItsOwnPageAndTheImageSkipped) {
  const WholeCase& wc = GetParam();
  const std::vector<std::vector<uint32_t>> bad = {{}, {5, 7}, {1, 2}, {3, 300}};  // sockets 1-4
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(wc.id));
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : bad[s - 1]) rig.FactoryBad(s, {b});
  const uint32_t imgBlocks = 3;
  const auto img = MakeImage(imgBlocks, wc.id);
  rig.Image(img);
  const bool techsonic = wc.id == kMode4 || wc.id == kMode5;
  const uint32_t tableBlock = 1024 - kMaxBad - 1;  // logical block of the table
  sim::JobResult jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program,
                                      sim::Step::Verify},
                                0, imgBlocks);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  if (techsonic) {
    rig.Image(MakeImage(1, 99));
    jr = RunWindow(rig, {sim::Step::Program, sim::Step::Verify, sim::Step::PowerDown}, tableBlock, 1);
    ASSERT_TRUE(jr.pass) << Describe(jr);
  }
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(testing::Message() << wc.name << " socket " << s);
    std::set<uint32_t> b(bad[s - 1].begin(), bad[s - 1].end());
    Expectation e;
    e.image = &img;
    e.bad = b;
    if (techsonic) {
      e.placement = GoodBlocksFrom(b, 1, 0, imgBlocks);
      e.placement[GoodBlocksFrom(b, 0, 0, 1).begin()->first] = tableBlock;
      const uint8_t* t = store.Add(TechsonicTable(wc.id == kMode5, bad[s - 1]));
      for (uint32_t p = 0; p < kPages; ++p) e.pages[{tableBlock, p}] = t;
    } else {
      e.placement = GoodBlocksFrom(b, 0, 0, imgBlocks);
      if (wc.id == kPalmOne)
        e.pages[{0, 15}] = store.Add(PalmOnePage(bad[s - 1], kDevMainBytes, kDevSpareBytes, 1));
      else
        e.pages[{0, 63}] = store.Add(HccPage(bad[s - 1]));
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, TablePageJobs,
                         ::testing::Values(WholeCase{kMode4, "MODE4"}, WholeCase{kMode5, "MODE5"},
                                           WholeCase{kPalmOne, "PalmOne"}, WholeCase{kHcc, "HccEffs"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read gives back the device's pages: there the list page has taken the
// place of the image's page.
SCHEME_CONFORMANCE_WAIVER(kPalmOne, scheme_examples::Promise::ReadBack,
                          "page 15 of block 0 holds the bad-block list page instead of the image's page");
SCHEME_CONFORMANCE_WAIVER(kHcc, scheme_examples::Promise::ReadBack,
                          "the last page of block 0 holds the bad-block list page instead of the image's page");

}  // namespace
