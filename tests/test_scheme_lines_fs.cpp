// The event-log and debug lines of one job of each member of the
// file-system and reserved-area families (Datalight FlashFX, Lexmark RBA,
// Samsung PocketMory, Voicemate2, ICERA, MTK_MTD_MP): the example job's
// settings on the programmer's built-in bad blocks, and a twist per line the
// example job does not reach.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ose_sim.h"
#include "scheme_unit.h"

namespace {

// The debug text is compared as one exact string, so where this line stands in a row's text also
// shows when the scheme runs the base Initialize: straight away in 3.0, after the reserve and
// serial number lines in 3.3.
const std::string kBase = "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n";
const std::string kBaseDtor = "BadBlockMgr: dtor\n";
using Lines = std::vector<std::string>;

// progsim's built-in bad blocks: socket 4 (DUT 0) 300, 1000, 1023; socket 2
// (DUT 2) 5; socket 1 (DUT 3) 17, 300.
const PerDut kBuiltInBad = {{300, 1000, 1023}, {}, {5}, {17, 300}};

// Gives one DUT `count` bad blocks in a row and leaves the other three lists empty: Range(1, 100,
// 23) marks 100 to 122 on index 1. `dut` indexes the vector unchecked, so it must be 0 to 3.
PerDut Range(int dut, uint32_t first, uint32_t count) {
  PerDut bad(4);
  for (uint32_t b = first; b < first + count; ++b) bad[dut].push_back(b);
  return bad;
}

std::map<std::string, uint32_t> ExampleSettings(uint32_t id) {
  char file[64];
  // The id is printed in lower-case hex without padding, so 0x4C opens 0x4c.settings; on a file
  // system that tells case apart the file name must match that.
  std::snprintf(file, sizeof file, "/examples/schemes/0x%x.settings", id);
  std::ifstream f(std::string(LM_SOURCE_DIR) + file);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // map. A file that cannot be opened fails the test, and the case carries on with no settings.
  EXPECT_TRUE(f.good()) << file;
  std::map<std::string, uint32_t> s;
  std::string line;
  while (std::getline(f, line)) {
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // Base 0 lets a value be decimal or 0x hex, and a leading zero makes it octal. The name is
    // everything before the '=', spaces included, and a name given twice keeps its last value.
    // Text that is no number makes stoul throw.
    s[line.substr(0, eq)] = uint32_t(std::stoul(line.substr(eq + 1), nullptr, 0));
  }
  return s;
}

// The rows fill these fields by position, so their order matters. `after` and `extra` have
// defaults and can be left off, but a row that needs `extra` alone still writes {} for `after`.
struct Case {
  const char* what;
  uint32_t id;
  Job job;
  // Indexed by DUT, not by socket number: index 0 is socket 4 and index 3 is socket 1.
  PerDut bad;
  Lines init;         // Initialize's event-log lines, after the registry's
  Lines power;        // the power-up's and what `after` adds
  std::string debug;  // construction to destruction
  // Runs between the power-up and the comparison with `power`, so event lines it causes belong in
  // `power` and its debug lines go before the destructor's in `debug`.
  std::function<void(BadBlockMgr*)> after = {};
  std::map<std::string, uint32_t> extra = {};  // settings over the example's
};

class FileSystemFamilyLines : public SchemeTest {
 protected:
  // Runs one row through the life of a manager: build, power-up, `after`, destruction. Each
  // stage's output is compared before the next adds to it. A failed ASSERT leaves this function
  // alone, so the caller's loop goes on to the next row.
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    // The whole map is replaced, so an `extra` setting of one row cannot leak into the next.
    host_.settings = ExampleSettings(c.id);
    for (const auto& kv : c.extra) host_.settings[kv.first] = kv.second;
    host_.evtLog.clear();
    ose_sim::debug_clear();
    BadBlockMgr* m = nullptr;
    // Raised hands back the host error of the build, with code 0 for none. A refusal is thus
    // reported with its message before `m` is used.
    const HostError e = Raised([&] { m = Build(c.id, c.job); });
    ASSERT_EQ(e.code, 0u) << e.msg;
    ASSERT_NE(m, nullptr);
    // The next two checks read evtLog[0] and begin() + 1, which need at least one line.
    ASSERT_FALSE(host_.evtLog.empty());
    // rfind with position 0 tries the start of the string alone, so this is a prefix test; the
    // rest of the registry's line is left open.
    EXPECT_EQ(host_.evtLog[0].rfind("Bad blocking scheme = ", 0), 0u) << host_.evtLog[0];
    EXPECT_EQ(Lines(host_.evtLog.begin() + 1, host_.evtLog.end()), c.init);
    PowerUp(m, c.bad, c.job.devBlocks);
    if (c.after) c.after(m);
    // `power` holds none of Initialize's lines, so this whole-log comparison relies on the log
    // starting afresh with the power-up.
    EXPECT_EQ(host_.evtLog, c.power);
    // Must come before the debug text is read, since the expected text ends with the destructors'
    // lines.
    m->DeleteObj();
    EXPECT_EQ(ose_sim::debug_text(), c.debug);
  }
  // Table pages 0 .. n - 1 read back blank on every socket.
  static void BlankReadBack(BadBlockMgr* m, int n) {
    std::vector<uint16_t> page(2112, 0xFFFF);  // one word a bus byte
    // The four sockets share one buffer, so they read back the same blank page.
    uint16_t* pages[4] = {page.data(), page.data(), page.data(), page.data()};
    m->BB_InitialHandleBBMark();
    for (int i = 0; i < n; ++i) m->BB_TableAnalyzeResult(i, pages);
  }
  // The physical numbers are dropped: the call is made for the lines it adds.
  static void Translate(BadBlockMgr* m, uint32_t logical) {
    uint32_t phys[4];
    m->BlockNumTranslate(logical, phys);
  }
};

