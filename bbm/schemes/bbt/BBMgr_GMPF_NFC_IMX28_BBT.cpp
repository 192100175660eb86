// "Generic MPF NFC IMX28 BBT": i.MX28 boards booting from NAND. Blocks 0 ..
// "iMX FCB Copies" - 1 hold the FCB copies (checked, programmed as the image
// has them), the blocks after them up to "iMX FW Starting Block #" - 1 the
// DBBT copies, built per socket from the image's DBBT page and the socket's
// bad blocks with the controller's BCH-8 code; boot-area copies stay at
// their blocks and a socket gets nothing for the ones on its bad blocks.
// Optionally page 0 of "ChipID-Sector" carries a 32-byte chip-ID signature.
// At power-up DBBT copies read back tell reprogrammed devices from fresh.
// The partitions, their checks, the maps and the mark array are the
// multi-partition NFC frame's; no table sits in the last blocks, and the
// host's selection of blocks stands.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/Imx28Bch8.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kDbbtReadPages = 25;
constexpr uint32_t kSigBytes = 32;
constexpr uint32_t kReadFirstBlock = 4;
constexpr uint8_t kDbbt[4] = {'D', 'B', 'B', 'T'};
// List entries sit in the chunks' data from data byte 8 (page byte 18) on;
// page byte 2048 (data byte 1999) stays 0xFF: 497 entries.
constexpr uint32_t kListFirst = 8;
constexpr uint32_t kListRoom = 497;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Page offset of list entry k: its data byte in the chunk layout.
uint32_t EntryAt(uint32_t k) {
  const uint32_t q = kListFirst + 4 * k;
  return Imx28Bch8::kMeta + (q / Imx28Bch8::kChunk) * Imx28Bch8::kStride + q % Imx28Bch8::kChunk;
}
}  // namespace

