// Errors as the host sees them: the scheme's own source file, the line of
// the check, the code and the text, for checks the schemes make in their
// own files and in the code a family shares.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "core/DeviceDefinition.h"
#include "fake_host.h"

namespace {

// Memory runs out at the n-th request of one size (0: never).
class ShortMemHost : public FakeHost {
 public:
  uint32_t failBytes = 0;
  int failAt = 0;
  void* MemAlloc(uint32_t bytes) override {
    if (bytes == failBytes && failAt > 0 && --failAt == 0) return nullptr;
    return FakeHost::MemAlloc(bytes);
  }
};

// The line that raises: the nearest line at or above the one holding `text`
// that names __LINE__ or BB_SOURCE (the line shared code raises with). 0
// when the text is not in the file.
uint16_t LineOf(const std::string& file, const std::string& text) {
  std::ifstream in(std::string(LM_SOURCE_DIR) + "/" + file);
  std::string line;
  uint16_t n = 0, raising = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.find("__LINE__") != std::string::npos || line.find("BB_SOURCE") != std::string::npos) raising = n;
    if (line.find(text) != std::string::npos) return raising;
  }
  return 0;
}

// "QMP Partition 1" on blocks 0..99 with 10 blocks of data, 2..16 unused.
std::map<std::string, uint32_t> QmpOnePartition() {
  std::map<std::string, uint32_t> s;
  for (int n = 1; n <= 16; ++n) {
    const std::string p = "QMP Partition " + std::to_string(n);
    s[p + " Start"] = n == 1 ? 0 : 0xFFFFFFFFu;
    s[p + " End"] = n == 1 ? 99 : 0xFFFFFFFFu;
    s[p + " Length"] = n == 1 ? 10 : 0;
    s[p + " Attribute"] = 0;
  }
  return s;
}

}  // namespace

TEST(ErrorSites, FileLineCodeAndTextOfOneErrorPerCase) {
  const struct {
    const char* what;
    uint32_t id;
    std::map<std::string, uint32_t> settings;
    uint32_t mainBytes, spareBytes;
    uint32_t width, pagesPerBlock;  // 0: 8 bits, the device's pages
    uint32_t failBytes;
    int failAt;
    uint32_t code;
    const char* msg;
    const char* file;      // the scheme's own file, as the host is told
    const char* lineText;  // marks the line there: the check's text, or BB_SOURCE for a shared check
  } kCases[] = {
      {"a partition table check of the scheme's own file", 0x42,
       {{"SMP Partition Number", 40}}, 2048, 64, 0, 0, 0, 0, 553,
       "SMP Partition Number: 40 partitions, at most 28 are supported", "bbm/schemes/mpf/BBMgr_Skip_Partition.cpp",
       "partitions, at most %u are supported"},
      {"the boot partition's end below its start", 0x78,
       {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 640}, {"SMP Partition 1 End", 63},
        {"SMP Partition 1 Length", 64}},
       2048, 64, 0, 0, 0, 0, 553, "SMP Partition 1 End: 0 is below the partition's start 10",
       "bbm/schemes/mpf/BBMgr_Skip_Partition_OMAP_boot.cpp", "is below the partition's start"},
      {"a check of the relocation-table family on behalf of BBM_Reserve_BBT", 0x11E, {}, 512, 16, 0, 0, 0, 0, 553,
       "Only Large page devices supportted by this BBM now", "bbm/schemes/bbt/BBMgr_Reserve_BBT.cpp",
       "BB_SOURCE"},
      {"Skip SNS without host memory for its page buffers", 0x10D,
       {{"SNS Partition 1 Start", 0x1000}, {"SNS Partition 1 Size", 0x20000}}, 2048, 64, 0, 0, 2112, 1, 545,
       "No enough memory for the SNS page buffers", "bbm/schemes/skip/BBMgr_Skip_SNS.cpp",
       "No enough memory for the SNS page buffers"},
      {"RBALGE14 without host memory for its blank page", 0x115, {}, 2048, 64, 0, 0, 2112, 5, 553,
       "No enough space for malloc m_PBankpage.", "bbm/schemes/rba/BBMgr_RBA_LGE14.cpp", "BB_SOURCE"},
      {"a setting the NFC frame reads for Generic MPF NFC_IMX_ECC & BBT", 0xAD, {}, 2048, 64, 0, 0, 0, 0, 553,
       "Missing parameter: QMP Partition 1 Start", "bbm/schemes/bbt/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp", "BB_SOURCE"},
      {"MPF - Davinci without host memory for its block maps", 0x11C, QmpOnePartition(), 2048, 64, 0, 0, 4096, 1, 553,
       "Malloc is not successful.", "bbm/schemes/mpf/BBMgr_MPF_DaVinci.cpp", "Malloc is not successful."},
      {"Samsung Windows CE style on blocks of one page", 0x10, {}, 1024, 32, 16, 1, 0, 0, 553, "Bad pBFFI",
       "bbm/schemes/rba/BBMgr_SamMS.cpp", "Bad pBFFI"},
      {"WSP NAND Training with a reserve that fills the device", 0x94,
       {{"Bad Block Table Size", kDevBlocks - 2}, {"Bit Mask Table Size", 128}}, 2048, 64, 0, 0, 0, 0, 553,
       "UBA start block is in RBA area.", "bbm/schemes/platform/BBMgr_MTK_WSP.cpp", "UBA start block is in RBA area."},
      {"Skip SG BBT MPF V2 without host memory for its block maps", 0x110, QmpOnePartition(), 2048, 64, 0, 0, 4096, 1, 545,
       "No engoht memory for m_dwBlockMap\n", "bbm/schemes/bbt/BBMgr_Skip_SG_BBT_MPF_V2.cpp",
       "No engoht memory for m_dwBlockMap"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ShortMemHost host;
    FakeHostScope scope(host);
    host.settings = c.settings;
    host.settings["Bad block handling type"] = c.id;
    for (int n = 2; n <= 8; ++n) {
      host.settings.emplace("SNS Partition " + std::to_string(n) + " Start", 0xFFFFFFFFu);
      host.settings.emplace("SNS Partition " + std::to_string(n) + " Size", 0);
    }
    host.failBytes = c.failBytes;
    host.failAt = c.failAt;
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = kDevBlocks;
    p.img_blocks = kDevBlocks;
    p.pages_per_blk = c.pagesPerBlock ? c.pagesPerBlock : kDevPagesPerBlock;
    p.blk_bad_max = 20;
    p.page_size = c.mainBytes;
    p.spare_size = c.spareBytes;
    p.flashapi_p = &host;
    p.dev_width = uint8_t(c.width ? c.width : 8);
    BadBlockMgr* m = nullptr;
    const HostError e = RaisedBy([&] {
      m = BadBlockMgr::Construct(&p, nullptr);
      m->Initialize();
    });
    if (m) m->DeleteObj();
    EXPECT_EQ(e.code, c.code);
    EXPECT_STREQ(e.msg, c.msg);
    EXPECT_STREQ(e.file, c.file);
    const uint16_t line = LineOf(c.file, c.lineText);
    EXPECT_NE(line, 0);
    EXPECT_EQ(e.line, line);
  }
}
