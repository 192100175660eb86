// What every registered scheme keeps, whatever its twist: one case per scheme
// of the registry as it is at run time (a scheme joins by being registered),
// with its example job (tests/scheme_examples.h: settings file, image
// builder, waivers), whole jobs on the simulated programmer with an image of
// a few blocks. The four sockets carry different bad-block patterns at once.
//
// For each scheme:
//   - the first layout's job in FPGA-assisted, Zephyr-Feed and CPU-driven
//     mode, each on a programmer of its own: every socket passes or fails
//     with a reason, no block goes outside the device and the devices reject
//     no command or address (Outcome), the socket without bad blocks passes,
//     and all three leave the same devices and results (SameAcrossModes);
//   - then on the CPU-driven programmer (no engine self-test at Initialize,
//     the cheapest jobs): each passing socket read back with the same scheme
//     (ReadBack); the second layout, then the first again on new devices,
//     as the first time (NoStateLeak); a program failure on one passing
//     socket and an erase failure on another (FaultIsolation).
// Under the emulated target: the first layout on the CPU-driven road and its
// read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scheme_examples.h"
#include "sim/stream_host.h"
#include "test_stdnand_program_rig.h"

namespace {

using scheme_examples::Promise;
using Bad = std::map<int, std::set<uint32_t>>;  // socket (1-4) -> factory bad blocks

constexpr uint32_t kImageBlocks = 4;
constexpr uint32_t kStreamPaging = 4;  // the window's paging type that allows streaming

const char* PromiseName(Promise p) {
  switch (p) {
    case Promise::Outcome: return "Outcome";
    case Promise::SameAcrossModes: return "SameAcrossModes";
    case Promise::FaultIsolation: return "FaultIsolation";
    case Promise::ReadBack: return "ReadBack";
    case Promise::NoStateLeak: return "NoStateLeak";
    case Promise::NothingMissing: return "NothingMissing";
    case Promise::NothingDropped: return "NothingDropped";
    case Promise::RoundTrip: return "RoundTrip";
  }
  return "?";
}

// ---- bad-block patterns --------------------------------------------------------------

// The four sockets carry different patterns at once, so one job sees them all.
struct Layout {
  const char* name;
  Bad (*bad)(uint32_t maxBad);  // the job's "BB: max allowed"
  int clean;                    // the socket without bad blocks: the example job passes there
};

// None; block 0 bad; scattered, inside the image too; a run at the device end.
const Layout kFirst = {"first",
                       [](uint32_t) {
                         Bad b{{2, {0}}, {3, {1, 5, 17, 300, 511}}};
                         for (uint32_t blk = 1012; blk < kDevBlocks; ++blk) b[4].insert(blk);
                         return b;
                       },
                       1};
// Scattered; none; more than the job allows; the last block and one inside the image.
const Layout kSecond = {"second",
                        [](uint32_t maxBad) {
                          Bad b{{1, {2, 3, 700, 1000}}, {4, {4, 1023}}};
                          const uint32_t n = std::min<uint32_t>(maxBad + 1, kDevBlocks - 1);
                          for (uint32_t i = 0; i < n; ++i) b[3].insert(1 + i * ((kDevBlocks - 1) / n));
                          return b;
                        },
                        2};

// ---- the table ----------------------------------------------------------------------

struct Case {
  uint32_t id;
  std::string name;
  int index;  // in the registry
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "scheme 0x" << std::hex << c.id << std::dec << " \"" << c.name << "\"";
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
    BadBlockMgr::BBQueryFn q = BadBlockMgr::BBSchemeAt(i);
    uint32_t id = 0;
    const char* name = nullptr;
    if (!BadBlockMgr::BBSchemeGetID(q, &id) || !BadBlockMgr::BBSchemeGetName(q, &name)) continue;
    cases.push_back({id, name, i});
  }
  return cases;
}

