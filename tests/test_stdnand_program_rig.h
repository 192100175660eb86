// Whole jobs of the NAND algorithm on the simulated programmer, and the
// device contents a job should leave, computed here from the image and the
// factory bad blocks (not by the scheme's code).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBMgr_Skip.h"
#include "core/DeviceDefinition.h"
#include "examples/images/example_images.h"
#include "sim/board.h"
#include "sim/job.h"
#include "sim/programmer.h"
#include "sim/strict_check.h"
#include "stdnand/StdNand.h"
#include "stdnand_probe.h"

namespace jobrig {

constexpr uint32_t kPage = kDevPageBytes;
constexpr uint32_t kPages = kDevPagesPerBlock;
constexpr uint32_t kBlock = kDevBlockBytes;
constexpr int kSchemeNone = 0;
constexpr int kSchemeSkip = 1;

using Steps = std::vector<sim::Step>;
inline Steps FullJob() {
  using S = sim::Step;
  return {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify, S::PowerDown};
}
inline Steps ProgramJob() {
  using S = sim::Step;
  return {S::Initialize, S::PowerUp, S::Program, S::Verify, S::PowerDown};
}
inline Steps VerifyJob() {
  using S = sim::Step;
  return {S::Initialize, S::PowerUp, S::Verify, S::PowerDown};
}

// Patterned pages, each distinct, with the bad-block mark byte (first spare
// byte) left at 0xFF; the other spare bytes carry data too.
inline std::vector<uint8_t> MakeImage(uint32_t blocks, uint32_t seed = 1) { return example_images::Pattern(blocks, seed); }

inline const uint8_t* ImagePage(const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
  return img.data() + (static_cast<size_t>(block) * kPages + page) * kPage;
}

// Where a scheme puts logical blocks on one socket: physical -> logical.
using Placement = std::map<uint32_t, uint32_t>;

// Skip: logical block L on the socket's L-th good block.
inline Placement SkipPlacement(const std::set<uint32_t>& bad, uint32_t imageBlocks) {
  Placement pl;
  uint32_t phys = 0;
  for (uint32_t l = 0; l < imageBlocks; ++l, ++phys) {
    while (bad.count(phys)) ++phys;
    pl[phys] = l;
  }
  return pl;
}

inline Placement IdentityPlacement(uint32_t imageBlocks) {
  Placement pl;
  for (uint32_t l = 0; l < imageBlocks; ++l) pl[l] = l;
  return pl;
}

// The page a socket's device should hold: a factory bad block keeps its mark
// (and takes whatever the job programmed into it, bits only going to 0).
struct Expectation {
  const std::vector<uint8_t>* image = nullptr;
  Placement placement;
  std::set<uint32_t> bad;
  // Per-page override for pages a scheme builds itself (nullptr: erased).
  std::map<std::pair<uint32_t, uint32_t>, const uint8_t*> pages;
  uint32_t markOffset = 0;  // spare byte of the factory mark
  uint32_t markBytes = 1;   // 2: the whole spare word of a 16-bit device
};

inline void ExpectedPage(const Expectation& e, uint32_t block, uint32_t page, uint8_t* out, bool* erased) {
  std::memset(out, 0xFF, kPage);
  *erased = true;
  auto pl = e.placement.find(block);
  if (pl != e.placement.end()) {
    auto ov = e.pages.find({pl->second, page});
    const uint8_t* src = ov != e.pages.end() ? ov->second : ImagePage(*e.image, pl->second, page);
    if (src) {
      std::memcpy(out, src, kPage);
      *erased = false;
    }
  }
  if (e.bad.count(block) && page < 2) {
    for (uint32_t i = 0; i < e.markBytes; ++i) out[kDevMainBytes + e.markOffset + i] = 0x00;
    *erased = false;
  }
}

// Compares every page of a device but those of the blocks `unchecked` (the
// test looks at them itself); reports the first few differences.
inline ::testing::AssertionResult DeviceMatches(const sim::NandDevice& dev, const Expectation& e,
                                                const std::set<uint32_t>& unchecked = {}) {
  std::vector<uint8_t> want(kPage), got(kPage);
  int diffs = 0;
  std::string text;
  for (uint32_t b = 0; b < kDevBlocks; ++b)
    for (uint32_t p = 0; p < kPages && !unchecked.count(b); ++p) {
      bool erased = false;
      ExpectedPage(e, b, p, want.data(), &erased);
      bool same;
      if (erased) {
        same = dev.PageErased(b, p);
        if (!same) {
          dev.PageGet(b, p, got.data());
          same = std::memcmp(got.data(), want.data(), kPage) == 0;
        }
      } else {
        dev.PageGet(b, p, got.data());
        same = std::memcmp(got.data(), want.data(), kPage) == 0;
      }
      if (same) continue;
      if (++diffs <= 3) {
        dev.PageGet(b, p, got.data());
        uint32_t at = 0;
        while (at < kPage && got[at] == want[at]) ++at;
        text += "block " + std::to_string(b) + " page " + std::to_string(p) + " byte " + std::to_string(at) + ": got " +
                std::to_string(got[at]) + " want " + std::to_string(want[at]) + "; ";
      }
    }
  if (diffs == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diffs << " pages differ: " << text;
}

// The stored pages of a device, for comparing two runs.
inline std::map<uint32_t, std::vector<uint8_t>> Snapshot(const sim::NandDevice& dev) {
  std::map<uint32_t, std::vector<uint8_t>> s;
  std::vector<uint8_t> page(kPage);
  for (uint32_t b = 0; b < kDevBlocks; ++b)
    for (uint32_t p = 0; p < kPages; ++p) {
      if (dev.PageErased(b, p)) continue;
      dev.PageGet(b, p, page.data());
      s[b * kPages + p] = page;
    }
  return s;
}

// "Skip Bad Blocks" with what a scheme may choose beyond it: per-socket page
// data (with sockets that get nothing), a shorter page length, block
// allowances. Built by the test and put in place of the job's scheme.
class TestScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;

  uint32_t perSocketEvery = 0;  // pages with page % every == phase get a buffer per socket
  uint32_t perSocketPhase = 1;
  uint8_t noDataDuts = 0;       // DUTs whose buffer is NULL on those pages
  const char* noDataWhy = "the test layout leaves it out";  // their rule; null: none
  bool oneBuffer = false;       // those pages: every DUT with data gets the image's own buffer
  uint32_t words = 0;           // 0: main and spare
  int blockAllowance = -1;
  uint16_t* specialMark = nullptr;  // the scheme's own mark codes
  uint32_t nullPage = ~0u;          // a page of each block that no socket gets (one NULL buffer)
  uint32_t pastDeviceBlock = ~0u;   // a logical block placed past the device on pastDeviceDut
  int pastDeviceDut = 0;

  bool PerSocket(uint32_t page) const { return perSocketEvery && page % perSocketEvery == perSocketPhase; }
  // The page DUT d gets on a per-socket page.
  static void SocketPage(const uint8_t* image, int dut, uint8_t* out) {
    std::memcpy(out, image, kPage);
    for (uint32_t i = 0; i < kDevMainBytes; i += 97) out[i] = static_cast<uint8_t>(out[i] ^ (0x11 * (dut + 1)));
  }

  uint32_t NumWordsProgPerPageGet(uint32_t b, uint32_t p) override {
    return words ? words : BBMgr_Skip::NumWordsProgPerPageGet(b, p);
  }
  void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BBMgr_Skip::PageDataGet(b, p, mode, data, info);
    if (p == nullPage) data[0] = nullptr;
    if (!PerSocket(p)) return;
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < kDuts; ++d) {
      if (noDataDuts & (1u << d)) {
        data[d] = nullptr;
        continue;
      }
      if (oneBuffer) {
        data[d] = const_cast<uint8_t*>(image);
        continue;
      }
      bufs_[d].resize(kPage);
      SocketPage(image, d, bufs_[d].data());
      data[d] = bufs_[d].data();
    }
  }
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    if (logical == pastDeviceBlock) phys[pastDeviceDut] += kDevBlocks;
  }
  const char* SocketDropRuleGet(uint32_t, int dut) override { return noDataDuts & (1u << dut) ? noDataWhy : nullptr; }
  int TotallyErrorBitsAllowedInBlock(int) override { return blockAllowance; }
  int HasSpecialBBmark() override { return specialMark != nullptr; }
  uint16_t* GetSpecialBBmark() override { return specialMark; }

 private:
  std::vector<uint8_t> bufs_[kDuts];
};

