// "Samsung PocketMory Filesystem" (0x6F): one, two or four banks of seven
// areas each, from 28 settings: a TOC block on the first good block of its
// window, an area used in good pairs only, two data areas whose bad blocks
// take reserve blocks through the bank's VFL context, and that context page
// (with its flag page) built per socket; blank image pages are not
// programmed.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "core/FlashProgAPI.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kAreas = 7;
constexpr uint32_t kBanksMax = 4;
constexpr uint32_t kCxtBytes = 2012;
constexpr uint32_t kReserveEntries = 800;
constexpr uint32_t kFlagPage = 126;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// Context offsets.
constexpr uint32_t kCxtEntries = 4, kCxtZero = 134, kCxtAll1 = 136, kCxtSlot = 140, kCxtBad = 144, kCxtBadUnits = 150,
                   kCxtReserve = 152, kCxtBitmap = 1752, kCxtFlags = 2008;
// The bad-group bitmap has a bit per 8 blocks in 256 bytes.
constexpr uint32_t kBitmapBlocks = 256 * 64;

uint32_t GetLe16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
}  // namespace

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
 public:
  explicit BBMgr_SAMSUNG_Pocketmory(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
  }
  ~BBMgr_SAMSUNG_Pocketmory() override {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    for (uint32_t i = 0; i < kDuts; ++i) {
      if (m_pdwBlockMap[i]) m_flashapi_p->MemFree(m_pdwBlockMap[i]);
      for (uint8_t* c : m_pVFLCxt[i])
        if (c) m_flashapi_p->MemFree(c);
      delete[] m_pbPageBuf[i];
      delete[] m_noData[i];
    }
    delete[] m_pbBlankPage;
    delete[] m_selected;
    delete[] m_owner;
    delete[] m_hasData;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_SAMSUNG_Pocketmory>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
    for (uint32_t i = 0; i < kDuts; ++i) phys[i] = logical < m_dev_blocks ? m_pdwBlockMap[i][logical] : kNoBlock;
  }
  using BadBlockMgr::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  // Each bank's VFL context block: its page is built from the bad blocks
  // alone, so it is programmed at the first pass whatever the window covers.
  uint32_t OwnLogicalBlockCount() override { return m_dwTotBankNum; }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    return index < m_dwTotBankNum ? m_dwBankStart[index] + S(5) : kNoBlock;
  }

  // 1 for a block the DUT does not list, 0 for a listed one.
  uint32_t CheckInitialBad(uint32_t block, uint32_t dut) const { return BlockListed(int(dut), block) ? 0 : 1; }
  void MakeVFLCxtLs();
  bool MapBlocks();
  void MakeSpareData(const uint8_t* main, uint8_t* spare, uint8_t type) const;

 private:
  uint32_t& S(uint32_t k) { return m_start[k - 1]; }
  uint32_t& E(uint32_t k) { return m_end[k - 1]; }
  uint32_t& L(uint32_t k) { return m_length[k - 1]; }
  uint32_t Unit() const { return (m_option[0] & 0x000F0000u) ? 2 : 1; }
  uint32_t BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
  bool Bad(uint32_t dut, uint32_t bank, uint64_t b) const {
    const uint64_t p = m_dwBankBase[bank] + b;
    return p < m_dev_blocks && !CheckInitialBad(uint32_t(p), dut);
  }
  void CheckSettings();
  // The pad blocks of every bank between an area's data and the next area
  // (and past the last area's data): not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!m_selected || block >= m_dev_blocks || m_selected[block]) return false;
    uint32_t last = block;
    while (last + 1 < m_dev_blocks && !m_selected[last + 1]) ++last;
    *rule = {last, "pad blocks between the areas' data"};
    return true;
  }
  void Select(uint32_t block, int on) {
    m_flashapi_p->BlockEnableSet(1, block, on);
    if (block < m_dev_blocks) m_selected[block] = static_cast<uint8_t>(on);
  }
  // Reserve entry for bad block b of areas 4 and 7: the next entry whose
  // reserve block is good; false when the reserve is used up.
  bool GiveEntry(uint8_t* cxt, uint32_t& n, uint32_t b);
  void Fail(uint32_t dut, const char* fmt, bool& refused);
  bool ClaimBlocks(uint32_t dut, bool& refused);
  bool BlockHasData(uint32_t logical, uint8_t* buf);

  uint32_t m_dwPad[kAreas] = {};
  uint32_t* m_pdwBlockMap[kDuts] = {};
  uint8_t* m_pbPageBuf[kDuts] = {};
  uint8_t* m_pbBlankPage = nullptr;
  uint32_t m_start[kAreas] = {}, m_end[kAreas] = {}, m_length[kAreas] = {}, m_option[kAreas] = {};
  uint8_t* m_pVFLCxt[kDuts][kBanksMax] = {};
  uint32_t m_dwBankBase[kBanksMax] = {};
  uint32_t m_dwBankStart[kBanksMax] = {};
  uint32_t m_dwTotBankNum = 1;
  char m_names[4][kAreas][24] = {};  // Length, Start, End, Option
  // Per DUT, per logical block: 1 when the block has no good physical block
  // of its own there and gets no data on that socket.
  uint8_t* m_noData[kDuts] = {};
  uint8_t* m_selected = nullptr;  // logical blocks in the program list
  uint32_t* m_owner = nullptr;    // physical -> logical, while mapping
  uint8_t* m_hasData = nullptr;   // per logical block: 0 not read, 1 blank, 2 data
  bool m_reserveShort[kDuts] = {};
};

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
  dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
  BadBlockMgr::Initialize();
  static const char* const kWhat[4] = {"Length", "Start", "End", "Option"};
  for (uint32_t k = 1; k <= kAreas; ++k) {
    for (uint32_t w = 0; w < 4; ++w)
      std::snprintf(m_names[w][k - 1], sizeof m_names[w][k - 1], "PocketMory %u %s", k, kWhat[w]);
    SFValueGetPrivate(m_names[1][k - 1], &S(k), __LINE__, kFile);
    SFValueGetPrivate(m_names[2][k - 1], &E(k), __LINE__, kFile);
    SFValueGetPrivate(m_names[0][k - 1], &L(k), __LINE__, kFile);
    SFValueGetPrivate(m_names[3][k - 1], &m_option[k - 1], __LINE__, kFile);
    // End is the area's last block: D itself is past the device too.
    if (E(k) >= m_dev_blocks && E(k) != 0xFFFFFFFFu)
      BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
  }
  m_dwTotBankNum = ((m_option[0] & 0xF0000000u) ? 2u : 1u) * ((m_option[0] & 0x0F000000u) ? 2u : 1u);
  dbgprintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
  CheckSettings();
  for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
    m_dwBankStart[j] = j * (E(7) + 1);
    m_dwBankBase[j] = j * BankBlocks();
  }
  const uint32_t D = m_dev_blocks;
  if (!m_selected) m_selected = new (std::nothrow) uint8_t[D];
  if (!m_owner) m_owner = new (std::nothrow) uint32_t[D];
  if (!m_hasData) m_hasData = new (std::nothrow) uint8_t[D];
  if (!m_selected || !m_owner || !m_hasData) BBRaise(545, __LINE__, kFile, "No memory for the block maps");
  std::memset(m_selected, 1, D);
  for (uint32_t k = kAreas; k >= 1; --k) {
    const uint32_t pad = k == 1 ? S(1) : k == 7 ? E(7) - (S(7) + L(7)) + 1 : S(k) - (S(k - 1) + L(k - 1));
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
      m_dwPad[k - 1] = pad;
      dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(j), int(m_dwBankStart[j]), int(k - 1), int(pad));
      const uint32_t top = m_dwBankStart[j] + (k == 7 ? E(7) : S(k) - 1);
      for (uint32_t i = 0; i < pad; ++i) Select(top - i, 0);
      Select(m_dwBankStart[j] + S(5), 1);
    }
    Select(0, 1);
  }
  m_flashapi_p->BlockEnableCommit();

  const uint32_t P = m_page_sz_bytes;
  for (uint32_t i = 0; i < kDuts; ++i) {
    if (!m_pdwBlockMap[i]) {
      m_pdwBlockMap[i] = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(D * 4));
      if (!m_pdwBlockMap[i]) BBRaise(545, __LINE__, kFile, "No memory for the block maps");
      std::memset(m_pdwBlockMap[i], 0xFF, D * 4);
    }
    if (!m_pbPageBuf[i]) m_pbPageBuf[i] = new (std::nothrow) uint8_t[P];
    if (!m_noData[i]) m_noData[i] = new (std::nothrow) uint8_t[D];
    if (!m_pbPageBuf[i] || !m_noData[i]) BBRaise(545, __LINE__, kFile, "No memory for the page buffers");
    std::memset(m_pbPageBuf[i], 0xFF, P);
    std::memset(m_noData[i], 0, D);
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
      if (m_pVFLCxt[i][j]) continue;
      m_pVFLCxt[i][j] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(kCxtBytes));
      if (!m_pVFLCxt[i][j]) BBRaise(545, __LINE__, kFile, "No memory for the VFL context");
      std::memset(m_pVFLCxt[i][j], 0xFF, kCxtBytes);
    }
  }
  if (!m_pbBlankPage) m_pbBlankPage = new (std::nothrow) uint8_t[P];
  if (!m_pbBlankPage) BBRaise(545, __LINE__, kFile, "No memory for the blank page");
  std::memset(m_pbBlankPage, 0xFF, P);
}