// ID and name; the registry position too, so that a duplicate ID (which the
// registry refuses at Initialize) fails its cases rather than the whole table.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%X_", info.param.id);
  std::string s = id;
  for (char c : info.param.name) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  for (int i = 0; i < info.param.index; ++i) {
    uint32_t other = 0;
    if (BadBlockMgr::BBSchemeGetID(BadBlockMgr::BBSchemeAt(i), &other) && other == info.param.id)
      return s + "_" + std::to_string(info.param.index);
  }
  return s;
}

std::string SettingsPath(uint32_t id) {
  char file[64];
  std::snprintf(file, sizeof file, "/examples/schemes/0x%x.settings", id);
  return std::string(LM_SOURCE_DIR) + file;
}

// ---- one programmer with the scheme's example job -----------------------------------

enum class Mode { Cpu, Fpga, Zf };
const char* ModeName(Mode m) {
  return m == Mode::Cpu ? "CPU-driven" : m == Mode::Fpga ? "FPGA-assisted" : "Zephyr-Feed";
}

using Devices = std::array<std::map<uint32_t, std::vector<uint8_t>>, 4>;  // index socket - 1

struct JobRun {
  sim::JobResult jr;
  Devices dev;
  uint64_t rejected[4] = {};
  std::string outside;  // the first block the scheme placed outside the device
};

// The steps of a program job after Initialize.
enum class JobSteps { kFull, kNoVerify, kProgramOnly };

class SchemeRig {
 public:
  SchemeRig(const Case& c, Mode mode, const std::vector<uint8_t>& image)
      : case_(c), mode_(mode), image_(image),
        rig_(mode == Mode::Cpu ? sim::engines::kStandard
                               : mode == Mode::Fpga ? sim::engines::kAccelerated : sim::engines::kZephyrFeed) {
    // Module-wide: a Zephyr-Feed failure switches the mode off for the module's life.
    bDisable_ZF = false;
    if (mode == Mode::Zf) stream_ = std::make_unique<sim::StreamHost>(rig_.Host(), rig_.Board());
  }
  ~SchemeRig() {
    stream_.reset();
    bDisable_ZF = false;
  }

  // The module started, the scheme's example settings and the image.
  ::testing::AssertionResult Ready() {
    rig_.Start();
    const std::string path = SettingsPath(case_.id);
    if (std::ifstream(path).good()) {
      try {
        rig_.Host().LoadSettingsFile(path);
      } catch (const sim::InputError& e) {
        return ::testing::AssertionFailure() << e.what;
      }
    }
    rig_.Scheme(static_cast<int>(case_.id));
    rig_.Image(image_);
    return ::testing::AssertionSuccess();
  }

  // A whole program job on new devices with the pattern's bad blocks and
  // the given faults.
  JobRun Job(const Layout& layout, const std::function<void(sim::Board&)>& faults = nullptr,
             JobSteps which = JobSteps::kFull) {
    sim::SimHost& host = Fresh();
    host.SetImage(image_);
    for (int s = 1; s <= 4; ++s) rig_.Socket(s).EraseAll();
    JobRun run;
    run.jr = Steps({sim::Step::Initialize});
    if (!run.jr.pass) return Finish(run);
    if (StdNand* alg = rig_.Alg()) maxBad_ = StdNandProbe::BlkBadMax(*alg);
    bad_ = layout.bad(maxBad_);
    for (const auto& sb : bad_)
      for (uint32_t b : sb.second) rig_.Socket(sb.first).FactoryBadSet(b);
    for (int s = 1; s <= 4; ++s) {
      rig_.Socket(s).CountersReset();
      rig_.Socket(s).ReadFlipsClear();
    }
    if (faults) faults(rig_.Board());
    std::vector<sim::Step> steps = {sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify,
                                    sim::Step::PowerDown};
    if (which == JobSteps::kNoVerify) steps.erase(steps.begin() + 3);
    if (which == JobSteps::kProgramOnly) steps = {sim::Step::PowerUp, sim::Step::Program, sim::Step::PowerDown};
    sim::JobResult rest = Steps(steps);
    rest.steps.insert(rest.steps.begin(), run.jr.steps.begin(), run.jr.steps.end());
    run.jr = rest;
    return Finish(run);
  }

