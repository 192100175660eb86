// "Voicemate2" (0x33) and its layout 1.27 (0x41): regions held at their
// ends, file pairs and runs, language regions with their pairs, the
// management page and the per-socket address tables. Jobs run in-process on
// a fake host with devices of 2048 and 4096 blocks; the expected blocks,
// management pages and tables come from this file's own decoder of the
// layout tables, never from the scheme.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/schemes/rba/Voicemate2Regions.h"
#include "bbm_scan.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

namespace {

// These are the sizes at which the parts in front of the language regions still fit. For 0x33 the
// part from 513 to d - 1525 needs one block, so d is at least 2038. For 0x41 the first region
// starts at d - 398 L, which must not fall below 449: 2041 blocks for four regions and 2439 for
// five.
#define VM2_DEVICE_TOO_SMALL "the layout needs 2038 (0x33) or 449 + 398 L (0x41) blocks: the module's 1024-block device is refused at Initialize with 553"
SCHEME_CONFORMANCE_WAIVER(0x33, scheme_examples::Promise::Outcome, VM2_DEVICE_TOO_SMALL);
SCHEME_CONFORMANCE_WAIVER(0x33, scheme_examples::Promise::ReadBack, VM2_DEVICE_TOO_SMALL);
SCHEME_CONFORMANCE_WAIVER(0x33, scheme_examples::Promise::NoStateLeak, VM2_DEVICE_TOO_SMALL);
SCHEME_CONFORMANCE_WAIVER(0x41, scheme_examples::Promise::Outcome, VM2_DEVICE_TOO_SMALL);
SCHEME_CONFORMANCE_WAIVER(0x41, scheme_examples::Promise::ReadBack, VM2_DEVICE_TOO_SMALL);
SCHEME_CONFORMANCE_WAIVER(0x41, scheme_examples::Promise::NoStateLeak, VM2_DEVICE_TOO_SMALL);

using Bytes = std::vector<uint8_t>;
using Bad = std::set<uint32_t>;
// Larger than any 32-bit block number, so it cannot be mistaken for a block.
constexpr uint64_t kNone = ~uint64_t(0);

// ---- the code, from its definition ------------------------------------------------

uint32_t RefEcc(const uint8_t* d, uint32_t n) {
  // Serves two lengths: 128 bytes need 7 bits for the byte's place and 4 bytes need 2. Every set
  // bit flips one half of each pair, from bit 16 up for its place in the byte and from bit 0 up
  // for the byte's place. In the word 00 00 41 00 bits 0 and 6 are set: bit 16 and the byte's own
  // pairs are flipped twice and cancel, bits 18 to 21 stay, which gives 0x3C0000.
  const uint32_t lineBits = n > 4 ? 7 : 2;
  uint32_t code = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < 8; ++k) {
      if (!(d[i] >> k & 1u)) continue;
      for (uint32_t j = 0; j < 3; ++j) code ^= 1u << (16 + 2 * j + (k >> j & 1u));
      for (uint32_t j = 0; j < lineBits; ++j) code ^= 1u << (2 * j + (i >> j & 1u));
    }
  return code;
}

TEST(Voicemate2Ecc, FixedVectorsAndReference) {
  uint8_t half[128] = {'a', 'b', 'c'};
  EXPECT_EQ(Voicemate2Ecc(half, 128), 0x0F0003u);
  EXPECT_EQ(RefEcc(half, 128), 0x0F0003u);
  const uint8_t word[4] = {0x00, 0x00, 0x41, 0x00};
  EXPECT_EQ(Voicemate2Ecc(word, 4), 0x3C0000u);
  EXPECT_EQ(RefEcc(word, 4), 0x3C0000u);
  std::memset(half, 0, sizeof half);
  EXPECT_EQ(Voicemate2Ecc(half, 128), 0u);
  // With all bits set, each code bit is flipped by half of them, 512 of 1024 or 16 of 32. That is
  // an even number, so the code is 0, the same as for zeros.
  std::memset(half, 0xFF, sizeof half);
  EXPECT_EQ(Voicemate2Ecc(half, 128), 0u);
  EXPECT_EQ(Voicemate2Regions::tools_calculate_ecc(half, 4), 0u);
  std::mt19937 rng(7);
  for (int t = 0; t < 300; ++t) {
    uint8_t d[128];
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng());
    // Every third round has a single set bit, which tests one place in the code at a time. The
    // comma keeps both actions under the if.
    if (t % 3 == 0) std::memset(d, 0, 128), d[rng() % 128] = static_cast<uint8_t>(1u << (rng() % 8));
    ASSERT_EQ(Voicemate2Ecc(d, 128), RefEcc(d, 128)) << t;
    ASSERT_EQ(Voicemate2Ecc(d, 4), RefEcc(d, 4)) << t;
  }
}

// ---- the layouts, from their tables ------------------------------------------------

struct Geo {
  // Two block sizes must be kept apart: B() counts main and spare bytes and gives offsets in the
  // image, U() counts main bytes alone and is the unit of the addresses in tables and management
  // page. With 4 pages of 2048 + 64 bytes they are 8448 and 8192.
  uint32_t dev, ppb, main, spare;
  uint32_t Page() const { return main + spare; }
  uint32_t B() const { return ppb * Page(); }
  uint32_t U() const { return ppb * main; }
};

// The test's own decoder for one socket. The constructor first places the file blocks and language
// pairs and then fills the map of all logical blocks, which Phys, NoData, Mgmt and Tables build
// on. It keeps a pointer to the bad block set, so the set must outlive it and must not change.
struct RefLayout {
  uint32_t id;
  uint32_t d;
  uint32_t langs;
  const Bad* bad;
  uint32_t file[10] = {};  // 0x33: P_0 .. P_6, T; 0x41: G, P_0 .. P_6, Q1, Q2
  uint32_t pa[5] = {}, pb[5] = {};