class BBMgr_GMPF_NFC_IMX28_BBT : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_GMPF_NFC_IMX28_BBT() override {
    dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT: dtor\n");
    for (uint8_t** set : {m_dbbt_page_buf, m_dbbt_list_buf})
      for (int s = 0; s < kDuts; ++s)
        if (set[s]) m_flashapi_p->MemFree(set[s]);
    if (m_dbbt_template) m_flashapi_p->MemFree(m_dbbt_template);
    // What the code's set-up left to release: its bit and parity tables
    // (1, 4, 0x20), and 0x40 always.
    Log("IMX28 dtor %x", m_bch_ready ? 0x65u : 0x40u);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_NFC_IMX28_BBT>(p); }

  void Initialize() override {
    ReadSettings();
    GmpfNfcFrame::Initialize();
    // Read and kept; nothing depends on it.
    m_bbt_enabled = 0;
    m_flashapi_p->SFValueGet("BBT Enabled", &m_bbt_enabled);
    // The DBBT's self-check expects the fourth chunk to end at the first
    // spare byte: 2048 + 64 pages only.
    if (m_page_sz_bytes != kPageBytes)
      BBRaise(553, __LINE__, kFile, "Page size %u + %u is not supported.", m_mainarea_sz_bytes, m_spare_sz_bytes);
    // The tables come in one allocation: the first of the texts names it.
    if (!m_bch.Init()) BBRaise(553, __LINE__, kFile, "Malloc for index_of is not successful.");
    m_bch_ready = true;
    for (uint8_t** set : {m_page_buf, m_dbbt_page_buf, m_dbbt_list_buf})
      for (int s = 0; s < kDuts; ++s) set[s] = Alloc(set[s], m_page_sz_bytes);
    m_dbbt_template = Alloc(m_dbbt_template, m_page_sz_bytes);
    std::memset(m_dbbt_template, 0, m_page_sz_bytes);
    CheckBootArea();
    if (m_dbbt_create) LoadTemplate();
    m_bb_scan = Alloc(m_bb_scan, m_dev_blocks);
    m_dbbt_last_block = m_dbbt_last_part && IsPartitionUsed(m_dbbt_last_part - 1) ? m_part_end[m_dbbt_last_part - 1] : 0;
    if (m_chipid_prog) {
      m_flashapi_p->BlockEnableSet(1, m_chipid_block, 1);
      Log("iMX28 - Enabled CHIP_ID Block: %u", m_chipid_block);
    }
    m_flashapi_p->BlockEnableCommit();
  }

  int BBMDisturbBlankCheck() override { return 1; }

  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (block >= m_dev_blocks || page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
    GmpfNfcFrame::PageDataGet(block, page, mode, data, info);
    if (block < m_fw_start_block) {
      if (block == 0 && page == 0 && data[0]) CheckFcb(data[0]);
      if (block >= m_fcb_copies && m_dbbt_create && (page == 0 || page == 4)) {
        mode = DATA_MODE_PER_DUT;
        for (int s = 0; s < kDuts; ++s) data[s] = page == 0 ? m_dbbt_page_buf[s] : m_dbbt_list_buf[s];
      }
      // A copy on a socket's bad block: nothing for that socket.
      for (int s = 0; s < kDuts; ++s) {
        if (!BlockListed(s, block)) continue;
        LeaveOut(mode, data, s);
        if (m_debug_level && page == 0)
          Log("PageDataGet-Device bad block igored DUT %x block: %x", SocketNumChange(uint32_t(s) + 1), block);
      }
      Unplaced(block, page, mode, data);
      return;
    }
    if (block == m_chipid_block && page == 0 && m_programming && m_chipid_prog && data[0]) ChipIdPage(block, mode, data);
    Unplaced(block, page, mode, data);
  }

  // The boot area holds copies: one on a socket's bad block is left out there.
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    return block < m_fw_start_block && BlockListed(dut, block) ? "boot-area copy on a bad block left out" : nullptr;
  }

  int BadBlocksReadNotify() override {
    m_programming = false;
    m_once = 0;
    for (bool& r : m_short_reported) r = false;
    int r = GmpfNfcFrame::BadBlocksReadNotify();
    if (r != 0) return r;
    if (m_dbbt_create) {
      const uint32_t began = ose::clock_us();
      for (int s = 0; s < kDuts; ++s) CreateDbbt(s);
      dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() took %04d ms\n", int((ose::clock_us() - began) / 1000));
    }
    if (m_debug_level > 1) PrintListings();
    if (m_host_stop) r = 1;
    m_host_stop = false;
    return r;
  }

  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override {
    m_dbbt_found = -1;
    m_host_stop = false;
    for (int s = 0; s < kDuts; ++s) {
      m_dbbt_count[s] = 0;
      m_dbbt_header[s] = false;
      m_dbbt_listed[s] = false;
    }
    if (m_bb_scan) std::memset(m_bb_scan, 0, m_dev_blocks);
    return 1;
  }
  int BB_TableGetNumPages() override { return int(kDbbtReadPages); }
  // Pages 0..4 of blocks 4, 5, ...: index i is page i mod 5 of block 4 + i div 5.
  int BB_TableQueryPage(int index, int& block, int& page) override {
    if (index < 0 || uint32_t(index) >= kDbbtReadPages) return 0;
    block = int(kReadFirstBlock + uint32_t(index) / 5);
    page = index % 5;
    if (uint32_t(block) >= m_dev_blocks) return 0;
    if (m_debug_level > 2) Log("TableQuery  pI, bchkI, pchkI  %d %d %d", index, block, page);
    return 1;
  }
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
  int BB_GetBadBlockInfo(uint8_t* scan) override;

 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }
  void CheckPartition(int s, uint32_t i) override;
  void MapPartition(int s, uint32_t i) override;

 private:
  static Member Make() {
    Member m = NoTableRow(BB_SOURCE);
    m.listings = false;
    m.hostSelects = true;
    m.partitionDetail = true;
    return m;
  }
  void ReadSettings();
  void CheckBootArea();
  void LoadTemplate();
  void CheckFcb(const uint8_t* page);
  // The complemented sum of page[start .. start + count - 1], with its
  // debug lines.
  uint32_t CheckSum32(const uint8_t* page, uint32_t start, uint32_t count);
  void ChipIdPage(uint32_t block, DATA_MODE_E& mode, uint8_t** data);
  void CreateDbbt(int s);
  void Unplaced(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data);
  // Socket s gets no data for the page.
  static void LeaveOut(DATA_MODE_E& mode, uint8_t** data, int s) {
    if (mode == DATA_MODE_COMMON)
      for (int k = 1; k < kDuts; ++k) data[k] = data[0];
    mode = DATA_MODE_PER_DUT;
    data[s] = nullptr;
  }
  bool Fixed(uint32_t i) const { return i == 0 || (i == 1 && m_dbbt_create); }
  uint8_t* Alloc(uint8_t* have, uint32_t bytes) {
    if (have) return have;
    auto* p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
    if (!p) BBRaise(553, __LINE__, kFile, "Malloc is not successful.");
    return p;
  }
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char line[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_flashapi_p->EvtLogWrite(line);
  }
  void Code(uint8_t* page) {
    m_bch.Page(page, m_page_sz_bytes);
    if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
  }

  Imx28Bch8 m_bch;
  bool m_bch_ready = false;
  uint32_t m_fw_start_block = 8;
  uint32_t m_dbbt_create = 0;
  uint32_t m_fcb_copies = 4;
  uint32_t m_dbbt_copies = 4;
  uint32_t m_dbbt_last_part = 0;
  uint32_t m_dbbt_last_block = 0;
  uint32_t m_chipid_prog = 0;
  uint32_t m_chipid_block = 4096;
  uint8_t m_chipid_sig[kSigBytes] = {};
  uint8_t* m_dbbt_template = nullptr;
  uint8_t* m_dbbt_page_buf[kDuts] = {};
  uint8_t* m_dbbt_list_buf[kDuts] = {};
  uint32_t m_dbbt_count[kDuts] = {};
  bool m_dbbt_header[kDuts] = {};
  bool m_dbbt_listed[kDuts] = {};
  bool m_short_reported[kDuts] = {};
  int32_t m_dbbt_found = -1;
  bool m_programming = false;  // the image's FCB checked in this power-up cycle
  uint32_t m_once = 0;
};