TEST_F(FileSystemFamilyLines, FlashFxLinesOfOneJob) {
  // Destructors run from the derived class down to the base, so the base's line comes last. The
  // 4.1 rows put this text after their own Destruct() line.
  const std::string v3 = "BBMgrDatalight_v3: dtor\n" + kBaseDtor;
  const Lines rba = {"RBA area bad blocks - Skt:0 Index:0", "RBA area bad blocks - Skt:0 Index:17"};
  // A block is 2112 * 64 = 135168 bytes, so this is 1000 blocks of user data: the device's 1024
  // less 24.
  const Lines maxUser = {"Max user data size = 135168000 bytes"};
  // The first block cut off is the device size less m_blk_bad_max: 1024 - 0x18 (24) = 1000 here,
  // and 1024 - 0x14 (20) = 1004 in the Tera row, which therefore spells out its own first line.
  const Lines truncated = {
      "Please note the blocks from #1000 to #1023 of data file will be truncated as this is bad block reserved area!\n",
      "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"};
  // The base's line where the scheme runs the base Initialize.
  const std::string v33 = "m_blk_bad_max = 0x18 m_ReservedAreaBlocks = 0x1A\nSerial Number = 0x0\n" + kBase;
  const std::string v41 = "BBMgrDatalight_v41 construct\nBBMgrDatalight_v41 Initialize()\n" + kBase +
                          "BBMgrDatalight_v41 Destruct()\n";
  const std::string omap = "BBMgrDatalight_v41_OMAP construct\nBBMgrDatalight_v41_OMAP Initialize()\n" + kBase +
                           "BBMgrDatalight_v41_OMAP Destruct()\n";
  // The header lands in the second good block from the top. DUT 0 has 1023 bad and so uses 1021;
  // on the other three 1023 is good and 1022 takes it. With 1001 to 1023 bad, 1000 is the one good
  // block left from 1000 up, and the power-up reports the failure instead.
  const std::string header = "HEADER was programmed to phical block for [0~3]: #1021, #1022, #1022, #1022\n";
  // The header line is printed by the translation of block 1022, not by the power-up; the 3.3 rows
  // without this step expect no such line.
  auto header33 = [](BadBlockMgr* m) { Translate(m, 1022); };
  // The schemes number a DUT differently in their messages. Bad blocks on index 1 are told as DUT2
  // by 3.0, as dut1 by 3.3 and as DUT3, the socket number, by the X-Loader. Check the scheme's own
  // count before changing the index in a row.
  const Case cases[] = {
      {"3.0", 0x4C, Job{}, kBuiltInBad, maxUser, rba, kBase + v3},
      // The DUT is counted from 1 here.
      {"3.0, a socket past R - 2", 0x4C, Job{1024, 1024, 24}, Range(1, 100, 23), maxUser,
       {"Reserved block array too small, need:23 blocks on DUT2 \n"}, kBase + v3},
      // Its own walk names no bad reserved block.
      {"3.0 MarvelECC", 0x8E, Job{}, kBuiltInBad, maxUser, {}, kBase + "BBMgrDatalight_v3MVECC: dtor\n" + kBaseDtor},
      {"4.1", 0xD2, Job{}, kBuiltInBad,
       {maxUser[0], "Two copies of ECC result stored from #20 and #8 of spare area, 0 based.",
        "Block Status is stored at #7th byte of spare area, 0 based. will be updated"},
       rba,
       v41 + v3},
      {"4.1, hardware ECC", 0xD2, Job{}, {{}, {}, {}, {}},
       {maxUser[0], "HW ECC will be used for the header.",
        "Block Status is stored at #3th byte of spare area, 0 based. will be updated"},
       {},
       v41 + v3,
       {},
       {{"Hardware ECC", 1}}},
      {"4.1 OMAP", 0xD4, Job{}, kBuiltInBad, {maxUser[0], "OMAP ECC result store from #2 byte of spare area, 0 based.\n"},
       rba,
       omap + v3},
      {"4.1 OMAP, ECC position refused", 0xD4, Job{}, {{}, {}, {}, {}},
       {maxUser[0], "WARNNING! The value 70 of [ECC store from] is invalid, max #51 allowed\n",
        "OMAP ECC result store from #2 byte of spare area, 0 based.\n"},
       {},
       omap + v3,
       {},
       {{"ECC store from", 70}}},
      {"3.3", 0xCE, Job{}, kBuiltInBad, truncated, {}, v33 + header + "BBMgrDatalight_v33: dtor\n" + kBaseDtor,
       header33},
      {"3.3, an image shorter than the device", 0xCE, Job{1024, 600}, kBuiltInBad,
       {"WARNNING!!!!Only #600 blocks had been supported by the algo while this chips has #1024 blocks, Please note the "
        "block#598th within your data file have to be empty, otherwise this BBM CANNOT work properly!\n",
        truncated[0], truncated[1]},
       {}, v33 + "BBMgrDatalight_v33: dtor\n" + kBaseDtor},
      {"3.3, no header block left", 0xCE, Job{1024, 1024, 24}, Range(1, 1001, 23), truncated,
       {"FAILED to found m_HeaderPhyBlockNext at dut1"}, v33 + "BBMgrDatalight_v33: dtor\n" + kBaseDtor},
      {"3.3 BCM5892", 0xD0, Job{}, kBuiltInBad,
       {truncated[0], truncated[1], "ECC result store from #32 byte of spare area, 0 based.\n"}, {},
       "BBMgrDatalight_v33_BCM5892 construct\nBBMgrDatalight_v33_BCM5892 Initialize()\n" + v33 + header +
           "BBMgrDatalight_v33_BCM5892 Destruct()\nBBMgrDatalight_v33: dtor\n" + kBaseDtor,
       header33},
      // The position follows the serial number; the header in the top good block.
      {"Tera", 0x107, Job{}, kBuiltInBad,
       {"Please note the blocks from #1004 to #1023 of data file will be truncated as this is bad block reserved "
        "area!\n",
        truncated[1]},
       {},
       "m_blk_bad_max = 0x14 m_ReservedAreaBlocks = 0x16\nSerial Number = 0x0\nm_ECCStoreFrom_Byte = 8\n" + kBase +
           "HEADER was programmed to phical block for [0~3]: #1022, #1023, #1023, #1023\n" +
           "BBMgr_Datalight_FlashFX_Tera: dtor\n" + kBaseDtor,
       [](BadBlockMgr* m) { Translate(m, 1023); }},
      // The X-Loader variant: its windows, and no user-size line.
      {"TI X-Loader", 0x8D, Job{}, kBuiltInBad,
       {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
        "FFX ptn, start at blk #165\n"},
       {}, kBase + "BBMgr_TI_XL_FFX3: dtor\n" + kBaseDtor},
      {"TI X-Loader, image 1 short of padding", 0x8D, Job{}, Range(1, 1, 2), {
        "1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
        "FFX ptn, start at blk #165\n"},
       {"There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"},
       kBase + "BBMgr_TI_XL_FFX3: dtor\n" + kBaseDtor},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(FileSystemFamilyLines, HiffsLinesOfOneJob) {
  const std::string adi = "BBMgr_ADI_HiFFS::ctor\nBBMgr_ADI_HiFFS::Initialize\n" + kBase +
                          "1002 block of Map Blocks sets enabled for program\n"
                          "1003 block of Map Blocks sets enabled for program\n";
  // Printed four times for the built-in bad blocks, but three times in the row whose boot area
  // runs short on index 1.
  const std::string boot = "BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n";
  // The MTK_MTD_MP debug lines give in hex the map blocks its event line gives in decimal: 0x3EB
  // is 1003 and 0x3EA is 1002.
  const Case cases[] = {
      {"MTK_MTD_MP", 0xD6, Job{}, kBuiltInBad,
       {"The two sectors(#1003, #1002) of sector table are reserved as 'BBM map blocks' and there should be empty in "
        "your data file\n"},
       {},
       "BBMgr_TD_HIFFS: ctor\n" + kBase + "BBMgr_TD_HIFFS::Initialize()\n" +
           "m_Map_PhyBlk_1[dut 0 ~ 3] = 0x3EB, 0x3EB, 0x3EB, 0x3EB\n" +
           "m_Map_PhyBlk_2[dut 0 ~ 3] = 0x3EA, 0x3EA, 0x3EA, 0x3EA\n" + "BBMgr_TD_HIFFS: dtor\n" + kBaseDtor},
      // A replaced block, a map block and its page.
      {"ADI", 0xA3, Job{}, kBuiltInBad, {}, {},
       adi + boot + boot + boot + boot + "skt : 3 bad blk = 17, translated_block_nums = 1023\n" +
           "map blk = 1002, translated_block_nums = 1002\nmap blk = 1002, translated_block_nums = 1002\n"
           "map blk = 1002, translated_block_nums = 1002\nmap blk = 1002, translated_block_nums = 1002\n"
           "map blk = 1002, dwSequence = 0\n" +
           "BBMgr_ADI_HiFFS: dtor\n" + kBaseDtor,
       [this](BadBlockMgr* m) {
         // Block 17 is bad on DUT 3 alone, so a single replacement line is expected, with 1023 as
         // the substitute.
         Translate(m, 17);
         // A map block translates to itself and is told once per DUT, hence four equal lines.
         Translate(m, 1002);
         // One erased block of image data, in place before page 0 of the map block is asked for;
         // that page adds the dwSequence line.
         host_.image.assign(2112 * 64, 0xFF);
         PageData(m, 1002, 0, nullptr, 1002);
       }},
      {"ADI, boot area short", 0xA3, Job{}, {{}, {1, 2, 3, 4, 5}, {}, {}}, {},
       {"There are too many bad blocks in boot partition on the device need:4 blocks of padding on DUT3 \n"},
       adi + boot + boot + boot + "BBMgr_ADI_HiFFS: dtor\n" + kBaseDtor},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(FileSystemFamilyLines, LexmarkLinesOfOneJob) {
  // These values come from the example's settings. The last row overrides all three settings, so
  // it expects 40, 5 and 10 in the same two sentences.
  const Lines init = {"Only #-1 error-bits allowed at maximum per block\n",
                      "#0 Block(s) from #0 DO NOT allow error-bits\n"};
  const std::string debug = "BBMgrLexmarkRBA: ctor\n" + kBase + "BBMgrLexmarkRBA: dtor\n" + kBaseDtor;
  // The second row has 21 bad blocks, one more than the 20 allowed. Its index 2 is socket 2, so
  // the DUT2 in the message fits either way of counting.
  const Case cases[] = {
      // A blank table page read back adds no line.
      {"example", 0xDE, Job{}, kBuiltInBad, init, {}, debug, [](BadBlockMgr* m) { BlankReadBack(m, 1); }},
      {"more bad blocks than reserved", 0xDE, Job{1024, 1024, 30}, Range(2, 100, 21), init,
       {"Found too many bad blocks: 21, on DUT2, max allowed is 20 \n"}, debug},
      {"error-bit settings", 0xDE, Job{}, {{}, {}, {}, {}},
       {"Only #40 error-bits allowed at maximum per block\n", "#5 Block(s) from #10 DO NOT allow error-bits\n"}, {},
       debug, {},
       {{"Max Error Bits Per Block", 40}, {"No Error Bits Area: Start Block", 10}, {"No Error Bits Area: Num Blocks", 5}}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(FileSystemFamilyLines, PocketMoryLinesOfOneJob) {
  std::string debug =
      "BBMgr_SAMSUNG_Pocketmory: ctor\nBBMgr_SAMSUNG_Pocketmory: Initialize\n" + kBase + "m_dwTotBankNum = 1\n";
  const uint32_t pads[7] = {1, 0, 3, 0, 0, 7, 0};  // area 1 .. 7 of the example
  // The lines come from the highest area down, and the printed index is one below the area number:
  // area 6 gives m_dwPad[5] = 7.
  for (int k = 7; k >= 1; --k)
    debug += "dwBankCnt = 0, dwStart = 0, m_dwPad[" + std::to_string(k - 1) + "] = " + std::to_string(pads[k - 1]) + "\n";
  debug += "BBMgr_SAMSUNG_Pocketmory: dtor\n" + kBaseDtor;
  const Case cases[] = {
      {"example", 0x6F, Job{}, kBuiltInBad, {}, {}, debug},
      // The base names block 0, the scheme the bank's system block.
      {"block 0 bad", 0x6F, Job{}, {{}, {0}, {}, {}}, {}, {"Block 0 is bad on Skt3", "System block is bad, 0 bad block in socket 3 \n"},
       debug},
      // The TOC window 2 .. 5 tolerates three; the reserve 508 .. 547 39.
      {"TOC and reserve short", 0x6F, Job{1024, 1024, 60}, [] {
         // Forty bad blocks outside both windows need one more replacement than the 39 the reserve
         // can give. The four added next fill the whole TOC window, one past its limit, so both
         // messages appear in one power-up.
         PerDut bad = Range(0, 100, 40);
         for (uint32_t b : {2u, 3u, 4u, 5u}) bad[0].push_back(b);
         return bad;
       }(),
       {}, {"Not enough blocks in TOC on DUT4 \n", "Not enough blocks in VFS reserved area on DUT4 \n"}, debug},
  };
  for (const Case& c : cases) Check(c);

  // Four banks of 64 image blocks: the pads of each bank, and the reserve
  // shortage told once per bank.
  std::map<std::string, uint32_t> banks;
  // Element 0 is filler, so that the index is the area number. The areas cover blocks 1 to 63 of a
  // bank without a gap. For areas 2 to 6 the pad equals what the area before leaves unused: area 2
  // spans 2 to 4 with length 1, so area 3 has pad 2. Area 7 has pad 0 although area 6 leaves eight
  // blocks.
  const uint32_t st[8] = {0, 1, 2, 5, 11, 30, 34, 42}, en[8] = {0, 1, 4, 10, 29, 33, 41, 63},
                 len[8] = {0, 1, 1, 6, 18, 1, 0, 22}, pad4[8] = {0, 1, 0, 2, 0, 1, 3, 0};
  for (int k = 1; k <= 7; ++k) {
    // The key must match the settings file's spelling, with the area counted from 1, as in
    // "PocketMory 3 Start"; Check then replaces the example's value.
    const std::string n = "PocketMory " + std::to_string(k) + " ";
    banks[n + "Start"] = st[k];
    banks[n + "End"] = en[k];
    banks[n + "Length"] = len[k];
    banks[n + "Option"] = k == 1 ? 0x11010000u : 0;
  }
  std::string debug4 =
      "BBMgr_SAMSUNG_Pocketmory: ctor\nBBMgr_SAMSUNG_Pocketmory: Initialize\n" + kBase + "m_dwTotBankNum = 4\n";
  // Areas run downwards on the outside and banks upwards on the inside, and the string must follow
  // that nesting. A bank starts at 64 times its number, so bank 2 shows dwStart = 128.
  for (int k = 7; k >= 1; --k)
    for (int j = 0; j < 4; ++j)
      debug4 += "dwBankCnt = " + std::to_string(j) + ", dwStart = " + std::to_string(64 * j) + ", m_dwPad[" +
                std::to_string(k - 1) + "] = " + std::to_string(pad4[k]) + "\n";
  debug4 += "BBMgr_SAMSUNG_Pocketmory: dtor\n" + kBaseDtor;
  const Lines shortage(4, "Not enough blocks in VFS reserved area on DUT1 \n");
  // The 256 image blocks make four banks of 64. The bad blocks 11 to 18 all lie in the first bank,
  // yet the shortage is expected four times. The {} stands for `after`, so that `banks` lands in
  // `extra`.
  Check({"four banks, reserve short", 0x6F, Job{1024, 256}, Range(3, 11, 8), {}, shortage, debug4, {}, banks});
}

TEST_F(FileSystemFamilyLines, VoicemateLinesOfOneJob) {
  // Set once ahead of the loop, as Check itself resets the settings and the logs but not this
  // buffer.
  host_.workSpace.assign(140 * 2112 * 64, 0xFF);  // 0x41 with four languages
  // Logical 100 shares its held block with a lower one (192 in 0x33, 128 in
  // 0x41): a blank page there is not told.
  auto sharedBlank = [this](BadBlockMgr* m) {
    // All 0xFF is what makes the page count as blank; the last row feeds the same block with 0x5A
    // and expects a message per socket.
    host_.image.assign(2112 * 64, 0xFF);
    PageData(m, 100, 0, nullptr, 100);
  };
  const Case cases[] = {
      {"0x33", 0x33, Job{2048, 2048}, kBuiltInBad, {}, {},
       kBase + "BBMgr_Voicemate2: dtor\nBBMgr_Skip: dtor\n" + kBaseDtor, sharedBlank},
      {"0x41", 0x41, Job{2048, 2048}, kBuiltInBad, {}, {},
       kBase + "BBMgr_Voicemate2_1: dtor\nBBMgr_Skip: dtor\n" + kBaseDtor, sharedBlank},
      // Image data there is left out, and told once per socket.
      {"0x33, data on a shared block", 0x33, Job{2048, 2048}, kBuiltInBad, {},
       {"Voicemate2: Skt4: logical block 100 shares bad or used block 192: not programmed",
        "Voicemate2: Skt3: logical block 100 shares bad or used block 192: not programmed",
        "Voicemate2: Skt2: logical block 100 shares bad or used block 192: not programmed",
        "Voicemate2: Skt1: logical block 100 shares bad or used block 192: not programmed"},
       kBase + "BBMgr_Voicemate2: dtor\nBBMgr_Skip: dtor\n" + kBaseDtor,
       [this](BadBlockMgr* m) {
         host_.image.assign(2112 * 64, 0x5A);
         // Two pages of the same block are fed on purpose: with one page, a message repeated for
         // each page would go unnoticed.
         for (uint32_t page : {0u, 1u}) PageData(m, 100, page, nullptr, 100);
       }},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(FileSystemFamilyLines, IceraLinesOfOneJob) {
  // `cls` goes wherever the class prints its name, and `readBack` is the text of the table
  // analysis, placed between the partition line and the destructors. It is empty where the
  // analysis adds no debug line.
  auto debug = [](const std::string& cls, const std::string& readBack) {
    // The numbers hang together: 2048 + 64 = 2112 bytes a page, and the file system's start 16,
    // its 988 data blocks and 20 spare ones add up to the device's 1024 blocks.
    return cls + "::Initialize ()\n" +
           "m_mainarea_sz_bytes = #2048, m_spare_sz_bytes = #64, m_page_sz_bytes = #2112\n" + kBase + cls + ":\n" +
           "m_dwNumHeaderCpy = #4, m_dwMaxBBallowedWithinHeaderArea = #0\n" +
           "m_dwBootCodeBlocks = #1, m_dwBootCodeCopies = #4, m_dwImageFSStartBlock = #16\n" +
           "FS partition[#0], start blok = #16, used data blocks = #988, bb max = #20\n" + readBack + cls + ": dtor\n" +
           kBaseDtor;
  };
  // Blank bitmap pages: the first mismatch is told, the 16-bit code's with
  // its chunk.
  auto blank = [](BadBlockMgr* m) { BlankReadBack(m, 4); };
  // One line although four pages are analysed, since the first mismatch alone is told.
  const Lines mismatch = {"BB_TableAnalyzeResult ECC mismatch!\n"};
  // In the first row the code is read at byte 2056, which is byte 8 of the spare area after 2048
  // main bytes. The blank page gives 0xFFFF there against a computed 0x0, hence the mismatch. The
  // last row needs just one bad block, as the header area allows none.
  const Case cases[] = {
      {"ICERA", 0x98, Job{}, kBuiltInBad, {}, mismatch,
       debug("BBMgr_ICERA", "BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #0\n"
                            "dut#0 ecc mismatch while  fragment = 0x0, ecclocation = #2056 offset = #0\n"
                            "ecc = 0xFFFF, realecc = 0x0\n"),
       blank},
      {"ICERA 4bit ECC", 0xF0, Job{}, kBuiltInBad, {}, mismatch, debug("BBMgr_ICERA_4bitECC", ""), blank},
      {"ICERA, a bad header block", 0x98, Job{}, {{}, {1}, {}, {}}, {},
       {"There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"},
       debug("BBMgr_ICERA", "")},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
