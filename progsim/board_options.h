// progsim options that set up the simulated devices: factory bad blocks,
// injected faults and raw dump files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

namespace progsim {

// Thrown for an option value that cannot be used.
struct OptionError {
  std::string what;
};

// "S:B[,B...]": factory bad blocks of socket S (1-4, as users number them).
void ApplyBadBlocks(const std::string& spec, sim::Board& board);

// One injected fault; the forms are listed by FaultHelp().
void ApplyFault(const std::string& spec, sim::Board& board);
const char* FaultHelp();

// The job's image file: whole pages of 2048 data then 64 spare bytes.
std::vector<uint8_t> LoadImage(const std::string& path);
// Refuses an image of `bytes` that is empty or not a whole number of pages.
void ImageSizeCheck(const std::string& path, uint64_t bytes);

// --factory-mark-offset: "N[,N...]", spare bytes 0-63 that a factory bad
// block carries marked (all of them at once).
std::vector<uint32_t> MarkOffsetsParse(const std::string& text);

// --scheme: a scheme ID, a whole number from 0 to 0xFFFFFFFF in decimal or 0x hex.
uint32_t SchemeIdParse(const std::string& text);

// Output paths, checked before the job runs: a file to write (not a
// directory) and a directory for the dumps (created when missing).
void OutputFileCheck(const std::string& path, const char* what);
void OutputDirCheck(const std::string& path);

// DIR/socket<S>.bin for each socket: each page's 2048 data bytes then its
// 64 spare bytes, in page order.
void LoadDumps(const std::string& dir, sim::Board& board);
void SaveDumps(const std::string& dir, sim::Board& board);

}  // namespace progsim