  // Blocks past the device's end are in no bad list and count as good, so the searches below
  // always end. The constructor turns results past the end into kNone.
  bool Good(uint64_t b) const { return !bad->count(static_cast<uint32_t>(b)); }
  uint64_t Next(uint64_t b) const {
    while (!Good(b)) ++b;
    return b;
  }
  // The (l - s)-th good block from s.
  uint64_t Skip(uint32_t l, uint32_t s) const {
    // A bad block is passed without using up the count, since k is lowered only for good ones.
    // With block 3 bad, Skip(3, 1) starts with k = 2, counts 1 and 2, passes 3 and returns 4.
    uint64_t b = s;
    for (uint32_t k = l - s;; ++b)
      if (Good(b) && k-- == 0) return b;
  }
  // Logical blocks that run out of good blocks are all held at the part's last block e, even if
  // that block is bad. With 3 and 64 bad in the part 1 to 64, logical 62 goes to 63, while 63 and
  // 64 are both held at 64.
  uint64_t Held(uint32_t l, uint32_t s, uint32_t e) const { return std::min<uint64_t>(Skip(l, s), e); }
  uint64_t Window(uint64_t b, uint32_t n) const {
    // Finds the first n good blocks in a row from b on. With 66 bad, a pair sought from 65 fails
    // at 65 and at 66 and is found at 67.
    for (;; ++b) {
      bool all = true;
      for (uint32_t k = 0; k < n; ++k) all &= Good(b + k);
      if (all) return b;
    }
  }
  // The first block of language region r, 398 blocks long. The three regions of 0x33 end 330
  // blocks before the device's end (1524 - 3 x 398), those of 0x41 exactly at the end.
  uint32_t S(uint32_t r) const { return id == 0x33 ? d - 1524 + 398 * r : d - 398 * (langs - r); }

  RefLayout(uint32_t id_, uint32_t d_, uint32_t langs_, const Bad& b) : id(id_), d(d_), langs(langs_), bad(&b) {
    if (id == 0x33) {
      uint64_t p = 65;
      // Each search starts right after the pair before it, so one bad block moves all later pairs
      // and the run of three. With 66 bad the pairs start at 67, 69 and so on up to 79 and the run
      // at 81. With 69 and 70 bad the first two pairs stay and the third moves to 71.
      for (int j = 0; j < 7; ++j) file[j] = static_cast<uint32_t>(p = Window(p, 2)), p += 2;
      file[7] = static_cast<uint32_t>(Window(p, 3));
    } else {
      file[0] = static_cast<uint32_t>(Next(65));
      uint64_t p = file[0] + 1;
      for (int j = 0; j < 7; ++j) file[1 + j] = static_cast<uint32_t>(p = Window(p, 2)), p += 2;
      file[8] = static_cast<uint32_t>(Window(p, 4));
      file[9] = static_cast<uint32_t>(Window(file[8] + 4, 4));
    }
    for (uint32_t r = 0; r < langs; ++r) {
      pa[r] = static_cast<uint32_t>(Window(S(r), 2));
      pb[r] = static_cast<uint32_t>(Window(pa[r] + 2, 2));
    }
    // Each logical block's block, and whether a lower one has it already.
    std::set<uint64_t> used;
    // The order matters twice. PhysRaw reads the file blocks and pairs, so those must be set
    // before this loop, and the loop runs upwards so that the lowest logical block on a shared
    // physical block keeps its data and later ones get none.
    for (uint32_t l = 0; l < d; ++l) {
      const uint64_t p = PhysRaw(l);
      phys_.push_back(p >= d ? kNone : p);
      noData_.push_back(p < d && (!Good(p) || used.count(p)));
      used.insert(p);
    }
  }
  std::vector<uint64_t> phys_;
  std::vector<bool> noData_;

  // The physical block of logical l; kNone past the device.
  uint64_t Phys(uint32_t l) const { return phys_[l]; }
  uint64_t PhysRaw(uint32_t l) const {
    // A language region has four parts: blocks 0 and 1 are the first pair, 2 and 3 the second, 4
    // to 67 follow the second pair and are held at S + 67, and 68 to 397 are held at S + 397. The
    // third part starts behind the pair as placed, so it moves along if the pairs do.
    for (uint32_t r = 0; r < langs; ++r) {
      if (l < S(r) || l >= S(r) + 398) continue;
      const uint32_t c = l - S(r);
      if (c < 2) return pa[r] + c;
      if (c < 4) return pb[r] + c - 2;
      if (c < 68) return Held(pb[r] + 2 + (c - 4), pb[r] + 2, S(r) + 67);
      return Held(l, S(r) + 68, S(r) + 397);
    }
    if (l == 0) return Skip(0, 0);
    if (l <= 64) return Held(l, 1, 64);
    if (id == 0x33) {
      // The pair is (l - 65) / 2 and the block within it the remainder: logical 70 is the second
      // block of the third pair, so 72 on a socket where that pair starts at 71.
      if (l <= 78) return file[(l - 65) / 2] + (l - 65) % 2;
      if (l <= 81) return file[7] + l - 79;
      // Logical blocks 82 to 192 all share block 192, so only 82 can get data there, and none of
      // them if 192 is bad.
      if (l <= 192) return 192;
      if (l <= 448) return Held(l, 193, 448);
      if (l <= 512) return Held(l, 449, 512);
      if (l <= d - 1525) return Held(l, 513, d - 1525);
      // The last part is not held at its end, so a bad block in it pushes the last logical blocks
      // past the device. With 2040 of 2048 blocks bad, 2046 goes to 2047 and 2047 has no block.
      return Skip(l, d - 330);
    }
    if (l == 65) return file[0];
    if (l <= 79) return file[1 + (l - 66) / 2] + (l - 66) % 2;
    if (l <= 83) return file[8] + l - 80;
    if (l <= 87) return file[9] + l - 84;
    if (l <= 128) return 128;
    if (l <= 384) return Held(l, 129, 384);
    if (l <= 448) return Held(l, 385, 448);
    return Held(l, 449, d - 398 * langs - 1);
  }
  // A lower logical block has the block already, or it is bad.
  bool NoData(uint32_t l) const { return noData_[l]; }

