/*
 * Turns the text of command-line options into changes on a simulated board, and moves image and
 * device contents between files and memory. The specs are cut into fields by Split, then
 * range-checked by Number and Socket before a device is touched with the value. Unusable input
 * ends in a thrown OptionError whose text can be shown to the user. A list is applied item by
 * item, so an error in the middle leaves the earlier items on the board, and the caller should
 * give up the run.
 */
#include "progsim/board_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/DeviceDefinition.h"
#include "sim/input_file.h"
#include "sim/sim_host.h"

namespace progsim {

namespace {

// Empty fields are kept, so "5," gives "5" and "", and an empty string gives one empty field.
// Callers count on this to refuse stray separators instead of overlooking them.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

// limit is exclusive: with 1024 blocks, 1023 passes and 1024 is refused. Base 0 lets strtoull take
// 0x hex and also reads a leading 0 as octal, so "010" is 8.
uint32_t Number(const std::string& text, uint32_t limit, const std::string& what, const std::string& spec) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // *end catches trailing characters such as "12x", and errno, cleared above, catches a number too
  // large for the type. The check against limit also makes the narrowing to 32 bits lossless.
  if (text.empty() || *end || errno || v >= limit)
    throw OptionError{"\"" + spec + "\": " + what + " \"" + text + "\" must be below " + std::to_string(limit)};
  return static_cast<uint32_t>(v);
}

// Limit 5 lets 0 to 4 through Number; 0 is then refused with a message of its own.
int Socket(const std::string& text, const std::string& spec) {
  uint32_t s = Number(text, 5, "socket", spec);
  if (s < 1) throw OptionError{"\"" + spec + "\": sockets are numbered 1 to 4"};
  return static_cast<int>(s);
}

std::string DumpPath(const std::string& dir, int socket) { return dir + "/socket" + std::to_string(socket) + ".bin"; }

}  // namespace

// "2:5,17" marks blocks 5 and 17 of socket 2. The block limit comes from the device's own
// geometry, so the socket has to be known before the list is read.
void ApplyBadBlocks(const std::string& spec, sim::Board& board) {
  size_t colon = spec.find(':');
  if (colon == std::string::npos) throw OptionError{"\"" + spec + "\": expected S:B[,B...]"};
  int socket = Socket(spec.substr(0, colon), spec);
  sim::NandDevice& dev = board.Socket(socket);
  for (const std::string& b : Split(spec.substr(colon + 1), ','))
    dev.FactoryBadSet(Number(b, dev.Geometry().blocks, "block", spec));
}

const char* FaultHelp() {
  return "fault forms (S = socket 1-4, B = block, P = page):\n"
         "  S:program-fail:B        every program of block B fails\n"
         "  S:erase-fail:B          every erase of block B fails\n"
         "  S:go-bad:B[:N]          block B works N more programs or erases (default 0), then fails\n"
         "  S:flips:B:P:COUNT[:FIRST:LEN]  COUNT bit flips on every read of page P of block B,\n"
         "                          within bytes FIRST..FIRST+LEN-1 (default the whole page)\n"
         "  S:busy-stuck            the device never becomes ready\n"
         "  S:wrong-id              the device answers another ID\n"
         "  S:empty                 no device in the socket";
}