// Every rule the layout needs, so that no pad wraps, no flag lies past the
// context, no reserve entry past its table and no map entry past the device.
void BBMgr_SAMSUNG_Pocketmory::CheckSettings() {
  const uint64_t D = m_dev_blocks;
  auto refuse = [&](const char* name, const char* why) {
    BBRaise(553, __LINE__, kFile, "Setting \"%s\": %s", name, why);
  };
  for (uint32_t k = 2; k <= 6; ++k)
    if (uint64_t(S(k - 1)) + L(k - 1) > S(k)) refuse(m_names[1][k - 1], "the area begins before the previous one ends");
  if (uint64_t(S(7)) + L(7) > uint64_t(E(7)) + 1 || S(6) > S(7))
    refuse(m_names[2][6], "area 7 does not fit below its end");
  if (uint64_t(m_dwTotBankNum) * (uint64_t(E(7)) + 1) > D)
    refuse(m_names[2][6], "the banks do not fit the device");
  // The TOC and context blocks (Start_2 <= Start_5) are logical blocks of
  // the bank's image.
  if (S(5) > E(7)) refuse(m_names[1][4], "the context block lies past the bank's last block");
  // With no block in [Start_5, Start_6) the context would sit on the first
  // reserve block and could be pushed off it by a replacement.
  if (S(6) == S(5)) refuse(m_names[1][5], "no context block below it");
  if (S(6) - S(5) > 8) refuse(m_names[1][5], "more than 8 context blocks (the context has 4 flags)");
  if (S(7) - S(6) > kReserveEntries) refuse(m_names[1][6], "more than 800 reserve blocks (the reserve table has 800 entries)");
  if (m_img_blocks > D) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  if (D > kBitmapBlocks) BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY: %u blocks", m_dev_blocks);
  // The context fills a page's main area; the codes need the spare layout.
  const uint32_t main = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
  if (main < kCxtBytes || (main == 2048 && spare < 64) || (main == 4096 && spare < 104) || spare < 4 ||
      m_page_sz_bytes < main + 4)
    BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY: %u + %u bytes a page", main, spare);
}

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  int result = 0;
  for (uint32_t i = 0; i < kDuts; ++i)
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
      if (CheckInitialBad(m_dwBankBase[j], i)) continue;
      char text[96];
      std::snprintf(text, sizeof text, "System block is bad, %d bad block in socket %d \n", int(m_dwBankBase[j]),
                    int(4 - i));
      if (SocketFail(int(i), text) == 0) result = 1;
    }
  if (result) return result;
  return MapBlocks() ? 1 : 0;
}

