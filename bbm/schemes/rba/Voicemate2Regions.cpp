/*
 * Builds one block map, one management page and one set of relocated address tables per socket,
 * then serves translations and page data from them. Initialize allocates the pages, checks the
 * sizes and reads the table blocks from the image once into the work space. NewDevicesNotify
 * resets the pages and each DUT's table copies from those originals, and BadBlocksReadNotify then
 * searches the regions, fills the maps and moves the addresses. Until that has finished, m_mapped
 * is false and the base classes answer BlockNumTranslate and PageDataGet.
 */
#include "bbm/schemes/rba/Voicemate2Regions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/EccGen3.h"
#include "core/DeviceTypes.h"
#include "platform/ose.h"

namespace {

const char* const kFile = BB_SRC_FILE;
// Bit 31 is free for the flag: Initialize holds the device to 32-bit byte addresses with at least
// 256 main bytes a page, so block numbers stay far below it.
constexpr uint32_t kNoData = 0x80000000u;  // map flag: the block is bad or taken by a lower logical block
// This value has the kNoData bit set as well, so compare an entry with it before testing or
// masking the flag.
constexpr uint32_t kMapOutside = 0xFFFFFFFFu;
constexpr uint32_t kMgmtLogical[2] = {0, 65};
constexpr char kSignature[] = "Voicemate2";

uint32_t GetBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The code is linear in the data, so a 4-byte word's code is the XOR of its
// bytes' codes, each taken once from the shared parity core.
struct WordCodes {
  uint32_t t[4][256];
  WordCodes() {
    uint8_t buf[256] = {};
    for (int i = 0; i < 4; ++i)
      for (int v = 0; v < 256; ++v) {
        buf[i] = static_cast<uint8_t>(v);
        // The mask keeps the six column parities and line bits 0-3, all that a four-byte index can
        // reach, so the XOR of four entries matches the masked core result for the word.
        t[i][v] = EccParity256(buf) & 0x3F000Fu;
        buf[i] = 0;
      }
  }
};

}  // namespace

// The four-byte case has its own table because MoveAddresses needs a code for each word it moves.
// Longer data goes through the 256-byte core, and anything past byte 128 is ignored.
uint32_t Voicemate2Ecc(const uint8_t* data, uint32_t n) {
  if (n == 4) {
    static const WordCodes codes;
    return codes.t[0][data[0]] ^ codes.t[1][data[1]] ^ codes.t[2][data[2]] ^ codes.t[3][data[3]];
  }
  if (n > 128) n = 128;
  // Zero bytes add nothing to any parity: the 256-byte core over the data
  // and zeros, without the line bits the shorter index does not have.
  uint8_t buf[256] = {};
  std::memcpy(buf, data, n);
  return EccParity256(buf) & (n <= 4 ? 0x3F000Fu : 0x3F3FFFu);
}

Voicemate2Regions::Voicemate2Regions(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
  // Page and spare sizes count device words, so they are scaled to bytes here: 1024 words of 2
  // bytes make 2048.
  m_main_bytes = m_page_size * m_dev_word_size;
  m_spare_bytes = m_spare_size * m_dev_word_size;
  m_page_bytes = m_main_bytes + m_spare_bytes;
}

// Only the management pages and the maps are released; the work space was lent by WorkSpaceGet,
// not allocated here.
Voicemate2Regions::~Voicemate2Regions() {
  for (uint8_t*& p : m_mgmt_page_p) {
    if (p) m_flashapi_p->MemFree(p);
    p = nullptr;
  }
  m_maps.Release(m_flashapi_p);
}