  // A read job of one socket with the same scheme; the image read back.
  std::vector<uint8_t> Read(int socket, sim::JobResult* jr) {
    sim::SimHost& host = Fresh();
    host.SetImage(std::vector<uint8_t>(image_.size(), 0xFF));
    sim::JobSpec spec;
    spec.steps = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown};
    spec.beforeStep = [&](sim::Step s) {
      if (s == sim::Step::Read) host.SelectReadSocket(socket);
    };
    *jr = sim::RunJob(rig_.Prog(), spec);
    std::vector<uint8_t> out = host.Image();
    host.SetImage(image_);
    return out;
  }

  // The scheme's logical blocks for reading; 0 when there is no scheme.
  uint32_t ReadBlocks() {
    StdNand* alg = rig_.Alg();
    BadBlockMgr* scheme = alg ? alg->SchemeGet() : nullptr;
    uint32_t n = 0;
    if (scheme) rig_.Host().Call([&] { n = scheme->NumBlocksReadGet(); });
    return n;
  }

  // The scheme's own word on an image block it does not program: true with
  // a null reason for a block it reads itself (a header or table).
  bool ReadsItself(uint32_t block) {
    StdNand* alg = rig_.Alg();
    BadBlockMgr* scheme = alg ? alg->SchemeGet() : nullptr;
    BadBlockMgr::UnplacedRule rule{0, nullptr};
    bool ruled = false;
    if (scheme) rig_.Host().Call([&] { ruled = scheme->UnplacedRuleGet(block, &rule); });
    return ruled && !rule.why;
  }

  void FaultsClear(const std::function<void(sim::Board&)>& clear) { clear(rig_.Board()); }
  bool Streamed() { return rig_.Board().Engine().Counters().streamPages != 0; }
  const Bad& BadBlocks() const { return bad_; }
  sim::SimHost& Host() { return rig_.Host(); }

 private:
  // Every logical block the scheme places, on the sockets that passed: an
  // answer past the device would reach another block through the address
  // cycles. A raised error is an answer too (no block).
  std::string OutsideDevice(const sim::JobResult& jr) {
    StdNand* alg = rig_.Alg();
    BadBlockMgr* scheme = alg ? alg->SchemeGet() : nullptr;
    if (!scheme || jr.sockets.size() != 4) return "";
    uint32_t n = 0;
    if (!rig_.Host().Call([&] { n = std::max(scheme->NumBlocksProgGet(), scheme->NumBlocksReadGet()); })) return "";
    n = std::min(n, kDevBlocks);
    for (uint32_t l = 0; l < n; ++l) {
      uint32_t phys[4] = {};
      if (!rig_.Host().Call([&] { scheme->BlockNumTranslate(l, phys); })) break;
      for (int s = 1; s <= 4; ++s)
        if (jr.sockets[s - 1].pass && phys[4 - s] >= kDevBlocks)
          return "socket " + std::to_string(s) + ": logical block " + std::to_string(l) + " on block " +
                 std::to_string(phys[4 - s]) + ", outside the device";
    }
    return "";
  }

  // The host of a new job: every socket in it again, no records.
  sim::SimHost& Fresh() {
    sim::SimHost& host = rig_.Host();
    host.ClearRecords();
    for (int s = 1; s <= 4; ++s) host.SetSocketInJob(s, true);
    return host;
  }
  sim::JobResult Steps(std::vector<sim::Step> steps) {
    sim::JobSpec spec;
    spec.steps = std::move(steps);
    if (mode_ == Mode::Zf) spec.pagingType = kStreamPaging;
    return sim::RunJob(rig_.Prog(), spec);
  }
  JobRun& Finish(JobRun& run) {
    for (int s = 1; s <= 4; ++s) {
      run.dev[s - 1] = jobrig::Snapshot(rig_.Socket(s));
      // A row the device does not have, or a command it does not know.
      const sim::NandCounters& k = rig_.Socket(s).Counters();
      run.rejected[s - 1] = k.rejectedAddresses + k.rejectedCommands;
    }
    run.outside = OutsideDevice(run.jr);
    return run;
  }

  const Case& case_;
  Mode mode_;
  const std::vector<uint8_t>& image_;
  jobrig::Rig rig_;
  std::unique_ptr<sim::StreamHost> stream_;
  uint32_t maxBad_ = 20;
  Bad bad_;
};

