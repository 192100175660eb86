// Event-log and debug-port lines of one job per member, family by family:
// the skip schemes with zones, own marks, EFS regions, required good blocks,
// limited areas, page rules, table and list pages, DPS, BCH regions and
// read-back; the ST, SG and GXO table schemes; Pantech and Motorola. Each
// job takes the member's example settings and the simulator's factory bad
// blocks, and is driven as StdNand drives it: construction and Initialize,
// one power-up's bad-block reports, the pre-programmed blocks, the
// translation of every selected block the scheme places, the pages the case asks
// for, and deletion.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "examples/images/example_images.h"
#include "platform/ose.h"
#include "scheme_unit.h"

namespace {

constexpr uint32_t kPageBytes = 2112;
constexpr const char* kBase = "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n";
constexpr const char* kSkipDtor = "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
constexpr const char* kBaseDtor = "BadBlockMgr: dtor\n";
constexpr const char* kQualcommDtor = "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";

// The simulator's devices: socket 1 blocks 17 and 300, socket 2 block 5,
// socket 4 blocks 300, 1000 and 1023 (index = DUT, socket 4 - DUT).
PerDut SimBadBlocks() { return {{300, 1000, 1023}, {}, {5}, {17, 300}}; }

struct LineCase {
  uint32_t id;
  std::vector<std::string> evt;  // from the registry's scheme line on
  std::string debug;
  PerDut bad = SimBadBlocks();
  std::vector<std::pair<uint32_t, uint32_t>> pages = {};  // (block, page) asked for
  std::vector<std::pair<uint32_t, uint32_t>> blankPages = {};  // all 0xFF in the image
  bool everyBlock = false;  // a read job: every placed block, selected or not
};

class FamilyLines : public SchemeTest {
 protected:
  static constexpr uint32_t kImageBlocks = 32;  // progsim's built-in image

  // The member's example settings file, when it has one.
  void LoadExampleSettings(uint32_t id) {
    host_.settings.clear();
    char name[32];
    std::snprintf(name, sizeof name, "0x%x.settings", id);
    std::ifstream in(std::string(LM_SOURCE_DIR) + "/examples/schemes/" + name);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      const std::string value = line.substr(eq + 1);
      host_.settings[line.substr(0, eq)] =
          value[0] == '-' ? uint32_t(std::stol(value)) : uint32_t(std::stoul(value, nullptr, 0));
    }
  }

  // One job's event-log lines and debug text.
  std::pair<std::vector<std::string>, std::string> RunJob(const LineCase& c) {
    LoadExampleSettings(c.id);
    host_.image = example_images::Pattern(2, 1);
    for (const auto& bp : c.blankPages)
      std::fill_n(host_.image.begin() + (bp.first * 64 + bp.second) * kPageBytes, kPageBytes, 0xFF);
    host_.evtLog.clear();
    ose_sim::debug_clear();
    Job job;
    job.imgBlocks = kImageBlocks;
    BadBlockMgr* m = nullptr;
    const HostError e = Raised([&] { m = Build(c.id, job); });
    EXPECT_EQ(e.code, 0u) << e.msg;
    if (!m) return {};
    std::vector<uint8_t> table(job.devBlocks, 0);
    for (int k = 0; k < 4; ++k)
      for (uint32_t b : c.bad[k]) table[b] |= uint8_t(1u << k);
    m->NewDevicesNotify();
    for (uint32_t b = 0; b < job.devBlocks; ++b)
      if (table[b]) m->ReportBadBlock(table[b], b);
    m->ReportBackBadBlock(table.data());
    // The base's per-socket list lines are not the family's.
    const size_t before = host_.evtLog.size();
    m->PostBadBlockInfo();
    EXPECT_EQ(host_.evtLog.size(), before + 4);
    for (size_t i = before; i < host_.evtLog.size(); ++i) EXPECT_EQ(host_.evtLog[i].rfind("Skt", 0), 0u);
    host_.evtLog.resize(before);
    EXPECT_EQ(m->BadBlocksReadNotify(), 0);
    uint32_t phys[4];
    for (int j = 0; j < m->GetNumBlocksPreProg(); ++j) m->GetPreProgBlock(uint32_t(j), phys);
    const uint32_t placed = m->NumBlocksProgGet();
    for (uint32_t b = 0; b < placed && b < kImageBlocks; ++b)
      if (c.everyBlock || host_.BlockEnabled(1, b)) m->BlockNumTranslate(b, phys);
    for (const auto& bp : c.pages) PageData(m, bp.first, bp.second);
    m->DeleteObj();
    return {host_.evtLog, ose_sim::debug_text()};
  }

