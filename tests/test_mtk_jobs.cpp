// Whole MediaTek jobs on the simulated programmer with four sockets: every
// page the job leaves is checked against the image and the pages the test
// rebuilds itself from the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mtk_ref.h"
#include "test_stdnand_program_rig.h"

namespace {

using namespace jobrig;
using Bytes = std::vector<uint8_t>;

struct Part {
  long start, size, code, flag, maxBlocks = 0;
};

class MtkJob : public ::testing::Test {
 protected:
  void Start(int id, const std::vector<Part>& parts, const std::map<std::string, long>& extra,
             const std::map<int, std::set<uint32_t>>& bad, const char* flagName) {
    rig_ = std::make_unique<Rig>(sim::engines::kAccelerated);
    rig_->Start();
    rig_->Scheme(id);
    rig_->Set("Disable Zephyr-Feed", 1);
    for (int i = 0; i < 16; ++i) {
      const Part p = i < int(parts.size()) ? parts[i] : Part{-1, 0, 1, 0};
      const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
      rig_->Set(n + "Start", p.start);
      rig_->Set(n + "Size", p.size);
      rig_->Set(n + "CodeFlag", p.code);
      rig_->Set(n + flagName, p.flag);
      if (id == 0x9D) rig_->Set(n + "Max blocks", p.maxBlocks);
    }
    for (auto& e : extra) rig_->Set(e.first, e.second);
    for (auto& b : bad)
      for (uint32_t blk : b.second) rig_->Socket(b.first).FactoryBadSet(blk);
    bad_ = bad;
  }
  void Image(uint32_t blocks, uint32_t tableAt, const std::vector<uint32_t>& table) {
    img_ = MakeImage(blocks, 0x63);
    for (size_t i = 0; i < table.size(); ++i)
      for (int k = 0; k < 4; ++k) img_[size_t(tableAt) * kBlock + 4 * i + k] = uint8_t(table[i] >> (8 * k));
    rig_->Image(img_);
  }
  void Run(uint32_t blocks) {
    using S = sim::Step;
    sim::JobSpec spec;
    spec.steps = {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
    spec.windowStartBlock = 0;
    spec.windowBlocks = blocks;
    const sim::JobResult r = sim::RunJob(rig_->Prog(), spec);
    ASSERT_TRUE(r.pass) << Describe(r);
  }
  Bytes PageOf(int socket, uint32_t block, uint32_t page) {
    Bytes b(kPage);
    rig_->Socket(socket).PageGet(block, page, b.data());
    return b;
  }
  Bytes Img(uint32_t block, uint32_t page) const {
    const uint8_t* p = ImagePage(img_, block, page);
    return Bytes(p, p + kPage);
  }
  std::vector<uint32_t> Bad(int socket) const {
    auto it = bad_.find(socket);
    return it == bad_.end() ? std::vector<uint32_t>() : std::vector<uint32_t>(it->second.begin(), it->second.end());
  }

  std::unique_ptr<Rig> rig_;
  Bytes img_;
  std::map<int, std::set<uint32_t>> bad_;
};

void Le32(Bytes& p, size_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[at + b] = uint8_t(v >> (8 * b));
}

// Boot 0-1, a partition at 2 (its last page the partition table), a
// block-table partition at 4 (3 blocks), the file system at 8: two regions,
// three image blocks, pattern blocks 11 and 12, the table in block 13.
// Bad blocks in a code partition, at both region starts and inside them.
TEST_F(MtkJob, FileTransFormatDevices) {
  const std::vector<Part> parts = {{0, 2, 1, 0}, {2, 2, 1, 0}, {4, 3, 1, 1}, {8, 512, 0, 3}};
  const std::vector<uint32_t> table = {0, 1, 400};
  Start(0x63, parts, {}, {{2, {3}}, {3, {8, 265}}, {4, {264, 10}}}, "MFlag");
  Image(14, 13, table);
  Run(14);
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const mtkref::Expect want(Bad(s), 8, 2, table);
    auto phys = [&](uint32_t l) { return want.map[l]; };
    std::set<uint32_t> used;
    for (uint32_t l = 0; l < 13; ++l) {
      if (l == 7) continue;  // the gap before the file system stays unprogrammed
      ASSERT_NE(phys(l), 0xFFFFFFFFu) << l;
      used.insert(phys(l));
      for (uint32_t p = 0; p < kPages; ++p) {
        Bytes w = Img(l, p);
        if (l == 0 && p == 0) {
          for (int chunk = 0; chunk < 8; ++chunk)
            for (uint32_t k = 1; k <= 6; ++k) {
              const uint32_t v = k < 2 ? phys(k) : 0;
              w[64 * chunk + 50 + 2 * (k - 1)] = uint8_t(v);
              w[64 * chunk + 51 + 2 * (k - 1)] = uint8_t(v >> 8);
            }
          mtkref::Layout1(w, 2048, true, false, 0);
        } else if (l == 2 && p == kPages - 1) {
          for (uint32_t k = 1; k <= 10; ++k) {
            Le32(w, 16 * (k - 1) + 8, k < 3 ? phys(uint32_t(parts[k].start)) : 0);
            if (k == 2) std::memcpy(&w[16 * (k - 1) + 12], "ENFB", 4);
          }
          w[160] = 2, w[161] = 0;
          mtkref::Layout1(w, 2048, true, false, 0);
        } else if (l == 4 && p == 0) {
          for (uint32_t e = 0; e < 3; ++e) Le32(w, 4 * e, phys(5 + e));
          mtkref::Layout1(w, 2048, true, false, 0);
        } else if ((l == 11 || l == 12) && p == 0) {
          const uint32_t c = want.badIn[l - 11] + 12;
          Le32(w, 64, c);
          Le32(w, 320, c);
          mtkref::Layout1(w, 2048, true, true, c);
        }
        ASSERT_EQ(PageOf(s, phys(l), p), w) << "logical " << l << " page " << p;
      }
    }
    // Nothing else written: the blocks past the layout stay erased.
    const std::vector<uint32_t> bad = Bad(s);
    for (uint32_t b = 0; b < 40; ++b) {
      if (used.count(b) || std::count(bad.begin(), bad.end(), b)) continue;
      EXPECT_TRUE(rig_->Socket(s).PageErased(b, 0)) << b;
    }
  }
  // Socket 3: region 0's pattern block moved past its bad start.
  EXPECT_EQ(PageOf(3, 9, 0)[64], 13);
}

// "MTK NAND FDM 4.5" with the FOTA super block and spare layout 2: boot block
// 0, the super block partition at 1, a block-table partition at 2 (2 blocks
// in an extent of 4, tagged ENFB), a partition at 4 tagged RESB and placed
// after that extent, the file system at 20 with two image blocks (pattern
// block image block 22, table in 23). Bad blocks on the skip path, inside
// the extent, and at and after the region start.
TEST_F(MtkJob, FdmSuperBlockExtentsAndLayout2Devices) {
  const std::vector<Part> parts = {{0, 1, 1, 0}, {1, 1, 1, 0}, {2, 2, 1, 1, 4}, {4, 1, 1, 2}, {20, 256, 0, 0, 2}};
  const std::vector<uint32_t> table = {0, 1};
  Start(0x9D, parts, {{"Version", 2}, {"Feature set", 0}}, {{2, {1}}, {3, {3, 21}}, {4, {5, 20}}}, "MRFlag");
  Image(24, 23, table);
  Run(24);
  auto code = [](Bytes& w) { mtkref::Layout2(w, 2048, true, false, 2); };
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const std::vector<uint32_t> bad = Bad(s);
    auto good = [&](uint32_t p) {
      while (std::count(bad.begin(), bad.end(), p)) ++p;
      return p;
    };
    // The code area: skip from block 0 up to the extent's partition, then
    // its extent, then the next partition from the extent's end.
    mtkref::Expect want(bad, 20, 1, table);
    auto& m = want.map;
    m[0] = good(0);
    m[1] = good(m[0] + 1);
    m[2] = good(m[1] + 1);
    m[3] = good(m[2] + 1);
    m[4] = good(m[2] + 4);
    std::set<uint32_t> used;
    for (uint32_t l : {0u, 1u, 2u, 3u, 4u, 20u, 21u, 22u}) {
      used.insert(m[l]);
      for (uint32_t p = 0; p < kPages; ++p) {
        Bytes w = Img(l, p);
        if (l == 0 && p == 0) {
          // Boot table: partition 0 is one block, so every entry is 0.
          for (int chunk = 0; chunk < 8; ++chunk) std::fill(w.begin() + 64 * chunk + 50, w.begin() + 64 * chunk + 62, 0);
          code(w);
        } else if (l == 1 && p == 0) {
          std::memcpy(w.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);  // the image's spare kept
        } else if (l == 1 && p == 1) {
          Le32(w, 4, 2);
          for (uint32_t k = 2; k < 16; ++k) {
            const size_t at = k < 12 ? 8 + 12 * (k - 2) : 144 + 12 * (k - 12);
            Le32(w, at, k == 2 ? m[2] : k == 3 ? m[4] : 0);
            Le32(w, at + 4, k == 2 ? m[3] : k == 3 ? m[4] : 0);
            Le32(w, at + 8, k == 2 ? m[2] + 3 : k == 3 ? m[4] : 0);
          }
          std::fill(w.begin() + 128, w.begin() + 144, 0xFF);
          std::fill(w.begin() + 192, w.begin() + 268, 0);
          uint32_t sum = 0;
          for (size_t q = 0; q < 268; q += 4) sum += w[q] | w[q + 1] << 8 | w[q + 2] << 16 | uint32_t(w[q + 3]) << 24;
          Le32(w, 268, sum);
          code(w);
        } else if (l == 1 && p == 2) {
          for (uint32_t k = 2; k <= 11; ++k) Le32(w, 16 * (k - 2) + 8, k == 2 ? m[2] : k == 3 ? m[4] : 0);
          std::memcpy(&w[12], "ENFB", 4);
          std::memcpy(&w[16 + 12], "RESB", 4);
          Le32(w, 160, 2);
          code(w);
        } else if (l == 2 && p == 0) {
          Le32(w, 0, m[3]);
          Le32(w, 4, m[4]);
          code(w);
        } else if (l == 22 && p == 0) {
          Le32(w, 64, want.badIn[0] + 12);
          Le32(w, 320, want.badIn[0] + 12);
          mtkref::Layout2(w, 2048, true, true, 2);
        }
        ASSERT_EQ(PageOf(s, m[l], p), w) << "logical " << l << " page " << p;
      }
    }
    for (uint32_t b = 0; b < 40; ++b) {
      if (used.count(b) || std::count(bad.begin(), bad.end(), b)) continue;
      EXPECT_TRUE(rig_->Socket(s).PageErased(b, 0)) << b;
    }
  }
  // The extent: socket 2's partition at 4 starts 4 blocks after its
  // block-table partition, on block 7.
  EXPECT_EQ(PageOf(2, 7, 0), Img(4, 0));
}

}  // namespace