void Voicemate2Regions::Initialize() {
  // Pages already allocated are kept, so a repeated Initialize does not leak them.
  for (uint8_t*& p : m_mgmt_page_p)
    if (!p) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_bytes));
  for (uint8_t* p : m_mgmt_page_p)
    if (!p) BBRaise(545, __LINE__, kFile, "%s: no host memory for the management pages", Name());
  // Must come before MinDevBlocks, WorkUnits and the region queries, whose answers may depend on
  // the settings read here.
  LayoutSettings();
  // The fixed regions and their offsets need the layout's device size; the
  // byte addresses and image offsets are 32-bit.
  const uint32_t need = MinDevBlocks();
  if (m_dev_blocks < need)
    BBRaise(553, __LINE__, kFile, "%s: the device has %u blocks, the layout needs at least %u", Name(),
            m_dev_blocks, need);
  // Skipping bad blocks can carry a stored address past the device end, so the limit leaves room
  // for that. With 2048 main bytes and 64 pages a block has 131072 bytes, and top may reach 32767
  // but not 32768.
  const uint64_t top = uint64_t(m_dev_blocks) + m_blk_bad_max + 2;
  if (top * m_main_bytes * m_pages_per_blk > 0xFFFFFFFFull || uint64_t(m_dev_blocks) * UnitBytes() > 0xFFFFFFFFull)
    BBRaise(553, __LINE__, kFile, "%s: a device of %u blocks of %u bytes is beyond 32-bit addresses", Name(),
            m_dev_blocks, static_cast<uint32_t>(UnitBytes()));
  // The second half's code ends at byte 255, so a smaller main area could not hold both halves.
  if (m_main_bytes < 256)
    BBRaise(552, __LINE__, kFile, "%s: the management page needs 256 main bytes, the page has %u", Name(),
            m_main_bytes);
  void* ws = nullptr;
  const uint32_t have = m_flashapi_p->WorkSpaceGet(&ws);
  const uint64_t want = UnitBytes() * WorkUnits();
  if (!ws || have < want)
    BBRaise(545, __LINE__, kFile, "%s: the work space holds %u bytes, the layout needs %llu", Name(), have,
            static_cast<unsigned long long>(want));
  m_work_p = static_cast<uint8_t*>(ws);
  // These units stay as read from the image; the per-DUT copies are refreshed from them for each
  // new set of devices.
  for (uint32_t i = 0; i < FixedTableCount(); ++i) {
    const FixedTable t = FixedTableAt(i);
    ReadImageBlock(t.logical, t.unit);
    ReadImageBlock(t.logical + 1, t.unit + 1);
  }
  // Offsets within a language region, stored as units 0-5 in this order: tables at 0, 1 and 68,
  // their codes at 2, 3 and 69. CopyOf uses the same order, so the two lists must change together.
  const uint32_t inner[6] = {0, 1, 2, 3, 68, 69};
  for (uint32_t r = 0; r < LangCount(); ++r)
    for (uint32_t k = 0; k < 6; ++k) ReadImageBlock(LangStart(r) + inner[k], LangUnit(r) + k);
  m_flashapi_p->BlockEnableSet(1, 65, 1);  // the management page's second copy is always programmed
  m_flashapi_p->BlockEnableCommit();
  BadBlockMgr::Initialize();
}

void Voicemate2Regions::ReadImageBlock(uint32_t block, uint32_t unit) {
  // Bytes past the image's end read as erased flash.
  uint8_t* dst = Unit(unit);
  const uint32_t len = static_cast<uint32_t>(UnitBytes());
  void* buf = dst;
  // The 32-bit offset cannot wrap for a block of the device, because Initialize bounded the device
  // size times the unit size.
  uint32_t got = m_flashapi_p->ImageDataRead(block * len, &buf, len);
  if (got > len) got = len;
  std::memset(dst + got, 0xFF, len - got);
}

void Voicemate2Regions::CopyUnits(uint32_t from, uint32_t to, uint32_t n) {
  std::memcpy(Unit(to), Unit(from), static_cast<size_t>(UnitBytes() * n));
}

void Voicemate2Regions::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  // The old maps belong to the previous devices; clearing this sends lookups to the base classes
  // until the new bad blocks are read.
  m_mapped = false;
  for (int i = 0; i < kDuts; ++i) {
    m_dropLogged[i] = false;
    if (uint8_t* page = m_mgmt_page_p[i]) {
      std::memset(page, 0xFF, m_page_bytes);
      std::memcpy(page, kSignature, 10);  // bytes 0-9, no terminator
      FixedEntries(i);
    }
    if (!m_work_p) continue;
    // The copies have to be restored in full, since MoveAddresses writes only the words that move
    // and would otherwise leave the last set's addresses behind. DUT 0 gets units 6-11 after
    // LangUnit(r), DUT 3 units 24-29.
    for (uint32_t r = 0; r < LangCount(); ++r) CopyUnits(LangUnit(r), LangUnit(r) + 6 * (i + 1), 6);
    for (uint32_t t = 0; t < FixedTableCount(); ++t) {
      const uint32_t u = FixedTableAt(t).unit;
      CopyUnits(u, u + 2 * (i + 1), 2);
    }
  }
}

