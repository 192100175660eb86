// "MTK WCT/SE2/CS5 Style V310": its 4-bit BCH sector code.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/schemes/platform/MtkSectorBch.h"
#include "mtk_v310_ref.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MtkSectorBch, GeneratorAndCheckValues) {
  EXPECT_EQ(v310ref::Generator4(), 0x14523043AB86ABull);
  MtkSectorBch code;
  ASSERT_TRUE(code.Init());
  struct Case {
    Bytes in, tail;
  };
  Bytes abc(528, 0);
  abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
  const Case cases[] = {
      {Bytes(528, 0xFF), {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}},
      {Bytes(528, 0x00), {0, 0, 0, 0, 0, 0, 0, 0}},
      {abc, {0x10, 0x6B, 0xC2, 0x51, 0x6A, 0x0D, 0x06, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes s = c.in;
    code.Encode(s.data());
    EXPECT_EQ(Bytes(s.begin() + 520, s.end()), c.tail);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 520), Bytes(c.in.begin(), c.in.begin() + 520));
    EXPECT_EQ(v310ref::Encode(c.in), s);
  }
}

TEST(MtkSectorBch, RandomSectorsMatchTheLongDivision) {
  MtkSectorBch code;
  ASSERT_TRUE(code.Init());
  ASSERT_TRUE(code.Init());  // a second call keeps the tables
  std::mt19937 rng(310);
  for (int n = 0; n < 60; ++n) {
    Bytes s(528);
    for (auto& b : s) b = uint8_t(rng());
    Bytes want = v310ref::Encode(s);
    Bytes got = s;
    code.Encode(got.data());
    ASSERT_EQ(got, want) << n;
    EXPECT_TRUE(v310ref::Divides(got)) << n;
    EXPECT_EQ(got[526] >> 4, s[526] >> 4);
    EXPECT_EQ(got[527], s[527]);
    // Spare bytes 8-15 of the sector (its 520-527) do not enter the parity.
    Bytes other = s;
    for (int i = 520; i < 528; ++i) other[i] = uint8_t(rng());
    code.Encode(other.data());
    EXPECT_EQ(Bytes(other.begin() + 520, other.begin() + 526), Bytes(got.begin() + 520, got.begin() + 526));
    EXPECT_EQ(other[526] & 0x0F, got[526] & 0x0F);
    // Any single flipped message bit changes the parity.
    Bytes flip = got;
    const unsigned bit = rng() % 4160;
    flip[bit / 8] ^= uint8_t(1u << (bit % 8));
    EXPECT_FALSE(v310ref::Divides(flip)) << bit;
    code.Encode(flip.data());
    EXPECT_NE(Bytes(flip.begin() + 520, flip.begin() + 527), Bytes(got.begin() + 520, got.begin() + 527));
  }
}

}  // namespace

#include "bbm/schemes/platform/MtkImFile.h"
#include "fake_host.h"

