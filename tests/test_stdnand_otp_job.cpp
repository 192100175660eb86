// Jobs on the one-time-programmable area of a test device definition: the
// module's device, plus four image sectors after its blocks that an OTP
// record ties to OTP pages, reached by an entry command sequence. The
// simulated devices carry such an area, which cannot be erased.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sim/nand_otp.h"
#include "test_stdnand_program_rig.h"

using namespace jobrig;

namespace {

constexpr uint32_t kOtpFirstSector = kDevBlocks;  // the OTP sectors follow the device's blocks
constexpr uint32_t kOtpSectors = 4;
constexpr uint32_t kOtpAreaRows = 512;  // the OTP area answers rows 0-511 in OTP mode
const std::vector<uint8_t> kEntry{0x29, 0x17, 0x04, 0x19};

struct Item {
  uint32_t block, page, column, bytes;
};
// The last item sits in the spare columns of its page.
const Item kItemGeometry[kOtpSectors] = {{0, 0, 0, kPage}, {0, 1, 0, kPage}, {0, 2, 0, kPage}, {7, 2, 0x800, 64}};

uint32_t OtpRow(const Item& it) { return it.block * kPages + it.page; }
uint32_t ItemOffset(uint32_t i) {
  uint32_t off = 0;
  for (uint32_t k = 0; k < i; ++k) off += kItemGeometry[k].bytes;
  return off;
}
uint32_t OtpBytes() { return ItemOffset(kOtpSectors); }

// The test device definition: the module's device with the OTP sectors in
// its sector table (or, as a 64-bit device, in sector groups) and an OTP record.
struct OtpDevice {
  DEVPARMS parms;
  std::vector<DEVSECTORS> sects;
  std::vector<DEVSECTORGROUPS> groups;
  StdNandParamsPins params;
  NAND_OTP_Item items[kOtpSectors];
  NAND_OTP_Info otp;

  explicit OtpDevice(uint32_t numItems = kOtpSectors) : parms(*DeviceParmsGet()), params(*DeviceAlgParamsGet()) {
    parms.NumSectors = kDevBlocks + kOtpSectors;
    sects.assign(DeviceSectorsGet(), DeviceSectorsGet() + kDevBlocks);
    uint32_t at = kDevBlocks * kBlock;
    // The blocks, the three page-sized OTP sectors, the short one, the end.
    groups = {{0, 0, kBlock, kDevBlocks}, {0, at, kPage, 3}, {0, at + 3 * kPage, 64, 1}, {0, 0, 0, 0}};
    for (uint32_t i = 0; i < kOtpSectors; ++i) {
      const Item& g = kItemGeometry[i];
      sects.push_back(DEVSECTORS{at, at + g.bytes - 1});
      at += g.bytes;
      items[i] = NAND_OTP_Item{kOtpFirstSector + i, g.block, g.page, g.column};
    }
    std::memset(&otp, 0, sizeof otp);
    otp.NumItems = numItems;
    otp.EntryCmdLen = static_cast<uint8_t>(kEntry.size());
    std::memcpy(otp.EntryCmd, kEntry.data(), kEntry.size());
    otp.Flags = 0x03;  // 30h after a read's address, 10h after a program's data
    otp.ReadCmd2 = 0x30;
    otp.ProgCmd2 = 0x10;
    otp.Items = items;
  }
};

std::vector<uint8_t> OtpData(uint32_t seed) {
  std::vector<uint8_t> d(OtpBytes());
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 11 + seed * 37 + (i >> 7));
  d[0] = static_cast<uint8_t>(0x5A ^ seed);  // never 0xFF: the first word tells a programmed page
  return d;
}

