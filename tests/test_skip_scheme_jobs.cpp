// Whole jobs of the skip schemes on the simulated programmer: four sockets
// with their own bad blocks, and every page of every device (main and
// spare) compared with what the scheme's placement rules give, worked out
// here from the bad blocks alone.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "scheme_examples.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {


using scheme_examples::Promise;
SCHEME_CONFORMANCE_WAIVER(0x62, Promise::ReadBack, "pages 2-5 and 126-127 of logical block 0 stay erased on purpose");
SCHEME_CONFORMANCE_WAIVER(0x8A, Promise::ReadBack, "pages 4-9 and 126-127 of logical block 0 stay erased on purpose");
SCHEME_CONFORMANCE_WAIVER(0xB0, Promise::ReadBack, "pages 4-9 and 126-127 of logical block 0 stay erased on purpose");
SCHEME_CONFORMANCE_WAIVER(0xBA, Promise::ReadBack, "pages 4-9 and 126-127 of logical block 0 stay erased on purpose");
SCHEME_CONFORMANCE_WAIVER(0x111, Promise::ReadBack, "a socket's bad blocks carry none of the image, by design");
SCHEME_CONFORMANCE_WAIVER(0xFE, Promise::ReadBack, "a socket whose block 0 is bad is accepted without logical block 0");
SCHEME_CONFORMANCE_WAIVER(0xD1, Promise::ReadBack, "programs block 0 alone; the image's other blocks are not written");

using PageOverrides = std::map<std::pair<uint32_t, uint32_t>, const uint8_t*>;
using BadSet = std::set<uint32_t>;

// What one socket should end with.
struct Want {
  bool pass = true;
  Placement placement;    // physical -> logical
  PageOverrides pages;    // (logical, page) -> content, nullptr: left erased
};
using Model = std::function<Want(const BadSet& bad, uint32_t blocks)>;

struct JobCase {
  const char* what;
  uint32_t id;
  std::vector<std::pair<std::string, long>> settings;
  uint32_t blocks;
  std::map<int, BadSet> bad;  // socket (1-4) -> bad blocks
  Model model;
  // Bad blocks are marked only at these bytes of pages 0 and 1 (the
  // scheme's own mark, offsets in the page) instead of as the simulated
  // factory bad blocks.
  std::vector<uint32_t> markBytes = {};
  // Blocks marked at the first spare byte alone: not bad for a scheme whose
  // mark needs all of its positions.
  std::map<int, BadSet> partlyMarked = {};
  // Image pages left all 0xFF: (block, page).
  std::vector<std::pair<uint32_t, uint32_t>> blankPages = {};
  Steps steps = FullJob();
  // Bytes the job itself zeroes in every page of every bad block.
  std::vector<uint32_t> badBlockZeroes = {};
};
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.what; }

constexpr uint32_t kBadMax = 20;

// The base acceptance: no more than the maximum, block 0 good.
bool BaseAccepts(const BadSet& bad) { return bad.size() <= kBadMax && !bad.count(0); }

Want SkipWant(const BadSet& bad, uint32_t blocks) {
  Want w;
  w.pass = BaseAccepts(bad);
  w.placement = SkipPlacement(bad, blocks);
  return w;
}

// Logical blocks [first, first + n) on the good blocks from physical `from`
// on, skipping the socket's bad blocks; returns the next candidate.
uint32_t PlaceRun(Placement& pl, const BadSet& bad, uint32_t first, uint32_t n, uint32_t from) {
  for (uint32_t l = first; l < first + n; ++l, ++from) {
    while (bad.count(from)) ++from;
    pl[from] = l;
  }
  return from;
}

Model MlcModel(std::vector<uint32_t> leftOut) {
  return [leftOut](const BadSet& bad, uint32_t blocks) {
    Want w = SkipWant(bad, blocks);
    for (uint32_t p : leftOut) w.pages[{0, p}] = nullptr;
    return w;
  };
}

// Boot region of `boot` blocks from 0, image FS from logical `imgFs` on
// device blocks from `devFs`. The image blocks in between are out of the
// program selection, whatever the scheme maps them to.
Model EfsModel(uint32_t boot, uint32_t imgFs, uint32_t devFs, bool allBadCount, bool fsStartChecked) {
  return [=](const BadSet& bad, uint32_t blocks) {
    Want w;
    uint32_t padding = devFs - boot;
    uint32_t before = 0;
    for (uint32_t b : bad) before += b <= devFs;
    w.pass = BaseAccepts(bad) && (allBadCount ? bad.size() <= padding : before <= padding) &&
             !(fsStartChecked && bad.count(devFs));
    PlaceRun(w.placement, bad, 0, boot, 0);
    PlaceRun(w.placement, bad, std::max(boot, imgFs), blocks - std::max(boot, imgFs), devFs);
    return w;
  };
}

