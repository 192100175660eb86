// A scheme built through the registry on a fake host and driven as StdNand
// drives it: construction, Initialize, one power-up's bad-block reports, and
// the page data it hands out for a window over the fake host's image.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_scan.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"

struct Job {
  uint32_t devBlocks = 1024;
  uint32_t imgBlocks = 1024;
  uint32_t badMax = 20;
  uint32_t pageSize = 2048;  // bus words
  uint32_t spareSize = 64;
  uint8_t width = 8;
};

class SchemeTest : public ::testing::Test {
 protected:
  BadBlockMgr* Build(uint32_t id, const Job& job) {
    host_.settings["Bad block handling type"] = id;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = job.devBlocks;
    p.img_blocks = job.imgBlocks;
    p.pages_per_blk = 64;
    p.blk_bad_max = job.badMax;
    p.page_size = job.pageSize;
    p.spare_size = job.spareSize;
    p.flashapi_p = &host_;
    p.dev_width = job.width;
    BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
    EXPECT_NE(m, nullptr);
    if (!m) return m;
    try {
      m->GetBadBlockMarkOffset();
      m->Initialize();
      m->NewImageDataNotify();
    } catch (...) {
      m->DeleteObj();  // StdNand keeps a scheme whose Initialize raised and deletes it with itself
      throw;
    }
    return m;
  }
  // One power-up as StdNand drives it; returns BadBlocksReadNotify's answer.
  int PowerUp(BadBlockMgr* m, const PerDut& bad, uint32_t devBlocks) {
    std::vector<uint8_t> table(devBlocks, 0);
    for (int k = 0; k < 4; ++k)
      for (uint32_t b : bad[k]) table[b] |= static_cast<uint8_t>(1u << k);
    host_.evtLog.clear();
    host_.failReports.clear();
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < devBlocks; ++b)
      if (table[b]) {
        EXPECT_EQ(m->ReportBadBlock(table[b], b), 0);
      }
    m->ReportBackBadBlock(table.data());
    m->PostBadBlockInfo();
    host_.evtLog.clear();
    return m->BadBlocksReadNotify();
  }

  // The page data of (block, page) over a window of the fake host's image,
  // which holds the blocks from windowBlock on; in DUT order (mode 0 gives
  // the one pointer four times).
  std::vector<const uint8_t*> PageData(BadBlockMgr* m, uint32_t block, uint32_t page,
                                       BadBlockMgr::DATA_MODE_E* modeOut = nullptr, uint32_t windowBlock = 0) {
    ImagePageInfo w{};
    w.beg_addr = windowBlock * 2112u * 64u;
    if (host_.image.empty()) host_.image.assign(2112, 0xFF);
    w.beg_data_p = host_.image.data();
    w.end_data_p = host_.image.data() + host_.image.size() - 1;
    w.num_sectors = static_cast<uint32_t>(host_.image.size() / (2112 * 64));
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    m->PageDataGet(block, page, mode, data, w);
    if (modeOut) *modeOut = mode;
    return {data[0], data[1], data[2], data[3]};
  }
  // The error a call raises through the host (code 0: none).
  template <class F>
  HostError Raised(F f) {
    try {
      f();
    } catch (const HostError& e) {
      return e;
    }
    return HostError{};
  }

  FakeHost host_;
  FakeHostScope scope_{host_};
};