uint32_t Voicemate2Regions::Search_Valid_Block(int dut, uint32_t block) const {
  const uint64_t b = NextGoodBlock(dut, block);
  return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
}

// Restarts just behind the last listed block in the window, since any earlier start would still
// cover it. With count 2 from block 10 and block 11 bad, the next window opens at 12; with only
// block 10 bad, it opens at 11.
uint32_t Voicemate2Regions::Assign_Dynamic_Region(int dut, uint32_t block, uint32_t count) const {
  uint64_t b = block;
  for (;;) {
    uint32_t last = 0;  // 1-based place of the window's last listed block
    for (uint32_t k = 0; k < count; ++k)
      if (BlockListed(dut, static_cast<uint32_t>(b + k))) last = k + 1;
    if (!last || b + count > 0xFFFFFFFFull) break;
    b += last;
  }
  return b > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
}

// Holding the result keeps one region's overflow out of the next, at the price of several logical
// blocks sharing `hold`; BuildMap settles which one gets it.
uint64_t Voicemate2Regions::SkipHeld(int dut, uint32_t l, uint32_t start, uint32_t hold) const {
  const uint64_t p = SkipWalk(dut, l, start);
  return p > hold ? hold : p;
}

bool Voicemate2Regions::Store_Address_Into_Managment_Block(int dut, uint32_t entry, uint64_t block) {
  // Entries 0-99 from byte 10, 100-199 from byte 128, the bad blocks from
  // byte 256 on: each a 32-bit big-endian byte address.
  const uint64_t at = entry < 100 ? 10 + 4ull * entry : entry < 200 ? 128 + 4ull * (entry - 100) : 256 + 4ull * (entry - 200);
  // With 2048 main bytes there is room for 448 bad blocks. The place is checked against the main
  // area only, not against the parity fields: entry 28 would start at byte 122 and run into the
  // code at 124.
  if (at + 4 > m_main_bytes || !m_mgmt_page_p[dut]) return false;
  // The cast loses nothing for blocks within the range that Initialize checked.
  PutBe32(m_mgmt_page_p[dut] + at, static_cast<uint32_t>(block * m_main_bytes * m_pages_per_blk));
  return true;
}

void Voicemate2Regions::Store_ECC_Into_Managment_Block(int dut, uint32_t half, uint32_t code) {
  // Half 0's code at 124-127, half 1's at 252-255, big-endian.
  PutBe32(m_mgmt_page_p[dut] + (half ? 252 : 124), code);
}

uint32_t Voicemate2Regions::LangOf(uint32_t l) const {
  for (uint32_t r = 0; r < LangCount(); ++r)
    if (l >= LangStart(r) && l < LangStart(r) + kLangBlocks) return r;
  return LangCount();
}

// Offsets 0-1 follow pair PA, 2-3 pair PB, 4-67 skip onward from behind PB, and the rest skip from
// S + 68. Say S is 1000 and only 1001 is bad: PA is 1002, PB is 1004, offset 4 lands on 1006 and
// offset 65 on 1067, where 66 and 67 are held too.
uint64_t Voicemate2Regions::LangTranslate(int dut, uint32_t r, uint32_t c) const {
  const uint32_t s = LangStart(r), pa = m_lang_pair[dut][2 * r], pb = m_lang_pair[dut][2 * r + 1];
  if (c < 2) return pa + c;
  if (c < 4) return pb + c - 2;
  if (c < 68) return SkipHeld(dut, pb + 2 + (c - 4), pb + 2, s + 67);
  return SkipHeld(dut, s + c, s + 68, s + kLangBlocks - 1);
}

