// The UBI image-header schemes: whole jobs on the simulated programmer whose
// device bytes are computed here from the layout's rules, the header checks,
// the zero-block page, the UBIFS fold, a 16-bit header and the pages of real
// ubinize images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "scratch_dir.h"
#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"
#include "examples/images/example_images.h"
#include "scheme_examples.h"
#include "scheme_unit.h"
#include "test_stdnand_program_rig.h"
#include "ubi_reference.h"

namespace {

using namespace jobrig;

constexpr uint32_t kHumax = 0xFA, kH4xx = 0x104, kUbifs = 0x11A, kIp = 0xFD;
constexpr uint32_t kSchemes[] = {kHumax, kH4xx, kUbifs, kIp};

using example_images::ubi::Entry;
using example_images::ubi::WriteHeader;
const auto PutLe = example_images::PutLe32;

uint8_t* Page(std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
  return img.data() + (static_cast<size_t>(block) * kPages + page) * kPage;
}

// ---- the layout's rules, written here ----

struct Layout {
  std::vector<Entry> es;
  uint32_t real = 1, tot = 1;
  std::vector<std::pair<uint32_t, uint32_t>> extra;  // per entry [start, end)
  explicit Layout(const std::vector<Entry>& e) : es(e) {
    for (const Entry& x : es) real += x.lsize;
    tot = real;
    for (const Entry& x : es) {
      extra.push_back({tot, x.ubi ? tot + x.psize - x.lsize : tot});
      if (x.ubi) tot += x.psize - x.lsize;
    }
  }
};

bool Blank(const uint8_t* p) {
  for (uint32_t k = 0; k < kPage; ++k)
    if (p[k] != 0xFF) return false;
  return true;
}

// The UBI page of entry i as each scheme gets it.
std::vector<uint8_t> UbiPageOf(uint32_t id, const std::vector<uint8_t>& img, const Layout& l, size_t i) {
  if (id == kH4xx || id == kUbifs) {
    const uint8_t* p = img.data() + (i + 1) * kPage;
    return std::vector<uint8_t>(p, p + kPage);
  }
  const uint8_t* seq = img.data() + static_cast<size_t>(l.es[i].lstart + 1) * kBlock + 24;
  return ubiref::EcPage(seq, id == kHumax);
}

// One socket's device as the scheme should leave it. Pages a scheme makes
// are kept in `store`, which outlives the expectation.
Expectation Expected(uint32_t id, const std::vector<uint8_t>& img, const Layout& l, const std::set<uint32_t>& bad,
                     std::vector<std::vector<uint8_t>>& store) {
  Expectation e{&img, {}, bad, {}};
  auto own = [&](std::vector<uint8_t> p) {
    store.push_back(std::move(p));
    return store.back().data();
  };
  const bool replace = id != kUbifs;
  const uint32_t imgBlocks = static_cast<uint32_t>(img.size() / kBlock);
  auto imagePage0 = [&](uint32_t logical) { return logical < imgBlocks ? ImagePage(img, logical, 0) : nullptr; };
  for (size_t i = 0; i < l.es.size(); ++i) {
    const Entry& x = l.es[i];
    const uint32_t end = x.pstart + x.psize;
    uint32_t p = x.pstart;
    const uint8_t* ubi = x.ubi ? own(UbiPageOf(id, img, l, i)) : nullptr;
    for (uint32_t n = 0; n < x.lsize; ++n, ++p) {
      while (bad.count(p)) ++p;
      if (p >= end) break;
      const uint32_t logical = x.lstart + 1 + n;
      e.placement[p] = logical;
      if (x.ubi && replace && Blank(ImagePage(img, logical, 0))) {
        e.pages[{logical, 0}] = ubi;
        for (uint32_t pg = 1; pg < kPages; ++pg) e.pages[{logical, pg}] = nullptr;
      }
    }
    if (!x.ubi) continue;
    for (uint32_t logical = l.extra[i].first; logical < l.extra[i].second; ++logical, ++p) {
      while (bad.count(p)) ++p;
      if (p >= end) break;
      e.placement[p] = logical;
      const uint8_t* p0 = imagePage0(logical);
      e.pages[{logical, 0}] = !replace || !p0 || Blank(p0) ? ubi : nullptr;
      for (uint32_t pg = 1; pg < kPages; ++pg) e.pages[{logical, pg}] = nullptr;
    }
  }
  return e;
}

// Where partition k + 1 starts on a socket, counted as the zero block says.
uint32_t ZeroAddress(uint32_t pstart, const std::set<uint32_t>& bad) {
  uint32_t below = 0;
  for (uint32_t b : bad) below += b < pstart;
  return (pstart + below) * 64;
}

// UBI, plain, UBI; a blank page 0 in UBI data block 2, an image reaching
// into the extra blocks with a blank (8) and a non-blank (9) page 0.
const std::vector<Entry> kJobEntries = {{0, 3, 2, 8, true}, {3, 2, 10, 4, false}, {5, 2, 14, 6, true}};

// The image reaches to the end of the extra blocks (17), 0xFF from 10 on.
std::vector<uint8_t> JobImage(uint32_t seed) {
  std::vector<uint8_t> img = MakeImage(17, seed);
  std::memset(Page(img, 10, 0), 0xFF, 7 * kBlock);
  std::memset(Page(img, 0, 0), 0xFF, kPage);
  WriteHeader(img, kJobEntries, 3);
  std::memset(Page(img, 2, 0), 0xFF, kPage);
  std::memset(Page(img, 8, 0), 0xFF, kBlock);
  const uint8_t seq1[4] = {0x78, 0x56, 0x34, 0x12}, seq6[4] = {0xA5, 0x00, 0x5A, 0xFF};
  std::memcpy(Page(img, 1, 0) + 24, seq1, 4);
  std::memcpy(Page(img, 6, 0) + 24, seq6, 4);
  return img;
}

#define UBI_READBACK_WAIVER(ID)                                                     \
  SCHEME_CONFORMANCE_WAIVER(ID, scheme_examples::Promise::ReadBack,               \
                            "the extra blocks of a UBI partition hold the UBI page " \
                            "the scheme gives them, not the image's blank pages")
UBI_READBACK_WAIVER(0xFA);
UBI_READBACK_WAIVER(0x104);
UBI_READBACK_WAIVER(0x11A);
SCHEME_CONFORMANCE_WAIVER(0xFD, scheme_examples::Promise::ReadBack,
                          "device block 0 holds each socket's zero-block page, not the image's header block, "
                          "and the extra blocks of a UBI partition their UBI page");

// Four sockets: clean; a bad block in UBI data (its last extra block falls
// off the partition); bad blocks in the plain and the second UBI
// partition; bad blocks below both zero-block partition starts.
const std::map<int, std::set<uint32_t>> kJobBad = {{2, {3}}, {3, {11, 15, 600}}, {4, {1, 9, 12, 13}}};

TEST(UbiJob, EverySchemeLeavesTheDevicesItsRulesGive) {
  for (uint32_t id : kSchemes) {
    SCOPED_TRACE("scheme " + std::to_string(id));
#if defined(LM_TARGET_BUILD)
    if (id != kHumax && id != kIp) continue;
#endif
    Rig rig(sim::engines::kStandard);
    const std::vector<uint8_t> img = JobImage(id);
    for (const auto& b : kJobBad)
      for (uint32_t blk : b.second) rig.FactoryBad(b.first, {blk});
    rig.Start();
    rig.Scheme(static_cast<int>(id));
    rig.Set("Disable Zephyr-Feed", 1);
    rig.Image(img);
    const sim::JobResult jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    const Layout l(kJobEntries);
    for (int s = 1; s <= 4; ++s) {
      std::vector<std::vector<uint8_t>> store;
      Expectation e = Expected(id, img, l, rig.Bad(s), store);
      if (id == kIp) {
        store.push_back(ubiref::ZeroPage(ZeroAddress(10, rig.Bad(s)), ZeroAddress(14, rig.Bad(s))));
        e.placement[0] = 0;
        e.pages[{0, 0}] = store.back().data();
        for (uint32_t pg = 1; pg < kPages; ++pg) e.pages[{0, pg}] = nullptr;
      }
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e)) << "socket " << s;
    }
  }
}

