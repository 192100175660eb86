// The ICERA boot-area schemes at scheme level: the chunk codes against
// slow references, the header and bitmap pages read by the test's decoder,
// the area checks, and the bitmaps read back at power-up.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "bbm/schemes/platform/IceraBootArea.h"
#include "flashfx_fixture.h"
#include "icera_decode.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

SCHEME_CONFORMANCE_WAIVER(0x98, scheme_examples::Promise::ReadBack,
                          "pages 0 and 1 of the header blocks carry the header and the bad-block bitmap, "
                          "while a read job compares the plain image");
SCHEME_CONFORMANCE_WAIVER(0xF0, scheme_examples::Promise::ReadBack,
                          "pages 0 and 1 of the header blocks carry the header and the bad-block bitmap, "
                          "while a read job compares the plain image");

namespace {

using namespace iceradecode;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(g());
  return v;
}

TEST(IceraCodes, VectorsAndReferences) {
  Bytes z(528, 0), f(528, 0xFF);
  EXPECT_EQ(IceraBootArea::CalculateChecksumI4(z.data(), 56), 0xFFFFFFFFu);
  EXPECT_EQ(IceraBootArea::mphalnand_ECCCalculate(z.data(), 528), 0u);
  EXPECT_EQ(IceraBootArea::mphalnand_ECCCalculate(f.data(), 528), 0u);
  Bytes one = z;
  one[0] = 1;
  EXPECT_EQ(IceraBootArea::mphalnand_ECCCalculate(one.data(), 528), 0x000Du);
  uint32_t out[2] = {1, 1};
  IceraBootArea::CalculateParity(z.data(), 528, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const Bytes r = Random(528, seed);
    EXPECT_EQ(IceraBootArea::CalculateChecksumI4(r.data(), 56) >> 16, 0xFFFFu);
    EXPECT_EQ(IceraBootArea::CalculateChecksumI4(r.data(), 56), SlowChecksum(r.data(), 56)) << seed;
    EXPECT_EQ(IceraBootArea::mphalnand_ECCCalculate(r.data(), 528), SlowChunkCode(r.data(), 528)) << seed;
    for (int len : {1, 7, 8, 9, 520, 528}) {
      IceraBootArea::CalculateParity(r.data(), len, out);
      const uint64_t slow = SlowParity52(r.data(), uint32_t(len));
      EXPECT_EQ(out[0], uint32_t(slow)) << seed;
      EXPECT_EQ(out[1], uint32_t(slow >> 32)) << seed;
      EXPECT_EQ(out[1] >> 20, 0u);
    }
  }
}

// Pages as the core's table read hands them over: one 16-bit word per bus
// word.
std::vector<uint16_t> AsRead(const uint8_t* stored, uint32_t pageBytes, bool x16) {
  std::vector<uint16_t> w(x16 ? pageBytes / 2 : pageBytes);
  for (size_t i = 0; i < w.size(); ++i) w[i] = x16 ? uint16_t(stored[2 * i] << 8 | stored[2 * i + 1]) : stored[i];
  return w;
}