void BBMgr_GMPF_NFC_IMX28_BBT::ReadSettings() {
  struct {
    const char* name;
    uint32_t* value;
    uint32_t def;
  } const opts[] = {
      {"Debug Messages in Eventlog", &m_debug_level, 1},
      {"iMX FW Starting Block #", &m_fw_start_block, 8},
      {"iMX DBBT Create?", &m_dbbt_create, 0},
      {"iMX FCB Copies", &m_fcb_copies, 4},
      {"iMX DBBT Copies (if enabled)", &m_dbbt_copies, 4},
      {"iMX DBBT last partition included in DBBT", &m_dbbt_last_part, 0},
      {"ChipID-Programming", &m_chipid_prog, 0},
      {"ChipID-Sector", &m_chipid_block, 4096},
  };
  for (const auto& o : opts) {
    *o.value = o.def;
    m_flashapi_p->SFValueGet(o.name, o.value);
  }
  std::memset(m_chipid_sig, 0xFF, sizeof m_chipid_sig);
  void* sig = nullptr;
  if (m_flashapi_p->SFDataGet("SIGNATURE", &sig) && sig) {
    const auto* d = static_cast<const uint8_t*>(sig);
    if (d[0] != 0xFF)
      Log("BBMgr_CHIP_ID Signature found blk#: %u  %x %x %x...%x", m_chipid_block, d[0], d[1], d[2], d[30]);
    std::memcpy(m_chipid_sig, d, kSigBytes);
    m_flashapi_p->MemFree(sig);
    if (m_chipid_prog) m_chipid_prog = 2;
  }
  Log("BBMgr_IMX28_BBT built on %s %s - FW Blk:%u FCB:%x DBBT:%x %x %u %u dbg:%u", "Nov 19 2014", "16:49:06",
      m_fw_start_block, m_fcb_copies, m_dbbt_copies, m_dbbt_create, m_chipid_prog, m_chipid_block, m_debug_level);
}