bool BBMgr_SAMSUNG_Pocketmory::GiveEntry(uint8_t* cxt, uint32_t& n, uint32_t b) {
  // Entries of bad reserve blocks hold 0xFFFF: never hand them out.
  const uint32_t entries = S(7) - S(6);
  while (n < entries && GetLe16(cxt + kCxtReserve + 2 * n) == 0xFFFF) ++n;
  if (n >= entries) return false;
  skippages::PutLe16(cxt + kCxtReserve + 2 * n, b);
  ++n;
  return true;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
  const uint32_t unit = Unit();
  for (uint32_t i = 0; i < kDuts; ++i) {
    m_reserveShort[i] = false;
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
      // Built little-endian in place: the page carries it as it stands.
      uint8_t* c = m_pVFLCxt[i][j];
      std::memset(c, 0xFF, kCxtBytes);
      skippages::PutLe32(c, j);
      for (uint32_t e = 0; e < 65; ++e) skippages::PutLe16(c + kCxtEntries + 2 * e, e < 10 ? S(7) / unit + e : 0xFFFF);
      skippages::PutLe16(c + kCxtZero, 0);
      skippages::PutLe32(c + kCxtAll1, 0xFFFFFFFFu);
      skippages::PutLe32(c + kCxtSlot, 3);
      std::memset(c + kCxtReserve, 0, 2 * kReserveEntries);
      uint32_t count = 0;
      for (uint32_t b = S(6); b < S(7); ++b)
        if (Bad(i, j, b)) {
          skippages::PutLe16(c + kCxtReserve + 2 * (b - S(6)), 0xFFFF);
          ++count;
        }
      uint32_t n = 0;
      auto listBad = [&](uint32_t b) {
        ++count;
        if (!GiveEntry(c, n, b)) m_reserveShort[i] = true;
        c[kCxtBitmap + (b >> 6)] &= static_cast<uint8_t>(~(0x80u >> ((b >> 3) & 7)));
      };
      for (uint32_t b = S(4); b < S(5); ++b)
        if (Bad(i, j, b)) listBad(b);
      for (uint32_t b = S(5); b < S(6); b += unit) {
        const bool bad = Bad(i, j, b);
        c[kCxtFlags + ((b - S(5)) >> 1)] = bad ? 1 : 0;
        if (bad) ++count;
      }
      // Up to the bank's end: the next bank's bad blocks are its own context's.
      for (uint32_t b = S(7); b < BankBlocks(); ++b)
        if (Bad(i, j, b)) listBad(b);
      skippages::PutLe16(c + kCxtBad, count);
      skippages::PutLe16(c + 146, 0);
      skippages::PutLe16(c + 148, 0);
      skippages::PutLe16(c + kCxtBadUnits, unit == 2 ? count / 2 + count % 2 : count);
    }
  }
}