// A programmer whose devices have an OTP area, with the module's object
// rebuilt in place from the test definition (as if the module had been
// built for that device).
class OtpRig {
 public:
  explicit OtpRig(OtpDevice* dev, bool sectorGroups = false) : rig(sim::engines::kAccelerated) {
    for (int d = 0; d < 4; ++d)
      areas[d] = std::make_unique<sim::NandOtpArea>(rig.Board().Dut(d), sim::OtpConfig{kEntry, kOtpAreaRows, 0});
    rig.Start();
    rig.Scheme(kSchemeSkip);
    if (!dev) return;
    StdNand* alg = rig.Alg();
    alg->~StdNand();
    if (sectorGroups)
      ::new (alg) StdNand(&dev->parms, DevicePinsGet(), dev->groups.data(), &dev->params, &dev->otp, nullptr, nullptr,
                          AlgorithmTypes::ALGO_TYPE_STDNAND, 0, 0, 0, 0, 0, false);
    else
      ::new (alg) StdNand(&dev->parms, DevicePinsGet(), dev->sects.data(), &dev->params, &dev->otp, 0, 0, 0, 0, 0,
                          false);
    static_cast<FlashAlg*>(alg)->ProgApiPtrSet(&rig.Host());
  }

  // A job over the OTP sectors' window, with `data` in the window's buffer.
  sim::JobResult RunOtp(const Steps& steps, const std::vector<uint8_t>* data, uint32_t first = kOtpFirstSector,
                        uint32_t count = kOtpSectors) {
    if (data) {
      // The window's buffer starts with its first sector.
      std::vector<uint8_t> buf(*data);
      buf.erase(buf.begin(), buf.begin() + ItemOffset(first - kOtpFirstSector));
      rig.Image(buf);
    }
    sim::JobSpec spec;
    spec.steps = steps;
    spec.windowStartBlock = first;
    spec.windowBlocks = count;
    return sim::RunJob(rig.Prog(), spec);
  }
  // Initialize, PowerUp and Program of the OTP sectors with `data`; then a new job.
  bool Programmed(const std::vector<uint8_t>& data) {
    const bool pass = RunOtp({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Program}, &data).pass;
    NewJob();
    return pass;
  }
  // A new job: the host forgets the sockets it dropped.
  void NewJob() {
    rig.Host().ClearRecords();
    rig.Host().ApplySockets();
  }
  // The bytes of item i as DUT d's OTP area holds them.
  std::vector<uint8_t> ItemBytes(int d, uint32_t i) {
    const Item& g = kItemGeometry[i];
    std::vector<uint8_t> page(kPage);
    areas[d]->PageGet(OtpRow(g), page.data());
    return std::vector<uint8_t>(page.begin() + g.column, page.begin() + g.column + g.bytes);
  }
  bool HoldsItems(int d, const std::vector<uint8_t>& data, uint32_t first = 0, uint32_t last = kOtpSectors - 1) {
    for (uint32_t i = first; i <= last; ++i) {
      const auto want = std::vector<uint8_t>(data.begin() + ItemOffset(i), data.begin() + ItemOffset(i + 1));
      if (ItemBytes(d, i) != want) return false;
    }
    return true;
  }

  Rig rig;
  // Gone before the rig's devices are.
  std::unique_ptr<sim::NandOtpArea> areas[4];
};

class OtpTables : public ::testing::TestWithParam<bool> {};

TEST_P(OtpTables, ProgramVerifyAndReadBackTheOtpPages) {
  OtpDevice dev;
  OtpRig r(&dev, GetParam());
  const auto data = OtpData(1);
  // Fresh devices are blank, OTP pages included.
  sim::JobResult jr = r.RunOtp({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::BlankCheck}, &data);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(r.areas[d]->Counters().entries, kOtpSectors) << "DUT " << d;

  jr = r.RunOtp({sim::Step::Program, sim::Step::Verify}, &data);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int d = 0; d < 4; ++d) {
    EXPECT_TRUE(r.HoldsItems(d, data)) << "DUT " << d;
    EXPECT_EQ(r.areas[d]->Counters().failedPrograms, 0u);
    EXPECT_FALSE(r.areas[d]->InOtpMode());  // the device reset after the operation left it
  }
  // The main area stays as it was.
  for (int s = 1; s <= 4; ++s) EXPECT_EQ(r.rig.Socket(s).StoredPages(), 0u);

  // Read back (from the single-socket port) into the window's buffer.
  const std::vector<uint8_t> zeros(data.size(), 0);
  jr = r.RunOtp({sim::Step::Read, sim::Step::PowerDown}, &zeros);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), r.rig.Host().Image().begin()));
}

