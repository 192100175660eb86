// Whole jobs on test device definitions and schemes that take the roads the
// shipped device and the basic schemes leave unused: the table and
// page-check scan styles and the fallback when they give no table, the
// device flags the shipped device leaves clear, a device of two dies.
#include <cstring>

#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

const Steps kJob = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase,
                    sim::Step::Program,    sim::Step::Verify,  sim::Step::PowerDown};

// "Skip Bad Blocks" that finds its bad blocks in the style it answers:
// TABLE reads its own list from page 0 of block kTableBlock (16-bit block
// numbers, low byte first, ended by 0xFFFF; the list names its own block);
// PAGECHECK reads page 0 of the first kCheckedBlocks blocks and judges the
// first spare byte. Either hands its table over unless `giveTable` is off.
class StyleScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
  static constexpr uint32_t kTableBlock = 1023;
  static constexpr uint32_t kCheckedBlocks = 16;

  BBMARK_STYLE_E style = BBMARK_DEFAULT;
  bool giveTable = true;
  uint8_t found[kDevBlocks] = {};
  int tablePagesRead = 0, checkedPages = 0;

  BBMARK_STYLE_E BB_QueryStyle() override { return style; }
  int BB_TableGetNumPages() override { return 1; }
  int BB_TableQueryPage(int, int& block, int& page) override {
    block = kTableBlock;
    page = 0;
    return 1;
  }
  int BB_TableAnalyzeResult(int, uint16_t** pages) override {
    ++tablePagesRead;
    for (int k = 0; k < kDuts; ++k)
      for (uint32_t w = 0; w + 1 < kDevMainBytes; w += 2) {
        const uint32_t b = (pages[k][w] & 0xFF) | (pages[k][w + 1] & 0xFF) << 8;
        if (b == 0xFFFF) break;
        if (b < kDevBlocks) found[b] = static_cast<uint8_t>(found[b] | 1u << k);
      }
    return 1;
  }
  int BB_MarkGetNumPages(int block) override { return static_cast<uint32_t>(block) < kCheckedBlocks ? 1 : 0; }
  int BB_MarkQueryPage(int, int, int& page, uint16_t* expected, uint16_t* mask) override {
    page = 0;
    for (uint32_t w = 0; w < kPage; ++w) {
      expected[w] = 0xFFFF;
      mask[w] = 0xFFFF;  // not compared
    }
    mask[kDevMainBytes] = 0xFF00;  // the first spare byte
    return 1;
  }
  int BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
    ++checkedPages;
    const uint8_t marked = static_cast<uint8_t>(result[kDevMainBytes] & 0x0F);
    found[block] = static_cast<uint8_t>(found[block] | marked);
    return marked;
  }
  int BB_GetBadBlockInfo(uint8_t* table) override {
    if (!giveTable) return 0;
    std::memcpy(table, found, sizeof found);
    return 1;
  }
};

// The list page of a socket: its bad blocks, then the table's own block.
void WriteTable(sim::NandDevice& dev, std::initializer_list<uint32_t> bad) {
  std::vector<uint8_t> page(kPage, 0xFF);
  size_t at = 0;
  for (uint32_t b : bad) {
    page[at++] = static_cast<uint8_t>(b);
    page[at++] = static_cast<uint8_t>(b >> 8);
  }
  page[at++] = StyleScheme::kTableBlock & 0xFF;
  page[at++] = StyleScheme::kTableBlock >> 8;
  dev.PageSet(StyleScheme::kTableBlock, 0, page.data());
}

struct Road {
  const char* name;
  sim::EngineId engine;
};
const Road kRoads[] = {{"cpu", sim::engines::kStandard}, {"sequencer", sim::engines::kAccelerated}};

// The scheme's style finds the bad blocks, the scheme places the image
// around them, and the power-down re-scan in the same style finds no change.
TEST(ScanStyles, TheSchemesStyleFindsTheBadBlocksTheJobSkips) {
  const auto img = MakeImage(4);
  for (const Road& road : kRoads)
    for (auto style : {BadBlockMgr::BBMARK_TABLE, BadBlockMgr::BBMARK_PAGECHECK}) {
      SCOPED_TRACE(std::string(road.name) + (style == BadBlockMgr::BBMARK_TABLE ? " table" : " page check"));
      Rig rig(road.engine);
      std::map<int, std::set<uint32_t>> bad = {{1, {1}}, {2, {2, 3}}, {3, {}}, {4, {0 + 5}}};
      if (style == BadBlockMgr::BBMARK_TABLE) {
        // Listed only: the blocks carry no factory mark.
        WriteTable(rig.Socket(1), {1});
        WriteTable(rig.Socket(2), {2, 3});
        WriteTable(rig.Socket(3), {});
        WriteTable(rig.Socket(4), {5});
      } else {
        for (const auto& s : bad) rig.FactoryBad(s.first, std::initializer_list<uint32_t>{});
        rig.FactoryBad(1, {1});
        rig.FactoryBad(2, {2, 3});
        rig.FactoryBad(4, {5});
      }
      SkipJob(rig, img);
      rig.Set("bad block detection", 1L);
      ASSERT_TRUE(rig.Run({sim::Step::Initialize}).pass);
      SchemeInPlace<StyleScheme> scheme(rig);
      scheme->style = style;
      scheme.Install();
      sim::JobResult jr = rig.Run(kJob);
      ASSERT_TRUE(jr.pass) << Describe(jr);
      if (style == BadBlockMgr::BBMARK_TABLE)
        EXPECT_EQ(scheme->tablePagesRead, 2);  // power-up and power-down
      else
        EXPECT_EQ(scheme->checkedPages, 2 * static_cast<int>(StyleScheme::kCheckedBlocks));
      for (int s = 1; s <= 4; ++s) {
        Expectation e{&img, SkipPlacement(bad[s], 4), style == BadBlockMgr::BBMARK_TABLE ? std::set<uint32_t>{} : bad[s],
                      {}};
        EXPECT_TRUE(DeviceMatches(rig.Socket(s), e, {StyleScheme::kTableBlock})) << "socket " << s;
      }
    }
}

