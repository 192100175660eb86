// "Pantech Bad Block Management" at scheme level: the area walks, the OKNFS
// system block read back by the test's decoder, its Reed-Solomon code, and
// the faults the layout must not have on this device.
#include <gtest/gtest.h>

#include "hex_text.h"

#include <map>
#include <string>
#include <vector>

#include "bbm/schemes/platform/BBMgr_PantechH9_Skip.h"
#include "flashfx_fixture.h"
#include "pantech_decode.h"
#include "scheme_examples.h"

SCHEME_CONFORMANCE_WAIVER(0x76, scheme_examples::Promise::ReadBack,
                          "pages 0-7 of block 0 carry the OKNFS system block in place of the image's pages");

namespace {

constexpr uint32_t kPantech = 0x76;
const char* const kBoot = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const kData1 = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const kData2 = "Pantech_Skip: Data 2 Size (in blocks)";

std::string Hex(const uint8_t* p, size_t n) { return HexText(p, n); }

TEST(PantechEcc, VectorsAndPlainDivision) {
  std::vector<uint8_t> in(520, 0xFF), out(528);
  PantechShmGenEcc520(in.data(), out.data());
  EXPECT_EQ(Hex(out.data() + 520, 8), "0A DD C5 F4 61 41 F2 CB");
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 520), in);
  in.assign(520, 0);
  in[0] = 'a', in[1] = 'b', in[2] = 'c';
  PantechShmGenEcc520(in.data(), out.data());
  EXPECT_EQ(Hex(out.data(), 4), "00 63 62 61");
  EXPECT_EQ(Hex(out.data() + 520, 8), "01 11 E0 67 4E 64 D1 8B");
  in.assign(520, 0);
  PantechShmGenEcc520(in.data(), out.data());
  EXPECT_EQ(Hex(out.data() + 520, 8), "00 00 00 00 00 00 00 00");
  uint32_t x = 5;
  for (int round = 0; round < 20; ++round) {
    for (auto& b : in) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    PantechShmGenEcc520(in.data(), out.data());
    ASSERT_EQ(pantech::SlowParity(out.data()), std::vector<uint8_t>(out.begin() + 520, out.end())) << round;
  }
}

class Pantech : public SchemeRig {
 protected:
  void Sizes(uint32_t boot, uint32_t d1, uint32_t d2) {
    host_.settings[kBoot] = boot;
    host_.settings[kData1] = d1;
    host_.settings[kData2] = d2;
  }
  pantech::SysBlock SysOf(int dut) {
    std::vector<pantech::Bytes> pages;
    for (uint32_t p = 0; p < 8; ++p) {
      BadBlockMgr::DATA_MODE_E mode;
      const uint8_t* d = Page(0, p, dut, &mode);
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      pages.emplace_back(d, d + 2112);
    }
    BadBlockMgr::DATA_MODE_E mode;
    Page(0, 8, dut, &mode);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    return pantech::Decode(pages);
  }
};

Geometry Blocks2048() {
  Geometry g;
  g.devBlocks = 2048;
  g.imgBlocks = 2048;
  return g;
}

TEST_F(Pantech, AreasRecordsAndSystemBlock) {
  Sizes(300, 600, 900);
  Build(kPantech, Blocks2048());
  ImageWith(1);
  ASSERT_EQ(PowerUp({{}, {5, 6, 200, 383, 384, 500, 1024, 1500}, {}, {}}), 0);
  const std::map<uint32_t, uint32_t> placed = {{0, 0}, {5, 7}, {299, 302}, {384, 385}, {499, 501}, {1024, 1025}};
  for (auto& p : placed) {
    EXPECT_EQ(Phys(p.first, 1), p.second) << p.first;
    EXPECT_EQ(Phys(p.first, 0), p.first);
  }
  for (uint32_t l : {300u, 383u, 984u, 1023u}) {
    HostError e = RaisedBy([&] { Phys(l, 1); });
    EXPECT_EQ(e.code, 553u) << l;
    EXPECT_STREQ(e.msg, "A bad block (unused) padding sector is being translated.");
  }
  for (int dut : {0, 1}) {
    pantech::SysBlock s = SysOf(dut);
    EXPECT_TRUE(s.parityOk && s.movedOk);
    const auto& b = s.bytes;
    for (uint32_t at : {0u, 0x3E00u}) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at])), "OKNFS_SYS_FAT_100S");
    }
    const std::map<uint32_t, uint32_t> numbers = {
        {0x200, 3},          {0x204, 13},   {0x208, 11},     {0x210, 0x00010001}, {0x214, 16},    {0x218, 6128},
        {0x2B4, 0x00010001}, {0x2B8, 6144}, {0x2BC, 10240}, {0x358, 0x00010001}, {0x35C, 16384}, {0x360, 16384}};
    for (auto& n : numbers) {
      EXPECT_EQ(pantech::Le32(&b[n.first]), n.second) << std::hex << n.first;
    }
    bool framed[3];
    const std::vector<uint32_t> rec0 = pantech::Record(s, 0xA00, &framed[0]);
    const std::vector<uint32_t> rec1 = pantech::Record(s, 0x1200, &framed[1]);
    const std::vector<uint32_t> rec2 = pantech::Record(s, 0x1A00, &framed[2]);
    EXPECT_TRUE(framed[0] && framed[1] && framed[2]);
    if (dut == 0) {
      EXPECT_TRUE(rec0.empty() && rec1.empty() && rec2.empty());
      continue;
    }
    // Block 383 lies on no walk.
    EXPECT_EQ(rec0, (std::vector<uint32_t>{5, 6, 200}));
    EXPECT_EQ(rec1, (std::vector<uint32_t>{384, 500}));
    EXPECT_EQ(rec2, (std::vector<uint32_t>{1024, 1500}));
    EXPECT_EQ(pantech::Le32(&b[0xA00 + 12]), 0x50u);
  }
  // The tails are not selected; block 0 is.
  EXPECT_FALSE(host_.BlockEnabled(1, 300));
  EXPECT_FALSE(host_.BlockEnabled(1, 984));
  EXPECT_FALSE(host_.BlockEnabled(1, 1924));
  EXPECT_TRUE(host_.BlockEnabled(1, 1923));
  EXPECT_TRUE(host_.BlockEnabled(1, 0));
}

