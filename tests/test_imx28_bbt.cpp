// "Generic MPF NFC IMX28 BBT": the image's FCB check, the DBBT pages each
// socket gets (built here from their layout, coded with the bit-serial
// reference), the CHIP_ID page, and whole jobs whose next power-up reads
// the DBBT back.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bch_reference.h"
#include "fake_host.h"
#include "product_params.h"
#include "mpf_rig.h"
#include "examples/images/example_images.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Poly& G() {
  static const Poly g = Generator(13, 0x201B, 8);
  return g;
}

// The controller's code of every chunk of a 2112-byte page, from the
// definition: chunk j at 10 + 525 j, its parity behind it; the first with
// the 10 metadata bytes.
Bytes Coded(Bytes p) {
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t at = 10 + 525 * j;
    const Bytes msg(p.begin() + (j ? at : 0), p.begin() + at + 512);
    const Bytes par = BitSerialParity(G(), msg, true, true);
    std::copy(par.begin(), par.end(), p.begin() + at + 512);
  }
  return p;
}

using example_images::imx28::Hamming;
using example_images::imx28::Imx28Image;
using example_images::imx28::Sum;
void Le32(uint8_t* p, uint32_t v) { skiprig::PutLe32(p, v); }

SCHEME_CONFORMANCE_WAIVER(0x119, scheme_examples::Promise::ReadBack,
                          "the DBBT copies' pages 0 and 4 are built per socket: the device holds them, not the image's");

// The socket's header and list pages, from the template and its bad blocks.
Bytes Header(const uint8_t* tmpl, uint32_t c) {
  Bytes h(tmpl, tmpl + 2112);
  Le32(&h[22], c);
  Le32(&h[26], c * 4 / 2048 + 1);
  Le32(&h[10], Sum(&h[14], 508));
  return Coded(h);
}
Bytes List(const std::vector<uint32_t>& bad) {
  Bytes l(2112, 0);
  std::memset(&l[1], 0xFF, 9);
  Le32(&l[14], uint32_t(bad.size()));
  for (uint32_t k = 0; k < bad.size(); ++k) {
    const uint32_t q = 8 + 4 * k;  // data byte of the entry
    Le32(&l[10 + (q / 512) * 525 + q % 512], bad[k]);
  }
  l[2048] = 0xFF;
  return Coded(l);
}

using Settings = std::map<std::string, uint32_t>;
Settings Job(const std::vector<mpfrig::Part>& parts, Settings extra) {
  Settings s;
  for (const auto& kv : mpfrig::QmpSettings(parts, 16, 1)) s[kv.first] = uint32_t(std::stoll(kv.second));
  for (const auto& kv : extra) s[kv.first] = kv.second;
  s["Bad block handling type"] = 0x119;
  return s;
}
const std::vector<mpfrig::Part> kParts = {{0, 3, 4}, {4, 7, 4}, {8, 1023, 4}};