namespace {

using v310ref::DiskSpec;
using v310ref::ImSpec;

// A small device: 64 blocks of 4 pages of 512 + 16 bytes.
class MtkImFileTest : public ::testing::Test {
 protected:
  MtkImFileTest() : g_(v310ref::SmallGeo()) {}
  const char* Read(const ImSpec& s, uint32_t progBlocks = 60) {
    host_.image.assign(64 * g_.Block(), 0xFF);
    v310ref::WriteIm(host_.image, s, g_);
    if (g_.width == 16) v310ref::SwapPairs(host_.image);
    const char* why = im_.Read(&host_, {64, progBlocks, 64, g_.pages, g_.main, g_.spare, g_.width});
    last_ = why ? why : "";
    return why;
  }
  // Boot 2-3, CBR image at 4 (one block a copy), a code image at 6, one
  // file-system image at 10 of one disk: header 10, table 11, data 12-14.
  static ImSpec Good() {
    ImSpec s;
    s.boot = {{2, 2, 0, 0}};
    s.images = {{4, 2, 0, 0}, {6, 3, 0, 0}, {10, 5, 0x04, 0}};
    for (uint32_t b = 4; b < 20; ++b) s.ctrl.push_back(b);
    DiskSpec d;
    d.groups = 2, d.dataBlks = 3, d.firstSpare = 3, d.tableBytes = 64;
    d.list = {30 << 8 | 0, 31 << 8 | 1, 32 << 8 | 0, 33 << 8 | 0, 34 << 8 | 1, 35 << 8 | 0};
    s.disks = {{d}};
    return s;
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
  v310ref::Geo g_;
  MtkImFile im_;
  std::string last_;
};

TEST_F(MtkImFileTest, ReadsEveryStructure) {
  for (uint32_t width : {8u, 16u}) {
    g_.width = width;
    ASSERT_EQ(Read(Good()), nullptr) << last_;
    EXPECT_EQ(im_.codeCnt, 2u);
    EXPECT_EQ(im_.fsCnt, 1u);
    EXPECT_EQ(im_.normalCbrBlockCount, 1u);
    EXPECT_EQ(im_.image[0].blkCnt, 2u);
    EXPECT_EQ(im_.image[0].rsvBlkCnt, 2u);
    ASSERT_EQ(im_.ctrl.size(), 16u);
    EXPECT_EQ(im_.ctrl[15], 19u);
    ASSERT_EQ(im_.disks.size(), 1u);
    ASSERT_EQ(im_.disks[0].size(), 1u);
    const MtkImFile::Disk& d = im_.disks[0][0];
    EXPECT_EQ(d.TableStart(), 11u);
    EXPECT_EQ(d.DataStart(), 12u);
    EXPECT_EQ(d.list[4], 34u << 8 | 1);
  }
}

// Each inconsistent structure is refused with the text that names it.
TEST_F(MtkImFileTest, RefusesInconsistentFiles) {
  struct Case {
    const char* what;
    void (*edit)(ImSpec&);
    const char* text;
  };
  const Case cases[] = {
      {"FDMVer", [](ImSpec& s) { s.fdmVer = 0x501; }, "IM File is not supported"},
      {"pageSize", [](ImSpec& s) { s.pageSize = 256; }, "IM File is unmatch with device"},
      {"ioWidth", [](ImSpec& s) { s.ioWidth = 16; }, "IM File is unmatch with device"},
      {"no boot entries", [](ImSpec& s) { s.boot.clear(); }, "Invalid parameter for GetImageData.\n"},
      {"boot at block 0", [](ImSpec& s) { s.boot[0] = {0, 2, 0, 0}; }, "DummyBlk shouldn't be programmed!"},
      {"range past the blocks", [](ImSpec& s) { s.images[1] = {58, 3, 0, 0}; }, "IM File Error: image 1"},
      {"huge count", [](ImSpec& s) { s.images[1] = {6, 0xFFFFFFF0u, 0, 0}; }, "IM File Error: image 1"},
      {"overlap", [](ImSpec& s) { s.images[1] = {5, 3, 0, 0}; }, "IM File Error: logical block 5"},
      {"B-image not last", [](ImSpec& s) { s.images[0][2] = 0x80; }, "B-Image is not the last code image"},
      {"U-image without B", [](ImSpec& s) { s.images[1][2] = 0x10; }, "U-Image is not the last code image"},
      {"CBR count 0", [](ImSpec& s) { s.normalCbr = 0; }, "Invalid mImage[0] blocks"},
      {"CBR copies too big", [](ImSpec& s) { s.normalCbr = 40; }, "IM File Error: m_normalCBRBlockCount"},
      {"control size", [](ImSpec& s) { s.ctrlSizeOverride = 64; }, "IM File Error: control info size"},
      {"control list longer than written", [](ImSpec& s) { s.ctrlSizeOverride = 63; }, "IM File Error: control info block 16"},
      {"control block", [](ImSpec& s) { s.ctrl[3] = 64; }, "IM File Error: control info block 3"},
      {"groupCnt 0", [](ImSpec& s) { s.disks[0][0].groups = 0; }, "IM File Error: disk 0 of FS image 0 has groupCnt"},
      {"tableOffset 0", [](ImSpec& s) { s.disks[0][0].tableOffset = 0; }, "IM File Error: disk 0 of FS image 0 has tableOffset"},
      {"group past groupCnt", [](ImSpec& s) { s.disks[0][0].list[1] = 31 << 8 | 2; }, "IM File Error: list entry 1"},
      {"list block", [](ImSpec& s) { s.disks[0][0].list[2] = 64 << 8; }, "IM File Error: list entry 2"},
      {"table too small", [](ImSpec& s) { s.disks[0][0].tableBytes = 18; }, "IM File Error: disk 0 of FS image 0 has tableBytes"},
      {"list shorter than data", [](ImSpec& s) { s.disks[0][0].list.resize(2); }, "IM File Error: disk 0 of FS image 0 has listCnt"},
      {"disk past its image", [](ImSpec& s) {
         s.disks[0][0].dataBlks = 7;
         s.disks[0][0].list.resize(8, 36 << 8);
       }, "IM File Error.\n"},
  };
  for (const Case& c : cases) {
    ImSpec s = Good();
    c.edit(s);
    Read(s);
    EXPECT_EQ(last_.substr(0, std::string(c.text).size()), c.text) << c.what << ": " << last_;
  }
  // A value whose bytes lie past the image's end: the CBR count in block 4
  // of a 4-block image.
  host_.image.resize(4 * g_.Block());
  EXPECT_STREQ(im_.Read(&host_, {64, 60, 4, g_.pages, g_.main, g_.spare, 8}), "Size unmatch.\n");
}

}  // namespace

// ---- whole jobs on the simulated programmer ----

#include <map>
#include <set>
#include <string>

#include "examples/images/v310_image.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace jobrig;

using namespace example_images::v310;
const auto ExampleImage = example_images::Find(0xE8);

}  // namespace