INSTANTIATE_TEST_SUITE_P(OtpJob, OtpTables, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "SectorGroups" : "SectorTable"; });

// A programmed OTP page fails the blank check at its first word; which items
// are checked is the host's selection or "Force OTP Blank Check".
TEST(OtpJob, BlankCheckFindsProgrammedOtpPagesTheJobSelects) {
  const struct {
    const char* what;
    bool selected;  // the host selects sector 1024 (item 0)
    bool force;
    int result;
  } cases[] = {
      {"selected", true, false, 3},
      {"not selected", false, false, 0},
      {"not selected, forced", false, true, 3},
  };
  OtpDevice dev;
  OtpRig r(&dev);
  const auto data = OtpData(2);
  // Only item 0 is programmed: a window of sector 1024 alone.
  ASSERT_TRUE(
      r.RunOtp({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::Program}, &data, kOtpFirstSector, 1).pass);
  EXPECT_TRUE(r.HoldsItems(0, data, 0, 0));
  EXPECT_EQ(r.ItemBytes(0, 1), std::vector<uint8_t>(kPage, 0xFF)) << "outside the window";
  for (const auto& c : cases) {
    r.NewJob();
    if (c.force)
      r.rig.Set("Force OTP Blank Check", 1);
    else
      r.rig.Host().EraseSetting("Force OTP Blank Check");
    r.rig.Host().SetBlockEnabled(1, kOtpFirstSector, c.selected);
    sim::JobResult jr = r.RunOtp({sim::Step::Initialize, sim::Step::BlankCheck}, nullptr);
    ASSERT_EQ(jr.steps.size(), 2u) << c.what;
    EXPECT_FALSE(jr.steps[1].raised) << c.what << ": " << Describe(jr);
    EXPECT_EQ(jr.steps[1].result, c.result) << c.what;
    if (c.result == 0) continue;
    for (int s = 1; s <= 4; ++s) {
      sim::FailReport f{};
      ASSERT_TRUE(r.rig.FirstFailure(s, &f)) << c.what;
      EXPECT_EQ(f.op, AlgorithmTypes::BLANK_CHECK);
      EXPECT_EQ(f.address, 0u) << std::hex << f.address;  // column 0, block 0, page 0, word 0
    }
  }
}

// An OTP page takes its data once: the same data again passes, other data
// fails the program (the page keeps what it has) and the verify.
TEST(OtpJob, ASecondProgramOfAProgrammedOtpPage) {
  OtpDevice dev;
  OtpRig r(&dev);
  const auto first = OtpData(3);
  ASSERT_TRUE(r.Programmed(first));

  sim::JobResult jr = r.RunOtp({sim::Step::Program, sim::Step::Verify}, &first);
  EXPECT_TRUE(jr.pass) << "same data: " << Describe(jr);

  r.NewJob();
  const auto other = OtpData(4);
  jr = r.RunOtp({sim::Step::Program}, &other);
  ASSERT_EQ(jr.steps.size(), 1u);
  EXPECT_FALSE(jr.steps[0].raised) << Describe(jr);
  EXPECT_EQ(jr.steps[0].result, 6) << Describe(jr);
  for (int s = 1; s <= 4; ++s) {
    sim::FailReport f{};
    ASSERT_TRUE(r.rig.FirstFailure(s, &f)) << "socket " << s;
    EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(f.address, 0u) << std::hex << f.address;
  }
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(r.HoldsItems(d, first, 0, 0)) << "DUT " << d;

  r.NewJob();
  jr = r.RunOtp({sim::Step::Verify}, &other);
  ASSERT_EQ(jr.steps.size(), 1u);
  EXPECT_EQ(jr.steps[0].result, 11) << Describe(jr);
}

