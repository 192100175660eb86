// "Motorola NAND" (0xAE): bad data blocks replaced from a reserve from
// D - M - 5 upward; five table blocks on the top five good blocks: three
// copies of a two-bit bad-block table (the first the NFI block) and two of
// a 16-bit block-replacement map, each page with a Hamming code per sector
// and page 0 with its marker.
#include "bbm/schemes/rba/BBMgr_Motorola_NAND.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaFrame.h"
#include "core/FlashProgAPI.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kTables = 5;
constexpr uint32_t kEccAt = 40;
constexpr uint32_t kMarkEntries = 64;
}  // namespace

void ECC_Hamming_3BYTE(const uint8_t* s, uint8_t* ecc, uint8_t wordSize) {
  // x: the XOR of the addresses 16n + k of all set bits (bit k of word n),
  // t: their count's parity; the parity over "address bit k = 1" is bit k
  // of x, over "= 0" that XOR t. Little-endian words put bit k of word n at
  // byte address 8(2n + k / 8) + k % 8; big-endian ones swap each byte pair.
  const uint32_t a = EccSetBitAddresses(EccParity512(s, wordSize == 2 ? 1u : 0u));
  const uint32_t x = a & 0xFFF, t = a >> 12;
  const uint32_t lo = x & 0xFF, hi = x >> 8 & 0x0F;
  ecc[0] = static_cast<uint8_t>(t ? ~lo : lo);
  ecc[1] = static_cast<uint8_t>(lo);
  ecc[2] = static_cast<uint8_t>(hi << 4 | (t ? ~hi & 0x0F : hi));
}

class BBMgr_Motorola_NAND : public RbaFrame {
 public:
  static const char* const BBM1_MARKER;
  static const char* const BBM0_MARKER;
  static const char* const BBT1_MARKER;
  static const char* const BBT0_MARKER;
  static const char* const NFI_MARKER;

