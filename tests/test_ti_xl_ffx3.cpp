// "TI X-Loader and FFX3.0" at scheme level: the two boot windows with their
// padding, the file system's block-map page in the partition's numbers, and
// the settings it refuses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "flashfx_decode.h"
#include "flashfx_fixture.h"
#include "scheme_examples.h"

namespace {

constexpr uint32_t kTi = 0x8D;

class TiXl : public SchemeRig {};

TEST_F(TiXl, DefaultWindowsAndPadding) {
  Build(kTi);
  EXPECT_TRUE(Logged("1st ptn, start at blk #0, total #52 blks\n"));
  EXPECT_TRUE(Logged("2nd ptn, start at blk #53, total #56 blks\n"));
  EXPECT_TRUE(Logged("FFX ptn, start at blk #165\n"));
  for (uint32_t b = 50; b < 167; ++b)
    EXPECT_EQ(host_.BlockEnabled(1, b), b != 52 && !(b >= 109 && b < 165)) << b;
  EXPECT_EQ(m_->NumBlocksProgGet(), 1006u);
  EXPECT_EQ(m_->NumBlocksReadGet(), 1004u);
  ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  for (uint32_t l : {0u, 51u, 53u, 108u}) EXPECT_EQ(Phys(l, 0), l);
  EXPECT_EQ(Phys(52, 0), 0u);
  EXPECT_EQ(Phys(120, 0), 0u);
  EXPECT_EQ(Phys(165, 0), 165u);
}

// Window edges: a bad block at the start of window 2 is image 2's; a bad
// block in window 1's padding does not hold back image 2's walk.
TEST_F(TiXl, BadBlocksInTheWindows) {
  Build(kTi);
  ASSERT_EQ(PowerUp({{10}, {10, 20}, {52, 53}, {52, 60}}), 0);
  EXPECT_FALSE(Failed(0));
  EXPECT_EQ(Phys(9, 0), 9u);
  EXPECT_EQ(Phys(10, 0), 11u);
  EXPECT_EQ(Phys(51, 0), 52u);
  EXPECT_TRUE(Failed(1));
  EXPECT_TRUE(Logged("There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"));
  EXPECT_FALSE(Failed(2));
  EXPECT_EQ(Phys(51, 2), 51u);
  EXPECT_EQ(Phys(53, 2), 54u);
  EXPECT_FALSE(Failed(3));
  EXPECT_EQ(Phys(59, 3), 59u);
  EXPECT_EQ(Phys(60, 3), 61u);
  EXPECT_EQ(Phys(108, 3), 109u);
}

// F = 859, R' = 20: the RBA start field is 839; the bad file-system block
// 200 takes the first block below the map pair, entry 35 (odd already).
TEST_F(TiXl, BlockMapInPartitionNumbers) {
  Build(kTi);
  ASSERT_EQ(PowerUp({{10, 200}, {}, {}, {}}), 0);
  EXPECT_EQ(Phys(200, 0), 1021u);
  EXPECT_EQ(Phys(201, 0), 201u);
  EXPECT_EQ(Phys(1004, 0), 1022u);
  ImageWith(2, 1004);
  BadBlockMgr::DATA_MODE_E mode;
  const uint8_t* p = Page(1004, 0, 0, &mode);
  ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  const ffxdecode::Bmp b = ffxdecode::DecodeBmp(p, 2048, 64, false);
  EXPECT_TRUE(b.signature);
  EXPECT_TRUE(b.parityOk);
  EXPECT_EQ(b.rbaStart, 839u);
  EXPECT_EQ(b.reserved, 20u);
  ASSERT_GE(b.map.size(), 4u);
  EXPECT_EQ(b.map[0], 0x7FFFFFFFu);
  EXPECT_EQ(b.map[1], 0x7FFFFFFFu);
  EXPECT_EQ(b.map[2], 0x00000023u);
  EXPECT_EQ(b.map[3], 0xFFFFFFFFu);
  EXPECT_EQ(ffxdecode::Bytes(p + 2048, p + 2112), ffxdecode::Bytes(64, 0xFF));
  // The block-size field: block size in bus words, 16 bits with its parity.
  EXPECT_EQ(p[12] | p[13] << 8, 0x8000);
}

TEST_F(TiXl, RefusedSettings) {
  const char* s1 = "TI Parition: 1st Image Start Block";
  const char* s2 = "TI Partition: 2nd Image Start Block";
  const char* fs = "TI Partition: FS Image Start Block";
  const char* z1 = "TI Partition: 1st Image Code Size (blocks)";
  const char* z2 = "TI Partition: 2nd Image Code Size (blocks)";
  struct Case {
    std::map<std::string, uint32_t> settings;
    const char* msg;
  } cases[] = {
      {{{s1, 53}}, "Image 1 followed by 2 then File System"},
      {{{s2, 200}}, "Image 1 followed by 2 then File System"},
      {{{z1, 54}}, "Image 1 of 54 blocks does not fit its 53-block window"},
      {{{z2, 113}}, "Image 2 of 113 blocks does not fit its 112-block window"},
      {{{fs, 1004}}, "FS partition at block 1004 leaves no room in 1024 image blocks with 20 reserved"},
      {{{z1, 53}, {z2, 112}}, nullptr},
  };
  for (const Case& c : cases) ExpectBuild(kTi, c.settings, Geometry(), c.msg);
}

}  // namespace