// A verify failure is reported at the OTP word's own address: column, block
// and page of the item plus the word.
TEST(OtpJob, AVerifyFailureNamesTheOtpWord) {
  OtpDevice dev;
  OtpRig r(&dev);
  const auto data = OtpData(5);
  ASSERT_TRUE(r.Programmed(data));
  // Word 5 of item 3 (column 0x800, page 2 of block 7) differs on socket 2 (DUT 2).
  const Item& g = kItemGeometry[3];
  std::vector<uint8_t> page(kPage);
  r.areas[2]->PageGet(OtpRow(g), page.data());
  page[g.column + 5] = static_cast<uint8_t>(page[g.column + 5] & 0x0F);
  if (page[g.column + 5] == data[ItemOffset(3) + 5]) page[g.column + 5] ^= 0x01;
  r.areas[2]->PageSet(OtpRow(g), page.data());
  r.NewJob();
  sim::JobResult jr = r.RunOtp({sim::Step::Verify}, &data);
  ASSERT_EQ(jr.steps.size(), 1u);
  EXPECT_EQ(jr.steps[0].result, 0) << "the host drops the socket and goes on: " << Describe(jr);
  ASSERT_EQ(r.rig.Host().FailReports().size(), 1u);
  const sim::FailReport& f = r.rig.Host().FailReports()[0];
  EXPECT_EQ(f.op, AlgorithmTypes::VERIFY);
  EXPECT_EQ(f.dutMask, 1u << 2);
  EXPECT_EQ(f.address, 0x7807u) << std::hex << f.address;
  EXPECT_EQ(f.data, data[ItemOffset(3) + 5]);
}

// A window whose buffer does not hold an item's words is refused before any
// word is written or read.
TEST(OtpJob, AnItemBeyondTheHostsBufferIsRefused) {
  OtpDevice dev;
  OtpRig r(&dev);
  const auto data = OtpData(8);
  ASSERT_TRUE(r.RunOtp({sim::Step::Initialize, sim::Step::PowerUp}, &data).pass);
  sim::SimHost& host = r.rig.Host();
  ImagePageInfo info = host.Window(kOtpFirstSector, kOtpSectors, kBlock);
  info.end_data_p = info.beg_data_p + kPage / 2;
  for (int step = 0; step < 2; ++step) {
    host.SetCurrentOp(step == 0 ? 3 : 13);
    AlgImagePaging* paging = r.rig.Prog().Paging();
    EXPECT_FALSE(host.Call([&] { step == 0 ? paging->Program(info) : paging->Read(info); }));
    ASSERT_NE(host.LastError(), nullptr);
    EXPECT_EQ(host.LastError()->code, 40u);
    EXPECT_EQ(host.LastError()->msg, "OTP sector 1024 lies outside the image window");
  }
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(r.areas[d]->PageBlank(0));
}

// The OTP area survives an erase of the device.
TEST(OtpJob, EraseLeavesTheOtpArea) {
  OtpDevice dev;
  OtpRig r(&dev);
  const auto data = OtpData(6);
  ASSERT_TRUE(r.Programmed(data));
  sim::JobResult jr = r.RunOtp({sim::Step::Erase, sim::Step::Verify, sim::Step::PowerDown}, &data);
  ASSERT_TRUE(jr.pass) << Describe(jr);
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(r.HoldsItems(d, data)) << "DUT " << d;
}

// The module's own definition has no OTP record, and a record without items
// does nothing: no operation enters OTP mode. Data in the window's sectors
// beyond the device's blocks then has nowhere to go, so the program refuses
// it.
TEST(OtpJob, WithoutOtpItemsNoOperationEntersOtpMode) {
  for (bool emptyRecord : {false, true}) {
    OtpDevice dev(0);
    OtpRig r(emptyRecord ? &dev : nullptr);
    const auto data = OtpData(7);
    sim::JobResult jr = r.RunOtp({sim::Step::Initialize, sim::Step::PowerUp, sim::Step::BlankCheck,
                                  sim::Step::Read, sim::Step::Program, sim::Step::PowerDown},
                                 &data);
    ASSERT_EQ(jr.steps.size(), 5u) << Describe(jr);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(jr.steps[i].result, 0) << Describe(jr);
    ASSERT_TRUE(jr.steps[4].raised) << Describe(jr);
    EXPECT_EQ(jr.steps[4].error.msg,
              "Image block 1024 holds data, but scheme \"Skip Bad Blocks\" places 1004 blocks (0 to 1003)");
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(r.areas[d]->Counters().entries, 0u);
      EXPECT_TRUE(r.areas[d]->PageBlank(0));
    }
  }
}

}  // namespace