// A programmer with a board whose engine is `engine`, the module started.
class Rig {
 public:
  explicit Rig(sim::EngineId engine, const sim::NandGeometry& geometry = sim::NandGeometry()) {
    auto b = std::make_unique<sim::Board>(engine, geometry);
    board_ = b.get();
    prog_ = std::make_unique<sim::Programmer>(std::move(b));
  }
  ~Rig() {
    // Every job on this rig is held to the strict devices.
    EXPECT_EQ(sim::StrictAnomalies(*board_, expected_), "") << "the devices or the engine saw unsound driving";
    RestoreScheme();
    prog_.reset();
  }
  // Anomalies (counter names or abandoned-sequence names) that the test's
  // own fault causes.
  void AnomaliesExpected(std::initializer_list<std::string> names) { expected_.insert(names.begin(), names.end()); }

  sim::Board& Board() { return *board_; }
  sim::NandDevice& Socket(int s) { return board_->Socket(s); }
  sim::SimHost& Host() { return prog_->Host(); }
  sim::Programmer& Prog() { return *prog_; }

  void Start() { ASSERT_TRUE(prog_->Start()); }
  void Set(const std::string& name, const std::string& value) { Host().SetSetting(name, value); }
  void Set(const std::string& name, long value) { Host().SetSetting(name, std::to_string(value)); }
  void Scheme(int id) { Set("Bad block handling type", id); }
  void Image(const std::vector<uint8_t>& img) { Host().SetImage(img); }
  void FactoryBad(int socket, std::initializer_list<uint32_t> blocks) {
    for (uint32_t b : blocks) {
      Socket(socket).FactoryBadSet(b);
      bad_[socket].insert(b);
    }
  }
  const std::set<uint32_t>& Bad(int socket) { return bad_[socket]; }

