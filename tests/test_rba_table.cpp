// The RBA table schemes (RBALGE25, RBALGE22, RBALGE14, BCM Rererved Style,
// HYUNDAI): their spare codes against bit-serial references and the fixed
// check values, every socket's table page and copies against the test's own
// model, whole program walks in-process and on the simulated programmer,
// the edge cases and the errors.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>

#include "bbm/schemes/rba/RbaCodes.h"
#include "gbbm_rig.h"
#include "rba_table_ref.h"
#include "scheme_examples.h"
#include "skip_job_rig.h"
#include "test_stdnand_program_rig.h"

namespace {

SCHEME_CONFORMANCE_WAIVER(0x113, scheme_examples::Promise::Outcome, "its reserve starts at block 1984: the module's 1024-block device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(0x113, scheme_examples::Promise::ReadBack, "its reserve starts at block 1984: the module's 1024-block device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(0x113, scheme_examples::Promise::NoStateLeak, "its reserve starts at block 1984: the module's 1024-block device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(0x118, scheme_examples::Promise::Outcome, "its reserve starts at block 3968: the module's 1024-block device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(0x118, scheme_examples::Promise::ReadBack, "its reserve starts at block 3968: the module's 1024-block device is refused at Initialize");
SCHEME_CONFORMANCE_WAIVER(0x118, scheme_examples::Promise::NoStateLeak, "its reserve starts at block 3968: the module's 1024-block device is refused at Initialize");
// The three waivers below share this text. Four 528-byte sectors fill the 2112-byte page and the
// fourth starts at byte 1584, so byte 2048, the first spare byte, is byte 464 of that sector's 512
// data bytes. Table data therefore lands on the mark byte.
#define RBA_LGE14_SECTORS "its 528-byte sectors put table zeros on the bad block mark byte of the 2048 + 64 byte device: the job refuses the page"
SCHEME_CONFORMANCE_WAIVER(0x115, scheme_examples::Promise::Outcome, RBA_LGE14_SECTORS);
SCHEME_CONFORMANCE_WAIVER(0x115, scheme_examples::Promise::ReadBack, RBA_LGE14_SECTORS);
SCHEME_CONFORMANCE_WAIVER(0x115, scheme_examples::Promise::NoStateLeak, RBA_LGE14_SECTORS);
// For this id and the next only ReadBack is waived, so Outcome and NoStateLeak stay in force for
// both on the module's device.
SCHEME_CONFORMANCE_WAIVER(0xC1, scheme_examples::Promise::ReadBack, "page 0 of the two table blocks holds the bad block table");
SCHEME_CONFORMANCE_WAIVER(0xDA, scheme_examples::Promise::ReadBack, "page 0 of the last two blocks holds the bad block table");

using gbbmref::Bytes;
using gbbmref::Geo;
using namespace rbaref;

// ---- codes ----

TEST(RbaCodes, CheckValuesAndBitSerialReferences) {
  // The second buffer is 512 data bytes plus the 9 bytes that follow them, so both ff.data() and
  // ff.data() + 512 can serve as the second argument of RbaBch14 below.
  Bytes zero(512, 0x00), ff(521, 0xFF);
  uint8_t e[7];
  RbaBch14(zero.data(), ff.data(), e);
  EXPECT_EQ(Bytes(e, e + 7), (Bytes{0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}));
  RbaBch14(ff.data(), ff.data() + 512, e);
  EXPECT_EQ(Bytes(e, e + 7), (Bytes{0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}));
  // With zero data the result depends on the second argument alone: 0xFF bytes gave a non-zero
  // code above, zero bytes give seven zeros here. So those bytes are covered by the code and
  // nothing is preset or inverted, unlike RbaBch13, which gives non-zero bytes for the same zero
  // data.
  RbaBch14(zero.data(), zero.data(), e);
  EXPECT_EQ(Bytes(e, e + 7), Bytes(7, 0));
  RbaBch13(zero.data(), e);
  EXPECT_EQ(Bytes(e, e + 7), (Bytes{0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6}));
  // RbaRs10Sector works in place on 528 bytes: 512 of data, 6 that it must leave alone and 10 of
  // code from byte 518. The 6 bytes start as 0xFF, so a code written too early would show in the
  // last check of this group.
  Bytes sector(528, 0xFF);
  std::fill(sector.begin(), sector.begin() + 512, 0);
  RbaRs10Sector(sector.data());
  EXPECT_EQ(Bytes(sector.begin() + 518, sector.end()), (Bytes{0x83, 0x5D, 0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA}));
  EXPECT_TRUE(std::all_of(sector.begin() + 512, sector.begin() + 518, [](uint8_t v) { return v == 0xFF; }));

  // The references agree with the check values too.
  EXPECT_EQ(Bch14(zero.data(), ff.data())[0], 0xEE);
  EXPECT_EQ(Bch13(zero.data())[6], 0xF6);
  // Bytes 518 to 527 already hold the code by now, and the reference still ends in 0xCA, so it
  // must not take its own result as input.
  EXPECT_EQ(Rs10(sector.data())[9], 0xCA);

  // The Hamming cases: stored EccGen3 of the first 512 bytes.
  const struct {
    // One set bit flips one half of each parity pair, and the stored form is inverted: bit 0 of
    // byte 0 gives 0x55 three times, stored as 0xAA. Moving the bit to byte 1 swaps the lowest
    // pair of the first code byte (0xAA to 0xA9), moving it to byte 256 swaps the lowest pair of
    // the third, and bit 1 instead of bit 0 swaps the next pair of the third (0xA6).
    uint32_t byte, bit;
    Bytes want;
  } kHam[] = {{0, 0, {0xAA, 0xAA, 0xAA}}, {1, 0, {0xA9, 0xAA, 0xAA}}, {256, 0, {0xAA, 0xAA, 0xA9}},
              {0, 1, {0xAA, 0xAA, 0xA6}}};
  for (const auto& c : kHam) {
    Bytes d(512, 0);
    d[c.byte] = static_cast<uint8_t>(1u << c.bit);
    auto h = Hamming(d.data());
    EXPECT_EQ(Bytes(h.begin(), h.end()), c.want) << c.byte << "." << c.bit;
  }
  // A sector without set bits has even parity everywhere, so the inverted code byte is 0xFF.
  EXPECT_EQ(Hamming(zero.data())[0], 0xFF);

  // The seed is fixed, so a failing round n brings the same bytes in the next run.
  std::mt19937 rng(11);
  for (int n = 0; n < 6; ++n) {
    Bytes d(528);
    for (auto& v : d) v = static_cast<uint8_t>(rng());
    RbaBch14(d.data(), d.data() + 512, e);
    auto r14 = Bch14(d.data(), d.data() + 512);
    EXPECT_EQ(Bytes(e, e + 7), Bytes(r14.begin(), r14.end())) << n;
    RbaBch13(d.data(), e);
    auto r13 = Bch13(d.data());
    EXPECT_EQ(Bytes(e, e + 7), Bytes(r13.begin(), r13.end())) << n;
    // The reference runs before RbaRs10Sector, because that call overwrites the last ten random
    // bytes of d with the code.
    auto rr = Rs10(d.data());
    RbaRs10Sector(d.data());
    EXPECT_EQ(Bytes(d.begin() + 518, d.end()), Bytes(rr.begin(), rr.end())) << n;
  }
}

// ---- schemes in-process ----

constexpr Geo kLarge2K{2048, 2048, 2, 2048, 64, 8};
// The values are device blocks, image blocks, pages per block, main bytes, spare bytes and bus
// width. Two pages per block keep the walks short and still tell page 0, which holds the table in
// a copy, from the page after it.
constexpr Geo kSmall2K{2048, 2048, 2, 512, 16, 8};
constexpr Geo kProduct{1024, 1024, 2, 2048, 64, 8};
constexpr Geo k16Bit{1024, 1024, 2, 1024, 32, 16};

// Start builds a manager, PowerUp gives it the bad blocks, and Page and WalkAndCheck then read it
// page by page. Inside this class and its tests a plain Make means the rig's method that builds
// the manager, so the model's function of the same name has to be written as rbaref::Make.
class RbaTableTest : public gbbmrig::Rig {
 protected:
  // The cases of one test share host_, so its settings are replaced and every device block is
  // selected again first: Initialize takes blocks out of the selection, and what an earlier case
  // left would break the exact check in WalkAndCheck. The manager comes back initialized but
  // without bad blocks. The caller calls PowerUp next and DeleteObj at the end.
  BadBlockMgr* Start(uint32_t id, const Geo& g, uint32_t maxBad = 64) {
    host_.settings = {{"Bad block handling type", id}};
    for (uint32_t b = 0; b < g.dev; ++b) host_.BlockEnableSet(1, b, 1);  // the selections of a new job
    BadBlockMgr* m = Make(g, nullptr, maxBad);
    m->Initialize();
    return m;
  }
  // Page data of one page over a window holding only that page's image.
  std::array<const uint8_t*, 4> Page(BadBlockMgr* m, const Geo& g, uint32_t block, uint32_t page, Bytes& buf) {
    // The bytes go into the caller's buffer, not a local one, because the returned pointers may
    // point into it and are read after this method has ended.
    buf = ImagePage(g, block, page);
    // The byte address is worked out in 64 bits and then split into two halves. Block 1976, page 0
    // with two pages of 2112 bytes per block gives 3952 x 2112 = 8346624.
    const uint64_t at = (uint64_t(block) * g.ppb + page) * g.PageBytes();
    ImagePageInfo w{};
    w.beg_addr = static_cast<uint32_t>(at);
    w.beg_addr_hi = static_cast<uint32_t>(at >> 32);
    w.beg_data_p = buf.data();
    // The window's end is its last byte, not the one after it.
    w.end_data_p = buf.data() + buf.size() - 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    m->PageDataGet(block, page, mode, data, w);
    // In common mode the first pointer counts for all four sockets. It is repeated here so that
    // callers can index by DUT in either mode. A null pointer means that the socket gets no data
    // for this page.
    if (mode == BadBlockMgr::DATA_MODE_COMMON) return {data[0], data[0], data[0], data[0]};
    return {data[0], data[1], data[2], data[3]};
  }
  static Bytes ImagePage(const Geo& g, uint32_t block, uint32_t page) {
    Bytes p(g.PageBytes());
    // The i * 5 term repeats every 256 bytes, so i >> 8 is added to tell the 256-byte parts of a
    // page apart: in block 0, page 0, byte 0 is 0 and byte 256 is 1. Blocks 256 apart carry equal
    // bytes, so a mix-up between those shows only in the block numbers.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 5 + block * 3 + page * 7 + (i >> 8));
    return p;
  }
  // The whole program walk, every page of every socket against the model:
  // nothing twice, nothing into a listed block, the copies and the user
  // blocks where the format puts them.
  void WalkAndCheck(BadBlockMgr* m, uint32_t id, const Geo& g, const PerDut& bad) {
    // Each DUT has its own model, as its bad blocks decide where its data goes. The number of
    // logical blocks, the logical table blocks and the cleared range are read from the first model
    // for all four.
    std::array<Model, 4> md;
    for (int k = 0; k < 4; ++k) md[k] = rbaref::Make(id, g, bad[k]);
    ASSERT_EQ(m->NumBlocksProgGet(), md[0].numProg);
    std::array<std::set<uint32_t>, 4> written;
    std::array<Bytes, 4> table;
    for (int k = 0; k < 4; ++k) table[k] = TablePage(id, g, md[k]);
    const Bytes blank = BlankPage(id, g);
    for (uint32_t l = 0; l < md[0].numProg; ++l) {
      const bool selected = host_.BlockEnabled(1, l);
      const bool copy = l == md[0].tbl1 || l == md[0].tbl2;
      // Selection must match in both directions: a block is selected exactly if it is a table
      // block or lies outside the range from clearFrom up to, but not including, clearTo.
      ASSERT_EQ(selected, copy || l < md[0].clearFrom || l >= md[0].clearTo) << l;
      if (!selected) continue;
      uint32_t phys[4];
      m->BlockNumTranslate(l, phys);
      for (uint32_t p = 0; p < g.ppb; ++p) {
        Bytes buf;
        auto data = Page(m, g, l, p, buf);
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(testing::Message() << "DUT " << k << " logical " << l << " page " << p);
          const Model& x = md[k];
          // A block with a replacement goes there and any other stays at its own number. A listed
          // block without a replacement, as when the reserve has run out, must get no data at all.
          uint32_t want = x.repl.count(l) ? x.repl.at(l) : l;
          const Bytes* content = &buf;
          bool none = x.bad.count(want) && !x.repl.count(l);
          // The table blocks override the rule above: their targets are A and B. No data is
          // expected if the target is bad, if both copies would fall on one block, which the
          // second must not write again, or if RBALGE25 or RBALGE22 has no room for two copies.
          if (copy) {
            want = l == x.tbl1 ? x.A : x.B;
            none = x.bad.count(want) || (l == x.tbl2 && l != x.tbl1 && x.B == x.A) ||
                   (!x.roomForCopies && (id == kLge25 || id == kLge22));
            // Page 0 of a copy is the socket's own table. The other pages are blank or come from
            // the image, as the model's blankPages says.
            content = p == 0 ? &table[k] : x.blankPages ? &blank : &buf;
          } else if (want == x.A || want == x.B) {
            none = true;  // a copy's block carries no other data
          }
          // The translation is checked before the data, so the block number must be right even
          // where nothing is to be written.
          EXPECT_EQ(phys[k], want);
          if (none) {
            EXPECT_EQ(data[k], nullptr);
            continue;
          }
          ASSERT_NE(data[k], nullptr);
          EXPECT_FALSE(x.bad.count(phys[k]));
          // The key is the page's number within the device: page 1 of block 1976 with two pages
          // per block is 3953. A second insert of the same key fails, which catches two logical
          // blocks that land on one physical block.
          EXPECT_TRUE(written[k].insert(phys[k] * g.ppb + p).second) << "written twice";
          EXPECT_TRUE(SamePage(Bytes(data[k], data[k] + g.PageBytes()), *content));
        }
      }
    }
  }
};

TEST_F(RbaTableTest, WholeProgramWalks) {
  const struct {
    const char* what;
    uint32_t id;
    Geo geo;
    PerDut bad;
  } kCases[] = {
      {"RBALGE25, 512-byte pages", kLge25, kSmall2K,
       {{}, {5, 2047}, {1976, 1000, 2046}, {3, 1977, 1978, 1979, 1980, 1981, 1982, 2000}}},
      {"RBALGE25, 2048-byte pages", kLge25, kLarge2K, {{5}, {1983}, {}, {0}}},
      {"RBALGE22", kLge22, {4096, 4096, 2, 512, 16, 8}, {{}, {3952, 4095}, {10, 3967}, {3953, 3954}}},
      {"RBALGE14", kLge14, kProduct, {{}, {5, 1023}, {959, 960}, {0, 7}}},
      {"RBALGE14, 16-bit", kLge14, k16Bit, {{1}, {}, {2, 3}, {}}},
      {"BCM", kBcm, kLarge2K, {{}, {5, 2047}, {1952, 1960}, {1983, 1982, 100}}},
      {"BCM, 1024 blocks", kBcm, kProduct, {{1000}, {960, 961}, {991}, {4}}},
      {"BCM, 4096-byte pages", kBcm, {2048, 2048, 2, 4096, 128, 8}, {{1968}, {}, {1970}, {1}}},
      {"HYUNDAI", kHyundai, kProduct, {{7}, {1022}, {1021, 1002, 9}, {1023, 1001, 1010}}},
  };
  // The lists sit on the edges of the layouts. In the first case DUT 3 has 1977 to 1982 bad, which
  // leaves 1976 and 1983 as the only good blocks of the table area, just enough for two copies.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    host_.failReports.clear();
    BadBlockMgr* m = Start(c.id, c.geo);
    PowerUp(m, c.bad, c.geo.dev);
    WalkAndCheck(m, c.id, c.geo, c.bad);
    m->DeleteObj();
  }
  // The cases have deleted their managers by now, so an allocation still alive was not returned by
  // DeleteObj.
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// The debug lines of one power-up per member, from the test's model: the
// skeleton's map lines, each member's count lines, map texts and table
// lines, and BCM's and HYUNDAI's views of the maps and the table pages.
TEST_F(RbaTableTest, DebugLinesOfOnePowerUpPerMember) {
  // Builds one expected line. Text beyond 159 characters would be cut off and the comparison at
  // the end would then fail.
  auto fmt = [](const char* f, auto... a) {
    char line[160];
    std::snprintf(line, sizeof line, f, a...);
    return std::string(line);
  };
  const struct {
    const char* what;
    uint32_t id;
    Geo geo;
    PerDut bad;
    uint32_t rbaStart;
  } kCases[] = {
      {"RBALGE25", kLge25, kLarge2K, {{5, 2047}, {}, {1000}, {}}, 1984},
      {"RBALGE14", kLge14, kProduct, {{5, 1023}, {}, {7}, {}}, 960},
      {"BCM", kBcm, kProduct, {{5, 1023}, {}, {100}, {}}, 992},
      {"HYUNDAI", kHyundai, kProduct, {{5, 1021}, {}, {9}, {}}, 1002},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Start(c.id, c.geo);
    // Cleared after Start, so the lines that Initialize prints do not count and the expected text
    // begins with those of the power-up.
    ose_sim::debug_clear();
    PowerUp(m, c.bad, c.geo.dev);
    const bool bcm = c.id == kBcm || c.id == kHyundai;
    std::string want = "MapBlocks()\n";
    for (int k = 0; k < 4; ++k) want += fmt("BadBlockNum[%d] = %d\n", k, int(c.bad[k].size()));
    want += fmt("m_usRBAStart#%d\n", int(c.rbaStart));
    std::array<Model, 4> md;
    for (int k = 0; k < 4; ++k) {
      md[k] = rbaref::Make(c.id, c.geo, c.bad[k]);
      const Model& x = md[k];
      // The printed socket numbers run against the DUT index: DUT 0 is socket 4 and DUT 3 is
      // socket 1.
      const int skt = 4 - k;
      for (const auto& r : x.repl)
        want += fmt("Skt#%d: fill a Replace Block of Invalid Block:: InvalidBlock#%d, RelocatedBlock#%d\n", skt,
                    int(r.first), int(r.second));
      const uint32_t n = uint32_t(c.bad[k].size());
      if (c.id == kHyundai) {
        want += fmt("dwBadBlkCnt : %4X \n", x.count);
        // The second line shows the 16-bit count with its bytes swapped: a count of 1 is 1 in the
        // line before and 100 here. The number in brackets is the length of the whole bad block
        // list, which can differ from the count.
        want += fmt("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", ((x.count & 0xFF) << 8) | (x.count >> 8), n);
      } else {
        // RBALGE14 shows its values with all four bytes swapped, so a count of 1 appears as
        // 1000000. The other schemes on this branch show them unchanged.
        auto shown = [&](uint32_t v) { return c.id == kLge14 ? __builtin_bswap32(v) : v; };
        want += fmt("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", shown(x.count), n);
        want += fmt("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", shown(x.next), shown(x.next));
      }
      for (const auto& r : x.repl)
        want += fmt(bcm ? "Skt#%d: Rererved alloc Blk#%d to Blk#%d\n" : "Skt#%d: Reserved alloc Blk#%d to Blk#%d\n", skt,
                    int(r.first), int(r.second));
      if (c.id == kHyundai) want += fmt("dwDeviceBlk : %d\n", int(c.geo.dev - 2));
      if (c.id == kLge25) want += fmt("%d ==> %d\n%d ==> %d\nfill a dwBlockMap End\n", int(x.tbl1), int(x.A), int(x.tbl2), int(x.B));
    }
    // These views follow the lines of all four sockets, which is why the loop above keeps each
    // model in md.
    if (bcm) {
      const std::string rule = "============Bad Block ReAlocate Debug Log============\n";
      want += rule;
      for (int k = 0; k < 4; ++k) {
        want += fmt("SOCKET = %d\n", 4 - k);
        for (const auto& r : md[k].repl) want += fmt("Log Block#%d\t Phy Block#%d\n", int(r.first), int(r.second));
        want += "-------------------------\n";
      }
      want += rule;
    }
    want += "BBMgrRBA4LGE::BMPBufferGenerate()\n";
    for (int k = 0; k < 4; ++k) {
      want += "BBMgrRBA4LGE::Make BadBlock Table Data\n";
      if (!bcm) continue;
      const Bytes page = TablePage(c.id, c.geo, md[k]);
      // Dumps n rows of 16 bytes from offset from. The row labels count from 0 again in each dump,
      // so the spare view, which starts at byte 2048, is also labelled from 0. Its four rows are
      // the 64 spare bytes.
      auto rows = [&](size_t from, int n) {
        for (int r = 0; r < n; ++r) {
          want += fmt("0x%8Xh : ", 16 * r);
          for (int b = 0; b < 16; ++b) want += fmt(c.id == kHyundai ? "%3X " : "%3X", page[from + 16 * r + b]);
          want += "\n";
        }
      };
      want += "=========== Bad Block Information Page View ===================\n";
      rows(0, 10);
      if (c.id == kHyundai) {
        want += "=========== Bad Block Information Spare View ===================\n";
        rows(2048, 4);
      }
      want += "================================================================\n";
    }
    EXPECT_EQ(ose_sim::debug_text(), want);
    m->DeleteObj();
  }
}

TEST_F(RbaTableTest, TablePagesOfTheFormatsCheckValues) {
  const struct {
    const char* what;
    uint32_t id;
    Geo geo;
    BlockList bad;
    Bytes head;  // the table page's first bytes
    // Where the two copies land, as plain numbers, so that the model is tested too and not just
    // used. With 1976 bad RBALGE25's first copy moves up to 1977, with 1983 bad BCM's second moves
    // down to 1982, and RBALGE14 has both in block 0.
    uint32_t A, B;
  } kCases[] = {
      {"RBALGE25, no bad blocks", kLge25, kLarge2K, {}, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF, 0, 0}, 1976, 1983},
      {"RBALGE25, block 5", kLge25, kLarge2K, {5}, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 1, 0, 0, 0x07, 0xFE, 0, 0, 0, 5, 0, 0, 0x07, 0xFF}, 1976, 1983},
      {"RBALGE25, blocks 5 and 2047", kLge25, kLarge2K, {5, 2047},
       {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 2, 0, 0, 0x07, 0xFD, 0, 0, 0, 5, 0, 0, 0x07, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0}, 1976, 1983},
      {"RBALGE25, block 1976", kLge25, kLarge2K, {1976},
       {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFE, 0, 0, 0x07, 0xB8, 0, 0, 0x07, 0xFF}, 1977, 1983},
      {"BCM, no bad blocks", kBcm, kLarge2K, {}, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF}, 1952, 1983},
      {"BCM, block 2047", kBcm, kLarge2K, {2047}, {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF}, 1952, 1983},
      {"BCM, blocks 5 and 2047", kBcm, kLarge2K, {5, 2047},
       {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 2, 0, 0, 0x07, 0xFD, 0, 0, 0, 5, 0, 0, 0x07, 0xFE, 0, 0, 0, 0}, 1952, 1983},
      {"BCM, block 1983", kBcm, kLarge2K, {1983}, {0x81, 0x92, 0xA5, 0xA7}, 1952, 1982},
      {"BCM, 4096-byte pages", kBcm, {2048, 2048, 2, 4096, 128, 8}, {}, {0x81, 0x92, 0xA5, 0xA7}, 1968, 1983},
      {"HYUNDAI, block 7", kHyundai, kProduct, {7}, {0x81, 0x7E, 0x01, 0x00, 0x07, 0x00, 0xFD, 0x03, 0xFF, 0xFF}, 1022, 1023},
      {"HYUNDAI, a bad reserve block gets no slot", kHyundai, kProduct, {7, 1010, 1021},
       {0x81, 0x7E, 0x02, 0x00, 0x07, 0x00, 0xFC, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1022, 1023},
      {"RBALGE14, no bad blocks", kLge14, kProduct, {}, {0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x03, 0, 0, 0}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    BadBlockMgr* m = Start(c.id, c.geo);
    ASSERT_EQ(PowerUp(m, {c.bad, {}, {}, {}}, c.geo.dev), 0);
    const Model x = rbaref::Make(c.id, c.geo, c.bad);
    EXPECT_EQ(x.A, c.A);
    EXPECT_EQ(x.B, c.B);
    Bytes buf;
    auto data = Page(m, c.geo, x.tbl1, 0, buf);
    ASSERT_NE(data[0], nullptr);
    const Bytes got(data[0], data[0] + c.geo.PageBytes());
    // This compares just as many bytes as head has. The rest of the page is covered by the
    // comparison with the model's page on the next line.
    EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), got.begin()));
    EXPECT_TRUE(SamePage(got, TablePage(c.id, c.geo, x)));
    uint32_t phys[4];
    m->BlockNumTranslate(x.tbl1, phys);
    EXPECT_EQ(phys[0], c.A);
    m->BlockNumTranslate(x.tbl2, phys);
    EXPECT_EQ(phys[0], c.B);
    m->DeleteObj();
  }
  // Counts and sizes the formats fix.
  EXPECT_EQ(rbaref::Make(kLge25, kLarge2K, {}).numProg, 1978u);
  EXPECT_EQ(rbaref::Make(kBcm, kLarge2K, {}).numProg, 1986u);
  EXPECT_EQ(rbaref::Make(kLge14, kProduct, {}).numProg, 960u);
  const Model h = rbaref::Make(kHyundai, kProduct, Range(10, 19));
  // Replacements are handed out downwards: block 10 gets 1021, block 11 gets 1020, and the
  // nineteenth, block 28, gets 1021 - 18 = 1003.
  EXPECT_EQ(h.repl.at(10), 1021u);
  EXPECT_EQ(h.repl.at(28), 1003u);  // 1002 is never given out
  EXPECT_EQ(h.next, 1002u);
  // A second set of devices with fewer bad blocks: only the new pairs.
  BadBlockMgr* m = Start(kLge25, kLarge2K);
  PowerUp(m, {{5, 6, 7}, {}, {}, {}}, 2048);
  // The same manager is powered up again without a new Initialize, so pairs kept from blocks 5 to
  // 7 would show in the page compared below.
  PowerUp(m, {{9}, {}, {}, {}}, 2048);
  Bytes buf;
  auto data = Page(m, kLarge2K, 1976, 0, buf);
  EXPECT_TRUE(SamePage(Bytes(data[0], data[0] + kLarge2K.PageBytes()),
                       TablePage(kLge25, kLarge2K, rbaref::Make(kLge25, kLarge2K, {9}))));
  m->DeleteObj();
}