class Imx28OnFakeHost : public ::testing::Test {
 protected:
  BadBlockMgr* Make(const Settings& s, const Bytes& image = Imx28Image(8, 4), uint32_t badMax = 20) {
    host_.settings = s;
    host_.image = image;
    BB_SCHEME_PARAMS p = ProductParams(&host_);
    p.blk_bad_max = badMax;
    m_ = BadBlockMgr::Construct(&p, nullptr);
    return m_;
  }
  void TearDown() override {
    if (m_) m_->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
  std::vector<Bytes> Page(uint32_t block, uint32_t page, const Bytes& image) {
    ImagePageInfo w{};
    w.beg_data_p = const_cast<uint8_t*>(image.data());
    w.end_data_p = w.beg_data_p + image.size() - 1;
    w.beg_addr = 0;
    BadBlockMgr::DATA_MODE_E md = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m_->PageDataGet(block, page, md, data, w);
    std::vector<Bytes> out(4);
    for (int s = 0; s < 4; ++s) {
      const uint8_t* d = md == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[s];
      if (d) out[s].assign(d, d + 2112);
    }
    return out;
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : host_.evtLog)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
  BadBlockMgr* m_ = nullptr;
};

TEST_F(Imx28OnFakeHost, FcbIsCheckedAndProgrammedAsTheImageHasIt) {
  Bytes img = Imx28Image(8, 4);
  Make(Job(kParts, {{"iMX DBBT Create?", 1}}), img);
  m_->Initialize();
  ReportScan(*m_, {{}, {}, {}, {}});
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  EXPECT_EQ(Page(0, 0, img)[0], Bytes(img.begin(), img.begin() + 2112));
  EXPECT_TRUE(Logged("recalculated & matched image."));
  EXPECT_TRUE(Logged("ECC-SED: recalculated & Verified with image."));
  // A wrong sum: a warning naming both, the page as it is.
  host_.evtLog.clear();
  Bytes bad = img;
  bad[12] ^= 1;
  EXPECT_EQ(Page(0, 0, bad)[0], Bytes(bad.begin(), bad.begin() + 2112));
  EXPECT_TRUE(Logged("does not match; programmed as it is"));
  // A parity byte one bit off: the job stops.
  bad = img;
  bad[600] ^= 1;
  const HostError e = RaisedBy([&] { Page(0, 0, bad); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_STREQ(e.msg, "FCB ECC error in Image!");
  EXPECT_TRUE(Logged("does not match image!"));
}

TEST_F(Imx28OnFakeHost, DbbtPagesPerSocket) {
  Bytes img = Imx28Image(8, 4);
  Make(Job({{0, 3, 4}, {4, 7, 4}, {8, 511, 4}, {512, 1023, 4}},
           {{"iMX DBBT Create?", 1}, {"iMX DBBT last partition included in DBBT", 3}}),
       img);
  m_->Initialize();
  ReportScan(*m_, {{100, 900}, {5}, {}, {}});
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  const uint8_t* tmpl = img.data() + 4 * jobrig::kBlock;
  for (uint32_t block : {4u, 5u, 7u}) {
    SCOPED_TRACE(block);
    const auto head = Page(block, 0, img), list = Page(block, 4, img), other = Page(block, 1, img);
    EXPECT_EQ(head[0], Header(tmpl, 1));
    EXPECT_EQ(Bytes(&head[0][22], &head[0][30]), Bytes({1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(list[0], List({100}));
    EXPECT_EQ(Bytes(&list[0][14], &list[0][22]), Bytes({1, 0, 0, 0, 0x64, 0, 0, 0}));
    EXPECT_EQ(head[2], Header(tmpl, 0));
    EXPECT_EQ(list[2], List({}));
    // DUT 1 has block 5 bad: nothing there.
    EXPECT_EQ(head[1].empty(), block == 5);
    EXPECT_EQ(other[1].empty(), block == 5);
    const size_t at = (size_t(block) * 64 + 1) * 2112;
    EXPECT_EQ(other[0], Bytes(img.begin() + at, img.begin() + at + 2112));
  }
  // The boot-area partitions keep their blocks.
  uint32_t phys[4];
  m_->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[1], 5u);
  EXPECT_EQ(RaisedBy([&] { m_->BlockNumTranslate(1024, phys); }).code, 552u);
}

// Entries past the first chunk's data go to the next chunk's data, not over
// its parity; a list longer than the page's room is cut to it and fails the
// socket.
TEST_F(Imx28OnFakeHost, DbbtListsPastTheFirstChunkAndAtTheirRoom) {
  Bytes img = Imx28Image(8, 4);
  Make(Job(kParts, {{"iMX DBBT Create?", 1}}), img, 600);
  m_->Initialize();
  std::vector<uint32_t> many, most;
  for (uint32_t b = 100; b < 230; ++b) many.push_back(b);
  for (uint32_t b = 100; b < 600; ++b) most.push_back(b);
  ReportScan(*m_, {many, most, {}, {}});
  host_.failReports.clear();
  host_.evtLog.clear();
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 2);
  EXPECT_TRUE(Logged("500 bad blocks, room for 497"));
  const uint8_t* tmpl = img.data() + 4 * jobrig::kBlock;
  const auto head = Page(4, 0, img), list = Page(4, 4, img);
  EXPECT_EQ(head[0], Header(tmpl, 130));
  EXPECT_EQ(list[0], List(many));
  EXPECT_EQ(head[1], Header(tmpl, 497));
  EXPECT_EQ(list[1], List(std::vector<uint32_t>(most.begin(), most.begin() + 497)));
  EXPECT_EQ(list[2], List({}));
}

TEST_F(Imx28OnFakeHost, ChipIdPageAfterTheFcb) {
  Bytes img = Imx28Image(12, 4);
  host_.dataSettings["SIGNATURE"] = Bytes(32, 0xA5);
  Make(Job(kParts, {{"ChipID-Programming", 1}, {"ChipID-Sector", 9}}), img);
  m_->Initialize();
  EXPECT_TRUE(host_.BlockEnabled(1, 9));
  ReportScan(*m_, {{}, {}, {}, {}});
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  const size_t at = size_t(9) * 64 * 2112;
  const Bytes imagePage(img.begin() + at, img.begin() + at + 2112);
  EXPECT_EQ(Page(9, 0, img)[0], imagePage);  // the FCB not seen yet
  Page(0, 0, img);
  Bytes want = imagePage;
  std::memset(&want[0], 0xFF, 10);
  std::memset(&want[10], 0xA5, 32);
  EXPECT_EQ(Page(9, 0, img)[3], Coded(want));
}

// The lines that depend on the debug level, against the test's own sum,
// byte code and chunk code: the checksum lines (> 1) with the parity lines
// (> 2), the partition tables and mapped blocks (> 1), the chip-ID line,
// and the engine's release mask at the end.
TEST_F(Imx28OnFakeHost, LinesAtEachDebugLevel) {
  auto fmt = [](const char* f, auto... a) {
    char line[200];
    std::snprintf(line, sizeof line, f, a...);
    return std::string(line);
  };
  auto sumLine = [&](const uint8_t* p, uint32_t start) {
    const uint32_t v = Sum(p + start, 508);
    return fmt("CheckSum32 : %4x %2x %2x %2x %2x ", v, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  };
  auto count = [&](const std::string& prefix) {
    return std::count_if(host_.evtLog.begin(), host_.evtLog.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  auto has = [&](const std::string& line) {
    return std::find(host_.evtLog.begin(), host_.evtLog.end(), line) != host_.evtLog.end();
  };
  for (uint32_t level : {1u, 2u, 3u}) {
    SCOPED_TRACE(level);
    host_.evtLog.clear();
    Bytes img = Imx28Image(12, 4);
    host_.dataSettings["SIGNATURE"] = Bytes(32, 0xA5);
    Make(Job(kParts, {{"iMX DBBT Create?", 1}, {"ChipID-Programming", 1}, {"ChipID-Sector", 9},
                      {"Debug Messages in Eventlog", level}}),
         img);
    m_->Initialize();
    ReportScan(*m_, {{5, 600}, {}, {}, {}});
    host_.evtLog.clear();
    ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
    const uint8_t* tmpl = img.data() + 4 * jobrig::kBlock;
    const Bytes h2 = Header(tmpl, 2), h0 = Header(tmpl, 0);
    EXPECT_EQ(has(sumLine(h2.data(), 14)), level > 1);
    EXPECT_EQ(count("CheckSum32 : "), level > 1 ? 4 : 0);  // one header per socket
    EXPECT_EQ(count("Partity : "), level > 2 ? 4 * 51 : 0);  // 16 bytes from every tenth of the 508
    if (level > 2) {
      std::string first = "Partity :    0";
      for (int k = 0; k < 16; ++k) first += fmt(k % 4 == 0 && k ? "  %2x" : " %2x", Hamming(h0[14 + k]));
      EXPECT_TRUE(has(first)) << first;
    }
    std::vector<std::string> listing;
    for (int skt = 1; skt <= 4; ++skt) {
      listing.push_back("Skt P StartB EndB Size BB");
      listing.push_back(fmt("%3X %1X %4u %4u %4u %4u", skt, 0, 0, 3, 4, 0));
      listing.push_back(fmt("%3X %1X %4u %4u %4u %4u", skt, 1, 4, 7, 4, skt == 4 ? 1 : 0));
      listing.push_back(fmt("%3X %1X %4u %4u %4u %4u", skt, 2, 8, 1023, 4, skt == 4 ? 1 : 0));
    }
    // Block 5 stays on its bad block (DBBT area); 600 is passed over but
    // keeps no data: the map moves it to 601.
    listing.push_back("SKT:4, Blocks mapped 5 --> Not used");
    listing.push_back("SKT:4, Blocks mapped 600 --> 601");
    const size_t n = listing.size();
    const std::vector<std::string> tail(host_.evtLog.end() - std::min(n, host_.evtLog.size()), host_.evtLog.end());
    EXPECT_EQ(tail == listing, level > 1);

    host_.evtLog.clear();
    Page(0, 0, img);
    EXPECT_EQ(has(sumLine(img.data(), 16)), level > 1);
    Bytes want(img.begin() + size_t(9) * 64 * 2112, img.begin() + size_t(9) * 64 * 2112 + 2112);
    std::memset(&want[0], 0xFF, 10);
    std::memset(&want[10], 0xA5, 32);
    const Bytes cid = Coded(want);
    Page(9, 0, img);
    const uint8_t* q = &cid[10 + 3 * 525 + 512];
    const std::string cidLine =
        fmt("CID B:%u P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 9,
            0, cid[10], cid[11], cid[12], cid[13], cid[14], cid[15], cid[16], cid[17], cid[18], cid[19], cid[20],
            cid[21], q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12]);
    EXPECT_EQ(count("CID B:9 P:0 d: "), 4);  // every active socket's page
    EXPECT_TRUE(has(cidLine)) << cidLine;

    host_.evtLog.clear();
    m_->DeleteObj();
    m_ = nullptr;
    EXPECT_TRUE(has("IMX28 dtor 65"));
  }
  // Built, never initialised: nothing of the code's tables to release.
  host_.evtLog.clear();
  Make(Job(kParts, {}));
  m_->DeleteObj();
  m_ = nullptr;
  EXPECT_TRUE(has("IMX28 dtor 40"));
}

TEST_F(Imx28OnFakeHost, RefusesWhatItCannotServe) {
  Bytes noSig = Imx28Image(8, 4);
  noSig[4 * jobrig::kBlock + 14] = 'X';
  Bytes shortImage = Imx28Image(4, 0);
  const struct {
    const char* what;
    Settings settings;
    Bytes image;
    const char* msg;
  } cases[] = {
      {"template without DBBT", Job(kParts, {{"iMX DBBT Create?", 1}}), noSig, "Image: DBBT signature incorrect"},
      {"image ends before the template", Job(kParts, {{"iMX DBBT Create?", 1}}), shortImage, "ImageBufGet failed"},
      {"last partition 17", Job(kParts, {{"iMX DBBT last partition included in DBBT", 17}}), noSig, "not a partition"},
      {"chip ID past the device", Job(kParts, {{"ChipID-Programming", 1}}), noSig, "ChipID-Sector"},
      {"FCB partition past the boot area", Job({{0, 8, 4}, {9, 1023, 4}}, {}), noSig, "reaches past the boot area"},
      {"end at N", Job({{0, 3, 4}, {4, 1024, 4}}, {}), noSig, "Partition End Address exceeds device size."},
      {"overlap", Job({{0, 3, 4}, {3, 1000, 4}}, {}), noSig, "Partition overlap."},
      {"used after unused", Job({{0, 3, 4}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0}, {8, 1023, 4}}, {}), noSig,
       "Partition overlap."},
      {"length over size", Job({{0, 3, 5}}, {}), noSig, "Partition length exceeds partition size."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.settings, c.image);
    const HostError e = RaisedBy([&] { m_->Initialize(); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_NE(std::string(e.msg).find(c.msg), std::string::npos) << e.msg;
    m_->DeleteObj();
    m_ = nullptr;
  }
  // A template whose fourth chunk is not the expected one: the power-up stops.
  Bytes wrong = Imx28Image(8, 4);
  wrong[4 * jobrig::kBlock + 2048] = 0;
  Make(Job(kParts, {{"iMX DBBT Create?", 1}}), wrong);
  m_->Initialize();
  ReportScan(*m_, {{}, {}, {}, {}});
  const HostError e = RaisedBy([&] { m_->BadBlocksReadNotify(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_STREQ(e.msg, "DBBT->ECC Generation error!");
}

// A skip-mapped partition inside the boot area (no DBBT: partition 2 at
// 1..7 holds 2 blocks of data): DUT 0's bad block 3 leaves logical 7 without
// a block. DUT 0 gets nothing for it; an image page with data there fails
// DUT 0 once, at that page, with the shortage line; an erased one fails
// nothing.
TEST_F(Imx28OnFakeHost, ABlockWithoutAPlaceGetsNothingAndFailsItsSocketWhenItHoldsData) {
  Bytes img = Imx28Image(8, 4);
  Make(Job({{0, 0, 1}, {1, 7, 2}, {8, 1023, 4}}, {{"iMX FCB Copies", 1}}), img);
  m_->Initialize();
  ReportScan(*m_, {{3}, {}, {}, {}});
  ASSERT_EQ(m_->BadBlocksReadNotify(), 0);
  EXPECT_TRUE(host_.failReports.empty());
  Bytes blank = img;
  std::fill(blank.begin() + 7 * jobrig::kBlock, blank.begin() + 8 * jobrig::kBlock, 0xFF);
  auto pages = Page(7, 0, blank);
  EXPECT_TRUE(pages[0].empty());
  EXPECT_FALSE(pages[1].empty());
  EXPECT_TRUE(host_.failReports.empty());
  for (uint32_t page : {2u, 3u}) {
    pages = Page(7, page, img);
    EXPECT_TRUE(pages[0].empty());
    EXPECT_EQ(pages[3], Bytes(img.begin() + (size_t(7) * 64 + page) * 2112, img.begin() + (size_t(7) * 64 + page + 1) * 2112));
  }
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(host_.failReports[0].dutMask, 1u);
  EXPECT_EQ(host_.failReports[0].address, 7u << 12 | 2u);
  EXPECT_TRUE(Logged("Not enough blocks in partition 1 on DUT4"));
  // The placed blocks keep their places: logical 6 on 7.
  uint32_t phys[4];
  m_->BlockNumTranslate(6, phys);
  EXPECT_EQ(phys[0], 7u);
  EXPECT_EQ(phys[1], 6u);
}

// ---- whole jobs ----

using namespace skiprig;
constexpr uint32_t kWindow = 12;

TEST(Imx28Job, BootAreaPerSocketAndTheNextPowerUpReadsTheDbbt) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(0x119);
  for (const auto& kv : mpfrig::QmpSettings(kParts, 16, 1)) rig.Set(kv.first, kv.second);
  rig.Set("iMX DBBT Create?", 1);
  rig.Set("Disable Zephyr-Feed", 1);
  rig.FactoryBad(2, {5, 100});
  rig.FactoryBad(3, {1, 9});
  rig.FactoryBad(4, {900, 1000});
  const Bytes img = Imx28Image(kWindow, 4);
  rig.Image(img);
  sim::JobResult jr = RunWindow(rig, FullJob(), 0, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  PageStore store;
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const auto& bad = rig.Bad(s);
    Expectation e{&img, {}, {}, {}};
    for (uint32_t b = 0; b < 8; ++b)
      if (!bad.count(b)) e.placement[b] = b;
    for (uint32_t i = 0, p = 8; i < 4; ++i, ++p) {
      while (bad.count(p)) ++p;
      e.placement[p] = 8 + i;
    }
    const uint8_t* head = store.Add(Header(img.data() + 4 * kBlock, uint32_t(bad.size())));
    const uint8_t* list = store.Add(List(std::vector<uint32_t>(bad.begin(), bad.end())));
    for (uint32_t b = 4; b < 8; ++b) {
      e.pages[{b, 0}] = head;
      e.pages[{b, 4}] = list;
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e, bad));
  }
  // The next power-up takes each socket's bad blocks from its DBBT.
  rig.Set("bad block detection", 2);
  jr = RunWindow(rig, VerifyJob(), 0, kWindow);
  EXPECT_TRUE(jr.pass) << Describe(jr);
  bool found = false;
  for (const auto& line : rig.Host().EventLog()) found |= line.find("DBBT-Table found in Dut: 3") != std::string::npos;
  EXPECT_TRUE(found);
  // A device without its DBBT among reprogrammed ones fails.
  for (uint32_t b = 4; b < 8; ++b) rig.Socket(1).BlockEraseRaw(b);
  jr = RunWindow(rig, {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::PowerDown}, 0, kWindow);
  for (const auto& k : jr.sockets) EXPECT_EQ(k.pass, k.socket != 1) << k.socket;
  bool mixed = false;
  for (const auto& line : rig.Host().EventLog()) mixed |= line.find("Fresh and Reprogram devices are mixed") != std::string::npos;
  EXPECT_TRUE(mixed);
}

// A socket whose bad block pushes the partition's last block off the device
// (2..1023, window 1016..1023): an erased image block there is no loss, and
// every socket passes; with data there that socket alone fails, with the
// shortage line, and the others hold the job.
TEST(Imx28Job, ABlockPushedOffTheDeviceFailsItsSocketOnlyWhenItHoldsData) {
  constexpr uint32_t kFrom = 1016, kBlocks = 8;
  for (bool data : {false, true}) {
    SCOPED_TRACE(data ? "data in block 1023" : "block 1023 erased");
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(0x119);
    for (const auto& kv : mpfrig::QmpSettings({{0, 0, 1}, {1, 1, 1}, {2, 1023, 2}}, 16, 1)) rig.Set(kv.first, kv.second);
    rig.Set("iMX FCB Copies", 1);
    rig.Set("iMX FW Starting Block #", 2);
    rig.FactoryBad(2, {1020});
    Bytes img = jobrig::MakeImage(kBlocks, 7);
    if (!data) std::fill(img.end() - kBlock, img.end(), 0xFF);
    rig.Image(img);
    sim::JobResult jr = RunWindow(rig, FullJob(), kFrom, kBlocks);
    for (const auto& k : jr.sockets) EXPECT_EQ(k.pass, !data || k.socket != 2) << k.socket << ": " << k.reason;
    bool shortage = false;
    for (const auto& line : rig.Host().EventLog()) shortage |= line == "Not enough blocks in partition 2 on DUT2 \n";
    EXPECT_EQ(shortage, data);
    for (int s = 1; s <= 4; ++s) {
      if (data && s == 2) continue;
      SCOPED_TRACE("socket " + std::to_string(s));
      Expectation e{&img, {}, rig.Bad(s), {}};
      for (uint32_t l = kFrom, p = kFrom; l < kFrom + kBlocks; ++l, ++p) {
        while (rig.Bad(s).count(p)) ++p;
        if (p < 1024) e.placement[p] = l - kFrom;
      }
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), e, rig.Bad(s)));
    }
  }
}

}  // namespace