TEST_F(Pantech, ThisDeviceAndBadInput) {
  // On 1024 blocks nothing beyond the device is selected or deselected.
  host_.settings.clear();
  Build(kPantech);
  ImageWith(1);
  // Sizes not set are empty areas, without a line of their own.
  for (const std::string& line : host_.evtLog) EXPECT_EQ(line.rfind("Bad blocking scheme = ", 0), 0u) << line;
  EXPECT_FALSE(host_.BlockEnabled(1, 1));
  EXPECT_FALSE(host_.BlockEnabled(1, 1023));
  PowerUp({{}, {}, {}, {}});
  EXPECT_TRUE(SysOf(2).parityOk);

  struct Case {
    const char* what;
    uint32_t boot, d1, d2;
    PerDut bad;
    Geometry g;
    uint32_t code;
    const char* msg;
  };
  Geometry small = Small512();
  const Case cases[] = {
      {"area 0 too large", 385, 0, 0, {}, Geometry(), 553, "Too many bytes in Boot and DMSS Code"},
      {"area 1 too large", 0, 641, 0, {}, Geometry(), 553, "Data 1 Size too large"},
      {"area 2 too large", 0, 0, 1024, {}, Geometry(), 553, "Data 2 Size too large"},
      {"area 0 full", 384, 0, 0, {{}, {}, {200}, {}}, Geometry(), 553,
       "Device Block in block map exceeds device FS start."},
      {"area 1 full on this device", 10, 640, 0, {{}, {}, {}, {700}}, Geometry(), 553,
       "Device Block in block map exceeds device FS start."},
      {"512-byte pages", 10, 10, 0, {}, small, 553, "The system block needs pages of 2048 + 64 bytes, 528 bytes given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sizes(c.boot, c.d1, c.d2);
    HostError e = RaisedBy([&] {
      Build(kPantech, c.g);
      PowerUp(c.bad);
    });
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.msg, c.msg);
  }
  // Page data outside the image.
  Sizes(10, 10, 0);
  Build(kPantech);
  ImageWith(1);
  PowerUp({{}, {}, {}, {}});
  HostError e = RaisedBy([&] { Page(1024, 0, 0); });
  EXPECT_EQ(e.code, 40u);
}

// More bad blocks in one area than its record holds: that socket fails, the
// others get their system blocks.
TEST_F(Pantech, AnOverfullRecordFailsTheSocket) {
  Geometry g = Blocks2048();
  g.badMax = 600;
  Sizes(10, 20, 0);
  Build(kPantech, g);
  ImageWith(1);
  // Area 1 walks from 384: 16 good blocks then 508 bad ones in a row.
  BlockList run = Range(400, 508);
  ASSERT_EQ(PowerUp({{}, {}, run, {}}), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 4u);
  EXPECT_TRUE(Logged("More than 507 bad blocks in one area on Skt2"));
  EXPECT_EQ(Phys(400, 2), 400u);  // left in place
  EXPECT_EQ(Phys(5, 3), 5u);
  EXPECT_TRUE(SysOf(3).parityOk);
}

TEST_F(Pantech, SocketsTheBaseCheckFailsGetNoSystemBlock) {
  Sizes(384, 0, 0);
  Build(kPantech);
  // Block 0 bad: the base check fails the socket; the walk that would
  // overrun area 0 is not run for it.
  ASSERT_EQ(PowerUp({{0}, {}, {}, {}}), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_EQ(host_.failReports[0].dutMask, 1u);
  EXPECT_EQ(Phys(100, 1), 100u);
  EXPECT_EQ(Phys(100, 0), 100u);
}

TEST_F(Pantech, DestructorFreesEverything) {
  Sizes(10, 10, 0);
  Build(kPantech);
  PowerUp({{3}, {}, {}, {}});
  ose_sim::debug_clear();
  m_->DeleteObj();
  m_ = nullptr;
  EXPECT_NE(ose_sim::debug_text().find("BBMgr_PantechH9_Skip: dtor\nBadBlockMgr: dtor\n"), std::string::npos);
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

}  // namespace
