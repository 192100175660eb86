// Whole jobs on a test device definition with a 16-bit data bus: 1024
// blocks x 64 pages x (1024 + 32) words, on the CPU, accelerated and
// Zephyr-Feed roads. Image bytes make bus words in pairs, the first byte the
// word's high half; the expected device words are computed here from the
// image that way, and compared with the words the devices hold.
#include <cstring>
#include <memory>

#include "device_variant.h"
#include "sim/stream_host.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

constexpr uint32_t kMainWords = kDevMainBytes / 2;    // 1024
constexpr uint32_t kSpareWords = kDevSpareBytes / 2;  // 32
constexpr uint32_t kPageWords = kMainWords + kSpareWords;
constexpr uint32_t kStreamMode = 4;

// The module's device with a 16-bit bus.
struct X16Device : DeviceVariant {
  X16Device() : DeviceVariant(16, kDevMainBytes, kDevSpareBytes) {}
};
sim::NandGeometry X16Geometry() { return X16Device().Geometry(); }

// Patterned pages whose mark word (spare word 0) is 0xFFFF.
std::vector<uint8_t> X16Image(uint32_t blocks, uint32_t seed = 5) {
  auto img = MakeImage(blocks, seed);
  for (size_t p = 0; p < img.size() / kPage; ++p) img[p * kPage + kDevMainBytes + 1] = 0xFF;
  return img;
}

// Word w of an image page: bytes 2w and 2w + 1, high half first.
uint16_t ImageWord(const uint8_t* page, uint32_t w) { return static_cast<uint16_t>(page[2 * w] << 8 | page[2 * w + 1]); }

