// progsim: the programmer simulator. Loads the module as the host firmware
// does, runs a whole job on four simulated sockets and prints the results.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "lm/lm_config.h"
#include "platform/ose_sim.h"
#include "sim/job.h"
#include "sim/programmer.h"
#include "sim/reg_file.h"

namespace {

struct Options {
  std::string settingsFile;
  std::vector<std::string> sets;
  std::string imageFile;
  int scheme = -1;
  std::string report = "text";
  bool debug = false;
  bool listSchemes = false;
};

// One registered scheme a line: ID and display name, in registry order.
void ListSchemes() {
  for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
    BadBlockMgr::BBQueryFn q = BadBlockMgr::BBSchemeAt(i);
    const char* name = "";
    uint32_t id = 0;
    BadBlockMgr::BBSchemeGetName(q, &name);
    BadBlockMgr::BBSchemeGetID(q, &id);
    std::printf("%u\t%s\n", id, name);
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw sim::InputError{path + ": cannot open image file"};
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw sim::InputError{path + ": read error"};
  return data;
}

// The built-in image: patterned data, each page distinct, spare bytes 0xFF.
std::vector<uint8_t> DefaultImage(uint32_t blocks) {
  std::vector<uint8_t> img(static_cast<size_t>(blocks) * kDevBlockBytes, 0xFF);
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t p = 0; p < kDevPagesPerBlock; ++p) {
      uint8_t* page = img.data() + (static_cast<size_t>(b) * kDevPagesPerBlock + p) * kDevPageBytes;
      for (uint32_t i = 0; i < kDevMainBytes; ++i) page[i] = static_cast<uint8_t>((b * 131 + p * 17 + i) ^ (i >> 8));
    }
  return img;
}

std::string Identification() {
  std::string text(lm::algo_signature.text);
  return std::string(lm::algo_signature.maker) + "\n" + text;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"progsim: runs a job of the NAND programming load module on a simulated programmer "
               "with four sockets and prints per-socket results."};
  Options o;
  app.add_option("--settings", o.settingsFile, "job settings file, one name=value a line");
  app.add_option("--set", o.sets, "a job setting NAME=VALUE (repeatable)");
  app.add_option("--image", o.imageFile, "the job's data file (2048 data + 64 spare bytes per page)");
  app.add_option("--scheme", o.scheme, "bad-block scheme ID (the setting \"Bad block handling type\")");
  app.add_option("--report", o.report, "text or json")->check(CLI::IsMember({"text", "json"}));
  app.add_flag("--debug", o.debug, "echo the module's debug port to standard error");
  app.add_flag("--list-schemes", o.listSchemes, "list the registered bad-block schemes (ID, name) and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }

  if (o.listSchemes) {
    ListSchemes();
    return 0;
  }
  ose_sim::set_debug_echo(o.debug);
  sim::Programmer prog(std::make_unique<sim::RegFile>());
  sim::SimHost& host = prog.Host();
  try {
    host.SetSetting("Bad block handling type", "1");
    if (!o.settingsFile.empty()) host.LoadSettingsFile(o.settingsFile);
    for (const std::string& s : o.sets) host.ParseSettingLine(s, "--set " + s);
    if (o.scheme >= 0) host.SetSetting("Bad block handling type", std::to_string(o.scheme));
    host.SetImage(o.imageFile.empty() ? DefaultImage(32) : ReadFile(o.imageFile));
  } catch (const sim::InputError& e) {
    std::fprintf(stderr, "progsim: %s\n", e.what.c_str());
    return 2;
  }

  auto wall0 = std::chrono::steady_clock::now();
  bool started = prog.Start();
  sim::JobResult jr;
  if (started) jr = sim::RunJob(prog, sim::JobSpec{});
  double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  if (!started) {
    jr.pass = false;
    for (int s = 1; s <= 4; ++s) jr.sockets.push_back({s, false, "no algorithm object from the module"});
  }

  if (o.report == "json") {
    nlohmann::json j;
    j["sockets"] = nlohmann::json::array();
    for (const auto& s : jr.sockets)
      j["sockets"].push_back({{"socket", s.socket}, {"result", s.pass ? "pass" : "fail"}, {"reason", s.reason},
                              {"bad_blocks", nlohmann::json::array()}});
    j["event_log"] = host.EventLog();
    std::cout << j.dump(2) << "\n";
  } else {
    std::printf("%s", Identification().c_str());
    std::printf("handshake: %s\n", started ? "algorithm object received" : "no algorithm object");
    for (const auto& sr : jr.steps) {
      if (sr.raised)
        std::printf("%-10s raised %s\n", sim::StepName(sr.step), sr.error.Describe().c_str());
      else
        std::printf("%-10s %s\n", sim::StepName(sr.step), sim::ResultName(sr.result));
    }
    std::printf("event log:\n");
    for (const auto& l : host.EventLog()) std::printf("  %s\n", l.c_str());
    for (const auto& s : jr.sockets)
      std::printf("socket %d: %s%s%s\n", s.socket, s.pass ? "PASS" : "FAIL", s.reason.empty() ? "" : " - ",
                  s.reason.c_str());
    std::printf("simulated time %.3f ms, wall time %.1f ms\n", jr.simTimeNs / 1e6, wallMs);
  }
  prog.Shutdown();
  return jr.pass ? 0 : 1;
}
