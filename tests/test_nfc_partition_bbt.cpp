// The partition schemes that write a two-bit table page with the i.MX
// controller's Reed-Solomon code: "Multi-Partition w NFC an BBT" (0xA0, the
// table in page 0 of every block of the last partition) and "Multiple
// Partition Uboot" (0xB8, main copy and mirror in the last two blocks, and
// page-check detection). Table pages are built here from the format; the
// code is checked against the target's fixed values.
#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "mpf_rig.h"
#include "skip_job_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Settings = std::map<std::string, uint32_t>;

// The QMP-16 table as numbers for the fake host.
Settings Partitions(const std::vector<mpfrig::Part>& parts) {
  Settings s;
  for (const auto& kv : mpfrig::QmpSettings(parts, 16, 1)) s[kv.first] = uint32_t(std::stoll(kv.second));
  return s;
}

class SchemeOnFakeHost : public ::testing::Test {
 protected:
  BadBlockMgr* Make(uint32_t id, const Settings& settings, uint32_t blocks = 1024, uint8_t width = 8,
                    uint32_t pageWords = 0, uint32_t spareWords = 0) {
    host_.settings = settings;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = blocks;
    p.img_blocks = blocks;
    p.pages_per_blk = 64;
    p.blk_bad_max = 20;
    p.page_size = pageWords ? pageWords : (width == 16 ? 1024 : 2048);
    p.spare_size = spareWords ? spareWords : (width == 16 ? 32 : 64);
    p.flashapi_p = &host_;
    p.dev_width = width;
    m_ = BadBlockMgr::Construct(&p, nullptr);
    (void)id;
    return m_;
  }
  BadBlockMgr* MakeId(uint32_t id, const Settings& settings, uint32_t blocks = 1024, uint8_t width = 8,
                      uint32_t pageWords = 0, uint32_t spareWords = 0) {
    Settings s = settings;
    s["Bad block handling type"] = id;
    return Make(id, s, blocks, width, pageWords, spareWords);
  }
  // Initialize refuses with 553 and a message holding `msg`, and leaves no
  // host memory behind.
  void ExpectRefused(uint32_t id, const Settings& settings, uint32_t blocks, uint8_t width, const char* msg) {
    MakeId(id, settings, blocks, width);
    const HostError e = RaisedBy([&] { m_->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find(msg), std::string::npos) << e.msg;
    m_->DeleteObj();
    m_ = nullptr;
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
  // A power-up with these bad blocks, the host answering `answer` to
  // socket failures; the scheme's verdict.
  int PowerUp(int answer, const PerDut& bad) {
    host_.failAnswer = answer;
    host_.failReports.clear();
    host_.evtLog.clear();
    ReportScan(*m_, bad);
    return m_->BadBlocksReadNotify();
  }
  void TearDown() override {
    if (m_) m_->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
  // Page (block, page) as the scheme hands it out; the image page is 0x5A.
  std::vector<Bytes> Page(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
    image_.assign(2112, 0x5A);
    ImagePageInfo w{};
    w.beg_data_p = image_.data();
    w.end_data_p = image_.data() + image_.size() - 1;
    w.beg_addr = (block * 64u + page) * 2112u;
    BadBlockMgr::DATA_MODE_E md = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_->PageDataGet(block, page, md, data, w);
    if (mode) *mode = md;
    std::vector<Bytes> out(4);
    for (int s = 0; s < 4; ++s) {
      const uint8_t* d = md == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[s];
      if (d) out[s].assign(d, d + 2112);
    }
    return out;
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
  BadBlockMgr* m_ = nullptr;
  Bytes image_;
};

Bytes Hex(std::initializer_list<uint8_t> v) { return Bytes(v); }

// ---- 0xA0 ----

// The page with the code of each of its four sectors, from the engine (the
// code itself is checked against its model with the i.MX schemes).
Bytes Coded(Bytes t) {
  for (uint32_t k = 0; k < 4; ++k) {
    uint8_t code[9];
    imxnfc::ParityImx25(t.data(), code, 528 * k);
    std::memcpy(&t[528 * k + 519], code, 9);
  }
  return t;
}

// The table page of 0xA0 without its code: stream byte j at j, "Bbt0" 01
// at 512 (x16: byte pairs exchanged), the rest 0xFF.
Bytes LinTable(const std::set<uint32_t>& bad, bool x16 = false) {
  Bytes p(2112, 0xFF);
  const uint8_t sig[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
  for (int i = 0; i < 6; ++i) p[512 + (x16 ? (i ^ 1) : i)] = sig[i];
  for (uint32_t b : bad) p[b / 4] &= uint8_t(~(3u << (2 * (b % 4))));
  return p;
}

TEST_F(SchemeOnFakeHost, LinTablePagesCarryTheControllersCode) {
  const struct {
    const char* what;
    std::set<uint32_t> bad;
    uint8_t width;
    Bytes code;
  } cases[] = {
      {"no bad blocks", {}, 8, Hex({0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB})},
      {"bad 1 and 5", {1, 5}, 8, Hex({0x75, 0x1D, 0xB5, 0x7E, 0x0B, 0x14, 0xD3, 0x07, 0xA7})},
      {"x16, no bad blocks", {}, 16, Hex({0xA2, 0xAC, 0xE0, 0x7F, 0xCC, 0xCA, 0x6A, 0xEB, 0x4F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeId(0xA0, Partitions({{0, 9, 4}, {10, 1023, 20}}), 1024, c.width);
    m_->Initialize();
    ReportScan(*m_, {BlockList(c.bad.begin(), c.bad.end()), {9, 10, 11, 13}, {}, {}});
    ose_sim::debug_clear();
    ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
    // The scan's lines: the tables with each socket's code, then the maps.
    const std::string text = ose_sim::debug_text();
    EXPECT_EQ(text.rfind("\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify()\n"
                         "\nBBMgr_NFC_GMPF_LinBBT::BadBlocksReadNotify(); Build BBT\n\n ECC for Socket# 4: ",
                         0),
              0u)
        << text;
    std::string code = "\n ECC for Socket# 4: ";
    for (uint8_t b : c.code) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", b);
      code += hex;
    }
    EXPECT_NE(text.find(code + "\n\n ECC for Socket# 3: "), std::string::npos) << text;
    const std::string maps = "\nCall:  BBMgr_NFC_GMPF_LinBBT::MapBlocks()\nBBMgr_NFC_GMPF_LinBBT::MapBlocks()\n";
    EXPECT_EQ(text.size() >= maps.size() ? text.substr(text.size() - maps.size()) : text, maps);
    BadBlockMgr::DATA_MODE_E mode;
    const auto pages = Page(10, 0, &mode);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = LinTable(c.bad, c.width == 16);
    std::memcpy(&want[519], c.code.data(), 9);
    EXPECT_EQ(pages[0], want);
    if (c.width == 8) {
      EXPECT_EQ(pages[1][2], 0x03);
      EXPECT_EQ(pages[1][3], 0xF3);
    }
    // Other pages of the block, and blocks of partition 0: the image.
    EXPECT_EQ(Page(10, 1)[0], Bytes(2112, 0x5A));
    EXPECT_EQ(Page(9, 0)[2], Bytes(2112, 0x5A));
    EXPECT_EQ(m_->FillBadBlocksWithZeros(), 1);
    m_->DeleteObj();
    m_ = nullptr;
  }
}

TEST_F(SchemeOnFakeHost, LinTableGoesFromTheLastPartitionOn) {
  // Only partition 0 in use, or the last one starting where it does: no
  // table page anywhere.
  for (auto parts : {std::vector<mpfrig::Part>{{0, 1023, 10}}}) {
    MakeId(0xA0, Partitions(parts));
    m_->Initialize();
    ReportScan(*m_, {{}, {}, {}, {}});
    ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
    BadBlockMgr::DATA_MODE_E mode;
    Page(5, 0, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    m_->DeleteObj();
    m_ = nullptr;
  }
  // Partitions 0 and 3: from partition 3's start on.
  MakeId(0xA0, Partitions({{0, 9, 4}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {20, 40, 5}}));
  m_->Initialize();
  for (uint32_t b = 0; b < 1024; ++b)
    EXPECT_EQ(host_.BlockEnabled(1, b), b < 4 || (b >= 20 && b < 25)) << b;
  ReportScan(*m_, {{10, 11, 20}, {}, {}, {}});
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  BadBlockMgr::DATA_MODE_E mode;
  Page(19, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  Page(20, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  uint32_t phys[4];
  m_->BlockNumTranslate(20, phys);
  EXPECT_EQ(phys[0], 21u);
  EXPECT_EQ(phys[1], 20u);
  // A block outside every partition, and a page beyond the block.
  EXPECT_EQ(RaisedBy([&] { m_->BlockNumTranslate(15, phys); }).code, 40u);
  EXPECT_EQ(RaisedBy([&] { Page(20, 64); }).code, 40u);
}

TEST_F(SchemeOnFakeHost, LinRefusesWhatItCannotServe) {
  const struct {
    const char* what;
    Settings settings;
    uint32_t blocks;
    const char* msg;
  } cases[] = {
      {"end at N", Partitions({{0, 9, 4}, {10, 1024, 2}}), 1024, "Partition End Address exceeds device size."},
      {"end past N", Partitions({{0, 9, 4}, {10, 1025, 2}}), 1024, "Partition End Address exceeds device size."},
      {"start past N", Partitions({{0, 9, 4}, {1025, 1023, 0}}), 1024, "Partition Start Address is invalid value."},
      {"data past N", Partitions({{0, 9, 4}, {1000, 1023, 30}}), 1024, "Partition Length is invalid value."},
      {"length over size", Partitions({{0, 9, 11}, {10, 1023, 2}}), 1024, "do not fit"},
      {"end below start", Partitions({{0, 9, 4}, {20, 19, 0}}), 1024, "below the partition's start"},
      {"stream past its sector", Partitions({{0, 9, 4}, {10, 2051, 2}}), 2052, "does not fit its page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(0xA0, c.settings, c.blocks, 8, c.msg);
  }
  Settings missing = Partitions({{0, 9, 4}});
  missing.erase("QMP Partition 7 Length");
  MakeId(0xA0, missing);
  EXPECT_NE(std::string(RaisedBy([&] { m_->Initialize(); }).msg).find("Missing parameter: QMP Partition 7 Length"),
            std::string::npos);
}

TEST_F(SchemeOnFakeHost, LinShortPartitionFailsTheSocketAndTheHostsAnswerCounts) {
  for (int answer : {1, 0}) {
    MakeId(0xA0, Partitions({{10, 19, 9}, {20, 1023, 2}}));
    m_->Initialize();
    EXPECT_EQ(PowerUp(answer, {{}, {}, {10, 11}, {}}) != 0, answer == 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 4);
    if (answer) {
      uint32_t phys[4];
      m_->BlockNumTranslate(10, phys);
      EXPECT_EQ(phys[2], 12u);
      m_->BlockNumTranslate(11, phys);
      EXPECT_EQ(phys[2], 13u);
    }
    m_->DeleteObj();
    m_ = nullptr;
  }
}

// ---- 0xB8 ----

// U-Boot's table page as programmed, without the code: four sectors of 512
// data and 16 spare bytes; stream byte j at j + 16 (j div 512); sector 0's
// spare bytes "Bbt0" (or "1tbB") 01 FF FF.
Bytes UbootTable(const std::set<uint32_t>& bad, bool mirror) {
  Bytes p(2112, 0xFF);
  std::memcpy(&p[512], mirror ? "1tbB" : "Bbt0", 4);
  p[516] = 0x01;
  for (uint32_t b : bad) {
    const uint32_t j = b / 4;
    p[j + 16 * (j / 512)] &= uint8_t(~(3u << (2 * (b % 4))));
  }
  return p;
}


const Bytes kMainCode = Hex({0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB});
const Bytes kMirrorCode = Hex({0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35});

TEST_F(SchemeOnFakeHost, UbootTablePagesInTheLastTwoBlocks) {
  const uint32_t n = 4096;
  MakeId(0xB8, Partitions({{0, 9, 4}, {10, n - 5, 20}}), n);
  m_->Initialize();
  EXPECT_TRUE(host_.BlockEnabled(1, n - 1));
  EXPECT_TRUE(host_.BlockEnabled(1, n - 2));
  EXPECT_FALSE(host_.BlockEnabled(1, n - 3));
  ReportScan(*m_, {{}, {2050}, {}, {}}, n);
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  for (bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirror" : "main");
    BadBlockMgr::DATA_MODE_E mode;
    const auto pages = Page(mirror ? n - 2 : n - 1, 0, &mode);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = UbootTable({}, mirror);
    std::memcpy(&want[519], (mirror ? kMirrorCode : kMainCode).data(), 9);
    EXPECT_EQ(pages[0], want);  // sectors 1..3 all 0xFF: their code too
    want = UbootTable({2050}, mirror);
    std::memcpy(&want[519], (mirror ? kMirrorCode : kMainCode).data(), 9);
    EXPECT_EQ(want[528], 0xCF);
    std::memcpy(&want[528 + 519], Hex({0x14, 0x43, 0x18, 0x6A, 0x91, 0x79, 0x36, 0x1B, 0x85}).data(), 9);
    EXPECT_EQ(pages[1], want);
    for (uint32_t page : {1u, 63u}) {
      const auto blank = Page(mirror ? n - 2 : n - 1, page, &mode);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
      EXPECT_EQ(blank[0], Bytes(2112, 0xFF));
    }
  }
  // The table blocks translate to themselves whatever the maps say.
  uint32_t phys[4];
  m_->BlockNumTranslate(n - 1, phys);
  EXPECT_EQ(phys[1], n - 1);
  m_->BlockNumTranslate(n - 2, phys);
  EXPECT_EQ(phys[1], n - 2);
  m_->BlockNumTranslate(0, phys);
  EXPECT_EQ(phys[0], 0u);
  EXPECT_EQ(RaisedBy([&] { m_->BlockNumTranslate(n, phys); }).code, 40u);
}

TEST_F(SchemeOnFakeHost, UbootBadBlockInTheTableAreaFailsTheSocket) {
  for (int answer : {1, 0}) {
    MakeId(0xB8, Partitions({{0, 9, 4}, {10, 1019, 20}}));
    m_->Initialize();
    // DUT 1 (socket 3): N - 3; DUT 0 (socket 4): N - 4 and N - 1, reported once.
    EXPECT_EQ(PowerUp(answer, {{1020, 1023}, {1021}, {1019}, {}}) != 0, answer == 0);
    ASSERT_EQ(host_.failReports.size(), 2u);
    EXPECT_EQ(host_.failReports[0].dutMask, 1);
    EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::BBT_READ);
    EXPECT_EQ(host_.failReports[0].data, 0);
    EXPECT_EQ(host_.failReports[1].dutMask, 2);
    std::string log;
    for (const auto& l : host_.evtLog) log += l + "\n";
    EXPECT_NE(log.find("Device failed due to bad block in table area: skt:4 blkNum:1020"), std::string::npos) << log;
    EXPECT_NE(log.find("Device failed due to bad block in table area: skt:3 blkNum:1021"), std::string::npos) << log;
    m_->DeleteObj();
    m_ = nullptr;
  }
}

TEST_F(SchemeOnFakeHost, UbootRefusesWhatItCannotServe) {
  const struct {
    const char* what;
    Settings settings;
    uint32_t blocks;
    uint8_t width;
    const char* msg;
  } cases[] = {
      {"partition in the table area", Partitions({{0, 9, 4}, {10, 1020, 2}}), 1024, 8, "reaches the table area"},
      {"partition over the tables", Partitions({{0, 1023, 4}}), 1024, 8, "reaches the table area"},
      {"table past one page", Partitions({{0, 9, 4}}), 8196, 8, "larger than 1 page"},
      {"x16", Partitions({{0, 9, 4}}), 1024, 16, "is not supported"},
      {"end past N", Partitions({{0, 1025, 4}}), 1024, 8, "Partition End Address exceeds device size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(0xB8, c.settings, c.blocks, c.width, c.msg);
  }
  MakeId(0xB8, Partitions({{0, 9, 4}}), 8192);
  m_->Initialize();  // the largest table that fits
}

// ---- whole jobs ----

using namespace skiprig;

constexpr uint32_t kN = 1024;
constexpr uint32_t kFirst = 1008;  // the job's window: blocks kFirst .. kN - 1
constexpr uint32_t kWindow = kN - kFirst;

void SetPartitions(Rig& rig, const std::vector<mpfrig::Part>& parts) {
  for (const auto& kv : mpfrig::QmpSettings(parts, 16, 1)) rig.Set(kv.first, kv.second);
  rig.Set("Disable Zephyr-Feed", 1);
}

// Logical window blocks [start, start + length) on the socket's good blocks
// from start on.
void Place(Placement& pl, const std::set<uint32_t>& bad, uint32_t start, uint32_t length) {
  for (uint32_t i = 0, p = start; i < length; ++i, ++p) {
    while (bad.count(p)) ++p;
    pl[p] = start + i - kFirst;
  }
}

// Factory bad blocks get zeros in their mark pages (0 and 1).
::testing::AssertionResult BadBlocksZeroFilled(const sim::NandDevice& dev, const std::set<uint32_t>& bad) {
  Bytes got(kPage);
  for (uint32_t b : bad)
    for (uint32_t p = 0; p < 2; ++p) {
      dev.PageGet(b, p, got.data());
      if (got != Bytes(kPage, 0x00)) return ::testing::AssertionFailure() << "block " << b << " page " << p;
    }
  return ::testing::AssertionSuccess();
}

TEST(NfcLinBbtJob, PageZeroOfTheLastPartitionCarriesEachSocketsTable) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(0xA0);
  SetPartitions(rig, {{1008, 1013, 4}, {1014, 1023, 4}});
  // The scheme's mark: spare bytes 0 and 53 both off 0xFF.
  const std::map<int, std::set<uint32_t>> bad = {{2, {1, 5}}, {3, {1009, 1015, 1020}}, {4, {1014, 1023}}};
  Bytes marked(kPage, 0xFF);
  marked[2048] = marked[2048 + 53] = 0x00;
  for (const auto& sb : bad)
    for (uint32_t b : sb.second) {
      rig.FactoryBad(sb.first, {b});
      for (uint32_t p = 0; p < 2; ++p) rig.Socket(sb.first).PageSet(b, p, marked.data());
    }
  const auto img = MakeImage(kWindow, 0xA0);
  rig.Image(img);
  // The host's file holds the window's blocks at their own offsets.
  rig.Host().ImageBaseSet(uint64_t(kFirst) * kBlock);
  rig.Host().SetJobInfo(18, std::to_string(uint64_t(kFirst + kWindow) * kBlock));
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const auto& bad = rig.Bad(s);
    Expectation e{&img, {}, {}, {}};
    Place(e.placement, bad, 1008, 4);
    Place(e.placement, bad, 1014, 4);
    Bytes table = LinTable(bad);
    if (bad.empty())
      std::memcpy(&table[519], Hex({0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}).data(), 9);
    else if (bad == std::set<uint32_t>{1, 5})
      std::memcpy(&table[519], Hex({0x75, 0x1D, 0xB5, 0x7E, 0x0B, 0x14, 0xD3, 0x07, 0xA7}).data(), 9);
    else
      table = Coded(table);  // sectors 1..3 stay erased: their code is FF x 9
    const uint8_t* t = store.Add(table);
    for (uint32_t l = 1014; l < 1018; ++l) e.pages[{l - kFirst, 0}] = t;
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e, bad));
    EXPECT_TRUE(BadBlocksZeroFilled(rig.Socket(s), bad));
  }
}

// The U-Boot job's devices: partitions {1008..1013, 4} and {1014..1019, 3}
// skipping the socket's bad blocks, the tables in page 0 of 1023 and 1022,
// their other pages erased.
Expectation UbootExpected(const Bytes& img, const std::set<uint32_t>& bad, PageStore& store) {
  Expectation e{&img, {}, {}, {}};
  Place(e.placement, bad, 1008, 4);
  Place(e.placement, bad, 1014, 3);
  e.placement[1022] = 1022 - kFirst;
  e.placement[1023] = 1023 - kFirst;
  for (bool mirror : {false, true}) {
    const Bytes t = Coded(UbootTable(bad, mirror));
    // Fixed values where the target's are known (sector 0 as 0xA0's).
    if (bad.empty()) {
      EXPECT_EQ(Bytes(&t[519], &t[528]), mirror ? kMirrorCode : kMainCode);
    }
    if (bad == std::set<uint32_t>{1, 5} && !mirror) {
      EXPECT_EQ(Bytes(&t[519], &t[528]), Hex({0x75, 0x1D, 0xB5, 0x7E, 0x0B, 0x14, 0xD3, 0x07, 0xA7}));
    }
    const uint32_t l = (mirror ? 1022 : 1023) - kFirst;
    e.pages[{l, 0}] = store.Add(t);
    for (uint32_t p = 1; p < kPages; ++p) e.pages[{l, p}] = nullptr;
  }
  return e;
}

// The U-Boot job: two partitions in the window, the tables in 1022/1023.
// Socket 2 has a bad block in the table area and fails; the next power-up
// with "bad block detection" finds bad blocks by page 0 alone.
TEST(UbootJob, TablesOnEverySocketAndPageCheckAtTheNextPowerUp) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(0xB8);
  SetPartitions(rig, {{1008, 1013, 4}, {1014, 1019, 3}});
  rig.FactoryBad(2, {1021});
  rig.FactoryBad(3, {1009, 1014});
  rig.FactoryBad(4, {1, 5});
  const auto img = MakeImage(kWindow, 0xB8);
  rig.Image(img);
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  for (const auto& k : jr.sockets) EXPECT_EQ(k.pass, k.socket != 2) << k.socket << Describe(jr);
  bool said = false;
  for (const auto& line : rig.Host().EventLog())
    said |= line.find("Device failed due to bad block in table area: skt:2 blkNum:1021") != std::string::npos;
  EXPECT_TRUE(said);
  PageStore store;
  auto expect = [&](int s, const std::set<uint32_t>& bad) {
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), UbootExpected(img, bad, store), bad)) << "socket " << s;
  };

  expect(1, {});
  expect(3, {1009, 1014});
  expect(4, {1, 5});

}

// A two-block image in two windows: both tables in 1023/1022 on every
// socket all the same, their other pages blank, each written once.
TEST(UbootJob, TablesWhateverTheWindowsCover) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(0xB8);
  SetPartitions(rig, {{0, 7, 2}});
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {1}}, {3, {300}}, {4, {1, 5, 1018}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  const auto img = MakeImage(2, 0xB8);
  sim::JobResult jr = TwoWindowJob(rig, img);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (const auto& kv : bad) {
    SCOPED_TRACE("socket " + std::to_string(kv.first));
    Expectation e{&img, SkipPlacement(kv.second, 2), kv.second, {}};
    for (bool mirror : {false, true}) {
      const uint32_t l = mirror ? 1022 : 1023;
      e.placement[l] = l;
      e.pages[{l, 0}] = store.Add(Coded(UbootTable(kv.second, mirror)));
      for (uint32_t p = 1; p < kPages; ++p) e.pages[{l, p}] = nullptr;
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(kv.first), e, kv.second));
    EXPECT_TRUE(ProgrammedOnce(rig.Socket(kv.first), 4 * kPages));
  }
}

// Devices loaded as a dump would leave them: page 0 of block 1010 on socket
// 1 with spare bytes 0 and 5 of sector 0 and the page's first spare byte
// off 0xFF (bad), block 1011 on socket 4 with only the first two (good).
// With "bad block detection" the power-up finds bad blocks by that alone.
TEST(UbootJob, PageCheckFindsBadBlocksByPageZero) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(0xB8);
  SetPartitions(rig, {{1008, 1013, 4}, {1014, 1019, 3}});
  rig.Set("bad block detection", 1);
  Bytes page(kPage, 0x33);
  page[512] = page[517] = page[2048] = 0x00;
  rig.Socket(1).PageSet(1010, 0, page.data());
  page[2048] = 0xFF;
  rig.Socket(4).PageSet(1011, 0, page.data());
  const auto img = MakeImage(kWindow, 0xB8);
  rig.Image(img);
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s : {1, 4}) {
    const std::set<uint32_t> bad = s == 1 ? std::set<uint32_t>{1010} : std::set<uint32_t>{};
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), UbootExpected(img, bad, store), bad)) << "socket " << s;
  }
  Bytes got(kPage);
  rig.Socket(1).PageGet(1010, 0, got.data());
  EXPECT_EQ(got[2048], 0x00);  // left as it was
}
}  // namespace
