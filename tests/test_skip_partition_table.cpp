// "Skip in Partitions with Table": the swapped-bytes BCH-8 against its fixed
// vectors and a slow bit-serial reference written from the code's
// definition; the scheme driven as StdNand drives it at its own geometry
// (4096 blocks x 128 pages x 4096 + 128 bytes), every handed-out table page
// compared byte for byte with a page built here from the pair placement's
// definition; the refused settings; and the refusal of this module's device
// in a whole job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/mpf_ecc/UbiBch.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "mpf_rig.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

#define SPWT_PAGES_ONLY "table pages need 4096-byte main areas: the module's 2048-byte device is refused at Initialize"
SCHEME_CONFORMANCE_WAIVER(0xB7, scheme_examples::Promise::Outcome, SPWT_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0xB7, scheme_examples::Promise::ReadBack, SPWT_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0xB7, scheme_examples::Promise::NoStateLeak, SPWT_PAGES_ONLY);

namespace {

using Bytes = std::vector<uint8_t>;
using mpfrig::Hex;
constexpr uint32_t kId = 0xB7;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- the code, from its definition ----

// g(x) = 0x115F914E07B0C138741C5C4FB23, degree 104: bit i of the hex number
// the coefficient of x^i.
std::vector<uint8_t> Generator() {
  const char* hex = "115F914E07B0C138741C5C4FB23";
  std::vector<uint8_t> g(105, 0);
  const size_t n = std::strlen(hex);
  for (size_t i = 0; i < n; ++i) {
    const unsigned d = unsigned(std::stoul(std::string(1, hex[n - 1 - i]), nullptr, 16));
    for (int b = 0; b < 4; ++b)
      if (4 * i + b < g.size()) g[4 * i + b] = (d >> b) & 1;
  }
  return g;
}

// R(x) = x^104 M(x) mod g(x), one message bit at a time; the message is
// the sector with each pair's bytes exchanged, then chunk bytes 2, 1, 0,
// each byte bit 0 first; byte k bit b of the result = coefficient of
// x^(8k + b). The register: bit j of lo (j < 64) or of hi (j - 64) holds
// the coefficient of x^j.
Bytes RefSwapped(const uint8_t* sector, const uint8_t* chunk) {
  static const std::vector<uint8_t> g = Generator();
  static const uint64_t gLo = [] {
    uint64_t v = 0;
    for (int j = 0; j < 64; ++j) v |= uint64_t(g[j]) << j;
    return v;
  }();
  static const uint64_t gHi = [] {
    uint64_t v = 0;
    for (int j = 64; j < 104; ++j) v |= uint64_t(g[j]) << (j - 64);
    return v;
  }();
  Bytes msg(515);
  for (int i = 0; i < 512; i += 2) {
    msg[i] = sector[i + 1];
    msg[i + 1] = sector[i];
  }
  msg[512] = chunk[2];
  msg[513] = chunk[1];
  msg[514] = chunk[0];
  uint64_t lo = 0, hi = 0;
  for (uint8_t byte : msg)
    for (int k = 0; k < 8; ++k) {
      const uint64_t fb = ((byte >> k) & 1) ^ (hi >> 39 & 1);
      hi = ((hi << 1) | (lo >> 63)) & ((uint64_t(1) << 40) - 1);
      lo <<= 1;
      if (fb) lo ^= gLo, hi ^= gHi;
    }
  Bytes out(13, 0);
  for (int i = 0; i < 104; ++i) out[i / 8] |= uint8_t((i < 64 ? lo >> i : hi >> (i - 64)) & 1) << (i % 8);
  return out;
}

// Parity of a sector and its chunk bytes 0..2, remembered: table pages of
// the four sockets share most sectors.
Bytes CachedRef(const uint8_t* sector, const uint8_t* chunk) {
  static std::map<std::string, Bytes> memo;
  std::string key(reinterpret_cast<const char*>(sector), 512);
  key.append(reinterpret_cast<const char*>(chunk), 3);
  auto it = memo.find(key);
  if (it != memo.end()) return it->second;
  return memo[key] = RefSwapped(sector, chunk);
}

Bytes Encoded(const Bytes& sector, const Bytes& chunk) {
  Bytes p(13);
  ubi_ecc::Bch8SwappedSector(sector.data(), chunk.data(), p.data());
  return p;
}

TEST(SwappedBch8, CheckValuesAndReference) {
  // The fixed vectors: all 0xFF; input byte 0 = 0x01 (message byte 1 after
  // the exchange); chunk byte 0 = 0x01 (the message's last byte).
  const Bytes ff(512, 0xFF), ff3(3, 0xFF), zero3(3, 0);
  Bytes one(512, 0), chunk0 = zero3;
  one[0] = 0x01;
  chunk0[0] = 0x01;
  const Bytes zero(512, 0);
  const Bytes want1 = Hex("C5 27 B4 B1 FF F9 D5 AA 7B F6 F9 83 43");
  const Bytes want2 = Hex("C5 74 2D 4E 6C 48 24 FE A4 D0 98 62 56");
  const Bytes want3 = Hex("DE BE D3 47 6F 94 78 71 A8 FE FE B0 78");
  EXPECT_EQ(Encoded(ff, ff3), want1);
  EXPECT_EQ(RefSwapped(ff.data(), ff3.data()), want1);
  EXPECT_EQ(Encoded(one, zero3), want2);
  EXPECT_EQ(RefSwapped(one.data(), zero3.data()), want2);
  EXPECT_EQ(Encoded(zero, chunk0), want3);
  EXPECT_EQ(RefSwapped(zero.data(), chunk0.data()), want3);
  EXPECT_EQ(Encoded(zero, zero3), Bytes(13, 0));
  // Random sectors, odd and even bytes and the chunk all reaching the code.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Bytes s = mpfrig::Random(512, seed), c = mpfrig::Random(3, seed + 100);
    EXPECT_EQ(Encoded(s, c), RefSwapped(s.data(), c.data())) << seed;
  }
}

