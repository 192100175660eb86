// Full-job figures of the module on the simulated programmer:
//  1. simulated device time of erase, program and verify against the
//     devices' own limit for that work (four sockets in parallel);
//  2. (with --callgrind-report) the module's own instructions per
//     programmed page from a callgrind profile;
//  3. the simulator's wall time against copying as many bytes in memory.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/DeviceDefinition.h"
#include "sim/board.h"
#include "sim/job.h"
#include "sim/programmer.h"
#include "sim/stream_host.h"

namespace {

struct Mode {
  const char* name;
  sim::EngineId engine;
  uint32_t pagingType;
};
const Mode kModes[] = {
    {"cpu", sim::engines::kStandard, 0},
    {"fpga", sim::engines::kBitError, 0},
    {"zf", sim::engines::kZephyrFeed, kPagingTypeStream},
};

struct Figures {
  std::string mode;
  bool pass = false;
  double simMs[3] = {0, 0, 0};    // erase, program, verify
  double limitMs[3] = {0, 0, 0};
  double wallMs = 0;
  double memcpyMs = 0;
  uint64_t pagesProgrammed = 0;
};

// Device time that the work itself needs: the slowest socket's operations
// at the devices' typical timings, sockets running in parallel.
double LimitMs(sim::Board& b, sim::Step s) {
  double worst = 0;
  for (int d = 0; d < sim::Board::kDuts; ++d) {
    const sim::NandCounters& c = b.Dut(d).Counters();
    const sim::NandTimings& t = b.Dut(d).Timings();
    double ns = 0;
    const double cyc = static_cast<double>(t.tCycle_ns);
    if (s == sim::Step::Erase) ns = c.blockErases * (t.tBERS_ns + 5 * cyc);
    if (s == sim::Step::Program) ns = c.pagePrograms * (t.tPROG_ns + (2 + 5 + kDevPageBytes) * cyc);
    if (s == sim::Step::Verify) ns = c.pageReads * (t.tR_ns + (2 + 5 + kDevPageBytes) * cyc);
    worst = std::max(worst, ns);
  }
  return worst / 1e6;
}

std::vector<uint8_t> Image(uint32_t blocks) {
  std::vector<uint8_t> img(static_cast<size_t>(blocks) * kDevBlockBytes, 0xFF);
  uint32_t x = 12345;
  for (size_t page = 0; page < static_cast<size_t>(blocks) * kDevPagesPerBlock; ++page) {
    uint8_t* p = img.data() + page * kDevPageBytes;
    for (uint32_t i = 0; i < kDevMainBytes; ++i) {
      x = x * 1103515245u + 12345u;
      p[i] = static_cast<uint8_t>(x >> 16);
    }
  }
  return img;
}

double MemcpyMs(uint64_t bytes) {
  std::vector<uint8_t> a(1u << 20, 0x5A), b(1u << 20);
  auto t0 = std::chrono::steady_clock::now();
  uint64_t done = 0;
  while (done < bytes) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(a.size(), bytes - done));
    std::memcpy(b.data(), a.data(), n);
    a[done % a.size()] ^= b[(done * 7) % b.size()];  // keep the copies observable
    done += n;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Lines of an image patch: "OFFSET HEXBYTES" puts the bytes there,
// "OFFSET *LENGTH HEXBYTE" fills; '#' starts a comment. For the schemes that
// read a layout of their own from the image.
std::string g_patch;
bool PatchImage(std::vector<uint8_t>& img, const std::string& file) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line.substr(0, line.find('#')));
    uint64_t at = 0;
    if (!(ls >> at)) continue;
    std::string word;
    while (ls >> word) {
      uint64_t n = 1;
      if (word[0] == '*') {
        n = std::stoull(word.substr(1));
        if (!(ls >> word)) return false;
      }
      for (size_t k = 0; k + 2 <= word.size(); k += 2) {
        const uint8_t v = static_cast<uint8_t>(std::stoul(word.substr(k, 2), nullptr, 16));
        for (uint64_t r = 0; r < n; ++r, ++at)
          if (at < img.size()) img[at] = v;
      }
    }
  }
  return true;
}