void BBMgr_SAMSUNG_Pocketmory::Fail(uint32_t dut, const char* fmt, bool& refused) {
  char text[96];
  std::snprintf(text, sizeof text, fmt, int(4 - dut));
  if (SocketFail(int(dut), text) == 0) refused = true;
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
  MakeVFLCxtLs();
  bool refused = false;
  const uint32_t D = m_dev_blocks;
  std::memset(m_hasData, 0, D);
  for (uint32_t i = 0; i < kDuts; ++i) {
    uint32_t* map = m_pdwBlockMap[i];
    std::memset(map, 0xFF, D * 4);
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j)
      for (uint32_t k = 0; k < BankBlocks(); ++k) map[m_dwBankStart[j] + k] = m_dwBankBase[j] + k;
    bool failed = false;
    // Signed: a Length beyond its window tolerates no bad block at all.
    const int64_t tocSpare = int64_t(E(2)) - S(2) - L(2) + 1;
    if (tocSpare < int64_t(ListedInRange(int(i), S(2), E(2)))) {
      Fail(i, "Not enough blocks in TOC on DUT%d \n", refused);
      failed = true;
    }
    const uint32_t dataBad = ListedInRange(int(i), S(4), E(4)) + ListedInRange(int(i), S(7), E(7));
    // Told once per bank, with the same count.
    if (int64_t(E(6)) - S(6) < int64_t(dataBad) || m_reserveShort[i]) {
      for (uint32_t j = 0; j < m_dwTotBankNum; ++j) Fail(i, "Not enough blocks in VFS reserved area on DUT%d \n", refused);
      failed = true;
    }
    for (uint32_t j = 0; j < m_dwTotBankNum && !failed; ++j) {
      // The first good block of [Start_2, End_2), else End_2 itself if good;
      // never past the bank's end whatever End_2 says.
      const uint64_t tocLast = E(2) < BankBlocks() ? E(2) : BankBlocks() - 1;
      uint64_t t = S(2);
      while (t <= tocLast && Bad(i, j, t)) ++t;
      if (t > tocLast) {
        Fail(i, "No good TOC block on DUT%d \n", refused);
        failed = true;
        break;
      }
      map[m_dwBankStart[j] + S(2)] = m_dwBankBase[j] + uint32_t(t);
    }
    if (failed) continue;
    // Area 3, first bank, in good pairs; the pair must lie inside the area.
    uint32_t n = S(3);
    for (uint64_t b = S(3); b + 1 < uint64_t(S(3)) + L(3); b += 2)
      if (!Bad(i, 0, b) && !Bad(i, 0, b + 1)) {
        map[n] = uint32_t(b);
        map[n + 1] = uint32_t(b + 1);
        n += 2;
      }
    // Areas 4 and 7: a bad block takes the reserve block of its entry.
    bool noEntry = false;
    auto replace = [&](uint32_t area) {
      // Every block of the area, an odd one's last too, and none past it.
      const uint64_t end = uint64_t(S(area)) + L(area);
      for (uint64_t b = S(area); b < end; b += 2)
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j)
          for (uint32_t x = uint32_t(b); x <= b + 1 && x < end; ++x) {
            uint32_t p = m_dwBankBase[j] + x;
            if (Bad(i, j, x)) {
              const uint8_t* c = m_pVFLCxt[i][j];
              for (uint32_t e = 0; e < kReserveEntries; ++e)
                if (GetLe16(c + kCxtReserve + 2 * e) == x) {
                  p = m_dwBankBase[j] + S(6) + e;
                  break;
                }
              if (p == m_dwBankBase[j] + x) noEntry = true;  // it would stay on itself
            }
            map[m_dwBankStart[j] + x] = p;
          }
    };
    replace(4);
    // The context on the first good pair's block; never on a listed block.
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
      uint8_t* c = m_pVFLCxt[i][j];
      uint32_t f = 0;
      while (f < 4 && c[kCxtFlags + f] != 0) ++f;
      if (f < 4) {
        skippages::PutLe32(c + kCxtSlot, (f + 3) % 4);
        map[m_dwBankStart[j] + S(5)] = m_dwBankBase[j] + S(5) + f;
      }
      if (Bad(i, j, map[m_dwBankStart[j] + S(5)] - m_dwBankBase[j])) {
        Fail(i, "VFL context block is bad on DUT%d \n", refused);
        failed = true;
        break;
      }
    }
    if (failed) continue;
    replace(7);
    if (noEntry) {
      Fail(i, "A bad data block has no reserve block on DUT%d \n", refused);
      continue;
    }
    ClaimBlocks(i, refused);
  }
  return refused;
}

