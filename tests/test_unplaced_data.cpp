// Image data that no socket receives, when the host sends the job in more
// than one window: refused where the scheme has no rule for it, named once
// per region where its layout leaves it out, even across windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_stdnand_program_rig.h"

namespace {

using jobrig::Rig;

// The job of `image` in windows that start at the given blocks, each
// programmed and verified (a verify names no region again); the steps
// before the first window and after the last come with the first and last.
// `image` holds the image blocks from `base` on.
sim::JobResult RunInWindows(Rig& rig, const std::vector<uint8_t>& image, const std::vector<uint32_t>& starts,
                            uint32_t base = 0) {
  const uint32_t blocks = base + static_cast<uint32_t>(image.size() / jobrig::kBlock);
  sim::JobResult jr;
  for (size_t w = 0; w < starts.size(); ++w) {
    const uint32_t first = starts[w], end = w + 1 < starts.size() ? starts[w + 1] : blocks;
    sim::JobSpec spec;
    spec.steps = {sim::Step::Program, sim::Step::Verify};
    if (w == 0) spec.steps.insert(spec.steps.begin(), {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase});
    if (w + 1 == starts.size()) spec.steps.push_back(sim::Step::PowerDown);
    spec.windowStartBlock = first;
    spec.windowBlocks = end - first;
    rig.Image(std::vector<uint8_t>(image.begin() + (first - base) * jobrig::kBlock,
                                   image.begin() + (end - base) * jobrig::kBlock));
    rig.Host().ImageBaseSet(uint64_t(first) * jobrig::kBlock);
    jr = sim::RunJob(rig.Prog(), spec);
    if (!jr.pass) break;
  }
  return jr;
}

std::vector<std::string> LinesWith(const std::vector<std::string>& log, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

std::string RaisedText(const sim::JobResult& jr) {
  for (const sim::StepResult& s : jr.steps)
    if (s.raised) return std::to_string(s.error.code) + ": " + s.error.msg;
  return "";
}

TEST(UnplacedData, TheTailPastTheSkipDataAreaFailsTheWindowThatHoldsIt) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(1);
  // Image blocks 1000 to 1023, in two windows.
  const std::vector<uint8_t> image = jobrig::MakeImage(24, 3);
  const sim::JobResult jr = RunInWindows(rig, image, {1000, 1002}, 1000);
  EXPECT_EQ(RaisedText(jr), "553: Image block 1004 holds data, but scheme \"Skip Bad Blocks\" places 1004 blocks (0 to 1003)");
  ASSERT_EQ(jr.steps.size(), 1u);  // the second window's Program
  // The same image with the tail erased passes.
  std::vector<uint8_t> fits = image;
  std::fill(fits.begin() + 4 * jobrig::kBlock, fits.end(), 0xFF);
  Rig again(sim::engines::kStandard);
  again.Start();
  again.Scheme(1);
  const sim::JobResult ok = RunInWindows(again, fits, {1000, 1002}, 1000);
  EXPECT_TRUE(ok.pass) << jobrig::Describe(ok);
}

TEST(UnplacedData, APartitionGapAcrossTwoWindowsIsOneRegion) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Host().LoadSettingsFile(std::string(LM_SOURCE_DIR) + "/examples/schemes/0x1a.settings");
  rig.Scheme(0x1A);
  std::vector<uint8_t> image = jobrig::MakeImage(48, 5);
  // Block 11 blank: the region's last block with data is 10.
  std::fill(image.begin() + 11 * jobrig::kBlock, image.begin() + 12 * jobrig::kBlock, 0xFF);
  const sim::JobResult jr = RunInWindows(rig, image, {0, 10});
  ASSERT_TRUE(jr.pass) << jobrig::Describe(jr);
  EXPECT_EQ(LinesWith(rig.Host().EventLog(), "not programmed"),
            (std::vector<std::string>{
                "Image blocks 8..10 not programmed: past the Length of QMP Partition 1",
                "Image blocks 24..27 not programmed: past the Length of QMP Partition 2",
                "Image blocks 36..39 not programmed: past the Length of QMP Partition 3",
                "Image blocks 40..47 not programmed: after the last partition"}));
}

TEST(UnplacedData, ABlockTheSchemeSwitchesOffWithoutARuleFailsTheJob) {
  Rig rig(sim::engines::kStandard);
  rig.Start();
  rig.Scheme(1);
  rig.Image(jobrig::MakeImage(8, 7));
  // What the job's own selection leaves out is no one's loss.
  rig.Host().SetBlockEnabled(1, 6, false);
  sim::JobResult jr = sim::RunJob(rig.Prog(), sim::JobSpec());
  EXPECT_TRUE(jr.pass) << jobrig::Describe(jr);
  rig.Host().SetBlockEnabled(1, 6, true);
  // Switched off after the scheme was built: the scheme's doing.
  sim::JobSpec spec;
  spec.beforeStep = [&](sim::Step s) {
    if (s == sim::Step::Program) rig.Host().SetBlockEnabled(1, 5, false);
  };
  jr = sim::RunJob(rig.Prog(), spec);
  rig.Host().SetBlockEnabled(1, 5, true);
  EXPECT_EQ(RaisedText(jr),
            "553: Image block 5 holds data, but scheme \"Skip Bad Blocks\" leaves it out of the blocks it places (0 to 1003)");
}

}  // namespace
