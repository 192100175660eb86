// The skip schemes driven as StdNand drives them, without devices: their
// settings and refusals, the sockets they fail, translations the whole jobs
// cannot reach on a 1024-block device, mark arrays and page-check answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hamming512_ref.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/EccGen3.h"
#include "bbm/schemes/skip/BBMgr_EMP_SDKR2A.h"
#include "bbm_scan.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "platform/ose_sim.h"

namespace {

using Settings = std::map<std::string, uint32_t>;

// The defaults describe an 8-bit device with 2048+64 byte pages and 1024 blocks; 64 pages a block
// are fixed in Build. The member order matters, because cases use positional forms: Geometry{1024,
// 100} means 1024 device blocks and an image of 100. With badMax 20, a whole-device skip image is
// 1024 - 20 = 1004 blocks.
struct Geometry {
  uint32_t devBlocks = 1024;
  uint32_t imgBlocks = 1024;
  uint32_t badMax = 20;
  uint32_t pageWords = 2048;
  uint32_t spareWords = 64;
  uint8_t width = 8;
};

// A host whose memory runs out.
class NoMemHost : public FakeHost {
 public:
  // Refuses each request whatever its size, so a scheme fails at its first allocation from the
  // host.
  void* MemAlloc(uint32_t) override { return nullptr; }
};

// Drives one scheme object through its life: Build constructs it, PowerUp plays the scan of
// freshly inserted devices, Translate asks for the map. A test that builds several schemes has to
// delete the object and null the pointer between them, since Build overwrites the pointer without
// deleting.
class SkipSchemes : public ::testing::Test {
 protected:
  // Constructs and initialises as StdNand does; the error raised, if any.
  HostError Build(uint32_t id, const Settings& settings, const Geometry& g = Geometry(), FakeHost* host = nullptr) {
    // The caller's host replaces the fixture's one both for the settings and as the API pointer in
    // the parameters. The settings map is assigned whole, so nothing set for an earlier case leaks
    // into this one; the scheme id is then added as a setting of its own.
    FakeHost& h = host ? *host : host_;
    h.settings = settings;
    h.settings["Bad block handling type"] = id;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = g.devBlocks;
    p.img_blocks = g.imgBlocks;
    p.pages_per_blk = 64;
    p.blk_bad_max = g.badMax;
    p.page_size = g.pageWords;
    p.spare_size = g.spareWords;
    p.flashapi_p = &h;
    p.dev_width = g.width;
    // Cleared first so that a raise inside Construct leaves null here. A raise in one of the later
    // calls leaves a live object instead, which is why callers test the pointer and delete it even
    // after an error.
    m_ = nullptr;
    HostError e = RaisedBy([&] {
      m_ = BadBlockMgr::Construct(&p, nullptr);
      m_->GetBadBlockMarkOffset();
      m_->Initialize();
      m_->NewImageDataNotify();
    });
    return e;
  }
  // Plays the scan and returns what the scheme answers afterwards: 0 to go on, nonzero when the
  // host fails the job. The log is emptied again after PostBadBlockInfo so that the bad block
  // listing is gone and just the texts of BadBlocksReadNotify remain. The fail reports are cleared
  // only at the start, so a report made during the scan would still be counted.
  int PowerUp(const PerDut& bad, uint32_t devBlocks = 1024) {
    host_.evtLog.clear();
    host_.failReports.clear();
    ReportScan(*m_, bad, devBlocks);
    m_->PostBadBlockInfo();
    host_.evtLog.clear();
    return m_->BadBlocksReadNotify();
  }
  // Returns the physical block for one logical block, indexed by DUT from 0. DUT 0 is the socket
  // that the texts call Skt4, and its bit in the masks is 0x1.
  std::vector<uint32_t> Translate(uint32_t logical) {
    std::vector<uint32_t> phys(4);
    m_->BlockNumTranslate(logical, phys.data());
    return phys;
  }
  // Frees an object that a test left behind, either because an ASSERT returned early or because
  // the test ends without deleting. It runs while the host member is still alive, which the scheme
  // needs to hand its memory back.
  void TearDown() override {
    if (m_) m_->DeleteObj();
  }

  // The host is declared before its scope, so the scope is built on a finished host and is
  // destroyed before it.
  FakeHost host_;
  FakeHostScope scope_{host_};
  BadBlockMgr* m_ = nullptr;
};

// Start 2 and length 4 cover blocks 2 to 5: a bad block 5 is refused and a bad block 6 is not.
const Settings kRequired2To5 = {{"Required good block area: Start block", 2},
                                {"Required good block area: Number of blocks", 4}};
// Boot blocks 0-3, then the file system from image block 6 placed at device block 8. Image blocks
// 4 and 5 form the gap, and device blocks 4-7 are the 8 - 4 = 4 blocks of padding that absorb bad
// boot blocks.
const Settings kEfs = {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 6}, {"EFS: Device Start block", 8}};