SCHEME_CONFORMANCE_WAIVER(0xE8, scheme_examples::Promise::ReadBack,
                          "devices hold the pages in 528-byte sectors with rebuilt layout pages; a read job "
                          "compares with the image's own layout");

namespace {

// What one socket should hold, worked out by hand from the layout above.
struct SocketWant {
  std::set<uint32_t> bad;
  uint32_t dummy;
  std::map<uint32_t, uint32_t> phys;  // logical -> physical
  std::map<uint32_t, uint32_t> pos;   // logical -> position (boot entry 0: physical)
  uint32_t bootFirst[2], bootEnd[2];
  uint32_t cbrPrev, cbrFirst, cbrLast;
  uint32_t codeFirst[3], codeLast[3], codeEnd[3];
  std::vector<std::pair<uint32_t, uint32_t>> tablePatch;  // table byte, value
};

// Sector layout: 512 main bytes, then that sector's 16 spare bytes.
Bytes Convert(const uint8_t* src) {
  Bytes d(kPage);
  for (int i = 0; i < 4; ++i) {
    std::copy_n(src + 512 * i, 512, d.begin() + 528 * i);
    std::copy_n(src + 2048 + 16 * i, 16, d.begin() + 528 * i + 512);
  }
  return d;
}
Bytes WithCode(Bytes d) {
  for (int i = 0; i < 4; ++i) {
    Bytes s(d.begin() + 528 * i, d.begin() + 528 * (i + 1));
    s = v310ref::Encode(s);
    std::copy(s.begin(), s.end(), d.begin() + 528 * i);
  }
  return d;
}
void Le32(Bytes& p, size_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[at + b] = uint8_t(v >> (8 * b));
}
uint32_t Le32At(const Bytes& p, size_t at) {
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

class MtkV310Job : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = std::make_unique<Rig>(sim::engines::kAccelerated);
    rig_->Start();
    rig_->Scheme(0xE8);
    rig_->Set("Disable Zephyr-Feed", 1);
  }
  sim::JobResult Run(const Steps& steps = FullJob()) {
    sim::JobSpec spec;
    spec.steps = steps;
    spec.windowBlocks = uint32_t(img_.size() / kBlock);
    return sim::RunJob(rig_->Prog(), spec);
  }
  // Checks every page of the socket's device against the hand-worked
  // placement: rebuilt pages with their values and code, the others the
  // converted image page, the dummy block's re-mark page.
  void Check(int socket, const SocketWant& w, const std::set<uint32_t>& unchecked = {}) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const sim::NandDevice& dev = rig_->Socket(socket);
    Bytes conv(img_.size());
    for (size_t p = 0; p < img_.size() / kPage; ++p) {
      Bytes c = Convert(&img_[p * kPage]);
      std::copy(c.begin(), c.end(), conv.begin() + p * kPage);
    }
    Expectation e;
    e.image = &conv;
    e.bad = w.bad;
    std::map<std::pair<uint32_t, uint32_t>, Bytes> built;
    auto page = [&](uint32_t l, uint32_t p) {
      const uint8_t* s = ImagePage(img_, l, p);
      return Bytes(s, s + kPage);
    };
    // BRLYT.
    Bytes b = page(1, 1);
    Le32(b, 12, w.bootFirst[1]);
    Le32(b, 16, w.bootEnd[1]);
    Le32(b, 28, w.bootFirst[1]);
    Le32(b, 32, w.bootEnd[1]);
    built[{1, 1}] = b;
    // CBR, list and space pages.
    b = page(4, 0);
    Le32(b, 64, w.cbrFirst);
    built[{4, 0}] = b;
    b = page(4, 2);
    Le32(b, 20, w.cbrPrev);
    Le32(b, 24, w.cbrFirst);
    Le32(b, 28, w.cbrLast);
    for (int k = 1; k < 3; ++k) {
      Le32(b, 36 + 16 * k, w.codeFirst[k]);
      Le32(b, 40 + 16 * k, w.codeEnd[k]);
    }
    built[{4, 2}] = b;
    b = page(4, 3);
    for (size_t at : {128, 132, 136, 140}) Le32(b, at, 0xFFFFFFFFu);
    for (int k = 0; k < 2; ++k) {
      Le32(b, 8 + 12 * k, w.codeFirst[k + 1] / kPages);
      Le32(b, 12 + 12 * k, w.codeLast[k + 1] / kPages);
      Le32(b, 16 + 12 * k, w.codeLast[k + 1] / kPages);
    }
    uint32_t sum = 0;
    for (int i = 0; i < 67; ++i) sum += Le32At(b, 4 * i);
    Le32(b, 268, sum);
    built[{4, 3}] = b;
    // Mapping tables: the positions of the blocks behind each image's first.
    auto posOf = [&](uint32_t l) { return w.pos.count(l) ? w.pos.at(l) : 0xFFFFFFFFu; };
    for (uint32_t start : {6u, 9u}) {
      b = page(start, 0);
      for (uint32_t i = 0; i < 3; ++i) Le32(b, 4 * i, posOf(start + i + 1));
      built[{start, 0}] = b;
    }
    if (!w.tablePatch.empty()) {
      b = page(13, 0);
      for (auto& t : w.tablePatch) b[t.first] = uint8_t(t.second), b[t.first + 1] = uint8_t(t.second >> 8);
      built[{13, 0}] = b;
    }
    std::map<std::pair<uint32_t, uint32_t>, Bytes> dev_pages;
    for (auto& kv : built) dev_pages[kv.first] = WithCode(Convert(kv.second.data()));
    for (auto& kv : dev_pages) e.pages[kv.first] = kv.second.data();
    Bytes remark(kPage, 0xFF), erased(kPage, 0xFF);
    std::memcpy(remark.data(), "REMARKED BLOCK", 14);
    remark[512] = 0x34, remark[513] = 0x12;
    e.placement[w.dummy] = 0;
    e.pages[{0, 0}] = remark.data();
    for (uint32_t p = 1; p < kPages; ++p) e.pages[{0, p}] = erased.data();
    for (auto& kv : w.phys) e.placement[kv.second] = kv.first;
    EXPECT_TRUE(DeviceMatches(dev, e, unchecked));
  }

  std::unique_ptr<Rig> rig_;
  Bytes img_;
};