class Icera : public SchemeRig {
 protected:
  Bytes Stored(uint32_t block, uint32_t page, int dut) {
    const uint8_t* p = Page(block, page, dut);
    return p ? Bytes(p, p + PageBytes()) : Bytes();
  }
  // The header blocks' bitmap pages of each DUT read back into a new power-up.
  int ReadBack(const std::vector<std::vector<Bytes>>& pages, uint8_t* table) {
    const bool x16 = g_.width == 16;
    EXPECT_EQ(m_->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(m_->BB_InitialHandleBBMark(), 1);
    for (int index = 0; index < m_->BB_TableGetNumPages(); ++index) {
      int block = -1, page = -1;
      EXPECT_EQ(m_->BB_TableQueryPage(index, block, page), 1);
      EXPECT_EQ(block, index);
      EXPECT_EQ(page, 1);
      std::vector<uint16_t> words[4];
      uint16_t* ptr[4];
      for (int d = 0; d < 4; ++d) {
        words[d] = AsRead(pages[d][index].data(), PageBytes(), x16);
        ptr[d] = words[d].data();
      }
      if (!m_->BB_TableAnalyzeResult(index, ptr)) break;
    }
    return m_->BB_GetBadBlockInfo(table);
  }
  std::vector<std::vector<Bytes>> Bitmaps() {
    std::vector<std::vector<Bytes>> p(4);
    for (int d = 0; d < 4; ++d)
      for (uint32_t b = 0; b < 4; ++b) p[d].push_back(Stored(b, 1, d));
    return p;
  }
};

// The defaults, x8 and x16, both schemes: header words and checksum,
// bitmap, both pages' codes, the boot copies skipped around a bad block.
TEST_F(Icera, HeaderAndBitmapPages) {
  for (uint32_t id : {kIcera, kIcera4})
    for (uint8_t width : {8, 16}) {
#if defined(LM_TARGET_BUILD)
      if ((id == kIcera) != (width == 8)) continue;
#endif
      SCOPED_TRACE(std::to_string(id) + " x" + std::to_string(width));
      host_.settings.clear();
      Geometry g;
      g.width = width;
      Build(id, g);
      const bool x16 = width == 16;
      ImageWith(4);
      ASSERT_EQ(PowerUp({{}, {5, 300}, {}, {}}), 0);
      for (uint32_t b = 4; b < 20; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 8 || b >= 16) << b;
      for (uint32_t copy = 0; copy < 4; ++copy)
        for (int d = 0; d < 2; ++d) {
          SCOPED_TRACE("copy " + std::to_string(copy) + " dut " + std::to_string(d));
          const Bytes t = TargetOrder(Stored(copy, 0, d).data(), 2112, x16);
          const Header h = DecodeHeader(t);
          EXPECT_TRUE(h.checksumOk);
          EXPECT_EQ(h.checksum >> 16, 0xFFFFu);
          EXPECT_EQ(h.blocks, 1024u);
          EXPECT_EQ(h.copy, copy);
          const uint32_t want[2][5] = {{4, 5, 6, 7, 7}, {4, 6, 7, 8, 8}};
          for (int k = 0; k < (id == kIcera4 ? 5 : 4); ++k) EXPECT_EQ(h.boot[k], want[d][k]) << k;
          // Image data around the fields.
          const Bytes img = TargetOrder(image_.data() + copy * 64 * 2112, 2112, x16);
          EXPECT_EQ(Bytes(t.begin() + 4, t.begin() + 16), Bytes(img.begin() + 4, img.begin() + 16));
          if (id == kIcera) {
            EXPECT_EQ(Bytes(t.begin() + 40, t.begin() + 2048), Bytes(img.begin() + 40, img.begin() + 2048));
          }
          EXPECT_EQ(Bytes(t.begin() + 2048, t.end()), ExpectedSpare(id, t, 2048));
          const Bytes bm = TargetOrder(Stored(copy, 1, d).data(), 2112, x16);
          EXPECT_EQ(DecodeBitmap(bm, 2048, 1024), (d == 1 ? std::set<uint32_t>{5, 300} : std::set<uint32_t>{}));
          EXPECT_EQ(Bytes(bm.begin() + 2048, bm.end()), ExpectedSpare(id, bm, 2048));
          for (size_t k = 2048; k < 2112; ++k)
            if ((k - 2048) % 16 < 8) {
              EXPECT_EQ(bm[k], 0xFF) << k;
            }
        }
      // Other pages are the image's; blocks from H on are plain.
      EXPECT_EQ(Page(0, 2, 0), image_.data() + 2 * 2112);
      EXPECT_EQ(Phys(5, 1), 6u);
      EXPECT_EQ(Phys(16, 1), 16u);
      EXPECT_EQ(Phys(300, 1), 301u);
      EXPECT_EQ(m_->BBMDisturbBlankCheck(), 0);
      // A second power-up reads the bitmaps back.
      std::vector<uint8_t> table(1024, 0xEE);
      const auto pages = Bitmaps();
      ASSERT_EQ(ReadBack(pages, table.data()), 1);
      for (uint32_t b = 0; b < 1024; ++b) EXPECT_EQ(table[b], (b == 5 || b == 300) ? 2 : 0) << b;
    }
}

// Read-back: a copy with a bad code is left out while another copy of that
// socket is sound; a socket with none rejects the table; an erased page
// never passes; bits beyond the device are dropped.
TEST_F(Icera, ReadBackAcceptsRejectsAndBounds) {
  for (uint32_t id : {kIcera, kIcera4}) {
    SCOPED_TRACE(id);
    host_.settings.clear();
    Geometry g;
    g.devBlocks = 1020;
    g.imgBlocks = 1020;
    Build(id, g);
    ImageWith(4);
    ASSERT_EQ(PowerUp({{9}, {}, {1019}, {}}), 0);
    auto pages = Bitmaps();
    std::vector<uint8_t> table(1020, 0);
    ASSERT_EQ(ReadBack(pages, table.data()), 1);
    EXPECT_EQ(table[9], 1);
    EXPECT_EQ(table[1019], 4);

    // One corrupt copy on DUT 0: tolerated.
    pages[0][2][100] ^= 0x10;
    ASSERT_EQ(ReadBack(pages, table.data()), 1);
    EXPECT_EQ(table[9], 1);
    // All of DUT 0's copies erased: rejected.
    for (auto& p : pages[0]) p.assign(p.size(), 0xFF);
    host_.evtLog.clear();
    EXPECT_EQ(ReadBack(pages, table.data()), 0);
    EXPECT_TRUE(Logged("BB_TableAnalyzeResult ECC mismatch!\n"));
    // An inactive DUT's pages are not looked at.
    scope_.SetActiveDuts(0xE);
    EXPECT_EQ(ReadBack(pages, table.data()), 1);
    scope_.SetActiveDuts(0xF);

    // Bits for blocks 1020-1023 in a page with a sound code.
    pages = Bitmaps();
    for (int c = 0; c < 4; ++c) {
      Bytes& p = pages[1][c];
      p[127] |= 0xF0;
      const Bytes spare = ExpectedSpare(id, p, 2048);
      std::copy(spare.begin(), spare.end(), p.begin() + 2048);
    }
    table.assign(1024, 0x00);
    ASSERT_EQ(ReadBack(pages, table.data()), 1);
    for (uint32_t b = 1016; b < 1024; ++b) EXPECT_EQ(table[b] & 2, 0) << b;
    EXPECT_EQ(table[1020], 0);  // the scheme's copy ends at block 1019
  }
}

TEST_F(Icera, AreaChecksFailTheSocket) {
  struct Case {
    std::map<std::string, uint32_t> settings;
    PerDut bad;
    int failedDut;  // -1: none
    const char* line;
  } cases[] = {
      {{}, {{}, {2}, {}, {}}, 1,
       "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"},
      {{}, {{}, {}, Range(4, 9), {}}, 2,
       "There are too many bad blocks(9) within boot code copy area on DUT2, only #8 BB allowed\n"},
      {{}, {{}, {}, Range(4, 8), {}}, -1, nullptr},
      {{{"ICERA: Filesystem 2nd Partition Start Block", 600}, {"ICERA: Filesystem 1st Partition Blocks", 580}},
       {Range(590, 5), {}, {}, {}}, 0,
       "There are too many bad blocks(5) within FS partition(0) on DUT4, only #4 BB allowed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "accepted");
    host_.settings.clear();
    for (auto& s : c.settings) host_.settings[s.first] = s.second;
    Build(kIcera);
    EXPECT_EQ(PowerUp(c.bad), 0);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(Failed(d), d == c.failedDut) << d;
    if (c.line) {
      EXPECT_TRUE(Logged(c.line));
    }
  }
}

// One tolerated bad header block: none of its pages is written on that
// socket, and that socket's blank check leaves it out.
TEST_F(Icera, ToleratedBadHeaderBlock) {
  host_.settings = {{"ICERA: Max BB in Header Area", 1}};
  Build(kIcera);
  ImageWith(4);
  ASSERT_EQ(PowerUp({{}, {2}, {}, {}}), 0);
  EXPECT_FALSE(Failed(1));
  EXPECT_EQ(m_->BBMDisturbBlankCheck(), 1);
  for (uint32_t page : {0u, 1u, 5u}) {
    BadBlockMgr::DATA_MODE_E mode;
    EXPECT_EQ(Page(2, page, 1, &mode), nullptr) << page;
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_NE(Page(2, page, 0), nullptr);
    EXPECT_NE(Page(1, page, 1), nullptr);
  }
  // The blank check asks beyond the program walk too: every socket checks.
  ImageWith(1, 1020);
  BadBlockMgr::DATA_MODE_E mode;
  EXPECT_NE(Page(1020, 0, 1, &mode), nullptr);
  EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
  ImageWith(4);
  // That copy is never written, so it reads back erased: the others hold.
  auto pages = Bitmaps();
  pages[1][2].assign(2112, 0xFF);
  std::vector<uint8_t> table(1024, 0);
  ASSERT_EQ(ReadBack(pages, table.data()), 1);
  EXPECT_EQ(table[2], 2);
}

TEST_F(Icera, PartitionsAndRefusedSettings) {
  // Start settings not above the previous start or not below the walk end,
  // and block counts of 0 or beyond the room, keep the defaults.
  host_.settings = {{"ICERA: Filesystem 2nd Partition Start Block", 10},
                    {"ICERA: Filesystem 3rd Partition Start Block", 2000},
                    {"ICERA: Filesystem 1st Partition Blocks", 0}};
  Build(kIcera);
  auto* ic = static_cast<IceraBootArea*>(m_);
  const uint32_t npg = m_->NumBlocksProgGet();
  EXPECT_EQ(ic->FindFSPartition(16), 0);
  EXPECT_EQ(ic->FindFSPartition(int(npg) - 1), 0);
  EXPECT_EQ(ic->FindFSPartition(int(npg)), -1);
  host_.settings = {{"ICERA: Filesystem 2nd Partition Start Block", 500},
                    {"ICERA: Filesystem 1st Partition Blocks", 400},
                    {"ICERA: Filesystem 2nd Partition Blocks", 100}};
  Build(kIcera);
  ic = static_cast<IceraBootArea*>(m_);
  EXPECT_EQ(ic->FindFSPartition(415), 0);
  EXPECT_EQ(ic->FindFSPartition(416), -1);
  EXPECT_EQ(ic->FindFSPartition(500), 1);
  EXPECT_FALSE(host_.BlockEnabled(1, 450));
  EXPECT_FALSE(host_.BlockEnabled(1, 600));
  EXPECT_TRUE(host_.BlockEnabled(1, 599));
  EXPECT_EQ(Phys(450, 0), 450u);

  Geometry odd;
  odd.spareBytes = 32;
  Geometry wide = Small512();
  wide.devBlocks = wide.imgBlocks = 4104;
  Geometry overImage;
  overImage.imgBlocks = 1100;
  struct Case {
    std::map<std::string, uint32_t> settings;
    Geometry g;
    const char* msg;
  } cases[] = {
      {{{"ICERA: Max BB in Header Area", 3}}, Geometry(), "Too many BB allowed in header area!"},
      {{{"ICERA: Header Copies", 1}}, Geometry(), "Too many BB allowed in header area!"},
      {{{"ICERA: Filesystem Start Block", 7}}, Geometry(), "Filesystem start block error"},
      {{{"ICERA: Filesystem 2nd Partition Start Block", 500}}, Geometry(), "FS partition settings overlapped!"},
      {{}, overImage, "Image blks exceed device blks"},
      {{}, odd, "The ICERA header and bitmap pages do not fit pages of 2048 + 32 bytes for 1024 blocks"},
      {{}, wide, "The ICERA header and bitmap pages do not fit pages of 512 + 16 bytes for 4104 blocks"},
  };
  for (const Case& c : cases) ExpectBuild(kIcera, c.settings, c.g, c.msg);
}

// "BBM ICERA 4bit ECC" with its example settings and an image of two blocks
// (progsim --blocks 2): the job passes and every socket holds all four
// header copies, those the image does not reach built on an erased
// template, each with the socket's boot blocks and bitmap and their codes.
TEST(IceraJob, AnImageShorterThanTheHeaderAreaGetsEveryHeaderCopy) {
  constexpr uint32_t kPageBytes = 2112, kMain = 2048;
  jobrig::Rig rig(sim::engines::kStandard);
  rig.FactoryBad(3, {5, 300});
  rig.Start();
  rig.Host().LoadSettingsFile(std::string(LM_SOURCE_DIR) + "/examples/schemes/0xf0.settings");
  const std::vector<uint8_t> img = jobrig::MakeImage(2, kIcera4);
  rig.Image(img);
  const sim::JobResult jr = rig.Run(jobrig::FullJob());
  ASSERT_TRUE(jr.pass) << jobrig::Describe(jr);
  const Bytes erased(kPageBytes, 0xFF);
  for (int s = 1; s <= 4; ++s)
    for (uint32_t copy = 0; copy < 4; ++copy) {
      SCOPED_TRACE("socket " + std::to_string(s) + " copy " + std::to_string(copy));
      const bool inImage = copy < 2;
      Bytes t(kPageBytes);
      rig.Socket(s).PageGet(copy, 0, t.data());
      const Header h = DecodeHeader(t);
      EXPECT_TRUE(h.checksumOk);
      EXPECT_EQ(h.blocks, 1024u);
      EXPECT_EQ(h.copy, copy);
      const uint32_t want[2][5] = {{4, 5, 6, 7, 7}, {4, 6, 7, 8, 8}};
      for (int k = 0; k < 5; ++k) EXPECT_EQ(h.boot[k], want[s == 3][k]) << k;
      const uint8_t* tmpl = inImage ? img.data() + copy * 64 * kPageBytes : erased.data();
      EXPECT_EQ(Bytes(t.begin() + 4, t.begin() + 16), Bytes(tmpl + 4, tmpl + 16));
      EXPECT_EQ(Bytes(t.begin() + 60, t.begin() + kMain), Bytes(tmpl + 60, tmpl + kMain));
      EXPECT_EQ(Bytes(t.begin() + kMain, t.end()), ExpectedSpare(kIcera4, t, kMain));
      Bytes bm(kPageBytes);
      rig.Socket(s).PageGet(copy, 1, bm.data());
      EXPECT_EQ(DecodeBitmap(bm, kMain, 1024), (s == 3 ? std::set<uint32_t>{5, 300} : std::set<uint32_t>{}));
      EXPECT_EQ(Bytes(bm.begin() + kMain, bm.end()), ExpectedSpare(kIcera4, bm, kMain));
      for (uint32_t p = 2; p < 64; ++p) {
        Bytes page(kPageBytes);
        rig.Socket(s).PageGet(copy, p, page.data());
        const uint8_t* want = inImage ? img.data() + (copy * 64 + p) * kPageBytes : erased.data();
        ASSERT_TRUE(page == Bytes(want, want + kPageBytes)) << "page " << p;
      }
    }
}

}  // namespace