  sim::JobResult Run(const Steps& steps) {
    sim::JobSpec spec;
    spec.steps = steps;
    return sim::RunJob(*prog_, spec);
  }
  // Initialize, then a test scheme (set up by `configure`) in place of the
  // job's, then the rest of the steps.
  sim::JobResult RunWith(const std::function<void(TestScheme&)>& configure, const Steps& steps) {
    sim::JobResult init = Run({sim::Step::Initialize});
    EXPECT_TRUE(init.steps.size() == 1 && !init.steps[0].raised);
    test_ = NewTestScheme();
    configure(*test_);
    StdNand* alg = Alg();
    original_ = StdNandProbe::Scheme(*alg);
    StdNandProbe::Scheme(*alg) = test_;
    Steps rest;
    for (sim::Step s : steps)
      if (s != sim::Step::Initialize) rest.push_back(s);
    return Run(rest);
  }
  TestScheme* NewTestScheme() {
    void* mem = ::operator new(sizeof(TestScheme));
    TestScheme* s = ::new (mem) TestScheme(kDevBlocks, kDevBlocks, kPages, 20, kDevMainBytes, kDevSpareBytes, &Host(), 8,
                                           0, 0, 0, 0, 0, 0);
    s->Initialize();
    return s;
  }

  StdNand* Alg() { return StdNandOf(prog_->Alg()); }

  // The first failure report of a socket (op, address); false when none.
  bool FirstFailure(int socket, sim::FailReport* out) {
    for (const sim::FailReport& f : Host().FailReports())
      if (f.dutMask & (1u << (4 - socket))) {
        *out = f;
        return true;
      }
    return false;
  }

 private:
  void RestoreScheme() {
    if (!test_) return;
    StdNandProbe::Scheme(*Alg()) = original_;
    test_->~TestScheme();
    ::operator delete(test_);
    test_ = nullptr;
  }