// The boot area and the chip-ID block inside the device; the last
// partition of the DBBT one of the 16.
void BBMgr_GMPF_NFC_IMX28_BBT::CheckBootArea() {
  if (m_fcb_copies == 0 || m_fcb_copies > m_fw_start_block || m_fw_start_block > m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "Boot area: FCB copies %u and firmware start %u do not fit the device.", m_fcb_copies,
            m_fw_start_block);
  if (m_dbbt_last_part > kParts)
    BBRaise(553, __LINE__, kFile, "iMX DBBT last partition included in DBBT: %u is not a partition (1..16).",
            m_dbbt_last_part);
  if (m_chipid_prog && m_chipid_block >= m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "ChipID-Sector: block %u lies beyond the device's %u blocks.", m_chipid_block,
            m_dev_blocks);
  if (m_chipid_prog && m_chipid_block < m_fw_start_block)
    BBRaise(553, __LINE__, kFile, "ChipID-Sector: block %u lies in the boot area.", m_chipid_block);
  // The boot-area partitions keep their blocks: beyond the boot area a bad
  // block would get image data.
  for (uint32_t i = 0; i < 2; ++i)
    if (Fixed(i) && IsPartitionUsed(i) && m_part_end[i] >= m_fw_start_block)
      BBRaise(553, __LINE__, kFile, "Partition %u (blocks %u..%u) reaches past the boot area (firmware from %u).", i + 1,
              m_part_start[i], m_part_end[i], m_fw_start_block);
}

void BBMgr_GMPF_NFC_IMX28_BBT::LoadTemplate() {
  const uint64_t offset = uint64_t(m_fcb_copies) * m_pages_per_blk * m_page_sz_bytes;
  dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::Initialize: loading %d bytes from offset %08X\n", int(m_page_sz_bytes),
            unsigned(offset));
  void* buf = m_dbbt_template;
  if (offset > 0xFFFFFFFFu || m_flashapi_p->ImageDataRead(uint32_t(offset), &buf, m_page_sz_bytes) < m_page_sz_bytes)
    BBRaise(553, __LINE__, kFile, "ImageBufGet failed");
  if (buf != m_dbbt_template) std::memcpy(m_dbbt_template, buf, m_page_sz_bytes);
  if (std::memcmp(m_dbbt_template + 14, kDbbt, 4) != 0) BBRaise(553, __LINE__, kFile, "Image: DBBT signature incorrect");
}

void BBMgr_GMPF_NFC_IMX28_BBT::CheckPartition(int s, uint32_t i) {
  // The boot-area partitions keep their blocks: one good block serves.
  if (i < 2) {
    if (m_part_bad_cnt[s][i] >= m_part_size[i])
      Fail(s, 0, 1, "Not enough good blocks in partition %d on DUT%d \n", int(i), int(SocketNumChange(uint32_t(s) + 1)));
    return;
  }
  GmpfNfcFrame::CheckPartition(s, i);
}

void BBMgr_GMPF_NFC_IMX28_BBT::MapPartition(int s, uint32_t i) {
  if (!Fixed(i)) {
    GmpfNfcFrame::MapPartition(s, i);
    return;
  }
  // The copies stay on their blocks, bad or not.
  const uint32_t end = m_part_end[i];
  for (uint32_t l = m_part_start[i]; l <= end; ++l)
    if (m_debug_level && BlockListed(s, l))
      Log("BB found & ignored for Skt: %u P: %u i:%u LogB:%5u Map2:%5u EndP:%5u", SocketNumChange(uint32_t(s) + 1), i,
          ListedInRange(s, 0, l), l, l, end);
}