// ---- the placement, from its definition ----

struct Layout {
  uint32_t n = 4096, ppb = 128, t = 64, len1 = 3776, data = 112, free = 208;
};

// Each logical pair of a partition on the next physical pair (same parity
// as the partition's start) whose two blocks are both good; the free area
// goes on from where the table partition stopped.
struct Model {
  std::vector<uint32_t> map;
  uint32_t freePairs = 0, lost = 0, usable = 0;
  bool shortage[2] = {false, false};
};

Model Place(const Layout& y, const std::set<uint32_t>& bad) {
  Model m;
  m.map.assign(y.n, kNone);
  auto good = [&](uint32_t p) { return !bad.count(p) && !bad.count(p + 1); };
  uint32_t l = 0, p = 0;
  const uint32_t st[2] = {0, y.t}, len[2] = {0, y.len1}, end[2] = {y.t, y.n - y.free}, limit[2] = {y.t, y.n};
  for (int i = 0; i < 2; ++i) {
    for (l = p = st[i]; l < end[i]; l += 2, p += 2) {
      while (!good(p)) p += 2;
      if (p + 1 < y.n) m.map[l] = p, m.map[l + 1] = p + 1;
    }
    m.shortage[i] = len[i] && m.map[st[i] + len[i] - 1] >= limit[i];
  }
  if (!y.len1 || m.map[y.t + y.len1 - 1] < y.n)
    for (; l < y.n; l += 2, p += 2) {
      while (!good(p)) p += 2;
      if (p + 1 >= y.n) break;
      m.map[l] = p, m.map[l + 1] = p + 1;
      ++m.freePairs;
    }
  std::set<uint32_t> pairs;
  for (uint32_t b : bad)
    if (b >= y.t) pairs.insert(b / 2);
  m.lost = 2 * uint32_t(pairs.size());
  m.usable = y.n - y.t - m.lost;
  return m;
}