// The four sockets' placements: none bad; boot block 1 and a group-1 data
// block bad; a CBR slot, a code block and the top block bad; a code-image-2
// position and two group-0 table candidates bad.
std::vector<SocketWant> FourSockets() {
  const uint32_t P = kPages;
  std::vector<SocketWant> w(4);
  auto common = [&](SocketWant& s, std::initializer_list<std::pair<uint32_t, uint32_t>> m) {
    for (auto& kv : m) s.phys[kv.first] = kv.second;
  };
  // Socket 1.
  SocketWant& a = w[0];
  a.dummy = 1023;
  common(a, {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 12}, {10, 10}, {11, 11},
             {13, 109}, {14, 100}, {15, 101}, {16, 102}, {17, 103}});
  a.pos = {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 12}, {10, 10}, {11, 11}};
  a.bootFirst[1] = 2 * P, a.bootEnd[1] = 4 * P;
  a.cbrPrev = 3, a.cbrFirst = 4, a.cbrLast = 6;
  a.codeFirst[1] = 7 * P, a.codeLast[1] = 10 * P - 1, a.codeEnd[1] = 10 * P - 1;
  a.codeFirst[2] = 10 * P, a.codeLast[2] = 13 * P - 1, a.codeEnd[2] = 13 * P - 1;
  // Socket 2: bad 1, 101.
  SocketWant& b = w[1];
  b.bad = {1, 101};
  b.dummy = 1023;
  common(b, {{1, 0}, {2, 2}, {3, 3}, {4, 5}, {5, 6}, {6, 8}, {7, 9}, {8, 10}, {9, 13}, {10, 11}, {11, 12},
             {13, 109}, {14, 100}, {15, 105}, {16, 102}, {17, 103}});
  b.pos = {{1, 0}, {2, 2}, {3, 3}, {4, 5}, {5, 6}, {6, 8}, {7, 9}, {8, 10}, {9, 13}, {10, 11}, {11, 12}};
  b.bootFirst[1] = 3 * P, b.bootEnd[1] = 5 * P;
  b.cbrPrev = 4, b.cbrFirst = 5, b.cbrLast = 7;
  b.codeFirst[1] = 8 * P, b.codeLast[1] = 11 * P - 1, b.codeEnd[1] = 11 * P - 1;
  b.codeFirst[2] = 11 * P, b.codeLast[2] = 14 * P - 1, b.codeEnd[2] = 14 * P - 1;
  // Data block 1 (group 1) takes list entry 5: its entry 5 / 2, the group-1
  // counter 5 / 2 + 1.
  b.tablePatch = {{2, 2}, {24 - 16 + 2, 3}};
  // Socket 3: bad 5, 8, 1023.
  SocketWant& c = w[2];
  c.bad = {5, 8, 1023};
  c.dummy = 1022;
  common(c, {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 6}, {6, 7}, {7, 9}, {8, 10}, {9, 13}, {10, 11}, {11, 12},
             {13, 109}, {14, 100}, {15, 101}, {16, 102}, {17, 103}});
  c.pos = {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 7}, {7, 9}, {8, 10}, {9, 13}, {10, 11}, {11, 12}};
  c.bootFirst[1] = 2 * P, c.bootEnd[1] = 4 * P;
  c.cbrPrev = 3, c.cbrFirst = 4, c.cbrLast = 6;
  c.codeFirst[1] = 7 * P, c.codeLast[1] = 11 * P - 1, c.codeEnd[1] = 11 * P - 1;
  c.codeFirst[2] = 11 * P, c.codeLast[2] = 14 * P - 1, c.codeEnd[2] = 14 * P - 1;
  // Socket 4: bad 10, 104, 109.
  SocketWant& d = w[3];
  d.bad = {10, 104, 109};
  d.dummy = 1023;
  common(d, {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 13}, {10, 11}, {11, 12},
             {13, 108}, {14, 100}, {15, 101}, {16, 102}, {17, 103}});
  d.pos = {{1, 0}, {2, 1}, {3, 2}, {4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 13}, {10, 11}, {11, 12}};
  d.bootFirst[1] = 2 * P, d.bootEnd[1] = 4 * P;
  d.cbrPrev = 3, d.cbrFirst = 4, d.cbrLast = 6;
  d.codeFirst[1] = 7 * P, d.codeLast[1] = 10 * P - 1, d.codeEnd[1] = 10 * P - 1;
  d.codeFirst[2] = 10 * P, d.codeLast[2] = 14 * P - 1, d.codeEnd[2] = 14 * P - 1;
  return w;
}