// A block of a partition's top that finds no good block before its End on a
// socket (the frame leaves it on its own number, which the block below
// takes): that socket gets nothing. An erased image page is no loss; one
// with data fails the socket, once a power-up, with the shortage line.
void BBMgr_GMPF_NFC_IMX28_BBT::Unplaced(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data) {
  for (uint32_t i = 0; i < kParts; ++i) {
    if (!IsPartitionUsed(i) || block < m_part_start[i] || block > m_part_end[i] || Fixed(i)) continue;
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = 0; s < kDuts; ++s) {
      if (uint64_t(block) + m_part_bad_cnt[s][i] <= m_part_end[i]) continue;
      const uint8_t* d = mode == DATA_MODE_COMMON ? data[0] : data[s];
      bool blank = true;
      for (uint32_t k = 0; d && k < m_page_sz_bytes && blank; ++k) blank = d[k] == 0xFF;
      LeaveOut(mode, data, s);
      if (blank || !(active & (1u << s)) || m_short_reported[s]) continue;
      m_short_reported[s] = true;
      char line[96];
      std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", int(i),
                    int(SocketNumChange(uint32_t(s) + 1)));
      m_flashapi_p->EvtLogWrite(line);
      // The page's address as the core reports a program failure.
      m_flashapi_p->SocketFailReport(AlgorithmTypes::PROGRAM, uint8_t(1u << s), block << 12 | (page & 0xFFF), 1);
    }
    return;
  }
}

// Checksum and byte code of the image's FCB; the page goes out unchanged.
void BBMgr_GMPF_NFC_IMX28_BBT::CheckFcb(const uint8_t* page) {
  const uint32_t sum = CheckSum32(page, 16, 508);
  const uint32_t stored = Le32(page + 12);
  if (sum != stored) {
    Log("FCB  Blk:0 P:0 S:%x ChkSum32: image %08X, computed %08X: the image's FCB does not match; programmed as it is.",
        m_page_sz_bytes, stored, sum);
    return;
  }
  m_programming = true;
  Log("FCB  Blk:0 P:0 S:%x ChkSum32: %X%X%X%X recalculated & matched image.", m_page_sz_bytes, page[12], page[13],
      page[14], page[15]);
  for (uint32_t i = 0; i < 512; ++i) {
    const uint8_t p = imx28::FcbParity(page[12 + i]);
    if (p != page[524 + i]) {
      Log("FCB  Blk:0 P:0 S:%x ECC: %X <-> %X does not match image!", m_page_sz_bytes, page[524 + i], p);
      BBRaise(552, __LINE__, kFile, "FCB ECC error in Image!");
    }
  }
  Log("FCB  Blk:0 P:0 S:%x ECC-SED: recalculated & Verified with image.", m_page_sz_bytes);
}

uint32_t BBMgr_GMPF_NFC_IMX28_BBT::CheckSum32(const uint8_t* page, uint32_t start, uint32_t count) {
  const uint32_t sum = imx28::CheckSum(page + start, count);
  if (m_debug_level > 1)
    Log("CheckSum32 : %4x %2x %2x %2x %2x ", sum, sum & 0xFF, (sum >> 8) & 0xFF, (sum >> 16) & 0xFF, sum >> 24);
  if (m_debug_level > 2)
    for (uint32_t o = 0; o < count && start + o + 16 <= m_page_sz_bytes; o += 10) {
      uint8_t q[16];
      for (int k = 0; k < 16; ++k) q[k] = imx28::FcbParity(page[start + o + k]);
      Log("Partity : %4x %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x", 0, q[0], q[1], q[2], q[3],
          q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14], q[15]);
    }
  return sum;
}

