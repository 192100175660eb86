/*
 * Checks the behaviour BadBlockMgr gives a scheme that overrides almost nothing, using a fake host
 * that supplies settings and records log lines, failure reports and raised errors. A typical test
 * builds a scheme with Make, calls Initialize to create the bad-block lists, feeds them with
 * ReportScan, and then asks for the verdict, the report or a translation. The four DUTs run
 * opposite to the socket numbers: DUT index 0 is Skt4 and has mask bit 1, index 3 is Skt1 and has
 * mask bit 8. The page tests replace the large default geometry with a tiny image whose offsets
 * can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBBlockMaps.h"
#include "bbm/BadBlockMgr.h"
#include "core/DeviceTypes.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "platform/ose_sim.h"

namespace {

// A scheme that implements only what every scheme must.
class BareScheme : public BadBlockMgr {
 public:
  BareScheme(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
  // Identity mapping on all sockets, so a skipped block seen in a test comes from the base class
  // helper and not from here.
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (int k = 0; k < kDuts; ++k) phys[k] = logical;
  }
  uint32_t NumBlocksProgGet() override { return prog; }
  uint32_t NumBlocksReadGet() override { return read; }

  using BadBlockMgr::BlockListed;
  using BadBlockMgr::ListedInRange;
  using BadBlockMgr::m_bad_blk_found;
  using BadBlockMgr::m_bad_blk_list;
  using BadBlockMgr::m_bad_blk_listed;
  using BadBlockMgr::m_blk_bad_max;
  using BadBlockMgr::m_needed_good_blk_size;
  using BadBlockMgr::m_needed_good_blk_start;
  using BadBlockMgr::KthGoodBelow;
  using BadBlockMgr::kNoGoodBlock;
  using BadBlockMgr::NextGoodBlock;
  using BadBlockMgr::SkipMapRange;

  // Returned by the two count functions above; the page tests lower them to move the limit up to
  // which a block number is accepted.
  uint32_t prog = 1024;
  uint32_t read = 1024;
};

// Hands out per-socket pages of its own, as table schemes do.
class PerSocketScheme : public BareScheme {
 public:
  using BareScheme::BareScheme;
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    // The base call comes first for its range checks, which still raise for a page outside the
    // window; the mode and pointers it sets are then replaced.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_PER_DUT;
    // DUT 2 gets null, to show that a per-socket answer may leave one socket without data.
    for (int k = 0; k < kDuts; ++k) data[k] = k == 2 ? nullptr : own[k];
  }
  uint8_t own[4][8] = {};
};

// Defaults to 1024 blocks of 64 pages with 2048 + 64 words and 20 bad blocks allowed; a test
// changes just the fields it is about.
struct Geometry {
  uint32_t devBlocks = 1024;
  uint32_t imgBlocks = 1024;
  uint32_t pages = 64;
  uint32_t badMax = 20;
  uint32_t main = 2048;
  uint32_t spare = 64;
  uint8_t width = 8;
};

// Returns the scheme as a temporary built straight in the caller's variable, so no copy of an
// object that owns lists is made. The die limits default to 0, and UserDataSizeCheck's test is the
// one that sets them.
template <class T = BareScheme>
T Make(FakeHost& host, const Geometry& g = Geometry(), uint32_t dieAreaStart = 0, uint32_t dieDataStart = 0,
       uint32_t dieAreaEnd = 0, uint32_t dieDataEnd = 0, uint32_t devUserMax = 0) {
  return T(g.devBlocks, g.imgBlocks, g.pages, g.badMax, g.main, g.spare, &host, g.width, dieAreaStart, dieDataStart,
           dieAreaEnd, dieDataEnd, devUserMax, 0);
}

class BaseTest : public ::testing::Test {
 protected:
  FakeHost host_;
  // Declared after host_ because members are constructed in that order and the scope needs a
  // finished host; it is also torn down first.
  FakeHostScope scope_{host_};
};

TEST_F(BaseTest, ASchemeWithOnlyTheRequiredSlotsGetsEveryDefault) {
  BareScheme s = Make(host_);
  // Before Initialize a page counts only its main words, 2048; afterwards the spare words are
  // added, 2048 + 64 = 2112.
  EXPECT_EQ(s.NumWordsProgPerPageGet(0, 0), 2048u);
  s.Initialize();
  EXPECT_EQ(s.NumWordsProgPerPageGet(0, 0), 2112u);
  EXPECT_EQ(s.NumWordsReadPerPageGet(3, 1), 2112u);
  uint8_t table[4] = {};
  EXPECT_EQ(s.ReportBackBadBlock(table), 0);
  EXPECT_EQ(s.GetBadBlockMarkOffset(), 0u);
  int counts[4] = {};
  uint32_t* blocks[4] = {};
  uint8_t page[16];
  int pages = 0;
  EXPECT_EQ(s.GetBlocksToMarkBad(counts, blocks, page, &pages), 2);
  EXPECT_EQ(s.FillBadBlocksWithZeros(), 0);
  EXPECT_EQ(s.EraseBadBlockBeforeFillWithZeros(), 0);
  EXPECT_EQ(s.HasSpecialBBmark(), 0);
  EXPECT_EQ(s.GetSpecialBBmark(), nullptr);
  EXPECT_EQ(s.GetNumBlocksPreProg(), 0);
  uint32_t phys[4];
  // All bits set stands for no block, in step with the count of 0 just above.
  EXPECT_EQ(s.GetPreProgBlock(0, phys), 0xFFFFFFFFu);
  EXPECT_EQ(s.BBMDisturbBlankCheck(), 0);
  EXPECT_EQ(s.BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
  EXPECT_EQ(s.BB_InitialHandleBBMark(), 1);
  int pg = 0, blk = 0;
  uint16_t w[4];
  EXPECT_EQ(s.BB_MarkQueryPage(0, 0, pg, w, w), 0);
  EXPECT_EQ(s.BB_MarkAnalyzePageResult(0, 0, w), 0xFF00);
  EXPECT_EQ(s.BB_MarkGetNumPages(0), 0);
  EXPECT_EQ(s.BB_TableQueryPage(0, blk, pg), 0);
  EXPECT_EQ(s.BB_TableAnalyzeResult(0, nullptr), 0);
  EXPECT_EQ(s.BB_TableGetNumPages(), 0);
  EXPECT_EQ(s.BB_GetBadBlockInfo(table), 0);
  uint32_t v = 0;
  EXPECT_EQ(s.GetPIValue(&v, 0), 0);
  EXPECT_EQ(s.QueryExpOnChipECCState(0), 0);
  EXPECT_EQ(s.NeedBBMStyleErase(), 0);
  EXPECT_EQ(s.ErrorBitsAllowedPerPage(0), -1);
  EXPECT_EQ(s.ErrorBitsAllowedPerSector(0), -1);
  EXPECT_EQ(s.TotallyErrorBitsAllowedInBlock(0), -1);
  // Converts between the 1-based DUT and socket numbers by reversing them, so the same function
  // serves both directions.
  EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
  EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

TEST_F(BaseTest, ListsNeedInitialize) {
  BareScheme s = Make(host_);
  // The lists do not exist until Initialize, so reporting, starting new devices and fetching a
  // table each have to raise 32.
  HostError e = RaisedBy([&] { s.ReportBadBlock(1, 5); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_STREQ(e.msg, "not intialized");
  EXPECT_EQ(RaisedBy([&] { s.NewDevicesNotify(); }).code, 32u);
  uint32_t* t = nullptr;
  EXPECT_EQ(RaisedBy([&] { s.GetBadBlockTable(0, &t); }).code, 32u);
}

TEST_F(BaseTest, RequiredGoodAreaMustFitTheDevice) {
  struct Case {
    // Tell a setting that is absent from one that is present with value 0.
    bool setStart, setSize;
    uint32_t start, size;
    bool ok;
  };
  // The area may end exactly at the device end: 1014 + 10 = 1024 passes and 1015 + 10 = 1025 does
  // not. A start of 1025 fails even with no size given. In the last row 0xFFFFFFFF + 2 would wrap
  // to 1 and look small, so the check cannot rest on a plain 32-bit sum.
  const Case cases[] = {
      {false, false, 0, 0, true},          {true, true, 1014, 10, true},
      {true, true, 1015, 10, false},       {true, false, 1025, 0, false},
      {true, true, 0xFFFFFFFFu, 2, false},  // the sum wraps in 32 bits
  };
  for (const Case& c : cases) {
    host_.settings.clear();
    if (c.setStart) host_.settings["Required good block area: Start block"] = c.start;
    if (c.setSize) host_.settings["Required good block area: Number of blocks"] = c.size;
    BareScheme s = Make(host_);
    HostError e = RaisedBy([&] { s.Initialize(); });
    if (c.ok) {
      EXPECT_EQ(e.code, 0u) << c.start << "+" << c.size;
      EXPECT_EQ(s.m_needed_good_blk_start, c.setStart ? c.start : 0u);
    } else {
      EXPECT_EQ(e.code, 553u) << c.start << "+" << c.size;
      EXPECT_STREQ(e.msg, "NeededGoodBlock area exceeds device size.");
    }
  }
}

TEST_F(BaseTest, SpareAreaOptionIsLogged) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "unused"}, {3, "ecc linux"}, {5, "ecc imx31"},
                                                    {9, "unkonw option"}};
  for (auto& c : cases) {
    host_.evtLog.clear();
    host_.settings["Spare area"] = c.first;
    BareScheme s = Make(host_);
    s.Initialize();
    // Initialize is expected to log this one line and nothing else; the clear at the top of the
    // loop keeps the previous option's line out of the count.
    ASSERT_EQ(host_.evtLog.size(), 1u);
    EXPECT_EQ(host_.evtLog[0], std::string("Spare Area settings = ") + c.second);
  }
}

TEST_F(BaseTest, AcceptanceCheckFailsOnlyTheSocketsItCannotServe) {
  struct Case {
    const char* what;
    PerDut bad;
    uint32_t areaStart, areaSize;
    std::vector<std::string> texts;  // one per failing socket, DUT order
    std::vector<uint8_t> masks;
  };
  // Blocks 300 to 324, five above the allowed 20.
  BlockList many = Range(300, 25);
  // A failing socket gets a single text, even where two reasons hold: block 0 inside the required
  // area is reported as block 0. The area 100 + 10 covers 100 to 109, so a bad 109 fails and a bad
  // 110 does not. In the last row DUT 1 has only block 3 bad and passes, which leaves the masks 1,
  // 4 and 8.
  const Case cases[] = {
      {"none", {{}, {}, {}, {}}, 0, 0, {}, {}},
      {"20 on a socket pass", {Range(50, 20), {}, {}, {}}, 0, 0, {}, {}},
      {"21 or more fail", {{}, {}, many, {}}, 0, 0, {"To many bad blocks on Skt2, need:22 blocks"}, {4}},
      {"block 0", {{}, {0, 7}, {}, {}}, 0, 0, {"Block 0 is bad on Skt3"}, {2}},
      {"block 0 inside the area", {{0}, {}, {}, {}}, 0, 5, {"Block 0 is bad on Skt4"}, {1}},
      {"last block of the area", {{}, {}, {}, {109}}, 100, 10, {"Bad block in Required good block area on Skt1"}, {8}},
      {"just past the area", {{}, {}, {}, {110}}, 100, 10, {}, {}},
      {"several sockets",
       {{0}, {3}, Range(1000, 24), {104}},
       100,
       10,
       {"Block 0 is bad on Skt4", "To many bad blocks on Skt2, need:22 blocks",
        "Bad block in Required good block area on Skt1"},
       {1, 4, 8}},
  };
  for (const Case& c : cases) {
    host_.settings.clear();
    host_.settings["Required good block area: Start block"] = c.areaStart;
    host_.settings["Required good block area: Number of blocks"] = c.areaSize;
    host_.evtLog.clear();
    host_.failReports.clear();
    BareScheme s = Make(host_);
    s.Initialize();
    // Drops whatever Initialize logged, so the log can be compared whole with the expected texts.
    host_.evtLog.clear();
    ReportScan(s, c.bad);
    // The answer is 0 even when sockets fail, because the host accepts dropping them and the job
    // goes on with the others.
    EXPECT_EQ(s.BadBlocksReadNotify(), 0) << c.what;
    EXPECT_EQ(host_.evtLog, c.texts) << c.what;
    // Fatal, because the loop below indexes failReports by the expected count.
    ASSERT_EQ(host_.failReports.size(), c.masks.size()) << c.what;
    for (size_t i = 0; i < c.masks.size(); ++i) {
      EXPECT_EQ(host_.failReports[i].op, AlgorithmTypes::READ);
      EXPECT_EQ(host_.failReports[i].dutMask, c.masks[i]);
      EXPECT_EQ(host_.failReports[i].address, 0u);
      EXPECT_EQ(host_.failReports[i].data, 1u);
    }
    for (int k = 0; k < 4; ++k) {
      uint32_t n = static_cast<uint32_t>(c.bad[k].size());
      EXPECT_EQ(s.m_bad_blk_found[k], n) << c.what;
      // The found count keeps the true number, while the list is cut to the maximum by now: 25
      // found leaves 20 listed. Before BadBlocksReadNotify one more is kept, as the 21 listed in
      // BadBlockReportPerSocket shows.
      EXPECT_EQ(s.m_bad_blk_listed[k], n < 20 ? n : 20u) << c.what;
    }
  }
}

TEST_F(BaseTest, AHostThatKeepsAFailingSocketFailsTheJob) {
  BareScheme s = Make(host_);
  s.Initialize();
  ReportScan(s, {{}, {0}, {}, {}});
  // Makes the host refuse to drop the failing socket; the scheme then has to return non-zero, as
  // it cannot serve that socket.
  host_.failAnswer = 0;
  EXPECT_NE(s.BadBlocksReadNotify(), 0);
}

TEST_F(BaseTest, NewDevicesStartWithEmptyListsAndZeroAuxWords) {
  BareScheme s = Make(host_);
  s.Initialize();
  ReportScan(s, {{4, 9}, {}, {}, {}});
  // Plants a value that the next scan must wipe. The entry after the new last one is checked too,
  // since the first scan had left block 9 there.
  s.m_bad_blk_list[0][0].aux = 77;
  ReportScan(s, {{6}, {}, {}, {}});
  EXPECT_EQ(s.m_bad_blk_listed[0], 1u);
  EXPECT_EQ(s.m_bad_blk_list[0][0].block, 6u);
  EXPECT_EQ(s.m_bad_blk_list[0][0].aux, 0u);
  EXPECT_EQ(s.m_bad_blk_list[0][1].block, 0u);
  uint32_t* t = nullptr;
  EXPECT_EQ(s.GetBadBlockTable(0, &t), 1u);
  // The table handed out holds plain block numbers, without the aux words of the internal list.
  EXPECT_EQ(t[0], 6u);
  EXPECT_STREQ(RaisedBy([&] { s.GetBadBlockTable(0, nullptr); }).msg, "assert failed: pBBTable != NULL");
  // Valid DUT indexes are 0 to 3, so 4 is the first one refused.
  EXPECT_STREQ(RaisedBy([&] { s.GetBadBlockTable(4, &t); }).msg, "assert failed: nDUT < MAX_SOCKET_NUM");
}

TEST_F(BaseTest, AMaximumSetBeforeInitializeSizesTheLists) {
  // Read before the inner scope opens, so the comparison after it covers the scheme's destructor
  // as well.
  long heapBefore = ose_sim::heap_live_blocks();
  {
    BareScheme s = Make(host_);
    // Has to come between construction and Initialize, which takes the list size from this field.
    s.m_blk_bad_max = 100;
    s.Initialize();
    ReportScan(s, {Range(10, 101), {}, {}, {}});
    // One entry more than the maximum is kept: with 100 allowed, all 101 reported blocks 10 to 110
    // are listed, the last at index 100.
    EXPECT_EQ(s.m_bad_blk_listed[0], 101u);
    EXPECT_EQ(s.m_bad_blk_list[0][100].block, 110u);
    // An absurd maximum does not ask for absurd lists.
    s.m_blk_bad_max = 0xFFFFFFFFu;
    s.Initialize();
    // Reports each block of the device. The list has to hold all 1024 although the maximum plus
    // one would wrap to 0 in 32 bits, so the size has to be bounded by the device and not taken
    // from that sum.
    ReportScan(s, {Range(0, 1024), {}, {}, {}});
    EXPECT_EQ(s.m_bad_blk_listed[0], 1024u);
  }
  EXPECT_EQ(ose_sim::heap_live_blocks(), heapBefore);
}

TEST_F(BaseTest, BadBlockReportPerSocket) {
  BareScheme s = Make(host_);
  s.Initialize();
  // Clears bit 3, which switches off DUT 3; its bad block 5 is still printed, but under Skt1 with
  // "<disabled>" in place of a count.
  scope_.SetActiveDuts(0x7);
  ReportScan(s, {{17, 200, 1003}, Range(100, 25), {}, {5}});
  host_.evtLog.clear();
  s.PostBadBlockInfo();
  // The expected text as if it were one line. The scan reported blocks 100 to 124, and with a
  // maximum of 20 the list keeps the first 21, which are 100 to 120.
  std::string dut1 = "Skt3 bad blocks= <25> found(only 21 listed)";
  for (uint32_t b = 100; b < 121; ++b) dut1 += " " + std::to_string(b) + ",";
  std::vector<std::string> joined;
  std::string acc;
  ASSERT_GE(host_.evtLog.size(), 4u);
  EXPECT_EQ(host_.evtLog[0], "Skt4 bad blocks= < 3> 17, 200, 1003,");
  size_t i = 1;
  // Glues the pieces together until they reach the expected length, since the test fixes only that
  // a piece has at most 85 characters and ends after a comma, not where the cuts fall.
  for (; acc.size() < dut1.size() && i < host_.evtLog.size(); ++i) {
    EXPECT_LE(host_.evtLog[i].size(), 85u);
    EXPECT_EQ(host_.evtLog[i].back(), ',');
    acc += host_.evtLog[i];
  }
  EXPECT_EQ(acc, dut1);
  // Exactly two lines must remain, one for each of the two other sockets, so an extra or empty
  // piece is noticed.
  ASSERT_EQ(host_.evtLog.size(), i + 2);
  EXPECT_EQ(host_.evtLog[i], "Skt2 bad blocks= < 0>");
  EXPECT_EQ(host_.evtLog[i + 1], "Skt1 bad blocks= <disabled>  5,");
}

TEST_F(BaseTest, LongTextsAreCutAfterCommas) {
  BareScheme s = Make(host_);
  struct Case {
    std::string text;
    std::vector<size_t> lengths;
  };
  std::string c86(86, 'x');
  // With the comma at index 40 the first piece is 41 characters including it, which leaves 86 - 41
  // = 45 for the second.
  c86[40] = ',';
  const Case cases[] = {
      {std::string(85, 'y'), {85}},
      {c86, {41, 45}},
      {std::string(200, 'z'), {85, 85, 30}},  // no comma to cut at
      {"", {0}},
  };
  for (const Case& c : cases) {
    host_.evtLog.clear();
    // The length passed is 10 more than the text has, so the output must stop at the end of the
    // string. An empty text still gives one empty log line.
    s.MgrLogMsg(c.text.c_str(), static_cast<int>(c.text.size()) + 10);
    ASSERT_EQ(host_.evtLog.size(), c.lengths.size()) << c.text;
    std::string joined;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(host_.evtLog[i].size(), c.lengths[i]);
      joined += host_.evtLog[i];
    }
    EXPECT_EQ(joined, c.text);
  }
  host_.evtLog.clear();
  // Here the length is the shorter limit: 4 characters are logged and "def" is left out.
  s.MgrLogMsg("abc,def", 4);
  EXPECT_EQ(host_.evtLog, std::vector<std::string>{"abc,"});
}

class PageTest : public BaseTest {
 protected:
  // An image of 4 blocks of 4 pages of 8 + 2 bytes; each byte holds its
  // own offset's low bits.
  Geometry Small() {
    Geometry g;
    g.devBlocks = 8;
    g.imgBlocks = 4;
    g.pages = 4;
    g.badMax = 1;
    g.main = 8;
    g.spare = 2;
    return g;
  }
  void SetUp() override {
    // 4 blocks of 4 pages of 10 bytes make 160, below 256, so no two bytes of the image share a
    // value.
    image_.resize(4 * 4 * 10);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i);
  }
  // A window over image bytes [from, to).
  ImagePageInfo Window(uint32_t from, uint32_t to) {
    ImagePageInfo w{};
    w.beg_data_p = image_.data() + from;
    // end_data_p points at the last byte of the window and not past it, hence the - 1.
    w.end_data_p = image_.data() + to - 1;
    // The image offset of the first byte in the window; a lookup subtracts it, so it has to move
    // together with beg_data_p.
    w.beg_addr = from;
    return w;
  }
  std::vector<uint8_t> image_;
};

TEST_F(PageTest, TheImagePageOfABlockInTheWindow) {
  BareScheme s = Make(host_, Small());
  // The two counts differ so that the test can tell which one bounds the block number; the larger,
  // 3, does.
  s.prog = 3;
  s.read = 2;
  ImagePageInfo w = Window(40, 120);
  // Starts with the other mode, so that finding COMMON proves the call set it.
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
  uint8_t* data[4] = {};
  s.PageDataGet(1, 2, mode, data, w);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  // Block 1, page 2 is image page 1 * 4 + 2 = 6, at byte 60. The window begins at byte 40, so the
  // page lies 20 bytes into it, and all four sockets get the same pointer.
  for (uint8_t* d : data) EXPECT_EQ(d, image_.data() + 60);
  uint8_t* r = nullptr;
  s.PageDataGetRead(2, 3, r, w);
  EXPECT_EQ(r, image_.data() + 110);
  // Page 4 of a block is page 0 of the next, and block 3 equals the larger count.
  s.PageDataGet(1, 4, mode, data, w);
  EXPECT_EQ(data[0], image_.data() + 80);

  struct Case {
    const char* what;
    uint32_t block, page;
  };
  const Case outside[] = {
      {"before the window", 0, 3}, {"partly past the window", 2, 2}, {"past the image", 4, 0},
      {"page past the block", 1, 5},
  };
  // Ends with byte 108. Block 2, page 2 takes bytes 100 to 109, so only its last byte is outside,
  // and that is enough to be refused. Block 1, page 5 would be bytes 90 to 99, well inside, and is
  // refused for its page number alone.
  ImagePageInfo shortWin = Window(40, 109);
  for (const Case& c : outside) {
    HostError e = RaisedBy([&] { s.PageDataGet(c.block, c.page, mode, data, shortWin); });
    EXPECT_EQ(e.code, 40u) << c.what;
    EXPECT_STREQ(e.msg, "") << c.what;
  }
  s.prog = 1;
  s.read = 1;
  // Bytes 80 to 89 are within the window, so the refusal comes from the lowered counts: block 2 is
  // above 1.
  EXPECT_EQ(RaisedBy([&] { s.PageDataGet(2, 0, mode, data, w); }).code, 40u);
}

TEST_F(PageTest, PerSocketPagesLeaveTheReadLookupOnTheImage) {
  PerSocketScheme s = Make<PerSocketScheme>(host_, Small());
  ImagePageInfo w = Window(0, 160);
  BadBlockMgr::DATA_MODE_E mode;
  uint8_t* data[4] = {};
  s.PageDataGet(1, 1, mode, data, w);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_EQ(data[0], s.own[0]);
  EXPECT_EQ(data[2], nullptr);
  EXPECT_EQ(data[3], s.own[3]);
  uint8_t* r = nullptr;
  s.PageDataGetRead(1, 1, r, w);
  // Byte 50 is block 1, page 1, so the read lookup must not pass through the overridden
  // PageDataGet, whose buffers are not image data.
  EXPECT_EQ(r, image_.data() + 50);
}

TEST_F(BaseTest, SkipTranslationWithActiveSocketTest) {
  BareScheme s = Make(host_);
  s.Initialize();
  ReportScan(s, {{2, 6}, {}, {}, {}});
  uint32_t phys[4];
  s.BlockNumTranslate_Skip(5, phys, 0);
  // With 2 and 6 bad the good blocks run 0, 1, 3, 4, 5, 7, so logical 5 is on 7. The other sockets
  // have no bad blocks and keep 5.
  EXPECT_EQ(phys[0], 7u);
  EXPECT_EQ(phys[1], 5u);
  // The last argument is the block where skipping starts. From 3 on, bad block 2 no longer counts
  // and bad block 6 is not reached, so logical 5 stays on 5.
  s.BlockNumTranslate_Skip(5, phys, 3);
  EXPECT_EQ(phys[0], 5u);

  ReportScan(s, {{}, Range(1000, 20), {}, {}});
  scope_.SetActiveDuts(0xD);
  // Blocks 1000 to 1019 are bad on DUT 1, so logical 1000 to 1003 take the last four blocks and
  // 1004 has no place. DUT 1 is inactive under mask 0xD, so its number may run past the device
  // without an error; once the socket is active the same call raises 40.
  s.BlockNumTranslate_Skip(1004, phys, 0);
  EXPECT_GE(phys[1], 1024u);
  EXPECT_EQ(phys[0], 1004u);
  scope_.SetActiveDuts(0xF);
  HostError e = RaisedBy([&] { s.BlockNumTranslate_Skip(1004, phys, 0); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_STREQ(e.msg, "");
}

TEST_F(BaseTest, HelpersForSchemeMaps) {
  BareScheme s = Make(host_);
  s.Initialize();
  ReportScan(s, {{3, 4, 9}, {}, {}, {1022, 1023}});
  EXPECT_TRUE(s.BlockListed(0, 4));
  EXPECT_FALSE(s.BlockListed(0, 5));
  // Both ends count: 4 and 9 are listed and 3 is below the range.
  EXPECT_EQ(s.ListedInRange(0, 4, 9), 2u);
  EXPECT_EQ(s.NextGoodBlock(0, 3), 5u);
  // With no good block left the answer is the device's block count, so a caller has to compare
  // with it before use.
  EXPECT_EQ(s.NextGoodBlock(3, 1022), 1024u);
  // Counted down from the top, skipping listed blocks; none left is kNoGoodBlock.
  EXPECT_EQ(s.KthGoodBelow(3, 1024, 0), 1021u);
  EXPECT_EQ(s.KthGoodBelow(3, 1024, 1), 1020u);
  // The limit itself is excluded. Below 10, block 9 is bad, 8 is the good block number 0 and 7 is
  // number 1.
  EXPECT_EQ(s.KthGoodBelow(0, 10, 1), 7u);
  EXPECT_EQ(s.KthGoodBelow(0, 5, 1), 1u);
  EXPECT_EQ(s.KthGoodBelow(0, 5, 2), 0u);
  EXPECT_EQ(s.KthGoodBelow(0, 5, 3), BareScheme::kNoGoodBlock);

  BBBlockMaps maps;
  ASSERT_TRUE(maps.Allocate(&host_, 1024));
  // Sets the entries to kUnmapped, which the checks on ranges that were never mapped rely on.
  maps.Clear();
  // Maps logical 2 to 6 onto good blocks from physical 2 on. DUT 0 has 3 and 4 bad, so its blocks
  // become 2, 5, 6, 7 and 8.
  for (int k = 0; k < 4; ++k) s.SkipMapRange(k, maps.Map(k), 2, 6, 2);
  // DUT 3 has only 1020 and 1021 good in this range, so logical 1022 and 1023 stay unmapped
  // instead of pointing past the device.
  s.SkipMapRange(3, maps.Map(3), 1020, 1023, 1020);
  uint32_t phys[4];
  const std::vector<std::vector<uint32_t>> expect = {
      {2, 2, 2, 2}, {5, 3, 3, 3}, {6, 4, 4, 4}, {7, 5, 5, 5}, {8, 6, 6, 6}};
  for (uint32_t l = 2; l <= 6; ++l) {
    ASSERT_TRUE(maps.Translate(l, phys));
    EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), expect[l - 2]) << l;
  }
  ASSERT_TRUE(maps.Translate(1023, phys));
  EXPECT_EQ(phys[3], BBBlockMaps::kUnmapped);
  ASSERT_TRUE(maps.Translate(1021, phys));
  EXPECT_EQ(phys[3], 1021u);
  EXPECT_EQ(phys[0], BBBlockMaps::kUnmapped);
  // The maps hold 1024 entries, so 1023 is the last valid logical block and 1024 is refused.
  EXPECT_FALSE(maps.Translate(1024, phys));
  // One host allocation per socket, and Release must give back all four.
  EXPECT_EQ(host_.LiveAllocs(), 4);
  maps.Release(&host_);
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(BaseTest, SwapEndian) {
  Geometry g;
  g.width = 16;
  // 4 words of 16 bits and no spare make a page of 8 bytes, the length of src.
  g.main = 4;
  g.spare = 0;
  BareScheme s = Make(host_, g);
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t dst[8] = {};
  s.BBMgr_SwapEndian(src, 8, dst, 32);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
  s.BBMgr_SwapEndian(src, 0, nullptr, 0);  // the whole page in place, by bus words
  EXPECT_EQ(std::vector<uint8_t>(src, src + 8), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 8, 7}));
  // src was swapped in place by the call before, so this 8-bit copy, which reorders nothing, shows
  // the swapped bytes.
  s.BBMgr_SwapEndian(src, 6, dst, 8);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5}));
  // A length that is no multiple of the unit is refused: 3 bytes in 16-bit units here, and 6 bytes
  // in 32-bit units next.
  EXPECT_STREQ(RaisedBy([&] { s.BBMgr_SwapEndian(src, 3, dst, 16); }).msg, "wrong parameters A\n");
  EXPECT_STREQ(RaisedBy([&] { s.BBMgr_SwapEndian(src, 6, dst, 32); }).msg, "wrong parameters A\n");
  EXPECT_STREQ(RaisedBy([&] { s.BBMgr_SwapEndian(src, 4, dst, 24); }).msg, "wrong parameters 2\n");
  EXPECT_STREQ(RaisedBy([&] { s.BBMgr_SwapEndian(nullptr, 4, nullptr, 8); }).msg, "wrong parameters 1\n");
  EXPECT_STREQ(RaisedBy([&] { s.BBMgr_SwapEndian(nullptr, 4, dst, 8); }).msg, "wrong parameters 1\n");
}

TEST_F(BaseTest, TableWordsBecomeBytesByValue) {
  Geometry g;
  g.main = 2;
  g.spare = 1;
  BareScheme s = Make(host_, g);
  const uint16_t words[3] = {0x12FF, 0xAB34, 0x00CD};
  uint8_t src[6];
  std::memcpy(src, words, sizeof words);
  uint8_t dst[6] = {};
  // A count of 0 means the whole page, 2 + 1 = 3 words, and a width of 0 the bus width, here 8.
  // Each 16-bit table word then gives its low byte, so 0x12FF becomes 0xFF.
  s.BBTable_Flexmemcpy(dst, src, 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 3), (std::vector<uint8_t>{0xFF, 0x34, 0xCD}));
  // At 16 bits each word becomes two bytes, high byte first, whatever order it has in memory:
  // 0x12FF gives 0x12, 0xFF.
  s.BBTable_Flexmemcpy(dst, src, 3, 16);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{0x12, 0xFF, 0xAB, 0x34, 0x00, 0xCD}));
  EXPECT_STREQ(RaisedBy([&] { s.BBTable_Flexmemcpy(dst, src, 3, 32); }).msg, "BBTable_Flexmemcpy Error\n");
}

TEST_F(BaseTest, UserDataSizeCheck) {
  struct Case {
    const char* size;
    uint32_t max, areaStart, dataStart, areaEnd, dataEnd, userMax;
    uint32_t code;
    const char* msg;
  };
  // A size equal to the limit passes. 3000000000 is above the signed 32-bit range and must still
  // be read as a positive number, while 99999999999 does not fit 32 bits at all and is refused.
  // White space around the digits is ignored, but a sign, a letter or a space between digits is an
  // error.
  const Case cases[] = {
      {"1000", 1000, 0, 0, 0, 0, 0, 0, ""},
      {"1001", 1000, 0, 0, 0, 0, 0, 41, "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
      {"3000000000", 4000000000u, 0, 0, 0, 0, 0, 0, ""},
      {"900", 800, 0, 0, 0, 0, 2000, 0, ""},  // the die limits replace the scheme's
      {"2001", 5000, 0, 0, 0, 0, 2000, 41,
       "Whole user data image size exceeds whole maximum available size on the devic (2001 bytes provided, 2000 bytes max)"},
      {"10", 5000, 100, 100, 200, 201, 2000, 41,
       "User data image size for the Die exceeds maximum available size on the Die (101 bytes provided, 100 bytes max)"},
      {"10", 50, 100, 100, 200, 150, 2000, 41,
       "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme (100 bytes provided, 50 bytes max)"},
      {"", 10, 0, 0, 0, 0, 0, 0, ""},  // an empty text is 0
      {"1000\r\n", 1000, 0, 0, 0, 0, 0, 0, ""},
      {" 1001 ", 1000, 0, 0, 0, 0, 0, 41, "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
      {"12ab", 10, 0, 0, 0, 0, 0, 553, "Invalid user data image size in job information: \"12ab\""},
      {"-5", 10, 0, 0, 0, 0, 0, 553, "Invalid user data image size in job information: \"-5\""},
      {"1 2", 10, 0, 0, 0, 0, 0, 553, "Invalid user data image size in job information: \"1 2\""},
      {"99999999999", 10, 0, 0, 0, 0, 0, 553, "Invalid user data image size in job information: \"99999999999\""},
  };
  for (const Case& c : cases) {
    // The check takes the size as text from this job information entry, so the bad texts in the
    // table reach the parser unchanged.
    host_.jobInfo[18] = c.size;
    BareScheme s = Make(host_, Geometry(), c.areaStart, c.dataStart, c.areaEnd, c.dataEnd, c.userMax);
    uint32_t got = 0;
    HostError e = RaisedBy([&] { got = s.UserDataSizeCheck(c.max); });
    EXPECT_EQ(e.code, c.code) << c.size;
    EXPECT_STREQ(e.msg, c.msg) << c.size;
    if (!c.code) {
      // When it accepts, the check returns the parsed size; stoul stops at trailing white space
      // just as the expected value needs.
      EXPECT_EQ(got, *c.size ? static_cast<uint32_t>(std::stoul(c.size)) : 0u) << c.size;
    }
  }
}

TEST_F(BaseTest, MandatorySettingsRaiseWithTheCallersPlace) {
  BareScheme s = Make(host_);
  host_.settings["Here"] = 5;
  uint32_t v = 0;
  EXPECT_NE(s.SFValueGetPrivate("Here", &v, 10, "a.cpp"), 0);
  EXPECT_EQ(v, 5u);
  // The line and file name handed in are what the error must carry, so that it points at the
  // scheme asking for the setting and not at this helper.
  HostError e = RaisedBy([&] { s.SFValueGetPrivate("Not here", &v, 321, "caller.cpp"); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.line, 321);
  EXPECT_STREQ(e.file, "caller.cpp");
  EXPECT_STREQ(e.msg, "Missing parameter: Not here");
}

TEST_F(BaseTest, DestructionGivesTheListsBack) {
  long heapBefore = ose_sim::heap_live_blocks();
  {
    BareScheme s = Make(host_);
    s.Initialize();
    // A second Initialize must not lose the lists of the first: one destructor call has to bring
    // the heap back to its earlier count.
    s.Initialize();
  }
  EXPECT_EQ(ose_sim::heap_live_blocks(), heapBefore);
}

}  // namespace
