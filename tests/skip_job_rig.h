// Whole jobs of the skip schemes that write pages of their own: the image
// in windows (a window can start at any logical block, so a table block at
// the end of the logical range costs one block, not the whole device), and
// the device contents each socket should end with, built by the test.
#pragma once
#include <array>
#include <set>
#include <string>
#include <vector>

#include "test_stdnand_program_rig.h"

namespace skiprig {
using namespace jobrig;

constexpr uint32_t kMaxBad = 20;

inline int DutOf(int socket) { return 4 - socket; }

// Steps over a window of `blocks` logical blocks from `start`; the host's
// image holds the window's bytes.
inline sim::JobResult RunWindow(Rig& rig, const Steps& steps, uint32_t start, uint32_t blocks) {
  sim::JobSpec spec;
  spec.steps = steps;
  spec.windowStartBlock = start;
  spec.windowBlocks = blocks;
  return sim::RunJob(rig.Prog(), spec);
}

// The host's image in two parts: Initialize .. Verify over logical blocks
// 0 .. split - 1, then Program, Verify and PowerDown over the rest of the
// image, the host's file holding only the window it sends. A scheme's own
// blocks past the image are written at the first pass, once; the log's
// pre-programming lines are counted into *preProgrammed.
inline sim::JobResult TwoWindows(Rig& rig, const std::vector<uint8_t>& img, int* preProgrammed, uint32_t split = 1) {
  using S = sim::Step;
  const size_t at = size_t(split) * kDevBlockBytes;
  const uint32_t rest = uint32_t(img.size() / kDevBlockBytes) - split;
  rig.Image(std::vector<uint8_t>(img.begin(), img.begin() + at));
  *preProgrammed = 0;
  auto count = [&] {
    for (const std::string& l : rig.Host().EventLog())
      *preProgrammed += l.rfind("PreProgVeriBlocks() LogicBlock", 0) == 0;
  };
  sim::JobResult jr = RunWindow(rig, {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify}, 0, split);
  // A socket failed in the first part leaves the others to the second.
  for (const sim::StepResult& st : jr.steps)
    if (st.raised || st.result != 0) {
      count();
      return jr;
    }
  rig.Image(std::vector<uint8_t>(img.begin() + at, img.end()));
  rig.Host().ImageBaseSet(at);
  jr = RunWindow(rig, {S::Program, S::Verify, S::PowerDown}, split, rest);
  count();
  return jr;
}

// A two-block image in two windows of one block each, in one power-up: the
// scheme's own blocks past the image are written at the first pass, once.
// The result of the second window, which ends with the power-down.
inline sim::JobResult TwoWindowJob(Rig& rig, const std::vector<uint8_t>& img) {
  using S = sim::Step;
  // The host holds each window's block, the second at its image offset.
  rig.Image(std::vector<uint8_t>(img.begin(), img.begin() + kBlock));
  const sim::JobResult first = RunWindow(rig, {S::Initialize, S::PowerUp, S::Erase, S::Program, S::Verify}, 0, 1);
  if (!first.pass) return first;
  rig.Image(std::vector<uint8_t>(img.begin() + kBlock, img.begin() + 2 * kBlock));
  rig.Host().ImageBaseSet(kBlock);
  const sim::JobResult second = RunWindow(rig, {S::Program, S::Verify, S::PowerDown}, 1, 1);
  rig.Host().ImageBaseSet(0);
  return second;
}

// The page programs a job should make on a socket, each page once.
inline ::testing::AssertionResult ProgrammedOnce(const sim::NandDevice& dev, uint64_t pages) {
  const uint64_t n = dev.Counters().pagePrograms;
  if (n == pages) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << n << " page programs, " << pages << " expected";
}

// Logical block `first` + i on the socket's (skipFrom + i)-th good block.
inline Placement GoodBlocksFrom(const std::set<uint32_t>& bad, uint32_t skipFrom, uint32_t first, uint32_t n) {
  Placement pl;
  uint32_t phys = 0, good = 0;
  for (; pl.size() < n; ++phys) {
    if (bad.count(phys)) continue;
    if (good++ >= skipFrom) pl[phys] = first + uint32_t(pl.size());
  }
  return pl;
}

// One page per entry, owned here, for Expectation::pages.
struct PageStore {
  std::vector<std::vector<uint8_t>> pages;
  const uint8_t* Add(std::vector<uint8_t> p) {
    pages.push_back(std::move(p));
    return pages.back().data();
  }
  PageStore() { pages.reserve(4096); }
};

inline std::vector<uint8_t> Erased() { return std::vector<uint8_t>(kPage, 0xFF); }

inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace skiprig