Figures RunMode(const Mode& m, uint32_t blocks, uint32_t scheme, bool programOnly, const std::string& settings) {
  Figures f;
  f.mode = m.name;
  auto board = std::make_unique<sim::Board>(m.engine);
  sim::Board* b = board.get();
  // A few factory bad blocks, different per socket; "None" programs every
  // block, so it gets devices without any. Marked at spare byte 48 too, for
  // the schemes that read the mark there, and none outside the partitions of
  // the MM2012 layout, whose blocks there keep their numbers.
  const uint32_t bad[4][3] = {{21, 300, 1000}, {1, 2, 511}, {64, 65, 900}, {999, 1001, 1023}};
  for (int d = 0; d < 4 && scheme != 0; ++d) {
    b->Dut(d).FactoryMarkOffsetsSet({0, 48});
    for (uint32_t blk : bad[d])
      if (blk < kDevBlocks) b->Dut(d).FactoryBadSet(blk);
  }
  sim::Programmer prog(std::move(board));
  sim::StreamHost stream(prog.Host(), *b);
  if (!settings.empty()) prog.Host().LoadSettingsFile(settings);
  prog.Host().SetSetting("Bad block handling type", std::to_string(scheme));
  uint32_t imgBlocks = std::min<uint32_t>(blocks, kDevBlocks - 20);
  std::vector<uint8_t> img = Image(imgBlocks);
  if (!g_patch.empty() && !PatchImage(img, g_patch)) {
    std::fprintf(stderr, "bench_job: cannot read the image patch %s\n", g_patch.c_str());
    return f;
  }
  prog.Host().SetImage(img);
  if (!prog.Start()) return f;

  sim::JobSpec spec;
  spec.pagingType = m.pagingType;
  // Blank simulated devices need no erase; the instruction count only looks
  // at the program step.
  if (programOnly) spec.steps = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Program, sim::Step::PowerDown};
  spec.beforeStep = [&](sim::Step) {
    for (int d = 0; d < 4; ++d) b->Dut(d).CountersReset();
  };
  spec.afterStep = [&](sim::Step s) {
    int i = s == sim::Step::Erase ? 0 : s == sim::Step::Program ? 1 : s == sim::Step::Verify ? 2 : -1;
    if (i >= 0) f.limitMs[i] = LimitMs(*b, s);
    if (s == sim::Step::Program)
      for (int d = 0; d < 4; ++d) f.pagesProgrammed = std::max<uint64_t>(f.pagesProgrammed, b->Dut(d).Counters().pagePrograms);
  };
  auto w0 = std::chrono::steady_clock::now();
  sim::JobResult jr = sim::RunJob(prog, spec);
  f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
  f.pass = jr.pass;
  for (const auto& sr : jr.steps) {
    int i = sr.step == sim::Step::Erase ? 0 : sr.step == sim::Step::Program ? 1 : sr.step == sim::Step::Verify ? 2 : -1;
    if (i >= 0) f.simMs[i] = sr.simNs / 1e6;
  }
  // Bytes the job moves: every page programmed and read back, four sockets.
  f.memcpyMs = MemcpyMs(static_cast<uint64_t>(imgBlocks) * kDevBlockBytes * 4 * 2);
  if (!jr.pass)
    for (const auto& s : jr.sockets)
      if (!s.pass) std::fprintf(stderr, "%s: socket %d: %s\n", m.name, s.socket, s.reason.c_str());
  return f;
}