// Walks pairs of a setting and a device through Build and compares code and text; code 0 marks an
// accepted row. Limits are probed from both sides where possible: the private area may have 1024 -
// 20 = 1004 blocks, so 1004 passes and 1005 is over range.
TEST_F(SkipSchemes, SettingsAndDevicesTheSchemesRefuse) {
  Geometry small;
  small.devBlocks = 1000;
  small.imgBlocks = 1000;
  Geometry wide;
  // The sizes count words, so 1024 + 32 words at 16 bits hold the same bytes as the default 2048 +
  // 64 at 8 bits.
  wide.width = 16;
  wide.pageWords = 1024;
  wide.spareWords = 32;
  Geometry smallPage;
  smallPage.pageWords = 512;
  smallPage.spareWords = 16;
  Geometry deepBlocks;  // 2048 words, 128 pages: not in the boot-area table
  struct Case {
    uint32_t id;
    Settings settings;
    Geometry g;
    uint32_t code;
    const char* msg;
  } cases[] = {
      {0x15, {}, small, 553, "Device does not contain the correct number of blocks for this method"},
      {0x36, {}, small, 553, "Device does not contain the correct number of blocks for this method"},
      {0x15, {{"Bad Block Marker Offset", 1}}, smallPage, 553, "Invalid setting for \"BB Marker Offset\""},
      {0x111, {{"Bad Block Marker Offset", 1}}, smallPage, 553, "Invalid setting for \"BB Marker Offset\""},
      {0x3C, {}, Geometry(), 553, "Missing parameter: Bad Block Marker Offset"},
      {0x3C, {{"Bad Block Marker Offset", 31}}, Geometry(), 553,
       "Invalid setting for \"Bad Block Marker Offset\": 31 (0 to 30)"},
      {0x3C, {{"Bad Block Marker Offset", 3}, {"Bad Block Mark Masks", 3}}, wide, 553,
       "Invalid setting for \"Bad Block Mark Masks\": 3 (0, 1 or 2)"},
      {0x96, {}, wide, 553, "device data width specified niether 16 nor 8!?"},
      {0x122, {}, wide, 553, "Current only support 8 bit device."},
      {0x122, {}, smallPage, 553, "Current only support 2048+64 8bit."},
      {0x9, {{"EFS: Image Start block", 9}, {"EFS: Device Start block", 8}}, Geometry(), 553,
       "Device FS start is less than the Image FS start."},
      {0x2B, {{"EFS: Boot/Code Partition Size", 9}, {"EFS: Image Start block", 6}, {"EFS: Device Start block", 8}},
       Geometry(), 553, "EFS: Boot/Code Partition Size 9 is beyond the device FS start 8"},
      {0x38, {{"EFS: Image Start block", 6}, {"EFS: Device Start block", 1024}}, Geometry(), 553,
       "EFS: Device Start block 1024 is beyond the device (1024 blocks)"},
      {0x58, {}, smallPage, 553, "Only Large page devices supportted by this BBM now"},
      {0x5E, {}, Geometry(), 553, "Missed Special Feature 'Required good block area: Start block'"},
      {0x5E, {{"Required good block area: Start block", 2}}, Geometry(), 553,
       "Missed Special Feature 'Required good block area: Number of blocks'"},
      {0x6B, {}, Geometry(), 553, "Missed Special Feature 'Blocks of Private Area'"},
      {0x6B, {{"Blocks of Private Area", 1005}}, Geometry(), 553, "the value of 'Blocks of Private Area' is over range!"},
      {0x6B, {{"Blocks of Private Area", 1004}}, Geometry(), 0, ""},
      {0x7F, {}, deepBlocks, 40, "Device with these parameters is not found in table"},
      {0xA9, {}, deepBlocks, 40, "Device with these parameters is not found in table"},
      {0xA9, {}, Geometry{500, 500}, 553, "Boot area of 512 blocks exceeds device size (500 blocks)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.msg);
    Geometry g = c.g;
    // The code is part of the condition because 0xA9 also has a row with a 500-block device,
    // refused with 553, which goes through Build like the others.
    if ((c.id == 0x7F || c.id == 0xA9) && c.code == 40) {
      // Built with 128 pages a block.
      host_.settings = {{"Bad block handling type", c.id}};
      // Filled by position because Build always uses 64 pages a block; the third value is the 128
      // that the table lookup must reject.
      BB_SCHEME_PARAMS p{g.devBlocks, g.imgBlocks, 128, g.badMax, g.pageWords, g.spareWords, &host_, g.width, 0, 0, 0, 0, 0};
      // Construct itself raises here, so the assignment never happens and there is no object to
      // delete.
      HostError e = RaisedBy([&] { m_ = BadBlockMgr::Construct(&p, nullptr); });
      EXPECT_EQ(e.code, c.code);
      EXPECT_STREQ(e.msg, c.msg);
      m_ = nullptr;
      // A constructor that raises has no destructor run for it, so the count of aligned buffers
      // must be back at its value from the start of the scope; otherwise the refusal leaks.
      EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());
      continue;
    }
    HostError e = Build(c.id, c.settings, g);
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.msg, c.msg);
    // An accepted row and a row refused after construction both leave an object. It has to go
    // before the next Build overwrites the pointer.
    if (m_) m_->DeleteObj();
    m_ = nullptr;
  }
}

// Each of these schemes needs host memory, and the failure has to surface as error 545 rather than
// as a null table used later. Deleting the object afterwards also runs the destructor over a table
// that was never allocated.
TEST_F(SkipSchemes, AHostWithoutMemoryGives545AndNoHalfBuiltTable) {
  for (uint32_t id : {0x96u, 0x3Cu, 0x92u, 0x111u, 0x9u, 0x2Bu}) {
    SCOPED_TRACE(id);
    NoMemHost nomem;
    // The scope and the host live for one iteration, so the object built on them is deleted before
    // the closing brace.
    FakeHostScope scope(nomem);
    // Holds the settings these ids ask for, the marker offset for 0x3C and the EFS values for 0x9
    // and 0x2B, so that a missing setting (553) cannot hide the memory error.
    Settings s = kEfs;
    s["Bad Block Marker Offset"] = 2;
    HostError e = Build(id, s, Geometry(), &nomem);
    EXPECT_EQ(e.code, 545u) << e.msg;
    if (m_) m_->DeleteObj();
    m_ = nullptr;
  }
}