void BBMgr_GMPF_NFC_IMX28_BBT::ChipIdPage(uint32_t block, DATA_MODE_E& mode, uint8_t** data) {
  Log("CHIP-ID - blk: %u %u %x %x %x", block, m_chipid_prog, m_chipid_sig[0], m_chipid_sig[1], m_once);
  const uint8_t* image = data[0];
  const uint16_t active = ActiveDUTMaskGet();
  mode = DATA_MODE_PER_DUT;
  for (int s = 0; s < kDuts; ++s) {
    uint8_t* b = m_page_buf[s];
    std::memcpy(b, image, m_page_sz_bytes);
    data[s] = b;
    if (!(active & (1u << s))) continue;
    if (!(m_chipid_sig[0] == 0xFF && m_chipid_sig[1] == 0xFF)) std::memcpy(b, m_chipid_sig, kSigBytes);
    bool any = false;
    for (uint32_t i = 0; i < kSigBytes; ++i) any |= b[i] != 0xFF;
    if (any) {
      Log("CHIP-ID - Blk:%u P:0 - Relocated to offset %d  %2X %2X %2X %2X", block, 10, b[0], b[1], b[2], b[3]);
      // Page: 0xFF x 10 (metadata), the signature at 10..41, the code of
      // every chunk.
      std::memmove(b + 10, b, kSigBytes);
      std::memset(b, 0xFF, 10);
      m_bch.Page(b, m_page_sz_bytes);
      ++m_once;
      const uint8_t* last = b + Imx28Bch8::kMeta + 3 * Imx28Bch8::kStride + Imx28Bch8::kChunk;
      Log("CID B:%u P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X %2X ",
          block, 0, b[10], b[11], b[12], b[13], b[14], b[15], b[16], b[17], b[18], b[19], b[20], b[21], last[0],
          last[1], last[2], last[3], last[4], last[5], last[6], last[7], last[8], last[9], last[10], last[11],
          last[12]);
    }
    if (m_dev_word_size == 2) BBMgr_SwapEndian(b, m_page_sz_bytes, nullptr, 16);
  }
}