// A physical block serves one logical block: what the layout places (TOC,
// pairs, data areas, context) first, then the straight map. A logical block
// left on a listed or taken block gets no data on that socket; when its image
// holds data, the socket fails rather than pass without it. False when the
// socket failed.
bool BBMgr_SAMSUNG_Pocketmory::ClaimBlocks(uint32_t dut, bool& refused) {
  const uint32_t D = m_dev_blocks, I = m_img_blocks;
  const uint32_t* map = m_pdwBlockMap[dut];
  uint8_t* none = m_noData[dut];
  std::memset(none, 0, D);
  for (uint32_t b = 0; b < D; ++b) m_owner[b] = kNoBlock;
  auto placed = [&](uint32_t l) {
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
      if (l < m_dwBankStart[j]) continue;
      const uint32_t x = l - m_dwBankStart[j];
      if (x > E(7)) continue;
      if (x == S(2) || x == S(5) || (j == 0 && x >= S(3) && x < S(3) + L(3)) || (x >= S(4) && x < S(4) + L(4)) ||
          (x >= S(7) && x < S(7) + L(7)))
        return true;
    }
    return false;
  };
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t l = 0; l < I; ++l) {
      if (!m_selected[l] || placed(l) != (pass == 0)) continue;
      const uint32_t p = map[l];
      if (p < D && CheckInitialBad(p, dut) && m_owner[p] == kNoBlock) {
        m_owner[p] = l;
        continue;
      }
      if (BlockHasData(l, m_pbPageBuf[dut])) {
        char text[112];
        std::snprintf(text, sizeof text, "Logical block %u holds data but has no good block of its own on DUT%d \n", l,
                      int(4 - dut));
        if (SocketFail(int(dut), text) == 0) refused = true;
        return false;
      }
      none[l] = 1;
    }
  return true;
}

