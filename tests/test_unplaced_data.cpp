// Image data that no socket receives, when the host sends the job in more
// than one window: refused where the scheme has no rule for it, named once
// per region where its layout leaves it out, even across windows.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "examples/images/example_images.h"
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

// Pages a scheme gives every socket but one: with the scheme's rule the
// socket passes and each region is named for it; without one that socket
// fails, at the first page with data, and the others go on.
TEST(UnplacedData, DataLeftOffOneSocketIsNamedOrFailsThatSocketOnly) {
  for (const bool ruled : {true, false}) {
    SCOPED_TRACE(ruled ? "with a rule" : "without a rule");
    Rig rig(sim::engines::kStandard);
    rig.Start();
    rig.Scheme(1);
    rig.Image(jobrig::MakeImage(3, 9));
    // The test's own scheme is built under no registry name.
    const sim::JobResult jr = rig.RunWith(
        [&](jobrig::TestScheme& s) {
          s.perSocketEvery = 4;
          s.noDataDuts = 1u << 1;  // socket 3
          if (!ruled) s.noDataWhy = nullptr;
        },
        jobrig::FullJob());
    ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(jr.sockets[k - 1].pass, ruled || k != 3) << jobrig::Describe(jr);
    const std::vector<std::string> lines = LinesWith(rig.Host().EventLog(), "Socket 3: image block");
    if (ruled) {
      EXPECT_EQ(lines, std::vector<std::string>{"Socket 3: image blocks 0..2 not programmed: the test layout leaves it out"});
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "Socket 3: image block 0 page 1 holds data, but scheme \"?\" gives it no block there");
      EXPECT_EQ(jr.sockets[2].reason, "program failed at block 0 page 1");
    }
  }
}

// One row per rule by which a scheme leaves image data unprogrammed: the
// scheme's example settings and image (a stamped one where it has none),
// factory-bad blocks per socket, the image blocks the job holds (a window
// at `first` for layouts at the device's end), and the region lines the
// event log must carry, in order; `failed` the sockets that must fail.
struct DropRow {
  uint32_t id;
  std::map<int, std::set<uint32_t>> bad;
  uint32_t first, blocks;
  std::vector<std::string> lines;
  std::set<int> failed;
  int32_t blankFirstPage = -1;  // an image block whose page 0 is made blank
};

void PrintTo(const DropRow& r, std::ostream* os) { *os << "scheme 0x" << std::hex << r.id; }

class UnplacedRule : public ::testing::TestWithParam<DropRow> {};

TEST_P(UnplacedRule, NamesEachRegionOnceOrFailsTheSocket) {
  const DropRow& row = GetParam();
  Rig rig(sim::engines::kStandard);
  rig.Start();
  char file[64];
  std::snprintf(file, sizeof file, "/examples/schemes/0x%x.settings", row.id);
  rig.Host().LoadSettingsFile(std::string(LM_SOURCE_DIR) + file);
  rig.Scheme(static_cast<int>(row.id));
  std::vector<uint8_t> image;
  for (const auto& built : example_images::All())
    if (built.first == row.id) image = built.second(row.first + row.blocks);
  if (image.empty()) image = jobrig::MakeImage(row.first + row.blocks, row.id);
  if (row.blankFirstPage >= 0)
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(row.blankFirstPage) * jobrig::kBlock,
                jobrig::kBlock / kDevPagesPerBlock, 0xFF);
  image.erase(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(row.first) * jobrig::kBlock);
  for (const auto& sb : row.bad)
    for (uint32_t b : sb.second) rig.Socket(sb.first).FactoryBadSet(b);
  const sim::JobResult jr = RunInWindows(rig, image, {row.first}, row.first);
  EXPECT_EQ(LinesWith(rig.Host().EventLog(), " not programmed: "), row.lines) << jobrig::Describe(jr);
  ASSERT_EQ(jr.sockets.size(), 4u) << jobrig::Describe(jr);
  for (int s = 1; s <= 4; ++s)
    EXPECT_EQ(jr.sockets[s - 1].pass, !row.failed.count(s)) << "socket " << s << ": " << jobrig::Describe(jr);
}

const char kIdentity[] = "identity mapping keeps bad blocks";
const char kInPlace[] = "bad block in an in-place partition";
const char kTables[] = "the bad-block table copies take their place";