// Sockets each scheme refuses after the scan, with the texts and reports.
TEST_F(SkipSchemes, SocketsTheSchemesFailAfterTheScan) {
  // One expected call to the host's fail report. The mask has one bit per DUT, so 4 is DUT 2. The
  // data is 1 for the refusals here, apart from the two block reports of 0x92, which carry 0.
  struct Report {
    uint8_t mask;
    uint16_t data;
  };
  // One scan and the refusals it must cause; empty texts and reports mean that the sockets are
  // accepted. The rows often put one socket at the limit beside one just over it: 0x36 has 24
  // spare blocks in zone 0, so the socket with 24 bad blocks passes and the one with 25 fails.
  struct Case {
    const char* what;
    uint32_t id;
    Settings settings;
    // Raised above 20 in rows that need more bad blocks than that, so that the scheme's own limit
    // is reached: 33 bad blocks against a reserve of 32 need a maximum of at least 33.
    uint32_t badMax;
    // Indexed by DUT. With the EFS settings the padding is 4 blocks, and the three schemes count
    // differently: 0x9 refuses five bad blocks 1-5 before the file system, 0x38 refuses five even
    // at 30-34, and 0x2B accepts those five.
    PerDut bad;
    // Compared in order and in full. The texts do not number sockets alike: the same DUT 0 appears
    // as DUT1 in the zone text and as DUT 4 or Skt4 in others, so take the socket from the mask.
    std::vector<std::string> texts;
    std::vector<Report> reports;
  } cases[] = {
      {"23 bad blocks in zone 0", 0x15, {}, 30, {Range(100, 23), Range(100, 22), {}, {}},
       {"Too many bad blocks in DUT1 (Zone 0: 23 blks)"}, {{1, 1}}},
      {"25 bad blocks in a zone of 24 spares", 0x36, {}, 30, {{}, Range(100, 24), Range(1, 25), {}},
       {"Too many bad blocks in DUT3 (Zone 0: 25 blks)"}, {{4, 1}}},
      {"device FS start bad", 0x9, kEfs, 20, {{8}, {}, {}, {1, 2, 3, 4, 5}},
       {"Device FS Start block is bad on DUT 4.",
        "There are too many bad blocks before the FS start on the device need:4 blocks of padding on DUT1 \n"},
       {{1, 1}, {8, 1}}},
      {"padding counts every bad block", 0x38, kEfs, 20, {{30, 31, 32, 33, 34}, {8}, {}, {}},
       {"Reserved block array too small, need:5 blocks on DUT4 \n"}, {{1, 1}}},
      {"skip EFS: FS start may be bad", 0x2B, kEfs, 20, {{8}, {30, 31, 32, 33, 34}, {}, {}}, {}, {}},
      {"block 0 refused", 0xE4, {}, 20, {{0}, {12}, {}, {}}, {"Block 0 is bad on Skt4"}, {{1, 1}}},
      {"block 0 accepted", 0xFE, {}, 20, {{0}, {12}, {}, {}}, {}, {}},
      // The required good area still holds where block 0 may be bad.
      {"required area with block 0 accepted", 0xFE, kRequired2To5, 20, {{0, 3}, {5}, {6}, {}},
       {"Bad block in Required good block area on Skt4", "Bad block in Required good block area on Skt3"},
       {{1, 1}, {2, 1}}},
      {"required area with block 0 refused", 0xE4, kRequired2To5, 20, {{0, 3}, {5}, {6}, {}},
       {"Block 0 is bad on Skt4", "Bad block in Required good block area on Skt3"}, {{1, 1}, {2, 1}}},
      // A bad block 0 the host let pass in the base check is named again.
      {"block 0 (MBBS) and block 1 (IFBS) bad", 0x92, {}, 20, {{0}, {1}, {2}, {}},
       {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n", "\tIFBS block of DUT2\tis bad\n"},
       {{1, 1}, {1, 0}, {2, 0}}},
      {"more bad blocks than the reserve", 0x7F, {}, 40, {Range(100, 33), Range(100, 32), {}, {}},
       {"Too many bad blocks in SKT4 (33 bad blks)"}, {{1, 1}}},
      // Only the boot area counts; the socket over the reserve fails alone
      // and the others keep their maps.
      {"boot area over the default allowance", 0xA9, {}, 40, {Range(100, 33), Range(500, 32), {700, 800, 900}, {}},
       {"Too many bad blocks in Boot Storage Area of SKT4 (33 bad blks)"}, {{1, 1}}},
      {"boot area over a set allowance", 0xA9, {{"# of Allowable Bad Blocks in Boot Area", 2}}, 20,
       {{5, 9, 700}, {1, 2, 3}, {}, {511, 600, 601}}, {"Too many bad blocks in Boot Storage Area of SKT3 (3 bad blks)"},
       {{2, 1}}},
      {"an allowance above the reserve is held to it", 0xA9, {{"# of Allowable Bad Blocks in Boot Area", 100}}, 40,
       {{}, Range(100, 33), {}, {}}, {"Too many bad blocks in Boot Storage Area of SKT3 (33 bad blks)"}, {{2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry g;
    g.badMax = c.badMax;
    ASSERT_EQ(Build(c.id, c.settings, g).code, 0u);
    EXPECT_EQ(PowerUp(c.bad), 0);  // the host drops the sockets and goes on
    EXPECT_EQ(host_.evtLog, c.texts);
    // Stops the test on a wrong count, because the loop below indexes the reports with the
    // expected size.
    ASSERT_EQ(host_.failReports.size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(host_.failReports[i].op, AlgorithmTypes::READ);
      EXPECT_EQ(host_.failReports[i].dutMask, c.reports[i].mask);
      EXPECT_EQ(host_.failReports[i].address, 0u);
      EXPECT_EQ(host_.failReports[i].data, c.reports[i].data);
    }
    // The same object takes a second scan, so counts and lists of the first one must have been
    // reset. The result may now be nonzero just for rows that expect a report; the answer is put
    // back to 1 because the host is shared by the rows.
    host_.failAnswer = 0;  // now the host fails the job
    EXPECT_EQ(PowerUp(c.bad) != 0, !c.reports.empty());
    host_.failAnswer = 1;
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// Both ids end their required range at block 9: 0x58 has 0-9 built in, and 0x5E is set to start 5
// with 5 blocks. Block 9 is therefore the last one inside and block 10 the first one outside. The
// refusal comes from ReportBadBlock itself, before the scan is complete.
TEST_F(SkipSchemes, RequiredRangeFailsTheSocketDuringTheScan) {
  for (uint32_t id : {0x58u, 0x5Eu}) {
    SCOPED_TRACE(id);
    Settings s;
    if (id == 0x5E) s = {{"Required good block area: Start block", 5}, {"Required good block area: Number of blocks", 5}};
    ASSERT_EQ(Build(id, s).code, 0u);
    host_.failReports.clear();
    // Starts a new set of devices, so that the found and listed counts checked below begin at
    // zero.
    m_->NewDevicesNotify();
    EXPECT_EQ(m_->ReportBadBlock(0x4, 9), 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 0x4);
    // A report made during the scan carries an address for the block, 9 * 4096 + 2048 = 38912,
    // where the refusals after the scan carry 0.
    EXPECT_EQ(host_.failReports[0].address, 9u * 4096 + 2048);
    EXPECT_EQ(host_.failReports[0].data, 0u);
    EXPECT_EQ(m_->ReportBadBlock(0x4, 10), 0);  // outside: listed and skipped
    host_.failAnswer = 0;
    // The same bad block on DUT 0, with the host answering 0: the nonzero return ends the scan at
    // once.
    EXPECT_EQ(m_->ReportBadBlock(0x1, 9), 1);
    host_.failAnswer = 1;
    // A block of the range counts as found though it is not listed.
    host_.evtLog.clear();
    m_->PostBadBlockInfo();
    // One line per socket, from DUT 0 (Skt4) upwards, so entry 2 is DUT 2 (Skt2). That socket had
    // blocks 9 and 10 reported: two found, but just 10 listed.
    ASSERT_EQ(host_.evtLog.size(), 4u);
    EXPECT_EQ(host_.evtLog[0], "Skt4 bad blocks= < 1> found(only  0 listed)");
    EXPECT_EQ(host_.evtLog[2], "Skt2 bad blocks= < 2> found(only  1 listed) 10,");
    EXPECT_EQ(m_->BadBlocksReadNotify(), 0);
    EXPECT_EQ(Translate(9)[2], 9u);  // block 9 is not listed
    // Block 10 is listed as bad, so its logical block moves on to 11.
    EXPECT_EQ(Translate(10)[2], 11u);
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// Translations over more than one zone, and the EFS and PAN maps.
TEST_F(SkipSchemes, TranslationsTheWholeJobsDoNotReach) {
  Geometry two;
  two.devBlocks = 2048;
  two.imgBlocks = 2048;
  // One device, its bad blocks and a few points of the resulting map. In the first row logical
  // 1001 starts the second zone at physical 1024; logical 1007 would fall on 1024 + 6 = 1030,
  // which is bad, and lands on 1031.
  struct Case {
    const char* what;
    uint32_t id;
    Settings settings;
    Geometry g;
    // In the row with the EFS gap unmapped, bad blocks 1 and 9 shift each region on its own:
    // logical 1 goes to 2, logical 6 still starts at 8, and logical 7 passes over 9 to 10. Gap
    // blocks 4 and 5 come back as their own numbers. In the PAN row, 5 goes to 510 because 511 is
    // bad, and 17 then takes 509.
    PerDut bad;
    // What NumBlocksProgGet must give: 1 + 2 * 1000 = 2001 for the zones with an extra block 0,
    // and 512 - 32 = 480 for the boot-area schemes. An image of 100 blocks lowers the latter to
    // 100.
    uint32_t progBlocks;
    std::vector<std::pair<uint32_t, uint32_t>> dut0;  // logical -> physical on DUT 0
  } cases[] = {
      {"zones, extra block 0", 0x15, {}, two, {{5, 1030}, {}, {}, {}}, 2001,
       {{5, 6}, {1000, 1001}, {1001, 1024}, {1007, 1031}, {2000, 2024}}},
      {"zones of 1000", 0x36, {}, two, {{}, {}, {}, {}}, 2000, {{999, 999}, {1000, 1024}, {1999, 2023}}},
      {"EFS gap unmapped", 0x9, kEfs, Geometry(), {{1, 9}, {}, {}, {}}, 1004,
       {{0, 0}, {1, 2}, {3, 4}, {4, 4}, {5, 5}, {6, 8}, {7, 10}, {8, 11}}},
      {"EFS gap filled", 0x2B,
       {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 8}, {"EFS: Device Start block", 8}},
       Geometry(), {{1}, {}, {}, {}}, 1004, {{4, 5}, {6, 7}, {7, 7}, {8, 8}}},
      {"boot area replacement", 0x7F, {}, Geometry(), {{5, 17, 511}, {}, {}, {}}, 480,
       {{5, 510}, {17, 509}, {18, 18}}},
      {"boot area replacement, allowance", 0xA9, {}, Geometry(), {{5, 9}, {}, {}, {}}, 480,
       {{5, 511}, {9, 510}, {6, 6}, {479, 479}}},
      {"bad top of the boot area passed over", 0xA9, {}, Geometry(), {{5, 511}, {}, {}, {}}, 480,
       {{5, 510}, {511, 511}}},
      {"image shorter than the data part", 0xA9, {}, Geometry{1024, 100}, {{}, {}, {}, {}}, 100, {{99, 99}}},
      {"accepted bad block 0 left alone", 0xFE, {}, Geometry(), {{0, 1}, {}, {}, {}}, 1004, {{0, 2}, {1, 3}, {2, 4}}},
      {"block 0 in place", 0xE4, {}, Geometry(), {{1}, {}, {}, {}}, 1004, {{0, 0}, {1, 2}}},
      {"bad blocks translate to 0", 0x111, {}, Geometry(), {{7}, {}, {}, {}}, 1024, {{7, 0}, {8, 8}}},
      // The whole-device image: device blocks less the allowance.
      {"skip alias, whole device", 0xB5, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{4, 4}, {5, 6}, {1002, 1003}}},
      {"skip alias, whole device", 0x116, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{5, 6}, {1003, 1004}}},
      {"skip alias, whole device", 0x12B, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{5, 6}, {1003, 1004}}},
      {"skip class of its own, whole device", 0xFB, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{5, 6}, {1003, 1004}}},
      {"skip class of its own, whole device", 0x17, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{5, 6}, {1003, 1004}}},
      {"skip class of its own, whole device", 0xC0, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{5, 6}, {1003, 1004}}},
      {"skip class of its own, whole device", 0x96, {}, Geometry(), {{5}, {}, {}, {}}, 1004, {{5, 6}, {1003, 1004}}},
      {"required good range, whole device", 0x58, {}, Geometry(), {{15}, {}, {}, {}}, 1004, {{15, 16}, {1003, 1004}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Build(c.id, c.settings, c.g).code, 0u);
    // The scan has to run over the case's own device size, or bad block 1030 of the two-zone
    // device would lie outside it.
    EXPECT_EQ(PowerUp(c.bad, c.g.devBlocks), 0);
    EXPECT_EQ(m_->NumBlocksProgGet(), c.progBlocks);
    for (auto& lp : c.dut0) EXPECT_EQ(Translate(lp.first)[0], lp.second) << lp.first;
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// Checks the gap in three places: the block selection after Build, the program data per DUT, and
// the data for reading.
TEST_F(SkipSchemes, EfsGapLeavesTheSelectionAndHandsOutNoData) {
  std::vector<uint8_t> img(12 * 64 * 2112, 0x5A);
  ImagePageInfo info{};
  info.beg_data_p = img.data();
  // The end pointer names the last byte of the image, not the one after it.
  info.end_data_p = img.data() + img.size() - 1;
  struct Case {
    uint32_t id;
    Settings settings;
    uint32_t block;
    // Bit k set means DUT k gets a null pointer. Under 0x9 gap block 4 has no place on any socket,
    // hence 0xF. Under 0x2B the gap is filled, but the bad block 1 of DUT 0 pushes logical 7 to
    // block 8, where the file system starts, so just that socket goes without: 0x1.
    uint8_t noData;  // DUTs without a place for the block
  } cases[] = {
      {0x9, kEfs, 4, 0xF},
      {0x9, kEfs, 6, 0},
      {0x2B, {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 8}, {"EFS: Device Start block", 8}}, 7,
       0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    host_.commits = 0;
    ASSERT_EQ(Build(c.id, c.settings).code, 0u);
    // Checked before the scan: block 4 is taken out by the set-up alone, for the filled gap as
    // well, and the file system start stays in.
    EXPECT_FALSE(host_.BlockEnabled(1, 4));
    EXPECT_TRUE(host_.BlockEnabled(1, 8));
    EXPECT_GE(host_.commits, 1);
    EXPECT_EQ(PowerUp({{1}, {}, {}, {}}), 0);
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    m_->PageDataGet(c.block, 3, mode, data, info);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(data[k] == nullptr, (c.noData >> k) & 1) << k;
    // One common buffer is possible only when the four DUTs get the same data; one socket without
    // data forces the per-DUT mode.
    EXPECT_EQ(mode, c.noData ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_COMMON);
    uint8_t* read = nullptr;
    m_->PageDataGetRead(c.block, 3, read, info);
    // The gap for reading is the range between the boot size and the image FS start: blocks 4-5
    // under 0x9, and 4-7 under 0x2B, whose image starts at 8.
    EXPECT_EQ(read == nullptr, c.block >= 4 && c.block < (c.id == 0x9 ? 6u : 8u));  // the gap is not read
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// A file system run past the device, or a filled gap past the device FS
// start, leaves blocks without a place: a socket fails alone when the image
// holds data for one of them; blank ones get no data and stop nothing.
TEST_F(SkipSchemes, EfsBlocksWithoutAPlaceFailTheirSocketWhenTheyHoldData) {
  Geometry g;
  g.badMax = 0;  // every block of the image counts
  // The file system starts at device block 1000 with logical 6, so logical 29 gets 1000 + 23 =
  // 1023, the last block, and logical 30 has none.
  const Settings farFs = {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 6},
                          {"EFS: Device Start block", 1000}};
  ASSERT_EQ(Build(0x2B, farFs, g).code, 0u);
  EXPECT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  // The image holds no data for the unplaced blocks here, so the missing places alone fail no
  // socket.
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_EQ(Translate(29)[0], 1023u);
  EXPECT_EQ(Translate(30)[0], 30u);  // no place: its own number, no data
  m_->DeleteObj();
  m_ = nullptr;

  // Image data in logical 29 and a bad file-system block on DUT 1: its file
  // system runs past the device one block earlier, and it fails alone.
  host_.image.assign(30 * 64 * 2112, 0xFF);
  // A hundred zero bytes at the start of block 29 are enough to make it count as holding data.
  std::fill_n(host_.image.begin() + 29 * 64 * 2112, 100, 0x00);
  Geometry one = g;
  one.badMax = 1;
  ASSERT_EQ(Build(0x2B, farFs, one).code, 0u);
  // Bad block 1010 moves the later blocks of DUT 1 up by one: logical 28 takes 1023 and logical 29
  // falls off the end. The other sockets still place 29, so there is a single report with mask 2.
  EXPECT_EQ(PowerUp({{}, {1010}, {}, {}}), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 2);
  EXPECT_EQ(host_.evtLog.back(), "Logical block 29 holds data but has no good block on DUT3 \n");
  EXPECT_EQ(Translate(28)[1], 1023u);
  m_->DeleteObj();
  m_ = nullptr;
  // The file system past the device on every socket.
  host_.image.assign(31 * 64 * 2112, 0xFF);
  std::fill_n(host_.image.begin() + 30 * 64 * 2112, 100, 0x00);
  ASSERT_EQ(Build(0x9, farFs, g).code, 0u);
  // Here logical 30 holds data and has no place on any DUT, so four reports follow. The last text
  // belongs to DUT 3, which this message calls DUT1.
  PowerUp({{}, {}, {}, {}});
  ASSERT_EQ(host_.failReports.size(), 4u);
  EXPECT_EQ(host_.evtLog.back(), "Logical block 30 holds data but has no good block on DUT1 \n");
}

// The scheme narrows the job through the host's block selection and not through its block count,
// which stays at the full 1024.
TEST_F(SkipSchemes, Block0OnlyKeepsBlock0SelectedAndNothingElse) {
  ASSERT_EQ(Build(0xD1, {}).code, 0u);
  EXPECT_TRUE(host_.BlockEnabled(1, 0));
  EXPECT_FALSE(host_.BlockEnabled(1, 1));
  EXPECT_FALSE(host_.BlockEnabled(1, 1023));
  // A changed selection takes effect through a commit, so at least one has to follow the edits.
  EXPECT_GE(host_.commits, 1);
  EXPECT_EQ(m_->NumBlocksProgGet(), 1024u);
}

// Blocks 0-479 stay selected. The replacement blocks 480-511 leave the selection together with the
// rest of the device, since they are written only in place of a bad data block.
TEST_F(SkipSchemes, PanReserveLeavesTheSelectionAndCommitsIt) {
  for (uint32_t id : {0x7Fu, 0xA9u}) {
    SCOPED_TRACE(id);
    host_.commits = 0;
    ASSERT_EQ(Build(id, {}).code, 0u);
    EXPECT_TRUE(host_.BlockEnabled(1, 479));
    EXPECT_FALSE(host_.BlockEnabled(1, 480));
    EXPECT_FALSE(host_.BlockEnabled(1, 1023));
    EXPECT_GE(host_.commits, 1);
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// A socket the reserve cannot serve fails alone, whatever the host answers
// for it, and no error stops the job.
TEST_F(SkipSchemes, PanConfigReserveShortfallFailsOnlyThatSocket) {
  Geometry g;
  g.badMax = 40;
  // Both host answers must give the same reports and maps; just the return value differs.
  for (int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    // The allowance of 40 is held to the 32 reserve blocks, so the 33 bad blocks of DUT 1 are one
    // too many.
    ASSERT_EQ(Build(0xA9, {{"# of Allowable Bad Blocks in Boot Area", 40}}, g).code, 0u);
    host_.failAnswer = answer;
    // Starts at a value that is neither expected result, so a raise before the assignment cannot
    // pass for an answer.
    int r = -1;
    HostError e = RaisedBy([&] { r = PowerUp({{5}, Range(0x1, 33), {}, {}}); });
    EXPECT_EQ(e.code, 0u) << e.msg;
    EXPECT_EQ(r, answer == 0 ? 1 : 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 2u);
    EXPECT_EQ(Translate(5)[0], 511u);
    EXPECT_EQ(Translate(5)[1], 5u);  // identity: nothing is placed on a failed socket
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// The maximum is 2 but DUT 0 reports four bad blocks. Block 7, the fourth, must still be left out,
// so the map cannot depend on the listed blocks alone.
TEST_F(SkipSchemes, IgnoreBBLeavesOutBadBlocksBeyondWhatItsListHolds) {
  Geometry g;
  g.badMax = 2;
  ASSERT_EQ(Build(0x111, {}, g).code, 0u);
  EXPECT_EQ(PowerUp({{0, 3, 5, 7}, {}, {}, {}}), 0);
  EXPECT_EQ(Translate(7)[0], 0u);
  EXPECT_EQ(Translate(0)[0], 0u);
  EXPECT_EQ(Translate(1)[0], 1u);
  // A read of an image larger than the device stays inside the maps.
  EXPECT_EQ(Translate(1030)[0], 1030u);
}

// The mark array has one code per spare position and ends with 15. With offset 2, scheme 0x3C
// marks positions 0, 2 and 5; offset 5 coincides with a fixed position and leaves two marks. The
// end code sits at index 31, which explains why 30 is the largest offset accepted.
TEST_F(SkipSchemes, MarkArrays) {
  Geometry wide;
  wide.width = 16;
  wide.pageWords = 1024;
  wide.spareWords = 32;
  struct Case {
    uint32_t id;
    Settings settings;
    Geometry g;
    std::vector<uint16_t> codes;  // up to and with the end code
  } cases[] = {
      {0x96, {}, Geometry(), [] {
         // The spare area has 64 bytes, so position 5 is marked and the end code takes the last
         // entry, 63.
         std::vector<uint16_t> v(64, 0);
         v[5] = 3;
         v[63] = 15;
         return v;
       }()},
      {0x3C, {{"Bad Block Marker Offset", 2}}, Geometry(),
       {3, 0, 3, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}},
      {0x3C, {{"Bad Block Marker Offset", 30}, {"Bad Block Mark Masks", 2}}, wide,
       {5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 15}},
      {0x3C, {{"Bad Block Marker Offset", 5}}, wide,
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15}},
      {0x92, {}, Geometry(), {3, 3, 0, 0, 0, 3, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Build(c.id, c.settings, c.g).code, 0u);
    ASSERT_NE(m_->HasSpecialBBmark(), 0);
    const uint16_t* a = m_->GetSpecialBBmark();
    ASSERT_NE(a, nullptr);
    // The expected length includes the end code, so an array that ends too early or too late
    // fails. The copy is made while the scheme still owns the array.
    EXPECT_EQ(std::vector<uint16_t>(a, a + c.codes.size()), c.codes);
    m_->DeleteObj();
    m_ = nullptr;
    EXPECT_EQ(host_.LiveAllocs(), 0);  // the array went back to the host
  }
}

// Follows the page-check calls in order: query, reset, analyse, collect. The sense is inverted
// against a normal compare: the expected value is zero, so a DUT that matches at a mark byte is
// the bad one.
TEST_F(SkipSchemes, Mtk8636PageCheckMarksTheSocketsWhoseByteReadsZero) {
  ASSERT_EQ(Build(0x122, {}).code, 0u);
  EXPECT_EQ(m_->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
  EXPECT_EQ(m_->BB_MarkGetNumPages(3), 2);
  // Filled with values the scheme would not leave behind, so that the entries it writes stand out
  // from those it skips. The 2112 entries are the 2048 main and 64 spare bytes.
  std::vector<uint16_t> expected(2112, 0x1234), mask(2112, 0), result(2112, 0);
  int page = -1;
  m_->BB_MarkQueryPage(1, 3, page, expected.data(), mask.data());
  EXPECT_EQ(page, 1);
  EXPECT_EQ(expected[1024], 0u);
  EXPECT_EQ(expected[1025], 0u);
  EXPECT_EQ(mask[1024], 0xFF00u);
  EXPECT_EQ(mask[1025], 0xFF00u);
  EXPECT_EQ(mask[1023], 0xFFFFu);
  EXPECT_EQ(mask[2111], 0xFFFFu);
  m_->BB_InitialHandleBBMark();
  // Every DUT differed except DUT 2 at byte 1025.
  result[1024] = 0xF;
  // 0xB is 1011 in binary: bit 2 is clear, so DUT 2 read zero at that byte. One of the two mark
  // bytes is enough, and block 3 gets mask 0x4.
  result[1025] = 0xB;
  EXPECT_EQ(m_->BB_MarkAnalyzePageResult(1, 3, result.data()), 0);
  // Preset to 0xEE so that the 0 found for block 2 proves the table was written for good blocks
  // too.
  std::vector<uint8_t> table(1024, 0xEE);
  EXPECT_EQ(m_->BB_GetBadBlockInfo(table.data()), 1);
  EXPECT_EQ(table[3], 0x4);
  EXPECT_EQ(table[2], 0);
}

// The code has 24 parity bits for 512 bytes: a pair for each of the 12 address bits of 4096 data
// bits. Data of all zeros or all ones has even parity throughout and gives FF FF FF. One set bit
// flips one half of each pair, so the first bit (AA) and the last bit (55) give complementary
// codes.
TEST(SkipEmpCodes, Hamming512AndByteSwap) {
  struct Vec {
    int offset;
    uint8_t value;
    uint8_t fill;
    uint8_t ecc[3];
  } vecs[] = {{0, 0x00, 0x00, {0xFF, 0xFF, 0xFF}},
              {0, 0xFF, 0xFF, {0xFF, 0xFF, 0xFF}},
              {0, 0x01, 0x00, {0xAA, 0xAA, 0xAA}},
              {511, 0x80, 0x00, {0x55, 0x55, 0x55}}};
  for (const Vec& v : vecs) {
    std::vector<uint8_t> d(512, v.fill);
    d[v.offset] = v.value;
    uint8_t ecc[3];
    BBMgr_EMP_SDKR2A::LLCalculateECC512(d.data(), ecc);
    EXPECT_EQ(std::vector<uint8_t>(ecc, ecc + 3), std::vector<uint8_t>(v.ecc, v.ecc + 3)) << v.offset;
  }
  std::vector<uint8_t> d(512);
  for (int i = 0; i < 512; ++i) d[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  uint8_t want[3], got[3];
  for (int round = 0; round < 64; ++round) {
    // The changes pile up from round to round, at bytes 0, 7, 14 and so on up to 441, so the fast
    // routine meets many different blocks and is compared with the slow reference on each.
    d[static_cast<size_t>(round * 7 % 512)] ^= static_cast<uint8_t>(round * 13 + 1);
    SlowEcc(d.data(), want);
    BBMgr_EMP_SDKR2A::LLCalculateECC512(d.data(), got);
    ASSERT_EQ(std::memcmp(want, got, 3), 0) << round;
  }
  uint8_t b[5] = {1, 2, 3, 4, 5};
  // Bytes are swapped in pairs; with an odd length the last byte has no partner and stays where it
  // is.
  BBMgr_EMP_SDKR2A::SwapBuff(b, 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
}

// The first four ids leave pages out by position, although the image holds data there. 0x8B goes
// by content and leaves out the blank page wherever it lies. No scan is played, because the choice
// does not depend on bad blocks.
TEST_F(SkipSchemes, MlcPageRulesHandOutNoDataForTheirPages) {
  std::vector<uint8_t> img(2 * 64 * 2112, 0x5A);
  std::memset(img.data() + (64 + 9) * 2112, 0xFF, 2112);  // block 1, page 9 blank
  ImagePageInfo info{};
  info.beg_data_p = img.data();
  info.end_data_p = img.data() + img.size() - 1;
  struct Case {
    uint32_t id;
    std::vector<std::pair<uint32_t, uint32_t>> leftOut;  // (block, page) among blocks 0-1
  } cases[] = {{0x62, {{0, 2}, {0, 3}, {0, 4}, {0, 5}}},
               {0x8A, {{0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}},
               {0xB0, {{0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}},
               {0xBA, {{0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}},
               {0x8B, {{1, 9}}}};
  Geometry g;
  g.imgBlocks = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Build(c.id, {}, g).code, 0u);
    for (uint32_t b = 0; b < 2; ++b)
      for (uint32_t p = 0; p < 64; ++p) {
        BadBlockMgr::DATA_MODE_E mode;
        uint8_t* data[4] = {};
        m_->PageDataGet(b, p, mode, data, info);
        bool out = std::find(c.leftOut.begin(), c.leftOut.end(), std::make_pair(b, p)) != c.leftOut.end();
        // The mode stays common even for a page left out: a null first pointer then stands for no
        // data on any socket.
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(data[0] == nullptr, out) << b << "/" << p;
        uint8_t* read = nullptr;
        m_->PageDataGetRead(b, p, read, info);
        EXPECT_NE(read, nullptr);  // reads take every page
      }
    if (c.id == 0x8B) {
      // Outside a program operation the blank page goes out as it is.
      host_.currentOp[0] = 5;
      BadBlockMgr::DATA_MODE_E mode;
      uint8_t* data[4] = {};
      m_->PageDataGet(1, 9, mode, data, info);
      EXPECT_NE(data[0], nullptr);
      // Back to the value under which the loop above saw the blank page left out.
      host_.currentOp[0] = 3;
    }
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// The destructor texts come from the most derived class down to the base, so each string pins the
// class chain behind an id. The same pass checks that nothing stays allocated.
TEST_F(SkipSchemes, DestructorChains) {
  struct Case {
    uint32_t id;
    const char* text;
  } cases[] = {
      {0xB5, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0xFB, "BBMgr_Skip_BCH24EC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x17, "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x111, "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
      {0x36, "BBMgr_2_1000_LogBlock_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x38, "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x2B, "BBMgr_QualcommSkipEFS: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x92, "BBMgr_EMP_SDKR2A:\tdtor\nBadBlockMgr: dtor\n"},
      {0xFE, "BBMgr_Skip_with_Check_image_ECC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x7F, "BBMgrPAN_No_Map: dtor\nBadBlockMgr: dtor\n"},
      {0xA9, "BBMgrPAN_No_Map_Config: dtor\nBadBlockMgr: dtor\n"},
      {0x8B, "BBMgr_Skip_MLC3: dtor\nBadBlockMgr: dtor\n"},
      {0x122, "BBMgr_Skip_MTK8636: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
  };
  // Taken before the first build, as the level the heap must return to after each scheme.
  long heap = ose_sim::heap_live_blocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // All ids get the EFS settings: 0x38 and 0x2B need them, and the others still build with them
    // present.
    ASSERT_EQ(Build(c.id, kEfs).code, 0u);
    // Plays a scan with one bad block so that whatever the scheme allocates or fills at that stage
    // is covered by the leak checks too.
    PowerUp({{3}, {}, {}, {}});
    // Cleared right before the deletion, so the text holds the destructor output alone and none
    // from building or scanning.
    ose_sim::debug_clear();
    m_->DeleteObj();
    m_ = nullptr;
    EXPECT_EQ(ose_sim::debug_text(), c.text);
    EXPECT_EQ(host_.LiveAllocs(), 0);
    EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
  }
}

}  // namespace