uint64_t Voicemate2Regions::Translate(int dut, uint32_t l) const {
  const uint32_t r = LangOf(l);
  const uint64_t p = r < LangCount() ? LangTranslate(dut, r, l - LangStart(r)) : FixedTranslate(dut, l);
  return p >= m_dev_blocks ? kOutside : p;
}

bool Voicemate2Regions::BuildSocket(int dut, char* why, size_t whyLen) {
  const uint32_t skt = SocketNumChange(static_cast<uint32_t>(dut) + 1);
  if (!FileSearch(dut)) {
    std::snprintf(why, whyLen, "%s: no room for the file blocks on Skt%u", Name(), skt);
    return false;
  }
  // Has to follow FileSearch, whose entries the code covers. The sum runs over all 128 bytes, its
  // own field included, as they stood before the store, so computing it again afterwards would
  // give another value.
  Store_ECC_Into_Managment_Block(dut, 0, Voicemate2Ecc(m_mgmt_page_p[dut], 128));
  for (uint32_t r = 0; r < LangCount(); ++r) {
    const uint32_t s = LangStart(r);
    // PB is searched from behind PA, so the pairs never overlap, though bad blocks may leave a gap
    // between them.
    const uint32_t pa = Assign_Dynamic_Region(dut, s, 2), pb = Assign_Dynamic_Region(dut, pa + 2, 2);
    // Both pairs ahead of the region's second part (from S + 68).
    if (uint64_t(pb) + 1 > s + 67) {
      std::snprintf(why, whyLen, "%s: no pairs left in language region %u on Skt%u", Name(), r, skt);
      return false;
    }
    m_lang_pair[dut][2 * r] = pa;
    m_lang_pair[dut][2 * r + 1] = pb;
    // The entries give the second part's nominal start and also its first two good blocks, which
    // differ once S + 68 or a block after it is bad.
    const uint32_t a = Search_Valid_Block(dut, s + 68);
    const uint32_t e = 100 + 6 * r;
    Store_Address_Into_Managment_Block(dut, e, pa);
    Store_Address_Into_Managment_Block(dut, e + 1, pb);
    Store_Address_Into_Managment_Block(dut, e + 2, s + 68);
    Store_Address_Into_Managment_Block(dut, e + 3, a);
    Store_Address_Into_Managment_Block(dut, e + 4, Search_Valid_Block(dut, a + 1));
    Store_Address_Into_Managment_Block(dut, e + 5, s + kLangBlocks);
  }
  // Waits until all language entries are in, as they lie in this half. Five regions fill entries
  // 100-129, up to byte 247, short of the code at 252.
  Store_ECC_Into_Managment_Block(dut, 1, Voicemate2Ecc(m_mgmt_page_p[dut] + 128, 128));
  // The list starts at byte 256, outside both coded halves, so storing it last leaves the codes
  // valid.
  for (uint32_t k = 0; k < m_bad_blk_listed[dut]; ++k)
    if (!Store_Address_Into_Managment_Block(dut, 200 + k, m_bad_blk_list[dut][k].block)) {
      std::snprintf(why, whyLen, "%s: %u bad blocks do not fit the management page on Skt%u", Name(),
                    m_bad_blk_listed[dut], skt);
      return false;
    }
  return true;
}

void Voicemate2Regions::BuildMap(int dut) {
  // Held region ends give several logical blocks one physical block: only
  // the lowest of them gets it, and a bad one none.
  uint32_t* map = m_maps.Map(dut);
  // Comparing with the previous block is enough because logical blocks held at one region end
  // follow each other. In the example at LangTranslate, offset 65 keeps block 1067 while 66 and 67
  // are flagged. kOutside matches no mapped block, so the first one is never taken for a repeat.
  uint64_t prev = kOutside;
  for (uint32_t l = 0; l < m_dev_blocks; ++l) {
    const uint64_t p = Translate(dut, l);
    if (p == kOutside) {
      map[l] = kMapOutside;
      continue;
    }
    map[l] = static_cast<uint32_t>(p);
    if (p == prev || BlockListed(dut, static_cast<uint32_t>(p))) map[l] |= kNoData;
    prev = p;
  }
}