Want Block0FixedWant(const BadSet& bad, uint32_t blocks, bool acceptBad0) {
  Want w;
  w.pass = bad.size() <= kBadMax && (acceptBad0 || !bad.count(0));
  // Logical block 0 on block 0 (left unwritten where that is bad); the
  // others skip from 0, a bad block 0 counted.
  if (!bad.count(0)) w.placement[0] = 0;
  Placement rest = SkipPlacement(bad, blocks);
  for (auto& pr : rest)
    if (pr.second != 0) w.placement[pr.first] = pr.second;
  return w;
}

// The data area 0 .. 479 of a 512-block boot area; each bad data block
// replaced by the next good block counted down from 511.
void PanPlace(Want& w, const BadSet& bad, uint32_t blocks) {
  uint32_t top = 511;
  for (uint32_t l = 0; l < blocks; ++l) {
    if (!bad.count(l)) {
      w.placement[l] = l;
      continue;
    }
    while (bad.count(top)) --top;
    w.placement[top--] = l;
  }
}
Want PanWant(const BadSet& bad, uint32_t blocks) {
  Want w;
  w.pass = BaseAccepts(bad) && bad.size() <= 32;
  PanPlace(w, bad, blocks);
  return w;
}

// The same map; a socket fails on more bad blocks in the boot area than
// the allowance.
Model PanConfigModel(uint32_t allowed) {
  return [allowed](const BadSet& bad, uint32_t blocks) {
    Want w;
    w.pass = BaseAccepts(bad) && uint32_t(std::count_if(bad.begin(), bad.end(), [](uint32_t b) { return b < 512; })) <= allowed;
    PanPlace(w, bad, blocks);
    return w;
  };
}