  // The management page, from the entry table.
  Bytes Mgmt(const Geo& g) const {
    Bytes page(g.Page(), 0xFF);
    std::memcpy(page.data(), "Voicemate2", 10);
    auto put = [&](uint32_t n, uint64_t block) {
      // Entry numbers fall in three groups: from byte 10, from byte 128 for entries 100 and up,
      // and from byte 256 for the bad blocks at 200 and up. Bytes 124 to 127 and 252 to 255 stay
      // free for the codes. Entry 2 is at byte 18.
      const uint32_t at = n < 100 ? 10 + 4 * n : n < 200 ? 128 + 4 * (n - 100) : 256 + 4 * (n - 200);
      const uint32_t v = static_cast<uint32_t>(block * g.U());
      for (int i = 0; i < 4; ++i) page[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(0, Next(1));
    put(1, 65);
    if (id == 0x33) {
      // File blocks are given as a start and the block after the end, so the second value is 2 or
      // 3 higher. Further parts are given by their fixed start and the first good block from there
      // on.
      for (uint32_t j = 0; j < 7; ++j) put(2 + 2 * j, file[j]), put(3 + 2 * j, file[j] + 2);
      put(16, file[7]), put(17, file[7] + 3), put(18, file[7] + 3);
      put(19, 193), put(20, Next(193)), put(21, 449), put(22, Next(449)), put(23, 513), put(24, d - 330), put(25, d);
    } else {
      put(2, file[0]);
      for (uint32_t j = 0; j < 7; ++j) put(3 + 2 * j, file[1 + j]), put(4 + 2 * j, file[1 + j] + 2);
      put(17, file[8]), put(18, file[8] + 4), put(19, file[9]), put(20, file[9] + 4), put(21, file[9] + 4);
      put(22, 129), put(23, Next(129)), put(24, 385), put(25, Next(385)), put(26, 449);
    }
    for (uint32_t r = 0; r < langs; ++r) {
      const uint64_t a = Next(S(r) + 68);
      put(100 + 6 * r, pa[r]), put(101 + 6 * r, pb[r]), put(102 + 6 * r, S(r) + 68);
      put(103 + 6 * r, a), put(104 + 6 * r, Next(a + 1)), put(105 + 6 * r, S(r) + 398);
    }
    for (uint32_t half = 0; half < 2; ++half) {
      // Each code covers 128 bytes, including its own four, which must still be 0xFF when it is
      // worked out. The entries above must all be in place by then. The bad block entries start at
      // byte 256, outside both halves, and may follow.
      const uint32_t c = RefEcc(page.data() + 128 * half, 128);
      for (int i = 0; i < 4; ++i) page[124 + 128 * half + i] = static_cast<uint8_t>(c >> (24 - 8 * i));
    }
    uint32_t k = 0;
    for (uint32_t b : *bad) put(200 + k++, b);
    return page;
  }

  // Table blocks: (table, codes, where its addresses go: kNone = to each
  // address's own block's place).
  struct Table {
    uint32_t table, codes;
    uint64_t into;
  };
  std::vector<Table> Tables() const {
    std::vector<Table> t;
    for (uint32_t r = 0; r < langs; ++r) {
      t.push_back({S(r), S(r) + 2, kNone});
      t.push_back({S(r) + 1, S(r) + 3, kNone});
      t.push_back({S(r) + 68, S(r) + 69, kNone});
    }
    // Addresses in these tables do not follow the blocks they name: they are all sent to the third
    // block of the placed run, which is 81 without bad blocks.
    if (id == 0x33) t.push_back({79, 80, file[7] + 2});
    if (id == 0x41) t.push_back({80, 81, file[8] + 2}), t.push_back({84, 85, file[9] + 2});
    return t;
  }
};

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void SetBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The socket's expected image: table and code blocks rewritten for its blocks.
std::map<uint32_t, Bytes> ExpectedImage(const RefLayout& ref, const Geo& g, const std::map<uint32_t, Bytes>& image) {
  std::map<uint32_t, Bytes> out = image;
  const uint64_t limit = uint64_t(g.U()) * g.dev;
  for (const RefLayout::Table& t : ref.Tables()) {
    if (!image.count(t.table)) continue;
    Bytes& table = out[t.table];
    // A code block that the image lacks is added as erased. The reference to the table stays valid
    // meanwhile, because std::map does not move its elements when one is inserted.
    Bytes& codes = out.count(t.codes) ? out[t.codes] : (out[t.codes] = Bytes(g.B(), 0xFF));
    // Words are read from the untouched image and written to the copy, so a changed word is never
    // translated a second time.
    const Bytes& in = image.at(t.table);
    for (uint32_t pg = 0; pg < g.ppb; ++pg)
      for (uint32_t o = 0; o + 4 <= g.main; o += 4) {
        const uint32_t at = pg * g.Page() + o;
        const uint32_t v = Be32(&in[at]);
        // Erased words and values at or past the device's end are not addresses and stay as they
        // are, with their codes.
        if (v == 0xFFFFFFFFu || v >= limit) continue;
        const uint32_t b = v / g.U();
        const uint64_t p = t.into != kNone ? t.into : ref.Phys(b);
        // If the block does not move, the word and its code keep the image's bytes. The code is
        // not worked out afresh, so whatever the image holds there must survive.
        if (p == kNone || p == b) continue;
        // Only the block part changes. With 8192 bytes per block and block 70 moved to 72, the
        // address 573540 (70 x 8192 + 100) becomes 589924. The code goes to the same offset in the
        // code block.
        SetBe32(&table[at], static_cast<uint32_t>(v % g.U() + p * g.U()));
        SetBe32(&codes[at], RefEcc(&table[at], 4));
      }
  }
  return out;
}

// ---- the rig -----------------------------------------------------------------------

// A host whose image holds only some blocks (the rest read as erased).
class SparseHost : public FakeHost {
 public:
  std::map<uint32_t, Bytes> blocks;
  // Must be set before the first read, which divides by it. Make does so from the geometry.
  uint32_t blockBytes = 0;
  uint32_t ImageDataRead(uint32_t offset, void** buffer, uint32_t length) override {
    uint8_t* dst = static_cast<uint8_t*>(*buffer);
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t at = offset + i;
      auto it = blocks.find(at / blockBytes);
      dst[i] = it == blocks.end() ? 0xFF : it->second[at % blockBytes];
    }
    return length;
  }
};

using Device = std::map<std::pair<uint32_t, uint32_t>, Bytes>;  // (block, page) -> bytes

class Voicemate2Job : public ::testing::Test {
 protected:
  // Builds the manager without initializing it, so that a test can set allocation limits or expect
  // errors first. The image is declared as large as the device, whatever blocks the host really
  // holds. The caller ends with DeleteObj.
  BadBlockMgr* Make(uint32_t id, const Geo& g, uint32_t maxBad = 60) {
    host_.settings["Bad block handling type"] = id;
    host_.blockBytes = g.B();
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = g.dev;
    p.img_blocks = g.dev;
    p.pages_per_blk = g.ppb;
    p.blk_bad_max = maxBad;
    p.page_size = g.main;
    p.spare_size = g.spare;
    p.flashapi_p = &host_;
    p.dev_width = 8;
    return BadBlockMgr::Construct(&p, nullptr);
  }
  HostError InitError(uint32_t id, const Geo& g) {
    BadBlockMgr* m = Make(id, g);
    // Starts at zero, so a code of 0 means that Initialize raised nothing. The manager is deleted
    // after a failed Initialize as well.
    HostError e{};
    try {
      m->Initialize();
    } catch (const HostError& h) {
      e = h;
    }
    m->DeleteObj();
    return e;
  }
  int PowerUp(BadBlockMgr* m, const std::array<Bad, 4>& bad, uint32_t dev) {
    PerDut per(4);
    for (int k = 0; k < 4; ++k) per[k].assign(bad[k].begin(), bad[k].end());
    ReportScan(*m, per, dev);
    // The logs are emptied between the scan reports and BadBlocksReadNotify, so tests see just
    // what the building of the layout adds.
    host_.evtLog.clear();
    host_.failReports.clear();
    return m->BadBlocksReadNotify();
  }
  // The program walk over the image's blocks (logical 65 always): each page
  // to each socket's physical block; a page written twice fails.
  std::array<Device, 4> Program(BadBlockMgr* m, const Geo& g, std::map<uint32_t, uint32_t>* from = nullptr) {
    std::array<Device, 4> dev;
    std::set<uint32_t> walk;
    for (const auto& b : host_.blocks) walk.insert(b.first);
    // Logical 65 carries a management page like block 0 and must be written even if the image
    // lacks it. The loop below adds it to the host's image as an erased block, so CheckDevice,
    // which goes by that image, looks for it too.
    walk.insert(65);
    for (uint32_t l : walk) {
      Bytes& src = host_.blocks.count(l) ? host_.blocks[l] : (host_.blocks[l] = Bytes(g.B(), 0xFF));
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      for (uint32_t pg = 0; pg < g.ppb; ++pg) {
        ImagePageInfo w{};
        w.beg_data_p = src.data();
        w.end_data_p = src.data() + src.size() - 1;
        w.beg_addr = l * g.B();
        w.start_sector = l;
        w.num_sectors = 1;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* data[4] = {};
        m->PageDataGet(l, pg, mode, data, w);
        EXPECT_EQ(m->NumWordsProgPerPageGet(l, pg), g.Page());
        for (int k = 0; k < 4; ++k) {
          const uint8_t* q = data[mode == BadBlockMgr::DATA_MODE_COMMON ? 0 : k];
          if (!q) continue;
          EXPECT_LT(phys[k], g.dev);
          // emplace leaves an existing entry alone and reports it, so a second write to a page is
          // caught here and the first one's bytes are kept.
          auto ins = dev[k].emplace(std::make_pair(phys[k], pg), Bytes(q, q + g.Page()));
          EXPECT_TRUE(ins.second) << "DUT " << k << " block " << phys[k] << " page " << pg << " written twice (logical "
                                  << l << ")";
          if (from) from[k][phys[k]] = l;
        }
      }
    }
    return dev;
  }
  // Every logical block of the walk where the decoder puts it, with the
  // decoder's bytes; the blocks it leaves without data untouched.
  void CheckDevice(const RefLayout& ref, const Geo& g, const Device& dev, int k) {
    SCOPED_TRACE("DUT " + std::to_string(k));
    const std::map<uint32_t, Bytes> want = ExpectedImage(ref, g, host_.blocks);
    const Bytes mgmt = ref.Mgmt(g);
    // Counts the pages found where the decoder wants them. If the total equals the number of pages
    // written, nothing was written anywhere else, including pages for logical blocks that should
    // get no data.
    size_t pages = 0;
    for (const auto& b : host_.blocks) {
      const uint32_t l = b.first;
      const uint64_t p = ref.Phys(l);
      ASSERT_NE(p, kNone) << "logical " << l;
      if (ref.NoData(l)) continue;
      for (uint32_t pg = 0; pg < g.ppb; ++pg) {
        auto it = dev.find({static_cast<uint32_t>(p), pg});
        ASSERT_NE(it, dev.end()) << "logical " << l << " page " << pg << " not on block " << p;
        const bool isMgmt = pg == 0 && (l == 0 || l == 65);
        const Bytes exp = isMgmt ? mgmt : Bytes(want.at(l).begin() + pg * g.Page(), want.at(l).begin() + (pg + 1) * g.Page());
        ASSERT_EQ(it->second, exp) << "logical " << l << " page " << pg << " on block " << p
                                   << (isMgmt ? " (management page)" : "");
        ++pages;
      }
    }
    EXPECT_EQ(pages, dev.size()) << "pages written beyond the decoder's";
  }