// Whether any page of the logical block in the image is not blank, read
// through the host once a power-up; past the image's end a block is blank.
bool BBMgr_SAMSUNG_Pocketmory::BlockHasData(uint32_t logical, uint8_t* buf) {
  uint8_t& known = m_hasData[logical];
  if (!known) known = ImageBlockHasData(logical, buf) ? 2 : 1;
  return known == 2;
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                           ImagePageInfo& info) {
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  const uint32_t P = m_page_sz_bytes, B = m_mainarea_sz_bytes;
  for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
    const bool flag = block == m_dwBankStart[j] && page == kFlagPage;
    const bool cxt = !flag && block == m_dwBankStart[j] + S(5) && page == 0;
    if (!flag && !cxt) continue;
    mode = DATA_MODE_PER_DUT;
    for (uint32_t i = 0; i < kDuts; ++i) {
      uint8_t* out = m_pbPageBuf[i];
      std::memset(out, 0xFF, P);
      const uint8_t* c = m_pVFLCxt[i][j];
      if (flag) {
        std::memcpy(out, c + kCxtFlags, 4);
      } else {
        std::memcpy(out, c, kCxtBytes);
        std::memset(out + kCxtBytes, 0x00, B - kCxtBytes);
      }
      MakeSpareData(out, out + B, flag ? 0 : 1);
      data[i] = m_noData[i][block] ? nullptr : out;
    }
    return;
  }
  if (std::memcmp(data[0], m_pbBlankPage, P) == 0) {
    data[0] = nullptr;
    return;
  }
  for (uint32_t i = 0; i < kDuts; ++i)
    if (m_noData[i][block]) {
      mode = DATA_MODE_PER_DUT;
      data[i] = nullptr;
    }
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uint8_t* main, uint8_t* spare, uint8_t type) const {
  // Spare 0..3: FF 00 FF FF; then meta M (M[4] = 00 on a context page) with
  // a 7-byte parity and a 00 per 512-byte sector, the parity of the whole
  // 512-byte M and a 00, and those eight bytes once more.
  static const uint8_t kHead[4] = {0xFF, 0x00, 0xFF, 0xFF};
  std::memcpy(spare, kHead, 4);
  const uint32_t B = m_mainarea_sz_bytes;
  if (B != 2048 && B != 4096) return;
  uint8_t meta[512];
  std::memset(meta, 0xFF, sizeof meta);
  if (type == 1) meta[4] = 0x00;
  const uint32_t sectors = B / 512, first = B == 2048 ? 12 : 20, metaLen = first + 8 * sectors;
  for (uint32_t s = 0; s < sectors; ++s) {
    PocketMoryBch(main + 512 * s, 512, meta + first + 8 * s);
    meta[first + 8 * s + 7] = 0x00;
  }
  std::memcpy(spare + 4, meta, metaLen);
  uint8_t* tail = spare + 4 + metaLen;
  PocketMoryBch(meta, sizeof meta, tail);
  tail[7] = 0x00;
  std::memcpy(tail + 8, tail, 8);
}

BB_SCHEME_REGISTER("Samsung PocketMory Filesystem", 0x6F, BBMgr_SAMSUNG_Pocketmory::Construct);