// Self cost (instructions) of the functions defined under the module's own
// source folders, from a callgrind output file.
int CallgrindReport(const std::string& file, uint64_t pages, bool json) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "bench_job: cannot open %s\n", file.c_str());
    return 2;
  }
  static const char* const kModuleDirs[] = {"/lm/", "/core/", "/stdnand/", "/nandapi/", "/bbm/"};
  std::map<std::string, std::string> files;  // "(n)" -> name
  std::string line, curFile, fnFile;
  bool curModule = false, skipNext = false;
  auto setFile = [&](const std::string& f) {
    // Relative names are relative to the source root.
    curFile = !f.empty() && f[0] != '/' ? "/" + (f.rfind("./", 0) == 0 ? f.substr(2) : f) : f;
    curModule = false;
    for (const char* d : kModuleDirs) curModule |= curFile.find(d) != std::string::npos;
    // The simulated machine and the platform facades are not the module's;
    // the boot-platform schemes under bbm/schemes/platform/ are.
    for (const char* d : {"/sim/", "/platform/include/", "/platform/sim/", "/platform/target/"})
      if (curFile.find(d) != std::string::npos) curModule = false;
  };
  uint64_t module = 0, total = 0;
  auto resolve = [&](const std::string& rest) {
    // "(n) name" defines, "(n)" refers
    if (rest.empty() || rest[0] != '(') return rest;
    size_t close = rest.find(')');
    std::string id = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) files[id] = rest.substr(close + 2);
    return files[id];
  };
  while (std::getline(in, line)) {
    // fl= names a function's file; fi=/fe= switch to inlined code until the
    // next function, which is back in the fl= file.
    if (line.rfind("fl=", 0) == 0) {
      fnFile = resolve(line.substr(3));
      setFile(fnFile);
      continue;
    }
    if (line.rfind("fi=", 0) == 0 || line.rfind("fe=", 0) == 0) {
      setFile(resolve(line.substr(3)));
      continue;
    }
    if (line.rfind("cfi=", 0) == 0 || line.rfind("cfl=", 0) == 0) {
      resolve(line.substr(4));  // a callee's file: may define a file number
      continue;
    }
    if (line.rfind("fn=", 0) == 0) {
      setFile(fnFile);
      continue;
    }
    if (line.rfind("calls=", 0) == 0) {
      skipNext = true;  // the next cost line is the call's inclusive cost
      continue;
    }
    if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' || line[0] == '-' ||
                          line[0] == '*'))
      continue;
    if (skipNext) {
      skipNext = false;
      continue;
    }
    std::istringstream ls(line);
    std::string pos;
    uint64_t ir = 0;
    ls >> pos >> ir;
    total += ir;
    if (curModule) module += ir;
  }
  double perPage = pages ? static_cast<double>(module) / static_cast<double>(pages) : 0;
  // tPROG on the controller: 200 us at a few hundred MIPS is well over
  // 10^4 instructions; the budget below is 200 us at 100 MIPS.
  const double budget = 20000;
  if (json)
    std::printf("{\"module_instructions\": %llu, \"total_instructions\": %llu, \"pages\": %llu, "
                "\"per_page\": %.1f, \"budget_per_page\": %.0f}\n",
                static_cast<unsigned long long>(module), static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(pages), perPage, budget);
  else
    std::printf("module instructions per programmed page: %.0f over %llu pages (budget %.0f: tPROG at 100 MIPS)\n",
                perPage, static_cast<unsigned long long>(pages), budget);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t blocks = kDevBlocks;
  uint32_t scheme = 1;
  bool json = false;
  bool programOnly = false;
  std::string modes = "cpu,fpga,zf";
  std::string cgFile;
  std::string settings;
  uint64_t cgPages = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bench_job: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--blocks") blocks = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--scheme") scheme = static_cast<uint32_t>(std::stoul(next(), nullptr, 0));
    else if (a == "--modes") modes = next();
    else if (a == "--settings") settings = next();
    else if (a == "--json") json = true;
    else if (a == "--program-only") programOnly = true;
    else if (a == "--callgrind-report") cgFile = next();
    else if (a == "--pages") cgPages = std::stoull(next());
    else if (a == "--image-patch") g_patch = next();
    else {
      std::fprintf(stderr,
                   "usage: bench_job [--blocks N] [--scheme ID] [--settings FILE] [--image-patch FILE] [--modes cpu,fpga,zf] [--program-only] [--json]\n"
                   "       bench_job --callgrind-report FILE --pages N [--json]\n");
      return 2;
    }
  }
  if (!cgFile.empty()) return CallgrindReport(cgFile, cgPages, json);

  std::vector<Figures> all;
  for (const Mode& m : kModes)
    if (("," + modes + ",").find(std::string(",") + m.name + ",") != std::string::npos) all.push_back(RunMode(m, blocks, scheme, programOnly, settings));

  bool ok = true;
  if (json) {
    std::printf("[\n");
    for (size_t i = 0; i < all.size(); ++i) {
      const Figures& f = all[i];
      std::printf("  {\"mode\": \"%s\", \"pass\": %s, \"pages_programmed\": %llu, ", f.mode.c_str(),
                  f.pass ? "true" : "false", static_cast<unsigned long long>(f.pagesProgrammed));
      const char* names[3] = {"erase", "program", "verify"};
      for (int k = 0; k < 3; ++k)
        std::printf("\"%s_ms\": %.3f, \"%s_limit_ms\": %.3f, \"%s_ratio\": %.4f, ", names[k], f.simMs[k], names[k],
                    f.limitMs[k], names[k], f.limitMs[k] > 0 ? f.simMs[k] / f.limitMs[k] : 0.0);
      std::printf("\"wall_ms\": %.1f, \"memcpy_ms\": %.3f, \"wall_ratio\": %.1f}%s\n", f.wallMs, f.memcpyMs,
                  f.memcpyMs > 0 ? f.wallMs / f.memcpyMs : 0.0, i + 1 < all.size() ? "," : "");
    }
    std::printf("]\n");
  } else {
    std::printf("%-5s %-4s %9s %9s %6s %9s %9s %6s %9s %9s %6s %9s %7s\n", "mode", "ok", "erase ms", "limit",
                "ratio", "prog ms", "limit", "ratio", "ver ms", "limit", "ratio", "wall ms", "xmemcpy");
    for (const Figures& f : all) {
      std::printf("%-5s %-4s", f.mode.c_str(), f.pass ? "yes" : "NO");
      for (int k = 0; k < 3; ++k)
        std::printf(" %9.1f %9.1f %6.3f", f.simMs[k], f.limitMs[k], f.limitMs[k] > 0 ? f.simMs[k] / f.limitMs[k] : 0.0);
      std::printf(" %9.0f %7.0f\n", f.wallMs, f.memcpyMs > 0 ? f.wallMs / f.memcpyMs : 0.0);
    }
  }
  for (const Figures& f : all) ok = ok && f.pass;
  return ok ? 0 : 1;
}