  explicit BBMgr_Motorola_NAND(BB_SCHEME_CTOR_PARAMS) : RbaFrame(BB_SCHEME_CTOR_ARGS) {
    m_marker_len = static_cast<uint16_t>(std::strlen(BBM1_MARKER));
    m_last_prog_blk = m_dev_blocks - m_blk_bad_max - 1;
  }
  ~BBMgr_Motorola_NAND() override {
    delete[] m_blank_page_p;
    delete[] m_out_page_p;
    for (int k = 0; k < kDuts; ++k) {
      delete[] m_bbt_tbl_p[k];
      delete[] m_bbm_tbl_p[k];
    }
    if (m_special_mark_p) m_flashapi_p->MemFree(m_special_mark_p);
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Motorola_NAND>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override {
    const uint32_t top = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < top ? m_img_blocks : top;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // The five table blocks, built from the scan alone: written at the first
  // pass whatever the host's window covers.
  uint32_t OwnLogicalBlockCount() override { return kTables; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override { return TableBase() + index; }
  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_mark_p; }

  virtual bool MapTableGenerate();                                             // 44
  virtual uint32_t FindReplacement(uint32_t block, uint16_t index, int dut);  // 45
  virtual void UPDATE_BBT(uint32_t block, uint8_t* table);                    // 46
  virtual void UPDATE_BBM(uint32_t block, uint8_t* map, uint32_t replacement);  // 47
  virtual void InsertTableMarker(uint32_t block, uint8_t* page);              // 48

 private:
  uint32_t TableBase() const { return m_img_blocks - m_blk_bad_max - kTables; }  // logical I - M - 5
  uint32_t ReserveStart() const { return m_dev_blocks - m_blk_bad_max - kTables; }
  bool TableBlock(uint32_t L) const { return L >= TableBase() && L - TableBase() < kTables; }
  void PutEcc(uint8_t* page) const;

  uint8_t* m_blank_page_p = nullptr;
  uint32_t m_bbt_pages = 0;
  uint32_t m_bbm_pages = 0;
  uint16_t m_marker_len = 0;
  uint32_t m_last_prog_blk = 0;
  uint8_t* m_bbt_tbl_p[kDuts] = {};
  uint8_t* m_bbm_tbl_p[kDuts] = {};
  uint16_t* m_special_mark_p = nullptr;
  uint8_t* m_out_page_p = nullptr;  // the table page handed out, per DUT
  bool m_dut_ok[kDuts] = {};
};

const char* const BBMgr_Motorola_NAND::BBM1_MARKER = "m1Bb";
const char* const BBMgr_Motorola_NAND::BBM0_MARKER = "bB0m";
const char* const BBMgr_Motorola_NAND::BBT1_MARKER = "t1Bb";
const char* const BBMgr_Motorola_NAND::BBT0_MARKER = "bB0t";
const char* const BBMgr_Motorola_NAND::NFI_MARKER = "fN0i";

void BBMgr_Motorola_NAND::Initialize() {
  BadBlockMgr::Initialize();
  const uint32_t D = m_dev_blocks, M = m_blk_bad_max, B = m_mainarea_sz_bytes, P = m_page_sz_bytes;
  if (m_dev_width != 8 && m_dev_width != 16) BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  if (!m_special_mark_p) {
    m_special_mark_p = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(2 * kMarkEntries));
    if (!m_special_mark_p) BBRaise(545, __LINE__, kFile, "No memory for the special bad block mark array");
    for (uint32_t i = 0; i < kMarkEntries; ++i) m_special_mark_p[i] = SBM_NONE;
    m_special_mark_p[kMarkEntries - 1] = SBM_END;
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    if (valid && offset >= kMarkEntries - 1)
      BBRaise(553, __LINE__, kFile, "\"Bad Block Marker Offset\" %u lies past the mark array's %u entries", offset,
              kMarkEntries - 1);
    uint16_t code = SBM_LOBYTE_ALL;
    if (m_dev_width == 16) code = !valid || masks == 0 ? SBM_WORD_ALL : masks == 1 ? SBM_LOBYTE_ALL : masks == 2 ? SBM_HIBYTE_ALL : SBM_WORD_ALL;
    const bool smallPage = m_page_size == (m_dev_width == 8 ? 512u : 256u);
    m_special_mark_p[0] = code;
    if (smallPage) m_special_mark_p[5] = code;
    if (valid) m_special_mark_p[offset] = code;
  }
  if (m_img_blocks > D) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (m_img_blocks < M + kTables + 1 || D < M + kTables + 1)
    BBRaise(553, __LINE__, kFile, "%u image blocks leave no room for the %u table blocks above a maximum of %u bad blocks",
            m_img_blocks, kTables, M);
  if (D > 8192) BBRaise(553, __LINE__, kFile, "BBM table is larger than one block");
  // The codes from spare byte 40 and the marker in the last four must not
  // meet; x16 writes its codes in sector pairs.
  const uint32_t sectors = B / 512;
  if (B == 0 || B % 512 || kEccAt + 3 * sectors + m_marker_len > m_spare_sz_bytes ||
      (m_dev_word_size == 2 && sectors % 2))
    BBRaise(552, __LINE__, kFile, "Table pages need whole 512-byte sectors (pairs on x16) and a spare area of %u bytes, %u + %u given",
            kEccAt + 3 * sectors + m_marker_len, B, m_spare_sz_bytes);
  m_bbt_pages = D / (4 * B) + (D % (4 * B) ? 1 : 0);
  m_bbm_pages = 2 * D / B;
  if (m_bbm_pages < 1024 && m_page_size > 512) ++m_bbm_pages;
  const uint32_t need = (2 * D + B - 1) / B;  // every block's entry
  if (m_bbm_pages < need) m_bbm_pages = need;
  if (m_bbm_pages > m_pages_per_blk || m_bbt_pages > m_pages_per_blk)
    BBRaise(552, __LINE__, kFile, "The tables need %u and %u pages, a block has %u", m_bbt_pages, m_bbm_pages,
            m_pages_per_blk);
  if (!m_blank_page_p) m_blank_page_p = new (std::nothrow) uint8_t[P];
  if (!m_blank_page_p) BBRaise(553, __LINE__, kFile, "Unable to allocate Blank Page memory");
  std::memset(m_blank_page_p, 0xFF, P);
  if (!m_out_page_p) m_out_page_p = new (std::nothrow) uint8_t[static_cast<size_t>(P) * kDuts];
  if (!m_out_page_p) BBRaise(553, __LINE__, kFile, "Unable to allocate Blank Page memory");
  for (int k = 0; k < kDuts; ++k) {
    if (!m_bbm_tbl_p[k]) m_bbm_tbl_p[k] = new (std::nothrow) uint8_t[static_cast<size_t>(m_bbm_pages) * P];
    if (!m_bbm_tbl_p[k]) BBRaise(553, __LINE__, kFile, "Unable to allocate BBM table memory");
    if (!m_bbt_tbl_p[k]) m_bbt_tbl_p[k] = new (std::nothrow) uint8_t[static_cast<size_t>(m_bbt_pages) * P];
    if (!m_bbt_tbl_p[k]) BBRaise(553, __LINE__, kFile, "Unable to allocate BBT table memory");
  }
}

int BBMgr_Motorola_NAND::BadBlocksReadNotify() {
  const int base = BadBlockMgr::BadBlocksReadNotify();
  if (!base) {
    const uint32_t D = m_dev_blocks, M = m_blk_bad_max;
    for (uint32_t b = TableBase(); b < TableBase() + kTables; ++b) m_flashapi_p->BlockEnableSet(1, b, 1);
    for (uint32_t b = D - M; b < D; ++b) {
      m_flashapi_p->BlockEnableSet(0, b, 1);
      m_flashapi_p->BlockEnableSet(1, b, 0);
    }
    // Logical blocks past the tables have no place of their own.
    for (uint32_t b = m_img_blocks - M; b < NumBlocksProgGet(); ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  }
  const bool refused = !base && MapTableGenerate();
  m_flashapi_p->BlockEnableCommit();
  return base || refused ? 1 : 0;
}

bool BBMgr_Motorola_NAND::MapTableGenerate() {
  const uint32_t D = m_dev_blocks, P = m_page_sz_bytes;
  if (D > 8192) BBRaise(553, __LINE__, kFile, "BBM table is larger than one block");
  bool refused = false;
  for (int k = 0; k < kDuts; ++k) {
    m_dut_ok[k] = false;
    std::memset(m_bbt_tbl_p[k], 0xFF, static_cast<size_t>(m_bbt_pages) * P);
    std::memset(m_bbm_tbl_p[k], 0xFF, static_cast<size_t>(m_bbm_pages) * P);
    // The fifth table block from the top bounds the replacements.
    const int64_t lowTable = GoodDown(k, D, ReserveStart(), kTables - 1);
    const char* fault = lowTable < ReserveStart() ? "no room for the five table blocks" : nullptr;
    uint16_t given = 0;
    for (uint32_t i = 0; i < m_bad_blk_listed[k] && !fault; ++i) {
      BB_LIST_ENTRY& e = m_bad_blk_list[k][i];
      UPDATE_BBT(e.block, m_bbt_tbl_p[k]);
      if (e.block + kTables + 1 > D - m_blk_bad_max) continue;  // above D - M - 6: no replacement
      const uint32_t r = FindReplacement(e.block, given++, k);
      if (static_cast<int64_t>(r) >= lowTable) {
        fault = "no good reserve block left for the replacements";
        break;
      }
      e.aux = r;
      UPDATE_BBM(e.block, m_bbm_tbl_p[k], r);
    }
    if (fault) {
      char text[112];
      std::snprintf(text, sizeof text, "Reserve area has %s on DUT%u\n", fault,
                    static_cast<unsigned>(SocketNumChange(k + 1)));
      if (SocketFail(k, text) == 0) refused = true;
      continue;
    }
    m_dut_ok[k] = true;
  }
  return refused;
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t /*block*/, uint16_t index, int dut) {
  return GoodUp(dut, ReserveStart(), m_dev_blocks, index);
}

void BBMgr_Motorola_NAND::UPDATE_BBT(uint32_t block, uint8_t* table) {
  // Two bits a block, 11 good, 00 bad, from bit 0: x8 byte n holds blocks
  // 4n .. 4n + 3; x16 word n holds 8n .. 8n + 7, high byte first.
  const uint32_t B = m_mainarea_sz_bytes, page = block / (4 * B), in = block % (4 * B);
  if (page >= m_bbt_pages) BBRaise(553, __LINE__, kFile, "Bad BBT table");
  uint8_t* p = table + static_cast<size_t>(page) * m_page_sz_bytes;
  uint32_t byte = in / 4, shift = 2 * (in % 4);
  if (m_dev_word_size == 2) {
    const uint32_t word = in / 8, j = in % 8;
    byte = 2 * word + (j < 4 ? 1 : 0);
    shift = 2 * (j % 4);
  }
  p[byte] = static_cast<uint8_t>(p[byte] & ~(3u << shift));
}

void BBMgr_Motorola_NAND::UPDATE_BBM(uint32_t block, uint8_t* map, uint32_t replacement) {
  // 16-bit entry of the block: x8 low byte first, x16 high byte first.
  const uint32_t B = m_mainarea_sz_bytes, per = B / 2;
  uint8_t* p = map + static_cast<size_t>(block / per) * m_page_sz_bytes + 2 * (block % per);
  Put16(p, replacement - ReserveStart(), m_dev_word_size == 2);
}

void BBMgr_Motorola_NAND::InsertTableMarker(uint32_t block, uint8_t* page) {
  static const char* const kMarkers[kTables] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};
  if (!TableBlock(block)) return;
  page[m_mainarea_sz_bytes + 1] = 0x00;
  std::memcpy(page + m_page_sz_bytes - m_marker_len, kMarkers[block - TableBase()], m_marker_len);
}

void BBMgr_Motorola_NAND::PutEcc(uint8_t* page) const {
  uint8_t* spare = page + m_mainarea_sz_bytes;
  const uint32_t sectors = m_mainarea_sz_bytes / 512;
  if (m_dev_word_size == 1) {
    for (uint32_t s = 0; s < sectors; ++s)
      ECC_Hamming_3BYTE(page + 512 * s, spare + kEccAt + 3 * s, 1);
    return;
  }
  // Pairs: a[1] a[0] b[0] a[2] b[2] b[1], so that the bus words, taken
  // high byte first, carry a[0] a[1] | a[2] b[0] | b[1] b[2].
  for (uint32_t s = 0; s < sectors; s += 2) {
    uint8_t a[3], b[3];
    ECC_Hamming_3BYTE(page + 512 * s, a, 2);
    ECC_Hamming_3BYTE(page + 512 * (s + 1), b, 2);
    uint8_t* o = spare + kEccAt + 3 * s;
    o[0] = a[1], o[1] = a[0], o[2] = b[0], o[3] = a[2], o[4] = b[2], o[5] = b[1];
  }
}

void BBMgr_Motorola_NAND::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  for (int k = 0; k < kDuts; ++k) {
    phys[k] = logical;
    if (!m_dut_ok[k]) continue;
    if (logical < TableBase()) {
      for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i)
        if (m_bad_blk_list[k][i].block == logical) {
          if (m_bad_blk_list[k][i].aux) phys[k] = m_bad_blk_list[k][i].aux;
          break;
        }
    } else if (TableBlock(logical)) {
      phys[k] = static_cast<uint32_t>(GoodDown(k, m_dev_blocks, ReserveStart(), logical - TableBase()));
    }
  }
}

void BBMgr_Motorola_NAND::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
  if (!TableBlock(block)) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return;
  }
  mode = DATA_MODE_PER_DUT;
  const uint32_t t = block - TableBase(), P = m_page_sz_bytes;
  const bool map = t >= 3;
  const uint32_t pages = map ? m_bbm_pages : m_bbt_pages;
  for (int k = 0; k < kDuts; ++k) {
    if (!m_dut_ok[k]) {
      data[k] = nullptr;
      continue;
    }
    if (page >= pages) {
      data[k] = m_blank_page_p;
      continue;
    }
    uint8_t* out = m_out_page_p + static_cast<size_t>(k) * P;
    std::memcpy(out, (map ? m_bbm_tbl_p[k] : m_bbt_tbl_p[k]) + static_cast<size_t>(page) * P, P);
    PutEcc(out);
    if (page == 0) InsertTableMarker(block, out);
    data[k] = out;
  }
}

BB_SCHEME_REGISTER("Motorola NAND", 0xAE, BBMgr_Motorola_NAND::Construct);
