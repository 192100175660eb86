// "Skip SNS" (BCH parity over the sectors of pages in job-given ranges) and
// "Skip Avaya" (a BCH-protected partition header in page 0 of block 0).
// Parity is recomputed here bit by bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bch_reference.h"
#include "platform/ose.h"
#include "scheme_examples.h"
#include "scheme_unit.h"
#include "skip_job_rig.h"

namespace {

using namespace skiprig;

constexpr uint32_t kSns = 0x10D, kAvaya = 0x10B;

const Poly& SnsCode() {
  static const Poly g = Generator(14, 0x4443, 12);
  return g;
}
const Poly& AvayaCode() {
  static const Poly g = Generator(13, 0x201B, 8);
  return g;
}

// A page inside a range: per 1056-byte sector, spare 0-8 and 30-31 0xFF and
// the 21 parity bytes of the 1033-byte message in spare 9-29.
std::vector<uint8_t> SnsPage(const uint8_t* image) {
  std::vector<uint8_t> p(image, image + kPage);
  for (int s = 0; s < 2; ++s) {
    uint8_t* sector = &p[1056 * s];
    std::memset(sector + 1024, 0xFF, 32);
    std::vector<uint8_t> msg(sector, sector + 1033);
    std::vector<uint8_t> parity = BitSerialParity(SnsCode(), msg, true, true);
    std::memcpy(sector + 1024 + 9, parity.data(), 21);
  }
  return p;
}

void SnsRanges(std::map<std::string, uint32_t>& settings, std::vector<std::pair<uint32_t, uint32_t>> ranges) {
  for (int n = 1; n <= 8; ++n) {
    auto r = n <= int(ranges.size()) ? ranges[n - 1] : std::make_pair(0xFFFFFFFFu, 0u);
    settings["SNS Partition " + std::to_string(n) + " Start"] = r.first;
    settings["SNS Partition " + std::to_string(n) + " Size"] = r.second;
  }
}

class Sns : public SchemeTest {};

// Start and Size in main-area bytes: the range runs from Start's page to
// Size / 2048 pages further, carried into the next block; a Size above one
// page leaves it out of use. The EndPage line is the one the job's log shows.
TEST_F(Sns, RangesRunSizeOverAPageFurtherAndNoRangeIsLargerThanAPage) {
  struct Case {
    uint32_t start, size;
    std::vector<uint32_t> pages;  // block x 64 + page inside the range, of 0 .. 69
    const char* endBlock;
    const char* endPage;
  } cases[] = {
      {0x1000, 0x200, {2}, "0", "2"},
      {0x1000, 0, {2}, "0", "2"},
      {0x1000, 0x800, {2, 3}, "0", "3"},
      {0x1400, 0x7FF, {2}, "0", "2"},  // Start inside page 2: its offset in the page does not count
      {0x1000, 0x801, {}, "FFFFFFFF", "FFFFFFFF"},
      {0x1000, 0x20000, {}, "FFFFFFFF", "FFFFFFFF"},
      {0x1F800, 0x800, {63, 64}, "1", "0"},
  };
  host_.image.assign(size_t(kPage) * 128, 0x12);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << " " << c.size);
    SnsRanges(host_.settings, {{0xFFFFFFFF, 5}, {c.start, c.size}});
    ose_sim::debug_clear();
    BadBlockMgr* m = Build(kSns, Job{});
    const std::string log = ose_sim::debug_text();
    EXPECT_NE(log.find(std::string("SnUpdateinfo[1].EndBlock = ") + c.endBlock + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("SnUpdateinfo[1].EndPage = ") + c.endPage + "\n"), std::string::npos) << log;
    std::vector<uint32_t> got;
    for (uint32_t at = 0; at < 70; ++at) {
      auto d = PageData(m, at / 64, at % 64);
      if (d[0] != &host_.image[size_t(at) * kPage]) got.push_back(at);
    }
    EXPECT_EQ(got, c.pages);
    m->DeleteObj();
  }
}

TEST_F(Sns, PagesWithDataGetFreshParityAndBlankPagesStayAsTheImageHasThem) {
  SnsRanges(host_.settings, {{0, 0x800}, {0x1000, 0x800}});  // pages 0-1 and 2-3
  host_.image.assign(size_t(kPage) * 64, 0xFF);
  for (size_t i = 0; i < 2 * kPage; ++i) host_.image[i] = uint8_t(i * 13 + 1);  // pages 0 and 1
  host_.image[3 * kPage + 2048 + 40] = 0x00;  // page 3: a blank main area, not a blank page
  BadBlockMgr* m = Build(kSns, Job{});
  for (uint32_t page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    const uint8_t* image = &host_.image[size_t(page) * kPage];
    auto d = PageData(m, 0, page);
    if (page == 2) {
      EXPECT_EQ(d[0], image);
      continue;
    }
    EXPECT_EQ(std::vector<uint8_t>(d[0], d[0] + kPage), SnsPage(image));
  }
  m->DeleteObj();
}