  sim::Board* board_ = nullptr;
  std::unique_ptr<sim::Programmer> prog_;
  std::map<int, std::set<uint32_t>> bad_;
  TestScheme* test_ = nullptr;
  BadBlockMgr* original_ = nullptr;
  std::set<std::string> expected_;
};

inline std::string Describe(const sim::JobResult& jr) {
  std::string s;
  for (const auto& st : jr.steps) {
    s += sim::StepName(st.step);
    s += "=" + std::to_string(st.result);
    if (st.raised) s += " (" + st.error.Describe() + ")";
    s += "; ";
  }
  for (const auto& k : jr.sockets) s += "socket " + std::to_string(k.socket) + (k.pass ? " pass" : " FAIL: " + k.reason) + "; ";
  return s;
}

// The module started with "Skip Bad Blocks" and the image.
inline void SkipJob(Rig& rig, const std::vector<uint8_t>& img) {
  rig.Start();
  rig.Scheme(kSchemeSkip);
  rig.Image(img);
}

// A scheme of class S (built like the job's) in place of the job's from
// Install() to the end of the scope; declare it after the Rig.
template <class S>
class SchemeInPlace {
 public:
  explicit SchemeInPlace(Rig& rig) : rig_(rig) {
    scheme_ = ::new (::operator new(sizeof(S)))
        S(kDevBlocks, kDevBlocks, kPages, 20, kDevMainBytes, kDevSpareBytes, &rig.Host(), 8, 0, 0, 0, 0, 0, 0);
    scheme_->Initialize();
  }
  ~SchemeInPlace() {
    if (original_) StdNandProbe::Scheme(*rig_.Alg()) = original_;
    scheme_->~S();
    ::operator delete(scheme_);
  }
  SchemeInPlace(const SchemeInPlace&) = delete;
  SchemeInPlace& operator=(const SchemeInPlace&) = delete;
  S* operator->() { return scheme_; }
  // After an Initialize with the job's scheme.
  void Install() {
    original_ = StdNandProbe::Scheme(*rig_.Alg());
    StdNandProbe::Scheme(*rig_.Alg()) = scheme_;
  }

 private:
  Rig& rig_;
  S* scheme_ = nullptr;
  BadBlockMgr* original_ = nullptr;
};

// A test device definition: the module's device as two dies behind the one
// chip enable, told apart by block address (die 0 the first kDie0Blocks
// blocks). Rebuild() puts the module's object in place for it, after Start()
// and before the first Initialize, as if the module were built for it.
struct TwoDieDevice {
  static constexpr uint32_t kDie0Blocks = 4;
  DEVPARMS parms;
  StdNandParamsPins params;
  NandDieInfo dies[2];
  TwoDieDevice() : parms(*DeviceParmsGet()), params(*DeviceAlgParamsGet()) {
    parms.Flags3 |= 1u << 8;  // dies - 1
    dies[0] = NandDieInfo{0xA1, 8, 0, kDie0Blocks - 1, {}};
    dies[1] = NandDieInfo{0xA1, 8, kDie0Blocks, kDevBlocks - 1, {}};
  }
  void Rebuild(Rig& rig) {
    StdNand* alg = rig.Alg();
    alg->~StdNand();
    ::new (alg) StdNand(&parms, DevicePinsGet(), DeviceSectorsGet(), &params, nullptr, dies, 0, 0, 0, 0, 0, false);
    static_cast<FlashAlg*>(alg)->ProgApiPtrSet(&rig.Host());
  }
};

// One field of the module's device definition changed for a scope, as if the
// module were built for a device that differs only there.
class DeviceFieldSet {
 public:
  DeviceFieldSet(uint32_t DEVPARMS::*field, uint32_t value) : field_(field), old_(DeviceParmsGet()->*field) {
    DeviceParmsGet()->*field = value;
  }
  ~DeviceFieldSet() { DeviceParmsGet()->*field_ = old_; }
  DeviceFieldSet(const DeviceFieldSet&) = delete;
  DeviceFieldSet& operator=(const DeviceFieldSet&) = delete;

 private:
  uint32_t DEVPARMS::*field_;
  uint32_t old_;
};

}  // namespace jobrig
