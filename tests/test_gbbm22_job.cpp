// The GBBM 2.2 schemes on the simulated programmer with the module's own
// device (2048-word pages, 8-bit bus): program jobs with every page of every
// socket compared with the bytes gbbm22_ref.h builds, and read jobs over the
// control blocks and the boot area.
#include "gbbm22_ref.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

using gbbm22ref::Bytes;

const gbbm22ref::Geo kDevice{kDevBlocks, kDevBlocks, kPages, kDevMainBytes, kDevSpareBytes, 8};
constexpr uint32_t kImageBlocks = 32;

// User area 974-999 (locked to 987), RBA 1000-1023: 26 user blocks and the
// six control blocks as logical blocks 26-31. ADI: a 4-block boot loader,
// the XSR area 8-25 (unlocked from 16) and the RBA 26-49, so that the
// image's 32 blocks reach the control blocks at logical 26-31.
gbbm22ref::Layout Make(gbbm22ref::Kind kind) {
  gbbm22ref::Layout s{kind, kDevice, 974, 988, 1000, 24, 0, 0, {}, 0, 0, {}, {}};
  if (kind == gbbm22ref::kAdi) {
    s.uba = 0;
    s.unlocked = 16;
    s.boot = 4;
    s.rbaStart = 26;
  }
  s.parts = {{1, 0, 0, s.unlocked}, {2, 1, s.unlocked, 1000 - s.unlocked}};
  if (s.Smd()) {
    s.epiaId = 0x1234;
    s.epiaSize = 504;
    const std::string a = "boot image information", b = "system image information";
    s.epia1.assign(a.begin(), a.end());
    s.epia2.assign(b.begin(), b.end());
  }
  return s;
}

void Configure(Rig& rig, const gbbm22ref::Layout& s) {
  rig.Scheme(static_cast<int>(s.kind));
  rig.Set("Unlocked area: Start block", static_cast<long>(s.unlocked));
  rig.Set("RBA area: Start block", static_cast<long>(s.rbaStart));
  rig.Set("RBA area: Number of blocks", static_cast<long>(s.rbaSize));
  if (s.kind == gbbm22ref::kAdi) rig.Set("BootCode SizeBlock", static_cast<long>(s.boot));
  else rig.Set("UBA area: Start block", static_cast<long>(s.uba));
  if (s.Smd()) {
    rig.Set("NumOfPartEntry", static_cast<long>(s.parts.size()));
    rig.Set("EPIAID", static_cast<long>(s.epiaId));
    rig.Set("EPIASize", static_cast<long>(s.epiaSize));
    rig.Set("EPIAInf1", std::string(s.epia1.begin(), s.epia1.end()));
    rig.Set("EPIAInf2", std::string(s.epia2.begin(), s.epia2.end()));
  } else {
    rig.Set("Partition Table Format start size", 0L);
  }
  for (size_t r = 0; r < s.parts.size(); ++r) {
    const std::string n = "Partition " + std::to_string(r + 1) + " ";
    rig.Set(n + "ID", static_cast<long>(s.parts[r].id));
    rig.Set(n + "Attribute", static_cast<long>(s.parts[r].attr));
    rig.Set(n + "Start", static_cast<long>(s.parts[r].start));
    rig.Set(n + "Length", static_cast<long>(s.parts[r].len));
  }
}

// Bad blocks per socket: the boot area (ADI) or below the UBA, locked and
// unlocked blocks, the RBA, the bottom control-block candidates, the top two.
std::map<int, BlockList> BadOf(const gbbm22ref::Layout& s) {
  const uint32_t r = s.rbaStart, t = s.RbaEnd() - 1;
  const bool adi = s.kind == gbbm22ref::kAdi;
  return {{1, {2, 12, 20, adi ? 14u : 980u, adi ? 18u : 990u, r}},
          {2, {r + 1, r + 2, t - 1, t}},
          {3, {5, adi ? 22u : 975u, r + 3, r + 10}},
          {4, {}}};
}

// The logical blocks the program walk writes.
std::vector<uint32_t> Logicals(const gbbm22ref::Layout& s) {
  std::vector<uint32_t> v;
  for (uint32_t l = 0; l < kImageBlocks; ++l)
    if (s.kind != gbbm22ref::kAdi || l < s.boot || l >= 8) v.push_back(l);
  for (uint32_t k = 0; k < 6; ++k)
    if (s.FirstCtrl() + k >= kImageBlocks) v.push_back(s.FirstCtrl() + k);
  return v;
}