// The faults of the format's own rules, mended: each fails only its socket,
// honours the host's answer and writes nothing into a listed block.
TEST_F(RbaTableTest, SocketFailuresAndTheHostsAnswer) {
  const struct {
    const char* what;
    uint32_t id;
    Geo geo;
    // Each list leaves one block too few. Range(1976, 7) spares only 1983 and Range(1953, 31) only
    // 1952. In the last case blocks 1 and 2 take 1021 and 1020, 1003 to 1019 are bad and 1002 is
    // never given out, so block 3 gets none.
    BlockList bad;  // on DUT 0
    size_t reports;
    const char* text;  // the last event-log line
  } kCases[] = {
      {"RBALGE25, block 0: the base check and the map", kLge25, kLarge2K, {0}, 2, "0 block is bad block on DUT4 \n"},
      {"RBALGE25, one good table-area block", kLge25, kLarge2K, Range(1976, 7), 1,
       "Fewer than two good blocks for the bad block table in 1976-1983 on DUT4"},
      {"RBALGE14, block 0: the map alone", kLge14, kProduct, {0}, 1, "0 block is bad block on DUT4 \n"},
      {"BCM, room for one copy", kBcm, kLarge2K, Range(1953, 31), 1,
       "Not enough blocks for bad block table area 1952 on DUT4 \n"},
      {"HYUNDAI, bad table block", kHyundai, kProduct, {1023}, 1,
       "Not enough blocks for bad block table area 1023 on DUT4 \n"},
      {"HYUNDAI, the reserve runs out", kHyundai, kProduct, {1, 2, 3, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                                                              1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019},
       1, "Reserved area has no good block left for block 3 on DUT4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // With answer 1 the host lets the socket drop out and the power-up returns 0. With answer 0 it
    // returns 1. DUT 2 has a bad block of its own, so the walk also shows that a socket that did
    // not fail still gets its replacement.
    for (int answer : {1, 0}) {
      host_.failAnswer = answer;
      host_.failReports.clear();
      BadBlockMgr* m = Start(c.id, c.geo);
      EXPECT_EQ(PowerUp(m, {c.bad, {}, {1}, {}}, c.geo.dev), answer ? 0 : 1);
      if (answer) {
        ASSERT_EQ(host_.failReports.size(), c.reports);
        for (auto& r : host_.failReports) EXPECT_EQ(r.dutMask, 0x1);
        EXPECT_EQ(host_.evtLog.back(), c.text);
        WalkAndCheck(m, c.id, c.geo, {c.bad, {}, {1}, {}});
      }
      m->DeleteObj();
    }
  }
  host_.failAnswer = 1;
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

TEST_F(RbaTableTest, LayoutErrorsLimitsAndMemory) {
  const struct {
    const char* what;
    uint32_t id;
    Geo geo;
    uint32_t code;
    const char* text;
  } kCases[] = {
      {"RBALGE25 on 1024 blocks", kLge25, kProduct, 553, "RBA area exceeds device size."},
      {"RBALGE22 on 2048 blocks", kLge22, kLarge2K, 553, "RBA area exceeds device size."},
      {"RBALGE14 on 512 blocks", kLge14, {512, 512, 2, 2048, 64, 8}, 553, "RBA area exceeds device size."},
      {"BCM on 512 blocks", kBcm, {512, 512, 2, 2048, 64, 8}, 553, "RBA area exceeds device size."},
      {"image larger than the device", kHyundai, {1024, 1025, 2, 2048, 64, 8}, 553, "Image blks exceed device blks"},
      {"RBALGE25 on 256-byte pages", kLge25, {2048, 2048, 2, 256, 8, 8}, 552,
       "The table page needs 512-byte chunks with 16 spare bytes each, 256 + 8 given"},
      {"RBALGE14 on 2048 + 32 bytes", kLge14, {1024, 1024, 2, 2048, 32, 8}, 552,
       "The table page needs 528-byte sectors, a page has 2080 bytes"},
      {"HYUNDAI on 256-byte pages", kHyundai, {1024, 1024, 2, 256, 8, 8}, 552,
       "The table page needs 512 main and 9 spare bytes, 256 + 8 given"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    host_.settings = {{"Bad block handling type", c.id}};
    // Start is not used here, as these cases need the error that Initialize raises. For example,
    // 2048 + 32 = 2080 bytes lie between three sectors of 528 (1584) and four (2112).
    HostError e = InitError(c.geo);
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.msg, c.text);
  }
  // The bad-block limit: the reserve, and what one table page holds (62
  // pairs on a 512-byte main area, below the 64-block reserve).
  for (uint32_t n : {62u, 63u}) {
    // The limit of 100 passed to Start lies above both counts, so what stops the 63rd block is the
    // room in the table page. The power-up returns 0 both times, because the host lets the one
    // socket drop out.
    host_.failReports.clear();
    BadBlockMgr* m = Start(kLge25, kSmall2K, 100);
    EXPECT_EQ(PowerUp(m, {Range(100, n), {}, {}, {}}, 2048), 0);
    EXPECT_EQ(host_.failReports.size(), n == 62 ? 0u : 1u) << n;
    m->DeleteObj();
  }
  // No host memory for a map or a table page: 545; for the blank page the
  // family's 553 text.
  for (auto [left, code] : {std::pair<int, uint32_t>{0, 545}, {3, 545}, {8, 553}}) {
    // These numbers depend on the order in which Initialize allocates: the maps and table pages
    // come before the blank page. A change to the number or order of its allocations moves the
    // point at which the error turns from 545 to 553.
    host_.allocsLeft = left;
    host_.settings = {{"Bad block handling type", kLge25}};
    HostError e = InitError(kLarge2K);
    EXPECT_EQ(e.code, code) << left;
    if (code == 553) EXPECT_STREQ(e.msg, "No enough space for malloc m_PBankpage.");
  }
  host_.allocsLeft = -1;
  EXPECT_EQ(host_.LiveAllocs(), 0);
}

// ---- whole jobs on the simulated programmer ----

// The schemes whose copies the module's device can carry, each on an image
// that reaches its table blocks.
TEST(RbaTableJob, TablesAndReplacementsOnTheModulesDevice) {
  using namespace jobrig;
  const Geo g{kDevBlocks, kDevBlocks, kPages, kDevMainBytes, kPage - kDevMainBytes, 8};
  std::vector<uint32_t> ids = {kHyundai, kBcm};
#if defined(LM_TARGET_BUILD)
  // The target build runs one scheme in this test and the other in the next, so the two tests
  // together still cover both.
  ids = {kBcm};
#endif
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    Rig rig(sim::engines::kAccelerated);
    rig.Start();
    rig.Scheme(static_cast<int>(id));
    rig.Set("Disable Zephyr-Feed", 1L);
    const std::map<int, BlockList> bad = {{1, {3, 1021}}, {2, {7, 1000, 960}}, {3, {}}, {4, {2, 961, 991}}};
    for (const auto& kv : bad)
      for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
    Bytes img = MakeImage(12, 5);
    const Model x0 = rbaref::Make(id, g, {});
    // Twelve blocks carry data and the rest up to the scheme's own block count is 0xFF, so the
    // walk gets as far as the logical table blocks.
    img.resize(static_cast<size_t>(x0.numProg) * kBlock, 0xFF);
    rig.Image(img);
    sim::JobResult jr = rig.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    Bytes page(kPage);
    for (const auto& kv : bad) {
      const Model x = rbaref::Make(id, g, kv.second);
      const Bytes table = TablePage(id, g, x);
      for (uint32_t copy : {x.A, x.B}) {
        rig.Socket(kv.first).PageGet(copy, 0, page.data());
        EXPECT_TRUE(page == table) << "socket " << kv.first << " copy " << copy;
        rig.Socket(kv.first).PageGet(copy, 1, page.data());
        EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 0xFF; }));
      }
      for (uint32_t l = 0; l < 12; ++l) {
        const uint32_t phys = x.repl.count(l) ? x.repl.at(l) : l;
        // Pages 0, 31 and 62 stand for the 64 pages of a block.
        for (uint32_t p = 0; p < kPages; p += 31) {
          rig.Socket(kv.first).PageGet(phys, p, page.data());
          ASSERT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, p))) << kv.first << " " << l << " " << p;
        }
      }
      // Nothing in the listed blocks (T1 bad: the copy moves up).
      for (uint32_t b : kv.second) EXPECT_TRUE(rig.Socket(kv.first).PageErased(b, 2)) << kv.first << " " << b;
    }
  }
}