TEST_F(MtkV310Job, FourSocketsPlacedPatchedAndCoded) {
  const std::vector<SocketWant> want = FourSockets();
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : want[s - 1].bad) rig_->FactoryBad(s, {b});
  img_ = ExampleImage(kJobBlocks);
  rig_->Image(img_);
  const sim::JobResult r = Run();
  ASSERT_TRUE(r.pass) << Describe(r);
  for (int s = 1; s <= 4; ++s) Check(s, want[s - 1]);
}

}  // namespace

namespace {

// A second job over the devices the first left: the page-check scan finds
// the re-mark on each socket's dummy block and takes the indicators as the
// bad-block table (the dummy block good), so the devices come out as before.
// The factory-bad blocks carry the device's mark only (their indicator reads
// erased), socket 3's top block among them: they stay bad, unprogrammed,
// and socket 3 is found re-marked on block 1022.
TEST_F(MtkV310Job, SecondJobFindsTheRemark) {
  const std::vector<SocketWant> want = FourSockets();
  for (int s = 1; s <= 4; ++s)
    for (uint32_t b : want[s - 1].bad) rig_->FactoryBad(s, {b});
  img_ = ExampleImage(kJobBlocks);
  rig_->Image(img_);
  sim::JobResult r = Run();
  ASSERT_TRUE(r.pass) << Describe(r);
  rig_->Set("bad block detection", 1);
  r = Run();
  ASSERT_TRUE(r.pass) << Describe(r);
  for (const std::string& line : rig_->Host().EventLog()) EXPECT_EQ(line.find("BB mark style As error met"), std::string::npos);
  // The bad blocks keep their marks and erased indicators; every other page
  // is as after the first job.
  for (int s = 1; s <= 4; ++s) {
    Bytes p(kPage);
    for (uint32_t b : want[s - 1].bad) {
      rig_->Socket(s).PageGet(b, 0, p.data());
      EXPECT_TRUE(p[512] == 0xFF && p[513] == 0xFF && p[2048] == 0) << s << " " << b;
    }
    Check(s, want[s - 1], want[s - 1].bad);
  }
}

// Re-marked devices in one job with fresh ones: the fresh ones are scanned
// the default way and programmed, the re-marked ones refused (program).
TEST_F(MtkV310Job, RemarkedAmongFreshAreRefused) {
  img_ = ExampleImage(kJobBlocks);
  rig_->Image(img_);
  sim::JobResult r = Run();
  ASSERT_TRUE(r.pass) << Describe(r);
  rig_->Socket(3).EraseAll();
  rig_->Socket(4).EraseAll();
  rig_->Set("bad block detection", 2);
  r = Run();
  for (const sim::SocketResult& s : r.sockets) EXPECT_EQ(s.pass, s.socket >= 3) << s.socket << " " << s.reason;
  for (int s = 1; s <= 2; ++s) {
    sim::FailReport f{};
    ASSERT_TRUE(rig_->FirstFailure(s, &f));
    EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
  }
  const auto& log = rig_->Host().EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "BYTE 12 will to disable re-program ones\n"), log.end());
  const std::vector<SocketWant> want = FourSockets();
  for (int s = 3; s <= 4; ++s) Check(s, want[0]);
}

}  // namespace

// ---- the scheme on a fake host ----

#include "platform/ose_sim.h"
#include "scheme_unit.h"

