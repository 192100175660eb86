/*
 * Checks how bad block schemes register themselves and are found, listed and built. The table of
 * IDs and names is the reference: the registry is read back through its query functions and
 * compared with it. The other tests call the registry through BadBlockMgr's static functions
 * against a fake host, which supplies settings and records events and raised errors. Tests that
 * add entries hold a BBRegistryAccess for their whole body, because the registry is shared by the
 * whole program and would otherwise carry dummies into later tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBMgr_Qualcomm.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "bbm_registry_access.h"
#include "fake_host.h"
#include "platform/ose_sim.h"

// Saves the registry, lets a test fill or spoil it, and puts it back.
namespace {

// One expected scheme. The name is compared exactly with the registered one, so a change of
// spelling on either side fails the order test.
struct SchemeEntry {
  uint32_t id;
  const char* name;
};

// Every scheme of the module, in registry (link) order.
const SchemeEntry kAllSchemes[] = {
    {0x0, "None"},
    {0x1, "Skip Bad Blocks"},
    {0x35, "Techsonic Mode4 style"},
    {0x48, "Techsonic Mode5 style"},
    {0xB, "File System style"},
    {0x21, "Samsung GBBM2"},
    {0x1C, "Samsung GBBM2_UPCB"},
    {0x27, "Skip PalmOne"},
    {0x33, "Voicemate2"},
    {0x3C, "Skip with Specail Bad Block Mark"},
    {0x10, "Samsung Windows CE style"},
    {0x15, "1000 Logical Block Skip"},
    {0x36, "1000 Logical Block Skip 2.0"},
    {0x41, "Voicemate2"},
    {0x42, "Skip with Partition style"},
    {0x6, "Qualcomm MSM6100 style"},
    {0x1A, "Qualcomm Multiple Partition style"},
    {0x9, "Qualcomm MSM6100 EFS style"},
    {0x58, "Skip_Inventec"},
    {0x54, "Skip with DPS"},
    {0x5D, "Palm MultiPartition"},
    {0x5E, "Skip with Required Good Blocks"},
    {0x74, "Generic Multiple Partition"},
    {0x72, "X-Loader Skip"},
    {0x73, "Qualcomm Multiple Partition v2.1"},
    {0x62, "Skip Bad Blocks for MLC"},
    {0x5F, "GBBM v2.2 for SMD Image Format"},
    {0x6B, "Skip Bad Blocks within PrivateArea"},
    {0x6C, "Monahans BBM"},
    {0x70, "AMAX GBBM v2.2"},
    {0x78, "Skip with Partition style"},
    {0x6F, "Samsung PocketMory Filesystem"},
    {0x4C, "Datalight FlashFX Pro 3.0"},
    {0x69, "Marvell File System"},
    {0x63, "MTK File Trans format"},
    {0x7F, "PAN No Map style"},
    {0x81, "NFC MPF"},
    {0x86, "Skip_MX31"},
    {0x17, "Thales Navigation Skip"},
    {0x38, "Qualcomm MSM6280 EFS style"},
    {0x8A, "Skip bad blocks MLC2"},
    {0xB0, "Skip bad blocks MLC4"},
    {0xBA, "Skip bad blocks MLC5"},
    {0x8C, "BBM_ReadBack"},
    {0x8D, "TI X-Loader and FFX3.0"},
    {0x8E, "FlashFX Pro 3.0 with MarvelECC"},
    {0x95, "Skip with Partition style"},
    {0x96, "Magellan Navigation large blocks"},
    {0x2B, "Qualcomm MSM EFS Skip"},
    {0x98, "BBM ICERA"},
    {0x88, "Infinion Multiple Partitions style"},
    {0x99, "Multiple Parition Skip for MLC"},
    {0x8B, "Skip bad blocks MLC3"},
    {0x9C, "Mixed style Multiple Partition"},
    {0x9D, "MTK NAND FDM 4.5"},
    {0xA0, "Multi-Partition w NFC an BBT"},
    {0x4D, "Samsung GBBM2.2 For PIA File"},
    {0xA6, "Skip HCC EFFS"},
    {0xAD, "Generic MPF NFC_IMX_ECC & BBT"},
    {0xAE, "Motorola NAND"},
    {0x92, "EMP File System for SDKR2A"},
    {0xB5, "Skip with Atmel BBM Largepage"},
    {0x56, "BroadCom XOR Remapping"},
    {0xB1, "Skip_MX51"},
    {0xC5, "Skip_iMX51_2Kpage"},
    {0xB8, "Multiple Partition Uboot"},
    {0xB7, "Skip in Partitions with Table"},
    {0xBE, "Harman Multiple Partition style"},
    {0xC0, "Skip With Monahans ECC"},
    {0xC9, "Monahans with AtmelECC"},
    {0xCE, "Datalight FlashFX Pro 3.3"},
    {0xCB, "Mixed style Multiple Partition"},
    {0xD0, "FlashFX Pro 3.3 with BCM5892"},
    {0xD1, "Block 0 Only"},
    {0xAC, "XSR with ADI solution"},
    {0xB2, "MTK WCT/SE2/CS5 Style"},
    {0x94, "WSP NAND Training"},
    {0xD2, "Datalight FlashFX Pro 4.1"},
    {0xD4, "FlashFX Pro 4.1 with OMAP"},
    {0xD5, "MTK_MTD_MP"},
    {0xD6, "MTK_MTD_MP"},
    {0xD7, "Skip with Partition V21 style"},
    {0xD9, "Qualcomm Multiple Partition style"},
    {0xA9, "PAN No Map Config style"},
    {0xDC, "Generic MPF NFC BBT ECC"},
    {0xDB, "QMP with Special BB Mark"},
    {0xB6, "NComputing L300 0.4"},
    {0xDE, "Lexmark RBA style"},
    {0xDD, "Harman Multiple Partition V2 style"},
    {0xE1, "Boot Rom"},
    {0xE3, "Skip_SG_BBT"},
    {0xE6, "Monahans with InternalECC"},
    {0xE9, "Monahans with InternalECC V2"},
    {0xB9, "MTK WCT/SE2/CS5 Style V306"},
    {0xE8, "MTK WCT/SE2/CS5 Style V310"},
    {0xEC, "Monahans_FX41_MIX"},
    {0xED, "Skip MPF BTSS"},
    {0xE7, "QMP with BRCM ECC"},
    {0xEE, "MTK Android Nand Writer 6516"},
    {0xF0, "BBM ICERA 4bit ECC"},
    {0xF2, "Skip With ReedSolomonECC"},
    {0xF3, "Multi bad block scheme multi partition style"},
    {0x76, "Pantech Bad Block Management"},
    {0xF4, "Skip_SG_BBT_MPF"},
    {0xDA, "HYUNDAI"},
    {0xF7, "Skip BBT"},
    {0xF8, "Monahans with BCH ECC"},
    {0xFB, "Skip BCH24-EC"},
    {0xF9, "Multi bad block scheme multi partition style"},
    {0xEA, "MPF MECC"},
    {0xFE, "Skip with Check image ECC"},
    {0x101, "MPF IECC"},
    {0xFC, "Generic MPF NFC IMX25 BBT"},
    {0xFA, "HUMAX UBI Style"},
    {0x103, "Skip with mixed ECC"},
    {0x105, "Skip ECC BL"},
    {0x106, "Samsung GBBM2 XSR"},
    {0x107, "Datalight FlashFX Tera"},
    {0x10A, "QMP v2.1 Enhance"},
    {0x10B, "Skip Avaya"},
    {0x10E, "Generic MPF IMX27 BBT"},
    {0x113, "RBALGE25"},
    {0xA3, "ADI With HiFFS System"},
    {0x116, "Skip With 3 ByteECC"},
    {0x115, "RBALGE14"},
    {0x117, "Qualcomm V2.1 FlashFXPro 4"},
    {0x118, "RBALGE22"},
    {0x119, "Generic MPF NFC IMX28 BBT"},
    {0x11C, "MPF - Davinci"},
    {0x11B, "Marvell Multiple Partition style"},
    {0xE4, "SKIP OMAP4FX7500"},
    {0x100, "Harman Multiple Partition V3 Qoros"},
    {0x4B, "BBM ZIMG"},
    {0x9A, "Humax Multiple Partition style"},
    {0x11A, "UBIFS Multiple Partition Style"},
    {0xC1, "BCM Rererved Style"},
    {0xA7, "Harman Multiple Partition V2.1"},
    {0x109, "BBM_Visteon"},
    {0x75, "L5000 Multiple Partition style"},
    {0x111, "None_IgnoreBB"},
    {0x114, "BBM_Visteon_UBI"},
    {0x110, "Skip SG BBT MPF V2"},
    {0x121, "Generic MPF NFC BBT ECC"},
    {0x123, "Generic MPF NFC BBT ECC"},
    {0x10D, "Skip SNS"},
    {0x122, "Skip MTK8636"},
    {0x11E, "BBM_Reserve_BBT"},
    {0x11F, "BBM Mixed MM2012"},
    {0x104, "H4XX UBIFS Style"},
    {0x124, "Harman Multiple Partition v4"},
    {0x125, "QMP with Partial OOB Region"},
    {0x127, "Skip With 3ByteSAMECC"},
    {0x126, "Harman Multiple Partition v4.1"},
    {0x128, "MP with MX6 BCH ECC"},
    {0x12A, "QMP v21 En with BB Limitation"},
    {0xFD, "HUMAX IP8855E Ubi Style"},
    {0x12B, "Skip Bad Blocks with ECC"},
    {0x11D, "ST Skip Bad Blocks"},
    {0x12C, "BBM GXO"},
    {0x12F, "Skip SG BBT MPF V2 2PBBT"},
    {0x12E, "MP BBT with 12BitECC"},
    {0x132, "Qualcomm Multi PartFormat 2.1"},
    {0x130, "Generic MPF NFC BBT ECC"},
};
constexpr size_t kAllCount = sizeof kAllSchemes / sizeof kAllSchemes[0];

// A copy of what one query function answers, held in strings so that a comparison can't meet a
// null pointer.
struct Registered {
  uint32_t id;
  std::string name;
  std::string file;
};

// Asks each registered query for its ID, name and file, in registry order. The checks are EXPECT
// because gtest's ASSERT macros can't be used in a function that returns a value; a failed query
// therefore still adds an entry, with ID 0 or empty text.
std::vector<Registered> RegistryContents() {
  std::vector<Registered> out;
  for (int i = 0; i < BadBlockMgr::BBSchemeCount(); ++i) {
    BadBlockMgr::BBQueryFn q = BadBlockMgr::BBSchemeAt(i);
    Registered r{};
    void* file = nullptr;
    const char* name = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetID(q, &r.id));
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE, &file));
    // Building a std::string from a null pointer is undefined, so a missing name or file becomes
    // an empty string that the comparisons then reject.
    r.name = name ? name : "";
    r.file = file ? static_cast<const char*>(file) : "";
    out.push_back(r);
  }
  return out;
}

// Parameters for a 2048+64 byte x8 device with 64 pages per block; the image is as large as the
// device. The result keeps a pointer to the host, so the host must outlive every object built from
// it.
BB_SCHEME_PARAMS Params(FakeHost& host, uint32_t devBlocks = 1024, uint32_t badMax = 20) {
  BB_SCHEME_PARAMS p{};
  p.dev_blocks = devBlocks;
  p.img_blocks = devBlocks;
  p.pages_per_blk = 64;
  p.blk_bad_max = badMax;
  p.page_size = 2048;
  p.spare_size = 64;
  p.flashapi_p = &host;
  p.dev_width = 8;
  return p;
}

// A query with a name, file and ID but a null constructor: it can fill the registry, yet nothing
// can be built from it. ID 0x7777 is not in the table.
bool DummyQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** a) {
  return BadBlockMgr::BBQueryAnswer(q, a, "Dummy", "tests/dummy", 0x7777, nullptr);
}
// Answers with the ID and the constructor of the ordinary skip scheme but another name, so that
// only the ID clashes.
bool DuplicateOfSkip(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** a) {
  return BadBlockMgr::BBQueryAnswer(q, a, "Another Skip", "tests/dup", 0x1, BBMgr_Skip::Construct);
}

class RegistryTest : public ::testing::Test {
 protected:
  FakeHost host_;
  // Declared after host_ because it is initialised from it; members are destroyed in reverse, so
  // the scope ends while the host still exists. Its BlocksAtStart() is the baseline for the buffer
  // leak checks.
  FakeHostScope scope_{host_};
};

// Compares every pair, since the table is in link order and equal IDs need not be neighbours.
// Names do repeat, for example "Skip with Partition style" under 0x42, 0x78 and 0x95, so the ID is
// the only usable key.
TEST(SchemeList, IdsAreUnique) {
  for (size_t i = 0; i < kAllCount; ++i)
    for (size_t j = i + 1; j < kAllCount; ++j) EXPECT_NE(kAllSchemes[i].id, kAllSchemes[j].id) << kAllSchemes[j].name;
}

TEST_F(RegistryTest, HoldsTheBasicSchemesAsASubsequenceOfTheFullListInItsOrder) {
  EXPECT_EQ(BBRegistryAccess::Refused(), 0);
  std::vector<Registered> reg = RegistryContents();
  // The cursor only moves forward, which checks membership and order in one pass. With 0x0, 0x1,
  // 0x6 registered it stops at entries 0, 1 and 15; if 0x1 came after 0x6, it would run to the end
  // and fail the ASSERT.
  size_t pos = 0;
  for (const Registered& r : reg) {
    while (pos < kAllCount && kAllSchemes[pos].id != r.id) ++pos;
    ASSERT_LT(pos, kAllCount) << "ID 0x" << std::hex << r.id << " (" << r.name
                              << ") is not in the list, or registered out of order";
    EXPECT_EQ(r.name, kAllSchemes[pos].name);
    EXPECT_EQ(r.file.compare(0, 4, "bbm/"), 0) << r.file;
    // Stepping past the match makes a second registration of the same ID fail too.
    ++pos;
  }
  // The subsequence check would also pass on an empty registry, so these three are required by
  // name of ID.
  for (uint32_t id : {0x0u, 0x1u, 0x6u}) {
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q)) << id;
  }
}

TEST_F(RegistryTest, ListsEverySchemeOnTheDebugPort) {
  ose_sim::debug_clear();
  int n = BadBlockMgr::GetAllBBSchemes();
  EXPECT_EQ(n, BadBlockMgr::BBSchemeCount());
  std::string text = ose_sim::debug_text();
  size_t at = text.find("Registered Bad Blocking schemes are:\n");
  ASSERT_NE(at, std::string::npos);
  // Cut at the heading so that earlier debug output doesn't add to the line count.
  std::string list = text.substr(at);
  int lines = 0;
  for (char c : list) lines += c == '\n';
  // One line per scheme plus the heading.
  EXPECT_EQ(lines, n + 1);
  // The name is padded to 30 columns, here 15 characters and 15 spaces, and the hex ID to two
  // places with a space, giving "0x 1".
  std::string skipLine = "    Skip Bad Blocks" + std::string(15, ' ') + "\tID=0x 1  FileName=bbm/BBMgr_Skip.cpp  \n";
  EXPECT_NE(list.find(skipLine), std::string::npos) << list;
}

TEST_F(RegistryTest, LongListsGoOutInChunksOfAtLeast1024Characters) {
  // Fills up to exactly 163 entries, so the registry must start with no more than that. The ASSERT
  // in the loop ends the test if an add is refused; the count would then stop growing and the loop
  // would never finish.
  BBRegistryAccess keep;
  while (BadBlockMgr::BBSchemeCount() < 163) ASSERT_GT(BadBlockMgr::AddBBScheme(DummyQuery), 0);
  BBRegistryAccess::SkipChecks();  // the dummies share one ID on purpose
  ose_sim::debug_clear();
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 163);
  std::string text = ose_sim::debug_text();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // 163 schemes and the heading. A line lost or sent twice where two chunks meet would change the
  // total.
  EXPECT_EQ(lines, 164);
}

TEST_F(RegistryTest, LookupAnswersByIdOnly) {
  // Starts as a non-null dummy value to show that a failed lookup clears the output instead of
  // leaving it.
  BadBlockMgr::BBQueryFn q = reinterpret_cast<BadBlockMgr::BBQueryFn>(1);
  EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(0x3FF, &q));
  EXPECT_EQ(q, nullptr);
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(6, &q));
  const char* name = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
  EXPECT_STREQ(name, "Qualcomm MSM6100 style");
  // The opposite rule holds for a query code the scheme doesn't know: it returns false and leaves
  // the caller's value untouched.
  void* answer = reinterpret_cast<void*>(0x1234);
  EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &answer));
  EXPECT_EQ(answer, reinterpret_cast<void*>(0x1234));
}

TEST_F(RegistryTest, ConstructBuildsTheSelectedSchemeAndLogsItsName) {
  host_.settings["Bad block handling type"] = 0;
  BB_SCHEME_PARAMS p = Params(host_);
  BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Bad blocking scheme = None"});
  // The living object accounts for one aligned buffer block, and DeleteObj must give it back.
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart() + 1);
  m->DeleteObj();
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());

  // The default setting still holds 0, so getting the Qualcomm class shows that the named setting
  // was read in its place. A null name selects "Bad block handling type".
  host_.settings["My selector"] = 6;
  m = BadBlockMgr::Construct(&p, "My selector");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(m), nullptr);
  EXPECT_EQ(host_.evtLog.back(), "Bad blocking scheme = Qualcomm MSM6100 style");
  m->DeleteObj();
}

TEST_F(RegistryTest, ConstructFailures) {
  BB_SCHEME_PARAMS p = Params(host_);
  struct Case {
    const char* what;
    bool set;
    uint32_t id;
    const char* msg;
  };
  // The last two IDs are absent from the table. They also show the padding of the message: 5
  // prints as "0x 5", while 0x3FF fills its places.
  const Case cases[] = {
      {"no setting", false, 0, "Missing parameter: Bad block handling type"},
      {"unknown ID", true, 0x3FF, "Unsupported Bad block handling type ID=0x3FF"},
      {"one-digit ID", true, 5, "Unsupported Bad block handling type ID=0x 5"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so "no setting" doesn't depend on its place in the list.
    host_.settings.clear();
    if (c.set) host_.settings["Bad block handling type"] = c.id;
    HostError e = RaisedBy([&] { BadBlockMgr::Construct(&p, nullptr); });
    EXPECT_EQ(e.code, 553u) << c.what;
    EXPECT_STREQ(e.msg, c.msg) << c.what;
  }
  // None of the failed constructions may leave an aligned buffer behind.
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());
}

TEST_F(RegistryTest, ParametersNoSchemeCanUseAreRefused) {
  host_.settings["Bad block handling type"] = 1;
  struct Case {
    const char* what;
    void (*spoil)(BB_SCHEME_PARAMS&);
  };
  // Each case spoils one field of otherwise good parameters. In the last, 2048 + 0xFFFFFFF0
  // exceeds 32 bits and would wrap to 2032, a believable page size.
  const Case cases[] = {
      {"bus width", [](BB_SCHEME_PARAMS& p) { p.dev_width = 12; }},
      {"no blocks", [](BB_SCHEME_PARAMS& p) { p.dev_blocks = 0; }},
      {"no pages", [](BB_SCHEME_PARAMS& p) { p.pages_per_blk = 0; }},
      {"empty page", [](BB_SCHEME_PARAMS& p) { p.page_size = 0; }},
      {"page past 32 bits", [](BB_SCHEME_PARAMS& p) { p.spare_size = 0xFFFFFFF0u; }},
  };
  for (const Case& c : cases) {
    BB_SCHEME_PARAMS p = Params(host_);
    c.spoil(p);
    HostError e = RaisedBy([&] { BadBlockMgr::Construct(&p, nullptr); });
    EXPECT_EQ(e.code, 553u) << c.what;
    EXPECT_NE(std::strstr(e.msg, "Error constructing BadBlocking Scheme"), nullptr) << c.what;
    BadBlockMgr* obj = nullptr;
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &q));
    // Building directly from the query must refuse the same parameters, so the check can't be
    // bypassed by skipping Construct, and the output pointer stays null.
    EXPECT_EQ(RaisedBy([&] { BadBlockMgr::BBSchemeContruct(q, &p, &obj); }).code, 553u) << c.what;
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());
}

TEST_F(RegistryTest, InnerSchemesAreBuiltByIdAtRunTime) {
  BB_SCHEME_PARAMS p = Params(host_, 512, 10);
  BadBlockMgr::BBQueryFn q = nullptr;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &q));
  BadBlockMgr* inner = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &inner));
  ASSERT_NE(inner, nullptr);
  // 512 device blocks less the 10 allowed bad ones.
  EXPECT_EQ(inner->NumBlocksProgGet(), 502u);
  // Unlike Construct, this path writes no "Bad blocking scheme" event, so an inner scheme doesn't
  // show up as the selected one.
  EXPECT_TRUE(host_.evtLog.empty());
  ose_sim::debug_clear();
  inner->DeleteObj();
  // The derived destructor runs before the base one, which shows that DeleteObj destroys the
  // object through its real type.
  EXPECT_NE(ose_sim::debug_text().find("BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"), std::string::npos);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), scope_.BlocksAtStart());

  // A query without a constructor and a null query both return false and raise no host error.
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(DummyQuery, &p, &inner));
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(nullptr, &p, &inner));
}

TEST_F(RegistryTest, AFullRegistryFailsLoudlyInsteadOfLosingASchemeSilently) {
  BBRegistryAccess keep;
  // A successful add returns the new number of entries, which the loop follows up to kMaxSchemes.
  int n = BadBlockMgr::BBSchemeCount();
  while (n < BadBlockMgr::kMaxSchemes) EXPECT_EQ(BadBlockMgr::AddBBScheme(DummyQuery), ++n);
  // The refused add returns -1 and leaves the count at 256, but it is remembered and makes later
  // use of the registry fail.
  EXPECT_EQ(BadBlockMgr::AddBBScheme(DummyQuery), -1);
  EXPECT_EQ(BadBlockMgr::BBSchemeCount(), 256);

  // Cleared after the refused add, so the "Over range" text found below must have been written
  // when the registry was next used.
  ose_sim::debug_clear();
  HostError e = RaisedBy([] { BadBlockMgr::GetAllBBSchemes(); });
  EXPECT_EQ(e.code, 552u);
  EXPECT_NE(std::strstr(e.msg, "1 scheme(s) not registered"), nullptr) << e.msg;
  EXPECT_NE(ose_sim::debug_text().find("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n"),
            std::string::npos);
  // ID 1 is registered and valid, yet building and lookup both fail with 552, the code for a
  // faulty registry, and not the 553 of a bad selection or bad parameters.
  host_.settings["Bad block handling type"] = 1;
  BB_SCHEME_PARAMS p = Params(host_);
  EXPECT_EQ(RaisedBy([&] { BadBlockMgr::Construct(&p, nullptr); }).code, 552u);
  BadBlockMgr::BBQueryFn q = nullptr;
  EXPECT_EQ(RaisedBy([&] { BadBlockMgr::GetBBSchemeCallBack(1, &q); }).code, 552u);
}

TEST_F(RegistryTest, ANullQueryIsRefusedAndReported) {
  BBRegistryAccess keep;
  int n = BadBlockMgr::BBSchemeCount();
  EXPECT_EQ(BadBlockMgr::AddBBScheme(nullptr), -1);
  EXPECT_EQ(BadBlockMgr::BBSchemeCount(), n);
  // The null was never stored, but the refusal alone is enough to make the listing fail.
  EXPECT_EQ(RaisedBy([] { BadBlockMgr::GetAllBBSchemes(); }).code, 552u);
}

TEST_F(RegistryTest, ADuplicateIdIsAnError) {
  BBRegistryAccess keep;
  // Adding succeeds, because the clash is only detected when the registry is used.
  ASSERT_GT(BadBlockMgr::AddBBScheme(DuplicateOfSkip), 0);
  host_.settings["Bad block handling type"] = 1;
  BB_SCHEME_PARAMS p = Params(host_);
  HostError e = RaisedBy([&] { BadBlockMgr::Construct(&p, nullptr); });
  EXPECT_EQ(e.code, 552u);
  // The message names both schemes in registration order and prints the ID without padding.
  EXPECT_STREQ(e.msg, "Duplicate BadBlocking Scheme ID=0x1: \"Skip Bad Blocks\" and \"Another Skip\"");
}

}  // namespace