// A UBI entry of 26 blocks (device blocks 2..27) in an image that ends
// after block 9: refused at Initialize rather than passing with device
// blocks 11..27 erased; padded with 0xFF to the entry's end it passes.
TEST(UbiJob, AnImageEndingInsideThePartitionsDataIsRefused) {
  const std::vector<Entry> es = {{0, 26, 2, 26, true}};
  for (uint32_t blocks : {10u, 27u}) {
    SCOPED_TRACE(std::to_string(blocks) + " image blocks");
    std::vector<uint8_t> img = MakeImage(blocks, kUbifs);
    std::memset(Page(img, 0, 0), 0xFF, kPage);
    WriteHeader(img, es, 1);
    if (blocks > 10) std::memset(Page(img, 10, 0), 0xFF, static_cast<size_t>(blocks - 10) * kBlock);
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(static_cast<int>(kUbifs));
    rig.Set("Disable Zephyr-Feed", 1);
    rig.Image(img);
    const sim::JobResult jr = rig.Run(FullJob());
    if (blocks == 27) {
      EXPECT_TRUE(jr.pass) << Describe(jr);
      continue;
    }
    ASSERT_FALSE(jr.steps.empty());
    EXPECT_TRUE(jr.steps[0].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[0].error.code, 552u);
    EXPECT_NE(jr.steps[0].error.msg.find("the image ends before block 27, the end of the partitions' data"),
              std::string::npos)
        << jr.steps[0].error.msg;
    for (const sim::SocketResult& s : jr.sockets) EXPECT_FALSE(s.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Socket(s).PageErased(2, 0)) << s;
  }
}