  void Check(const LineCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const LineCase& c = cases[i];
      SCOPED_TRACE(testing::Message() << "scheme 0x" << std::hex << c.id);
      std::pair<std::vector<std::string>, std::string> got;
      const HostError e = Raised([&] { got = RunJob(c); });
      EXPECT_EQ(e.code, 0u) << e.msg << " at " << e.file << ":" << e.line;
      EXPECT_EQ(got.first, c.evt);
      EXPECT_EQ(got.second, c.debug);
    }
  }
};

std::string Str(const char* a) { return a; }

TEST_F(FamilyLines, SkipSchemesOfOneJob) {
  // Skip SNS: range 1 from block 0 page 63 to block 1 page 0; range 2 is
  // larger than a page, so out of use.
  std::string sns = kBase;
  for (int n = 0; n < 8; ++n)
    for (const char* f : {"StartBlock", "EndBlock", "StartPage", "EndPage"}) {
      const char* v = "FFFFFFFF";
      if (n == 0) v = f[0] == 'S' ? (f[5] == 'B' ? "0" : "3F") : (f[3] == 'B' ? "1" : "0");
      sns += "SnUpdateinfo[" + std::to_string(n) + "]." + f + " = " + v + "\n";
    }
  sns += "PROGRAM_SECTOR_OP = 0\nPROGRAM_SECTOR_OP = 1\n";
  std::vector<std::pair<uint32_t, uint32_t>> snsPages;
  for (uint32_t p = 0; p < 64; ++p) snsPages.push_back({0, p});
  for (uint32_t p = 0; p < 3; ++p) snsPages.push_back({1, p});
  for (const auto& bp : snsPages)
    if (bp.first == 1 ? bp.second == 0 : bp.second == 63)
      sns += "update ECC : block = " + std::to_string(bp.first) + ", page = " + std::to_string(bp.second) + "\n";
  sns += Str("BBMgr_Skip: dtor\n") + kSkipDtor;

  const std::vector<std::string> readBack = {
      "Bad blocking scheme = BBM_ReadBack",
      "BBMgr_ReadBack::Initialize()\n",
      "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
      "This BBM can only be used for 'Load Master' or 'Read Job'\n",
      "If you machine get dead while read or verify, Please ask Veltrane Algo Engineer\n",
      "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
      "\nAnd, it's prefered to close the 'partial download' feature\n",
      "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
      "\nAccording the default settings and/or the special feature settings, \n",
      "This BBM will work as below information: \n",
      "Only blocks #0th ~ #31th of the chip will be read and other location of the image file is meaningless\n",
      "#0th ~ #31th blocks of the chip will located at the same location of the image file.\n",
      "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n"};
  auto name = [](const char* n) { return std::vector<std::string>{std::string("Bad blocking scheme = ") + n}; };

  const LineCase cases[] = {
      {0x15, name("1000 Logical Block Skip"), Str(kBase) + "BBMgr_1000_Logical_Block_Skip: dtor\n" + kBaseDtor},
      {0x36, name("1000 Logical Block Skip 2.0"), Str(kBase) + "BBMgr_2_1000_LogBlock_Skip: dtor\n" + kBaseDtor},
      {0x3C, name("Skip with Specail Bad Block Mark"), Str(kBase) + "BBMgr_Skip_BBMark: dtor\n" + kBaseDtor},
      {0x122, name("Skip MTK8636"),
       Str("BBMgr_Skip_MTK8636: Ctor\n") + kBase + "BBMARKPOS1 = 0x1024\nBBMARKPOS2 = 0x1025\n" +
           "BBMgr_Skip_MTK8636: dtor\n" + kSkipDtor},
      {0x9, name("Qualcomm MSM6100 EFS style"), Str(kBase) + "BBMgr_QualcommEFS: dtor\n" + kQualcommDtor},
      {0x38, name("Qualcomm MSM6280 EFS style"),
       Str(kBase) + "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\n" + kQualcommDtor},
      {0x2B, name("Qualcomm MSM EFS Skip"), Str(kBase) + "BBMgr_QualcommSkipEFS: dtor\n" + kQualcommDtor},
      // Socket 2's block 5 lies in the blocks 0-9 that must be good.
      {0x58, name("Skip_Inventec"),
       Str(kBase) +
           "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#5 found within the block#0~#9 is not allowed\n" +
           "BBMgr_Skip_Inventec: dtor\n" + kBaseDtor},
      {0x5E, name("Skip with Required Good Blocks"),
       Str(kBase) + "RequiredGood Block start=#0, Number of Required good block=#4\nBBMgr_Skip_RGB: dtor\n" + kBaseDtor},
      // Block 0 bad on socket 1 and block 1 on socket 2.
      {0x92,
       {"Bad blocking scheme = EMP File System for SDKR2A", "Block 0 is bad on Skt1", "\tIFBS block of DUT3\tis bad\n",
        "\tMBBS block of DUT4\tis bad\n"},
       Str(kBase) + "BBMgr_EMP_SDKR2A:\tdtor\n" + kBaseDtor,
       {{}, {}, {1}, {0}}},
      {0xE4, name("SKIP OMAP4FX7500"), Str(kBase) + "BBMgr_SKIP_OMAP4FX7500: dtor\n" + kSkipDtor},
      {0xFE, name("Skip with Check image ECC"), Str(kBase) + "BBMgr_Skip_with_Check_image_ECC: dtor\n" + kSkipDtor},
      {0x6B, name("Skip Bad Blocks within PrivateArea"),
       Str("BBMgr_Skip_PRA::Initialize ()\n") + kBase + "Blocks of Private Area=#24\nBBMgr_Skip_PRA: dtor\n" + kBaseDtor},
      {0xD1, name("Block 0 Only"),
       Str("BBMgr_Block0OnlyType: construct\nBBMgr_Block0OnlyType::Initialize(): block 0 only\n") + kBase +
           "BBMgr_Block0OnlyType: dtor\n" + kSkipDtor},
      {0x7F, name("PAN No Map style"), Str(kBase) + "BBMgrPAN_No_Map: dtor\n" + kBaseDtor},
      {0x62, name("Skip Bad Blocks for MLC"), Str(kBase) + "BBMgr_Skip_MLC: dtor\n" + kBaseDtor},
      {0x8A, name("Skip bad blocks MLC2"), Str(kBase) + "BBMgr_Skip_MLC2: dtor\n" + kBaseDtor},
      {0xB0, name("Skip bad blocks MLC4"), Str(kBase) + "BBMgr_Skip_MLC4: dtor\n" + kBaseDtor},
      {0xBA, name("Skip bad blocks MLC5"), Str(kBase) + "BBMgr_Skip_MLC5: dtor\n" + kBaseDtor},
      // A blank page handed out while programming is skipped.
      {0x8B, name("Skip bad blocks MLC3"),
       Str(kBase) + "Page Skip on Blk = 0, Page = 1\nBBMgr_Skip_MLC3: dtor\n" + kBaseDtor, SimBadBlocks(),
       {{0, 0}, {0, 1}, {0, 2}}, {{0, 1}}},
      {0x35, name("Techsonic Mode4 style"), Str(kBase) + "BBMgr_MODE4: dtor\n" + kSkipDtor},
      {0x48, name("Techsonic Mode5 style"), Str(kBase) + "BBMgr_MODE5: dtor\n" + kSkipDtor},
      {0x27, name("Skip PalmOne"), Str(kBase) + "BBMgr_Skip_PalmOne: dtor\n" + kBaseDtor},
      {0xA6, name("Skip HCC EFFS"), Str(kBase) + "BBMgr_Skip_HCC_EFFS: dtor\n" + kSkipDtor},
      {0xF7, name("Skip BBT"), Str(kBase) + "BBMgr_Skip: dtor\n" + kSkipDtor},
      // The marker block (the device's last) must be good: socket 4 as the
      // example job gives it.
      {0xEE, name("MTK Android Nand Writer 6516"),
       Str(kBase) + "BBMgr_MTK6516::Initialize\nMARK = RE-MARK BAD BLOCK MECHANISM IS ENABLED!!\nm_bSetBBTable = 1\n" +
           "BBMgr_MTK6516: dtor\n" + kSkipDtor,
       {{300, 999, 1000}, {}, {5}, {17, 300}}},
      {0xF2, name("Skip With ReedSolomonECC"),
       Str(kBase) + "BBMgr_Skip_With_Hamming_ECC::Initialize\nm_bSetBBTable = 1\nBBMgr_MTK6516: dtor\n" + kSkipDtor},
      {0x54, name("Skip with DPS"), Str(kBase) + "BBMgr_Skip_DPS: dtor\n" + kBaseDtor},
      {0x10D, name("Skip SNS"), sns, SimBadBlocks(), snsPages},
      {0x10B, name("Skip Avaya"), Str(kBase) + "m_blocksize = 0x20000\nBBMgr_Skip: dtor\n" + kSkipDtor},
      // Bad blocks are not read: each listed block translates to block 0.
      {0x8C, readBack,
       Str(kBase) + "BlockNumTranslate Bad block at dut #2, block #5\nBlockNumTranslate Bad block at dut #3, block #17\n" +
           "BBMgr_ReadBack: dtor\n" + kBaseDtor,
       SimBadBlocks(), {}, {}, true},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

// The table schemes: "ST Skip Bad Blocks", the SG BBT schemes and "BBM
// GXO". The ST table places are named where the list, walked from the top,
// settles them (socket 3 has no bad blocks: no place line).
TEST_F(FamilyLines, TableSchemesOfOneJob) {
  auto name = [](const char* n) { return std::vector<std::string>{std::string("Bad blocking scheme = ") + n}; };
  const std::string st =
      Str("BBMgr_ST_SKIP_BBT: ctor\n") + kBase +
      "BBMgr_ST_SKIP_BBT: Initialize\n"
      "BBMgr_ST_SKIP_BBT::Initialize->m_bBBT_main_sig\n"
      "BBMgr_ST_SKIP_BBT::Initialize->m_bBBT_mirror_sig\n"
      "BBMgr_ST_SKIP_BBT: BadBlocksReadNotify\n"
      "BBMgr_ST_SKIP_BBT: BadBlocksReadNotify::MapBlocks\n"
      "BBMgr_ST_SKIP_BBT::MapBlocks\n"
      "MapBlocks::Make BBT::Find bad block #300 on socket 4***\n"
      "MapBlocks::Make BBT::Find bad block #1000 on socket 4***\n"
      "MapBlocks::Make BBT::Find bad block #1023 on socket 4***\n"
      "Find mainBBT == true,m_location_main:1022\n"
      "Find mirrorBBT == true,m_location_mirror:1021\n"
      "MapBlocks::Make BBT::Find bad block #5 on socket 2***\n"
      "Find mainBBT == true,m_location_main:1023\n"
      "Find mirrorBBT == true,m_location_mirror:1022\n"
      "MapBlocks::Make BBT::Find bad block #17 on socket 1***\n"
      "MapBlocks::Make BBT::Find bad block #300 on socket 1***\n"
      "Find mainBBT == true,m_location_main:1023\n"
      "Find mirrorBBT == true,m_location_mirror:1022\n"
      "AFTER chipblocks[0]=1022 \tAFTER chipblocks[1]=1023 \tAFTER chipblocks[2]=1023 \tAFTER chipblocks[3]=1023 \t\n"
      "BBMgr_ST_SKIP_BBT: dtor\n" +
      kSkipDtor;
  const LineCase cases[] = {
      {0x11D, {"Bad blocking scheme = ST Skip Bad Blocks", "PreProgram (BB-table) Block # 1023 "}, st},
      {0xE3, {"Bad blocking scheme = Skip_SG_BBT", "ECC config for BBT 0 \n"},
       Str(kBase) + "BBMgr_SG_BBT: dtor\n" + kSkipDtor},
      {0xF4, {"Bad blocking scheme = Skip_SG_BBT_MPF", "ECC config for BBT 0 \n"},
       Str(kBase) + "BBMgr_SG_BBT_MPF: dtor\n" + kSkipDtor},
      {0x110, name("Skip SG BBT MPF V2"), Str(kBase) + "BBMgr_Skip_SG_BBT_MPF_V2: dtor\n" + kSkipDtor},
      {0x12F, name("Skip SG BBT MPF V2 2PBBT"), Str(kBase) + "BBMgr_Skip_SG_BBT_MPF_V2_2PBBT: dtor\n" + kSkipDtor},
      {0x12C, name("BBM GXO"), Str(kBase) + "BBMgr_BBM_GXO: dtor\n" + kQualcommDtor},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

// Pantech and Motorola. Pantech names each socket's map walk, each bad
// block it records, and every page it hands out.
TEST_F(FamilyLines, PantechAndMotorolaOfOneJob) {
  const LineCase cases[] = {
      {0x76,
       {"Bad blocking scheme = Pantech Bad Block Management"},
       Str(kBase) +
           "Initialize Function Out\n"
           "MapBlocks Function In Socket Count = 0\n"
           "MapBlocks Function In Socket Count = 1\n"
           "MapBlocks Function In Socket Count = 2\n"
           "add_bad_block drive = 0, bad_block = 5\n"
           "MapBlocks Function In Socket Count = 3\n"
           "PageDataGet Function Out BlockNum = 1, PageNum = 0\n"
           "BBMgr_PantechH9_Skip: dtor\n" +
           kBaseDtor,
       SimBadBlocks(),
       {{1, 0}}},
      {0xAE, {"Bad blocking scheme = Motorola NAND"}, Str(kBase) + kBaseDtor},
  };
  Check(cases, sizeof cases / sizeof cases[0]);
}

// Pantech's system pages go to the debug port as one run of text per
// socket: the socket header, then each 16 bytes' offset and each byte,
// with no line ends of their own.
TEST_F(FamilyLines, PantechSystemPageDumpRunsOn) {
  LoadExampleSettings(0x76);
  host_.image = example_images::Pattern(1, 1);
  Job job;
  job.imgBlocks = kImageBlocks;
  BadBlockMgr* m = Build(0x76, job);
  ASSERT_NE(m, nullptr);
  PowerUp(m, PerDut(4), job.devBlocks);
  ose_sim::debug_clear();
  const auto data = PageData(m, 0, 0);
  const std::string text = ose_sim::debug_text();
  std::string want = "PageDataGet Function Out BlockNum = 0, PageNum = 0\n";
  for (int s = 0; s < 4; ++s) {
    want += "\n\n\n SKT num = " + std::to_string(s) + "\n\n";
    char cell[16];
    for (uint32_t off = 0; off < kPageBytes; ++off) {
      if (off % 16 == 0) {
        std::snprintf(cell, sizeof cell, "%08X :", unsigned(off));
        want += cell;
      }
      std::snprintf(cell, sizeof cell, "%02X ", data[s][off]);
      want += cell;
    }
  }
  EXPECT_EQ(text, want);
  m->DeleteObj();
}

}  // namespace
