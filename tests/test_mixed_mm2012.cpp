// "BBM Mixed MM2012": typed partitions from the settings, the boot header
// pages of the three boot-loader copies, the RAW window moving past bad
// blocks, the RSC and ARM DSP windows, the per-socket descriptor page, the
// layouts it refuses; and a whole job on the simulated programmer with every
// stored page compared with what the test's own model of the layout says.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "flashfx_fixture.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"
#include "test_stdnand_program_rig.h"

SCHEME_CONFORMANCE_WAIVER(0x11F, scheme_examples::Promise::ReadBack,
                          "block 0 holds only the descriptor page, and each boot copy starts with a "
                          "generated header page with the image's pages one page later; a read job "
                          "compares the plain image");

namespace {

constexpr uint32_t kId = 0x11F;
constexpr uint32_t kBlockBytes = 64 * 2048;
using Bytes = std::vector<uint8_t>;

// ---- the layout, as the job gives it and as the test models it ----------------------

struct P {
  uint32_t attr, start, page, size;
};

struct Layout {
  std::vector<P> parts = {
      {0x20000000, 1, 0, 3 * 2048 + 1},  // boot-loader 0: 4 pages
      {0x21000000, 2, 0, 63 * 2048},     // boot-loader 1: the whole block behind its header
      {0x22000000, 3, 5, 2048},          // boot-loader 2
      {0x30000000, 8, 0, 0},             // RAW
      {0x40ABCDEF, 20, 3, 4 * kBlockBytes},
      {0x70000000, 600, 7, 4096},  // RSC companion 0
      {0xA0000000, 100, 1, 10 * kBlockBytes},
      {0xB0000000, 102, 2, 8 * kBlockBytes},  // ARM DSP image 0
  };
  uint32_t reserved = 16, version = 0, bootAddr = 0x5C000000, checksum = 0xC0FFEE01;