namespace {

// 64 blocks of 64 pages of 2048 + 64 bytes; boot entry 0 at 1-2, the CBR
// image at 3 (two one-block copies), code image 1 at 5-6 with a mapping
// table; control list 0 .. n - 1.
ImSpec UnitLayout(uint32_t ctrlBlocks = 20) {
  ImSpec s;
  s.boot = {{1, 2, 0, 0}};
  s.images = {{3, 2, 0, 0}, {5, 2, 0x01, 0}};
  for (uint32_t b = 0; b < ctrlBlocks; ++b) s.ctrl.push_back(b);
  return s;
}

class MtkV310Scheme : public SchemeTest {
 protected:
  BadBlockMgr* Start(const ImSpec& s, Job job = Small()) {
    v310ref::Geo g;
    g.width = job.width;
    host_.image = MakeImage(job.imgBlocks, 0x31);
    v310ref::WriteIm(host_.image, s, g);
    if (job.width == 16) v310ref::SwapPairs(host_.image);
    return Build(0xE8, job);
  }
  static Job Small() {
    Job j;
    j.devBlocks = j.imgBlocks = 64;
    j.badMax = 4;
    return j;
  }
  Bytes Page(const uint8_t* p) const { return Bytes(p, p + kPage); }
  Bytes DevicePage(uint32_t block, uint32_t page) const {
    return Convert(&host_.image[(size_t(block) * kPages + page) * kPage]);
  }
};

TEST_F(MtkV310Scheme, InitializeRefusesWhatItCannotBuild) {
  {
    Job j = Small();
    j.spareSize = 32;
    const HostError e = Raised([&] { Start(UnitLayout(), j); });
    EXPECT_EQ(e.code, 552u);
  }
  {
    ImSpec s = UnitLayout();
    s.fdmVer = 0x501;
    const HostError e = Raised([&] { Start(s); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_STREQ(e.msg, "IM File is not supported");
  }
  {
    // 511 characters would reach the indicator at 512; 510 fit.
    host_.dataSettings["MTK: Rmark pattern"] = Bytes(511, 'x');
    const HostError e = Raised([&] { Start(UnitLayout()); });
    EXPECT_EQ(e.code, 553u);
    host_.dataSettings["MTK: Rmark pattern"] = Bytes(510, 'x');
    BadBlockMgr* m = nullptr;
    EXPECT_EQ(Raised([&] { m = Start(UnitLayout()); }).code, 0u);
    if (m) m->DeleteObj();
  }
}

// The re-mark text and indicator come from the job or the defaults, anew in
// every job; the page-check scan looks for the same indicator.
TEST_F(MtkV310Scheme, RemarkSettingsHoldForTheirJobOnly) {
  host_.dataSettings["MTK: Rmark pattern"] = {'H', 'E', 'L', 'L', 'O', 0, 'Z'};
  host_.settings["MTK: Rmark pattern BI"] = 0x15A5A;
  BadBlockMgr* m = Start(UnitLayout());
  ASSERT_EQ(PowerUp(m, PerDut(4), 64), 0);
  Bytes want(kPage, 0xFF);
  std::memcpy(want.data(), "HELLO", 5);
  want[512] = want[513] = 0x5A;
  EXPECT_EQ(Page(PageData(m, 0, 0)[0]), want);
  EXPECT_EQ(Page(PageData(m, 0, 1)[2]), Bytes(kPage, 0xFF));
  // One bus word a byte on x8: the core's buffers hold the whole page.
  std::vector<uint16_t> expected(kPage), mask(kPage);
  int page = -1;
  m->BB_MarkQueryPage(1, 7, page, expected.data(), mask.data());
  EXPECT_EQ(page, 0);
  EXPECT_EQ(expected[512], 0x5A);
  EXPECT_EQ(expected[513], 0x5A);
  EXPECT_EQ(mask[512], 0xFF00);
  // The device's own mark, spare byte 0, is read in the same page.
  EXPECT_EQ(expected[2048], 0x00FF);
  EXPECT_EQ(mask[2048], 0xFF00);

  host_.dataSettings.clear();
  host_.settings.erase("MTK: Rmark pattern BI");
  m->Initialize();
  ASSERT_EQ(PowerUp(m, PerDut(4), 64), 0);
  std::fill(want.begin(), want.end(), 0xFF);
  std::memcpy(want.data(), "REMARKED BLOCK", 14);
  want[512] = 0x34, want[513] = 0x12;
  EXPECT_EQ(Page(PageData(m, 0, 0)[3]), want);
  m->BB_MarkQueryPage(1, 7, page, expected.data(), mask.data());
  EXPECT_EQ(expected[512], 0x34);
  EXPECT_EQ(expected[513], 0x12);
  m->DeleteObj();
}

// With one boot entry the BRLYT start is that entry's end page; a mapping
// table's last entry, the block behind the image, is 0xFFFFFFFF at the
// device's end; a block no range holds has no place and no data.
TEST_F(MtkV310Scheme, EdgesOfTheLayoutPages) {
  Job j = Small();
  j.badMax = 0;
  ImSpec s = UnitLayout();
  s.images = {{3, 2, 0, 0}, {62, 2, 0x01, 0}};
  BadBlockMgr* m = Start(s, j);
  ASSERT_EQ(PowerUp(m, PerDut(4), 64), 0);
  // Boot 1 -> 0, 2 -> 1: pages 64 .. 127, end page 128. Rebuilt pages
  // take no memory of their own: the code's tables are built once.
  const long heap = ose_sim::heap_live_blocks();
  for (int i = 0; i < 3; ++i) PageData(m, 1, 1);
  EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
  Bytes b = Page(PageData(m, 1, 1)[1]);
  EXPECT_EQ(Le32At(b, 12), 128u);
  EXPECT_EQ(Le32At(b, 16), 128u);
  Bytes want = v310ref::Encode(Bytes(b.begin(), b.begin() + 528));
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 528), want);
  // CBR copies on positions 2 and 3, code image 1 on 4 and 5.
  b = Page(PageData(m, 62, 0)[0]);
  EXPECT_EQ(Le32At(b, 0), 5u);
  EXPECT_EQ(Le32At(b, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32At(b, 8), Le32At(DevicePage(62, 0), 8));
  // Other pages of a layout block are the converted image page, mode 0.
  BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
  auto d = PageData(m, 62, 1, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(Page(d[0]), DevicePage(62, 1));
  uint32_t phys[4];
  ose_sim::debug_clear();
  m->BlockNumTranslate(40, phys);
  for (uint32_t p : phys) EXPECT_EQ(p, 63u);
  // One line per socket, naming the block only.
  EXPECT_EQ(ose_sim::debug_text(), "unused 40 blk has called\nunused 40 blk has called\n"
                                   "unused 40 blk has called\nunused 40 blk has called\n");
  EXPECT_EQ(Raised([&] { PageData(m, 40, 0); }).code, 40u);
  m->DeleteObj();
}

// A socket whose bad blocks push code image 1 past the control list fails
// with "Not enough blocks" and gets nothing; the others keep their layout.
TEST_F(MtkV310Scheme, SocketOutOfBlocksIsDropped) {
  BadBlockMgr* m = Start(UnitLayout(8));
  PerDut bad(4);
  bad[1] = {4, 5, 6};
  ASSERT_EQ(PowerUp(m, bad, 64), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 2u);
  EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Not enough blocks on SKT 3 \n"});
  uint32_t phys[4];
  m->BlockNumTranslate(5, phys);
  EXPECT_EQ(phys[0], 4u);
  EXPECT_EQ(phys[1], 63u);
  auto d = PageData(m, 5, 3);
  EXPECT_EQ(d[1], nullptr);
  EXPECT_NE(d[0], nullptr);
  // A refusing host ends the job.
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, bad, 64), 0);
  m->DeleteObj();
}

// The scan's verdict per DUT: only the low byte goes back to the core.
TEST_F(MtkV310Scheme, PageCheckAnalysis) {
  BadBlockMgr* m = Start(UnitLayout());
  std::vector<uint16_t> read(kPage, 0);
  read[512] = 0x0F03;
  read[513] = 0x0F01;
  EXPECT_EQ(m->BB_MarkAnalyzePageResult(0, 9, read.data()), 0x01);
  EXPECT_EQ(Raised([&] { m->BB_MarkAnalyzePageResult(0, 64, read.data()); }).code, 553u);
  EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
  EXPECT_EQ(m->BB_MarkGetNumPages(3), 2);
  // Every block of every DUT differs from both values: no verdict.
  read[512] = read[513] = 0x0F;
  for (int b = 0; b < 64; ++b)
    for (int c = 0; c < 2; ++c) m->BB_MarkAnalyzePageResult(c, b, read.data());
  std::vector<uint8_t> table(64, 0);
  host_.evtLog.clear();
  EXPECT_EQ(m->BB_GetBadBlockInfo(table.data()), 0);
  EXPECT_EQ(host_.evtLog.size(), 4u);
  // Re-marked devices whose top block carries the device's bad mark on DUT
  // 1 only (its indicator reads erased): that block is bad there, passed
  // over, and DUT 1 is found re-marked on block 62 as the others are.
  for (int b = 0; b < 64; ++b) {
    read[512] = read[513] = 0x0F;  // not erased on any DUT
    read[2048] = 0;
    if (b == 63) read[512] = read[513] = 0x0D, read[2048] = 0x02;
    m->BB_MarkAnalyzePageResult(0, b, read.data());
    read[512] = read[513] = b == 63 ? 0x0F : b == 62 ? 0x00 : 0x0F;
    read[2048] = 0;
    m->BB_MarkAnalyzePageResult(1, b, read.data());
  }
  EXPECT_NE(m->BB_GetBadBlockInfo(table.data()), 0);
  EXPECT_EQ(table[63], 0x0F);
  EXPECT_EQ(table[62], 0x00);
  m->DeleteObj();
}

// x16: the IM file's byte pairs are exchanged in the image, layout values
// go in with their 16-bit halves exchanged, the code is computed in device
// byte order, and the re-mark page holds its text pair-exchanged and the
// indicator as the bus word 0x1234.
TEST_F(MtkV310Scheme, X16Device) {
  Job j = Small();
  j.width = 16;
  j.pageSize = 1024;
  j.spareSize = 32;
  BadBlockMgr* m = Start(UnitLayout(), j);
  ASSERT_EQ(PowerUp(m, PerDut(4), 64), 0);
  Bytes remark = Page(PageData(m, 0, 0)[0]);
  EXPECT_EQ(std::string(remark.begin(), remark.begin() + 14), "ERAMKRDEB OLKC");
  EXPECT_EQ(remark[512], 0x12);
  EXPECT_EQ(remark[513], 0x34);
  // The CBR page: its first position (2) at 64.
  Bytes img8 = host_.image;
  v310ref::SwapPairs(img8);
  Bytes p(&img8[size_t(3) * kBlock], &img8[size_t(3) * kBlock] + kPage);
  Le32(p, 64, 2);
  Bytes want = WithCode(Convert(p.data()));
  v310ref::SwapPairs(want);
  EXPECT_EQ(Page(PageData(m, 3, 0)[2]), want);
  m->DeleteObj();
}

}  // namespace

