// Driving a GBBM2-family scheme the way StdNand does, in-process on the fake
// host: construction on a page geometry, the power-up reports, the image
// window and the program walk with every written page kept per socket.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "bbm_scan.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"
#include "gbbm_ref.h"

namespace gbbmrig {

using gbbmref::Bytes;
using gbbmref::Geo;

// Device memory a job left, per socket: (block, page) -> bytes written.
using Device = std::map<std::pair<uint32_t, uint32_t>, Bytes>;

class Rig : public ::testing::Test {
 protected:
  BadBlockMgr* Make(const Geo& g, FlashProgAPI* host = nullptr, uint32_t maxBad = 20) {
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = g.dev;
    p.img_blocks = g.img;
    p.pages_per_blk = g.ppb;
    p.blk_bad_max = maxBad;
    p.page_size = g.words;
    p.spare_size = g.spareWords;
    p.flashapi_p = host ? host : &host_;
    p.dev_width = g.width;
    BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
    EXPECT_NE(m, nullptr);
    return m;
  }
  BadBlockMgr* Build(const Geo& g) {
    BadBlockMgr* m = Make(g);
    m->Initialize();
    m->NewImageDataNotify();
    return m;
  }
  // The error Initialize raises (code 0: none); the object is gone after.
  HostError InitError(const Geo& g) {
    BadBlockMgr* m = Make(g);
    HostError e = RaisedBy([&] { m->Initialize(); });
    m->DeleteObj();
    return e;
  }
  // The power-up reports as StdNand makes them; BadBlocksReadNotify's answer.
  int PowerUp(BadBlockMgr* m, const PerDut& bad, uint32_t dev) {
    auto table = ReportScan(*m, bad, dev);
    m->ReportBackBadBlock(table.data());
    m->PostBadBlockInfo();
    host_.evtLog.clear();
    return m->BadBlocksReadNotify();
  }
  static ImagePageInfo Window(Bytes& img) {
    ImagePageInfo w{};
    w.beg_data_p = img.data();
    w.end_data_p = img.data() + img.size() - 1;
    w.file_pos_hi = w.file_pos_lo = 0xFFFFFFFFu;
    return w;
  }
  // The program walk: each logical block translated, each page fetched and
  // written to the socket's physical block; a page written twice fails.
  std::array<Device, 4> Program(BadBlockMgr* m, const Geo& g, const std::vector<uint32_t>& logicals, Bytes& img) {
    std::array<Device, 4> dev;
    ImagePageInfo w = Window(img);
    for (uint32_t l : logicals) {
      uint32_t phys[4] = {l, l, l, l};
      m->BlockNumTranslate(l, phys);
      for (uint32_t p = 0; p < g.ppb; ++p) {
        const uint32_t n = m->NumWordsProgPerPageGet(l, p) * g.WordBytes();
        EXPECT_EQ(n, g.PageBytes());
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
        uint8_t* data[4] = {};
        m->PageDataGet(l, p, mode, data, w);
        for (int k = 0; k < 4; ++k) {
          const uint8_t* q = mode == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[k];
          if (!q) continue;
          EXPECT_TRUE(dev[k].emplace(std::make_pair(phys[k], p), Bytes(q, q + n)).second)
              << "DUT " << k << " block " << phys[k] << " page " << p << " written twice";
        }
      }
    }
    return dev;
  }
  // The first differing byte of two pages, as a failure message.
  static ::testing::AssertionResult SamePage(const Bytes& got, const Bytes& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    if (at >= got.size() || at >= want.size()) return ::testing::AssertionFailure() << "sizes differ";
    return ::testing::AssertionFailure() << "byte " << at << ": got " << int(got[at]) << " want " << int(want[at]);
  }

  FakeHost host_;
  FakeHostScope scope_{host_};
};

}  // namespace gbbmrig
