// The frame members with Hamming codes or none: i.MX27, the NFC-Hamming image
// table, Xilinx, MPC8313, BCH24_45 and MECC. Their codes against a slow
// parity model written here from the code definitions, their table pages
// against pages the test builds itself, their checks on a fake host, and
// whole jobs on the simulated programmer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/bbt/TableSectorCodes.h"
#include "bbm/schemes/bbt/ecc/NfcHamming.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "nfc_frame_fixture.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"

namespace {

#define MPC8313_SMALL_PAGES_ONLY \
  "builds 512 + 16 byte table pages only: the module's 2048 + 64 byte device is refused at Initialize"
SCHEME_CONFORMANCE_WAIVER(0x123, scheme_examples::Promise::Outcome, MPC8313_SMALL_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x123, scheme_examples::Promise::ReadBack, MPC8313_SMALL_PAGES_ONLY);
SCHEME_CONFORMANCE_WAIVER(0x123, scheme_examples::Promise::NoStateLeak, MPC8313_SMALL_PAGES_ONLY);
#define IMAGE_TABLE_AT_DEVICE_END \
  "the table page comes from page 0 of the image's last device block, which a few-block example image lacks: " \
  "the table block, programmed first, stops the job with 552"
SCHEME_CONFORMANCE_WAIVER(0xAD, scheme_examples::Promise::Outcome, IMAGE_TABLE_AT_DEVICE_END);
SCHEME_CONFORMANCE_WAIVER(0xAD, scheme_examples::Promise::ReadBack, IMAGE_TABLE_AT_DEVICE_END);
SCHEME_CONFORMANCE_WAIVER(0xAD, scheme_examples::Promise::NoStateLeak, IMAGE_TABLE_AT_DEVICE_END);

// ---- the slow parity model ----

// Even parities of a run of bytes: e[k]/o[k] over the bytes whose index has
// bit k clear/set (of each byte's bit parity), c[n] the column parities, t
// the parity of every bit.
struct Sums {
  int e[9] = {}, o[9] = {}, c[6] = {}, t = 0;
};
Sums Model(const uint8_t* d, uint32_t n) {
  Sums s;
  static const std::vector<std::vector<int>> kCols = {{0, 2, 4, 6}, {1, 3, 5, 7}, {0, 1, 4, 5},
                                                      {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 5, 6, 7}};
  for (uint32_t i = 0; i < n; ++i) {
    int bit[8], p = 0;
    for (int b = 0; b < 8; ++b) p ^= bit[b] = (d[i] >> b) & 1;
    for (int k = 0; k < 9; ++k) ((i >> k) & 1 ? s.o[k] : s.e[k]) ^= p;
    for (int c = 0; c < 6; ++c)
      for (int b : kCols[c]) s.c[c] ^= bit[b];
    s.t ^= p;
  }
  return s;
}

// Bits listed from the highest down, each 'E'/'O'/'C' and its number.
uint8_t Byte(const Sums& s, const char* spec) {
  uint32_t v = 0;
  for (const char* p = spec; *p; p += 2) {
    const int k = p[1] - '0';
    v = v << 1 | uint32_t(p[0] == 'E' ? s.e[k] : p[0] == 'O' ? s.o[k] : s.c[k]);
  }
  return uint8_t(v);
}

std::vector<uint8_t> ModelNfc24(const uint8_t* d) {
  // Every bit starts at 1: the stored bits are complements of the even
  // parities. Bits 23..0: LP1 LP0 CP5..CP0 LP17..LP2.
  const Sums s = Model(d, 512);
  uint32_t lp[18];
  for (int k = 0; k < 9; ++k) lp[2 * k] = uint32_t(s.e[k]) ^ 1, lp[2 * k + 1] = uint32_t(s.o[k]) ^ 1;
  uint32_t v = 0;
  for (int n = 2; n < 18; ++n) v |= lp[n] << (n - 2);
  for (int n = 0; n < 6; ++n) v |= (uint32_t(s.c[n]) ^ 1) << (16 + n);
  v |= lp[0] << 22 | lp[1] << 23;
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}

std::vector<uint8_t> ModelNfc10(const uint8_t* d) {
  const Sums s = Model(d, 3);
  uint32_t v = (uint32_t(s.e[1]) ^ 1) | (uint32_t(s.o[1]) ^ 1) << 1 | (uint32_t(s.e[0]) ^ 1) << 8 |
               (uint32_t(s.o[0]) ^ 1) << 9;
  for (int n = 0; n < 6; ++n) v |= (uint32_t(s.c[n]) ^ 1) << (2 + n);
  return {uint8_t(v), uint8_t(v >> 8)};
}

std::vector<uint8_t> ModelXilinx(const uint8_t* d) {
  const Sums s = Model(d, 512);
  const uint8_t inv = s.t ? 0 : 0xFF;
  return {uint8_t(Byte(s, "E4E3E2E1E0C4C2C0") ^ inv), uint8_t(Byte(s, "O0C5C3C1E8E7E6E5") ^ inv),
          uint8_t(Byte(s, "O8O7O6O5O4O3O2O1") ^ inv)};
}

std::vector<uint8_t> ModelMpc8313(const uint8_t* d) {
  const Sums s = Model(d, 512);
  return {uint8_t(~Byte(s, "O3E3O2E2O1E1O0E0")), uint8_t(~Byte(s, "O7E7O6E6O5E5O4E4")),
          uint8_t(~Byte(s, "C5C4C3C2C1C0O8E8"))};
}

std::vector<uint8_t> ModelMecc(const uint8_t* d) {
  const Sums s = Model(d, 512);
  uint32_t wo = uint32_t(s.c[1] | s.c[3] << 1 | s.c[5] << 2), we = uint32_t(s.c[0] | s.c[2] << 1 | s.c[4] << 2);
  for (int k = 0; k < 9; ++k) wo |= uint32_t(s.o[k]) << (k + 3), we |= uint32_t(s.e[k]) << (k + 3);
  return {uint8_t(~(wo >> 8)), uint8_t(~wo), uint8_t(~(we >> 8)), uint8_t(~we)};
}

// The engines, through the table pages of their schemes where they are
// local to a scheme: the sector code as the scheme stores it.
std::vector<uint8_t> EngineNfc24(const uint8_t* d) {
  const uint32_t v = uint32_t(nfcham::make_ecc_512byte(d));
  EXPECT_EQ(v >> 24, 0u);
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}
std::vector<uint8_t> EngineNfc10(const uint8_t* d) {
  const uint32_t v = uint32_t(nfcham::make_ecc_3byte(d));
  EXPECT_EQ(v >> 10, 0u);
  return {uint8_t(v), uint8_t(v >> 8)};
}

std::vector<uint8_t> Sector(std::map<uint32_t, uint8_t> bytes, uint8_t fill = 0x00) {
  std::vector<uint8_t> d(512, fill);
  for (auto& b : bytes) d[b.first] = b.second;
  return d;
}

TEST(NfcHamming, CheckValues) {
  using V = std::vector<uint8_t>;
  const struct {
    V data;
    V code;
  } cases[] = {
      {Sector({}, 0xFF), {0xFF, 0xFF, 0xFF}},
      {Sector({}), {0xFF, 0xFF, 0xFF}},
      {Sector({{0, 0x01}}), {0xAA, 0xAA, 0xAA}},
      {Sector({{511, 0x80}}), {0x55, 0x55, 0x55}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EngineNfc24(c.data.data()), c.code);
    EXPECT_EQ(ModelNfc24(c.data.data()), c.code);
  }
  const struct {
    const char* s;
    V code;
  } spare[] = {{"abc", {0xC3, 0x00}}, {"Bbt", {0xAA, 0x01}}, {"1tb", {0x0C, 0x03}}, {"\xFF\xFF\xFF", {0xFF, 0x03}}};
  for (const auto& c : spare) {
    const auto* d = reinterpret_cast<const uint8_t*>(c.s);
    EXPECT_EQ(EngineNfc10(d), c.code) << c.s;
    EXPECT_EQ(ModelNfc10(d), c.code) << c.s;
  }
  int bits[9];
  nfcham::parity_code(char(0xB1), bits);
  EXPECT_EQ(std::vector<int>(bits, bits + 9), (std::vector<int>{1, 0, 0, 0, 1, 1, 0, 1, 0}));
}

// The sector codes of the Xilinx, MPC8313 and MECC schemes as their table
// pages carry them: sector 0 of a page whose stream is `data`.
std::vector<uint8_t> SchemeCode(uint32_t id, const std::vector<uint8_t>& data);

TEST(HammingForms, CheckValuesOfTheSchemes) {
  using V = std::vector<uint8_t>;
  const struct {
    V data;
    V xil, mpc, mecc;
  } cases[] = {
      {Sector({}, 0xFF), {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {Sector({}), {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {Sector({{0, 0x01}}), {0xFF, 0x0F, 0x00}, {0xAA, 0xAA, 0xAA}, {0xFF, 0xFF, 0xF0, 0x00}},
      {Sector({{511, 0x80}}), {0x00, 0xF0, 0xFF}, {0x55, 0x55, 0x55}, {0xF0, 0x00, 0xFF, 0xFF}},
      {Sector({{511, 0x01}}), {0x07, 0x80, 0xFF}, {0x55, 0x55, 0xA9}, {0xF0, 0x07, 0xFF, 0xF8}},
      {Sector({{0, 0x61}, {1, 0x62}, {2, 0x63}}), {0xF4, 0x4F, 0xFF}, {0xFC, 0xFF, 0xC3}, {0xFF, 0xF4, 0xFF, 0xF4}},
      {Sector({{1, 0xF3}}, 0xFF), {0xFE, 0xEF, 0xFF}, {0xFF, 0xFF, 0xF3}, {0xFF, 0xFE, 0xFF, 0xFE}},  // bad block 5
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModelXilinx(c.data.data()), c.xil);
    EXPECT_EQ(ModelMpc8313(c.data.data()), c.mpc);
    EXPECT_EQ(ModelMecc(c.data.data()), c.mecc);
    EXPECT_EQ(SchemeCode(0x121, c.data), c.xil);
    EXPECT_EQ(SchemeCode(0x123, c.data), c.mpc);
    EXPECT_EQ(SchemeCode(0xEA, c.data), c.mecc);
  }
}

TEST(HammingForms, RandomSectorsAgreeWithTheModel) {
  std::mt19937 rng(0x8313);
  for (int n = 0; n < 40; ++n) {
    std::vector<uint8_t> d(512);
    for (auto& b : d) b = n % 2 ? uint8_t(rng()) : 0xFF;
    if (n % 2 == 0)
      for (int k = 0; k < 1 + n % 5; ++k) d[rng() % 512] = uint8_t(rng());
    EXPECT_EQ(EngineNfc24(d.data()), ModelNfc24(d.data())) << n;
    EXPECT_EQ(EngineNfc10(d.data() + n), ModelNfc10(d.data() + n)) << n;
    EXPECT_EQ(SchemeCode(0x121, d), ModelXilinx(d.data())) << n;
    EXPECT_EQ(SchemeCode(0x123, d), ModelMpc8313(d.data())) << n;
    EXPECT_EQ(SchemeCode(0xEA, d), ModelMecc(d.data())) << n;
  }
}

// ---- the table pages each scheme's target expects, built here ----

struct Row {
  uint32_t pageBytes, sig;
  bool sigFF;  // 0xFF after the version
};
Row RowOf(uint32_t id) {
  switch (id) {
    case 0x121: return {2112, 2056, true};
    case 0x123: return {528, 523, false};
    case 0x130: return {2112, 2059, false};
    default: return {2112, 512, true};  // 0xAD, 0x10E, 0xEA
  }
}

uint32_t StreamAt(uint32_t id, uint32_t j) { return id == 0xEA ? j + 16 * (j / 512) : j; }

std::vector<uint8_t> TablePage(uint32_t id, const std::set<uint32_t>& bad, bool mirror,
                               const uint8_t* image = nullptr) {
  const Row r = RowOf(id);
  std::vector<uint8_t> p(r.pageBytes, 0xFF);
  if (image) {
    std::memcpy(p.data(), image, r.pageBytes);
    std::memset(p.data(), 0xFF, 523);
  }
  std::memcpy(&p[r.sig], mirror ? "1tbB" : "Bbt0", 4);
  p[r.sig + 4] = 0x01;
  for (uint32_t b : bad) p[StreamAt(id, b / 4)] &= uint8_t(~(3u << (2 * (b % 4))));
  auto put = [&](uint32_t at, const std::vector<uint8_t>& code) { std::memcpy(&p[at], code.data(), code.size()); };
  switch (id) {
    case 0xAD:
    case 0x10E:
      put(518, ModelNfc24(&p[0]));
      put(521, ModelNfc10(&p[512]));
      break;
    case 0x121:
      for (uint32_t k = 0; k < 4; ++k) put(2100 + 3 * k, ModelXilinx(&p[512 * k]));
      break;
    case 0x123: put(518, ModelMpc8313(&p[0])); break;
    case 0xEA:
      put(519, ModelMecc(&p[0]));
      put(1047, ModelMecc(&p[528]));
      break;
    default: break;
  }
  return p;
}

using nfcframe::Partitions;
using nfcframe::Settings;

bool HasBbtSetting(uint32_t id) { return id != 0xAD && id != 0x10E; }

// Partitions each scheme accepts on a device of n blocks.
Settings JobSettings(uint32_t id, uint32_t n) {
  const uint32_t top = id == 0x10E ? n - 5 : n - 1;
  Settings extra;
  if (HasBbtSetting(id)) extra["BBT Enabled"] = 0;
  return Partitions({{0, 9, 4}, {10, top, 2}}, extra);
}

class FakeRig {
 public:
  BadBlockMgr* Make(uint32_t id, const Settings& settings, uint32_t pageSize = 2048, uint32_t spare = 64,
                    uint32_t blocks = 1024) {
    return nfcframe::Make(host_, id, settings, pageSize, spare, blocks);
  }
  // Page 0 of `block` as the scheme hands it to the engine for DUT index s.
  std::vector<uint8_t> Page(BadBlockMgr& m, uint32_t block, uint32_t page, int s, std::vector<uint8_t> image,
                            BadBlockMgr::DATA_MODE_E* modeOut = nullptr) {
    ImagePageInfo w{};
    w.beg_data_p = image.data();
    w.end_data_p = image.data() + image.size() - 1;
    w.beg_addr = (block * 64u + page) * uint32_t(image.size());
    BadBlockMgr::DATA_MODE_E mode;
    uint8_t* data[4] = {};
    m.PageDataGet(block, page, mode, data, w);
    if (modeOut) *modeOut = mode;
    if (!data[s]) return {};
    return std::vector<uint8_t>(data[s], data[s] + image.size());
  }
  FakeHost host_;
  FakeHostScope scope_{host_};
};

std::vector<uint8_t> SchemeCode(uint32_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> code(id == 0xEA ? 4 : 3);
  if (id == 0x121) xilinx_bbt::Compute512_Xil(data.data(), code.data(), 0);
  if (id == 0x123) mpc8313_bbt::Compute512_MPC8313(data.data(), code.data(), 0);
  if (id == 0xEA) mecc_bbt::ComputeECC_V1(data.data(), code.data(), 0);
  return code;
}

TEST(NfcMembers, TablePagesOfEveryMember) {
  const struct {
    uint32_t id, page, spare, n;
    std::set<uint32_t> bad;
  } cases[] = {
      {0x10E, 2048, 64, 1024, {}},           {0x10E, 2048, 64, 2048, {0, 5, 1023, 2047}},
      {0xAD, 2048, 64, 1024, {3, 700}},      {0x121, 2048, 64, 1024, {}},
      {0x121, 2048, 64, 8192, {5, 2049, 8191}}, {0x123, 512, 16, 2048, {5, 2047}},
      {0x130, 2048, 64, 8192, {0, 8191}},    {0xEA, 2048, 64, 4096, {5, 2048, 4095}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " n " + std::to_string(c.n));
    FakeRig rig;
    const uint32_t bytes = c.page + c.spare;
    std::vector<uint8_t> image(bytes, 0x5A);
    if (c.id == 0xAD) {
      std::memcpy(image.data(), "Bbt0\x01\xFF", 6);
      rig.host_.image.assign(size_t(c.n) * 64 * bytes, 0xFF);
      std::memcpy(&rig.host_.image[size_t(c.n - 1) * 64 * bytes], image.data(), bytes);
    }
    BadBlockMgr* m = rig.Make(c.id, JobSettings(c.id, c.n), c.page, c.spare, c.n);
    m->Initialize();
    ReportScan(*m, {BlockList(c.bad.begin(), c.bad.end()), {}, {}, {}}, c.n);
    ASSERT_EQ(m->BadBlocksReadNotify(), 0);
    for (uint32_t block : {c.n - 1, c.n - 2}) {
      BadBlockMgr::DATA_MODE_E mode;
      const auto got = rig.Page(*m, block, 0, 0, image, &mode);
      if (c.id == 0xAD && block != c.n - 1) {  // the mirror is the image's
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(got, image);
        continue;
      }
      ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
      const bool mirror = block != c.n - 1;
      EXPECT_EQ(got, TablePage(c.id, c.bad, mirror, c.id == 0xAD ? image.data() : nullptr));
      EXPECT_EQ(rig.Page(*m, block, 0, 1, image), TablePage(c.id, {}, mirror, c.id == 0xAD ? image.data() : nullptr));
      // Pages 1..: nothing at all on the i.MX27 (no program operation), the
      // image's on the others.
      const auto p1 = rig.Page(*m, block, 1, 0, image);
      if (c.id == 0x10E) {
        EXPECT_TRUE(p1.empty());
        continue;
      }
      ASSERT_FALSE(p1.empty());
      EXPECT_EQ(p1[0], image[0]);
    }
    m->DeleteObj();
    EXPECT_EQ(rig.host_.LiveAllocs(), 0);
  }
}

TEST(NfcMembers, WorkedPagesOfTheParts) {
  // i.MX27 without bad blocks: FF FF FF AA 01 behind the main signature,
  // 0C 03 behind the mirror's.
  auto main = TablePage(0x10E, {}, false), mirror = TablePage(0x10E, {}, true);
  EXPECT_EQ(std::vector<uint8_t>(main.begin() + 512, main.begin() + 523),
            (std::vector<uint8_t>{0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x01}));
  EXPECT_EQ(mirror[521], 0x0C);
  EXPECT_EQ(mirror[522], 0x03);
  // BCH24_45: only the signature and the version.
  const auto bch = TablePage(0x130, {}, false);
  EXPECT_EQ(std::count(bch.begin(), bch.end(), 0xFF), 2112 - 5);
  const auto mecc = TablePage(0xEA, {2048}, false);
  EXPECT_EQ(mecc[528], 0xFC);
  for (uint32_t k = 523; k < 528; ++k) EXPECT_EQ(mecc[k], 0xFF) << k;
}

TEST(NfcMembers, RefusedSettingsGeometriesAndImages) {
  const struct {
    const char* what;
    uint32_t id;
    Settings settings;
    uint32_t code;
    const char* msg;
    uint32_t page = 2048, spare = 64, n = 1024;
  } cases[] = {
      {"i.MX27 partition reaching N - 4", 0x10E, Partitions({{0, 9, 4}, {10, 1020, 2}}), 553,
       "There are no enough blocks for BBTs."},
      {"i.MX27 no partition", 0x10E, Partitions({}), 553, "No partition in use."},
      {"i.MX27 length over size", 0x10E, Partitions({{0, 9, 11}, {10, 1019, 2}}), 553,
       "Partition length exceeds partition size."},
      {"i.MX27 beyond the stream", 0x10E, JobSettings(0x10E, 4096), 553, "Device of 4096 blocks", 2048, 64, 4096},
      {"MECC beyond the stream", 0xEA, JobSettings(0xEA, 8192), 553, "Device of 8192 blocks", 2048, 64, 8192},
      {"MPC8313 on a 2 KB page", 0x123, JobSettings(0x123, 1024), 553, "Page size 2048 + 64 is not supported."},
      {"Xilinx on a small page", 0x121, JobSettings(0x121, 1024), 553, "Page size 512 + 16", 512, 16},
      {"image table page without signature", 0xAD, JobSettings(0xAD, 1024), 552,
       "Bbt0 Signature not found in image.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    if (c.id == 0xAD) {
      // The signature at 512 only, as a frame member's page has it.
      rig.host_.image.assign(size_t(c.n) * 64 * 2112, 0xFF);
      std::memcpy(&rig.host_.image[size_t(c.n - 1) * 64 * 2112 + 512], "Bbt0\x01\xFF", 6);
    }
    BadBlockMgr* m = rig.Make(c.id, c.settings, c.page, c.spare, c.n);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_NE(std::string(e.msg).find(c.msg), std::string::npos) << e.msg;
    m->DeleteObj();
  }
}

TEST(NfcMembers, MembersWithoutReadBackScanTheFactoryMarks) {
  for (uint32_t id : {0x121u, 0x123u, 0x130u}) {
    FakeRig rig;
    BadBlockMgr* m = id == 0x123 ? rig.Make(id, JobSettings(id, 1024), 512, 16) : rig.Make(id, JobSettings(id, 1024));
    m->Initialize();
    EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT) << id;
    EXPECT_EQ(m->BB_TableGetNumPages(), 0) << id;
    // Both copies, selected, are programmed before the image.
    EXPECT_EQ(m->GetNumBlocksPreProg(), 2) << id;
    m->DeleteObj();
  }
  for (uint32_t id : {0xADu, 0x10Eu, 0xEAu}) {
    FakeRig rig;
    BadBlockMgr* m = rig.Make(id, JobSettings(id, 1024));
    m->Initialize();
    EXPECT_EQ(m->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE) << id;
    EXPECT_EQ(m->GetNumBlocksPreProg(), id == 0xAD ? 1 : 2) << id;
    m->DeleteObj();
  }
}

std::vector<uint16_t> AsWords(const std::vector<uint8_t>& page) { return std::vector<uint16_t>(page.begin(), page.end()); }

TEST(NfcMembers, Imx27ReadBackTakesTheMirrorWhereNoMainCopyCameFirst) {
  // DUT 0 reads the page at index `at` of the last four blocks.
  const auto blank = AsWords(std::vector<uint8_t>(2112, 0xFF));
  const struct {
    const char* what;
    std::map<int, bool> pages;  // index -> mirror?
    bool found;
    int stopsAt;  // the index that answers 0 (4: none before the end)
  } cases[] = {
      {"main only", {{3, false}}, true, 3},
      {"mirror only", {{2, true}}, true, 2},
      {"mirror below main", {{1, true}, {2, false}}, true, 1},
      {"neither", {}, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRig rig;
    BadBlockMgr* m = rig.Make(0x10E, JobSettings(0x10E, 1024));
    m->Initialize();
    rig.scope_.SetActiveDuts(1);
    m->BB_InitialHandleBBMark();
    int stop = 4;
    for (int i = 0; i < 4; ++i) {
      std::vector<uint16_t> page = blank;
      auto it = c.pages.find(i);
      if (it != c.pages.end()) page = AsWords(TablePage(0x10E, {7, 100}, it->second));
      uint16_t* pages[4] = {page.data(), nullptr, nullptr, nullptr};
      if (m->BB_TableAnalyzeResult(i, pages) == 0) {
        stop = i;
        break;
      }
    }
    EXPECT_EQ(stop, c.stopsAt);
    std::vector<uint8_t> t(1024, 0);
    ASSERT_EQ(m->BB_GetBadBlockInfo(t.data()), c.found ? 1 : 0);
    if (c.found) {
      EXPECT_EQ(t[7], 1);
      EXPECT_EQ(t[100], 1);
      EXPECT_EQ(std::count(t.begin(), t.end(), 0), 1022);
    }
    m->DeleteObj();
  }
}

TEST(NfcMembers, Imx27TableBlocksInTheReservedTail) {
  FakeRig rig;
  BadBlockMgr* m = rig.Make(0x10E, JobSettings(0x10E, 1024));
  m->Initialize();
  for (uint32_t b = 1020; b < 1024; ++b) EXPECT_EQ(rig.host_.BlockEnabled(1, b), b >= 1022) << b;
  // DUT 0 clean; 1: the main copy's block bad; 2: three of four bad; 3: a
  // bad block in partition 1.
  ReportScan(*m, {{}, {1023}, {1021, 1022, 1023}, {2}});
  EXPECT_EQ(m->BadBlocksReadNotify(), 0);
  ASSERT_EQ(rig.host_.failReports.size(), 1u);
  EXPECT_EQ(rig.host_.failReports[0].dutMask, 4);
  EXPECT_EQ(rig.host_.failReports[0].address, 3u);
  EXPECT_EQ(rig.host_.failReports[0].data, 0x5555u);
  uint32_t main[4], mirror[4], two[4];
  m->BlockNumTranslate(1023, main);
  m->BlockNumTranslate(1022, mirror);
  m->BlockNumTranslate(2, two);
  EXPECT_EQ(main[0], 1023u);
  EXPECT_EQ(mirror[0], 1022u);
  EXPECT_EQ(main[1], 1022u);
  EXPECT_EQ(mirror[1], 1021u);
  EXPECT_EQ(main[2], 1020u);
  EXPECT_EQ(two[3], 3u);
  uint32_t phys[4];
  EXPECT_EQ(m->GetPreProgBlock(0, phys), 1023u);
  EXPECT_EQ(phys[1], 1022u);
  EXPECT_EQ(m->GetPreProgBlock(1, phys), 1022u);
  EXPECT_EQ(phys[1], 1021u);
  m->DeleteObj();
}

TEST(NfcMembers, Imx27OnA16BitBus) {
  // P = 256: stream 0..255, signature at 256; the byte pairs exchanged
  // before both codes, which are stored as computed at 262..266.
  auto expected = [](const std::set<uint32_t>& bad, bool mirror) {
    std::vector<uint8_t> p(2112, 0xFF);
    std::memcpy(&p[256], mirror ? "1tbB" : "Bbt0", 4);
    p[260] = 0x01;
    for (uint32_t b : bad) p[b / 4] &= uint8_t(~(3u << (2 * (b % 4))));
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
    const auto e = ModelNfc24(&p[0]), sp = ModelNfc10(&p[256]);
    std::memcpy(&p[262], e.data(), 3);
    std::memcpy(&p[265], sp.data(), 2);
    return p;
  };
  FakeRig rig;
  BadBlockMgr* m = nfcframe::Make(rig.host_, 0x10E, JobSettings(0x10E, 1024), 1024, 32, 1024, 16);
  m->Initialize();
  ReportScan(*m, {{6, 1001}, {}, {}, {}});
  ASSERT_EQ(m->BadBlocksReadNotify(), 0);
  const std::vector<uint8_t> image(2112, 0x5A);
  EXPECT_EQ(rig.Page(*m, 1023, 0, 0, image), expected({6, 1001}, false));
  EXPECT_EQ(rig.Page(*m, 1022, 0, 1, image), expected({}, true));
  m->DeleteObj();
}

TEST(NfcMembers, ImageTableSchemeSelectsItsTableBlockAndDataFromEachStart) {
  // Partition 2's data at its first two blocks; the table block is
  // selected even where that data does not reach it, so no job leaves a
  // device without its table.
  FakeRig rig;
  BadBlockMgr* m = rig.Make(0xAD, JobSettings(0xAD, 1024));
  m->Initialize();
  for (uint32_t b : {0u, 3u, 10u, 11u, 1023u}) EXPECT_TRUE(rig.host_.BlockEnabled(1, b)) << b;
  for (uint32_t b : {4u, 12u, 1021u, 1022u}) EXPECT_FALSE(rig.host_.BlockEnabled(1, b)) << b;
  // The table block on the table partition's highest good block.
  ReportScan(*m, {{1023}, {1022, 1023}, {}, {}});
  ASSERT_EQ(m->BadBlocksReadNotify(), 0);
  uint32_t phys[4];
  m->BlockNumTranslate(1023, phys);
  EXPECT_EQ(phys[0], 1022u);
  EXPECT_EQ(phys[1], 1021u);
  EXPECT_EQ(phys[2], 1023u);
  m->DeleteObj();
}

// ---- whole jobs ----

using namespace skiprig;

constexpr uint32_t kN = 1024;
constexpr uint32_t kFirst = 1008;
constexpr uint32_t kWindow = kN - kFirst;

struct Part {
  uint32_t start, end, length;
};
std::vector<Part> JobParts(uint32_t id) {
  if (id == 0x10E) return {{1008, 1013, 4}, {1014, 1019, 3}};  // the last four blocks stay free
  return {{1008, 1013, 4}, {1014, 1023, 3}};
}

void SetJob(Rig& rig, uint32_t id) {
  rig.Scheme(int(id));
  const auto parts = JobParts(id);
  for (uint32_t n = 1; n <= 16; ++n) {
    const std::string k = "QMP Partition " + std::to_string(n);
    const bool used = n <= parts.size();
    rig.Set(k + " Start", used ? long(parts[n - 1].start) : -1L);
    rig.Set(k + " End", used ? long(parts[n - 1].end) : -1L);
    rig.Set(k + " Length", used ? long(parts[n - 1].length) : 0L);
  }
  if (HasBbtSetting(id)) rig.Set("BBT Enabled", 0);
  rig.Set("Disable Zephyr-Feed", 1);
}

Placement JobPlacement(const std::set<uint32_t>& bad, uint32_t id) {
  Placement pl;
  const auto parts = JobParts(id);
  auto skip = [&](const Part& p) {
    for (uint32_t i = 0, b = p.start; i < p.length; ++i, ++b) {
      while (bad.count(b)) ++b;
      pl[b] = p.start + i - kFirst;
    }
  };
  auto down = [&](std::vector<uint32_t> logical, uint32_t top) {
    uint32_t p = top;
    for (uint32_t l : logical) {
      while (bad.count(p)) --p;
      pl[p--] = l - kFirst;
    }
  };
  skip(parts[0]);
  if (id == 0x10E) {
    skip(parts[1]);
    down({1023, 1022}, 1023);
  } else if (id == 0xAD) {
    down({1023}, 1023);
    for (uint32_t i = 0; i < parts[1].length; ++i) pl[parts[1].start + i] = parts[1].start + i - kFirst;
  } else {
    // Data block 1021 on its own block when good; the main copy and the
    // mirror on the highest good blocks down that it leaves; 1021 on a bad
    // block after them.
    const bool kept = !bad.count(1021);
    if (kept) pl[1021] = 1021 - kFirst;
    uint32_t p = 1023;
    for (uint32_t l : {1023u, 1022u, 1021u}) {
      if (l == 1021 && kept) break;
      while (bad.count(p) || (kept && p == 1021)) --p;
      pl[p--] = l - kFirst;
    }
  }
  return pl;
}

// The image-table scheme's own table page is checked on the fake host: the
// simulated host serves pre-programmed blocks from the image only when the
// job's window starts at block 0.
class NfcMemberJobs : public ::testing::TestWithParam<uint32_t> {};

TEST_P(NfcMemberJobs, EverySocketCarriesItsOwnTables) {
  const uint32_t id = GetParam();
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig, id);
  // Socket 1 clean; 2: bad in partition 1 and on the main copy's block; 3:
  // the mirror's block and a block outside; 4: partition 1's start and a
  // table-area block.
  rig.FactoryBad(2, {1009, 1023});
  rig.FactoryBad(3, {5, 1022});
  rig.FactoryBad(4, {1008, 1021});
  auto img = MakeImage(kWindow, id);
  uint8_t* tableImage = &img[size_t(1023 - kFirst) * kPages * kPage];
  if (id == 0xAD) std::memcpy(tableImage, "Bbt0\x01\xFF", 6);
  rig.Image(img);
  // The host's file holds the window's blocks at their own offsets.
  rig.Host().ImageBaseSet(uint64_t(kFirst) * kBlock);
  rig.Host().SetJobInfo(18, std::to_string(uint64_t(kFirst + kWindow) * kBlock));
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const auto& bad = rig.Bad(s);
    Expectation e{&img, JobPlacement(bad, id), bad, {}};
    const auto main = TablePage(id, bad, false, id == 0xAD ? tableImage : nullptr), mirror = TablePage(id, bad, true);
    e.pages[{1023 - kFirst, 0}] = main.data();
    if (id != 0xAD) e.pages[{1022 - kFirst, 0}] = mirror.data();
    if (id == 0x10E) {
      for (uint32_t p = 1; p < kPages; ++p) {
        e.pages[{1023 - kFirst, p}] = nullptr;
        e.pages[{1022 - kFirst, p}] = nullptr;
      }
      // No program operation for the copies' pages 1..: fewer than the data
      // blocks' pages and one page 1.. of each copy.
      EXPECT_LT(rig.Socket(s).Counters().pagePrograms, (4u + 3u) * kPages + 2u * (kPages - 1));
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
  }
  // The next power-up: tables read back where the scheme reads them, the
  // factory marks scanned where it does not.
  rig.Set("bad block detection", 2);
  jr = RunWindow(rig, VerifyJob(), kFirst, kWindow);
  EXPECT_TRUE(jr.pass) << Describe(jr);
}

INSTANTIATE_TEST_SUITE_P(Schemes, NfcMemberJobs, ::testing::Values(0x10Eu, 0x121u, 0x130u, 0xEAu),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           char b[16];
                           std::snprintf(b, sizeof b, "Id%X", i.param);
                           return std::string(b);
                         });

TEST(NfcMemberJob, ImageTablePageWithoutSignatureProgramsNothing) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig, 0xAD);
  const auto img = MakeImage(kWindow, 0xAD);
  rig.Image(img);
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  EXPECT_FALSE(jr.pass);
  for (int s = 1; s <= 4; ++s) {
    std::vector<uint8_t> page(kPage);
    for (uint32_t b = kFirst; b < kN; ++b) {
      rig.Socket(s).PageGet(b, 0, page.data());
      EXPECT_EQ(std::count(page.begin(), page.end(), 0xFF), long(kPage)) << s << " " << b;
    }
  }
}

TEST(NfcMemberJob, Mpc8313IsRefusedOnTheDevice) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  SetJob(rig, 0x123);
  rig.Image(MakeImage(kWindow, 0x123));
  sim::JobResult jr = RunWindow(rig, FullJob(), kFirst, kWindow);
  EXPECT_FALSE(jr.pass);
  EXPECT_NE(Describe(jr).find("553"), std::string::npos) << Describe(jr);
}

}  // namespace

