// progsim: the programmer simulator. Loads the module as the host firmware
// does, runs a whole job on four simulated sockets and prints the results.
#include <CLI/CLI.hpp>

#include <chrono>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "examples/images/example_images.h"
#include "lm/lm_config.h"
#include "platform/ose_sim.h"
#include "progsim/board_options.h"
#include "sim/board.h"
#include "sim/job.h"
#include "sim/programmer.h"
#include "sim/stream_host.h"
#include "sim/strict_check.h"
#include "stdnand/StdNand.h"

namespace {

// The option parser writes straight into these fields, so the initial values are the defaults for
// options not given. An empty path means the option is unused.
struct Options {
  std::string settingsFile;
  std::vector<std::string> sets;
  std::string imageFile;
  std::string scheme;
  std::string report = "text";
  bool debug = false;
  bool listSchemes = false;
  // 0 selects the default job, which is why the code tests this field as a flag.
  int readSocket = 0;  // a read job on this socket (1-4) instead of the default job
  std::string readOut;
  std::vector<std::string> badBlocks;
  std::string factoryMarkOffset = "0";
  std::vector<std::string> faults;
  std::string dumpDir;
  std::string loadDir;
  std::string engine = "accelerated";
  uint32_t imageBlocks = 32;
  bool fullImage = false;
  bool stream = false;
  std::string writeExampleImage;
};

// One registered scheme a line: ID and display name, in registry order.
void ListSchemes() {
  for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
    BadBlockMgr::BBQueryFn q = BadBlockMgr::BBSchemeAt(i);
    // Preset so that something printable is left if a query does not fill its value in.
    const char* name = "";
    uint32_t id = 0;
    BadBlockMgr::BBSchemeGetName(q, &name);
    BadBlockMgr::BBSchemeGetID(q, &id);
    std::printf("%u\t%s\n", id, name);
  }
}

// The built-in image: patterned data, spare bytes 0xFF. The pattern alone
// repeats over the device; each page's first four bytes carry its block
// (big-endian) and page numbers, so a page on the wrong block shows.
std::vector<uint8_t> DefaultImage(uint32_t blocks) {
  // The fill covers the spare bytes too; the loops below overwrite the data part of each page and
  // leave the rest at 0xFF.
  std::vector<uint8_t> img(static_cast<size_t>(blocks) * kDevBlockBytes, 0xFF);
  for (uint32_t b = 0; b < blocks; ++b)
    for (uint32_t p = 0; p < kDevPagesPerBlock; ++p) {
      uint8_t* page = img.data() + (static_cast<size_t>(b) * kDevPagesPerBlock + p) * kDevPageBytes;
      // The i >> 8 term makes the 256-byte runs of a page differ. For block 1, page 2, byte 3
      // gives 131 + 34 + 3 = 168 (0xA8), and byte 256 gives 421 ^ 1 = 420, stored as 0xA4.
      for (uint32_t i = 0; i < kDevMainBytes; ++i) page[i] = static_cast<uint8_t>((b * 131 + p * 17 + i) ^ (i >> 8));
      // Written after the pattern, since it replaces the pattern's first four bytes. Block 300,
      // page 5 starts with 01 2C 05 FA, the last byte being the page number's complement.
      page[0] = static_cast<uint8_t>(b >> 8);
      page[1] = static_cast<uint8_t>(b);
      page[2] = static_cast<uint8_t>(p);
      page[3] = static_cast<uint8_t>(~p);
    }
  return img;
}

// Factory bad blocks of the built-in devices, by socket (1-4).
void BuiltInBadBlocks(sim::Board& board) {
  // The sockets differ on purpose of coverage: block 300 is bad in two of them, socket 3 has no
  // bad block, and 1023 is the last of the 1024 blocks.
  static const struct {
    int socket;
    std::vector<uint32_t> blocks;
  } kBad[] = {{1, {17, 300}}, {2, {5}}, {3, {}}, {4, {300, 1000, 1023}}};
  for (const auto& b : kBad)
    for (uint32_t block : b.blocks) board.Socket(b.socket).FactoryBadSet(block);
}