std::vector<JobCase> Cases() {
  const std::map<int, BadSet> mixed = {{1, {3}}, {2, {1, 2, 9}}, {4, {6, 700}}};
  const Model skip = SkipWant;
  std::vector<JobCase> c;
  for (uint32_t id : {0xB5u, 0x116u, 0x12Bu, 0xFBu, 0x17u, 0xC0u})
    c.push_back({"skip placement", id, {}, 10, mixed, skip});
  c.push_back({"zones of 1000 + extra block 0", 0x15, {}, 10, mixed, skip});
  c.push_back({"zones of 1000", 0x36, {}, 10, mixed, skip});
  const uint32_t sp = kDevMainBytes;
  c.push_back({"mark at spare byte 5", 0x96, {}, 10, mixed, skip, {sp + 5}});
  c.push_back({"mark at spare bytes 0, 2 and 5", 0x3C, {{"Bad Block Marker Offset", 2}}, 10, mixed, skip,
               {sp, sp + 2, sp + 5}, {{1, {4}}, {3, {2}}}});
  c.push_back({"mark at spare bytes 0, 1 and 5; block 1 must be good", 0x92, {}, 10,
               {{1, {3}}, {2, {1, 9}}, {4, {6, 700}}}, [](const BadSet& b, uint32_t n) {
                 Want w = SkipWant(b, n);
                 w.pass = w.pass && !b.count(1);
                 return w;
               }, {sp, sp + 1, sp + 5}, {{3, {1}}}});
  c.push_back({"page-check mark at main byte 1024", 0x122, {{"bad block detection", 1}}, 10, mixed, skip, {1024}});
  // This scheme's jobs also give every initial bad block the small-page
  // marks in all its pages.
  c.push_back({"required blocks 0-9 good", 0x58, {}, 12, {{1, {12}}, {2, {5}}, {4, {10, 11}}}, [](const BadSet& b, uint32_t n) {
                 Want w = SkipWant(b, n);
                 w.pass = w.pass && !std::any_of(b.begin(), b.end(), [](uint32_t x) { return x < 10; });
                 return w;
               }, {}, {}, {}, FullJob(), {sp + 5, sp + 21, sp + 37, sp + 53}});
  c.push_back({"required blocks 2-5 good", 0x5E,
               {{"Required good block area: Start block", 2}, {"Required good block area: Number of blocks", 4}}, 10,
               {{1, {6}}, {2, {3}}, {3, {0}}}, [](const BadSet& b, uint32_t n) {
                 Want w = SkipWant(b, n);
                 w.pass = w.pass && !std::any_of(b.begin(), b.end(), [](uint32_t x) { return x >= 2 && x < 6; });
                 return w;
               }});
  c.push_back({"block 0 in place, must be good", 0xE4, {}, 10, {{1, {0, 3}}, {2, {2}}, {4, {12}}},
               [](const BadSet& b, uint32_t n) { return Block0FixedWant(b, n, false); }});
  // The erase goes through the translation: a bad block 0 is spared by it.
  c.push_back({"block 0 in place, may be bad", 0xFE, {}, 10, {{1, {0, 3}}, {2, {2}}, {3, {0, 1}}, {4, {12}}},
               [](const BadSet& b, uint32_t n) { return Block0FixedWant(b, n, true); }});
  c.push_back({"private area of 6 blocks", 0x6B, {{"Blocks of Private Area", 6}}, 10, mixed,
               [](const BadSet& b, uint32_t) { return SkipWant(b, 6); }});
  c.push_back({"block 0 only", 0xD1, {}, 10, {{1, {3}}, {2, {0}}, {4, {1023}}}, [](const BadSet& b, uint32_t) {
                 Want w;
                 w.pass = BaseAccepts(b);
                 w.placement[0] = 0;
                 return w;
               }});
  c.push_back({"boot-area replacement from the top", 0x7F, {}, 20, {{1, {5, 17}}, {2, {5, 17, 511}}, {4, {19, 480}}},
               PanWant});
  c.push_back({"boot-area replacement, 3 bad blocks allowed", 0xA9, {{"# of Allowable Bad Blocks in Boot Area", 3}}, 20,
               {{1, {5, 17}}, {2, {5, 17, 511}}, {3, {1, 2, 3, 4}}, {4, {19, 480, 700, 701}}}, PanConfigModel(3)});
  for (uint32_t id : {0x9u, 0x38u, 0x2Bu}) {
    c.push_back({"boot 4, image FS 6, device FS 8", id,
                 {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 6}, {"EFS: Device Start block", 8}},
                 12, {{1, {1, 9}}, {2, {8}}, {4, {2, 3, 30, 31, 40}}},
                 EfsModel(4, 6, 8, id == 0x38, id == 0x9)});
  }
  c.push_back({"gap filled up to the device FS start", 0x2B,
               {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 8}, {"EFS: Device Start block", 8}},
               12, {{1, {1}}, {3, {5, 6}}}, EfsModel(4, 8, 8, false, false)});
  c.push_back({"bad blocks other than 0 left out", 0x111, {}, 10, mixed, [](const BadSet& b, uint32_t n) {
                 Want w;
                 for (uint32_t l = 0; l < n; ++l)
                   if (!b.count(l)) w.placement[l] = l;
                 return w;
               }});
  c.push_back({"pages 2-5 of block 0 erased", 0x62, {}, 4, mixed, MlcModel({2, 3, 4, 5})});
  for (uint32_t id : {0x8Au, 0xB0u, 0xBAu})
    c.push_back({"pages 4-9 of block 0 erased", id, {}, 4, mixed, MlcModel({4, 5, 6, 7, 8, 9})});
  c.push_back({"blank pages left out", 0x8B, {}, 4, mixed, [](const BadSet& b, uint32_t n) {
                 Want w = SkipWant(b, n);
                 for (auto bp : {std::make_pair(0u, 0u), std::make_pair(1u, 63u), std::make_pair(3u, 7u)})
                   w.pages[bp] = nullptr;
                 return w;
               }, {}, {}, {{0, 0}, {1, 63}, {3, 7}}});
  return c;
}

constexpr uint32_t kMarkedLogical = 100000;  // placement key of a block that holds only marks

class SkipSchemeJobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(SkipSchemeJobs, EveryPageOfEverySocketAsThePlacementRulesGive) {
  const JobCase& jc = GetParam();
  Rig rig(sim::engines::kAccelerated);
  auto img = MakeImage(jc.blocks);
  for (auto bp : jc.blankPages) std::memset(img.data() + (bp.first * kPages + bp.second) * size_t(kPage), 0xFF, kPage);
  // A scheme with its own mark positions must find them blank in the image.
  for (uint32_t p = 0; !jc.markBytes.empty() && p < jc.blocks * kPages; ++p)
    std::memset(img.data() + size_t(p) * kPage + kDevMainBytes, 0xFF, 8);