INSTANTIATE_TEST_SUITE_P(
    EveryRule, UnplacedRule,
    ::testing::Values(
        // Identity mapping: one line per socket and run of bad blocks with
        // data, each socket's lines in block order.
        DropRow{0x111, {{3, {5}}, {2, {4, 5, 7}}}, 0, 8,
                {std::string("Socket 2: image blocks 4..5 not programmed: ") + kIdentity,
                 std::string("Socket 2: image block 7 not programmed: ") + kIdentity,
                 std::string("Socket 3: image block 5 not programmed: ") + kIdentity},
                {}},
        // Partition 0 block for block; partition 1 skips its bad block 9.
        DropRow{0xB6, {{1, {3}}, {4, {9}}}, 0, 6,
                {"Socket 1: image block 3 not programmed: partition 0 is block for block"}, {}},
        DropRow{0x11C, {{2, {1}}}, 0, 4,
                {"Image blocks 2..3 not programmed: past the Length of QMP Partition 1",
                 "Socket 2: image block 1 not programmed: boot-loader area is block for block"},
                {}},
        DropRow{0xF3, {{3, {2}}, {2, {12}}}, 0, 16,
                {"Image blocks 8..9 not programmed: past the Length of QMP Partition 1",
                 "Socket 2: image blocks 12..13 not programmed: pair with a bad block left out",
                 std::string("Socket 3: image block 2 not programmed: ") + kInPlace},
                {}},
        DropRow{0xF9, {{4, {4}}}, 0, 6, {std::string("Socket 4: image block 4 not programmed: ") + kInPlace}, {}},
        // The scheme's own pages in place of the image's.
        DropRow{0x10E, {}, 1016, 8,
                {"Image blocks 1016..1019 not programmed: past the Length of QMP Partition 2",
                 "Image blocks 1020..1021 not programmed: after the last partition",
                 std::string("Image blocks 1022..1023 not programmed: ") + kTables},
                {}},
        DropRow{0xB8, {}, 1016, 8,
                {"Image blocks 1016..1019 not programmed: past the Length of QMP Partition 2",
                 "Image blocks 1020..1021 not programmed: after the last partition",
                 std::string("Image blocks 1022..1023 not programmed: ") + kTables},
                {}},
        DropRow{0xFC, {}, 1016, 8,
                {"Image blocks 1016..1019 not programmed: table partition (QMP Partition 2)",
                 std::string("Image blocks 1022..1023 not programmed: ") + kTables},
                {}},
        DropRow{0x11D, {}, 1000, 6, {std::string("Image blocks 1004..1005 not programmed: ") + kTables}, {}},
        // Socket 2's copies go on blocks 0, 2 and 3: nothing of its own is lost.
        DropRow{0x78, {{2, {1}}}, 0, 8,
                {"Image blocks 1..2 not programmed: copies of boot block 0 take their place",
                 "Image block 3 not programmed: past the Length of SMP Partition 1"},
                {}},
        DropRow{0xA3, {}, 996, 28,
                {"Image blocks 1002..1003 not programmed: the HiFFS map copies take their place",
                 "Image blocks 1004..1023 not programmed: the reserve past the user area"},
                {}},
        DropRow{0xAC, {}, 0, 34,
                {"Image blocks 4..7 not programmed: the boot area after the boot loader",
                 "Image blocks 26..31 not programmed: the six control blocks take their place",
                 "Image blocks 32..33 not programmed: the reserve after the control blocks"},
                {}},
        DropRow{0x4B, {}, 0, 28,
                {"Image blocks 4..7 not programmed: past the Length of QMP Partition 1",
                 "Image blocks 8..10 not programmed: the KFS0/KFS1 block heads take their place",
                 "Image blocks 18..23 not programmed: past the Length of QMP Partition 2",
                 "Image blocks 24..26 not programmed: the KFS0/KFS1 block heads take their place"},
                {}},
        DropRow{0x12C, {}, 0, 4,
                {"Image block 0 not programmed: the table pages take their place",
                 "Image block 2 not programmed: outside every partition"},
                {}},
        // Pages of placed blocks that the layout gives to no socket.
        DropRow{0xDD, {}, 0, 32,
                {"Image blocks 4..5 not programmed: past the Length of QMP Partition 1",
                 "Image blocks 10..11 not programmed: past the Length of QMP Partition 2",
                 "Image blocks 16..17 not programmed: past the Length of QMP Partition 3",
                 "Image blocks 22..23 not programmed: past the Length of QMP Partition 4",
                 "Image blocks 29..31 not programmed: past the Length of QMP Partition 5",
                 "Image block 28 not programmed: pages past QMP Partition 5 validpagecnt"},
                {}},
        // A UBI data block whose page 0 is blank gets the UBI page alone.
        DropRow{0xFA, {}, 0, 16,
                {"Image block 3 not programmed: blank page 0: the UBI page alone is written",
                 "Image blocks 4..15 not programmed: outside every partition entry"},
                {},
                3},
        DropRow{0x11F, {{3, {2}}}, 0, 9,
                {"Image block 0 not programmed: the block carries the descriptor page alone",
                 "Image block 8 not programmed: the block carries the descriptor page alone",
                 "Socket 3: image block 2 not programmed: bad boot-copy block left out"},
                {}}));

}  // namespace