// Header (page 0 of each copy): the image's DBBT page with the count c at
// 22..25 and c x 4 div 2048 + 1 at 26..29 (little-endian), the complemented
// sum of 14..521 at 10..13, then the code. List (page 4): 0x00, 0xFF x 9, 0
// at 10..13, c at 14..17, the bad blocks (32-bit little-endian) in the
// chunks' data from page byte 18, page byte 2048 0xFF, zeros elsewhere,
// then the code.
void BBMgr_GMPF_NFC_IMX28_BBT::CreateDbbt(int s) {
  uint32_t c = 0;
  for (uint32_t k = 0; k < m_bad_blk_listed[s]; ++k)
    if (!m_dbbt_last_block || m_bad_blk_list[s][k].block <= m_dbbt_last_block) ++c;
  if (c > kListRoom) {
    Fail(s, 0, 1, "DBBT of DUT%d: %u bad blocks, room for %u", int(SocketNumChange(uint32_t(s) + 1)), c, kListRoom);
    c = kListRoom;
  }
  uint8_t* h = m_dbbt_page_buf[s];
  std::memcpy(h, m_dbbt_template, m_page_sz_bytes);
  if (std::memcmp(h + 14, kDbbt, 4) != 0) BBRaise(552, __LINE__, kFile, "DBBT->ECC Signature error!");
  PutLe32(h + 22, c);
  PutLe32(h + 26, c * 4 / 2048 + 1);
  PutLe32(h + 10, CheckSum32(h, 14, 508));
  m_bch.Page(h, m_page_sz_bytes);
  const uint8_t* last = h + Imx28Bch8::kMeta + 3 * Imx28Bch8::kStride + Imx28Bch8::kChunk;
  if (m_once++ == 0)
    Log("DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0, h[10], h[11],
        h[12], h[13], last[0], last[1], last[2], last[3], last[4], last[5], last[6], last[7], last[8], last[9], last[10],
        last[11], last[12]);
  // The fourth chunk must be the one the target expects: zeros, 0xFF at
  // its byte 463 (the first spare byte).
  uint8_t want[Imx28Bch8::kChunk] = {};
  want[463] = 0xFF;
  uint8_t code[Imx28Bch8::kParity];
  m_bch.Chunk(want, false, code);
  for (uint32_t i : {0u, 1u, 2u, 10u, 11u, 12u})
    if (last[i] != code[i]) BBRaise(552, __LINE__, kFile, "DBBT->ECC Generation error!");
  if (m_dev_word_size == 2) BBMgr_SwapEndian(h, m_page_sz_bytes, nullptr, 16);

  uint8_t* l = m_dbbt_list_buf[s];
  std::memset(l, 0, m_page_sz_bytes);
  std::memset(l + 1, 0xFF, 9);
  PutLe32(l + 14, c);
  for (uint32_t k = 0, n = 0; k < m_bad_blk_listed[s] && n < c; ++k) {
    const uint32_t b = m_bad_blk_list[s][k].block;
    if (!m_dbbt_last_block || b <= m_dbbt_last_block) PutLe32(l + EntryAt(n++), b);
  }
  l[m_mainarea_sz_bytes] = 0xFF;
  Code(l);
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int index, uint16_t** pages) {
  if (index < 0 || uint32_t(index) >= kDbbtReadPages || !m_page_buf[0]) return 0;
  if (m_debug_level && index == 0)
    Log("Searching DBBT pageindex:#%d MaxBlk#:%u Psize:%X", index, kDbbtReadPages, m_page_size);
  if (m_debug_level > 2 && index < 10)
    Log("Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X", index, m_dev_blocks, m_page_size);
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = 0; s < kDuts; ++s) {
    if (!(active & (1u << s)) || !pages || !pages[s]) continue;
    uint8_t* p = m_page_buf[s];
    BBTable_Flexmemcpy(p, reinterpret_cast<uint8_t*>(pages[s]), m_page_size + m_spare_size, 0);
    BBMgr_SwapEndian(p, m_page_sz_bytes, nullptr, 0);
    const int skt = int(SocketNumChange(uint32_t(s) + 1));
    if (m_debug_level > 1)
      Log("Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x", skt, index, m_page_size, active, s,
          14, p[14], p[15], p[16], p[17]);
    if (!m_dbbt_header[s]) {
      // A header: "DBBT", its sum, a count the list can hold.
      const uint32_t c = Le32(p + 22);
      if (std::memcmp(p + 14, kDbbt, 4) != 0 || Le32(p + 10) != imx28::CheckSum(p + 14, 508) || c > kListRoom ||
          c > m_blk_bad_max)
        continue;
      m_dbbt_header[s] = true;
      m_dbbt_count[s] = c;
      m_dbbt_listed[s] = c == 0;
      ++m_dbbt_found;
      if (m_debug_level && index < 5)
        Log("DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x", skt, index, 22, c);
      continue;
    }
    const uint32_t c = m_dbbt_count[s];
    if (m_debug_level > 1 && !m_dbbt_listed[s])
      Log("Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x %x %x ", skt, index, c, p[4],
          p[5], p[6], p[7]);
    if (m_dbbt_listed[s] || p[0] != 0x00 || Le32(p + 14) != c) continue;
    m_dbbt_listed[s] = true;
    Log("DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", skt, index, c);
    for (uint32_t k = 0; k < c; ++k) {
      const uint32_t b = Le32(p + EntryAt(k));
      if (b < m_dev_blocks) m_bb_scan[b] |= uint8_t(1u << s);  // entries off the device are ignored
      if (m_debug_level > 1)
        Log("  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d", skt, k, c, b, p[EntryAt(k)]);
    }
  }
  return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(uint8_t* scan) {
  if (!scan || m_dbbt_found < 0 || !m_bb_scan) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int s = 0; s < kDuts; ++s) {
    if (!(active & (1u << s)) || (m_dbbt_header[s] && m_dbbt_listed[s])) continue;
    // No DBBT, or a header without its list: the device's bad blocks are
    // not known.
    char line[96];
    std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x",
                  SocketNumChange(uint32_t(s) + 1), 1u << s, unsigned(m_dbbt_found));
    m_flashapi_p->EvtLogWrite(line);
    if (m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0x4242, 1) == 0) m_host_stop = true;
  }
  std::memcpy(scan, m_bb_scan, m_dev_blocks);
  return 1;
}

BB_SCHEME_REGISTER("Generic MPF NFC IMX28 BBT", 0x119, BBMgr_GMPF_NFC_IMX28_BBT::Construct);