// What the module reported for one socket: the device's ID and the bad
// blocks the scheme was given.
struct SocketReport {
  std::string id;
  std::vector<uint32_t> badBlocks;
  // Keeps "could not be asked" apart from "asked, and there are none"; BlockList prints these as
  // "unknown" and "none".
  bool known = false;  // false: no scheme to ask (the job ended before)
};

// The ID is taken from the simulated device, while the bad blocks come from the module's scheme
// object. That object has to be alive still, so main calls this before prog.Shutdown().
SocketReport ReportOf(sim::Programmer& prog, sim::Board& board, int socket) {
  SocketReport r;
  // Room for a space, two hex digits and the terminator.
  char hex[8];
  for (uint8_t b : board.Socket(socket).Id()) {
    std::snprintf(hex, sizeof hex, "%s%02X", r.id.empty() ? "" : " ", b);
    r.id += hex;
  }
  if (!board.Socket(socket).Present()) r.id = "(empty)";
  StdNand* alg = StdNand::FromKVView(prog.Alg());
  BadBlockMgr* scheme = alg ? alg->SchemeGet() : nullptr;
  // Without an algorithm object or a scheme the ID is still returned, and known stays false.
  if (!scheme) return r;
  uint32_t* table = nullptr;
  // The scheme is module code, so it runs through the host's Call, whose result tells whether the
  // table can be believed.
  bool ok = prog.Host().Call([&] {
    // The module counts the sockets from the other end: socket 1 is index 3 and socket 4 is index
    // 0.
    uint32_t n = scheme->GetBadBlockTable(static_cast<uint32_t>(4 - socket), &table);
    // Copied while still inside the call, so the report keeps no pointer into the scheme's table.
    r.badBlocks.assign(table, table + n);
  });
  r.known = ok;
  return r;
}

std::string BlockList(const SocketReport& r) {
  if (!r.known) return "unknown";
  if (r.badBlocks.empty()) return "none";
  std::string s;
  // The separator goes in front of all but the first number, so 17 and 300 give "17, 300".
  for (uint32_t b : r.badBlocks) s += (s.empty() ? "" : ", ") + std::to_string(b);
  return s;
}

// n must not exceed data.size(). A file that cannot be opened also returns false, because a stream
// in a failed state ignores the write and tests false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(n));
  return static_cast<bool>(out);
}

std::string Identification() {
  std::string text(lm::algo_signature.text);
  return std::string(lm::algo_signature.maker) + "\n" + text;
}

}  // namespace

