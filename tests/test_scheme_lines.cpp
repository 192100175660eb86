// Debug-port and event-log lines that tell schemes apart: the constructor
// and destructor lines of classes of their own, and schemes that write none
// of their base's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpf_rig.h"
#include "product_params.h"
#include "scheme_unit.h"

namespace {

constexpr const char* kQualcommChain = "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";

class SchemeLines : public SchemeTest {
 protected:
  // The debug text of building the scheme, and of deleting it.
  std::pair<std::string, std::string> CtorDtor(uint32_t id) {
    host_.settings["Bad block handling type"] = id;
    BB_SCHEME_PARAMS p = ProductParams(&host_);
    BadBlockMgr::GetAllBBSchemes();
    ose_sim::debug_clear();
    BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
    EXPECT_NE(m, nullptr);
    const std::string ctor = ose_sim::debug_text();
    ose_sim::debug_clear();
    if (m) m->DeleteObj();
    return {ctor, ose_sim::debug_text()};
  }
};

TEST_F(SchemeLines, ClassesOfTheirOwnWriteOnlyTheirOwnLines) {
  struct Case {
    uint32_t id;
    const char* ctor;
    std::string dtor;
  } cases[] = {
      {0x109, "", std::string("BBMgr_Visteon: dtor\n") + kQualcommChain},
      {0x114, "", std::string("BBMgr_Visteon_UBI: dtor\n") + kQualcommChain},
      {0x127, "", std::string("BBMgr_Skip_With_3ByteSAMECC: dtor\n") + kQualcommChain},
      {0x132, "", std::string("BBMgr_QualcommMultiFormat_21: dtor\n") + kQualcommChain},
      {0x78, "", "BBMgr_SkipMPF_OMAP: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      // Classes of their own on BBMgr_Qualcomm that share the models' code.
      {0x69, "", std::string("BBMgr_Marvell: dtor\n") + kQualcommChain},
      {0x11B, "", std::string("MarvellMPF: dtor\n") + kQualcommChain},
      {0x88, "", std::string("BBMgr_InfinionMPF: dtor\n") + kQualcommChain},
      {0xBE, "", std::string("BBMgr_HarmanMPF: dtor\n") + kQualcommChain},
      {0xDD, "", std::string("BBMgr_HarmanMPF_V2: dtor\n") + kQualcommChain},
      {0x99, "", std::string("BBMgr_SkipMPF_MLC: dtor\n") + kQualcommChain},
      {0x9A, "", std::string("BBMgr_HumaxHDRMPF: dtor\n") + kQualcommChain},
      {0xD9, "", std::string("BBMgr_Skip_MPF_OMAP: dtor\n") + kQualcommChain},
      {0x56, "", std::string("BBMgr_BH200_Broadcom: dtor\n") + kQualcommChain},
      {0x75, "BBMgr_L5000_MPF_BBT: ctor\n", std::string("BBMgr_L5000_MPF_BBT: dtor\n") + kQualcommChain},
      {0x11C, "", std::string("BBMgr_MPF_DaVinci: dtor\n") + kQualcommChain},
      {0x4B, "", std::string("BBMgr_BBM_ZIMG: dtor\n") + kQualcommChain},
      {0xB6, "", std::string("BBMgr_NC_L300_04: dtor\n") + kQualcommChain},
      {0x12A, "", std::string("BBMgr_QMP_v21_En_with_BB_Limitation: dtor\n") + kQualcommChain},
      {0xF3, "", std::string("BBMgr_MBBS_MPF: dtor\n") + kQualcommChain},
      {0xF9, "", std::string("BBMgr_MBBS_MPF_BCH4: dtor\n") + kQualcommChain},
      {0x103, "", std::string("BBMgr_Skip_MixedECC: dtor\n") + kQualcommChain},
      {0x105, "", std::string("BBMgr_Skip_ECC_BL: dtor\n") + kQualcommChain},
      {0xED, "", std::string("BBMgr_MPF_BTTS: dtor\n") + kQualcommChain},
      {0xD7, "", "BBMgr_SkipMPF_V21: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      // Classes on the models keep the chain.
      {0xDB, "BBMgr_QMP_spBBM construct\n",
       std::string("BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\n") + kQualcommChain},
      {0xB8, "", std::string("BBMgr_MPF_Uboot: dtor\nBBMgr_GenericMPF: dtor\n") + kQualcommChain},
      // The models keep their chain.
      {0x1A, "", std::string("BBMgr_QualcommMPF: dtor\n") + kQualcommChain},
      {0x73, "", std::string("BBMgr_QualcommMPF_21: dtor\n") + kQualcommChain},
      {0x42, "", "BBMgr_SkipMPF: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
      // MediaTek: FDM 4.5 its own ctor and dtor lines only, V306 none.
      {0x9D, "BBMgr_MTK_FDM45: ctor\n", std::string("BBMgr_MTK_FDM45: dtor\n") + kQualcommChain},
      {0x63, "BBMgr_MTK: ctor\n", std::string("BBMgr_MTK: dtor\n") + kQualcommChain},
      {0xB9, "", kQualcommChain},
      {0xB2, "BBMgr_MTK_WCT: ctor\n", std::string("BBMgr_MTK_WCT: dtor\n") + kQualcommChain},
  };
  for (const Case& c : cases) {
    const auto got = CtorDtor(c.id);
    EXPECT_EQ(got.first, c.ctor) << std::hex << c.id;
    EXPECT_EQ(got.second, c.dtor) << std::hex << c.id;
  }
}

// "Qualcomm Multi PartFormat 2.1" logs each Length as it reads it, before
// the End check that may refuse the partition.
TEST_F(SchemeLines, MultiFormatLogsTheLengthBeforeTheEndCheck) {
  mpfrig::Settings s = mpfrig::V21Settings({{0, 99, 0x80000010u}, {100, 2000, 5}});
  for (const auto& kv : s) {
    const std::string& t = kv.second;
    host_.settings[kv.first] = t[0] == '-' ? uint32_t(std::stol(t)) : uint32_t(std::stoul(t, nullptr, 0));
  }
  host_.settings["Bad block handling type"] = 0x132;
  BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &host_, 8, 0, 0, 0, 0, 0};
  BadBlockMgr* m = BadBlockMgr::Construct(&p, nullptr);
  ASSERT_NE(m, nullptr);
  host_.evtLog.clear();
  const HostError e = Raised([&] { m->Initialize(); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_STREQ(e.msg, "Partition End Address exceeds device size.");
  const std::vector<std::string> want = {"m_num_partitions = 2\n", "m_data_offset = 0\n",
                                         "QMP Partition 0 Length = 0x10\n", "QMP Partition 1 Length = 0x5\n"};
  EXPECT_EQ(host_.evtLog, want);
  m->DeleteObj();
}

// The QMP-16 family (the model and the copies that keep its code): one job
// with a socket short of blocks in partition 0. The shortage line is the
// only event-log line the scheme writes, and the base's the only debug line.
TEST_F(SchemeLines, Qmp16FamilyLinesOfOneJob) {
  const uint32_t ids[] = {0x1A, 0xA7, 0x100, 0x124, 0x126, 0x128, 0x127};
  for (uint32_t id : ids) {
    SCOPED_TRACE(std::to_string(id));
    host_.settings.clear();
    for (const auto& kv : mpfrig::QmpSettings({{0, 99, 90}, {100, 1023, 50}}, 16, 1)) {
      const std::string& t = kv.second;
      host_.settings[kv.first] = t[0] == '-' ? uint32_t(std::stol(t)) : uint32_t(std::stoul(t, nullptr, 0));
    }
    ose_sim::debug_clear();
    BadBlockMgr* m = Build(id, Job{});
    ASSERT_NE(m, nullptr);
    PerDut bad(4);
    for (uint32_t b = 10; b < 21; ++b) bad[0].push_back(b);  // 11 bad blocks, 10 to spare
    PowerUp(m, bad, 1024);
    EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Not enough blocks in partition 0 on SKT 4 \n"});
    EXPECT_EQ(ose_sim::debug_text(), "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    m->DeleteObj();
  }
}

// QMP v2.1 and its aliases, and the multi-format class: one job with a
// socket short in partition 0.
TEST_F(SchemeLines, QmpV21FamilyLinesOfOneJob) {
  const std::vector<std::string> shortage = {"Not enough blocks in partition 0 on DUT4 \n"};
  const std::vector<std::string> multi = {"m_num_partitions = 2\n", "m_data_offset = 0\n",
                                          "QMP Partition 0 Length = 0x5a\n", "QMP Partition 1 Length = 0x32\n"};
  const struct {
    uint32_t id;
    std::vector<std::string> init;
  } cases[] = {{0x73, {}}, {0x10A, {}}, {0x125, {}}, {0x132, multi}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id));
    host_.settings.clear();
    for (const auto& kv : mpfrig::V21Settings({{0, 99, 90}, {100, 1023, 0x80000032u}})) {
      const std::string& t = kv.second;
      host_.settings[kv.first] = t[0] == '-' ? uint32_t(std::stol(t)) : uint32_t(std::stoul(t, nullptr, 0));
    }
    if (c.id != 0x132) host_.settings["QMP Partition 1 Length"] = 50;
    ose_sim::debug_clear();
    host_.evtLog.clear();
    BadBlockMgr* m = Build(c.id, Job{});
    ASSERT_NE(m, nullptr);
    std::vector<std::string> init(host_.evtLog.begin() + 1, host_.evtLog.end());  // after the registry's scheme line
    EXPECT_EQ(init, c.init);
    PerDut bad(4);
    for (uint32_t b = 10; b < 21; ++b) bad[0].push_back(b);
    PowerUp(m, bad, 1024);
    EXPECT_EQ(host_.evtLog, shortage);
    EXPECT_EQ(ose_sim::debug_text(), "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    m->DeleteObj();
  }
}

// The plain skip schemes and aliases: one job with block 7 bad on socket 2.
// The registry names the display name; the scheme writes no event-log line;
// on the debug port the base's line, None_IgnoreBB's dropped block, and the
// destructor chain.
TEST_F(SchemeLines, PlainSkipFamilyLinesOfOneJob) {
  const std::string base = "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n";
  const std::string skip = "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
  const struct {
    uint32_t id;
    const char* name;
    std::string page, dtor;
  } cases[] = {
      {0xB5, "Skip with Atmel BBM Largepage", "", skip},
      {0x116, "Skip With 3 ByteECC", "", skip},
      {0x12B, "Skip Bad Blocks with ECC", "", skip},
      {0xFB, "Skip BCH24-EC", "", "BBMgr_Skip_BCH24EC: dtor\n" + skip},
      {0x17, "Thales Navigation Skip", "", "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0x96, "Magellan Navigation large blocks", "", "BBMgr_Magellan_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
      {0xC0, "Skip With Monahans ECC", "", "BBMgr_Skip_Monahans_ECC: dtor\nBadBlockMgr: dtor\n"},
      {0x111, "None_IgnoreBB", "   Drop Block 7, Skt 2\n", "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.settings.clear();
    host_.evtLog.clear();
    ose_sim::debug_clear();
    BadBlockMgr* m = Build(c.id, Job{});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(host_.evtLog, std::vector<std::string>{std::string("Bad blocking scheme = ") + c.name});
    PerDut bad(4);
    bad[2] = {7};
    ASSERT_EQ(PowerUp(m, bad, 1024), 0);
    host_.image.assign(2112 * 64, 0x5A);  // block 7 of the image
    for (uint32_t page : {0u, 1u}) PageData(m, 7, page, nullptr, 7);
    m->DeleteObj();
    EXPECT_TRUE(host_.evtLog.empty());
    EXPECT_EQ(ose_sim::debug_text(), base + c.page + c.dtor);
  }
}

// "BBM_Visteon_UBI": the gap steps' lines, the MTD starts, and each block a
// walk leaves out from the MTD1 start on.
TEST_F(SchemeLines, VisteonUbiDebugLinesOfOneJob) {
  host_.settings.clear();
  for (const auto& kv : mpfrig::QmpSettings({{1, 10, 8}, {11, 20, 9}}, 256, 1)) {
    const std::string& t = kv.second;
    host_.settings[kv.first] = t[0] == '-' ? uint32_t(std::stol(t)) : uint32_t(std::stoul(t, nullptr, 0));
  }
  host_.settings["MTD1 Start block"] = 11;
  ose_sim::debug_clear();
  BadBlockMgr* m = Build(0x114, Job{});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ose_sim::debug_text(),
            "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n"
            "m_dwPad[2]=3ec\n"  // the device's top after partition 1's data
            "PassCCCCC\n"
            "PassCCCCC\n"
            "m_dwPad[0]=1\n"
            "m_MTD1_StartBLK=b\n");
  ose_sim::debug_clear();
  PerDut bad(4);
  bad[0] = {2, 3, 4};  // partition 0 short: logical 8..10 find no block up to its End
  bad[1] = {12, 13};   // partition 1 (UBI): logical 19 and 20 left out
  PowerUp(m, bad, 1024);
  EXPECT_EQ(ose_sim::debug_text(),
            "m_dwBlockMap[3][8]=ffffffff\nm_dwBlockMap[3][9]=ffffffff\nm_dwBlockMap[3][a]=ffffffff\n"
            "m_dwBlockMap[3][13]=ffffffff\nm_dwBlockMap[3][14]=ffffffff\n");
  EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Not enough blocks in partition 0 on SKT 4 \n"});
  m->DeleteObj();
}

// The SMP partition schemes ("Skip with Partition style" and its v2.1): one
// job with a socket short in partition 0, bounds in pages.
TEST_F(SchemeLines, SmpFamilyLinesOfOneJob) {
  for (uint32_t id : {0x42u, 0xD7u}) {
    SCOPED_TRACE(std::to_string(id));
    host_.settings = {{"SMP Partition Number", 2},       {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 99 * 64 + 63}, {"SMP Partition 1 Length", 90 * 64},
                      {"SMP Partition 2 Start", 100 * 64}, {"SMP Partition 2 End", 1023 * 64 + 63},
                      {"SMP Partition 2 Length", 50 * 64}};
    ose_sim::debug_clear();
    BadBlockMgr* m = Build(id, Job{});
    ASSERT_NE(m, nullptr);
    PerDut bad(4);
    for (uint32_t b = 10; b < 21; ++b) bad[0].push_back(b);
    PowerUp(m, bad, 1024);
    EXPECT_EQ(host_.evtLog, std::vector<std::string>{"Not enough blocks in partition 0 on DUT4 \n"});
    EXPECT_EQ(ose_sim::debug_text(), "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    m->DeleteObj();
  }
}

}  // namespace
