// "Monahans_FX41_MIX" at scheme level: the split of the device between the
// relocation table and FlashFX 4.1, the routing of the bad blocks, the
// block-map pages' spare tag and the settings it refuses.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "bbm_registry_access.h"
#include "flashfx_decode.h"
#include "flashfx_fixture.h"
#include "monahans_decode.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"

SCHEME_CONFORMANCE_WAIVER(0xEC, scheme_examples::Promise::ReadBack,
                          "the last page of block 0 starts with the NR table and the block-map pages "
                          "are the module's, while a read job compares the plain image");

namespace {

constexpr uint32_t kMix = 0xEC;
const char* const kR = "MON: Number of Reserved blocks";

class MonahansFx41Mix : public SchemeRig {
 protected:
  void SetUp() override { host_.settings = {{kR, 5}}; }
};

// N = 6, Rm = 5 on 1024 blocks: 4.1 gets 1013 blocks (R 23, U 990, B 992),
// the walk covers 0-997, the map blocks are 996 and 997.
TEST_F(MonahansFx41Mix, SplitRoutingAndMapPages) {
  // A selection the host made before: the 4.1 scheme must not change it.
  host_.settings["Bad block handling type"] = kMix;
  for (uint32_t b = 0; b < 1024; ++b) host_.BlockEnableSet(1, b, 1);
  host_.BlockEnableSet(1, 992, 0);
  BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &host_, 8, 0, 0, 0, 0, 0};
  m_ = BadBlockMgr::Construct(&p, nullptr);
  m_->Initialize();
  g_ = Geometry();
  EXPECT_FALSE(host_.BlockEnabled(1, 992));
  EXPECT_TRUE(host_.BlockEnabled(1, 993));
  EXPECT_TRUE(host_.BlockEnabled(1, 996) && host_.BlockEnabled(1, 997));
  for (uint32_t b = 1019; b < 1024; ++b) EXPECT_FALSE(host_.BlockEnabled(1, b)) << b;
  EXPECT_EQ(m_->NumBlocksProgGet(), 998u);
  EXPECT_EQ(m_->QueryExpOnChipECCState(5), 0);
  EXPECT_EQ(m_->QueryExpOnChipECCState(6), 15);

  ImageWith(1);
  ASSERT_EQ(PowerUp({{2, 500, 1020}, {}, {}, {7}}), 0);
  // Block 2 and the pool block go to the relocation table, 500 to 4.1 only.
  const uint8_t* t = Page(0, 63, 0);
  const nrdecode::Nr nr = nrdecode::DecodeNr(t, 5, false);
  ASSERT_EQ(nr.n, 2u);
  EXPECT_EQ(nr.entries[0], std::make_pair(2u, 1023u));
  EXPECT_EQ(nr.entries[1], std::make_pair(1020u, 0xFFFFu));
  EXPECT_EQ(Phys(2, 0), 1023u);
  EXPECT_EQ(Phys(3, 0), 3u);
  EXPECT_EQ(Phys(7, 0), 7u);
  const uint32_t r500 = Phys(500, 0), r7 = Phys(7, 3);
  EXPECT_GE(r500, 996u);
  EXPECT_LT(r500, 1019u);
  EXPECT_GE(r7, 996u);
  EXPECT_LT(r7, 1019u);
  EXPECT_EQ(Phys(501, 0), 501u);
  // The map page: the 4.1 map with the spare tag, its later pages image data.
  ImageWith(2, 995);
  BadBlockMgr::DATA_MODE_E mode;
  const uint8_t* map = Page(996, 0, 0, &mode);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
  const ffxdecode::Bmp b = ffxdecode::DecodeBmp(map, 2048, 64, false);
  EXPECT_TRUE(b.signature);
  EXPECT_EQ(b.rbaStart, 990u);
  EXPECT_EQ(ffxdecode::Bytes(map + 2048, map + 2056),
            (ffxdecode::Bytes{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB}));
  bool listed = false;
  for (uint32_t k = 0; k < b.map.size(); ++k)
    if (b.map[k] == (0x80000000u | 494)) {
      listed = true;
      EXPECT_EQ(1012 - k + 6, r500);
    }
  EXPECT_TRUE(listed);
  EXPECT_EQ(Page(996, 1, 0), image_.data() + (64 + 1) * 2112);
  EXPECT_EQ(Page(995, 0, 0), image_.data());
  EXPECT_EQ(RaisedBy([&] { Page(998, 0, 0); }).code, 40u);
  EXPECT_EQ(RaisedBy([&] { Phys(1019, 0); }).code, 553u);
}