// The table page socket's model gives for block B, page p, from the image's
// page: the fields, then the code of each sector the fields touch (every
// sector on page t = 235, sector 0 on odd pages).
Bytes TablePage(const Layout& y, const Model& m, uint32_t block, uint32_t page, const uint8_t* image) {
  Bytes pg(image, image + 4096 + 128);
  auto slot = [&](uint32_t at, uint32_t v) {
    pg[at] = uint8_t(v), pg[at + 1] = uint8_t(v >> 8), pg[at + 2] = 0, pg[at + 3] = 0;
  };
  auto entry = [&](uint64_t logical) { return logical < y.n ? m.map[logical] : kNone; };
  const uint32_t t = ((block - y.t) >> 1) * (y.ppb / 2) + (page >> 1);
  std::vector<int> sectors;
  if (page & 1) {
    for (uint32_t k = 0; k < 8; ++k) slot(16 + 4 * k, entry(uint64_t(y.data) + 16 * t + 2 * k));
    sectors = {0};
  } else {
    for (uint32_t k = 0; k < 24; ++k) slot(12 + 4 * k, entry(64 + 2 * k));
    for (uint32_t k = 0; k < 8; ++k) slot(1208 + 4 * k, entry(uint64_t(y.data) + 16 * t + 2 * k));
    slot(1804, entry(2 * (block >> 1)));
    slot(3284, m.usable);
    slot(3288, m.lost);
    sectors = {0, 2, 3, 6};
    if (t == 235) {
      slot(2256, m.freePairs);
      for (uint32_t j = 0; j < m.freePairs; ++j) slot(2260 + 4 * j, entry(y.n - y.free + 2 * j));
      sectors = {0, 1, 2, 3, 4, 5, 6, 7};
    }
  }
  for (int j : sectors) {
    const Bytes c = CachedRef(&pg[512 * j], &pg[4096 + 16 * j]);
    std::copy(c.begin(), c.end(), pg.begin() + 4096 + 16 * j + 3);
  }
  return pg;
}

using Settings = std::map<std::string, uint32_t>;

class SpwtTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPageBytes = 4096 + 128;

  BadBlockMgr* Make(const Settings& settings, const Layout& y = Layout(), uint32_t mainWords = 4096,
                    uint32_t spareWords = 128) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = kId;
    for (const auto& kv : settings) host_.settings[kv.first] = kv.second;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = y.n;
    p.img_blocks = y.n;
    p.pages_per_blk = y.ppb;
    p.blk_bad_max = 100;
    p.page_size = mainWords;
    p.spare_size = spareWords;
    p.flashapi_p = &host_;
    p.dev_width = 8;
    return BadBlockMgr::Construct(&p, nullptr);
  }
  static Settings Of(const Layout& y) {
    return {{"SPWT:Table Partition Start Block", y.t},
            {"SPWT:Table Partition Block Number", y.len1},
            {"SPWT:Data Partition Start Block", y.data},
            {"SPWT:Free Block Numer", y.free}};
  }
  // Initialize, the scan's reports and the maps, as StdNand's power-up.
  BadBlockMgr* Up(const Layout& y, const PerDut& bad, bool defaults = false) {
    BadBlockMgr* m = Make(defaults ? Settings() : Of(y), y);
    m->Initialize();
    ReportScan(*m, bad, y.n);
    m->PostBadBlockInfo();
    host_.evtLog.clear();
    EXPECT_EQ(m->BadBlocksReadNotify(), 0);
    return m;
  }
  // The image window of one block: its pages patterned by block and page.
  void Window(const Layout& y, uint32_t block) {
    window_ = mpfrig::Random(size_t(y.ppb) * kPageBytes, block * 7 + 3);
    info_ = ImagePageInfo{};
    info_.beg_data_p = window_.data();
    info_.end_data_p = window_.data() + window_.size() - 1;
    info_.beg_addr = block * y.ppb * kPageBytes;
    info_.num_sectors = 1;
  }
  const uint8_t* ImagePage(const Layout& y, uint32_t page) { return window_.data() + size_t(page) * kPageBytes; }
  struct Got {
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4];
  };
  Got Page(BadBlockMgr* m, uint32_t block, uint32_t page) {
    Got g{};
    m->PageDataGet(block, page, g.mode, g.data, info_);
    return g;
  }
  // Every page of the eight table blocks: the table pages (t <= 235) equal
  // the page built here on each socket, the others are the image's.
  void ExpectTableBlocks(BadBlockMgr* m, const Layout& y, const PerDut& bad) {
    Model model[4];
    for (int k = 0; k < 4; ++k) model[k] = Place(y, std::set<uint32_t>(bad[k].begin(), bad[k].end()));
    for (uint32_t b = y.t; b < y.t + 8; ++b) {
      Window(y, b);
      for (uint32_t p = 0; p < y.ppb; ++p) {
        const Got g = Page(m, b, p);
        const uint32_t t = ((b - y.t) >> 1) * (y.ppb / 2) + (p >> 1);
        if (t > 235) {
          ASSERT_EQ(g.mode, BadBlockMgr::DATA_MODE_COMMON) << b << "/" << p;
          ASSERT_EQ(g.data[0], ImagePage(y, p)) << b << "/" << p;
          continue;
        }
        ASSERT_EQ(g.mode, BadBlockMgr::DATA_MODE_PER_DUT) << b << "/" << p;
        for (int k = 0; k < 4; ++k) {
          const Bytes want = TablePage(y, model[k], b, p, ImagePage(y, p));
          ASSERT_TRUE(g.data[k]);
          ASSERT_TRUE(std::equal(want.begin(), want.end(), g.data[k]))
              << "block " << b << " page " << p << " DUT " << k << " first difference at "
              << (std::mismatch(want.begin(), want.end(), g.data[k]).first - want.begin());
        }
      }
    }
  }
  static uint32_t Slot(const uint8_t* page, uint32_t at) {
    EXPECT_EQ(page[at + 2], 0);
    EXPECT_EQ(page[at + 3], 0);
    return page[at] | uint32_t(page[at + 1]) << 8;
  }
  std::vector<uint32_t> Phys(BadBlockMgr* m, uint32_t logical) {
    uint32_t p[4];
    m->BlockNumTranslate(logical, p);
    return {p[0], p[1], p[2], p[3]};
  }

  FakeHost host_;
  FakeHostScope scope_{host_};
  Bytes window_;
  ImagePageInfo info_{};
};

