#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "scheme_unit.h"
#include "platform/ose_sim.h"

namespace {

struct Pattern {
  const char* what;
  PerDut bad;
};

const Pattern kPatterns[] = {
    {"no bad blocks", {{}, {}, {}, {}}},
    {"block 0 bad", {{}, {0, 3}, {}, {}}},
    {"runs", {Range(5, 4), {}, Range(100, 10), {1, 2, 3}}},
    {"at the end", {Range(1020, 4), Range(1004, 20), {}, {1023}}},
    {"more than the maximum", {{7}, {}, Range(300, 25), {}}},
    {"same blocks on several sockets", {{12, 13}, {12, 13}, {12, 13}, {12, 13, 14}}},
};

// What the skip schemes must accept, and where each logical block lands,
// worked out from the bad blocks alone.
struct SkipModel {
  std::vector<uint8_t> failing;  // DUT masks, DUT order
  std::vector<std::string> texts;
  std::vector<BlockList> good;  // per DUT: the physical blocks in use order
};

SkipModel ModelSkip(const PerDut& bad, const Job& job) {
  SkipModel m;
  for (int k = 0; k < 4; ++k) {
    BlockList b = bad[k];
    std::sort(b.begin(), b.end());
    int skt = 4 - k;
    if (b.size() > job.badMax) {
      m.failing.push_back(static_cast<uint8_t>(1u << k));
      m.texts.push_back("To many bad blocks on Skt" + std::to_string(skt) + ", need:" +
                        std::to_string(job.badMax + 2) + " blocks");
      b.resize(job.badMax);  // the socket goes on with the listed part only
    } else if (!b.empty() && b[0] == 0) {
      m.failing.push_back(static_cast<uint8_t>(1u << k));
      m.texts.push_back("Block 0 is bad on Skt" + std::to_string(skt));
    }
    std::set<uint32_t> listed(b.begin(), b.end());
    BlockList good;
    for (uint32_t p = 0; p < job.devBlocks; ++p)
      if (!listed.count(p)) good.push_back(p);
    m.good.push_back(good);
  }
  return m;
}

void ExpectFailures(const FakeHost& host, const std::vector<uint8_t>& masks, const std::vector<std::string>& texts,
                    const char* what) {
  EXPECT_EQ(host.evtLog, texts) << what;
  ASSERT_EQ(host.failReports.size(), masks.size()) << what;
  for (size_t i = 0; i < masks.size(); ++i) {
    EXPECT_EQ(host.failReports[i].op, AlgorithmTypes::READ) << what;
    EXPECT_EQ(host.failReports[i].dutMask, masks[i]) << what;
    EXPECT_EQ(host.failReports[i].address, 0u) << what;
    EXPECT_EQ(host.failReports[i].data, 1u) << what;
  }
}

TEST_F(SchemeTest, SkipAndQualcommPlaceEachSocketsBlocksOnItsGoodBlocks) {
  const Job jobs[] = {{1024, 1024, 20}, {1024, 500, 20}, {1024, 1024, 0}};
  for (uint32_t id : {0x1u, 0x6u}) {
    for (const Job& job : jobs) {
      for (const Pattern& pat : kPatterns) {
        SCOPED_TRACE(std::string(pat.what) + ", scheme " + std::to_string(id) + ", image " +
                     std::to_string(job.imgBlocks) + ", max " + std::to_string(job.badMax));
        BadBlockMgr* m = Build(id, job);
        SkipModel model = ModelSkip(pat.bad, job);
        EXPECT_EQ(m->BadBlocksReadNotify(), 0);  // nothing listed yet
        EXPECT_EQ(PowerUp(m, pat.bad, job.devBlocks), 0);
        ExpectFailures(host_, model.failing, model.texts, pat.what);

        uint32_t count = std::min(job.imgBlocks, job.devBlocks - job.badMax);
        EXPECT_EQ(m->NumBlocksProgGet(), count);
        EXPECT_EQ(m->NumBlocksReadGet(), count);
        for (uint32_t l = 0; l < count; ++l) {
          uint32_t phys[4];
          bool fits = true;
          for (int k = 0; k < 4; ++k) fits = fits && l < model.good[k].size();
          HostError e = RaisedBy([&] { m->BlockNumTranslate(l, phys); });
          if (!fits) {
            EXPECT_EQ(e.code, 40u) << l;
            continue;
          }
          ASSERT_EQ(e.code, 0u) << l;
          for (int k = 0; k < 4; ++k) ASSERT_EQ(phys[k], model.good[k][l]) << "logical " << l << " DUT " << k;
        }
        m->DeleteObj();
      }
    }
  }
}

TEST_F(SchemeTest, NoneMapsOneToOneAndAcceptsEverything) {
  const Job jobs[] = {{1024, 1024, 20}, {1024, 1100, 20}, {1024, 300, 0}};
  for (const Job& job : jobs) {
    for (const Pattern& pat : kPatterns) {
      SCOPED_TRACE(std::string(pat.what) + ", image " + std::to_string(job.imgBlocks));
      BadBlockMgr* m = Build(0x0, job);
      EXPECT_EQ(PowerUp(m, pat.bad, job.devBlocks), 0);
      ExpectFailures(host_, {}, {}, pat.what);
      EXPECT_EQ(m->NumBlocksProgGet(), std::min(job.devBlocks, job.imgBlocks));
      EXPECT_EQ(m->NumBlocksReadGet(), job.imgBlocks);
      for (uint32_t l = 0; l < m->NumBlocksReadGet(); ++l) {
        uint32_t phys[4] = {};
        m->BlockNumTranslate(l, phys);
        for (uint32_t p : phys) ASSERT_EQ(p, l);
      }
      m->DeleteObj();
    }
  }
}

TEST_F(SchemeTest, SkipTranslationFromAStartBlock) {
  BadBlockMgr* m = Build(0x1, Job());
  PowerUp(m, {{5, 12}, {}, {}, {}}, 1024);
  auto* skip = static_cast<BBMgr_Skip*>(m);
  uint32_t phys[4];
  skip->BlockNumTranslate(12, phys, 10);
  EXPECT_EQ(phys[0], 13u);
  EXPECT_EQ(phys[1], 12u);
  m->DeleteObj();
}

TEST_F(SchemeTest, SkipRunsOutOfBlocksOnAnySocketActiveOrNot) {
  BadBlockMgr* m = Build(0x1, Job());
  EXPECT_EQ(PowerUp(m, {{}, {}, {}, Range(1000, 20)}, 1024), 0);
  scope_.SetActiveDuts(0x7);
  uint32_t phys[4];
  m->BlockNumTranslate(1003, phys);
  EXPECT_EQ(phys[3], 1023u);
  HostError e = RaisedBy([&] { m->BlockNumTranslate(1004, phys); });
  EXPECT_EQ(e.code, 40u);
  EXPECT_STREQ(e.msg, "");
  // The base's skip service leaves an inactive socket alone.
  m->BlockNumTranslate_Skip(1004, phys, 0);
  EXPECT_EQ(phys[0], 1004u);
  m->DeleteObj();
}

TEST_F(SchemeTest, NoneMarkerOffsetSetting) {
  struct Case {
    bool set;
    uint32_t value;
    uint32_t pageWords;
    uint32_t offset;
    uint32_t code;
  };
  const Case cases[] = {{false, 0, 2048, 0, 0}, {true, 1, 2048, 48, 0}, {true, 2, 2048, 0, 0}, {true, 1, 512, 0, 553}};
  for (const Case& c : cases) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = 0;
    if (c.set) host_.settings["Bad Block Marker Offset"] = c.value;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = 1024;
    p.img_blocks = 1024;
    p.pages_per_blk = 64;
    p.blk_bad_max = 20;
    p.page_size = c.pageWords;
    p.spare_size = c.pageWords / 32;
    p.flashapi_p = &host_;
    p.dev_width = 8;
    BadBlockMgr* m = nullptr;
    HostError e = RaisedBy([&] { m = BadBlockMgr::Construct(&p, nullptr); });
    EXPECT_EQ(e.code, c.code);
    if (c.code) {
      EXPECT_STREQ(e.msg, "Invalid setting for \"BB Marker Offset\"");
      // The object's aligned-buffer block went back when its constructor raised.
      EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());
      continue;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetBadBlockMarkOffset(), c.offset);
    m->DeleteObj();
  }
}

TEST_F(SchemeTest, DestructorsRunInChainAndFreeEverything) {
  long heap = ose_sim::heap_live_blocks();
  const std::pair<uint32_t, const char*> cases[] = {
      {0x0, "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
      {0x1, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x6, "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
  };
  for (auto& c : cases) {
    BadBlockMgr* m = Build(c.first, Job());
    PowerUp(m, {{3}, {}, {}, {}}, 1024);
    ose_sim::debug_clear();
    m->DeleteObj();
    EXPECT_NE(ose_sim::debug_text().find(c.second), std::string::npos) << c.first;
    EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());
  }
  EXPECT_EQ(ose_sim::heap_live_blocks(), heap);
}

}  // namespace