template <class To>
void Voicemate2Regions::MoveAddresses(uint32_t src, uint32_t dutUnit0, uint32_t dutStride, uint32_t codeOffset,
                                      To to) {
  // Only main-area words that address a device block; spare bytes and other
  // values stay as in the image.
  const uint64_t blockBytes = uint64_t(m_main_bytes) * m_pages_per_blk;
  const uint64_t limit = blockBytes * m_dev_blocks;
  const uint8_t* in = Unit(src);
  for (uint32_t pg = 0; pg < m_pages_per_blk; ++pg)
    for (uint32_t o = 0; o + 4 <= m_main_bytes; o += 4) {
      const uint64_t at = uint64_t(pg) * m_page_bytes + o;
      const uint32_t v = GetBe32(in + at);
      // An erased word or a value beyond the device is no block address and keeps its image value.
      if (v == 0xFFFFFFFFu || v >= limit) continue;
      const uint32_t b = static_cast<uint32_t>(v / blockBytes);
      for (int u = 0; u < kDuts; ++u) {
        uint32_t p = 0;
        if (!to(u, b, p) || p == b) continue;
        // Only the block part changes; the offset inside the block is kept. With blocks of 0x20000
        // bytes, 0x00140800 is block 10 at offset 0x800, and a move to block 12 gives 0x00180800.
        const uint32_t moved = static_cast<uint32_t>(v % blockBytes + uint64_t(p) * blockBytes);
        uint8_t* word = Unit(dutUnit0 + dutStride * (u + 1)) + at;
        PutBe32(word, moved);
        // The code goes to the same byte offset in the codes unit. Unmoved words keep the image's
        // code, which is why the word and its code are always written together.
        PutBe32(Unit(dutUnit0 + dutStride * (u + 1) + codeOffset) + at, Voicemate2Ecc(word, 4));
      }
    }
}

int Voicemate2Regions::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  if (!m_maps.Allocate(m_flashapi_p, m_dev_blocks))
    BBRaise(545, __LINE__, kFile, "%s: no host memory for the block maps", Name());
  int result = 0;
  bool ok[kDuts];
  for (int d = 0; d < kDuts; ++d) {
    char why[120];
    // A socket that fails is left out of the address moves through `ok`, while the others carry
    // on.
    ok[d] = BuildSocket(d, why, sizeof why);
    if (ok[d]) {
      BuildMap(d);
      continue;
    }
    if (SocketFail(d, why) == 0) result = 1;
    // A failed socket programs nothing; its blocks stay where they are.
    for (uint32_t l = 0; l < m_dev_blocks; ++l) m_maps.Map(d)[l] = l;
  }
  // Set only once each socket has a map, either built or identity.
  m_mapped = true;
  auto moved = [&](int u, uint32_t b, uint32_t& p) {
    if (!ok[u]) return false;
    const uint32_t e = m_maps.Map(u)[b];
    if (e == kMapOutside) return false;
    // The flag is stripped because a table word may name a held block; it then points to the
    // physical block that several logical ones share.
    p = e & ~kNoData;
    return true;
  };
  for (uint32_t r = 0; r < LangCount(); ++r)
    for (uint32_t k : {0u, 1u, 4u}) MoveAddresses(LangUnit(r) + k, LangUnit(r) + k, 6, k < 2 ? 2 : 1, moved);
  for (uint32_t i = 0; i < FixedTableCount(); ++i) {
    const FixedTable t = FixedTableAt(i);
    // The word's own block number is ignored here: every device address in the table goes to the
    // one file block, keeping its offset.
    MoveAddresses(t.unit, t.unit, 2, 1, [&](int u, uint32_t, uint32_t& p) {
      if (!ok[u]) return false;
      p = m_file_blk[u][t.fileIndex] + 2;
      return true;
    });
  }
  return result;
}

