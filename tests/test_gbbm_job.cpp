// "Samsung GBBM2_UPCB" on the simulated programmer with the module's own
// device (2048-word pages, 8-bit bus): program and read jobs, every page of
// every socket compared with the bytes gbbm_ref.h builds.
#include "gbbm_ref.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

using gbbmref::Bytes;

const gbbmref::Geo kDevice{kDevBlocks, kDevBlocks, kPages, kDevMainBytes, kDevSpareBytes, 8};

// User area 960-999 (locked to 979), RBA 1000-1023: 40 user blocks and the
// three control blocks as logical blocks 40-42.
gbbmref::Layout UpcbLayout(uint32_t location) {
  gbbmref::Layout s{gbbmref::kUpcb, kDevice, 960, 980, 1000, 24};
  s.lpcbLoc = location;
  return s;
}

void Configure(Rig& rig, const gbbmref::Layout& s) {
  rig.Scheme(static_cast<int>(s.kind));
  rig.Set("UBA area: Start block", static_cast<long>(s.uba));
  rig.Set("Unlocked area: Start block", static_cast<long>(s.unlocked));
  rig.Set("RBA area: Start block", static_cast<long>(s.rbaStart));
  rig.Set("RBA area: Number of blocks", static_cast<long>(s.rbaSize));
  rig.Set("OS: Start block", 0L);
  rig.Set("OS: Number of blocks", 0L);
  rig.Set("LPCB location in image file", static_cast<long>(s.lpcbLoc));
}

// Bad blocks per socket: locked and unlocked sides, below the UBA, in the
// RBA, on the UPCB candidates and on the top block.
const std::map<int, BlockList> kBad = {
    {1, {965, 990, 1000}}, {2, {1001, 1023}}, {3, {5, 1010, 975}}, {4, {}}};

// Every page of the socket: the logical blocks at their places, the rest
// erased; factory bad blocks untouched.
::testing::AssertionResult SocketMatches(Rig& rig, int socket, const gbbmref::Layout& s, const Bytes& img) {
  const BlockList& bad = kBad.at(socket);
  gbbmref::Dut d = gbbmref::ModelDut(s, bad);
  const auto sp = gbbmref::SpecialsOf(s, d);
  std::map<uint32_t, uint32_t> logicalAt;
  for (uint32_t l = 0; l < s.User() + 3; ++l) logicalAt[d.Phys(s, l)] = l;
  if (logicalAt.size() != s.User() + 3) return ::testing::AssertionFailure() << "two logical blocks share a block";
  std::set<uint32_t> badSet(bad.begin(), bad.end());
  Bytes got(kPage);
  for (uint32_t b = 0; b < kDevBlocks; ++b) {
    if (badSet.count(b)) continue;
    auto at = logicalAt.find(b);
    for (uint32_t p = 0; p < kPages; ++p) {
      if (at == logicalAt.end()) {
        if (!rig.Socket(socket).PageErased(b, p))
          return ::testing::AssertionFailure() << "block " << b << " page " << p << " written";
        continue;
      }
      const uint32_t l = at->second;
      Bytes want = l < s.User() ? Bytes(gbbmref::ImagePage(s, img, l, p), gbbmref::ImagePage(s, img, l, p) + kPage)
                                : gbbmref::CtrlPage(s, d, sp, static_cast<int>(l - s.User()), p, img);
      rig.Socket(socket).PageGet(b, p, got.data());
      if (got != want) {
        size_t i = 0;
        while (got[i] == want[i]) ++i;
        return ::testing::AssertionFailure() << "logical " << l << " block " << b << " page " << p << " byte " << i
                                             << ": got " << int(got[i]) << " want " << int(want[i]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

void Program(Rig& rig, const gbbmref::Layout& s, const Bytes& img, uint32_t windowBlocks) {
  rig.Start();
  Configure(rig, s);
  for (const auto& kv : kBad) {
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  }
  rig.Image(img);
  sim::JobSpec spec;
  spec.steps = FullJob();
  spec.windowBlocks = windowBlocks;
  sim::JobResult jr = sim::RunJob(rig.Prog(), spec);
  std::string log;
  for (const auto& l : rig.Host().EventLog()) log += l + "|";
  ASSERT_TRUE(jr.pass) << Describe(jr) << log;
}

TEST(GbbmUpcbJob, ProgramsEverySocketsControlBlocksOverTheImage) {
  Rig rig(sim::engines::kAccelerated);
  const auto s = UpcbLayout(0);
  const Bytes img = gbbmref::MakeImage(kDevice, s.User() + 3, 5);
  Program(rig, s, img, 0);
  for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(SocketMatches(rig, socket, s, img)) << "socket " << socket;
}

#if !defined(LM_TARGET_BUILD)
// The LPCB's image page from the image's last device block, then read back: location 1 puts the LPCB's pages at
// that block of the image, location 2 at the logical block after UPCB#2.
TEST(GbbmUpcbJob, LpcbFromTheLastImageBlockAndReadBack) {
  for (uint32_t location : {1u, 2u}) {
    SCOPED_TRACE("location " + std::to_string(location));
    Rig rig(sim::engines::kAccelerated);
    const auto s = UpcbLayout(location);
    Bytes img = gbbmref::MakeImage(kDevice, kDevBlocks, 9);
    Program(rig, s, img, s.User() + 3);
    for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(SocketMatches(rig, socket, s, img)) << "socket " << socket;

    const int socket = 1;
    gbbmref::Dut d = gbbmref::ModelDut(s, kBad.at(socket));
    rig.Image(Bytes(static_cast<size_t>(kDevBlocks) * kBlock, 0x00));
    rig.Host().SelectReadSocket(socket);
    sim::JobSpec spec;
    spec.steps = {sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown};
    sim::JobResult jr = sim::RunJob(rig.Prog(), spec);
    ASSERT_TRUE(jr.pass) << Describe(jr);
    const Bytes& back = rig.Host().Image();
    Bytes page(kPage);
    const uint32_t lpcbAt = location == 1 ? kDevBlocks - 1 : s.User() + 2;
    for (uint32_t l = 0; l < s.User() + 3; ++l) {
      const uint32_t at = l == s.User() + 2 ? lpcbAt : l;
      for (uint32_t p = 0; p < kPages; ++p) {
        rig.Socket(socket).PageGet(d.Phys(s, l), p, page.data());
        const uint8_t* q = back.data() + (static_cast<size_t>(at) * kPages + p) * kPage;
        ASSERT_TRUE(std::equal(page.begin(), page.end(), q)) << "logical " << l << " page " << p;
      }
    }
    // Nothing else of the image was touched.
    const uint32_t untouched = location == 1 ? s.User() + 2 : kDevBlocks - 1;
    const uint8_t* q = back.data() + static_cast<size_t>(untouched) * kBlock;
    EXPECT_TRUE(std::all_of(q, q + kBlock, [](uint8_t v) { return v == 0; }));
  }
}
#endif

}  // namespace