// A two-block image in two windows: both copies on every socket all the
// same (page 0 the table, the other pages blank), each written once.
TEST(RbaTableJob, CopiesWhateverTheWindowsCover) {
  using namespace jobrig;
  const Geo g{kDevBlocks, kDevBlocks, kPages, kDevMainBytes, kPage - kDevMainBytes, 8};
  std::vector<uint32_t> ids = {kHyundai, kBcm};
#if defined(LM_TARGET_BUILD)
  ids = {kHyundai};
#endif
  for (uint32_t id : ids) {
    SCOPED_TRACE(id);
    Rig rig(sim::engines::kAccelerated);
    rig.Start();
    rig.Scheme(static_cast<int>(id));
    rig.Set("Disable Zephyr-Feed", 1L);
    const std::map<int, BlockList> bad = {{1, {3, 1021}}, {2, {7, 1000, 960}}, {3, {}}, {4, {2, 961, 991}}};
    for (const auto& kv : bad)
      for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
    const Bytes img = MakeImage(2, 5);
    sim::JobResult jr = skiprig::TwoWindowJob(rig, img);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    Bytes page(kPage);
    for (const auto& kv : bad) {
      SCOPED_TRACE("socket " + std::to_string(kv.first));
      const Model x = rbaref::Make(id, g, kv.second);
      const Bytes table = TablePage(id, g, x);
      for (uint32_t copy : {x.A, x.B}) {
        rig.Socket(kv.first).PageGet(copy, 0, page.data());
        EXPECT_TRUE(page == table) << "copy " << copy;
        for (uint32_t p = 1; p < kPages; ++p) {
          rig.Socket(kv.first).PageGet(copy, p, page.data());
          EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 0xFF; })) << copy << " " << p;
        }
      }
      // Blocks 0 and 1 are in none of the bad lists, so they are read back at their own numbers.
      for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t p = 0; p < kPages; ++p) {
          rig.Socket(kv.first).PageGet(l, p, page.data());
          ASSERT_TRUE(std::equal(page.begin(), page.end(), ImagePage(img, l, p))) << l << " " << p;
        }
      // Four blocks are written on each socket: two from the image and two copies, blank pages
      // included.
      EXPECT_TRUE(skiprig::ProgrammedOnce(rig.Socket(kv.first), 4 * kPages));
    }
  }
}

// RBALGE14's table zeros fall on the mark byte of the module's 2048 + 64
// byte pages: the job refuses the table page at block 0 on every socket,
// none passes, nothing is written.
TEST(RbaTableJob, Lge14SectorsOnTheModulesDeviceAreRefused) {
  using namespace jobrig;
  Rig rig(sim::engines::kAccelerated);
  rig.Start();
  rig.Scheme(static_cast<int>(kLge14));
  rig.Set("Disable Zephyr-Feed", 1L);
  rig.Image(MakeImage(4, 2));
  sim::JobResult jr = rig.Run(FullJob());
  EXPECT_FALSE(jr.pass);
  for (const auto& s : jr.sockets) EXPECT_FALSE(s.pass) << s.socket;
  const std::string d = Describe(jr);
  EXPECT_NE(d.find("error 553"), std::string::npos) << d;
  // RBALGE14 keeps its table in block 0, so this page would have been the first to carry table
  // bytes. It must still be erased on all four sockets.
  for (int s = 1; s <= 4; ++s) EXPECT_TRUE(rig.Socket(s).PageErased(0, 0)) << s;
}

}  // namespace