void Voicemate2Regions::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (!m_mapped || logical >= m_dev_blocks) {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    return;
  }
  for (int k = 0; k < kDuts; ++k) {
    const uint32_t e = m_maps.Map(k)[logical];
    if (e == kMapOutside) BBRaise(40, __LINE__, kFile, nullptr);
    // A flagged block still yields a physical number; PageDataGet is what withholds the data, by
    // handing that socket a null pointer.
    phys[k] = e & ~kNoData;
  }
}

uint8_t* Voicemate2Regions::CopyOf(int dut, uint32_t l) const {
  const uint32_t inner[6] = {0, 1, 2, 3, 68, 69};
  for (uint32_t r = 0; r < LangCount(); ++r)
    for (uint32_t k = 0; k < 6; ++k)
      if (l == LangStart(r) + inner[k]) return Unit(LangUnit(r) + 6 * (dut + 1) + k);
  for (uint32_t i = 0; i < FixedTableCount(); ++i) {
    const FixedTable t = FixedTableAt(i);
    if (l == t.logical || l == t.logical + 1) return Unit(t.unit + 2 * (dut + 1) + (l - t.logical));
  }
  return nullptr;
}

void Voicemate2Regions::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
  if (!m_mapped || block >= m_dev_blocks) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return;
  }
  if (page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  // Per socket: its own page (management page, table copy), nothing (the
  // block is bad or a lower logical block has it) or the image page.
  uint8_t* own[kDuts];
  bool fromImage[kDuts], dropped[kDuts];
  bool perDut = false, image = false;
  // Only page 0 is replaced; the other pages of these two blocks take the usual path.
  const bool mgmt = page == 0 && (block == kMgmtLogical[0] || block == kMgmtLogical[1]);
  for (int k = 0; k < kDuts; ++k) {
    own[k] = nullptr;
    fromImage[k] = false;
    const uint32_t e = m_maps.Map(k)[block];
    // The outside value is ruled out first, as its top bit would read as the flag.
    dropped[k] = e != kMapOutside && (e & kNoData);
    // Tested before the management page and table copies, so even those are not written to a bad
    // or already used block.
    if (dropped[k]) {
      perDut = true;
      continue;
    }
    if (mgmt)
      own[k] = m_mgmt_page_p[k];
    else if (uint8_t* copy = CopyOf(k, block))
      own[k] = copy + uint64_t(page) * m_page_bytes;
    perDut |= own[k] != nullptr;
    fromImage[k] = own[k] == nullptr;
    image |= fromImage[k];
  }
  uint8_t* img[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  // Past the image's end there is no data to lose.
  bool lost = false;
  // Looks for a socket whose drop has not been logged yet, so the image is not read again just for
  // the log.
  for (int k = 0; k < kDuts; ++k) lost |= dropped[k] && !m_dropLogged[k] && block < m_img_blocks;
  if (image || lost) {
    // A local mode keeps the base class's answer away from the caller's, which is decided below
    // from all sockets.
    DATA_MODE_E m = DATA_MODE_COMMON;
    BadBlockMgr::PageDataGet(block, page, m, img, info);
  }
  // A blank page loses nothing where it is not programmed; image data there
  // is told once per socket.
  if (lost && img[0] && !std::all_of(img[0], img[0] + m_page_bytes, [](uint8_t b) { return b == 0xFF; }))
    for (int k = 0; k < kDuts; ++k) {
      if (!dropped[k] || m_dropLogged[k]) continue;
      // Stays set until NewDevicesNotify, so each socket logs at most one such line per set of
      // devices, naming the first block affected.
      m_dropLogged[k] = true;
      char text[120];
      std::snprintf(text, sizeof text, "%s: Skt%u: logical block %u shares bad or used block %u: not programmed",
                    Name(), SocketNumChange(k + 1), block, m_maps.Map(k)[block] & ~kNoData);
      m_flashapi_p->EvtLogWrite(text);
    }
  // One socket with its own page or with nothing to program is enough for per-DUT mode. If only
  // DUT 1 drops an ordinary block, data becomes image, null, image, image, with the three image
  // pointers equal.
  mode = perDut ? DATA_MODE_PER_DUT : DATA_MODE_COMMON;
  for (int k = 0; k < kDuts; ++k) data[k] = fromImage[k] ? img[0] : own[k];
}