  // Declared before scope_, which refers to it, so the host is built first and destroyed last.
  SparseHost host_;
  FakeHostScope scope_{host_};
};

// A table block: addresses of blocks that move and that stay, erased words,
// values past the device and address-like spare words.
Bytes TableBlock(const Geo& g, const std::vector<uint32_t>& blocks, uint32_t seed) {
  Bytes t(g.B(), 0xFF);
  std::mt19937 rng(seed);
  for (uint32_t pg = 0; pg < g.ppb; ++pg) {
    for (uint32_t o = 0; o + 4 <= g.main; o += 4) {
      const uint32_t w = (pg * g.main + o) / 4;
      uint32_t v;
      // The erased words take precedence: word 44 meets both conditions and stays erased. Word 5
      // is the first value past the device, word 8 the first erased one.
      if (w % 9 == 8) continue;  // erased
      if (w % 13 == 5)
        v = g.dev * g.U() + static_cast<uint32_t>(rng() % 1000);  // past the device: not an address
      else
        v = blocks[w % blocks.size()] * g.U() + static_cast<uint32_t>(rng() % g.U());
      SetBe32(&t[pg * g.Page() + o], v);
    }
    // The spare words look like addresses but must come through unchanged, which shows that only
    // the main bytes are translated.
    for (uint32_t o = 0; o + 4 <= g.spare; o += 4)
      SetBe32(&t[pg * g.Page() + g.main + o], blocks[o / 4 % blocks.size()] * g.U() + o);
  }
  return t;
}

// Image blocks of the regions' edges, the file runs, the table blocks.
void FillImage(SparseHost& host, const RefLayout& ref, const Geo& g) {
  // ref serves here for block numbers that do not depend on bad blocks, namely the region starts
  // and the table and code blocks. Callers therefore pass a layout without bad blocks and use the
  // same image for four sockets with different lists.
  std::vector<uint32_t> targets = {1, 5, 63, 64, 70, 100, 200, 450, 600, ref.S(0) + 70, ref.S(0) + 5, ref.S(1) + 200,
                                   g.dev - 5};
  std::set<uint32_t> tables;
  for (const RefLayout::Table& t : ref.Tables()) tables.insert(t.table), tables.insert(t.codes);
  std::vector<uint32_t> logicals = {0, 1, 5, 61, 62, 63, 64, 81, 82, 83, 100, 192, 193, 300, 384, 385, 449, 513,
                                    ref.S(0) - 1, g.dev - 330, g.dev - 100};
  for (uint32_t l = 65; l <= 90; ++l) logicals.push_back(l);
  for (uint32_t r = 0; r < ref.langs; ++r)
    for (uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u, 66u, 67u, 68u, 69u, 70u, 396u, 397u}) logicals.push_back(ref.S(r) + c);
  for (uint32_t l : logicals) {
    if (l >= g.dev) continue;
    if (tables.count(l)) {
      host.blocks[l] = TableBlock(g, targets, l);
      continue;
    }
    Bytes b(g.B());
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(l * 31 + i * 7 + (i >> 9));
    host.blocks[l] = b;
  }
  // Code blocks start with a pattern, so kept codes show.
  for (const RefLayout::Table& t : ref.Tables())
    if (host.blocks.count(t.codes)) std::fill(host.blocks[t.codes].begin(), host.blocks[t.codes].end(), 0xA5);
}

