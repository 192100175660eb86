// "MTK WCT/SE2/CS5 Style" and its V306 revision: a whole FMD 4 job on the
// simulated programmer with every page checked against bytes the test
// builds, the FMD 5 placement (block list, regions, reserve entries) and its
// rebuilt pages at scheme level, and the jobs and images that must fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "flashfx_fixture.h"
#include "mtk_ref.h"
#include "examples/images/example_images.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

SCHEME_CONFORMANCE_WAIVER(0xB2, scheme_examples::Promise::ReadBack,
                          "the boot, FOTA, block-table and pattern pages carry each socket's block values and "
                          "new spare bytes in place of the image's");
SCHEME_CONFORMANCE_WAIVER(0xB9, scheme_examples::Promise::ReadBack,
                          "the boot, FOTA, block-table and pattern pages carry each socket's block values and "
                          "new spare bytes in place of the image's");

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWct = 0xB2, kV306 = 0xB9;

void Le32(Bytes& p, size_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[at + b] = uint8_t(v >> (8 * b));
}
uint32_t Get32(const Bytes& p, size_t at) {
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

struct Part {
  uint32_t start, size, attr, maxBlks;
};

// The example job's layout (examples/schemes/0xb2.settings): boot 0-1, FOTA
// block 2, code 3, block-table partition 4-5; file system from image block 6
// (two blocks, pattern block 8) on physical 10-265; map table at block 9
// page 1, its pattern page before it.
const std::vector<Part> kFmd4Parts = {{0, 2, 0, 0}, {2, 1, 0, 0}, {3, 1, 2, 0}, {4, 2, 1, 0}};
constexpr uint32_t kFsL = 6, kFsP = 10;
using example_images::mtkwct::kTableBlock;
using example_images::mtkwct::PutFmd4Table;

std::map<std::string, long> Fmd4Settings(uint32_t pageBytes, uint32_t pages) {
  return {{"FMD Version", 0x400},
          {"Feature set", 2},
          {"Map Table Offset", long(kTableBlock * pages * pageBytes + pageBytes)},
          {"FielSystem Start Block", kFsL},
          {"FielSystem Start Physical Block", kFsP},
          {"FileSystem Physical number of Blocks", 256},
          {"Max Partitions", 4}};
}

// The test's own FMD 4 placement: skip from 0 over the code area, the
// region's pattern block its first good block, data after it.
std::vector<uint32_t> Fmd4Map(const std::set<uint32_t>& bad) {
  std::vector<uint32_t> map(1024, 0xFFFFFFFFu);
  uint32_t p = 0;
  for (uint32_t l = 0; l < kFsL; ++l, ++p) {
    while (bad.count(p)) ++p;
    map[l] = p;
  }
  p = kFsP;
  while (bad.count(p)) ++p;
  map[kFsL + 2] = p++;
  for (uint32_t l = kFsL; l < kFsL + 2; ++l, ++p) {
    while (bad.count(p)) ++p;
    map[l] = p;
  }
  return map;
}

class WctJob : public ::testing::TestWithParam<std::pair<int, int>> {};

// Four sockets: bad blocks in a code partition, at the region start and
// inside the region. Every page of every placed block is compared.
TEST_P(WctJob, Fmd4Format2Devices) {
  using namespace jobrig;
  const int id = GetParam().first, ecc = GetParam().second;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(id);
  rig.Set("Disable Zephyr-Feed", 1);
  rig.Set("ECC Version", ecc);
  for (auto& s : Fmd4Settings(kPage, kPages)) rig.Set(s.first, s.second);
  for (size_t i = 0; i < kFmd4Parts.size(); ++i) {
    const std::string n = "MTK Partition " + std::to_string(i) + " ";
    rig.Set(n + "Start", kFmd4Parts[i].start);
    rig.Set(n + "Size", kFmd4Parts[i].size);
    rig.Set(n + "Attribute", kFmd4Parts[i].attr);
    rig.Set(n + "Max Blks", kFmd4Parts[i].maxBlks);
  }
  const std::map<int, std::set<uint32_t>> bad = {{2, {3}}, {3, {10, 12}}, {4, {1, 11, 200}}};
  for (auto& b : bad)
    for (uint32_t blk : b.second) rig.Socket(b.first).FactoryBadSet(blk);
  Bytes img = MakeImage(10, 0xB2);
  PutFmd4Table(img, kPage, kPages);
  rig.Image(img);
  sim::JobSpec spec;
  using S = sim::Step;
  spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
  spec.windowBlocks = 10;
  const sim::JobResult r = sim::RunJob(rig.Prog(), spec);
  ASSERT_TRUE(r.pass) << Describe(r);

  auto spare = [&](Bytes& w, bool fs, uint32_t word) {
    if (ecc == 2)
      mtkref::Layout2(w, 2048, true, fs, 4);
    else
      mtkref::Layout1(w, 2048, true, fs, word, 4);
  };
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const std::set<uint32_t> sb = bad.count(s) ? bad.at(s) : std::set<uint32_t>();
    const std::vector<uint32_t> map = Fmd4Map(sb);
    std::set<uint32_t> used;
    for (uint32_t l = 0; l <= kFsL + 2; ++l) {
      used.insert(map[l]);
      for (uint32_t p = 0; p < kPages; ++p) {
        const uint8_t* ip = ImagePage(img, l == kFsL + 2 && p == 0 ? kTableBlock : l, p);
        Bytes w(ip, ip + kPage);
        if (l == 0 && p == 0) {
          // Boot page: only logical 1 lies before partition 1.
          for (int piece = 0; piece < 8; ++piece)
            for (int k = 0; k < 6; ++k) {
              const uint32_t v = k == 0 ? map[1] : 0;
              w[64 * piece + 50 + 2 * k] = uint8_t(v);
              w[64 * piece + 51 + 2 * k] = uint8_t(v >> 8);
            }
          spare(w, false, 0);
        } else if (l == 2 && p == 0) {
          std::memcpy(w.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        } else if (l == 2 && p == 1) {
          // Space page: two code partitions from index 2.
          Le32(w, 4, 2);
          for (int j = 0; j < 14; ++j) {
            const size_t at = j < 10 ? 8 + 12 * j : 144 + 12 * (j - 10);
            const uint32_t i = uint32_t(j + 2);
            const bool used = i < 4;
            const uint32_t first = used ? map[kFmd4Parts[i].start] : 0;
            const uint32_t last = used ? map[kFmd4Parts[i].start + kFmd4Parts[i].size - 1] : 0;
            Le32(w, at, first), Le32(w, at + 4, last), Le32(w, at + 8, last);
          }
          std::fill(w.begin() + 128, w.begin() + 144, 0xFF);
          std::fill(w.begin() + 192, w.begin() + 268, 0);
          uint32_t sum = 0;
          for (int k = 0; k < 67; ++k) sum += Get32(w, 4 * k);
          Le32(w, 268, sum);
          spare(w, false, 0);
        } else if (l == 2 && p == 2) {
          for (uint32_t i = 2; i <= 11; ++i) Le32(w, 16 * (i - 2) + 8, i < 4 ? map[kFmd4Parts[i].start] : 0);
          std::memcpy(&w[12], "RESB", 4);
          std::memcpy(&w[16 + 12], "ENFB", 4);
          Le32(w, 160, 2);
          spare(w, false, 0);
        } else if (l == 4 && p == 0) {
          Le32(w, 0, map[5]);
          Le32(w, 4, 0xFFFFFFFFu);  // one past the partition
          spare(w, false, 0);
        } else if (l == kFsL + 2 && p == 0) {
          const uint32_t c = uint32_t(std::count_if(sb.begin(), sb.end(), [](uint32_t b) { return b >= kFsP; })) + 12;
          Le32(w, 64, c);
          Le32(w, 320, c);
          spare(w, true, c);
        }
        Bytes got(kPage);
        rig.Socket(s).PageGet(map[l], p, got.data());
        ASSERT_EQ(got, w) << "logical " << l << " page " << p;
      }
    }
    // The map table block and everything past the layout stay erased.
    for (uint32_t b = 0; b < 300; ++b)
      if (!used.count(b) && !sb.count(b)) {
        ASSERT_TRUE(rig.Socket(s).PageErased(b, 0)) << b;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, WctJob,
                         ::testing::Values(std::make_pair(int(kWct), 1), std::make_pair(int(kV306), 2)));

// ---- FMD 5, format 1, at scheme level -----------------------------------------
//
// Pages of 2048 + 64, 4 pages a block. Partitions: boot 0, the ex-header
// partition 1-2 (ex-header blocks 1 and 2, the 128 bytes across pages 0 and
// 1), FOTA block 3, code 4, a block-table partition 5-6 (its table from page
// 1), then the file system at 8: one region (header block 8, map block 9,
// data 10-12). The block list sits in block 13.
class Fmd5 : public SchemeRig {
 public:
  std::vector<Part> parts_ = {{0, 1, 0, 0}, {1, 2, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {5, 2, 0x21, 0}, {8, 5, 4, 0}};
  static constexpr uint32_t kExAddr = 2048 - 64, kListBlock = 13;
  // Region entries: data 20 (group 0), 21 (1), 22 (0); reserve from 6:
  // 30 (0), 31 (1), 32 (0), 33 (1), 34 (0), 35 (0).
  std::vector<uint32_t> entries_ = {20 << 8, 21 << 8 | 1, 22 << 8, 0, 0, 0,
                                    30 << 8, 31 << 8 | 1, 32 << 8, 33 << 8 | 1, 34 << 8, 35 << 8};
  uint32_t tableSize_ = 64;
  std::map<std::string, uint32_t> extra_;  // settings over the layout's

  size_t BlockBytes() const { return size_t(g_.pages) * PageBytes(); }
  void Start(uint32_t id, uint32_t extraAttr1 = 0) {
    g_ = Geometry();
    g_.pages = 4;
    host_.settings["FMD Version"] = 0x500;
    host_.settings["ECC Version"] = 1;
    host_.settings["Feature set"] = 1;
    // The block list is read as a main-area stream: block 13 page 0.
    host_.settings["Map Table Offset"] = uint32_t(kListBlock * g_.pages * g_.mainBytes);
    host_.settings["Ex-Header Block"] = 1 | 2 << 16;
    host_.settings["Ex-Header Addr"] = kExAddr;
    host_.settings["Max Partitions"] = uint32_t(parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i) {
      const std::string n = "MTK Partition " + std::to_string(i) + " ";
      host_.settings[n + "Start"] = parts_[i].start;
      host_.settings[n + "Size"] = parts_[i].size;
      host_.settings[n + "Attribute"] = parts_[i].attr | (i == 1 ? extraAttr1 : 0);
      host_.settings[n + "Max Blks"] = parts_[i].maxBlks;
    }
    for (auto& e : extra_) host_.settings[e.first] = e.second;
    ImageWith(14);
    // Region header at block 8: H0 1, 2 groups, 12 entries, 3 data
    // blocks, reserve from 6, mapping table of tableSize_ bytes.
    const uint32_t h[8] = {1, 2, uint32_t(entries_.size()), 3, 0, 6, 0, tableSize_};
    Bytes hdr(48 + 4 * entries_.size());
    for (int k = 0; k < 8; ++k) Le32(hdr, 4 * k, h[k]);
    for (size_t e = 0; e < entries_.size(); ++e) Le32(hdr, 48 + 4 * e, entries_[e]);
    std::copy(hdr.begin(), hdr.end(), image_.begin() + 8 * BlockBytes());
    // Block list: 0, 1, 2, ... 19 (word 0 at T is not an entry).
    for (uint32_t i = 0; i < 20; ++i) {
      Bytes w(4);
      Le32(w, 0, i);
      std::copy(w.begin(), w.end(), image_.begin() + kListBlock * BlockBytes() + 4 + 4 * i);
    }
    host_.image = image_;
    Build(id, g_);
  }
  // The example job's FMD 4 settings and image on geometry g.
  void Fmd4Job(const Geometry& g) {
    g_ = g;
    host_.settings.clear();
    for (auto& s : Fmd4Settings(PageBytes(), g_.pages)) host_.settings[s.first] = uint32_t(s.second);
    for (size_t i = 0; i < kFmd4Parts.size(); ++i) {
      const std::string n = "MTK Partition " + std::to_string(i) + " ";
      host_.settings[n + "Start"] = kFmd4Parts[i].start;
      host_.settings[n + "Size"] = kFmd4Parts[i].size;
      host_.settings[n + "Attribute"] = kFmd4Parts[i].attr;
    }
    ImageWith(10);
    PutFmd4Table(image_, PageBytes(), g_.pages);
  }
  Bytes ImgPage(uint32_t block, uint32_t page) const {
    const size_t at = (size_t(block) * g_.pages + page) * PageBytes();
    return Bytes(image_.begin() + at, image_.begin() + at + PageBytes());
  }
  Bytes Got(uint32_t block, uint32_t page, int dut) {
    const uint8_t* p = Page(block, page, dut);
    return p ? Bytes(p, p + PageBytes()) : Bytes();
  }
  // The test's list placement: partition 0 skip-mapped; then list entries
  // (entry i = block i) from after partition 0's last block, five left free
  // before partition 3, bad entries passed over.
  struct Want {
    std::vector<uint32_t> phys = std::vector<uint32_t>(1024, 0xFFFFFFFFu), index = phys;
  };
  Want Place(const std::set<uint32_t>& bad, bool rotate1 = false) const {
    Want w;
    uint32_t p = 0;
    while (bad.count(p)) ++p;
    w.phys[0] = p;
    uint32_t k = p + 1;
    for (uint32_t i = 1; i < 5; ++i) {
      if (i == 3) k += 5;
      for (uint32_t a = parts_[i].start; a < parts_[i].start + parts_[i].size; ++a) {
        while (bad.count(k)) ++k;
        w.phys[a] = k, w.index[a] = k, ++k;
      }
    }
    if (rotate1) std::swap(w.phys[1], w.phys[2]), std::swap(w.index[1], w.index[2]);
    return w;
  }
};

TEST_F(Fmd5, PlacesCodeAndRegionBlocks) {
  Start(kWct);
  // Header block deselected, the map block selected.
  EXPECT_FALSE(host_.BlockEnabled(1, 8));
  EXPECT_TRUE(host_.BlockEnabled(1, 9));
  const PerDut bad = {{}, {2, 21}, {5, 20, 30, 35}, {14, 22, 32}};
  ASSERT_EQ(PowerUp(bad), 0);
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE(d);
    const std::set<uint32_t> sb(bad[d].begin(), bad[d].end());
    const Want w = Place(sb);
    for (uint32_t l = 0; l < 8; ++l)
      if (w.phys[l] != 0xFFFFFFFFu) {
        EXPECT_EQ(Phys(l, d), w.phys[l]) << l;
      }
  }
  // Data blocks: a bad one takes the next reserve entry of its group.
  EXPECT_EQ(Phys(10, 0), 20u);
  EXPECT_EQ(Phys(11, 0), 21u);
  EXPECT_EQ(Phys(12, 0), 22u);
  EXPECT_EQ(Phys(11, 1), 31u);
  EXPECT_EQ(Phys(10, 2), 32u);  // 30 is bad too: the next of group 0
  EXPECT_EQ(Phys(12, 3), 30u);
  // Map block: the top good group-0 entry above the reserve cursor.
  EXPECT_EQ(Phys(9, 0), 35u);
  EXPECT_EQ(Phys(9, 2), 34u);
  EXPECT_EQ(Phys(9, 3), 35u);
}

TEST_F(Fmd5, RebuildsTablePagesWithListIndices) {
  Start(kWct);
  const PerDut bad = {{}, {2, 21}, {5, 20, 30}, {}};
  ASSERT_EQ(PowerUp(bad), 0);
  for (int d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    const Want w = Place(std::set<uint32_t>(bad[d].begin(), bad[d].end()));
    // The ex-header: block 1's 128 bytes at main 1984 of page 0 on, with
    // the list indices of blocks 1, 2 at 32, 40 and of block 2 at 108.
    Bytes ex(128);
    const Bytes p0 = ImgPage(1, 0), p1 = ImgPage(1, 1);
    std::copy(p0.begin() + kExAddr, p0.begin() + 2048, ex.begin());
    std::copy(p1.begin(), p1.begin() + 64, ex.begin() + 64);
    Le32(ex, 32, w.index[1]), Le32(ex, 40, w.index[2]), Le32(ex, 108, w.index[2]);
    for (uint32_t block : {1u, 2u}) {
      Bytes a = ImgPage(block, 0), b = ImgPage(block, 1);
      std::copy(ex.begin(), ex.begin() + 64, a.begin() + kExAddr);
      std::copy(ex.begin() + 64, ex.end(), b.begin());
      mtkref::Layout1(a, 2048, true, false, 0, 4);
      mtkref::Layout1(b, 2048, true, false, 0, 4);
      EXPECT_EQ(Got(block, 0, d), a) << block;
      EXPECT_EQ(Got(block, 1, d), b) << block;
      EXPECT_EQ(Got(block, 2, d), ImgPage(block, 2));
    }
    // Boot page: bytes 24-27 of each piece XOR the ex-header's words.
    uint32_t x = 0;
    for (int k = 0; k < 32; ++k) x ^= Get32(ex, 4 * k);
    Bytes boot = ImgPage(0, 0);
    for (int piece = 0; piece < 8; ++piece) {
      Le32(boot, 64 * piece + 24, Get32(boot, 64 * piece + 24) ^ x);
      std::fill(boot.begin() + 64 * piece + 50, boot.begin() + 64 * piece + 62, 0);
    }
    mtkref::Layout1(boot, 2048, true, false, 0, 4);
    EXPECT_EQ(Got(0, 0, d), boot);
    // List page (block 3 page 2): the first entry 0, indices 3 and 4 with
    // values, partition 4 tagged; count 3.
    Bytes list = ImgPage(3, 2);
    for (uint32_t i = 2; i <= 11; ++i) Le32(list, 16 * (i - 2) + 8, i == 3 || i == 4 ? w.index[parts_[i].start] : 0);
    std::memcpy(&list[2 * 16 + 12], "ENFB", 4);
    Le32(list, 160, 3);
    mtkref::Layout1(list, 2048, true, false, 0, 4);
    EXPECT_EQ(Got(3, 2, d), list);
    // Space page: records of indices 3 and 4, count 2.
    const Bytes space = Got(3, 1, d);
    EXPECT_EQ(Get32(space, 4), 2u);
    EXPECT_EQ(Get32(space, 8), w.index[4]);
    EXPECT_EQ(Get32(space, 20), w.index[5]);
    EXPECT_EQ(Get32(space, 24), w.index[6]);
    EXPECT_EQ(Get32(space, 32), 0u);
    // Block table from page 1: one entry, then 0xFFFFFFFF past the partition.
    EXPECT_EQ(Got(5, 0, d), ImgPage(5, 0));
    const Bytes table = Got(5, 1, d);
    EXPECT_EQ(Get32(table, 0), w.index[6]);
    EXPECT_EQ(Get32(table, 4), 0xFFFFFFFFu);
  }
  // Mapping table (map block 9, page 0): socket 1's data block 1 took
  // reserve entry 7: slot 3 at byte 2, next slot 4 for group 1 at 50.
  Bytes mt = ImgPage(9, 0);
  mt[2] = 3, mt[3] = 0, mt[50] = 4, mt[51] = 0;
  mtkref::Layout1(mt, 2048, true, true, 0, 4);
  // FMD 5: no file-system word; it keeps the image's bytes.
  const Bytes img = ImgPage(9, 0);
  std::copy(img.begin() + 2048 + 4, img.begin() + 2048 + 8, mt.begin() + 2048 + 4);
  EXPECT_EQ(Got(9, 0, 1), mt);
  // Socket 2: 20 and its first replacement 30 bad: two records for block 0.
  const Bytes mt2 = Got(9, 0, 2);
  EXPECT_EQ(mt2[0], 4);  // entry 8 of group 0: slot 8 / 2
  EXPECT_EQ(mt2[48], 5);
  EXPECT_EQ(Got(9, 1, 1), ImgPage(9, 1));  // past the table's 64 bytes
}

TEST_F(Fmd5, V306RotatesAndKeepsEachExHeaderBlock) {
  // Partition 1 rotated; a U-image at 3 before a B-image at 4.
  parts_[3].attr = 0x10;
  parts_[4].attr = 0x81;
  ose_sim::debug_clear();
  Start(kV306, 0x40);
  ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  const Want w = Place({}, true);
  EXPECT_EQ(Phys(1, 0), w.phys[1]);
  EXPECT_EQ(Phys(2, 0), w.phys[2]);
  EXPECT_EQ(Phys(1, 0), 2u);
  EXPECT_EQ(Phys(2, 0), 1u);
  // Block 2's ex-header pages carry its own image bytes, patched.
  Bytes b = ImgPage(2, 1);
  Le32(b, 108 - 64, w.index[2]);
  mtkref::Layout1(b, 2048, true, false, 0, 4);
  EXPECT_EQ(Got(2, 1, 0), b);
  // List page: limit 4 (B-image last), count 3 - 1 for the U-image; entry 3 as the image.
  const Bytes list = Got(3, 2, 0), img = ImgPage(3, 2);
  EXPECT_EQ(Get32(list, 160), 1u);
  EXPECT_TRUE(std::equal(list.begin() + 16, list.begin() + 32, img.begin() + 16));
  EXPECT_EQ(Get32(list, 2 * 16 + 8), 0u);
  EXPECT_EQ(std::string(list.begin() + 44, list.begin() + 48), "ENFB");
  // Space page: count 0, the U-image's record zero, the slot U then B.
  const Bytes space = Got(3, 1, 0);
  EXPECT_EQ(Get32(space, 4), 0u);
  EXPECT_EQ(Get32(space, 8), 0u);
  EXPECT_EQ(Get32(space, 128), w.index[4]);
  EXPECT_EQ(Get32(space, 132), w.index[4]);
  EXPECT_EQ(Get32(space, 136), w.index[5]);
  EXPECT_EQ(Get32(space, 140), w.index[6]);
  Phys(7, 0);  // no place: no line either
  // The revision writes nothing to the debug port: only the base's lines.
  const std::string text = ose_sim::debug_text();
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_EQ(text.substr(at, 11), "BadBlockMgr") << text.substr(at, nl - at);
}

TEST_F(Fmd5, SocketsWithoutReserveFail) {
  Start(kWct);
  // Socket 1: all group-0 entries above the cursor bad; socket 2: every
  // reserve entry of group 1 used up.
  ASSERT_EQ(PowerUp({{}, {34, 35, 32}, {21, 31, 33}, {}}), 0);
  EXPECT_TRUE(Failed(1));
  EXPECT_TRUE(Failed(2));
  EXPECT_FALSE(Failed(0) || Failed(3));
  EXPECT_TRUE(Logged("Found too many bad blocks on DUT3, Can not allocate FS remap block \n"));
}

TEST_F(Fmd5, UnmappedBlocksGetNoData) {
  Start(kWct);
  ASSERT_EQ(PowerUp({{}, {}, {}, {}}), 0);
  // Block 7 (after the code partitions, before the file system) has no place:
  // the debug line names it for socket index 0 only.
  ose_sim::debug_clear();
  EXPECT_EQ(Phys(7, 0), 1023u);
  EXPECT_EQ(ose_sim::debug_text(), "unused 7 blk has called\n");
  const HostError e = RaisedBy([&] { Page(7, 0, 0); });
  EXPECT_EQ(e.code, 40u);
}

// ---- jobs and images that must fail at Initialize ------------------------------

TEST_F(Fmd5, BadJobsAndImagesFailAtInitialize) {
  struct BadCase {
    const char* what;
    void (*edit)(Fmd5&);
    uint32_t id;
    const char* msg;  // null: any text
  };
  const std::vector<BadCase> cases = {
      {"no Max Partitions", [](Fmd5& f) { f.parts_.clear(); }, kWct, "Image Error: Number of Partitions set to 0."},
      {"start past the device", [](Fmd5& f) { f.parts_[3].start = 1025; }, kWct, "Partition Address exceeds device size."},
      {"overlap", [](Fmd5& f) { f.parts_[3].start = 3; }, kWct, nullptr},
      {"U-image not last", [](Fmd5& f) { f.parts_[3].attr = 0x10; }, kWct, "U-Image is not the last code image"},
      {"V306 U-image without B-image", [](Fmd5& f) { f.parts_[3].attr = 0x10; }, kV306,
       "U-Image is not the last code image"},
      {"V306 B-image not last", [](Fmd5& f) { f.parts_[3].attr = 0x80; }, kV306, "B-Image is not the last code image"},
      {"odd mapping table size", [](Fmd5& f) { f.tableSize_ = 63; }, kWct, nullptr},
      {"mapping table under 16", [](Fmd5& f) { f.tableSize_ = 8; }, kWct, nullptr},
      {"entry past the device", [](Fmd5& f) { f.entries_[2] = 2000 << 8; }, kWct, nullptr},
      {"group beyond the table", [](Fmd5& f) { f.entries_[2] = 22 << 8 | 9; }, kWct, nullptr},
      {"too few code partitions", [](Fmd5& f) { f.parts_ = {{0, 1, 0, 0}, {1, 2, 0, 0}, {8, 5, 4, 0}}; }, kWct,
       nullptr},
      {"Max Partitions 17", [](Fmd5& f) { f.extra_["Max Partitions"] = 17; }, kWct, nullptr},
      {"ex-header past the block", [](Fmd5& f) { f.extra_["Ex-Header Addr"] = 4 * 2048 - 100; }, kWct, nullptr},
      {"format 1 with FMD 4", [](Fmd5& f) { f.extra_["FMD Version"] = 0x400; }, kWct, nullptr},
      // FMD 4 maps no code block in format 0: refused before the devices are
      // erased, not at block 0's turn.
      {"V306 format 0 with FMD 4",
       [](Fmd5& f) {
         f.extra_["FMD Version"] = 0x400;
         f.extra_["Feature set"] = 0;
       },
       kV306, "Format 0 places no code block with FMD 4 (FMD Version 0x400)"},
      {"format 0 with FMD 4",
       [](Fmd5& f) {
         f.extra_["FMD Version"] = 0x400;
         f.extra_["Feature set"] = 0;
       },
       kWct, "Format 0 places no code block with FMD 4 (FMD Version 0x400)"},
  };
  const std::vector<Part> keepParts = parts_;
  const std::vector<uint32_t> keepEntries = entries_;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    parts_ = keepParts, entries_ = keepEntries, tableSize_ = 64, extra_.clear();
    host_.settings.clear();
    c.edit(*this);
    const HostError e = RaisedBy([&] { Start(c.id); });
    EXPECT_EQ(e.code, 553u);
    if (c.msg) {
      EXPECT_EQ(std::string(e.msg), c.msg);
    }
  }
}

// FMD 4 faults: an oversized file system, a table that does not ascend.
TEST_F(Fmd5, Fmd4ImageFaults) {
  for (int c = 0; c < 2; ++c) {
    Fmd4Job(Geometry());
    const size_t t = kTableBlock * g_.pages * PageBytes() + PageBytes();
    if (c == 0) image_[t + 1] = 1;      // 258 blocks in one region of 244
    if (c == 1) image_[t + 8] = 0;      // values 0, 0
    host_.image = image_;
    HostError e = RaisedBy([&] { Build(kWct, g_); });
    EXPECT_EQ(e.code, 553u) << c;
  }
}

// FMD 4 sockets: code pushed onto the file system's physical start, or more
// bad blocks in the file-system area than its regions spare.
TEST_F(Fmd5, Fmd4SocketsThatCannotTakeTheLayoutFail) {
  Fmd4Job(Geometry());
  host_.image = image_;
  g_.badMax = 250;
  Build(kWct, g_);
  BlockList many;
  for (uint32_t b = 20; b < 263; ++b) many.push_back(b);
  ASSERT_EQ(PowerUp({{}, {1, 2, 3, 4, 5}, many, {}}), 0);
  EXPECT_TRUE(Logged("FS Image start after 10, on DUT3, currently 10 \n"));
  EXPECT_TRUE(Failed(1));
  EXPECT_TRUE(Logged("Found too many bad blocks in FS area: 243, on DUT2, max allowed is 242 \n"));
  EXPECT_TRUE(Failed(2));
  EXPECT_FALSE(Failed(0) || Failed(3));
}

// x16 pages: fields read from the image and written to the pages lie in the
// pair-exchanged view; the spare is computed there and exchanged back.
TEST_F(Fmd5, X16PagesAreBuiltInThePairSwappedView) {
  Fmd4Job(X16());
  auto swap = [](Bytes& b, size_t from, size_t n) {
    for (size_t i = from; i < from + n; i += 2) std::swap(b[i], b[i + 1]);
  };
  swap(image_, kTableBlock * g_.pages * PageBytes() + PageBytes(), 12);
  host_.image = image_;
  Build(kWct, g_);
  ASSERT_EQ(PowerUp({{}, {3}, {10}, {}}), 0);
  for (int d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    const std::vector<uint32_t> map = Fmd4Map(d == 1 ? std::set<uint32_t>{3} : d == 2 ? std::set<uint32_t>{10} : std::set<uint32_t>{});
    Bytes boot = ImgPage(0, 0);
    swap(boot, 0, boot.size());
    for (int piece = 0; piece < 8; ++piece) {
      std::fill(boot.begin() + 64 * piece + 50, boot.begin() + 64 * piece + 62, 0);
      boot[64 * piece + 50] = uint8_t(map[1]);
    }
    mtkref::Layout1(boot, 2048, true, false, 0, 4);
    swap(boot, 0, boot.size());
    EXPECT_EQ(Got(0, 0, d), boot);
    Bytes table = ImgPage(4, 0);
    swap(table, 0, table.size());
    Le32(table, 0, map[5]);
    Le32(table, 4, 0xFFFFFFFFu);
    mtkref::Layout1(table, 2048, true, false, 0, 4);
    swap(table, 0, table.size());
    EXPECT_EQ(Got(4, 0, d), table);
    Bytes pattern = ImgPage(kTableBlock, 0);
    swap(pattern, 0, pattern.size());
    const uint32_t c = d == 2 ? 13 : 12;
    Le32(pattern, 64, c);
    Le32(pattern, 320, c);
    mtkref::Layout1(pattern, 2048, true, true, c, 4);
    swap(pattern, 0, pattern.size());
    EXPECT_EQ(Got(kFsL + 2, 0, d), pattern);
    EXPECT_EQ(Phys(kFsL, d), map[kFsL]);
  }
}

// A whole FMD 5 format-1 job on four sockets: bad blocks on block-list
// entries, on data blocks, on their first reserve entry and on the map
// block's first choice. The block list sits in the header block's page 1.
TEST(WctFmd5Job, FourSockets) {
  using namespace jobrig;
  const std::vector<Part> parts = {{0, 1, 0, 0}, {1, 2, 0, 0}, {3, 1, 0, 0}, {4, 1, 0, 0}, {5, 2, 0x21, 0}, {8, 5, 4, 0}};
  const std::vector<uint32_t> entries = {20 << 8, 21 << 8 | 1, 22 << 8, 0, 0, 0,
                                         30 << 8, 31 << 8 | 1, 32 << 8, 33 << 8 | 1, 34 << 8, 35 << 8};
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(kWct);
  rig.Set("Disable Zephyr-Feed", 1);
  rig.Set("FMD Version", 0x500);
  rig.Set("ECC Version", 1);
  rig.Set("Feature set", 1);
  rig.Set("Map Table Offset", long((8 * kPages + 1) * kDevMainBytes));
  rig.Set("Ex-Header Block", 1 | 2 << 16);
  rig.Set("Ex-Header Addr", 1984);
  rig.Set("Max Partitions", long(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "MTK Partition " + std::to_string(i) + " ";
    rig.Set(n + "Start", parts[i].start);
    rig.Set(n + "Size", parts[i].size);
    rig.Set(n + "Attribute", parts[i].attr);
    rig.Set(n + "Max Blks", parts[i].maxBlks);
  }
  const std::map<int, std::set<uint32_t>> bad = {{2, {2, 21}}, {3, {20, 30}}, {4, {35, 5}}};
  for (auto& b : bad)
    for (uint32_t blk : b.second) rig.Socket(b.first).FactoryBadSet(blk);
  Bytes img = MakeImage(13, 0xB9);
  Bytes hdr(48 + 4 * entries.size());
  const uint32_t h[8] = {1, 2, uint32_t(entries.size()), 3, 0, 6, 0, 64};
  for (int k = 0; k < 8; ++k) Le32(hdr, 4 * k, h[k]);
  for (size_t e = 0; e < entries.size(); ++e) Le32(hdr, 48 + 4 * e, entries[e]);
  std::copy(hdr.begin(), hdr.end(), img.begin() + 8 * kBlock);
  for (uint32_t i = 0; i < 20; ++i) Le32(img, 8 * kBlock + kPage + 4 + 4 * i, i);  // block list: entry i = block i
  rig.Image(img);
  sim::JobSpec spec;
  using S = sim::Step;
  spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
  spec.windowBlocks = 13;
  const sim::JobResult r = sim::RunJob(rig.Prog(), spec);
  ASSERT_TRUE(r.pass) << Describe(r);

  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const std::set<uint32_t> sb = bad.count(s) ? bad.at(s) : std::set<uint32_t>();
    // Code: partition 0 skip-mapped, then list entries from after its
    // block, five left free before partition 3, bad entries passed over.
    std::map<uint32_t, uint32_t> phys;
    uint32_t p = 0;
    while (sb.count(p)) ++p;
    phys[0] = p;
    uint32_t k = p + 1;
    for (uint32_t i = 1; i < 5; ++i) {
      if (i == 3) k += 5;
      for (uint32_t a = parts[i].start; a < parts[i].start + parts[i].size; ++a) {
        while (sb.count(k)) ++k;
        phys[a] = k++;
      }
    }
    // Region: data on its entry, a bad one on the next reserve entry of
    // its group; the slots noted for the mapping table.
    uint32_t reserve[2] = {6, 6};
    std::map<uint32_t, uint32_t> slot, next;  // table byte -> value
    for (uint32_t e = 0; e < 3; ++e) {
      const uint32_t g = entries[e] & 0xFF;
      uint32_t x = entries[e] >> 8;
      while (sb.count(x)) {
        while ((entries[reserve[g]] & 0xFF) != g) ++reserve[g];
        x = entries[reserve[g]] >> 8;
        slot[2 * e] = reserve[g] / 2;
        next[48 + 2 * g] = reserve[g] / 2 + 1;
        ++reserve[g];
      }
      phys[10 + e] = x;
    }
    uint32_t idx = uint32_t(entries.size()) - 1;
    while ((entries[idx] & 0xFF) != 0 || sb.count(entries[idx] >> 8)) --idx;
    phys[9] = entries[idx] >> 8;
    for (auto& lp : phys) {
      const uint32_t l = lp.first;
      for (uint32_t pg = 0; pg < kPages; ++pg) {
        Bytes got(kPage);
        rig.Socket(s).PageGet(lp.second, pg, got.data());
        const uint8_t* ip = ImagePage(img, l, pg);
        Bytes w(ip, ip + kPage);
        const bool rebuilt = (l == 0 && pg == 0) || ((l == 1 || l == 2) && pg <= 1) || (l == 3 && pg <= 2) ||
                             (l == 5 && pg == 1);
        if (l == 9 && pg == 0) {
          // Mapping table: the slots and next slots, then the file-system
          // spare (FMD 5: no file-system word).
          for (auto& f : slot) w[f.first] = uint8_t(f.second), w[f.first + 1] = 0;
          for (auto& f : next) w[f.first] = uint8_t(f.second), w[f.first + 1] = 0;
          const Bytes keep(w.begin() + 2048 + 4, w.begin() + 2048 + 8);
          mtkref::Layout1(w, 2048, true, true, 0, 4);
          std::copy(keep.begin(), keep.end(), w.begin() + 2048 + 4);
        } else if (l == 5 && pg == 1) {
          Le32(w, 0, phys[6]);  // block-list index = physical block here
          Le32(w, 4, 0xFFFFFFFFu);
          mtkref::Layout1(w, 2048, true, false, 0, 4);
        } else if (rebuilt) {
          continue;  // their bytes are checked at scheme level
        }
        ASSERT_EQ(got, w) << "logical " << l << " page " << pg;
      }
    }
  }
}


}  // namespace
