// A scheme built by ID on a fake host with a chosen geometry, and the
// power-up reports StdNand makes for it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_scan.h"
#include "core/DeviceTypes.h"
#include "fake_host.h"

struct Geometry {
  uint32_t devBlocks = 1024;
  uint32_t imgBlocks = 1024;
  uint32_t pages = 64;
  uint32_t mainBytes = 2048;
  uint32_t spareBytes = 64;
  uint8_t width = 8;
  uint32_t badMax = 20;
};

inline Geometry Small512() {
  Geometry g;
  g.mainBytes = 512;
  g.spareBytes = 16;
  g.pages = 32;
  return g;
}
inline Geometry X16() {
  Geometry g;
  g.width = 16;
  return g;
}

// A host whose MemAlloc refuses blocks of one size.
class ShortHost : public FakeHost {
 public:
  uint32_t refuse = 0;
  void* MemAlloc(uint32_t bytes) override { return bytes == refuse ? nullptr : FakeHost::MemAlloc(bytes); }
};

class SchemeRig : public ::testing::Test {
 protected:
  ~SchemeRig() override {
    if (m_) m_->DeleteObj();
  }
  BadBlockMgr* Build(uint32_t id, const Geometry& g = Geometry()) {
    if (m_) m_->DeleteObj();
    m_ = nullptr;
    g_ = g;
    // Every block selected again, as at the start of a job.
    for (uint32_t b = 0; b < g.devBlocks; ++b)
      for (int list = 0; list < 2; ++list) host_.BlockEnableSet(list, b, 1);
    host_.settings["Bad block handling type"] = id;
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = g.devBlocks;
    p.img_blocks = g.imgBlocks;
    p.pages_per_blk = g.pages;
    p.blk_bad_max = g.badMax;
    p.page_size = g.mainBytes * 8 / g.width;
    p.spare_size = g.spareBytes * 8 / g.width;
    p.flashapi_p = &host_;
    p.dev_width = g.width;
    m_ = BadBlockMgr::Construct(&p, nullptr);
    host_.evtLog.clear();
    m_->Initialize();
    return m_;
  }
  // Initialize's error, if any; the object is gone afterwards.
  HostError BuildError(uint32_t id, const Geometry& g = Geometry()) {
    HostError e = RaisedBy([&] { Build(id, g); });
    return e;
  }
  // Built with exactly these settings: refused with 553 and msg, or (msg
  // null) accepted.
  void ExpectBuild(uint32_t id, const std::map<std::string, uint32_t>& settings, const Geometry& g, const char* msg) {
    SCOPED_TRACE(std::to_string(id) + ": " + (msg ? msg : "accepted"));
    host_.settings.clear();
    for (auto& s : settings) host_.settings[s.first] = s.second;
    HostError e = BuildError(id, g);
    if (msg) {
      EXPECT_EQ(e.code, 553u);
      EXPECT_STREQ(e.msg, msg);
    } else {
      EXPECT_EQ(e.code, 0u) << e.msg;
    }
  }
  int PowerUp(const PerDut& bad) {
    ReportScan(*m_, bad, g_.devBlocks);
    host_.evtLog.clear();
    host_.failReports.clear();
    return m_->BadBlocksReadNotify();
  }
  uint32_t Phys(uint32_t logical, int dut) {
    uint32_t p[4] = {};
    m_->BlockNumTranslate(logical, p);
    return p[dut];
  }
  // The page a socket gets, with the mode.
  const uint8_t* Page(uint32_t block, uint32_t page, int dut, BadBlockMgr::DATA_MODE_E* mode = nullptr) {
    BadBlockMgr::DATA_MODE_E md;
    uint8_t* data[4] = {};
    ImagePageInfo info{};
    if (!image_.empty()) {
      info.beg_data_p = image_.data();
      info.end_data_p = image_.data() + image_.size() - 1;
      info.beg_addr = uint32_t(size_t(imageFirst_) * g_.pages * PageBytes());
    }
    m_->PageDataGet(block, page, md, data, info);
    if (mode) *mode = md;
    return md == BadBlockMgr::DATA_MODE_COMMON ? data[0] : data[dut];
  }
  uint32_t PageBytes() const { return g_.mainBytes + g_.spareBytes; }
  // A window of the image over `blocks` blocks from `first` on.
  std::vector<uint8_t> ImageWith(uint32_t blocks, uint32_t first = 0) {
    imageFirst_ = first;
    image_.assign(size_t(blocks) * g_.pages * PageBytes(), 0);
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = uint8_t(i * 7 + (i >> 11));
    return image_;
  }
  bool Failed(int dut) const {
    for (auto& f : host_.failReports)
      if (f.dutMask == (1u << dut)) return true;
    return false;
  }
  bool Logged(const std::string& line) const {
    for (auto& l : host_.evtLog)
      if (l == line) return true;
    return false;
  }

  ShortHost host_;
  FakeHostScope scope_{host_};
  BadBlockMgr* m_ = nullptr;
  Geometry g_;
  std::vector<uint8_t> image_;
  uint32_t imageFirst_ = 0;
};