constexpr Geo kSmall{2048, 4, 2048, 64};

TEST_F(Voicemate2Job, EachIdBuildsItsClass) {
  host_.settings["Voicemate2 - language cnt"] = 4;
  struct {
    uint32_t id;
    const char* cls;
    const char* file;
  } rows[] = {{0x33, "BBMgr_Voicemate2", "bbm/schemes/rba/BBMgr_Voicemate2.cpp"},
              {0x41, "BBMgr_Voicemate2_1", "bbm/schemes/rba/BBMgr_Voicemate2_1_27.cpp"}};
  for (const auto& r : rows) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &q));
    void* file = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE, &file));
    EXPECT_STREQ(static_cast<const char*>(file), r.file);
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Voicemate2");
    BadBlockMgr* m = Make(r.id, kSmall);
    ASSERT_NE(m, nullptr);
    const std::string built = typeid(*m).name();
    // With the common C++ ABI of GCC and Clang the type name holds the class name with its length
    // in front. The length tells the two apart: 16BBMgr_Voicemate2 is not part of
    // 18BBMgr_Voicemate2_1, though the bare name would be.
    EXPECT_NE(built.find(std::to_string(std::strlen(r.cls)) + r.cls), std::string::npos) << built;
    m->DeleteObj();
  }
}

