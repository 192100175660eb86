// Shared by the erase and read job tests: a "Skip Bad Blocks" scheme with the
// answers a scheme may give beyond it (blocks to mark, pre-programmed blocks,
// its own erase, read targets, a restricted blank check), put in place of the
// job's scheme for the rest of a job.
#pragma once
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "test_stdnand_program_rig.h"

namespace eraserig {

using namespace jobrig;

class OpsScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;

  // Blocks to mark per DUT (GetBlocksToMarkBad answers 0 when any is given).
  std::vector<uint32_t> markBlocks[kDuts];
  std::vector<uint8_t> markPage;  // the content to write; empty: all 0xFF
  int markPages = 1;
  int eraseBeforeFill = 0;
  int bbmErase = 0;
  // Pre-programmed blocks: logical block and each DUT's physical block.
  struct PreProg {
    uint32_t logical;
    uint32_t phys[kDuts];
  };
  std::vector<PreProg> preProg;
  int preProgCount = -1;  // -1: preProg.size()
  // Device blocks the scheme states as its own (the same on every DUT).
  std::vector<uint32_t> ownBlocks;
  // Read targets: null skips the page; the default is the base's.
  std::function<uint8_t*(uint32_t block, uint32_t page, ImagePageInfo& info, uint8_t* base)> readTarget;
  // Blank check restricted to the DUTs given for a block (absent: all).
  int disturb = 0;
  std::function<uint8_t(uint32_t block)> blankDuts;

  int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* pageData, int* pages) override {
    bool any = false;
    for (int k = 0; k < kDuts; ++k) {
      counts[k] = static_cast<int>(markBlocks[k].size());
      blocks[k] = markBlocks[k].empty() ? nullptr : markBlocks[k].data();
      any |= !markBlocks[k].empty();
    }
    if (!any) return 2;
    if (!markPage.empty()) std::memcpy(pageData, markPage.data(), markPage.size());
    *pages = markPages;
    return 0;
  }
  int EraseBadBlockBeforeFillWithZeros() override { return eraseBeforeFill; }
  int NeedBBMStyleErase() override { return bbmErase; }
  uint32_t OwnBlocksGet(int, uint32_t* blocks, uint32_t max) override {
    for (size_t i = 0; i < ownBlocks.size() && i < max; ++i) blocks[i] = ownBlocks[i];
    return static_cast<uint32_t>(ownBlocks.size());
  }
  int GetNumBlocksPreProg() override { return preProgCount >= 0 ? preProgCount : static_cast<int>(preProg.size()); }
  uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) override {
    const PreProg& p = preProg.at(index < preProg.size() ? index : preProg.size() - 1);
    for (int k = 0; k < kDuts; ++k) phys[k] = p.phys[k];
    return p.logical;
  }
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
    BBMgr_Skip::PageDataGetRead(block, page, data, info);
    if (readTarget) data = readTarget(block, page, info, data);
  }
  int BBMDisturbBlankCheck() override { return disturb; }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    BBMgr_Skip::PageDataGet(block, page, mode, data, info);
    if (!blankDuts) return;
    const uint8_t duts = blankDuts(block);
    if (duts == 0xF) return;
    mode = DATA_MODE_PER_DUT;
    for (int k = 0; k < kDuts; ++k) data[k] = (duts & (1u << k)) ? data[0] : nullptr;
  }
};

// The scheme in place of the job's from construction to destruction (declare
// it after the Rig, so that it goes first).
class SchemeSwap {
 public:
  explicit SchemeSwap(Rig& rig) : rig_(rig) {
    void* mem = ::operator new(sizeof(OpsScheme));
    scheme_ = ::new (mem) OpsScheme(kDevBlocks, kDevBlocks, kPages, 20, kDevMainBytes, kDevSpareBytes, &rig.Host(), 8,
                                    0, 0, 0, 0, 0, 0);
    scheme_->Initialize();
  }
  ~SchemeSwap() {
    if (original_) StdNandProbe::Scheme(*rig_.Alg()) = original_;
    scheme_->~OpsScheme();
    ::operator delete(scheme_);
  }
  SchemeSwap(const SchemeSwap&) = delete;
  SchemeSwap& operator=(const SchemeSwap&) = delete;

  OpsScheme& operator*() { return *scheme_; }
  OpsScheme* operator->() { return scheme_; }
  // Runs Initialize with the job's scheme, then puts this one in its place.
  void Install() {
    sim::JobResult init = rig_.Run({sim::Step::Initialize});
    ASSERT_TRUE(init.steps.size() == 1 && !init.steps[0].raised) << Describe(init);
    original_ = StdNandProbe::Scheme(*rig_.Alg());
    StdNandProbe::Scheme(*rig_.Alg()) = scheme_;
  }

 private:
  Rig& rig_;
  OpsScheme* scheme_ = nullptr;
  BadBlockMgr* original_ = nullptr;
};

// The result of a step of the job; -1 when it raised, -2 when it did not run.
inline int StepResult(const sim::JobResult& jr, sim::Step step) {
  for (const auto& s : jr.steps)
    if (s.step == step) return s.raised ? -1 : s.result;
  return -2;
}

inline Steps Without(Steps steps, sim::Step drop) {
  Steps out;
  for (sim::Step s : steps)
    if (s != drop) out.push_back(s);
  return out;
}

// Writes a page on every socket's device, bypassing the bus.
inline void PreloadAll(Rig& rig, uint32_t block, uint32_t page, const uint8_t* data) {
  for (int s = 1; s <= 4; ++s) rig.Socket(s).PageSet(block, page, data);
}

// A page of `fill` that carries no bad-block mark.
inline std::vector<uint8_t> PageOf(uint8_t fill) {
  std::vector<uint8_t> p(kPage, fill);
  p[kDevMainBytes] = 0xFF;
  return p;
}

inline std::vector<uint8_t> DevicePage(sim::NandDevice& dev, uint32_t block, uint32_t page) {
  std::vector<uint8_t> p(kPage);
  dev.PageGet(block, page, p.data());
  return p;
}

}  // namespace eraserig