// The words a device should hold, and those it does (the device stores each
// word high byte first); reports the first differences.
::testing::AssertionResult DeviceHoldsWords(const sim::NandDevice& dev, const std::vector<uint8_t>& img,
                                            const Placement& pl, const std::set<uint32_t>& bad) {
  std::vector<uint8_t> got(kPage);
  std::string text;
  int diffs = 0;
  for (uint32_t b = 0; b < kDevBlocks; ++b)
    for (uint32_t p = 0; p < kPages; ++p) {
      auto it = pl.find(b);
      const bool marked = bad.count(b) && p < 2;
      if (it == pl.end() && !marked) {
        if (!dev.PageErased(b, p) && ++diffs <= 3) text += "block " + std::to_string(b) + " page " + std::to_string(p) + " not erased; ";
        continue;
      }
      dev.PageGet(b, p, got.data());
      const uint8_t* src = it == pl.end() ? nullptr : ImagePage(img, it->second, p);
      for (uint32_t w = 0; w < kPageWords; ++w) {
        uint16_t want = src ? ImageWord(src, w) : 0xFFFF;
        if (marked && w == kMainWords) want = 0x0000;
        const uint16_t have = static_cast<uint16_t>(got[2 * w] << 8 | got[2 * w + 1]);
        if (have == want) continue;
        if (++diffs <= 3)
          text += "block " + std::to_string(b) + " page " + std::to_string(p) + " word " + std::to_string(w) +
                  ": got " + std::to_string(have) + " want " + std::to_string(want) + "; ";
        break;
      }
    }
  if (diffs == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diffs << " pages differ: " << text;
}

struct Road {
  const char* name;
  sim::EngineId engine;
  uint32_t paging;
};
const Road kRoads[] = {{"cpu", sim::engines::kStandard, 0},
                       {"sequencer", sim::engines::kAccelerated, 0},
                       {"page RAM", sim::engines::kZephyrFeed, 0},
                       {"zephyr-feed", sim::engines::kZephyrFeed, kStreamMode}};

// A programmer with 16-bit devices, the module rebuilt for them, and the
// stream host on Zephyr-Feed engines.
struct X16Rig {
  explicit X16Rig(const Road& road, bool use8BitMarking = false) : rig(road.engine, X16Geometry()), paging(road.paging) {
    bDisable_ZF = false;
    if (rig.Board().Engine().ZephyrFeed()) stream = std::make_unique<sim::StreamHost>(rig.Host(), rig.Board());
    rig.Start();
    dev.Rebuild(rig, use8BitMarking);
  }
  ~X16Rig() {
    stream.reset();
    bDisable_ZF = false;
  }
  void Ready(const std::vector<uint8_t>& img) {
    rig.Scheme(kSchemeSkip);
    rig.Image(img);
  }
  sim::JobResult Run(const Steps& steps, uint32_t startBlock = 0, uint32_t blocks = 0) {
    sim::JobSpec spec;
    spec.steps = steps;
    spec.pagingType = paging;
    spec.windowStartBlock = startBlock;
    spec.windowBlocks = blocks;
    return sim::RunJob(rig.Prog(), spec);
  }
  Rig rig;
  X16Device dev;
  uint32_t paging;
  std::unique_ptr<sim::StreamHost> stream;
};

// Blank check of fresh devices, erase, program, verify; the devices hold the
// image's words around their bad blocks, and each socket reads them back as
// the image's bytes.
TEST(X16Device, WholeJobLeavesTheImagesWordsAndReadsThemBack) {
  const uint32_t blocks = 4;
  const auto img = X16Image(blocks);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    X16Rig x(road);
    Rig& rig = x.rig;
    for (uint32_t b = 8; b < kDevBlocks; ++b) rig.Host().SetBlockEnabled(1, b, false);
    x.Ready(img);
    sim::JobResult jr = x.Run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::BlankCheck, sim::Step::PowerDown});
    ASSERT_TRUE(jr.pass) << Describe(jr);
    // A word programmed off-blank on one socket fails its blank check alone.
    std::vector<uint8_t> page(kPage, 0xFF);
    page[2 * 700 + 1] = 0xFE;
    rig.Socket(2).PageSet(3, 1, page.data());
    jr = x.Run({sim::Step::PowerUp, sim::Step::BlankCheck, sim::Step::PowerDown});
    EXPECT_FALSE(jr.pass);
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(2, &f)) << Describe(jr);
    EXPECT_EQ(f.op, AlgorithmTypes::BLANK_CHECK);
    for (int s : {1, 3, 4}) EXPECT_FALSE(rig.FirstFailure(s, &f)) << s;
    rig.Socket(2).BlockEraseRaw(3);
    rig.Host().ClearRecords();
    rig.Host().SetSocketInJob(2, true);

    rig.FactoryBad(1, {1});
    rig.FactoryBad(3, {2, 3});
    rig.Board().Engine().CountersReset();
    jr = x.Run({sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify, sim::Step::PowerDown});
    ASSERT_TRUE(jr.pass) << Describe(jr);
    // The road taken: the sequencer programs and compares the pages, from
    // the stream on the Zephyr-Feed road.
    const sim::EngineCounters& ec = rig.Board().Engine().Counters();
    const bool sequencer = road.engine.version != sim::engines::kStandard.version;
    EXPECT_EQ(ec.programs, sequencer ? blocks * kPages : 0u);
    EXPECT_EQ(ec.compares > 0, sequencer);
    EXPECT_EQ(ec.streamLoads > 0, road.paging != 0);
    for (int s = 1; s <= 4; ++s)
      EXPECT_TRUE(DeviceHoldsWords(rig.Socket(s), img, SkipPlacement(rig.Bad(s), blocks), rig.Bad(s))) << "socket " << s;
    if (road.paging) continue;  // the read back goes through the processor on every road
    for (int s : {1, 3}) {
      SCOPED_TRACE("read back, socket " + std::to_string(s));
      rig.Image(std::vector<uint8_t>(static_cast<size_t>(blocks) * kBlock, 0x00));
      rig.Host().SelectReadSocket(s);
      jr = x.Run({sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown}, 0, blocks);
      ASSERT_TRUE(jr.pass) << Describe(jr);
      EXPECT_TRUE(rig.Host().Image() == img);
    }
  }
}