// A style that ends without a table: with "bad block detection" 1 every
// socket fails the table read; with 2 the module reads the marks itself.
TEST(ScanStyles, WithoutATableTheSocketsFailOrTheMarksAreReadAfterAll) {
  const auto img = MakeImage(3);
  for (long detection : {1L, 2L}) {
    SCOPED_TRACE(detection);
    Rig rig(sim::engines::kStandard);
    rig.FactoryBad(3, {1});
    SkipJob(rig, img);
    rig.Set("bad block detection", detection);
    ASSERT_TRUE(rig.Run({sim::Step::Initialize}).pass);
    SchemeInPlace<StyleScheme> scheme(rig);
    scheme->style = BadBlockMgr::BBMARK_PAGECHECK;
    scheme->giveTable = false;
    scheme.Install();
    sim::JobResult jr = rig.Run(kJob);
    bool named = false;
    const char* line = detection == 1 ? "BB mark style As error met" : "Use BBMARK_DEFAULT BB mark style As error met";
    for (const auto& l : rig.Host().EventLog()) named |= l.rfind(line, 0) == 0;
    EXPECT_TRUE(named) << line;
    if (detection == 1) {
      EXPECT_FALSE(jr.pass);
      for (int s = 1; s <= 4; ++s) {
        sim::FailReport f{};
        ASSERT_TRUE(rig.FirstFailure(s, &f)) << s;
        EXPECT_EQ(f.op, AlgorithmTypes::BBT_READ);
        EXPECT_EQ(f.address, 0u);
      }
      continue;
    }
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (int s = 1; s <= 4; ++s)
      EXPECT_TRUE(DeviceMatches(rig.Socket(s), Expectation{&img, SkipPlacement(rig.Bad(s), 3), rig.Bad(s), {}}))
          << s;
  }
}

// The device flags the shipped device leaves clear, each on a device that
// differs only there: the same devices come out, and a program failure is
// still found at its page.
TEST(DeviceFlags, EachFlagLeavesTheSameDevicesAndFindsAFailureAtItsPage) {
  const struct {
    const char* what;
    uint32_t DEVPARMS::*field;
    uint32_t value;
  } cases[] = {
      {"each page's status at once (Flags1 bit 12)", &DEVPARMS::Flags1, 0x1u | 0x1000u},
      {"one device reset after the erase (Flags2 bit 3)", &DEVPARMS::Flags2, 0x1u | 0x8u},
      {"a die reset after each verified block (Flags2 bit 4)", &DEVPARMS::Flags2, 0x1u | 0x10u},
      {"70h on every poll, the ID read twice (Flags3 bit 1)", &DEVPARMS::Flags3, 0x2u},
  };
  const auto img = MakeImage(4);
  for (const Road& road : kRoads)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.what);
      DeviceFieldSet flag(c.field, c.value);
      Rig rig(road.engine);
      rig.FactoryBad(1, {1});
      rig.FactoryBad(4, {2, 3});
      rig.Socket(2).GoBadAfter(2, 1 + 5);  // the erase, then pages 0-4 of block 2
      SkipJob(rig, img);
      sim::JobResult jr = rig.Run(kJob);
      for (int s : {1, 3, 4})
        EXPECT_TRUE(DeviceMatches(rig.Socket(s), Expectation{&img, SkipPlacement(rig.Bad(s), 4), rig.Bad(s), {}}))
            << s << ": " << Describe(jr);
      sim::FailReport f{};
      ASSERT_TRUE(rig.FirstFailure(2, &f)) << Describe(jr);
      EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
      EXPECT_EQ(f.address, 2u << 12 | 5u) << std::hex << f.address;
    }
}

// EraseBusyPoll 0 reads the erase status once: no device is ready that
// soon, so every erase fails, at its first block, on every socket.
TEST(DeviceFlags, AnEraseBusyPollOfZeroReadsTheStatusOnce) {
  DeviceFieldSet polls(&DEVPARMS::EraseBusyPoll, 0);
  Rig rig(sim::engines::kStandard);
  SkipJob(rig, MakeImage(2));
  sim::JobResult jr = rig.Run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Erase});
  ASSERT_EQ(jr.steps.size(), 3u);
  EXPECT_EQ(jr.steps[2].result, 10) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(s, &f)) << s;
    EXPECT_EQ(f.op, AlgorithmTypes::ERASE);
    EXPECT_EQ(f.address, 0u);
    EXPECT_EQ(rig.Socket(s).Counters().blockErases, 1u) << s;
  }
}

}  // namespace