// The defaults with no bad block, and one socket each with bad 100,
// 100 + 101 and 101 + 102: every table page of every socket.
TEST_F(SpwtTest, DefaultsAndThePartsBadBlockCases) {
  const Layout y;
  const PerDut bad = {{}, {100}, {100, 101}, {101, 102}};
  BadBlockMgr* m = Up(y, bad, true);
  for (uint32_t b = 0; b < 64; ++b) ASSERT_FALSE(host_.BlockEnabled(1, b)) << b;
  for (uint32_t b : {64u, 65u, 3887u}) EXPECT_TRUE(host_.BlockEnabled(1, b)) << b;
  EXPECT_EQ(m->NumBlocksProgGet(), 3888u);
  EXPECT_EQ(m->NumBlocksReadGet(), 3888u);
  EXPECT_EQ(Phys(m, 64), (std::vector<uint32_t>{64, 64, 64, 64}));
  EXPECT_EQ(Phys(m, 100), (std::vector<uint32_t>{100, 102, 102, 104}));
  EXPECT_EQ(Phys(m, 101), (std::vector<uint32_t>{101, 103, 103, 105}));
  EXPECT_EQ(Phys(m, 3000), (std::vector<uint32_t>{3000, 3002, 3002, 3004}));
  EXPECT_TRUE(host_.failReports.empty());
  ExpectTableBlocks(m, y, bad);

  // The Part's figures on page 86 of block 70 (t = 235) and page 0 of 64.
  Window(y, 70);
  const Got g = Page(m, 70, 86);
  const uint32_t usable[4] = {4032, 4030, 4030, 4028}, lost[4] = {0, 2, 2, 4}, pairs[4] = {104, 103, 103, 102};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Slot(g.data[k], 3284), usable[k]) << k;
    EXPECT_EQ(Slot(g.data[k], 3288), lost[k]) << k;
    EXPECT_EQ(Slot(g.data[k], 2256), pairs[k]) << k;
  }
  EXPECT_EQ(Slot(g.data[0], 2260), 3888u);
  EXPECT_EQ(Slot(g.data[0], 2260 + 4 * 103), 4094u);
  EXPECT_EQ(Slot(g.data[1], 2260), 3890u);
  // Pages 88 and up of blocks 70 and 71 are the image's.
  for (uint32_t b : {70u, 71u}) {
    Window(y, b);
    const Got i = Page(m, b, 88);
    EXPECT_EQ(i.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(i.data[0], ImagePage(y, 88));
  }
  // t = 0: D(0..7) = logical 112 .. 126, at 1208 on page 0 and 16 on page 1
  // of blocks 64 and 65.
  for (uint32_t b : {64u, 65u})
    for (uint32_t p : {0u, 1u}) {
      Window(y, b);
      const Got e = Page(m, b, p);
      for (uint32_t k = 0; k < 8; ++k) {
        EXPECT_EQ(Slot(e.data[0], (p ? 16 : 1208) + 4 * k), 112 + 2 * k);
        EXPECT_EQ(Slot(e.data[3], (p ? 16 : 1208) + 4 * k), 116 + 2 * k);
      }
    }
  // A read hands out the image's page, table block or not.
  Window(y, 64);
  uint8_t* read = nullptr;
  m->PageDataGetRead(64, 0, read, info_);
  EXPECT_EQ(read, ImagePage(y, 0));
  m->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// Odd T, N and partition ends; D(m) beyond the map; a block number above
// 0x1234: every table page against the model. Nothing is written past the
// map (the sanitizer's run shows it) and a pair reaching past N stays
// unmapped.
TEST_F(SpwtTest, OddBoundsAndEntriesBeyondTheMap) {
  struct Case {
    Layout y;
    PerDut bad;
  };
  const Case cases[] = {
      {{8191, 128, 65, 8000, 4660, 101}, {{}, {70, 8189}, {8088, 8090}, {65, 66, 8189, 8190}}},
      {{4096, 128, 64, 3776, 4090, 208}, {{}, {200}, {}, {4094}}},
      {{4097, 128, 3, 4000, 5, 89}, {{}, {3}, {4}, {4095}}},
  };
  for (const Case& c : cases) {
    BadBlockMgr* m = Up(c.y, c.bad);
    ExpectTableBlocks(m, c.y, c.bad);
    for (int k = 0; k < 4; ++k) {
      const Model model = Place(c.y, std::set<uint32_t>(c.bad[k].begin(), c.bad[k].end()));
      for (uint32_t l = c.y.t; l < c.y.n; ++l) {
        uint32_t p[4];
        m->BlockNumTranslate(l, p);
        ASSERT_EQ(p[k], model.map[l] == kNone ? l : model.map[l]) << "logical " << l << " DUT " << k;
        ASSERT_LT(p[k], c.y.n);
      }
    }
    m->DeleteObj();
  }
  // 0x1234 as 34 12 00 00: D(0) of t = 0 is logical 4660 in the first case.
  const Layout y = cases[0].y;
  BadBlockMgr* m = Up(y, {{}, {}, {}, {}});
  Window(y, 65);
  const Got g = Page(m, 65, 0);
  EXPECT_EQ(Bytes(g.data[0] + 1208, g.data[0] + 1212), Hex("34 12 00 00"));
  m->DeleteObj();
  // Beyond the map: D(3) of t = 0 with data from 4090 on 4096 blocks.
  BadBlockMgr* b = Up(cases[1].y, cases[1].bad);
  Window(cases[1].y, 64);
  const Got h = Page(b, 64, 0);
  EXPECT_EQ(Bytes(h.data[0] + 1208 + 12, h.data[0] + 1216 + 12), Hex("FF FF 00 00 FF FF 00 00"));
  b->DeleteObj();
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// 64 pages a block: no page has t = 235, so no free list is written, and
// the scheme says so once.
TEST_F(SpwtTest, SmallBlocksWriteNoFreeList) {
  Layout y;
  y.ppb = 64;
  BadBlockMgr* m = Make(Of(y), y);
  m->Initialize();
  int said = 0;
  for (const auto& l : host_.evtLog) said += l.find("free-pair list is not written") != std::string::npos;
  EXPECT_EQ(said, 1);
  ReportScan(*m, {{}, {}, {}, {}}, y.n);
  EXPECT_EQ(m->BadBlocksReadNotify(), 0);
  ExpectTableBlocks(m, y, {{}, {}, {}, {}});
  m->DeleteObj();
}

// A socket short of pairs fails with the partition's line; the host's
// answer 0 makes the power-up fail.
TEST_F(SpwtTest, ShortageAndTheHostsAnswer) {
  Layout y;
  y.free = 2;
  y.len1 = 4096 - 64 - 2;  // every pair of the table partition needed, one more on the free area
  for (int answer : {1, 0}) {
    host_.failAnswer = answer;
    BadBlockMgr* m = Make(Of(y), y);
    m->Initialize();
    ReportScan(*m, {{}, {700}, {500, 600}, {}}, y.n);
    host_.evtLog.clear();
    host_.failReports.clear();
    EXPECT_EQ(m->BadBlocksReadNotify() != 0, answer == 0);
    ASSERT_EQ(host_.failReports.size(), 1u);
    EXPECT_EQ(host_.failReports[0].dutMask, 1u << 2);
    EXPECT_EQ(host_.failReports[0].op, AlgorithmTypes::READ);
    EXPECT_NE(std::find(host_.evtLog.begin(), host_.evtLog.end(), "Not enough blocks in partition 1 on DUT2 \n"),
              host_.evtLog.end());
    m->DeleteObj();
  }
}

TEST_F(SpwtTest, RefusedSettingsAndGeometries) {
  struct Bad {
    Settings settings;
    Layout y;
    uint32_t mainWords, spareWords;
    const char* text;
  };
  Layout small;
  small.n = 2048;
  Layout huge;
  huge.n = 65536;
  const Bad cases[] = {
      {{}, small, 4096, 128, "SPWT:Table Partition Block Number"},  // the defaults need 3840 blocks
      {{{"SPWT:Free Block Numer", 4096}}, Layout(), 4096, 128, "SPWT:Free Block Numer"},
      {{{"SPWT:Free Block Numer", 5000}}, Layout(), 4096, 128, "SPWT:Free Block Numer"},
      {{{"SPWT:Free Block Numer", 514}}, Layout(), 4096, 128, "SPWT:Free Block Numer"},
      {{{"SPWT:Table Partition Start Block", 3881}}, Layout(), 4096, 128, "SPWT:Table Partition Start Block"},
      {{{"SPWT:Table Partition Start Block", 0xFFFFFFF9u}}, Layout(), 4096, 128, "SPWT:Table Partition Start Block"},
      {{{"SPWT:Table Partition Block Number", 4033}}, Layout(), 4096, 128, "SPWT:Table Partition Block Number"},
      {{{"SPWT:Data Partition Start Block", 4096}}, Layout(), 4096, 128, "SPWT:Data Partition Start Block"},
      {{}, Layout(), 2048, 64, "4096-byte main area"},
      {{}, Layout(), 4096, 64, "4096-byte main area"},
      {{}, huge, 4096, 128, "16-bit block numbers"},
  };
  for (const Bad& c : cases) {
    BadBlockMgr* m = Make(c.settings, c.y, c.mainWords, c.spareWords);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, 553u) << c.text;
    EXPECT_NE(std::string(e.msg).find(c.text), std::string::npos) << e.msg;
    m->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }
  // The last accepted values at the edges.
  Settings edge = {{"SPWT:Table Partition Start Block", 3880}, {"SPWT:Table Partition Block Number", 8}};
  BadBlockMgr* m = Make(edge);
  m->Initialize();
  m->DeleteObj();
}

// This module's device has 2048-byte pages: a whole job stops at
// Initialize with the scheme's text on every socket.
TEST(SpwtJob, RefusedOnThisDevice) {
  jobrig::Rig rig(sim::engines::kStandard);
  const Bytes img = jobrig::MakeImage(4, kId);
  sim::JobResult jr = mpfrig::RunScheme(rig, kId, {}, img);
  EXPECT_FALSE(jr.pass);
  ASSERT_FALSE(jr.steps.empty());
  EXPECT_TRUE(jr.steps[0].raised) << jobrig::Describe(jr);
  EXPECT_NE(jobrig::Describe(jr).find("4096-byte main area"), std::string::npos) << jobrig::Describe(jr);
  EXPECT_EQ(jr.steps.size(), 1u) << "the job went on: " << jobrig::Describe(jr);
}

}  // namespace