TEST_F(Sns, NeedsEveryRangeSettingAndItsPageGeometry) {
  SnsRanges(host_.settings, {});
  host_.settings.erase("SNS Partition 3 Size");
  HostError e = Raised([&] { Build(kSns, Job{}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Missing parameter: SNS Partition 3 Size");
  SnsRanges(host_.settings, {});
  Job small;
  small.pageSize = 512;
  small.spareSize = 16;
  EXPECT_EQ(Raised([&] { Build(kSns, small); }).code, 553u);
}

// ---- Avaya ----

void AvayaPartitions(std::map<std::string, uint32_t>& settings, uint32_t secondStart = 12) {
  uint32_t start = 2;
  for (int n = 1; n <= 9; ++n) {
    std::string p = "QMP Partition " + std::to_string(n) + " ";
    uint32_t s = n == 2 ? secondStart : start;
    settings[p + "Start"] = s;
    settings[p + "End"] = s + 9;
    settings[p + "Length"] = n == 1 ? 10 : 8;
    start = s + 10;
  }
}

const char* const kAvayaNames[] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};

// Header of a socket whose good blocks `good` lists in order; partitions
// from the settings.
std::vector<uint8_t> AvayaHeader(const std::map<std::string, uint32_t>& settings, const std::set<uint32_t>& bad) {
  auto phys = [&](uint32_t logical) {
    return GoodBlocksFrom(bad, logical, logical, 1).begin()->first;
  };
  auto get = [&](int n, const char* what) { return settings.at("QMP Partition " + std::to_string(n) + " " + what); };
  const uint32_t bs = 64 * 2048;
  std::vector<uint8_t> h(428, 0);
  PutLe32(&h[0], 0xB005F1AD);
  PutLe32(&h[4], 9);
  uint64_t offset = 0, span = 0, first = 0;
  for (int e = 0; e < 9; ++e) {
    if (e == 0) {
      first = phys(get(1, "Start"));
      offset = first * bs;
    } else {
      offset += span;
      first = offset / bs;
    }
    span = (phys(get(e + 1, "End")) - first + 1) * bs;
    PutLe32(&h[8 + 28 * e], uint32_t(offset));
    PutLe32(&h[12 + 28 * e], get(e + 1, "Length") * bs);
    PutLe32(&h[16 + 28 * e], uint32_t(span));
    std::memcpy(&h[20 + 28 * e], kAvayaNames[e], std::strlen(kAvayaNames[e]));
  }
  return h;
}

std::vector<uint8_t> AvayaPage(const std::vector<uint8_t>& header) {
  std::vector<uint8_t> p(kPage, 0xFF);
  std::memcpy(p.data(), header.data(), header.size());
  p[2049] = 0x85;
  p[2050] = 0x19;
  for (int s = 0; s < 4; ++s) {
    std::vector<uint8_t> msg(&p[512 * s], &p[512 * s] + 512);
    std::vector<uint8_t> parity = BitSerialParity(AvayaCode(), msg, false, false);
    std::memcpy(&p[2048 + 16 * s + 3], parity.data(), 13);
  }
  return p;
}

class Avaya : public SchemeTest {};

TEST_F(Avaya, HeaderEntriesFollowEachSocketsBadBlocks) {
  AvayaPartitions(host_.settings);
  BadBlockMgr* m = Build(kAvaya, Job{});
  ASSERT_EQ(PowerUp(m, {{}, {5}, {}, {30, 31}}, 1024), 0);
  host_.image.assign(size_t(kPage) * 64, 0x44);
  BadBlockMgr::DATA_MODE_E mode;
  auto d = PageData(m, 0, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  // Bad block 5 inside partition 1 (2..11): offset 2, size 10, span 11 blocks.
  EXPECT_EQ(Le32(d[1] + 8), 2u * 131072);
  EXPECT_EQ(Le32(d[1] + 12), 10u * 131072);
  EXPECT_EQ(Le32(d[1] + 16), 11u * 131072);
  const std::vector<std::set<uint32_t>> bad = {{}, {5}, {}, {30, 31}};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(std::vector<uint8_t>(d[k], d[k] + kPage), AvayaPage(AvayaHeader(host_.settings, bad[k]))) << k;
  // Outside page 0 of block 0: the image.
  EXPECT_EQ(PageData(m, 0, 1)[0], &host_.image[kPage]);
  m->DeleteObj();
}

TEST_F(Avaya, DeselectsBlocksWithoutPartitionDataButBlockZero) {
  AvayaPartitions(host_.settings);
  BadBlockMgr* m = Build(kAvaya, Job{});
  EXPECT_TRUE(host_.BlockEnabled(1, 0));
  EXPECT_FALSE(host_.BlockEnabled(1, 1));
  for (uint32_t b = 2; b < 12; ++b) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  EXPECT_TRUE(host_.BlockEnabled(1, 19));
  EXPECT_FALSE(host_.BlockEnabled(1, 20));  // partition 2's reserve
  EXPECT_FALSE(host_.BlockEnabled(1, 21));
  EXPECT_TRUE(host_.BlockEnabled(1, 82 + 7));
  EXPECT_FALSE(host_.BlockEnabled(1, 82 + 8));  // after the last partition's data
  EXPECT_FALSE(host_.BlockEnabled(1, 1023));
  m->DeleteObj();
}

TEST_F(Avaya, RefusesATableItCannotDescribe) {
  AvayaPartitions(host_.settings, 13);
  HostError e = Raised([&] { Build(kAvaya, Job{}); });
  EXPECT_EQ(e.code, 40u);
  ASSERT_GE(host_.evtLog.size(), 2u);
  EXPECT_EQ(host_.evtLog[host_.evtLog.size() - 2], "BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
  EXPECT_EQ(host_.evtLog.back(), "Partition 1 start 13 not contiguous with Parition 0 end 11\n");
  // A partition of the header left out.
  AvayaPartitions(host_.settings);
  host_.settings.erase("QMP Partition 7 End");
  e = Raised([&] { Build(kAvaya, Job{}); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Missing parameter: QMP Partition 7 End");
}

// ---- whole jobs ----

TEST(BchRegionJobs, SnsAndAvayaPagesOnEverySocket) {
  const std::vector<std::vector<uint32_t>> bad = {{}, {1}, {2, 7}, {5}};
  for (uint32_t id : {kSns, kAvaya}) {
    SCOPED_TRACE(id == kSns ? "SNS" : "Avaya");
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(int(id));
    std::map<std::string, uint32_t> settings;
    if (id == kSns)
      SnsRanges(settings, {{0x2000, 0x800}, {0x1F800, 0x800}, {0x1000, 0x801}});  // pages 4-5, 63-64; none
    else
      AvayaPartitions(settings);
    for (const auto& [name, value] : settings) rig.Set(name, long(value));
    for (int s = 1; s <= 4; ++s)
      for (uint32_t b : bad[s - 1]) rig.FactoryBad(s, {b});
    auto img = MakeImage(3, id);
    std::memset(&img[5 * kPage], 0xFF, kPage);  // a blank page inside the SNS range
    rig.Image(img);
    sim::JobResult jr = RunWindow(rig, FullJob(), 0, 3);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    PageStore store;
    std::map<uint32_t, const uint8_t*> snsPages;  // the same on every socket
    if (id == kSns)
      for (uint32_t at : {4u, 63u, 64u})
        snsPages[at] = store.Add(SnsPage(ImagePage(img, at / 64, at % 64)));
    for (int s = 1; s <= 4; ++s) {
      SCOPED_TRACE(testing::Message() << "socket " << s);
      std::set<uint32_t> b(bad[s - 1].begin(), bad[s - 1].end());
      Expectation e;
      e.image = &img;
      e.bad = b;
      e.placement = GoodBlocksFrom(b, 0, 0, 3);
      if (id == kSns) {
        for (const auto& [at, page] : snsPages) e.pages[{at / 64, at % 64}] = page;
      } else {
        e.pages[{0, 0}] = store.Add(AvayaPage(AvayaHeader(settings, b)));
        for (auto it = e.placement.begin(); it != e.placement.end();)
          it = it->second == 1 ? e.placement.erase(it) : std::next(it);  // below partition 1
      }
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
    }
  }
}

// Both schemes replace what the image holds: spare areas rebuilt with their
// parity, page 0 of block 0 the partition header.
SCHEME_CONFORMANCE_WAIVER(kSns, scheme_examples::Promise::ReadBack,
                          "pages in the ranges get their spare areas rebuilt with BCH parity");
SCHEME_CONFORMANCE_WAIVER(kAvaya, scheme_examples::Promise::ReadBack,
                          "page 0 of block 0 holds the partition header instead of the image's page");

}  // namespace