// ---- comparisons --------------------------------------------------------------------

std::string PageName(uint32_t row) {
  return "block " + std::to_string(row / kDevPagesPerBlock) + " page " + std::to_string(row % kDevPagesPerBlock);
}

// Where two snapshots of one socket first differ.
std::string DeviceDiff(const std::map<uint32_t, std::vector<uint8_t>>& a,
                       const std::map<uint32_t, std::vector<uint8_t>>& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) return PageName(ia->first) + " only in the first";
    if (ia == a.end() || ib->first < ia->first) return PageName(ib->first) + " only in the second";
    if (ia->second != ib->second) {
      size_t at = 0;
      while (ia->second[at] == ib->second[at]) ++at;
      char buf[64];
      std::snprintf(buf, sizeof buf, " byte %zu: 0x%02X / 0x%02X", at, ia->second[at], ib->second[at]);
      return PageName(ia->first) + buf;
    }
    ++ia;
    ++ib;
  }
  return "";
}

// Socket s (1-4) ended alike in both runs: same result and device.
::testing::AssertionResult SocketSame(const JobRun& a, const JobRun& b, int s) {
  const sim::SocketResult& ra = a.jr.sockets[s - 1];
  const sim::SocketResult& rb = b.jr.sockets[s - 1];
  if (ra.pass != rb.pass || ra.reason != rb.reason)
    return ::testing::AssertionFailure() << "socket " << s << ": " << (ra.pass ? "pass" : "FAIL: " + ra.reason)
                                         << " / " << (rb.pass ? "pass" : "FAIL: " + rb.reason);
  const std::string diff = DeviceDiff(a.dev[s - 1], b.dev[s - 1]);
  if (!diff.empty()) return ::testing::AssertionFailure() << "socket " << s << " devices differ at " << diff;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Outcome(const JobRun& r) {
  if (r.jr.sockets.size() != 4) return ::testing::AssertionFailure() << "no per-socket results";
  if (!r.outside.empty()) return ::testing::AssertionFailure() << r.outside;
  for (const sim::SocketResult& s : r.jr.sockets) {
    if (!s.pass && s.reason.empty())
      return ::testing::AssertionFailure() << "socket " << s.socket << " failed without a reason";
    if (r.rejected[s.socket - 1])
      return ::testing::AssertionFailure() << "socket " << s.socket << ": " << r.rejected[s.socket - 1]
                                           << " commands or addresses the device rejected";
  }
  return ::testing::AssertionSuccess();
}

// The first block of socket s the job wrote, past its factory bad blocks;
// -1 when none.
int64_t FirstWrittenBlock(const JobRun& r, const Bad& bad, int s) {
  auto it = bad.find(s);
  for (const auto& page : r.dev[s - 1]) {
    const uint32_t block = page.first / kDevPagesPerBlock;
    if (it == bad.end() || !it->second.count(block)) return block;
  }
  return -1;
}

// The pages the job with the device-sized image wrote that a passing socket
// of the short-image job lacks or holds otherwise: the scheme's own pages
// (the image's own blocks are the same in both). Pages left all 0xFF are
// the device-sized image's blank blocks.
std::string MissingOwnPages(const JobRun& shortRun, const JobRun& fullRun) {
  std::string out;
  for (int s = 1; s <= 4; ++s) {
    if (!shortRun.jr.sockets[s - 1].pass || !fullRun.jr.sockets[s - 1].pass) continue;
    uint32_t missing = 0, differ = 0;
    std::string first;
    for (const auto& page : fullRun.dev[s - 1]) {
      if (std::all_of(page.second.begin(), page.second.end(), [](uint8_t v) { return v == 0xFF; })) continue;
      const auto it = shortRun.dev[s - 1].find(page.first);
      if (it == shortRun.dev[s - 1].end())
        ++missing;
      else if (it->second != page.second)
        ++differ;
      else
        continue;
      if (first.empty()) first = PageName(page.first);
    }
    if (missing || differ)
      out += "socket " + std::to_string(s) + " passes without " + std::to_string(missing) + " and with " +
             std::to_string(differ) + " other pages, the first " + first + "; ";
  }
  return out;
}

// ---- nothing dropped ----------------------------------------------------------------

// The built-in image with every page stamped with its block and page, so
// that each page of the image is found on a device by its first bytes.
std::vector<uint8_t> StampedImage(uint32_t blocks, uint32_t seed) {
  std::vector<uint8_t> img = jobrig::MakeImage(blocks, seed);
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t p = 0; p < kDevPagesPerBlock; ++p) {
      uint8_t* page = img.data() + (static_cast<size_t>(b) * kDevPagesPerBlock + p) * kDevPageBytes;
      page[0] = static_cast<uint8_t>(b >> 8);
      page[1] = static_cast<uint8_t>(b);
      page[2] = static_cast<uint8_t>(p);
      page[3] = 0xA5;
    }
  return img;
}

