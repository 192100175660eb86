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
  MtkImFileTest() { g_.pages = 4, g_.main = 512, g_.spare = 16; }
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