// The layout's edge cases on one job: socket 0 without bad blocks, 1 with
// 66 bad (the pairs move up by two), 2 with 69/70 (a window passes them) and
// held ends that are bad, 3 with bad blocks in the language regions, the
// shared block 192 and the region part ends.
TEST_F(Voicemate2Job, Layout33WholeJob) {
  const Geo g = kSmall;
  host_.workSpace.assign(100 * g.B(), 0);
  const uint32_t s0 = g.dev - 1524, s1 = s0 + 398;
  const std::array<Bad, 4> bad = {Bad{}, Bad{66}, Bad{3, 64, 69, 70, 200, 1100},
                                  Bad{192, s0, s0 + 4, s0 + 67, s0 + 80, s1 + 3, s1 + 68, 1500}};
  RefLayout probe(0x33, g.dev, 3, bad[0]);
  FillImage(host_, probe, g);
  BadBlockMgr* m = Make(0x33, g);
  m->Initialize();
  EXPECT_TRUE(host_.BlockEnabled(1, 65));
  EXPECT_GE(host_.commits, 1);
  ASSERT_EQ(PowerUp(m, bad, g.dev), 0);
  EXPECT_TRUE(host_.failReports.empty());
  // Every logical block where the tables put it.
  const std::vector<RefLayout> refs = {RefLayout(0x33, g.dev, 3, bad[0]), RefLayout(0x33, g.dev, 3, bad[1]),
                                       RefLayout(0x33, g.dev, 3, bad[2]), RefLayout(0x33, g.dev, 3, bad[3])};
  // Covers every logical block, not just those in the image, because the program walk below visits
  // only the blocks that FillImage chose.
  for (uint32_t l = 0; l < g.dev; ++l) {
    uint32_t phys[4] = {};
    m->BlockNumTranslate(l, phys);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(phys[k], refs[k].Phys(l)) << "DUT " << k << " logical " << l;
  }
  // The edge cases as the layout states them.
  const RefLayout r0(0x33, g.dev, 3, bad[0]), r1(0x33, g.dev, 3, bad[1]), r2(0x33, g.dev, 3, bad[2]);
  EXPECT_EQ(r0.file[0], 65u);
  EXPECT_EQ(r0.file[7], 79u);
  EXPECT_EQ(r1.file[0], 67u);
  EXPECT_EQ(r1.file[6], 79u);
  EXPECT_EQ(r1.file[7], 81u);
  EXPECT_EQ(r2.file[1], 67u);
  EXPECT_EQ(r2.file[2], 71u);
  // With 3 and 64 bad, both 63 and 64 are held at 64, which is bad, so neither has data. Logical
  // 61 still finds the good block 62.
  EXPECT_TRUE(r2.NoData(64) && r2.NoData(63) && !r2.NoData(61));
  std::array<Device, 4> dev = Program(m, g);
  for (int k = 0; k < 4; ++k) CheckDevice(refs[k], g, dev[k], k);
  // 83 shares 192 with 82 on every socket; on socket 3 192 is bad: nothing.
  EXPECT_EQ(dev[0].count({192, 0}), 1u);
  EXPECT_EQ(dev[3].count({192, 0}), 0u);
  // A socket can have several logical blocks without data, but the log must name them in one line
  // per socket.
  size_t lines = 0;
  for (const std::string& s : host_.evtLog) lines += s.find("not programmed") != std::string::npos;
  EXPECT_EQ(lines, 4u) << "one line per socket";
  // Entry 2 of socket 1 holds 67 x U.
  const uint8_t* mg1 = dev[1].at({r1.file[0], 0}).data();
  // Entry 2 starts at byte 10 + 4 x 2. It holds the start of the first pair, which block 66 has
  // moved from 65 to 67: 67 x 8192 = 548864.
  EXPECT_EQ(Be32(mg1 + 10 + 8), 67u * g.U());
  m->DeleteObj();
}

TEST_F(Voicemate2Job, Layout41WholeJob) {
  for (uint32_t langs : {4u, 5u}) {
    SCOPED_TRACE("language regions " + std::to_string(langs));
    const Geo g{4096, 4, 2048, 64};
    // The region starts move with the number of regions, from 2504 for four to 2106 for five, so
    // the image of the first round would have its tables in the wrong places.
    host_.blocks.clear();
    host_.evtLog.clear();
    host_.settings["Voicemate2 - language cnt"] = langs;
    host_.workSpace.assign((20 + 30 * langs) * g.B(), 0);
    const uint32_t s0 = g.dev - 398 * langs;
    // On socket 2 the blocks 82 and 90 move the two runs of four from 80 and 84 to 83 and 91. The
    // bad last block is a held end here, so unlike the last part of 0x33 it costs data but raises
    // no error.
    const std::array<Bad, 4> bad = {Bad{}, Bad{65, 67}, Bad{82, 90, 128, 383, 384, g.dev - 1},
                                    Bad{s0 + 1, s0 + 2, s0 + 400, s0 + 465, 3000}};
    RefLayout probe(0x41, g.dev, langs, bad[0]);
    FillImage(host_, probe, g);
    BadBlockMgr* m = Make(0x41, g);
    m->Initialize();
    ASSERT_EQ(PowerUp(m, bad, g.dev), 0);
    std::vector<RefLayout> refs;
    for (int k = 0; k < 4; ++k) refs.emplace_back(0x41, g.dev, langs, bad[k]);
    for (uint32_t l = 0; l < g.dev; ++l) {
      uint32_t phys[4] = {};
      m->BlockNumTranslate(l, phys);
      for (int k = 0; k < 4; ++k) ASSERT_EQ(phys[k], refs[k].Phys(l)) << "DUT " << k << " logical " << l;
    }
    std::array<Device, 4> dev = Program(m, g);
    for (int k = 0; k < 4; ++k) CheckDevice(refs[k], g, dev[k], k);
    m->DeleteObj();
  }
}

// The module's own page geometry (64 pages of 2048 + 64 bytes) on 2048 blocks.
TEST_F(Voicemate2Job, Layout33FullPages) {
  const Geo g{2048, 64, 2048, 64};
  host_.workSpace.assign(100 * g.B(), 0);
  const uint32_t s0 = g.dev - 1524;
  // Region 0 starts at 524, so the bad block 525 moves its pairs to 526 and 528 on socket 1. On
  // socket 3 the run of three moves from 79 to 81, and the addresses in table 79 then go to block
  // 83.
  const std::array<Bad, 4> bad = {Bad{}, Bad{66, s0 + 1}, Bad{70}, Bad{79, 80, 1000}};
  const RefLayout probe(0x33, g.dev, 3, bad[0]);
  for (uint32_t l : {0u, 5u, 65u, 66u, 79u, 80u, 81u, s0, s0 + 1, s0 + 2, s0 + 3, s0 + 68, s0 + 69}) {
    const std::vector<uint32_t> targets = {5, 66, 81, s0 + 70, 1000};
    host_.blocks[l] = (l == 79 || l == s0 || l == s0 + 1 || l == s0 + 68) ? TableBlock(g, targets, l) : Bytes(g.B(), static_cast<uint8_t>(l));
  }
  BadBlockMgr* m = Make(0x33, g);
  m->Initialize();
  ASSERT_EQ(PowerUp(m, bad, g.dev), 0);
  std::array<Device, 4> dev = Program(m, g);
  for (int k = 0; k < 4; ++k) CheckDevice(RefLayout(0x33, g.dev, 3, bad[k]), g, dev[k], k);
  m->DeleteObj();
}