  std::vector<uint8_t> markPage[2];
  for (int i = 0; i < 2; ++i) {
    markPage[i].assign(kPage, 0xFF);
    for (uint32_t m : (i == 0 ? jc.markBytes : std::vector<uint32_t>{kDevMainBytes})) markPage[i][m] = 0x00;
  }
  auto markBlock = [&](int s, uint32_t b, const std::vector<uint8_t>& page) {
    for (uint32_t p = 0; p < 2; ++p) rig.Socket(s).PageSet(b, p, page.data());
  };
  for (auto& sb : jc.bad)
    for (uint32_t b : sb.second) {
      if (jc.markBytes.empty())
        rig.FactoryBad(sb.first, {b});
      else
        markBlock(sb.first, b, markPage[0]);
    }
  for (auto& sb : jc.partlyMarked)
    for (uint32_t b : sb.second) markBlock(sb.first, b, markPage[1]);

  rig.Start();
  rig.Scheme(static_cast<int>(jc.id));
  for (auto& st : jc.settings) rig.Set(st.first, st.second);
  rig.Image(img);
  sim::JobResult jr = rig.Run(jc.steps);
  for (const auto& st : jr.steps) ASSERT_FALSE(st.raised) << Describe(jr);

  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    auto it = jc.bad.find(s);
    const BadSet bad = it == jc.bad.end() ? BadSet() : it->second;
    Want w = jc.model(bad, jc.blocks);
    auto r = std::find_if(jr.sockets.begin(), jr.sockets.end(), [s](const sim::SocketResult& x) { return x.socket == s; });
    ASSERT_NE(r, jr.sockets.end());
    EXPECT_EQ(r->pass, w.pass) << r->reason << " " << Describe(jr);
    if (!w.pass) continue;
    Expectation e{&img, w.placement, {}, w.pages};
    // A bad block holds its marks only (and what the job zeroes there).
    std::vector<uint8_t> badPage[2];
    for (int i = 0; i < 2; ++i) {
      badPage[i].assign(kPage, 0xFF);
      for (uint32_t z : jc.badBlockZeroes) badPage[i][z] = 0x00;
    }
    for (uint32_t m : jc.markBytes.empty() ? std::vector<uint32_t>{kDevMainBytes} : jc.markBytes) badPage[0][m] = 0x00;
    bool plainBad = jc.markBytes.empty() && jc.badBlockZeroes.empty();
    if (plainBad) e.bad = bad;
    for (uint32_t b : plainBad ? BadSet() : bad) {
      e.placement[b] = kMarkedLogical + b;
      for (uint32_t p = 0; p < kPages; ++p) {
        const std::vector<uint8_t>& page = p < 2 ? badPage[0] : badPage[1];
        e.pages[{kMarkedLogical + b, p}] = jc.badBlockZeroes.empty() && p >= 2 ? nullptr : page.data();
      }
    }
    EXPECT_TRUE(DeviceMatches(rig.Socket(s), e));
    // Pages left out are not programmed at all, not merely programmed blank.
    uint64_t programmed = 0;
    for (auto& pl : w.placement)
      for (uint32_t p = 0; p < kPages; ++p) {
        auto ov = w.pages.find({pl.second, p});
        programmed += ov == w.pages.end() || ov->second != nullptr;
      }
    if (!jc.badBlockZeroes.empty()) programmed += kPages * bad.size();
    EXPECT_EQ(rig.Socket(s).Counters().pagePrograms, programmed);
  }
}

std::vector<JobCase> CasesForBuild() {
  std::vector<JobCase> all = Cases();
#ifdef LM_TARGET_BUILD
  // Under the emulator one case per scheme.
  std::vector<JobCase> one;
  std::set<uint32_t> seen;
  for (auto& c : all)
    if (seen.insert(c.id).second) one.push_back(c);
  // The page-check scan reads two pages of every block: once is enough here.
  for (auto& c : one)
    if (c.id == 0x122) c.steps.pop_back();
  return one;
#else
  return all;
#endif
}

std::string CaseName(const ::testing::TestParamInfo<JobCase>& info) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "id%X_%zu", info.param.id, info.index);
  return buf;
}

INSTANTIATE_TEST_SUITE_P(Schemes, SkipSchemeJobs, ::testing::ValuesIn(CasesForBuild()), CaseName);

}  // namespace