// The exit code is 0 for success, 1 for a job that ran and failed or got no algorithm object, and
// 2 for unusable input or an output that could not be written. Scripts can thus tell a failed
// device from a wrong command line.
int main(int argc, char** argv) {
  CLI::App app{"progsim: runs a job of the NAND programming load module on a simulated programmer "
               "with four sockets and prints per-socket results."};
  Options o;
  app.add_option("--settings", o.settingsFile, "job settings file, one name=value a line");
  app.add_option("--set", o.sets, "a job setting NAME=VALUE (repeatable)");
  app.add_option("--image", o.imageFile, "the job's data file (2048 data + 64 spare bytes per page)");
  // The option object is kept because its count() tells whether --scheme was given at all, which
  // the string cannot: an empty value must be refused, not taken as absent.
  CLI::Option* schemeOpt = app.add_option(
      "--scheme", o.scheme, "bad-block scheme ID, 0 to 0xFFFFFFFF (the setting \"Bad block handling type\")");
  app.add_option("--report", o.report, "text or json")->check(CLI::IsMember({"text", "json"}));
  app.add_flag("--debug", o.debug, "echo the module's debug port to standard error");
  app.add_flag("--list-schemes", o.listSchemes, "list the registered bad-block schemes (ID, name) and exit");
  auto* readOut = app.add_option("--read-out", o.readOut, "with --read-socket: the file the image read back goes to");
  app.add_option("--read-socket", o.readSocket,
                 "run a read job instead (Initialize, PowerUp, Read, PowerDown): socket S (1-4) is read back "
                 "into an image as large as the job's image (--image, else the built-in one) and written to "
                 "--read-out FILE")
      ->check(CLI::Range(1, 4))
      ->needs(readOut);
  // Completes the pair: --read-socket needs --read-out and the reverse. It is added here by name
  // because --read-socket did not exist when --read-out was declared.
  readOut->needs("--read-socket");
  app.add_option("--bad-blocks", o.badBlocks,
                 "S:B[,B...]: factory bad blocks of socket S (1-4); repeatable; replaces the built-in ones");
  app.add_option("--factory-mark-offset", o.factoryMarkOffset,
                 "N[,N...]: spare bytes (0-63, default 0) that carry the factory bad-block marks, all marked at "
                 "once, for schemes that read the mark elsewhere");
  app.add_option("--fault", o.faults, std::string("inject a simulated device fault (repeatable); ") + progsim::FaultHelp());
  app.add_option("--dump", o.dumpDir, "after the job, save each device as DIR/socket<S>.bin (data then spare, page order)");
  app.add_option("--load", o.loadDir, "start from the devices saved in DIR/socket<S>.bin");
  app.add_option("--engine", o.engine,
                 "FPGA engine: standard (CPU-driven), accelerated, biterror, zf, zf-old or 0xVVVV[:R]");
  app.add_option("--blocks", o.imageBlocks, "blocks of the built-in image (default 32)")->check(CLI::Range(1, 1024));
  app.add_flag("--stream", o.stream,
               "the host offers the image as a data stream (Zephyr-Feed mode on a zf engine)");
  app.add_flag("--full-image", o.fullImage, "the built-in image fills the device's image area (1024 blocks)");
  app.add_option("--write-example-image", o.writeExampleImage,
                 "write the example image of the --scheme (--blocks N or --full-image blocks, more where its "
                 "layout needs them; the MTK and UBI examples have a size of their own) to FILE and exit, for the "
                 "schemes that read structures from the image");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    // A request for help ends with 0. The parser's various error codes are folded into 2, which
    // keeps 1 for a failed job.
    return rc == 0 ? 0 : 2;
  }

  if (o.listSchemes) {
    ListSchemes();
    return 0;
  }
  // Ends the program before an engine, board or module is set up; --scheme, --blocks and
  // --full-image are what shape the result.
  if (!o.writeExampleImage.empty()) {
    try {
      if (!schemeOpt->count()) throw progsim::OptionError{"--write-example-image needs --scheme"};
      const uint32_t id = progsim::SchemeIdParse(o.scheme);
      const example_images::Builder build = example_images::Find(id);
      if (!build)
        throw progsim::OptionError{"--scheme " + o.scheme +
                                   ": the scheme reads nothing of its own from the image; its example job runs on "
                                   "the built-in image"};
      // Checked before the image is built, so a directory given as the target gets a message that
      // says so.
      progsim::OutputFileCheck(o.writeExampleImage, "example image file");
      const std::vector<uint8_t> img = build(o.fullImage ? kDevBlocks : o.imageBlocks);
      if (!WriteFile(o.writeExampleImage, img, img.size()))
        throw progsim::OptionError{o.writeExampleImage + ": cannot write the example image"};
    } catch (const progsim::OptionError& e) {
      std::fprintf(stderr, "progsim: %s\n", e.what.c_str());
      return 2;
    }
    return 0;
  }
  ose_sim::set_debug_echo(o.debug);
  sim::EngineId engine{};
  // The board is constructed with the engine, so the name has to be resolved first.
  if (!sim::EngineIdParse(o.engine, &engine)) {
    std::fprintf(stderr, "progsim: --engine %s: unknown engine\n", o.engine.c_str());
    return 2;
  }
  auto boardOwner = std::make_unique<sim::Board>(engine);
  // Ownership moves to prog further down, but moving a unique_ptr leaves the object where it is,
  // so this reference stays usable as long as prog keeps the board.
  sim::Board& board = *boardOwner;
  std::vector<uint8_t> image;
  try {
    // The value is dropped here; the call serves to refuse a malformed ID before any file is
    // loaded. It is parsed again when the settings are made.
    if (schemeOpt->count()) progsim::SchemeIdParse(o.scheme);
    if (!o.imageFile.empty()) image = progsim::LoadImage(o.imageFile);
    if (!o.readOut.empty()) progsim::OutputFileCheck(o.readOut, "read-out file");
    if (!o.dumpDir.empty()) progsim::OutputDirCheck(o.dumpDir);
    // Saved devices come first, so the bad blocks and faults given on the command line are put on
    // top of the loaded contents.
    if (!o.loadDir.empty()) progsim::LoadDumps(o.loadDir, board);
    const std::vector<uint32_t> markOffsets = progsim::MarkOffsetsParse(o.factoryMarkOffset);
    // The offsets are set on all four sockets before the first bad block is, since the marks of a
    // factory bad block go to these spare bytes.
    for (int s = 1; s <= 4; ++s) board.Socket(s).FactoryMarkOffsetsSet(markOffsets);
    // A loaded dump brings its own bad blocks and --bad-blocks replaces the built-in set, so
    // either option turns this off. Naming one socket in --bad-blocks leaves the other three
    // without built-in ones as well.
    if (o.badBlocks.empty() && o.loadDir.empty()) BuiltInBadBlocks(board);
    for (const std::string& b : o.badBlocks) progsim::ApplyBadBlocks(b, board);
    for (const std::string& f : o.faults) progsim::ApplyFault(f, board);
  } catch (const progsim::OptionError& e) {
    std::fprintf(stderr, "progsim: %s\n", e.what.c_str());
    return 2;
  }
  sim::Programmer prog(std::move(boardOwner));
  sim::StreamHost stream(prog.Host(), board);
  sim::SimHost& host = prog.Host();
  try {
    // Settings are applied from the general to the specific: this default, the settings file, each
    // --set in the order given, then --scheme.
    host.SetSetting("Bad block handling type", "1");
    if (!o.settingsFile.empty()) host.LoadSettingsFile(o.settingsFile);
    for (const std::string& s : o.sets) host.ParseSettingLine(s, "--set " + s);
    if (schemeOpt->count())
      host.SetSetting("Bad block handling type", std::to_string(progsim::SchemeIdParse(o.scheme)), "--scheme " + o.scheme);
    host.SetImage(o.imageFile.empty() ? DefaultImage(o.fullImage ? kDevBlocks : o.imageBlocks) : std::move(image));
    // A read job fills the host's buffer from the device; nothing of the
    // image may show through where nothing was read.
    if (o.readSocket) host.SetImage(std::vector<uint8_t>(host.Image().size(), 0xFF));
  } catch (const sim::InputError& e) {
    std::fprintf(stderr, "progsim: %s\n", e.what.c_str());
    return 2;
  } catch (const progsim::OptionError& e) {
    std::fprintf(stderr, "progsim: %s\n", e.what.c_str());
    return 2;
  }

  auto wall0 = std::chrono::steady_clock::now();
  bool started = prog.Start();
  sim::JobResult jr;
  // Taken before the job, so that the file written by --read-out has the size of the job's image.
  const size_t imageBytes = host.Image().size();
  sim::JobSpec spec;
  if (o.stream) spec.pagingType = kPagingTypeStream;
  // A long job shows its progress on a terminal.
  const uint32_t jobBlocks = static_cast<uint32_t>((host.Image().size() + kDevBlockBytes - 1) / kDevBlockBytes);
  // Progress would spoil redirected output, so it needs a terminal on standard error. The default
  // image of 32 blocks is too short for it; --full-image with 1024 blocks shows it.
  const bool showProgress = isatty(STDERR_FILENO) && o.report != "json" && jobBlocks >= 128;
  const char* stepName = "";
  if (showProgress) {
    auto before = spec.beforeStep;
    // The earlier hook is copied into the lambda, because a reference to spec.beforeStep would
    // make it call itself. stepName is captured by reference, so the progress hook sees the
    // current step.
    spec.beforeStep = [&, before](sim::Step s) {
      stepName = sim::StepName(s);
      if (before) before(s);
    };
    // Overwrites the progress line with 40 blanks and returns to column 0, so the next output
    // starts on a clean line.
    spec.afterStep = [&](sim::Step) { std::fprintf(stderr, "\r%-40s\r", ""); };
    host.progress = [&](int, uint32_t block) {
      // One update in 16 blocks keeps the terminal from slowing the job. The carriage return
      // without a newline redraws the same line.
      if (block % 16 == 0 && block < jobBlocks)
        std::fprintf(stderr, "\r%s: block %u of %u", stepName, block, jobBlocks);
    };
  }
  if (o.readSocket) {
    spec.steps = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown};
    spec.beforeStep = [&o, &host](sim::Step s) {
      // The socket is chosen just before the Read step, after Initialize and PowerUp have run.
      if (s == sim::Step::Read) host.SelectReadSocket(o.readSocket);
    };
  }
  if (started) jr = sim::RunJob(prog, spec);
  bool readSaved = true;
  if (o.readSocket && started) readSaved = WriteFile(o.readOut, host.Image(), imageBytes);
  double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  if (!started) {
    jr.pass = false;
    // RunJob was skipped, so a result for each socket is made up here; both report formats then
    // work without a case for a failed start.
    for (int s = 1; s <= 4; ++s) jr.sockets.push_back({s, false, "no algorithm object from the module"});
  }

  // What the devices and the engine saw that no sound driver sends (an
  // injected fault may cause some).
  std::vector<std::string> anomalies;
  {
    // Collected once, straight after the job and before the reports call into the module again.
    // The text holds one anomaly a line, and both formats use the list.
    std::istringstream lines(sim::StrictAnomalies(board));
    for (std::string l; std::getline(lines, l);) anomalies.push_back(l);
  }
  if (o.report == "json") {
    nlohmann::json j;
    j["anomalies"] = anomalies;
    j["sockets"] = nlohmann::json::array();
    for (const auto& s : jr.sockets) {
      SocketReport r = ReportOf(prog, board, s.socket);
      j["sockets"].push_back({{"socket", s.socket}, {"result", s.pass ? "pass" : "fail"}, {"reason", s.reason},
                              {"id", r.id}, {"bad_blocks", r.badBlocks}});
    }
    j["event_log"] = host.EventLog();
    std::cout << j.dump(2) << "\n";
  } else {
    std::printf("%s", Identification().c_str());
    std::printf("handshake: %s\n", started ? "algorithm object received" : "no algorithm object");
    for (const auto& sr : jr.steps) {
      // A step that raised an error has no result worth printing, so the error's description takes
      // its place.
      if (sr.raised)
        std::printf("%-10s raised %s\n", sim::StepName(sr.step), sr.error.Describe().c_str());
      else
        std::printf("%-10s %s\n", sim::StepName(sr.step), sim::ResultName(sr.result));
    }
    std::printf("event log:\n");
    for (const auto& l : host.EventLog()) std::printf("  %s\n", l.c_str());
    for (const auto& s : jr.sockets) {
      SocketReport r = ReportOf(prog, board, s.socket);
      std::printf("socket %d: ID %s, bad blocks: %s\n", s.socket, r.id.c_str(), BlockList(r).c_str());
    }
    for (const auto& s : jr.sockets)
      std::printf("socket %d: %s%s%s\n", s.socket, s.pass ? "PASS" : "FAIL", s.reason.empty() ? "" : " - ",
                  s.reason.c_str());
    std::printf("device anomalies: %s\n", anomalies.empty() ? "none" : "");
    for (const auto& a : anomalies) std::printf("  %s\n", a.c_str());
    std::printf("simulated time %.3f ms, wall time %.1f ms\n", jr.simTimeNs / 1e6, wallMs);
  }
  // Comes after the last ReportOf, which still needs the module's objects, and before the dumps
  // are saved.
  prog.Shutdown();
  if (!o.dumpDir.empty()) {
    try {
      // The devices are saved whether the job passed or failed. If saving fails, exit code 2 takes
      // precedence over the job's own result.
      progsim::SaveDumps(o.dumpDir, board);
    } catch (const progsim::OptionError& e) {
      std::fprintf(stderr, "progsim: %s\n", e.what.c_str());
      return 2;
    }
  }
  // A setting the module could not read as a number is the user's input
  // error, whatever became of the job.
  for (const std::string& e : host.SettingErrors()) std::fprintf(stderr, "progsim: %s\n", e.c_str());
  if (!host.SettingErrors().empty()) return 2;
  // Reported this late so that the job's results are printed even when the image read back could
  // not be saved.
  if (!readSaved) {
    std::fprintf(stderr, "progsim: %s: cannot write the image read back\n", o.readOut.c_str());
    return 2;
  }
  return jr.pass ? 0 : 1;
}