// A word whose block moves on no socket stays as the image has it, with its
// code, on every socket.
TEST_F(Voicemate2Job, UnmovedAddressesKeepTheImage) {
  const Geo g = kSmall;
  host_.workSpace.assign(100 * g.B(), 0);
  const uint32_t s0 = g.dev - 1524;
  host_.blocks[s0] = TableBlock(g, {7, 300, 1200}, 1);  // all in regions without bad blocks
  host_.blocks[s0 + 2] = Bytes(g.B(), 0x5A);
  BadBlockMgr* m = Make(0x33, g);
  m->Initialize();
  // A bad block shifts only the blocks of its own part: 1700 lies in the third language region and
  // 2000 behind the regions, so 7, 300 and 1200 keep their places on each socket.
  ASSERT_EQ(PowerUp(m, {Bad{}, Bad{2000}, Bad{1700}, Bad{}}, g.dev), 0);
  std::array<Device, 4> dev = Program(m, g);
  for (int k = 0; k < 4; ++k)
    for (uint32_t pg = 0; pg < g.ppb; ++pg) {
      EXPECT_EQ(dev[k].at({s0, pg}), Bytes(host_.blocks[s0].begin() + pg * g.Page(), host_.blocks[s0].begin() + (pg + 1) * g.Page()));
      EXPECT_EQ(dev[k].at({s0 + 2, pg}), Bytes(g.Page(), 0x5A));
    }
  m->DeleteObj();
}