::testing::AssertionResult SocketMatches(Rig& rig, int socket, const gbbm22ref::Layout& s, const Bytes& img) {
  const BlockList bad = BadOf(s).at(socket);
  gbbm22ref::Dut d = gbbm22ref::ModelDut(s, bad);
  const auto sp = gbbm22ref::SpecialsOf(s, d);
  std::map<uint32_t, uint32_t> logicalAt;
  const auto logicals = Logicals(s);
  for (uint32_t l : logicals) logicalAt[d.Phys(s, l)] = l;
  if (logicalAt.size() != logicals.size()) return ::testing::AssertionFailure() << "two logical blocks share a block";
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
      const bool ctrl = l >= s.FirstCtrl() && l < s.FirstCtrl() + 6;
      const uint8_t* q = img.data() + (static_cast<size_t>(l) * kPages + p) * kPage;
      Bytes want = ctrl ? gbbm22ref::CtrlPage(s, sp, static_cast<int>(l - s.FirstCtrl()), p) : Bytes(q, q + kPage);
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

void Program(Rig& rig, const gbbm22ref::Layout& s, const Bytes& img) {
  rig.Start();
  Configure(rig, s);
  for (const auto& kv : BadOf(s))
    for (uint32_t b : kv.second) rig.FactoryBad(kv.first, {b});
  rig.Image(img);
  sim::JobResult jr = rig.Run(FullJob());
  std::string log;
  for (const auto& l : rig.Host().EventLog()) log += l + "|";
  ASSERT_TRUE(jr.pass) << Describe(jr) << log;
}

TEST(Gbbm22Job, ProgramsEverySocketsSixControlBlocks) {
  std::vector<gbbm22ref::Kind> kinds = {gbbm22ref::kSmd, gbbm22ref::kAmax, gbbm22ref::kPia, gbbm22ref::kAdi};
#if defined(LM_TARGET_BUILD)
  kinds = {gbbm22ref::kAdi};
#endif
  for (auto kind : kinds) {
    SCOPED_TRACE(kind);
    Rig rig(sim::engines::kAccelerated);
    const auto s = Make(kind);
    const Bytes img = gbbmref::MakeImage(kDevice, kImageBlocks, 3);
    Program(rig, s, img);
    for (int socket = 1; socket <= 4; ++socket) EXPECT_TRUE(SocketMatches(rig, socket, s, img)) << "socket " << socket;
  }
}

#if !defined(LM_TARGET_BUILD)
// Read jobs of the PIA and ADI schemes cover the six control blocks; the ADI
// boot area reads block for block as the program walk placed it, and a
// boot-area block with no good block left reads back as FF.
TEST(Gbbm22Job, ReadJobsOverTheControlBlocksAndTheBootArea) {
  for (auto kind : {gbbm22ref::kPia, gbbm22ref::kAdi}) {
    SCOPED_TRACE(kind);
    Rig rig(sim::engines::kAccelerated);
    const auto s = Make(kind);
    const Bytes img = gbbmref::MakeImage(kDevice, kImageBlocks, 4);
    Program(rig, s, img);
    const int socket = 1;
    gbbm22ref::Dut d = gbbm22ref::ModelDut(s, BadOf(s).at(socket));
    const uint32_t readBlocks = s.FirstCtrl() + 6;
    rig.Image(Bytes(static_cast<size_t>(readBlocks) * kBlock, 0x00));
    rig.Host().SelectReadSocket(socket);
    sim::JobResult jr = rig.Run({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Read, sim::Step::PowerDown});
    ASSERT_TRUE(jr.pass) << Describe(jr);
    const Bytes& back = rig.Host().Image();
    Bytes page(kPage);
    for (uint32_t l = 0; l < readBlocks; ++l) {
      if (l >= kImageBlocks && l < s.FirstCtrl()) continue;
      const bool hole = kind == gbbm22ref::kAdi && l < 8 && d.Boot(l) < 0;
      for (uint32_t p = 0; p < kPages; ++p) {
        if (hole) page.assign(kPage, 0xFF);
        else rig.Socket(socket).PageGet(d.Phys(s, l), p, page.data());
        const uint8_t* q = back.data() + (static_cast<size_t>(l) * kPages + p) * kPage;
        ASSERT_TRUE(std::equal(page.begin(), page.end(), q)) << "logical " << l << " page " << p;
      }
    }
  }
}
#endif

}  // namespace