TEST_F(MonahansFx41Mix, RefusedSettings) {
  Geometry big;
  big.mainBytes = 4096;
  big.spareBytes = 128;
  Geometry small;
  small.imgBlocks = 10;
  struct Case {
    std::map<std::string, uint32_t> settings;
    Geometry g;
    const char* msg;
  } cases[] = {
      {{}, Geometry(), "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {{{kR, 5}}, big, "Only 2048 page devices supportted by this BBM now"},
      {{{kR, 5}, {"MON: Next Block of Reserved Area", 1000}}, Geometry(),
       "'MON: Next Block of Reserved Area' is not supported by this BBM"},
      {{{kR, 5}, {"MONFX41_MIX: Monahans blocks", 1019}}, Geometry(),
       "1019 Monahans blocks and 5 reserved blocks leave no file system area"},
      {{{kR, 5}}, small, "6 Monahans blocks and 5 reserved blocks leave no file system area"},
  };
  for (const Case& c : cases) ExpectBuild(kMix, c.settings, c.g, c.msg);
}

// An inner scheme missing from the registry refuses the job with its ID;
// nothing is left half-built.
TEST_F(MonahansFx41Mix, InnerSchemeNotRegistered) {
  for (uint32_t missing : {0x6Cu, 0xD2u}) {
    BBRegistryAccess keep;
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(missing), &q));
    BBRegistryAccess::Remove(q);
    host_.settings = {{kR, 5}};
    const HostError e = BuildError(kMix);
    EXPECT_EQ(e.code, 553u);
    EXPECT_STREQ(e.msg, missing == 0x6C ? "Unsupported  ID=0x6C" : "Unsupported  ID=0xD2");
  }
  EXPECT_EQ(BuildError(kMix).code, 0u);
}

// A 2-block image sent in two windows: the block-map copies lie far past
// it, yet every passing socket ends with both, tagged, written once at the
// first pass; a socket whose first map block cannot be programmed fails on
// it. The file system's reserve is 996 .. 1018 here (its blocks 990 ..
// 1012); map entry k stands for block 1018 - k.
TEST(MonahansFx41MixJob, MapCopiesWrittenWhateverTheWindowsCover) {
  skiprig::Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(int(kMix));
  rig.Set(kR, 5L);
  rig.Set("Disable Zephyr-Feed", 1L);
  const std::map<int, std::set<uint32_t>> bad = {{1, {500}}, {2, {2}}, {3, {1018}}, {4, {}}};
  for (const auto& kv : bad)
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  constexpr int kStuck = 4;
  rig.Socket(kStuck).ProgramFailSet(1017, true);
  const std::vector<uint8_t> img = jobrig::MakeImage(2, kMix);
  int preProgrammed = 0;
  const sim::JobResult jr = skiprig::TwoWindows(rig, img, &preProgrammed);
  ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
  EXPECT_EQ(preProgrammed, 2);
  EXPECT_FALSE(jr.sockets[kStuck - 1].pass);
  // Named by the composite's number of the map block.
  EXPECT_EQ(jr.sockets[kStuck - 1].reason, "program failed at block 996 page 0");
  const ffxdecode::Bytes tag = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
  const std::vector<uint8_t> blank(jobrig::kPage, 0xFF);
  std::vector<uint8_t> page(jobrig::kPage);
  for (int s = 1; s <= 3; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    ASSERT_TRUE(jr.sockets[s - 1].pass) << jobrig::Describe(jr);
    sim::NandDevice& dev = rig.Socket(s);
    const std::set<uint32_t>& b = bad.at(s);
    std::map<uint32_t, ffxdecode::Bmp> found;
    for (uint32_t blk = 996; blk < 1019; ++blk) {
      if (b.count(blk)) continue;
      dev.PageGet(blk, 0, page.data());
      ffxdecode::Bmp bmp = ffxdecode::DecodeBmp(page.data(), 2048, 64, false);
      if (bmp.signature) found[blk] = bmp;
    }
    ASSERT_EQ(found.size(), 2u);
    const ffxdecode::Bmp& first = found.begin()->second;
    EXPECT_EQ(first.rbaStart, 990u);
    EXPECT_EQ(first.reserved, 23u);
    for (const auto& f : found) {
      EXPECT_TRUE(f.second.parityOk && f.second.fillOk) << f.first;
      EXPECT_EQ(f.second.map, first.map);
      EXPECT_EQ(ffxdecode::Bytes(f.second.spare.begin(), f.second.spare.begin() + 8), tag);
      EXPECT_EQ(first.map[1018 - f.first], 0x7FFFFFFFu) << f.first;
      // The image does not reach the copies: the rest of them is blank.
      for (uint32_t p = 1; p < jobrig::kPages; ++p) {
        dev.PageGet(f.first, p, page.data());
        ASSERT_EQ(page, blank) << f.first << " page " << p;
      }
    }
    if (s == 3) EXPECT_EQ(first.map[0], 0x7FFFFFFEu);
    if (s == 1) {
      // Block 500 is the file system's 494, replaced by a good reserve block.
      uint32_t k = 0;
      while (k < first.map.size() && first.map[k] != (0x80000000u | 494)) ++k;
      ASSERT_LT(k, first.map.size());
      EXPECT_FALSE(b.count(1018 - k) || found.count(1018 - k));
    }
    for (uint32_t l = 0; l < 2; ++l)
      for (uint32_t p = 0; p < 63; p += 21) {
        dev.PageGet(l, p, page.data());
        EXPECT_TRUE(std::equal(page.begin(), page.end(), jobrig::ImagePage(img, l, p))) << l << " page " << p;
      }
    // The image's two blocks and the two copies, once each.
    EXPECT_EQ(dev.Counters().pagePrograms, 4u * jobrig::kPages);
  }
}

}  // namespace