void ApplyFault(const std::string& spec, sim::Board& board) {
  // "1:go-bad:7:3" becomes the fields "1", "go-bad", "7" and "3", so a colon cannot be part of a
  // value. The field count includes the socket and the fault's name.
  std::vector<std::string> f = Split(spec, ':');
  if (f.size() < 2) throw OptionError{"\"" + spec + "\": unknown fault; see --help"};
  int socket = Socket(f[0], spec);
  sim::NandDevice& dev = board.Socket(socket);
  const sim::NandGeometry& g = dev.Geometry();
  const std::string& kind = f[1];
  // Both bounds are inclusive. Each branch calls this before it indexes f[2] and beyond, which
  // would otherwise read past the end of the vector.
  auto want = [&](size_t lo, size_t hi) {
    if (f.size() < lo || f.size() > hi) throw OptionError{"\"" + spec + "\": wrong number of fields; see --help"};
  };
  if (kind == "program-fail") {
    want(3, 3);
    dev.ProgramFailSet(Number(f[2], g.blocks, "block", spec));
  } else if (kind == "erase-fail") {
    want(3, 3);
    dev.EraseFailSet(Number(f[2], g.blocks, "block", spec));
  } else if (kind == "go-bad") {
    want(3, 4);
    dev.GoBadAfter(Number(f[2], g.blocks, "block", spec), f.size() > 3 ? Number(f[3], 1u << 30, "count", spec) : 0);
  } else if (kind == "flips") {
    want(5, 7);
    // Six fields would mean a FIRST without a length, which lies within the 5 to 7 allowed above
    // and so needs its own check.
    if (f.size() == 6) throw OptionError{"\"" + spec + "\": FIRST needs LEN"};
    uint32_t first = f.size() > 5 ? Number(f[5], g.PageBytes(), "first byte", spec) : 0;
    // The limit keeps the range inside the page: with 2112-byte pages and FIRST 2048, LEN may be
    // at most 64. Without a range, the whole page is used.
    uint32_t len = f.size() > 6 ? Number(f[6], g.PageBytes() - first + 1, "length", spec) : g.PageBytes();
    // A range cannot have more flips than bits, so 64 bytes allow up to 512. len must be settled
    // first, although COUNT stands before it in the spec.
    uint32_t count = Number(f[4], len * 8 + 1, "count", spec);
    dev.ReadFlipsAdd(Number(f[2], g.blocks, "block", spec), Number(f[3], g.pagesPerBlock, "page", spec), first, len,
                     count);
  } else if (kind == "busy-stuck") {
    want(2, 2);
    dev.BusyStuckSet(true);
  } else if (kind == "wrong-id") {
    want(2, 2);
    std::vector<uint8_t> id = dev.Id();
    // Inverting all bits guarantees a different second byte, for example 0xDA becomes 0x25. An ID
    // shorter than two bytes stays as it is.
    if (id.size() > 1) id[1] = static_cast<uint8_t>(id[1] ^ 0xFF);
    dev.IdSet(id);
  } else if (kind == "empty") {
    want(2, 2);
    dev.PresentSet(false);
  } else {
    throw OptionError{"\"" + spec + "\": unknown fault \"" + kind + "\"; see --help"};
  }
}

std::vector<uint8_t> LoadImage(const std::string& path) {
  const std::string problem = sim::InputFileProblem(path, "image file");
  if (!problem.empty()) throw OptionError{problem};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw OptionError{path + ": cannot open image file"};
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw OptionError{path + ": read error"};
  // Checked on the bytes actually read, so the data returned is not empty and holds whole pages.
  ImageSizeCheck(path, data.size());
  return data;
}

void ImageSizeCheck(const std::string& path, uint64_t bytes) {
  const std::string size = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const std::string page = std::to_string(kDevPageBytes) + "-byte pages (" + std::to_string(kDevMainBytes) +
                           " data + " + std::to_string(kDevSpareBytes) + " spare bytes)";
  if (bytes == 0) throw OptionError{path + ": image file is empty; an image holds whole " + page};
  // With 2112-byte pages, 4224 bytes pass as two pages, while 4096 bytes, two pages without their
  // spare bytes, are refused.
  if (bytes % kDevPageBytes)
    throw OptionError{path + ": image file of " + size + " is not a whole number of " + page};
}

std::vector<uint32_t> MarkOffsetsParse(const std::string& text) {
  std::vector<uint32_t> offsets;
  size_t at = 0;
  while (true) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    uint32_t off = 0;
    // The empty-item test refuses "0,", ",5" and an empty option value, so a list that is accepted
    // has at least one offset.
    if (item.empty() || item[0] == '-' || !sim::SettingNumberParse(item, &off) || off > 63)
      throw OptionError{"--factory-mark-offset " + text + ": spare bytes 0-63, separated by commas"};
    offsets.push_back(off);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return offsets;
}

uint32_t SchemeIdParse(const std::string& text) {
  uint32_t id = 0;
  if (text.empty() || text[0] == '-' || !sim::SettingNumberParse(text, &id))
    throw OptionError{"--scheme " + text + ": a scheme ID is a whole number from 0 to 0xFFFFFFFF"};
  return id;
}

// A path that does not exist yet passes, since stat fails on it. Whether it can be written shows
// when the file is written.
void OutputFileCheck(const std::string& path, const char* what) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw OptionError{path + ": " + what + " is a directory"};
}

// A missing directory passes here because SaveDumps creates it.
void OutputDirCheck(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    throw OptionError{path + ": dump directory is not a directory"};
}

void LoadDumps(const std::string& dir, sim::Board& board) {
  for (int s = 1; s <= 4; ++s) {
    std::string err;
    if (!board.Socket(s).DumpLoad(DumpPath(dir, s), &err)) throw OptionError{err};
  }
}

// mkdir makes just the last component of dir, and its result is ignored, as it also fails for a
// directory that already exists. Sockets saved before a failure keep their new files.
void SaveDumps(const std::string& dir, sim::Board& board) {
  ::mkdir(dir.c_str(), 0777);
  for (int s = 1; s <= 4; ++s) {
    std::string err;
    if (!board.Socket(s).DumpSave(DumpPath(dir, s), &err)) throw OptionError{err};
  }
}

}  // namespace progsim