  std::map<std::string, uint32_t> Settings() const {
    std::map<std::string, uint32_t> s{{"MON: Number of Reserved blocks", reserved},
                                      {"bootHeaderVersion", version},
                                      {"StartBootAddr", bootAddr}};
    for (uint32_t n = 1; n <= 256; ++n) {
      const std::string pre = "MM2012 Partition " + std::to_string(n) + " ";
      s[pre + "Attribute"] = n <= parts.size() ? parts[n - 1].attr : n == parts.size() + 1 ? 0xFFFFFFFFu : 0;
      if (n > parts.size()) continue;
      s[pre + "StartBlk"] = parts[n - 1].start;
      s[pre + "StartPage"] = parts[n - 1].page;
      s[pre + "SizeByte"] = parts[n - 1].size;
    }
    for (uint32_t i = 0; i < Count(0xA0); ++i) s["ARMDSP Checksum " + std::to_string(i) + " "] = checksum + i;
    return s;
  }
  uint32_t Count(uint8_t type) const {
    uint32_t n = 0;
    for (const P& p : parts) n += (p.attr >> 24 & 0xF0) == type;
    return n;
  }
  const P& Of(uint8_t type) const {
    for (const P& p : parts)
      if (p.attr >> 24 == type) return p;
    static const P none{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    return none;
  }
};

uint32_t Pages(uint32_t bytes) { return (bytes + 2047) / 2048; }

// One socket's placement: physical block of each logical block (-1: none).
struct Model {
  std::map<uint32_t, int64_t> phys;
  uint32_t rawFirst = 0;
};

// The k-th good block from `first` on, within `blocks`; -1 past the window.
Model Place(const Layout& l, const std::set<uint32_t>& bad) {
  Model m;
  for (uint32_t b = 0; b < 1024; ++b) m.phys[b] = b;
  for (uint32_t b = 1; b <= 3; ++b)
    if (bad.count(b)) m.phys[b] = -1;
  const uint32_t cfg = l.Of(0x30).start;
  uint32_t first = cfg;
  for (uint32_t b : bad)
    if (b >= first && b <= first + 2) first = b + 1;
  m.rawFirst = first;
  for (uint32_t b = cfg + 3; b <= first + 2; ++b) m.phys[b] = -1;
  for (uint32_t j = 0; j < 3; ++j) m.phys[cfg + j] = first + j;
  auto window = [&](uint32_t s, uint32_t w) {
    uint32_t c = s;
    for (uint32_t b = s; b < s + w; ++b) {
      while (bad.count(c)) ++c;
      m.phys[b] = c < s + w ? int64_t(c) : -1;
      ++c;
    }
  };
  for (const P& p : l.parts) {
    if (p.attr >> 24 >= 0x40 && p.attr >> 24 < 0x70 && p.start < 1024) window(p.start, 25);
    if (p.attr >> 24 >= 0xA0 && p.attr >> 24 < 0xB0) window(p.start, 80);
  }
  return m;
}

void Le32(Bytes& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

uint32_t PhysOf(const Model& m, uint32_t b) { return b < 1024 ? uint32_t(m.phys.at(b)) : b; }

// The descriptor page as the target reads it.
Bytes Descriptor(const Layout& l, const Model& m) {
  Bytes t(2112, 0xFF);
  const P& dsp = l.Of(0xA0);
  const P& img = l.Of(0xB0);
  const uint32_t words[] = {PhysOf(m, dsp.start), Pages(dsp.size), dsp.size, l.checksum};
  for (uint32_t i = 0; i < 4; ++i) Le32(t, 4 * i, words[i]);
  const uint32_t iw[] = {PhysOf(m, img.start), 0, Pages(img.size), img.size, 1, 1};
  for (uint32_t i = 0; i < 6; ++i) Le32(t, 100 + 4 * i, iw[i]);
  const uint32_t raw[] = {m.rawFirst, m.rawFirst + 2, dsp.start + 80, 1023};
  for (uint32_t i = 0; i < 4; ++i) Le32(t, 400 + 4 * i, raw[i]);
  Le32(t, 416, 1);
  const P& rsc = l.Of(0x40);
  const P& c = l.Of(0x70);
  const uint32_t rw[] = {rsc.attr & 0xFFFFFF, c.start, c.page, c.size, PhysOf(m, rsc.start), rsc.page, Pages(rsc.size),
                         rsc.size};
  for (uint32_t i = 0; i < 8; ++i) Le32(t, 420 + 4 * i, rw[i]);
  t[2044] = 0x34, t[2045] = 0x12, t[2046] = 0x55, t[2047] = 0xAA;
  return t;
}

// Words 0-19 of the boot header of copy i by version; the rest are 0.
Bytes BootHeader(const Layout& l, uint32_t i) {
  static const uint32_t kRows[3][20] = {
      {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x0104886C, 0x700, 0x00800000, 0x80, 0x12923252,
       0x000A0006, 0x1F20011F, 0x02F25F13, 0x0000C621, 0x759, 0x10912A0A, 0x00090005},
      {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x0104886C, 0x700, 0x00800000, 0x80, 0x12923252,
       0x000A0006, 0x1F300016, 0x03F27F13, 0x0001C621, 0x7DF, 0x10912A0A, 0x00090005},
      {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x01080840, 0x200, 0x00800000, 0x80, 0x12923252,
       0x000A0006, 0x1F200119, 0x02F24F22, 0x0000C621, 0x759, 0x0A492189, 0x00070004},
  };
  Bytes t(2112, 0xFF);
  for (uint32_t k = 0; k < 128; ++k) Le32(t, 4 * k, k < 20 ? kRows[l.version][k] : 0);
  const P& p = l.Of(uint8_t(0x20 + i));
  Le32(t, 4, l.bootAddr);
  Le32(t, 8, Pages(p.size));
  Le32(t, 12, p.start);
  return t;
}

// ---- the scheme on the test host ---------------------------------------------------

class MixedMm2012 : public SchemeRig {
 protected:
  void Start(const Layout& l, const Geometry& g = Geometry()) {
    host_.settings.clear();
    for (auto& s : l.Settings()) host_.settings[s.first] = s.second;
    Build(kId, g);
    ImageWith(46);
  }
  HostError StartError(const Layout& l, const Geometry& g = Geometry()) {
    return RaisedBy([&] { Start(l, g); });
  }
  Bytes Got(uint32_t block, uint32_t page, int dut, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
    const uint8_t* p = Page(block, page, dut, mode);
    return p ? Bytes(p, p + PageBytes()) : Bytes();
  }
  Bytes Img(uint32_t block, uint32_t page) {
    const uint8_t* p = image_.data() + (size_t(block) * 64 + page) * PageBytes();
    return Bytes(p, p + PageBytes());
  }
  // Every translation and the descriptor page of each socket against the model.
  void ExpectModel(const Layout& l, const PerDut& bad) {
    for (int d = 0; d < 4; ++d) {
      SCOPED_TRACE(d);
      const Model m = Place(l, std::set<uint32_t>(bad[d].begin(), bad[d].end()));
      for (uint32_t b = 0; b < 1008; ++b) {
        const int64_t want = m.phys.at(b);
        ASSERT_EQ(Phys(b, d), want < 0 ? b : uint32_t(want)) << b;
      }
      EXPECT_EQ(Got(0, 63, d), Descriptor(l, m));
      EXPECT_EQ(Got(l.Of(0x30).start, 0, d), Descriptor(l, m));
    }
  }
};

TEST_F(MixedMm2012, BootHeaderPagesByVersion) {
  for (uint32_t v : {0u, 1u, 2u}) {
    SCOPED_TRACE(v);
    Layout l;
    l.version = v;
    Start(l);
    ASSERT_EQ(PowerUp({{}, {2}, {}, {}}), 0);
    for (uint32_t i = 0; i < 3; ++i) {
      BadBlockMgr::DATA_MODE_E mode;
      EXPECT_EQ(Got(i + 1, 0, 0, &mode), BootHeader(l, i)) << i;
      EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      // The copy's page p is the image's page p - 1.
      EXPECT_EQ(Got(i + 1, 1, 0), Img(i + 1, 0));
      EXPECT_EQ(Got(i + 1, 63, 3), Img(i + 1, 62));
    }
    // A bad copy: no data on that socket, the others get it whole.
    EXPECT_TRUE(Got(2, 0, 1).empty());
    EXPECT_TRUE(Got(2, 5, 1).empty());
    EXPECT_EQ(Got(2, 0, 2), BootHeader(l, 1));
    EXPECT_EQ(Phys(2, 1), 2u);
  }
  // Word 0 and a version row spelt out: the header is little-endian.
  Layout l;
  Start(l);
  ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  const Bytes h = Got(1, 0, 0);
  EXPECT_EQ(Bytes(h.begin(), h.begin() + 16), (Bytes{0x00, 0xED, 0xAC, 0xA1, 0x00, 0x00, 0x00, 0x5C, 4, 0, 0, 0, 1, 0, 0, 0}));
}

// No bad blocks: identity maps, one descriptor page for all; block 0 and the
// RAW block carry the descriptor and nothing else.
TEST_F(MixedMm2012, DescriptorWithoutBadBlocks) {
  for (const Geometry& g : {Geometry(), X16()}) {
    SCOPED_TRACE(int(g.width));
    Layout l;
    Start(l, g);
    ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
    ExpectModel(l, {{}, {}, {}, {}});
    const Bytes t = Got(0, 63, 0);
    EXPECT_EQ(Bytes(t.begin() + 400, t.begin() + 408), (Bytes{8, 0, 0, 0, 10, 0, 0, 0}));
    for (uint32_t p : {0u, 1u, 62u}) EXPECT_TRUE(Got(0, p, 0).empty()) << p;
    for (uint32_t p : {1u, 63u}) EXPECT_TRUE(Got(8, p, 2).empty()) << p;
    BadBlockMgr::DATA_MODE_E mode;
    EXPECT_EQ(Got(9, 4, 1, &mode), Img(9, 4));
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(m_->NumBlocksProgGet(), 1008u);
    for (uint32_t b = 1000; b < 1024; ++b) EXPECT_EQ(host_.BlockEnabled(1, b), b < 1008) << b;
  }
}

// A bad block in the RAW window moves it up; the configured RAW block is the
// one selected for programming (it translates to the new window), and the
// blocks the window passed over get no data on that socket.
TEST_F(MixedMm2012, RawWindowMovesPastBadBlocks) {
  Layout l;
  Start(l);
  host_.BlockEnableSet(1, 8, 0);
  host_.BlockEnableSet(1, 10, 0);
  const PerDut bad = {{9}, {8, 11}, {}, {10, 13}};
  ASSERT_EQ(PowerUp(bad), 0);
  ExpectModel(l, bad);
  EXPECT_EQ(Phys(8, 0), 10u);
  EXPECT_EQ(Phys(10, 0), 12u);
  EXPECT_EQ(Phys(8, 1), 12u);  // 8 bad, then 11 in 9..11
  EXPECT_TRUE(host_.BlockEnabled(1, 8));
  EXPECT_FALSE(host_.BlockEnabled(1, 10));
  EXPECT_EQ(Got(9, 3, 0), Img(9, 3));
  EXPECT_TRUE(Got(11, 3, 0).empty());
  EXPECT_TRUE(Got(12, 3, 0).empty());
  EXPECT_EQ(Got(11, 3, 2), Img(11, 3));
  EXPECT_TRUE(Got(14, 3, 1).empty());
  EXPECT_EQ(Got(15, 3, 1), Img(15, 3));

  // Up to the next window at the most.
  Layout near = l;
  near.parts[3].start = 16;
  Start(near);
  EXPECT_EQ(PowerUp({{}, {}, {16}, {}}), 0);
  // One socket short of RAW blocks fails alone.
  Start(near);
  EXPECT_EQ(PowerUp({{}, {}, {16, 17}, {}}), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_TRUE(Failed(2));
  EXPECT_TRUE(Logged("Too many bad blocks in RAW Persitence Partition on Skt2\n"));
}

// A listed bad block outside the boot copies, RAW and the windows gets no
// data; when the image holds data for it, its socket fails alone. Blank
// image blocks there, and the blocks a moved RAW window passes over, pass.
TEST_F(MixedMm2012, BadBlocksNeverTakeImageData) {
  Layout l;
  Start(l);
  host_.image = ImageWith(46);
  for (uint32_t b : {6u, 11u, 12u}) std::fill_n(host_.image.begin() + size_t(b) * 64 * PageBytes(), 64 * PageBytes(), 0xFF);
  const PerDut bad = {{5}, {6}, {9}, {}};
  ASSERT_EQ(PowerUp(bad), 0);
  ASSERT_EQ(host_.failReports.size(), 1u);
  EXPECT_TRUE(Failed(0));
  EXPECT_TRUE(Logged("Image block 5 holds data but has no good block on Skt4\n"));
  EXPECT_TRUE(Got(6, 0, 1).empty());
  EXPECT_EQ(Got(6, 0, 2), Img(6, 0));
  EXPECT_TRUE(Got(11, 0, 2).empty());
  EXPECT_EQ(Phys(8, 2), 10u);
  EXPECT_EQ(Got(5, 0, 1), Img(5, 0));
}

// RSC data ending in the window's 25th good block is accepted; one more bad
// block in the window refuses the job. A block pushed past its window gets
// no data on that socket (and no second program of a block past it).
TEST_F(MixedMm2012, WindowsSkipBadBlocks) {
  Layout l;
  l.parts[4].size = 23 * kBlockBytes;  // end block 20 + 23
  Start(l);
  const PerDut bad = {{21}, {}, {44}, {100, 150, 179}};
  ASSERT_EQ(PowerUp(bad), 0);
  ExpectModel(l, bad);
  EXPECT_EQ(Phys(43, 0), 44u);
  EXPECT_EQ(Phys(44, 0), 44u);
  EXPECT_TRUE(Got(44, 0, 0).empty());
  EXPECT_EQ(Got(44, 0, 1), Img(44, 0));
  EXPECT_EQ(Got(43, 7, 0), Img(43, 7));
  EXPECT_EQ(Got(45, 7, 0), Img(45, 7));
  EXPECT_EQ(Phys(100, 3), 101u);

  // One bad block too many fails that socket alone.
  const struct {
    PerDut bad;
    int dut;
    const char* line;
  } over[] = {{{{21, 22}, {}, {}, {}}, 0, "Too many bad blocks in RSC Partition on Skt4\n"},
              {{{}, {}, {20, 44}, {}}, 2, "Too many bad blocks in RSC Partition on Skt2\n"}};
  for (const auto& o : over) {
    Start(l);
    EXPECT_EQ(PowerUp(o.bad), 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_TRUE(Failed(o.dut));
    EXPECT_TRUE(Logged(o.line));
  }
  // The ARM DSP image ends at 102 + 8: 69 bad blocks in the window still fit.
  Layout d;
  d.reserved = 100;
  Geometry g;
  g.badMax = 100;
  Start(d, g);
  EXPECT_EQ(PowerUp({Range(103, 69), {}, {}, {}}), 0);
  Start(d, g);
  EXPECT_EQ(PowerUp({Range(103, 70), {}, {}, {}}), 0);
  EXPECT_TRUE(Failed(0));
  EXPECT_TRUE(Logged("Too many bad blocks in ARM DSP instance 0 Partition on Skt4\n"));
  // A host that will not go on without the socket fails the power-up.
  Start(d, g);
  host_.failAnswer = 0;
  EXPECT_EQ(PowerUp({Range(103, 70), {}, {}, {}}), 1);
  host_.failAnswer = 1;
}

// Too many bad blocks or all three boot copies bad fail the socket alone;
// a short list is not read past its end, and a failed socket's windows do
// not stop the job.
TEST_F(MixedMm2012, SocketChecks) {
  Layout l;
  l.reserved = 4;
  Geometry g;
  g.badMax = 30;
  Start(l, g);
  // DUT 1's window would overflow, but the socket is dropped.
  ASSERT_EQ(PowerUp({{1, 2, 3}, Range(20, 22), {5, 6, 7, 9}, {}}), 0);
  EXPECT_TRUE(Logged("All three bootloader block are bad. Bad device \n"));
  EXPECT_TRUE(Logged("Found too many bad blocks: 22, on DUT3, max allowed is 4 \n"));
  EXPECT_TRUE(Failed(0));
  EXPECT_TRUE(Failed(1));
  EXPECT_FALSE(Failed(2));
  EXPECT_EQ(host_.failReports.size(), 2u);
  // New devices with one bad boot copy: a short list is no triple.
  ASSERT_EQ(PowerUp({{1}, {}, {}, {}}), 0);
  EXPECT_TRUE(host_.failReports.empty());
  EXPECT_TRUE(Got(1, 0, 0).empty());

  host_.failAnswer = 0;
  Start(l);
  EXPECT_EQ(PowerUp({{}, {}, {1, 2, 3}, {}}), 1);
  host_.failAnswer = 1;
}

TEST_F(MixedMm2012, RefusedLayouts) {
  struct Case {
    const char* what;
    void (*change)(Layout&);
    const char* msg;
  } cases[] = {
      {"version 3", [](Layout& l) { l.version = 3; }, "Not valid bootloader header version \n"},
      // 64 pages behind the header page would lose the last one.
      {"boot-loader of 64 pages", [](Layout& l) { l.parts[1].size = 64 * 2048; },
       "Boot-loader partition 1: SizeByte 131072 needs 64 pages, a boot block holds 63\n"},
      {"two boot-loaders", [](Layout& l) { l.parts.erase(l.parts.begin() + 2); },
       "Three boot-loader partitions are needed\n"},
      {"boot-loader instance 3", [](Layout& l) { l.parts[2].attr = 0x23000000; },
       "MM2012 Partition 3: boot-loader instance 3 is repeated or beyond the layout's 3\n"},
      {"ARM DSP instance 2", [](Layout& l) { l.parts[6].attr = 0xA2000000; },
       "MM2012 Partition 7: ARM DSP instance 2 is repeated or beyond the layout's 2\n"},
      {"RSC 0 twice", [](Layout& l) { l.parts.push_back({0x40000000, 60, 0, 2048}); },
       "MM2012 Partition 9: RSC instance 0 is repeated or beyond the layout's 48\n"},
      {"RSC 1 without RSC 0", [](Layout& l) { l.parts[4].attr = 0x41000000; }, "The RSC partitions lack instance 0\n"},
      {"no RSC", [](Layout& l) { l.parts.erase(l.parts.begin() + 4); }, "An RSC partition is needed\n"},
      {"no ARM DSP", [](Layout& l) { l.parts.erase(l.parts.begin() + 6); }, "An ARM DSP partition is needed\n"},
      {"no ARM DSP image", [](Layout& l) { l.parts.pop_back(); },
       "ARM DSP partition 0 has no ARM DSP image partition\n"},
      {"no RAW", [](Layout& l) { l.parts.erase(l.parts.begin() + 3); }, "A RAW partition is needed\n"},
      {"RSC window past the reserve", [](Layout& l) { l.parts[4].start = 990; },
       "RSC partition 0: window 990 .. 1014 outside blocks 4 .. 1007\n"},
      {"ARM DSP window past the reserve", [](Layout& l) { l.parts[6].start = 950; },
       "ARM DSP partition 0: window 950 .. 1029 outside blocks 4 .. 1007\n"},
      {"RAW at the device end", [](Layout& l) { l.parts[3].start = 1022; },
       "RAW partition 0: window 1022 .. 1024 outside blocks 4 .. 1007\n"},
      {"RAW over a boot copy", [](Layout& l) { l.parts[3].start = 2; },
       "RAW partition 0: window 2 .. 4 outside blocks 4 .. 1007\n"},
      {"RAW past the device", [](Layout& l) { l.parts[3].start = 1025; },
       "Partition RAW start block over the device size\n"},
      {"RSC past the device", [](Layout& l) { l.parts[4].start = 1025; },
       "Partition RSC start block over the device size\n"},
      {"ARM DSP image past the device", [](Layout& l) { l.parts[7].start = 1025; },
       "Partition start block over the device size\n"},
      {"RSC over the ARM DSP window", [](Layout& l) { l.parts[4].start = 90; },
       "RSC partition 0: window 90 .. 114 overlaps another partition's\n"},
      {"RSC over the RAW window", [](Layout& l) { l.parts[4].start = 10; },
       "RAW partition 0: window 8 .. 10 overlaps another partition's\n"},
      {"no reserve setting", [](Layout& l) { l.reserved = 0xFFFFFFFFu; },
       "Missed Special Feature 'MON: Number of Reserved blocks'"},
      {"reserve over the device", [](Layout& l) { l.reserved = 1025; },
       "the value of 'MON: Number of Reserved blocks' is over range!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout l;
    c.change(l);
    std::map<std::string, uint32_t> s = l.Settings();
    if (l.reserved == 0xFFFFFFFFu) s.erase("MON: Number of Reserved blocks");
    ExpectBuild(kId, s, Geometry(), c.msg);
  }
  Layout l;
  std::map<std::string, uint32_t> s = l.Settings();
  s.erase("MM2012 Partition 256 Attribute");
  ExpectBuild(kId, s, Geometry(), "Missing parameter: MM2012 Partition 256 Attribute");
  s = l.Settings();
  s.erase("ARMDSP Checksum 0 ");
  ExpectBuild(kId, s, Geometry(), "Missing parameter: ARMDSP Checksum 0 ");
  ExpectBuild(kId, l.Settings(), Small512(), "Only Large page devices supportted by this BBM now");
}

// An RSC partition at the device's end is not flashed: no window, its
// descriptor entry keeps the configured block.
TEST_F(MixedMm2012, RscNotFlashed) {
  Layout l;
  l.parts[4].start = 1024;
  Start(l);
  ASSERT_EQ(PowerUp({{20}, {}, {}, {}}), 0);
  ExpectModel(l, {{20}, {}, {}, {}});
  const Bytes t = Got(0, 63, 0);
  EXPECT_EQ(Bytes(t.begin() + 436, t.begin() + 440), (Bytes{0x00, 0x04, 0, 0}));
}

// ---- a whole job on the simulated programmer ------------------------------------------

// An image with data where the layout has partitions (boot copies, RAW,
// the windows) and blank blocks between them.
Bytes LayoutImage(const Layout& l, uint32_t blocks, uint32_t seed) {
  Bytes img = jobrig::MakeImage(blocks, seed);
  const uint32_t raw = l.Of(0x30).start;
  for (uint32_t b = 4; b < blocks; ++b) {
    bool used = b >= raw && b < raw + 3;
    for (const P& p : l.parts) {
      const uint32_t t = p.attr >> 24;
      const uint32_t w = t >= 0x40 && t < 0x70 ? 25 : t >= 0xA0 && t < 0xB0 ? 80 : 0;
      used = used || (w && b >= p.start && b < p.start + w);
    }
    if (!used) std::fill_n(img.begin() + size_t(b) * jobrig::kPages * jobrig::kPage, jobrig::kPages * jobrig::kPage, 0xFF);
  }
  return img;
}

TEST(MixedMm2012Job, DevicesHoldTheLayout) {
  using namespace jobrig;
  constexpr uint32_t kUser = 112;
  Layout l;
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {2, 9, 22, 104}}, {3, {1, 2, 3}}, {4, {8, 20, 21, 150}}};
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(int(kId));
  rig.Set("Disable Zephyr-Feed", 1);
  for (auto& s : l.Settings()) rig.Set(s.first, long(s.second));
  const Bytes img = LayoutImage(l, kUser, kId);
  rig.Image(img);
  for (auto& b : bad)
    for (uint32_t blk : b.second) rig.Socket(b.first).FactoryBadSet(blk);
  sim::JobSpec spec;
  using S = sim::Step;
  spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
  sim::JobResult r = sim::RunJob(rig.Prog(), spec);
  ASSERT_FALSE(r.steps.empty());
  for (const auto& st : r.steps) ASSERT_FALSE(st.raised) << Describe(r);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE(s);
    const std::set<uint32_t>& bs = bad.at(s);
    const bool failed = s == 3;  // all three boot copies bad
    for (const auto& sr : r.sockets)
      if (sr.socket == s) {
        EXPECT_EQ(sr.pass, !failed) << Describe(r);
      }
    if (failed) continue;
    // What the device must hold, page by page; nothing else is written.
    const Model m = Place(l, bs);
    std::map<uint32_t, Bytes> want;
    // A blank page is not programmed.
    auto put = [&](uint32_t phys, uint32_t page, const uint8_t* p) {
      if (std::any_of(p, p + kPage, [](uint8_t c) { return c != 0xFF; })) want[phys * kPages + page] = Bytes(p, p + kPage);
    };
    const Bytes desc = Descriptor(l, m);
    put(0, kPages - 1, desc.data());
    put(m.rawFirst, 0, desc.data());
    for (uint32_t b = 1; b < kUser; ++b) {
      const int64_t ph = m.phys.at(b);
      if (ph < 0 || b == l.Of(0x30).start) continue;
      if (b <= 3) {
        const Bytes h = BootHeader(l, b - 1);
        put(uint32_t(ph), 0, h.data());
        for (uint32_t p = 1; p < kPages; ++p) put(uint32_t(ph), p, ImagePage(img, b, p - 1));
        continue;
      }
      for (uint32_t p = 0; p < kPages; ++p) put(uint32_t(ph), p, ImagePage(img, b, p));
    }
    std::map<uint32_t, Bytes> got = Snapshot(rig.Socket(s));
    for (uint32_t b : bs)
      for (uint32_t p = 0; p < kPages; ++p) got.erase(b * kPages + p);
    ASSERT_EQ(got.size(), want.size());
    for (auto& w : want) {
      auto it = got.find(w.first);
      ASSERT_TRUE(it != got.end()) << "block " << w.first / kPages << " page " << w.first % kPages;
      ASSERT_TRUE(it->second == w.second) << "block " << w.first / kPages << " page " << w.first % kPages;
    }
  }
}

// A factory-bad block between the partitions never gets image data: with
// data in the image for it (block 5) its socket fails before anything is
// erased; a blank one (block 6) leaves the block untouched and the socket
// passes.
TEST(MixedMm2012Job, BadBlockWithImageDataFailsItsSocket) {
  using namespace jobrig;
  Layout l;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(int(kId));
  rig.Set("Disable Zephyr-Feed", 1);
  for (auto& s : l.Settings()) rig.Set(s.first, long(s.second));
  Bytes img = LayoutImage(l, 48, kId + 2);
  std::fill_n(img.begin() + 5 * kPages * kPage, kDevMainBytes, 0x5A);
  rig.Image(img);
  rig.Socket(1).FactoryBadSet(5);
  rig.Socket(2).FactoryBadSet(6);
  sim::JobSpec spec;
  using S = sim::Step;
  spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
  sim::JobResult r = sim::RunJob(rig.Prog(), spec);
  for (const auto& st : r.steps) ASSERT_FALSE(st.raised) << Describe(r);
  for (const auto& sr : r.sockets) EXPECT_EQ(sr.pass, sr.socket != 1) << Describe(r);
  const auto& log = rig.Host().EventLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "Image block 5 holds data but has no good block on Skt1\n"), log.end());
  Bytes p(kPage);
  for (uint32_t pg = 0; pg < kPages; ++pg) {
    rig.Socket(2).PageGet(6, pg, p.data());
    Bytes want(kPage, 0xFF);
    if (pg < 2) want[kDevMainBytes] = 0;  // the factory mark
    EXPECT_EQ(p, want) << pg;
  }
}

// A socket the power-up has already dropped (here: its block 0 is bad) keeps
// its bad blocks to itself: an RSC window it would overflow does not stop
// the job for the others.
TEST(MixedMm2012Job, DroppedSocketDoesNotStopTheJob) {
  using namespace jobrig;
  Layout l;
  l.parts[4].size = 23 * kBlockBytes;  // two bad blocks in the window overflow it
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(int(kId));
  rig.Set("Disable Zephyr-Feed", 1);
  for (auto& s : l.Settings()) rig.Set(s.first, long(s.second));
  rig.Image(LayoutImage(l, 48, kId + 1));
  for (uint32_t blk : {0u, 21u, 22u}) rig.Socket(2).FactoryBadSet(blk);
  sim::JobSpec spec;
  using S = sim::Step;
  spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
  sim::JobResult r = sim::RunJob(rig.Prog(), spec);
  for (const auto& st : r.steps) ASSERT_FALSE(st.raised) << Describe(r);
  ASSERT_EQ(r.sockets.size(), 4u) << Describe(r);
  for (const auto& sr : r.sockets) EXPECT_EQ(sr.pass, sr.socket != 2) << Describe(r);
}

// An image sent in two windows, block 0 first and then the boot copies:
// the RAW block lies past the image and the second window does not cover
// block 0, yet every passing socket ends with both descriptor copies,
// written once at the first pass, and the boot copies; a socket whose RAW
// block cannot be programmed fails on it. An image that stops before the
// last boot copies leaves them without their header pages: every socket
// fails at power-down, the event log naming them.
TEST(MixedMm2012Job, DescriptorCopiesWrittenWhateverTheWindowsCover) {
  using jobrig::kPage;
  using jobrig::kPages;
  Layout l;
  const std::map<int, std::set<uint32_t>> bad = {{1, {}}, {2, {9}}, {3, {2, 22}}, {4, {}}};
  constexpr int kStuck = 4;
  auto run = [&](skiprig::Rig& rig, const Bytes& img, int* preProgrammed) {
    rig.Start();
    rig.Scheme(int(kId));
    rig.Set("Disable Zephyr-Feed", 1L);
    for (auto& s : l.Settings()) rig.Set(s.first, long(s.second));
    for (const auto& kv : bad)
      for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
    rig.Socket(kStuck).ProgramFailSet(8, true);
    return skiprig::TwoWindows(rig, img, preProgrammed);
  };
  {
    skiprig::Rig rig(sim::engines::kStandard);
    const Bytes img = jobrig::MakeImage(4, kId);
    int preProgrammed = 0;
    const sim::JobResult jr = run(rig, img, &preProgrammed);
    ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
    EXPECT_EQ(preProgrammed, 2);
    EXPECT_FALSE(jr.sockets[kStuck - 1].pass);
    EXPECT_EQ(jr.sockets[kStuck - 1].reason, "program failed at block 8 page 0");
    const Bytes blank(kPage, 0xFF);
    Bytes page(kPage);
    for (int s = 1; s <= 3; ++s) {
      SCOPED_TRACE(s);
      ASSERT_TRUE(jr.sockets[s - 1].pass) << jobrig::Describe(jr);
      sim::NandDevice& dev = rig.Socket(s);
      const Model m = Place(l, bad.at(s));
      const Bytes desc = Descriptor(l, m);
      // Block 0 and the RAW window's first block hold the descriptor alone.
      for (const auto& at : {std::make_pair(0u, kPages - 1), std::make_pair(m.rawFirst, 0u)})
        for (uint32_t p = 0; p < kPages; ++p) {
          dev.PageGet(at.first, p, page.data());
          ASSERT_EQ(page, p == at.second ? desc : blank) << at.first << " page " << p;
        }
      uint32_t copies = 0;
      for (uint32_t b = 1; b <= 3; ++b) {
        if (m.phys.at(b) < 0) continue;
        ++copies;
        dev.PageGet(b, 0, page.data());
        EXPECT_EQ(page, BootHeader(l, b - 1)) << b;
        for (uint32_t p = 1; p < kPages; p += 31) {
          dev.PageGet(b, p, page.data());
          EXPECT_TRUE(std::equal(page.begin(), page.end(), jobrig::ImagePage(img, b, p - 1))) << b << " page " << p;
        }
      }
      // The good boot copies and the two descriptor pages, once each.
      EXPECT_EQ(dev.Counters().pagePrograms, copies * kPages + 2);
    }
  }
  {
    SCOPED_TRACE("an image of two blocks");
    skiprig::Rig rig(sim::engines::kStandard);
    int preProgrammed = 0;
    const sim::JobResult jr = run(rig, jobrig::MakeImage(2, kId), &preProgrammed);
    ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
    const std::vector<std::string>& log = rig.Host().EventLog();
    for (int s = 1; s <= 3; ++s) {
      EXPECT_FALSE(jr.sockets[s - 1].pass) << s;
      const std::string line = "Socket " + std::to_string(s) + ": " + (s == 3 ? "1 of the scheme's 4" : "2 of the scheme's 5") +
                               " own blocks not programmed: " + (s == 3 ? "3" : "2, 3");
      EXPECT_TRUE(std::find(log.begin(), log.end(), line) != log.end()) << line;
      EXPECT_EQ(jr.sockets[s - 1].reason, s == 3 ? "program failed at block 3 page 0" : "program failed at block 2 page 0");
    }
  }
}

}  // namespace
