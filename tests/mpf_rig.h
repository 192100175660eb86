// The partition schemes' test helpers: partition tables as job settings,
// where each partition's data lands on a socket (from the layout's own
// definition), and a fixture that builds a scheme on the fake host.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm_scan.h"
#include "fake_host.h"
#include "test_stdnand_program_rig.h"

namespace mpfrig {

using namespace jobrig;

struct Part {
  uint32_t start, end, length;  // blocks
};
using Settings = std::map<std::string, std::string>;

inline std::string N(uint32_t v) { return std::to_string(v); }

inline std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>(r());
  return b;
}

// "E6 AB .." as bytes.
inline std::vector<uint8_t> Hex(const char* s) {
  std::vector<uint8_t> b;
  for (; *s; ++s) {
    if (*s == ' ') continue;
    b.push_back(static_cast<uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
    ++s;
  }
  return b;
}

// The module-wide Zephyr-Feed switch that a job's "Disable Zephyr-Feed"
// sets stays for the module's life: each job here starts and ends with it
// clear.
struct ZfSwitchReset {
  ZfSwitchReset() { bDisable_ZF = false; }
  ~ZfSwitchReset() { bDisable_ZF = false; }
};

// "QMP Partition n ..." for partitions numbered from `first`, `total`
// partitions, the unused ones with Start -1.
inline Settings QmpSettings(const std::vector<Part>& parts, uint32_t total, uint32_t first) {
  Settings s;
  for (uint32_t i = 0; i < total; ++i) {
    const std::string n = "QMP Partition " + N(i + first);
    const bool used = i < parts.size() && parts[i].start != 0xFFFFFFFFu;
    s[n + " Start"] = used ? N(parts[i].start) : "-1";
    s[n + " End"] = used ? N(parts[i].end) : "-1";
    s[n + " Length"] = used ? N(parts[i].length) : "0";
  }
  return s;
}

// The settings with another name prefix ("MMP Partition ..." for
// "QMP Partition ...").
inline Settings Renamed(const Settings& s, const std::string& from, const std::string& to) {
  Settings r;
  for (const auto& kv : s) r[to + kv.first.substr(from.size())] = kv.second;
  return r;
}

// The v2.1 table: "QMP Max Partitions", "QMP Data Offset" (in blocks here)
// and the partitions numbered from 0.
inline Settings V21Settings(const std::vector<Part>& parts, uint32_t offsetBlocks = 0) {
  Settings s = QmpSettings(parts, static_cast<uint32_t>(parts.size()), 0);
  s["QMP Max Partitions"] = N(static_cast<uint32_t>(parts.size()));
  s["QMP Data Offset"] = N(offsetBlocks * kBlock);
  return s;
}

// Where partition data lands on one socket, from the layout's definition:
// image block offset + start + i on the i-th good block from start; inside
// the pair range, pairs of good blocks.
inline Placement PartitionPlacement(const std::vector<Part>& parts, const std::set<uint32_t>& bad, uint32_t offset = 0,
                             uint32_t pairFirst = 1, uint32_t pairLast = 0) {
  Placement pl;
  for (const Part& p : parts) {
    if (p.start == 0xFFFFFFFFu) continue;
    const bool pairs = p.start <= pairFirst && pairLast <= p.end && pairFirst <= pairLast;
    uint32_t phys = p.start;
    for (uint32_t i = 0; i < p.length;) {
      const uint32_t logical = p.start + i;
      if (pairs && logical >= pairFirst && logical + 1 <= pairLast) {
        while (bad.count(phys) || bad.count(phys + 1)) phys += 2;
        EXPECT_LE(phys + 1, p.end) << "test layout overruns its partition";
        pl[phys] = offset + logical;
        if (i + 1 < p.length) pl[phys + 1] = offset + logical + 1;
        phys += 2;
        i += 2;
        continue;
      }
      while (bad.count(phys)) ++phys;
      EXPECT_LE(phys, p.end) << "test layout overruns its partition";
      pl[phys] = offset + logical;
      ++phys;
      ++i;
    }
  }
  return pl;
}

// A whole job of the scheme with the settings and image, on the rig's
// devices as they are.
inline sim::JobResult RunScheme(Rig& rig, int scheme, const Settings& settings, const std::vector<uint8_t>& img) {
  rig.Start();
  rig.Scheme(scheme);
  for (const auto& kv : settings) rig.Set(kv.first, kv.second);
  rig.Image(img);
  return rig.Run(FullJob());
}

class MpfFixture : public ::testing::Test {
 protected:
  BadBlockMgr* Make(uint32_t id, const Settings& settings, uint32_t pageWords, uint32_t spareWords, uint8_t width) {
    host_.settings.clear();
    host_.settings["Bad block handling type"] = id;
    for (const auto& kv : settings) {
      uint32_t v = 0;
      const std::string& t = kv.second;
      v = t[0] == '-' ? static_cast<uint32_t>(std::stol(t)) : static_cast<uint32_t>(std::stoul(t, nullptr, 0));
      host_.settings[kv.first] = v;
    }
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = 1024;
    p.img_blocks = 1024;
    p.pages_per_blk = 64;
    p.blk_bad_max = 20;
    p.page_size = pageWords;
    p.spare_size = spareWords;
    p.flashapi_p = &host_;
    p.dev_width = width;
    return BadBlockMgr::Construct(&p, nullptr);
  }
  BadBlockMgr* Build(uint32_t id, const Settings& settings, uint32_t pageWords = 2048, uint32_t spareWords = 64,
                     uint8_t width = 8) {
    BadBlockMgr* m = Make(id, settings, pageWords, spareWords, width);
    m->Initialize();
    return m;
  }
  int PowerUp(BadBlockMgr* m, const PerDut& bad) {
    ReportScan(*m, bad);
    host_.evtLog.clear();
    host_.failReports.clear();
    return m->BadBlocksReadNotify();
  }
  std::vector<uint32_t> Phys(BadBlockMgr* m, uint32_t logical) {
    uint32_t p[4];
    m->BlockNumTranslate(logical, p);
    return {p[0], p[1], p[2], p[3]};
  }

  // Initialize refuses the settings with `code` and a message holding
  // `msg`, and leaves no host memory behind.
  void ExpectRefused(uint32_t id, const Settings& settings, uint32_t code, const char* msg, uint32_t pageWords = 2048,
                     uint32_t spareWords = 64, uint8_t width = 8) {
    host_.errors.clear();
    BadBlockMgr* m = Make(id, settings, pageWords, spareWords, width);
    HostError e = RaisedBy([&] { m->Initialize(); });
    EXPECT_EQ(e.code, code);
    EXPECT_NE(std::string(e.msg).find(msg), std::string::npos) << e.msg;
    m->DeleteObj();
    EXPECT_EQ(host_.LiveAllocs(), 0);
  }

  FakeHost host_;
  FakeHostScope scope_{host_};
};

}  // namespace mpfrig