// Device size, work space and host memory are checked before anything is
// read; the language count of 0x41 is mandatory and 4 or 5.
TEST_F(Voicemate2Job, InitializeRefuses) {
  struct Row {
    const char* what;
    uint32_t id;
    Geo g;
    int langs;  // -1: not set
    uint32_t workUnits;
    int allocs;
    uint32_t code;
    const char* text;
  } rows[] = {
      {"0x33 on 1024 blocks", 0x33, {1024, 4, 2048, 64}, -1, 100, -1, 553, "needs at least 2038"},
      {"0x33 on 2037 blocks", 0x33, {2037, 4, 2048, 64}, -1, 100, -1, 553, "needs at least 2038"},
      {"0x33 on 2038 blocks", 0x33, {2038, 4, 2048, 64}, -1, 100, -1, 0, ""},
      {"0x41 L=4 on 2040 blocks", 0x41, {2040, 4, 2048, 64}, 4, 140, -1, 553, "needs at least 2041"},
      {"0x41 L=4 on 2041 blocks", 0x41, {2041, 4, 2048, 64}, 4, 140, -1, 0, ""},
      {"0x41 L=5 on 2041 blocks", 0x41, {2041, 4, 2048, 64}, 5, 170, -1, 553, "needs at least 2439"},
      {"0x41 without its count", 0x41, {4096, 4, 2048, 64}, -1, 170, -1, 553, "Missing parameter: Voicemate2 - language cnt"},
      {"0x41 with 3 regions", 0x41, {4096, 4, 2048, 64}, 3, 170, -1, 553, "Parameter out of range: Voicemate2 - language cnt "},
      {"0x41 with 6 regions", 0x41, {4096, 4, 2048, 64}, 6, 170, -1, 553, "Parameter out of range: Voicemate2 - language cnt "},
      {"0x33 work space one byte short", 0x33, {2048, 4, 2048, 64}, -1, 100, -1, 545, "work space"},
      {"0x41 L=5 work space of L=4", 0x41, {4096, 4, 2048, 64}, 5, 140, -1, 545, "work space"},
      {"no host memory", 0x33, {2048, 4, 2048, 64}, -1, 100, 2, 545, "no host memory"},
      {"page below 256 main bytes", 0x33, {2048, 4, 128, 8}, -1, 100, -1, 552, "256 main bytes"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    host_.settings.erase("Voicemate2 - language cnt");
    if (r.langs >= 0) host_.settings["Voicemate2 - language cnt"] = static_cast<uint32_t>(r.langs);
    // Work space is counted in whole blocks with spare. A row whose text contains the word short
    // gets one byte less, here 844799 instead of 844800, so that word must not be used in the text
    // of other rows.
    host_.workSpace.assign(size_t(r.workUnits) * r.g.B() - (std::string(r.what).find("short") != std::string::npos), 0);
    // The limit is lifted again right after the call, so it does not reach the next row. The
    // language count is erased at the top of the loop for the same reason.
    host_.allocsLeft = r.allocs;
    const HostError e = InitError(r.id, r.g);
    host_.allocsLeft = -1;
    EXPECT_EQ(e.code, r.code) << e.msg;
    if (r.code) {
      EXPECT_NE(std::string(e.msg).find(r.text), std::string::npos) << e.msg;
    }
  }
}

// Sockets that the layout cannot serve fail alone; the others are built.
TEST_F(Voicemate2Job, SocketsFailAlone) {
  const Geo g{2048, 4, 512, 16};  // 64 bad-block entries fit a 512-byte management page
  host_.workSpace.assign(100 * g.B(), 0);
  const uint32_t s1 = g.dev - 1524 + 398;
  Bad many, fits, pairs, files;
  // 65 entries of 4 bytes from byte 256 would end at 516, past the 512 main bytes, and 64 end
  // exactly there. The limit of 100 given to Make is higher, so the page's room decides.
  for (uint32_t i = 0; i < 65; ++i) many.insert(600 + 2 * i);
  for (uint32_t i = 0; i < 64; ++i) fits.insert(600 + 2 * i);
  for (uint32_t b = s1; b < s1 + 68; b += 2) pairs.insert(b);  // no two good blocks in a row
  // From 65 to 191 this leaves just the odd blocks good, so no pair can be placed there.
  for (uint32_t b = 66; b < 192; b += 2) files.insert(b);
  BadBlockMgr* m = Make(0x33, g, 100);
  m->Initialize();
  EXPECT_EQ(PowerUp(m, {fits, many, pairs, files}, g.dev), 0);
  // One report per failed socket, each with only its own bit in the mask. The socket numbers in
  // the log run the other way: DUT 1 is Skt3 and DUT 3 is Skt1.
  ASSERT_EQ(host_.failReports.size(), 3u);
  EXPECT_EQ(host_.failReports[0].dutMask, 2);
  EXPECT_EQ(host_.failReports[1].dutMask, 4);
  EXPECT_EQ(host_.failReports[2].dutMask, 8);
  ASSERT_EQ(host_.evtLog.size(), 3u);
  EXPECT_NE(host_.evtLog[0].find("65 bad blocks do not fit the management page on Skt3"), std::string::npos);
  EXPECT_NE(host_.evtLog[1].find("no pairs left in language region 1 on Skt2"), std::string::npos);
  EXPECT_NE(host_.evtLog[2].find("no room for the file blocks on Skt1"), std::string::npos);
  // Socket 0's 64 entries one after the other from byte 256.
  host_.blocks[0] = Bytes(g.B(), 0);
  std::array<Device, 4> dev = Program(m, g);
  const Bytes& page = dev[0].at({0, 0});
  uint32_t k = 0;
  for (uint32_t b : fits) EXPECT_EQ(Be32(&page[256 + 4 * k++]), b * g.U());
  EXPECT_EQ(page, RefLayout(0x33, g.dev, 3, fits).Mgmt(g));
  // A host that refuses to drop a socket ends the job.
  host_.failAnswer = 0;
  EXPECT_NE(PowerUp(m, {fits, many, Bad{}, Bad{}}, g.dev), 0);
  m->DeleteObj();
}

// A language region whose second part runs out of good blocks: the rest of
// its logical blocks are held at S + 67, and only the first gets data.
TEST_F(Voicemate2Job, LanguagePartRunsOut) {
  const Geo g = kSmall;
  host_.workSpace.assign(100 * g.B(), 0);
  const uint32_t s = g.dev - 1524;
  Bad bad;
  // Makes the 27 blocks from s + 40 to s + 66 bad. Logical s + 40 then takes s + 67 as the next
  // good block, and the 27 after it are held at that same block.
  for (uint32_t b = s + 40; b < s + 67; ++b) bad.insert(b);
  BadBlockMgr* m = Make(0x33, g);
  m->Initialize();
  ASSERT_EQ(PowerUp(m, {bad, Bad{}, Bad{}, Bad{}}, g.dev), 0);
  const RefLayout ref(0x33, g.dev, 3, bad);
  for (uint32_t c = 4; c < 68; ++c) {
    uint32_t phys[4] = {};
    m->BlockNumTranslate(s + c, phys);
    EXPECT_EQ(phys[0], c < 40 ? s + c : s + 67) << c;
  }
  host_.blocks[s + 39] = Bytes(g.B(), 1);
  host_.blocks[s + 40] = Bytes(g.B(), 2);
  host_.blocks[s + 41] = Bytes(g.B(), 3);
  std::array<Device, 4> dev = Program(m, g);
  EXPECT_EQ(dev[0].at({s + 67, 0}), Bytes(g.Page(), 2));
  // On the socket without bad blocks the same logical block keeps its data, so leaving it out is
  // decided per socket.
  EXPECT_EQ(dev[1].at({s + 41, 0}), Bytes(g.Page(), 3));
  m->DeleteObj();
}

// The last region of 0x33 skips to the device's end: a block pushed past it
// raises 40. Host memory for the block maps is checked at power-up (545).
TEST_F(Voicemate2Job, LastRegionAndMapMemory) {
  const Geo g = kSmall;
  host_.workSpace.assign(100 * g.B(), 0);
  BadBlockMgr* m = Make(0x33, g);
  m->Initialize();
  ASSERT_EQ(PowerUp(m, {Bad{}, Bad{}, Bad{2040}, Bad{}}, g.dev), 0);
  uint32_t phys[4] = {};
  m->BlockNumTranslate(2046, phys);
  EXPECT_EQ(phys[2], 2047u);
  EXPECT_EQ(phys[0], 2046u);
  try {
    // One socket without a block is enough for the error, although the other three could still
    // take logical 2047.
    m->BlockNumTranslate(2047, phys);
    ADD_FAILURE() << "no error for a block past the device";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code, 40u);
  }
  m->DeleteObj();
  // The number must fit exactly: with fewer allocations Initialize would fail already, with more
  // the maps might be granted. It has to follow any change in how many allocations are made before
  // the maps.
  host_.allocsLeft = 4;  // the management pages, not the maps
  m = Make(0x33, g);
  m->Initialize();
  try {
    PowerUp(m, {Bad{}, Bad{}, Bad{}, Bad{}}, g.dev);
    ADD_FAILURE() << "no error without memory for the maps";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code, 545u);
    EXPECT_NE(std::string(e.msg).find("block maps"), std::string::npos) << e.msg;
  }
  host_.allocsLeft = -1;
  m->DeleteObj();
}

// The module's own device is too small for either layout: the job ends at
// Initialize with 553 before anything is programmed.
TEST(Voicemate2Programmer, ProductDeviceRefused) {
  for (int id : {0x33, 0x41}) {
    jobrig::Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(id);
    // The count keeps 0x41 from being refused for a missing setting, so the error checked below
    // can come from the device's size.
    rig.Set("Voicemate2 - language cnt", 4);
    rig.Image(jobrig::MakeImage(4));
    const sim::JobResult jr = rig.Run(jobrig::FullJob());
    ASSERT_FALSE(jr.steps.empty());
    EXPECT_TRUE(jr.steps[0].raised);
    EXPECT_EQ(jr.steps[0].error.code, 553u);
    EXPECT_NE(jr.steps[0].error.msg.find("needs at least"), std::string::npos) << jr.steps[0].error.msg;
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, 0u);
  }
}

}  // namespace