// ---- the schemes on a fake host ----

class UbiTest : public SchemeTest {
 protected:
  BBMgr_UbiHeaderFrame* Make(uint32_t id, const std::vector<Entry>& es, uint32_t count, Job job = Job{},
                             uint32_t blocks = 20) {
    host_.image = MakeImage(blocks, id);
    std::memset(host_.image.data(), 0xFF, kPage);
    WriteHeader(host_.image, es, count, job.width == 16);
    return static_cast<BBMgr_UbiHeaderFrame*>(Build(id, job));
  }
  std::vector<uint32_t> Phys(BadBlockMgr* m, uint32_t logical) {
    uint32_t p[4];
    m->BlockNumTranslate(logical, p);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST_F(UbiTest, BadHeadersAreRefusedBeforeUse) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<Entry> es;
    uint32_t count;
    uint32_t code;
    const char* text;  // part of the message
  };
  const Entry a{0, 2, 10, 4, true}, b{2, 3, 20, 5, false};
  const Case cases[] = {
      {"count 0", kHumax, {a}, 0, 553, "Number of Partitions set to 0."},
      {"count 16", kH4xx, {a}, 16, 552, "exceeds the table's 15 entries"},
      {"count 0x04000000", kUbifs, {a}, 0x04000000, 552, "Number of Partitions 67108864"},
      {"empty entry in the middle", kHumax, {a, {0, 0, 0, 0, false}, b}, 3, 552, "entry 2: follows the empty entry 1"},
      {"LSize > PSize", kIp, {a, b, {5, 9, 40, 8, true}}, 3, 552, "entry 2: LSize 9 exceeds PSize 8"},
      {"past the device", kHumax, {a, {2, 3, 1020, 5, false}}, 2, 552, "entry 1: device blocks 1020 + 5 run past"},
      {"past the image area", kH4xx, {a, {2, 3, 20, 5, false}, {1030, 1, 30, 1, false}}, 3, 552,
       "entry 2: image blocks 1031..1031 run past"},
      {"data over the extra blocks", kHumax, {{4, 2, 10, 4, true}}, 1, 552, "reach past the 3 blocks"},
      {"device blocks overlap", kUbifs, {a, {2, 3, 12, 5, false}}, 2, 552, "entry 1: device blocks overlap entry 0's"},
      {"IP8855E with two entries", kIp, {a, b}, 2, 553, "needs partition entries 1 and 2"},
      {"image short of the extra blocks", kHumax, {{0, 2, 10, 30, true}}, 1, 552, "image ends before block 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostError e = Raised([&] { Make(c.id, c.es, c.count); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_NE(std::string(e.msg).find(c.text), std::string::npos) << e.msg;
  }
  // A header block cut short: the table is not in the image.
  host_.image.assign(600, 0xFF);
  PutLe(&host_.image[4], 1);
  const HostError e = Raised([&] { Build(kHumax, Job{}); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_NE(std::string(e.msg).find("image ends inside the partition table"), std::string::npos) << e.msg;
  // Other geometries than 2048 + 64-byte pages.
  Job small;
  small.pageSize = 512;
  small.spareSize = 16;
  EXPECT_EQ(Raised([&] { Build(kHumax, small); }).code, 553u);
}

// 4.101's edge cases: flags 1, 0, 1 and the ranges; selection; PSize =
// LSize; little-endian count.
TEST_F(UbiTest, ExtraRangesFollowTheImageInTableOrder) {
  auto* m = Make(kHumax, {{0, 2, 10, 5, true}, {2, 3, 20, 5, false}, {5, 1, 30, 4, true}, {6, 2, 40, 2, true}}, 4);
  EXPECT_EQ(m->RealBlocks(), 9u);
  EXPECT_EQ(m->BlankInfo(0).start, 9u);
  EXPECT_EQ(m->BlankInfo(0).end, 12u);
  EXPECT_EQ(m->BlankInfo(1).start, 0u);
  EXPECT_EQ(m->BlankInfo(1).end, 0u);
  EXPECT_EQ(m->BlankInfo(2).start, 12u);
  EXPECT_EQ(m->BlankInfo(2).end, 15u);
  EXPECT_EQ(m->BlankInfo(3).start, 15u);  // PSize = LSize: an empty range
  EXPECT_EQ(m->BlankInfo(3).end, 15u);
  EXPECT_EQ(m->TotalBlocks(), 15u);
  for (uint32_t blk = 0; blk < 1024; ++blk) EXPECT_EQ(host_.BlockEnabled(1, blk), blk >= 1 && blk < 15) << blk;
  m->DeleteObj();
}

TEST_F(UbiTest, MappingKeepsEachPartitionOnItsOwnBlocks) {
  // UBI 10..14 with two data blocks, plain 20..24 with three.
  auto* m = Make(kHumax, {{0, 2, 10, 5, true}, {2, 3, 20, 5, false}}, 2);
  ASSERT_EQ(PowerUp(m, {{}, {11}, {10, 11, 12}, {21, 22, 23}}, 1024), 0);
  // DUT 0 clean; DUT 1: data shifts, the last extra block falls off; DUT 2
  // and 3 short: their data stop at the partition's end.
  EXPECT_EQ(Phys(m, 1), (std::vector<uint32_t>{10, 10, 13, 10}));
  EXPECT_EQ(Phys(m, 2), (std::vector<uint32_t>{11, 12, 14, 11}));
  EXPECT_EQ(Phys(m, 3), (std::vector<uint32_t>{20, 20, 20, 20}));
  EXPECT_EQ(m->MapEntry(0, 8), 14u);
  EXPECT_EQ(m->MapEntry(1, 8), BBBlockMaps::kUnmapped);
  EXPECT_EQ(m->MapEntry(3, 4), 24u);
  EXPECT_EQ(m->MapEntry(3, 5), BBBlockMaps::kUnmapped);
  // An unmapped socket gets no page and keeps its address on the device.
  BadBlockMgr::DATA_MODE_E mode;
  const auto d = PageData(m, 5, 3, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_NE(d[0], nullptr);
  EXPECT_EQ(d[0], d[1]);
  EXPECT_EQ(d[2], d[0]);
  EXPECT_EQ(d[3], nullptr);
  EXPECT_LT(Phys(m, 5)[3], 1024u);
  m->DeleteObj();
}

TEST_F(UbiTest, ShortageIsReportedAndTheHostDecides) {
  for (int answer : {1, 0}) {
    auto* m = Make(kH4xx, {{0, 3, 10, 4, true}}, 1);
    host_.failAnswer = answer;
    EXPECT_EQ(PowerUp(m, {{}, {10, 12}, {}, {}}, 1024), answer ? 0 : 1);
    ASSERT_EQ(host_.evtLog.size(), 1u);
    EXPECT_EQ(host_.evtLog[0], "Not enough blocks in partition 0 on SKT 3 \n");
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 0x2);
    m->DeleteObj();
  }
}

TEST_F(UbiTest, SixteenBitHeaderDecodesAfterThePairExchange) {
  Job wide;
  wide.pageSize = 1024;
  wide.spareSize = 32;
  wide.width = 16;
  auto* m = Make(kHumax, {{0, 2, 300, 4, true}}, 1, wide);
  EXPECT_EQ(m->PartInfo(0).pstart, 300u);
  EXPECT_EQ(m->PartInfo(0).psize, 4u);
  // The same bytes on an 8-bit bus: word 01 00 00 00 is 1 there, 256 wide.
  uint8_t w[4] = {1, 0, 0, 0};
  EXPECT_EQ(BBMgr_UbiHeaderFrame::WordDecode(w, false), 1u);
  EXPECT_EQ(BBMgr_UbiHeaderFrame::WordDecode(w, true), 256u);
  uint8_t c[4] = {0, 0, 0, 4};
  EXPECT_EQ(BBMgr_UbiHeaderFrame::CountDecode(c), 0x04000000u);
  // The built UBI page is exchanged in pairs too.
  const uint8_t* seq = host_.image.data() + kBlock + 24;
  ASSERT_NE(m->UbiPage(0), nullptr);
  const auto want = ubiref::EcPage(seq, true, true);
  EXPECT_EQ(std::memcmp(m->UbiPage(0), want.data(), kPage), 0);
  m->DeleteObj();
}

TEST_F(UbiTest, ASecondJobBuildsItsOwnUbiPagesOnTheSameBuffers) {
  for (uint32_t id : kSchemes) {
    SCOPED_TRACE(id);
    const std::vector<Entry> es = {{0, 2, 10, 4, true}, {2, 1, 20, 2, false}, {3, 1, 30, 3, true}};
    auto* m = Make(id, es, 3);
    const uint8_t* first = m->UbiPage(0);
    const int allocs = host_.LiveAllocs();
    host_.image[kBlock + 24] ^= 0x5A;         // the first image block's sequence number
    host_.image[kPage + 100] ^= 0x5A;         // the header block's copy of page 1
    m->Initialize();
    EXPECT_EQ(host_.LiveAllocs(), allocs);
    EXPECT_EQ(m->UbiPage(0), first);
    const Layout l(es);
    const auto want = UbiPageOf(id, host_.image, l, 0);
    EXPECT_EQ(std::memcmp(m->UbiPage(0), want.data(), kPage), 0);
    m->DeleteObj();
  }
}

// HUMAX and H4XX: page 0 of a UBI data block that is blank in the image
// (main and spare) takes the UBI page and the rest of that block nothing;
// an extra block with a non-blank page 0 gets nothing.
TEST_F(UbiTest, BlankPagesAndExtraBlocks) {
  auto* m = Make(kHumax, {{0, 2, 10, 5, true}}, 1);
  std::memset(Page(host_.image, 2, 0), 0xFF, kPage);
  std::memset(Page(host_.image, 3, 0), 0xFF, kBlock);
  std::memset(Page(host_.image, 4, 0), 0xFF, kPage);
  Page(host_.image, 4, 0)[2100] = 0;  // extra block 4: one spare byte not blank
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  EXPECT_EQ(PageData(m, 1, 0)[0], Page(host_.image, 1, 0));
  EXPECT_EQ(PageData(m, 2, 0)[0], m->UbiPage(0));
  EXPECT_EQ(PageData(m, 2, 1)[0], nullptr);
  EXPECT_EQ(PageData(m, 3, 0)[0], m->UbiPage(0));
  EXPECT_EQ(PageData(m, 3, 5)[0], nullptr);
  EXPECT_EQ(PageData(m, 4, 0)[0], nullptr);
  EXPECT_EQ(PageData(m, 5, 0)[0], nullptr);
  EXPECT_EQ(PageData(m, 6, 0)[0], nullptr);  // beyond the used blocks: no entry
  m->DeleteObj();
}

// UBIFS: the last UBI partition's range would end one past the image area;
// it ends there, and its last block goes to the device's last block through
// logical block 0, on sockets without any listed bad block.
TEST_F(UbiTest, UbifsFoldsTheLastExtraBlockOntoTheDevicesLastBlock) {
  Job j;
  j.imgBlocks = 16;
  auto* m = Make(kUbifs, {{0, 2, 1014, 10, true}, {2, 6, 100, 6, false}}, 2, j);
  EXPECT_EQ(m->BlankInfo(0).start, 9u);
  EXPECT_EQ(m->BlankInfo(0).end, 16u);
  EXPECT_TRUE(host_.BlockEnabled(1, 0));
  ASSERT_EQ(PowerUp(m, {{}, {500}, {}, {}}, 1024), 0);
  EXPECT_EQ(m->MapEntry(0, 0), 1023u);
  EXPECT_EQ(m->MapEntry(1, 0), BBBlockMaps::kUnmapped);
  EXPECT_EQ(m->MapEntry(0, 15), 1022u);
  BadBlockMgr::DATA_MODE_E mode;
  const auto d = PageData(m, 0, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_EQ(d[0], m->UbiPage(0));
  EXPECT_EQ(d[1], nullptr);
  EXPECT_EQ(PageData(m, 0, 1)[0], nullptr);
  // UBIFS extra blocks take the UBI page whatever the image holds there.
  EXPECT_EQ(PageData(m, 10, 0)[0], m->UbiPage(0));
  EXPECT_EQ(PageData(m, 10, 1)[0], nullptr);
  // The fold only onto the partition's own last block.
  const HostError e = Raised([&] { Make(kUbifs, {{0, 2, 1000, 20, true}}, 1, j); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_NE(std::string(e.msg).find("fold onto device block 1023 outside its blocks 1000..1019"), std::string::npos)
      << e.msg;
  // A later UBI entry with extra blocks would start past the image area.
  EXPECT_EQ(Raised([&] { Make(kUbifs, {{0, 2, 1014, 10, true}, {2, 6, 100, 6, false}, {8, 1, 200, 2, true}}, 3, j); })
                .code,
            32u);
  m->DeleteObj();
}

// IP8855E: the zero block per socket, the plain partition at LStart 0, the
// last good block of a partition.
TEST_F(UbiTest, Ip8855eZeroBlockPages) {
  auto* m = Make(kIp, {{0, 1, 1, 1, false}, {1, 2, 2, 8, true}, {3, 2, 10, 4, true}}, 3);
  // The plain partition's only block, logical 1, is selected (it is data).
  EXPECT_TRUE(host_.BlockEnabled(1, 0));
  EXPECT_TRUE(host_.BlockEnabled(1, 1));
  // Before a scan nothing is placed, the zero block neither.
  EXPECT_EQ(PageData(m, 0, 0), (std::vector<const uint8_t*>(4, nullptr)));
  ASSERT_EQ(PowerUp(m, {{}, {5, 7}, {}, {12}}, 1024), 0);
  BadBlockMgr::DATA_MODE_E mode;
  const auto d = PageData(m, 0, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  // Entry 1 at 2, entry 2 at 10; DUT 1 has 5 and 7 below 10.
  const uint32_t a1[4] = {128, 128, 128, 128}, a2[4] = {640, 768, 640, 640};
  for (int s = 0; s < 4; ++s) {
    const auto want = ubiref::ZeroPage(a1[s], a2[s]);
    EXPECT_EQ(std::memcmp(d[s], want.data(), kPage), 0) << s;
  }
  EXPECT_EQ(std::memcmp(d[0] + 24, "\x80\x00\x00\x00\x80\x02\x00\x00", 8), 0);
  EXPECT_EQ(std::memcmp(d[1] + 28, "\x00\x03\x00\x00", 4), 0);
  // Pages that differ only in bytes 24..31 and sector 0's parity.
  for (uint32_t k = 0; k < kPage; ++k)
    if (d[0][k] != d[1][k]) {
      EXPECT_TRUE((k >= 24 && k < 32) || (k >= 2048 + 12 && k < 2048 + 25)) << k;
    }
  EXPECT_EQ(PageData(m, 0, 1)[0], nullptr);
  EXPECT_EQ(Phys(m, 0), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Phys(m, 1), (std::vector<uint32_t>{1, 1, 1, 1}));
  // Entry 2 (10..13) with bad 12 on DUT 3: its data on 10, 11, its extra
  // blocks on 13 and then none (14 is the next partition's).
  EXPECT_EQ(m->MapEntry(3, m->BlankInfo(2).start), 13u);
  EXPECT_EQ(m->MapEntry(3, m->BlankInfo(2).start + 1), BBBlockMaps::kUnmapped);
  EXPECT_EQ(m->MapEntry(0, m->BlankInfo(2).start + 1), 13u);
  m->DeleteObj();
  // 16-bit bus: the zero-block page is not exchanged.
  Job wide;
  wide.pageSize = 1024;
  wide.spareSize = 32;
  wide.width = 16;
  m = Make(kIp, {{0, 1, 1, 1, false}, {1, 2, 2, 8, true}, {3, 2, 10, 4, true}}, 3, wide);
  ASSERT_EQ(PowerUp(m, {{}, {}, {}, {}}, 1024), 0);
  EXPECT_EQ(std::memcmp(m->ZeroPage(0), ubiref::ZeroPage(128, 640).data(), kPage), 0);
  m->DeleteObj();
}

// ---- real UBI images from mtd-utils ----

std::string Sh(const std::string& cmd, int* status) {
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  *status = ::pclose(p);
  return out;
}

TEST_F(UbiTest, UbinizeImagesGiveTheEraseCounterHeadersOfTheirOwnBlocks) {
#if defined(LM_TARGET_BUILD)
  GTEST_SKIP() << "the host's tools are not run from the emulated target";
#else
  int st = -1;
  Sh("command -v ubinize && command -v mkfs.ubifs", &st);
  if (st != 0) GTEST_SKIP() << "mtd-utils not installed";
  const ScratchDir dir("ubi_test");
  ASSERT_FALSE(dir.Path().empty());
  const std::string& d = dir.Path();
  const uint32_t seq = 0x1A2B3C4D;
  std::ofstream(d + "/ubi.ini") << "[fs]\nmode=ubi\nimage=" << d
                                << "/fs.img\nvol_id=0\nvol_type=dynamic\nvol_name=rootfs\n";
  ::mkdir((d + "/root").c_str(), 0755);
  std::ofstream(d + "/root/hello.txt") << "UBI partition of the test\n";
  std::string out = Sh("mkfs.ubifs -r " + d + "/root -m 2048 -e 126976 -c 32 -o " + d + "/fs.img", &st);
  ASSERT_EQ(st, 0) << out;
  char q[16];
  std::snprintf(q, sizeof q, "%u", seq);
  out = Sh("ubinize -o " + d + "/ubi.img -p 128KiB -m 2048 -O 2048 -e 0 -Q " + q + " " + d + "/ubi.ini", &st);
  ASSERT_EQ(st, 0) << out;
  std::ifstream in(d + "/ubi.img", std::ios::binary);
  std::vector<uint8_t> ubi((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(ubi.size(), 2u * 131072);
  const uint32_t pebs = static_cast<uint32_t>(ubi.size() / 131072);

  // Each 2048-byte page padded with 64 spare bytes, behind a header block.
  std::vector<uint8_t> img(kBlock * (9 + pebs), 0xFF);
  for (uint32_t pg = 0; pg < pebs * kPages; ++pg) std::memcpy(&img[kBlock + pg * kPage], &ubi[pg * 2048], 2048);
  const std::vector<Entry> es = {{0, pebs, 10, pebs + 6, true}, {pebs, 1, 200, 2, false}, {pebs + 1, 1, 300, 2, false}};
  WriteHeader(img, es, 3);
  const uint8_t* ec = &ubi[0];
  EXPECT_EQ(uint32_t(ec[24]) << 24 | ec[25] << 16 | ec[26] << 8 | ec[27], seq);
  uint8_t reversed[64];
  std::memcpy(reversed, ec, 64);
  for (int g = 0; g < 64; g += 4) {
    std::swap(reversed[g], reversed[g + 3]);
    std::swap(reversed[g + 1], reversed[g + 2]);
  }
  for (uint32_t id : {kIp, kHumax}) {
    SCOPED_TRACE(id);
    host_.image = img;
    // A HUMAX target's image holds its erase-counter headers with every
    // 4-byte group reversed: the sequence bytes are read that way too.
    if (id == kHumax)
      for (uint32_t b = 0; b < pebs; ++b) std::memcpy(&host_.image[(1 + b) * kBlock], reversed, 64);
    auto* m = static_cast<BBMgr_UbiHeaderFrame*>(Build(id, Job{}));
    ASSERT_NE(m->UbiPage(0), nullptr);
    const uint8_t* want = id == kHumax ? reversed : ec;
    EXPECT_EQ(std::memcmp(m->UbiPage(0), want, 64), 0);
    EXPECT_EQ(ubiref::UbiCrc(ec, 60), uint32_t(ec[60]) << 24 | ec[61] << 16 | ec[62] << 8 | ec[63]);
    // Every erase-counter header of the image carries the same bytes.
    for (uint32_t b = 1; b < pebs; ++b) EXPECT_EQ(std::memcmp(&ubi[b * 131072], ec, 64), 0) << b;
    m->DeleteObj();
  }
#endif
}

// The debug-port lines of one job: the header, the selection, the UBI pages,
// the maps (a bad block on DUT index 0 pushes entry 0's last extra block off
// its partition), and the translation of the blocks near the end.
TEST_F(UbiTest, DebugLinesOfOneJob) {
  for (uint32_t id : {kHumax, kH4xx, kUbifs}) {
    SCOPED_TRACE(id);
    const bool ubifs = id == kUbifs;
    const char* cls = id == kHumax ? "BBMgr_HUMAXUBI" : id == kH4xx ? "BBMgr_H4XX_UBIFS" : "BBMgr_UBIFSMPF";
    ose_sim::debug_clear();
    auto* m = Make(id, {{0, 2, 10, 5, true}, {2, 3, 20, 5, false}}, 2);
    std::string want = std::string(cls) + "::Initialize\nBadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n";
    if (!ubifs) want += "blankdatacheck == 0, currentblocknum == 0\n";
    want += "m_num_partitions = 2\n";
    want += ubifs ? "IsUBIFS = Part[0] : 0x1 Part[1] : 0x0 \n" : "IsUBIFS = 0x1 0x0 \n";
    want += "ubi: 0, LStart = 0, LSize = 2, PStart = 10, PSize = 5\n"
            "ubi: 1, LStart = 2, LSize = 3, PStart = 20, PSize = 5\n";
    if (!ubifs) want += "m_tot_img_blks = 6\n";
    want += "m_tot_real_img_blks = 6\n"
            "ubi: 0, dwSt = 6, PSize = 5, LSize = 2, dwEnd = 9\n";
    want += ubifs ? "ubi: [0], dwinfo -> start = 6, end = 9\nubi: [1], dwinfo -> start = 0, end = 0\n"
                  : "m_Blank_info[0] start = 6, end = 9\nm_Blank_info[1] start = 0, end = 0\n";
    want += "m_tot_img_blks = 9\nm_tot_real_img_blks = 6\n";
    if (id == kHumax) {
      const uint8_t* seq = Page(host_.image, 1, 0) + 24;
      char line[64];
      std::snprintf(line, sizeof line, "UBI[0]'s img_seq = %02X%02X%02X%02X\n", seq[0], seq[1], seq[2], seq[3]);
      want += std::string("UBI[0]'s PartitionStart = 21000\n") + line + "UBIFSNONE[1]\n";
    }
    want += ubifs ? "UBI Loading complete\n" : "UBI Loading complite\n";
    EXPECT_EQ(ose_sim::debug_text(), want);

    ose_sim::debug_clear();
    PerDut bad(4);
    bad[0] = {11};
    ASSERT_EQ(PowerUp(m, bad, 1024), 0);
    want = std::string(cls) + "::BadBlocksReadNotify\n" + cls + "::MapBlocks \n";
    for (int s = 0; s < 4; ++s) {
      want += "part: 0, logBlock = 1, logEnd = 3, PhyBlock = 10, phyEnd = 15\n"
              "ubi: 0, dwSt = 6, dwNextSt = 9\n";
      if (s == 0) want += "m_dwBlockMap[0][8] = 15 --> m_dwBlockMap[0][8] = -1\n";
      want += "part: 1, logBlock = 3, logEnd = 6, PhyBlock = 20, phyEnd = 25\n";
    }
    if (!ubifs) want += "blankdatacheck == 0, currentblocknum == 0\n";
    EXPECT_EQ(ose_sim::debug_text(), want);

    // Extra block 8's blank page 0 goes to every socket with a place for it;
    // DUT index 0 has none.
    std::memset(Page(host_.image, 8, 0), 0xFF, kPage);
    ose_sim::debug_clear();
    PageData(m, 8, 0);
    EXPECT_EQ(ose_sim::debug_text(), "Skip to program on skt 0: block_num == 8 && page_num == 0\n");

    // HUMAX and H4XX trace the last ten logical blocks below 9.
    ose_sim::debug_clear();
    Phys(m, 8);
    EXPECT_EQ(ose_sim::debug_text(), ubifs ? ""
                                           : "skt = 0, blk = 8, actual blk = -1\nskt = 1, blk = 8, actual blk = 14\n"
                                             "skt = 2, blk = 8, actual blk = 14\nskt = 3, blk = 8, actual blk = 14\n");
    m->DeleteObj();
  }
}

}  // namespace