constexpr size_t kKeyBytes = 64;  // a page is known by the first bytes of its main area

std::string PageKey(const uint8_t* page) { return std::string(reinterpret_cast<const char*>(page), kKeyBytes); }

bool KeyBlank(const uint8_t* page) {
  for (size_t i = 0; i < kKeyBytes; ++i)
    if (page[i] != 0xFF) return false;
  return true;
}

// The regions the event log says are not programmed: "Image block A ..."
// or "Image blocks A..B not programmed: <why>" for every socket (0), and
// "Socket S: image block A ..." or "Socket S: image blocks A..B ..." for
// socket S only.
struct Region {
  int socket;
  uint32_t first, last;
};
std::vector<Region> RegionsLogged(const std::vector<std::string>& log) {
  std::vector<Region> out;
  for (const std::string& l : log) {
    if (l.find(" not programmed: ") == std::string::npos) continue;
    int s = 0, used = 0;
    const char* text = l.c_str();
    if (std::sscanf(text, "Socket %d: i%n", &s, &used) == 1 && used > 0 && s >= 1 && s <= 4)
      text += used - 1;
    else if (text[0] == 'I')
      s = 0;
    else
      continue;
    unsigned a = 0, b = 0;
    if (std::sscanf(text + 1, "mage blocks %u..%u", &a, &b) == 2)
      out.push_back({s, a, b});
    else if (std::sscanf(text + 1, "mage block %u not", &a) == 1)
      out.push_back({s, a, a});
  }
  return out;
}