// A page that fails to program fails its socket alone, with the program's
// operation code and the page's address; the verify of the others passes.
TEST(X16Device, AProgramFailureFailsItsSocketAtItsPage) {
  const uint32_t blocks = 3;
  const auto img = X16Image(blocks, 9);
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    X16Rig x(road);
    Rig& rig = x.rig;
    rig.FactoryBad(4, {1});
    rig.Socket(2).GoBadAfter(2, 1 + 5);  // the erase, then pages 0-4 of block 2
    x.Ready(img);
    sim::JobResult jr = x.Run(FullJob());
    EXPECT_FALSE(jr.pass);
    for (int s : {1, 3, 4})
      EXPECT_TRUE(DeviceHoldsWords(rig.Socket(s), img, SkipPlacement(rig.Bad(s), blocks), rig.Bad(s)))
          << s << ": " << Describe(jr);
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(2, &f)) << Describe(jr);
    EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(f.address, 2u << 12 | 5u) << std::hex << f.address;
    for (int s : {1, 3, 4}) EXPECT_FALSE(rig.FirstFailure(s, &f)) << s;
  }
}

// An 8-bit mark on the 16-bit bus: spare word 2, in the byte lane the host
// names. A block marked in the low byte of that word (image byte 5 of the
// spare area) is bad with lane order 1 and good with lane order 0.
TEST(X16Device, AnEightBitMarkIsReadInTheHostsByteLane) {
  const uint32_t blocks = 3;
  auto img = X16Image(blocks, 11);
  // The image's own mark byte (spare byte 4 or 5 by the lane) stays 0xFF.
  for (size_t p = 0; p < img.size() / kPage; ++p) img[p * kPage + kDevMainBytes + 4] = img[p * kPage + kDevMainBytes + 5] = 0xFF;
  for (uint32_t lane : {0u, 1u}) {
    SCOPED_TRACE("lane order " + std::to_string(lane));
    DeviceFieldSet pos(&DEVPARMS::BBMarkPos, 0);  // the default position for 8-bit marking
    X16Rig x(kRoads[1], true);
    Rig& rig = x.rig;
    x.rig.Host().SetSysParam(8, lane);
    std::vector<uint8_t> marked(kPage, 0xFF);
    marked[kDevMainBytes + 5] = 0x00;
    for (uint32_t p = 0; p < 2; ++p) rig.Socket(3).PageSet(1, p, marked.data());
    x.Ready(img);
    sim::JobResult jr = x.Run(FullJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    const std::set<uint32_t> bad = lane ? std::set<uint32_t>{1} : std::set<uint32_t>{};
    Placement pl = SkipPlacement(bad, blocks);
    // The skipped block keeps its pages as they were.
    std::vector<uint8_t> got(kPage);
    if (lane) {
      rig.Socket(3).PageGet(1, 0, got.data());
      EXPECT_TRUE(got == marked);
      EXPECT_TRUE(DeviceHoldsWords(rig.Socket(3), img, pl, {}) == false);
      rig.Socket(3).BlockEraseRaw(1);
    }
    EXPECT_TRUE(DeviceHoldsWords(rig.Socket(3), img, pl, {}));
    EXPECT_TRUE(DeviceHoldsWords(rig.Socket(1), img, SkipPlacement({}, blocks), {}));
  }
}

// The verify compares all 16 lines: one flipped bit in the high or in the
// low byte of a word fails the verify of that socket alone, at its page.
TEST(X16Device, AVerifyFindsAFlipInEitherByteOfAWord) {
  const uint32_t blocks = 2;
  const auto img = X16Image(blocks, 13);
  for (const Road& road : kRoads)
    for (uint32_t byte : {2u * 300, 2u * 300 + 1}) {
      SCOPED_TRACE(std::string(road.name) + (byte & 1 ? ", low byte" : ", high byte"));
      X16Rig x(road);
      Rig& rig = x.rig;
      x.Ready(img);
      sim::JobResult jr = x.Run(ProgramJob());
      ASSERT_TRUE(jr.pass) << Describe(jr);
      rig.Socket(3).ReadFlipsAdd(1, 7, byte, 1, 1);
      jr = x.Run({sim::Step::PowerUp, sim::Step::Verify, sim::Step::PowerDown});
      EXPECT_FALSE(jr.pass);
      sim::FailReport f{};
      ASSERT_TRUE(rig.FirstFailure(3, &f)) << Describe(jr);
      EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
      EXPECT_EQ(f.address >> 12, 1u) << std::hex << f.address;
      EXPECT_EQ((f.address & 0xFFF) - 7 <= 300, true) << std::hex << f.address;
      for (int s : {1, 2, 4}) EXPECT_FALSE(rig.FirstFailure(s, &f)) << s;
    }
}

// The bit-error hardware records word positions; on the 16-bit bus a word is
// two bytes, so its sector (528 bytes each) is that of byte 2w: flips at
// bytes 200 and 600 fall in sectors 0 and 1 and pass an allowance of 2 per
// sector, three at byte 600 do not.
TEST(X16Device, PerSectorBitErrorsCountTwoBytesPerWord) {
  const uint32_t blocks = 2;
  const auto img = X16Image(blocks, 17);
  const struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> flips;  // first byte, count (over 20 bytes)
    bool fails;
  } cases[] = {
      {"2 + 2 in sectors 0 and 1", {{200, 2}, {600, 2}}, false},
      {"3 in sector 1", {{600, 3}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    X16Rig x(Road{"bit-error", sim::engines::kBitError, 0});
    Rig& rig = x.rig;
    rig.Set("Error bits allowed in one page", 10L);
    rig.Set("Error bits allowed per sector", 2L);
    x.Ready(img);
    sim::JobResult jr = x.Run(ProgramJob());
    ASSERT_TRUE(jr.pass) << Describe(jr);
    for (const auto& f : c.flips) rig.Socket(2).ReadFlipsAdd(1, 4, f.first, 20, f.second);
    jr = x.Run({sim::Step::PowerUp, sim::Step::Verify, sim::Step::PowerDown});
    sim::FailReport f{};
    EXPECT_EQ(rig.FirstFailure(2, &f), c.fails) << Describe(jr);
    if (c.fails) {
      EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
      EXPECT_EQ(f.address, 1u << 12 | 4u) << std::hex << f.address;
    }
    for (int s : {1, 3, 4}) EXPECT_FALSE(rig.FirstFailure(s, &f)) << s;
  }
}

// The data file's own mark word (spare word 0) must be all ones on the
// 16-bit bus: one cleared bit in its low byte refuses the page.
TEST(X16Device, AnImageWhoseMarkWordIsNotAllOnesIsRefused) {
  auto img = X16Image(2, 19);
  img[(1 * kPages + 1) * kPage + kDevMainBytes + 1] = 0xFE;  // block 1, page 1
  X16Rig x(kRoads[0]);
  x.Ready(img);
  sim::JobResult jr = x.Run(ProgramJob());
  EXPECT_FALSE(jr.pass);
  bool named = false;
  for (const auto& st : jr.steps)
    if (st.step == sim::Step::Program && st.raised) {
      EXPECT_EQ(st.error.code, 553u);
      named = st.error.Describe().find("m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0") !=
              std::string::npos;
    }
  EXPECT_TRUE(named) << Describe(jr);
  // Block 0 went on the devices before the page was found.
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(x.rig.Socket(s).PageErased(0, 0)) << s;
}

// Pages a scheme gives each socket on its own (every fourth page, one socket
// given none) go out as each socket's own 16-bit words, on the processor's
// per-socket data cycles and the sequencer road alike, and are verified
// against them.
TEST(X16Device, PerSocketPagesCarryEachSocketsOwnWords) {
  const uint32_t blocks = 2;
  const auto img = X16Image(blocks, 23);
  for (const Road& road : {kRoads[0], kRoads[1]}) {
    SCOPED_TRACE(road.name);
    X16Rig x(road);
    Rig& rig = x.rig;
    rig.FactoryBad(2, {0 + 1});
    x.Ready(img);
    ASSERT_TRUE(x.Run({sim::Step::Initialize}).pass);
    void* mem = ::operator new(sizeof(TestScheme));
    TestScheme* scheme = ::new (mem)
        TestScheme(kDevBlocks, kDevBlocks, kPages, 20, kMainWords, kSpareWords, &rig.Host(), 16, 0, 0, 0, 0, 0, 0);
    scheme->Initialize();
    scheme->perSocketEvery = 4;
    scheme->noDataDuts = 1u << 0;  // socket 4
    BadBlockMgr* original = StdNandProbe::Scheme(*rig.Alg());
    StdNandProbe::Scheme(*rig.Alg()) = scheme;
    // A flip in the high byte of a word of socket 2's own page 5 of block 2:
    // its verify alone fails there.
    rig.Socket(2).ReadFlipsAdd(2, 5, 2 * 40, 1, 1);
    sim::JobResult jr = x.Run({sim::Step::PowerUp, sim::Step::Erase, sim::Step::Program, sim::Step::Verify,
                               sim::Step::PowerDown});
    StdNandProbe::Scheme(*rig.Alg()) = original;
    scheme->~TestScheme();
    ::operator delete(mem);
    sim::FailReport f{};
    ASSERT_TRUE(rig.FirstFailure(2, &f)) << Describe(jr);
    EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(f.address >> 12, 1u) << std::hex << f.address;  // the image block
    EXPECT_LE((f.address & 0xFFF) - 5, 40u) << std::hex << f.address;
    for (int s : {1, 3, 4}) EXPECT_FALSE(rig.FirstFailure(s, &f)) << s << ": " << Describe(jr);
    for (int s = 1; s <= 4; ++s) {
      const int dut = 4 - s;
      // The image as this socket should hold it; socket 4's own pages stay erased.
      std::vector<uint8_t> own = img;
      std::set<std::pair<uint32_t, uint32_t>> erased;
      for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 1; p < kPages; p += 4) {
          uint8_t* page = own.data() + (static_cast<size_t>(b) * kPages + p) * kPage;
          if (dut == 0)
            std::memset(page, 0xFF, kPage);
          else
            TestScheme::SocketPage(ImagePage(img, b, p), dut, page);
        }
      EXPECT_TRUE(DeviceHoldsWords(rig.Socket(s), own, SkipPlacement(rig.Bad(s), blocks), rig.Bad(s))) << s;
    }
  }
}

// "Verify After Programming" on the sequencer road: the engine reads each
// page back as 16-bit words; one flipped high-byte bit fails the page's
// program on that socket alone.
TEST(X16Device, TheEnginesVerifyAfterProgrammingComparesWholeWords) {
  const uint32_t blocks = 2;
  const auto img = X16Image(blocks, 29);
  X16Rig x(kRoads[1]);
  Rig& rig = x.rig;
  rig.Socket(4).ReadFlipsAdd(1, 2, 2 * 500, 1, 1);
  rig.Set("Verify After Programming", 1L);
  x.Ready(img);
  sim::JobResult jr = x.Run(FullJob());
  sim::FailReport f{};
  ASSERT_TRUE(rig.FirstFailure(4, &f)) << Describe(jr);
  EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
  EXPECT_EQ(f.address, 1u << 12 | 2u) << std::hex << f.address;
  for (const auto& s : jr.sockets) EXPECT_EQ(s.pass, s.socket != 4) << Describe(jr);
  EXPECT_EQ(rig.Board().Engine().Counters().compares, 0u);  // the engine compared every page as it went
}

}  // namespace