namespace {

// Placement edges on the small device of the reader's tests.
TEST_F(MtkImFileTest, PlacementEdges) {
  const uint32_t P = 4;
  // One boot entry: the BRLYT start is its end page.
  ImSpec s = Good();
  ASSERT_EQ(Read(s), nullptr) << last_;
  std::vector<uint8_t> bad(64, 0);
  MtkImFile::Placement pl;
  ASSERT_EQ(im_.Place(bad, pl), MtkImFile::kPlaced);
  EXPECT_EQ(pl.remap[0], 63u);
  EXPECT_EQ(pl.brlytStart, pl.boot[0].endPage);
  EXPECT_EQ(pl.boot[0].endPage, 2 * P);  // boot 2 -> 0, 3 -> 1

  // A table that fills two blocks exactly: a replacement patches both, the
  // last one whole.
  s.images[2][1] = 1 + 2 + 3;
  s.disks[0][0].tableBytes = 2 * P * 512;
  s.disks[0][0].list.push_back(36 << 8);
  ASSERT_EQ(Read(s), nullptr) << last_;
  bad.assign(64, 0);
  bad[30] = 1;
  ASSERT_EQ(im_.Place(bad, pl), MtkImFile::kPlaced);
  EXPECT_EQ(pl.remap[13], 33u);  // data block 0 (group 0) takes entry 3
  EXPECT_EQ(pl.tableBytes[11], 2048u);
  EXPECT_EQ(pl.tableBytes[12], 2048u);
  ASSERT_EQ(pl.patches.size(), 1u);
  EXPECT_EQ(pl.patches[0].index, 3u);
  EXPECT_EQ(pl.remap[11], 36u);  // table blocks: group-0 entries from the end
  EXPECT_EQ(pl.remap[12], 35u);

  // Cursors that would run past the control list fail the socket, and so
  // does a list that puts two blocks on one.
  s = Good();
  s.ctrl.resize(6);  // CBR 4-5, code image 1 needs three more
  ASSERT_EQ(Read(s), nullptr) << last_;
  bad.assign(64, 0);
  EXPECT_EQ(im_.Place(bad, pl), MtkImFile::kNotEnough);
  s = Good();
  s.ctrl[5] = 30;  // a code block on a disk's data block
  ASSERT_EQ(Read(s), nullptr) << last_;
  bad.assign(64, 0);
  EXPECT_EQ(im_.Place(bad, pl), MtkImFile::kTwice);
  // More bad blocks in an image's range than it reserves.
  s = Good();
  s.images[1][3] = 1;
  ASSERT_EQ(Read(s), nullptr) << last_;
  bad.assign(64, 0);
  bad[6] = bad[7] = 1;
  EXPECT_EQ(im_.Place(bad, pl), MtkImFile::kNotEnough);
  // No good block for the dummy.
  bad.assign(64, 1);
  EXPECT_EQ(im_.Place(bad, pl), MtkImFile::kNoGoodBlock);
}

}  // namespace

namespace {

// A set of devices starts from the image's tables: a patch made for an
// earlier set does not carry over.
TEST_F(MtkV310Scheme, PatchedTableIsPerSetOfDevices) {
  Job j;
  j.imgBlocks = kJobBlocks;
  BadBlockMgr* m = Start(JobLayout(), j);
  PerDut bad(4);
  bad[0] = {101};
  ASSERT_EQ(PowerUp(m, bad, 1024), 0);
  BadBlockMgr::DATA_MODE_E mode;
  auto d = PageData(m, 13, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  EXPECT_NE(Page(d[0]), DevicePage(13, 0));
  EXPECT_EQ(Page(d[1]), DevicePage(13, 0));
  ASSERT_EQ(PowerUp(m, PerDut(4), 1024), 0);
  d = PageData(m, 13, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  EXPECT_EQ(Page(d[0]), DevicePage(13, 0));
  m->DeleteObj();
}

}  // namespace