// Every image block with data on each passing socket (some page of it
// found there by its first bytes), or in a region the event log names for
// every socket or for that one, or
// read by the scheme itself; else the job refused with 553 naming an image
// block the scheme does not place.
::testing::AssertionResult NothingDroppedOf(const JobRun& r, const std::vector<uint8_t>& image,
                                            const std::vector<std::string>& log, SchemeRig& rig) {
  for (const sim::StepResult& st : r.jr.steps) {
    if (!st.raised) continue;
    const std::string& text = st.error.msg;
    unsigned block = 0;
    if (st.error.code == 553 && std::sscanf(text.c_str(), "Image block %u holds data, but scheme", &block) == 1) {
      if (static_cast<size_t>(block) * kDevBlockBytes >= image.size())
        return ::testing::AssertionFailure() << "refused for image block " << block << ", past the image: " << text;
      return ::testing::AssertionSuccess();
    }
  }
  const auto regions = RegionsLogged(log);
  const uint32_t blocks = static_cast<uint32_t>(image.size() / kDevBlockBytes);
  for (int s = 1; s <= 4; ++s) {
    if (r.jr.sockets.size() != 4 || !r.jr.sockets[s - 1].pass) continue;
    std::set<std::string> held;
    for (const auto& page : r.dev[s - 1]) held.insert(PageKey(page.second.data()));
    for (uint32_t b = 0; b < blocks; ++b) {
      bool data = false, found = false;
      for (uint32_t p = 0; p < kDevPagesPerBlock && !found; ++p) {
        const uint8_t* page = image.data() + (static_cast<size_t>(b) * kDevPagesPerBlock + p) * kDevPageBytes;
        if (KeyBlank(page)) continue;
        data = true;
        found = held.count(PageKey(page)) != 0;
      }
      if (!data || found) continue;
      bool named = false;
      for (const Region& reg : regions) named |= (reg.socket == 0 || reg.socket == s) && b >= reg.first && b <= reg.last;
      if (named || rig.ReadsItself(b)) continue;
      return ::testing::AssertionFailure() << "socket " << s << " passed without image block " << b
                                           << ", and the event log names no region holding it";
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- the suite ----------------------------------------------------------------------

class SchemeConformance : public ::testing::TestWithParam<Case> {
 protected:
  // Whether the promise is checked; a waived one is logged with its reason.
  bool Checked(Promise p) {
    const char* why = scheme_examples::WaiverFor(GetParam().id, p);
    if (!why) return true;
    std::printf("[  WAIVED  ] scheme 0x%X %s: %s\n", GetParam().id, PromiseName(p), why);
    return false;
  }
};

TEST_P(SchemeConformance, KeepsEveryPromise) {
  const Case& c = GetParam();
  const auto builder = scheme_examples::ImageBuilders().find(c.id);
  const std::vector<uint8_t> image = builder != scheme_examples::ImageBuilders().end()
                                         ? builder->second(kImageBlocks)
                                         : jobrig::MakeImage(kImageBlocks, c.id + 1);
  ASSERT_TRUE(!image.empty() && image.size() % kDevPageBytes == 0)
      << "the example image is not whole pages: " << image.size() << " bytes";
  const bool outcome = Checked(Promise::Outcome);
  auto expectOutcome = [&](const JobRun& r, const Layout& layout) {
    if (!outcome) return;
    EXPECT_TRUE(Outcome(r)) << layout.name << " layout: " << jobrig::Describe(r.jr);
    EXPECT_TRUE(r.jr.sockets.size() == 4 && r.jr.sockets[layout.clean - 1].pass)
        << "the example job fails on socket " << layout.clean << ", which has no bad blocks: "
        << jobrig::Describe(r.jr);
  };

  // 1, 2: the first layout in each mode, on a programmer of its own, one at
  // a time (the module's wrapper is one per process); the CPU-driven one
  // (its Initialize has no engine self-test) stays for the rest.
  const Mode modes[] = {Mode::Fpga, Mode::Zf, Mode::Cpu};
#if defined(LM_TARGET_BUILD)
  const int first = 2, last = 2;  // the PowerPC build: one road, without the engine self-test
#else
  const int first = 0, last = 2;
#endif
  JobRun runs[3];
  std::unique_ptr<SchemeRig> rig;
  for (int m = first; m <= last; ++m) {
    SCOPED_TRACE(ModeName(modes[m]));
    rig.reset();
    rig = std::make_unique<SchemeRig>(c, modes[m], image);
    ASSERT_TRUE(rig->Ready());
    runs[m] = rig->Job(kFirst);
    expectOutcome(runs[m], kFirst);
    if (modes[m] == Mode::Zf && !rig->Streamed()) {
      const auto& set = rig->Host().Settings();
      const bool off = set.count("Disable Zephyr-Feed") && set.at("Disable Zephyr-Feed") != "0";
      std::printf("[   NOTE   ] scheme 0x%X: Zephyr-Feed mode not used (%s)\n", c.id,
                  off ? "the example job sets \"Disable Zephyr-Feed\"" : "the module chose another road");
    }
  }
  const JobRun& base = runs[last];
  if (last > first && Checked(Promise::SameAcrossModes)) {
    for (int m = first; m < last; ++m) {
      for (int s = 1; s <= 4; ++s)
        EXPECT_TRUE(SocketSame(base, runs[m], s)) << ModeName(modes[last]) << " / " << ModeName(modes[m]);
    }
  }

  // 4: each passing socket reads back the image over the scheme's read range;
  // the first one's image is programmed again.
  struct {
    int socket = 0;
    std::vector<uint8_t> image;
  } master;
  if (Checked(Promise::ReadBack)) {
    const size_t bytes = std::min<size_t>(static_cast<size_t>(rig->ReadBlocks()) * kDevBlockBytes, image.size());
    for (int s = 1; s <= 4 && bytes; ++s) {
      if (!base.jr.sockets[s - 1].pass) continue;
      sim::JobResult jr;
      const std::vector<uint8_t> back = rig->Read(s, &jr);
      EXPECT_TRUE(jr.sockets[s - 1].pass) << "read of socket " << s << ": " << jobrig::Describe(jr);
      // Blocks the scheme switched out of the program selection hold no
      // data of the job (partition gaps and reserves): nothing to read back.
      size_t at = 0;
      while (at < bytes) {
        if (!rig->Host().BlockEnabled(1, static_cast<uint32_t>(at / kDevBlockBytes))) {
          at = (at / kDevBlockBytes + 1) * kDevBlockBytes;
          continue;
        }
        if (back[at] != image[at]) break;
        ++at;
      }
      at = std::min(at, bytes);
      EXPECT_EQ(at, bytes) << "socket " << s << " reads back other data at image byte " << at << " ("
                           << PageName(static_cast<uint32_t>(at / kDevPageBytes)) << ")";
      if (!master.socket && jr.sockets[s - 1].pass) master = {s, back};
    }
  }
  // Loading from a master: the image read back, programmed with the same
  // scheme and settings, gives that socket the same devices. (Programmers
  // are one at a time.)
  auto roundTrip = [&] {
    if (!master.socket || !Checked(Promise::RoundTrip)) return;
    SCOPED_TRACE("the image read back from socket " + std::to_string(master.socket) + " programmed again");
    rig.reset();
    SchemeRig again(c, Mode::Cpu, master.image);
    ASSERT_TRUE(again.Ready());
    const JobRun second = again.Job(kFirst);
    EXPECT_TRUE(SocketSame(base, second, master.socket)) << jobrig::Describe(second.jr);
  };
#if defined(LM_TARGET_BUILD)
  roundTrip();
  return;
#endif

  // 5: on the same module object, new devices with the second layout, then
  // with the first again: as the first time.
  const JobRun second = rig->Job(kSecond);
  expectOutcome(second, kSecond);
  if (Checked(Promise::NoStateLeak)) {
    const JobRun again = rig->Job(kFirst);
    for (int s = 1; s <= 4; ++s) EXPECT_TRUE(SocketSame(base, again, s)) << "the same job again on the same module";
  }

  // 3: a program failure on one passing socket and an erase failure on
  // another, each on a block the job wrote; the other two end as without.
  if (Checked(Promise::FaultIsolation)) {
    struct Fault {
      const char* what;
      void (sim::NandDevice::*set)(uint32_t, bool);
      int socket = 0;
      int64_t block = -1;
    };
    Fault faults[] = {{"program", &sim::NandDevice::ProgramFailSet}, {"erase", &sim::NandDevice::EraseFailSet}};
    int s = 1;
    for (Fault& f : faults) {
      for (; s <= 4 && !f.socket; ++s) {
        if (!base.jr.sockets[s - 1].pass) continue;
        f.block = FirstWrittenBlock(base, rig->BadBlocks(), s);
        if (f.block >= 0) f.socket = s;
      }
    }
    std::string what;
    for (const Fault& f : faults)
      if (f.socket)
        what += std::string(f.what) + " failure on socket " + std::to_string(f.socket) + " block " +
                std::to_string(f.block) + "; ";
    SCOPED_TRACE(what);
    if (faults[0].socket) {
      const JobRun faulty = rig->Job(kFirst, [&](sim::Board& b) {
        for (const Fault& f : faults)
          if (f.socket) (b.Socket(f.socket).*f.set)(static_cast<uint32_t>(f.block), true);
      });
      rig->FaultsClear([&](sim::Board& b) {
        for (const Fault& f : faults)
          if (f.socket) (b.Socket(f.socket).*f.set)(static_cast<uint32_t>(f.block), false);
      });
      EXPECT_TRUE(Outcome(faulty)) << jobrig::Describe(faulty.jr);
      for (int k = 1; k <= 4; ++k) {
        const bool hit = k == faults[0].socket || k == faults[1].socket;
        if (hit)
          EXPECT_FALSE(faulty.jr.sockets[k - 1].pass) << "socket " << k << " passed with its fault";
        else
          EXPECT_TRUE(SocketSame(base, faulty, k));
      }
    }
  }

  // 6: the same job with the image padded with 0xFF to the device: pages
  // it writes beyond the short image are the scheme's own, which the short
  // job must write too, or fail the socket.
  if (Checked(Promise::NothingMissing)) {
    std::vector<uint8_t> full = image;
    full.resize(static_cast<size_t>(kDevBlocks) * kDevBlockBytes, 0xFF);
    rig.reset();
    SchemeRig fullRig(c, Mode::Cpu, full);
    ASSERT_TRUE(fullRig.Ready());
    // Blank pages left out: only pages with data matter here, and the blank
    // device-sized rest would cost a page program each.
    fullRig.Host().SetSetting("Skip Free Pages", "1");
    const JobRun wide = fullRig.Job(kFirst, nullptr, JobSteps::kNoVerify);
    const std::string missing = MissingOwnPages(base, wide);
    EXPECT_TRUE(missing.empty()) << missing << "\nshort image: " << jobrig::Describe(base.jr)
                                 << "\ndevice-sized image: " << jobrig::Describe(wide.jr);
  }

  roundTrip();

  // 7: a device-sized image with data in every block: no socket passes
  // without a block of it unless the job says why.
  if (Checked(Promise::NothingDropped)) {
    SCOPED_TRACE("a device-sized image");
    rig.reset();
    const std::vector<uint8_t> whole = builder != scheme_examples::ImageBuilders().end()
                                           ? builder->second(kDevBlocks)
                                           : StampedImage(kDevBlocks, c.id + 1);
    SchemeRig big(c, Mode::Cpu, whole);
    ASSERT_TRUE(big.Ready());
    // New devices are erased; what is placed is the question, not whether
    // it verifies (the other promises see to that).
    const JobRun run = big.Job(kFirst, nullptr, JobSteps::kProgramOnly);
    EXPECT_TRUE(NothingDroppedOf(run, whole, big.Host().EventLog(), big)) << jobrig::Describe(run.jr);
  }
}

INSTANTIATE_TEST_SUITE_P(Registered, SchemeConformance, ::testing::ValuesIn(Cases()), CaseName);

// A settings file the suite would not find (a name in capitals, an ID no
// scheme has) leaves its scheme on the defaults without a word: every file
// of examples/schemes/ names a registered scheme as the suite spells it, is
// read by the simulator's reader and says what its layout is.
TEST(SchemeExamples, EverySettingsFileBelongsToARegisteredScheme) {
  const std::string dir = std::string(LM_SOURCE_DIR) + "/examples/schemes";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;  // no scheme needs a file yet
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(d)) {
    const std::string f = e->d_name;
    if (f.size() > 9 && f.compare(f.size() - 9, 9, ".settings") == 0) files.push_back(f);
  }
  ::closedir(d);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    char* end = nullptr;
    const unsigned long id = std::strtoul(f.c_str() + 2, &end, 16);
    ASSERT_TRUE(f.compare(0, 2, "0x") == 0 && end == f.c_str() + f.size() - 9) << "not 0x<hex>.settings";
    EXPECT_EQ(SettingsPath(static_cast<uint32_t>(id)), dir + "/" + f) << "not as the suite spells the ID";
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q)) << "no scheme has this ID";
    sim::SimHost host;
    EXPECT_NO_THROW(host.LoadSettingsFile(dir + "/" + f));
    std::ifstream in(dir + "/" + f);
    std::string line;
    bool comment = false;
    while (std::getline(in, line)) comment |= line.find_first_not_of(" \t") != std::string::npos &&
                                              line[line.find_first_not_of(" \t")] == '#';
    EXPECT_TRUE(comment) << "no comment line saying what the layout is";
  }
}

}  // namespace
