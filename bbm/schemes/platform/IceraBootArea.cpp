/*
 * Lays out a boot device with fixed header copies at the front, boot code copies behind them and
 * up to five filesystem partitions, and keeps a copy of the bad-block map in the header blocks.
 * Initialize turns the settings into block ranges, and the gap behind each range becomes its
 * allowance for bad blocks. BadBlocksReadNotify then holds each socket's bad-block list against
 * those allowances, and BlockNumTranslate skips bad blocks within one range at a time. PageDataGet
 * builds pages 0 and 1 of a header block per socket, with error codes in the spare area. The BB_
 * methods go the other way: reset, one bitmap page per header copy in ascending order, then the
 * merged table.
 */
#include "bbm/schemes/platform/IceraBootArea.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "bbm/ecc/Bch.h"
#include "core/DeviceTypes.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;

// Indexed like m_fs_start. Entry 0 is read into m_dwImageFSStartBlock, which also bounds the boot
// code area; the others are read in the partition loop of Initialize.
const char* const SPNAMEs_FILESYSTEMPRTs_START_BLK[IceraBootArea::kPartitions] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
const char* const SPNAMEs_FILESYSTEMPRTs_DATABLKs[IceraBootArea::kPartitions] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t Bit(uint32_t v, int k) { return (v >> k) & 1u; }

// The 52-bit register shifted towards bit 0 with this fed back: bit 51 - k
// is the coefficient of x^k of the generator below x^52.
constexpr uint64_t kParityPoly = uint64_t(0x97479) << 32 | 0x8D860000u;

// The register as a remainder over GF(2) fed LSB-first, eight bytes a step;
// built once, at the first call (the "4bit ECC" scheme's Initialize).
const Bch& ParityCode() {
  static const Bch* const code = [] {
    static Bch bch;
    uint8_t g[53];
    // The constant holds the coefficients in reverse, so bit 51, which is set, becomes g[0] = 1,
    // and bit 17, its lowest set bit, becomes g[34].
    for (unsigned k = 0; k < 52; ++k) g[k] = uint8_t(kParityPoly >> (51 - k) & 1u);
    // The x^52 term does not fit the 52-bit constant and has to be added by hand.
    g[52] = 1;
    bch.Init(g, 52, Bch::kLsbFirst);
    return &bch;
  }();
  return *code;
}
}  // namespace

// The class name is printed as late as the destructor, so the string must outlive the object.
IceraBootArea::IceraBootArea(BB_SCHEME_CTOR_PARAMS, const char* className, bool bch4)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_class(className), m_bch4(bch4) {}

IceraBootArea::~IceraBootArea() {
  dbgprintf("%s: dtor\n", m_class);
  for (int i = 0; i < kDuts; ++i)
    for (uint8_t* p : {m_header_page[i], m_bitmap_page[i], m_ecc_page[i]})
      if (p) m_flashapi_p->MemFree(p);
  if (m_BadBlockInfo_p) m_flashapi_p->MemFree(m_BadBlockInfo_p);
}

uint32_t IceraBootArea::CalculateChecksumI4(const uint8_t* b, int length) {
  uint32_t s = 0;
  for (int i = 0; i + 4 <= length; i += 4) s += uint32_t(b[i + 1]) * 65536u + uint32_t(b[i]) * 256u + b[i + 2];
  while (s > 0xFFFF) s = (s & 0xFFFF) | (s >> 16);
  // The folding loop adds the carries above bit 15 back in, so 0x12345 becomes 0x2346. The
  // complement is taken over 32 bits and leaves the upper half all ones: 0x2346 is returned as
  // 0xFFFFDCB9, a zero sum as 0xFFFFFFFF.
  return ~s;
}

// x collects the XOR of the bytes and p the XOR of the indices of bytes with an odd number of 1
// bits. One flipped bit therefore changes p by exactly its byte index, and the low four bits by a
// pattern that differs for each of the eight bit positions. Flipping bit 5 of byte 3 changes the
// code by 0x39: 3 in the index part, 9 (b0 and b3) below it.
uint32_t IceraBootArea::mphalnand_ECCCalculate(const uint8_t* chunk, uint32_t length) {
  uint32_t x = 0, p = 0;
  for (uint32_t i = 0; i < length; ++i) {
    x ^= chunk[i];
    uint32_t v = chunk[i];
    // The three folds bring the parity of the whole byte down to bit 0.
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    if (v & 1) p ^= i;
  }
  const uint32_t b0 = Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 5) ^ Bit(x, 6) ^ Bit(x, 7);
  const uint32_t b1 = Bit(x, 1) ^ Bit(x, 3) ^ Bit(x, 4) ^ Bit(x, 7);
  const uint32_t b2 = Bit(x, 0) ^ Bit(x, 1) ^ Bit(x, 2) ^ Bit(x, 4) ^ Bit(x, 6);
  const uint32_t b3 = Bit(x, 0) ^ Bit(x, 2) ^ Bit(x, 3) ^ Bit(x, 5);
  // Indices within a 528-byte chunk stay below 1024, so p needs 10 bits and the code fits in 14;
  // the mask cuts nothing off there.
  return (b0 | b1 << 1 | b2 << 2 | b3 << 3 | p << 4) & 0xFFFF;
}

// Words low byte first, each from bit 0: the bytes in order, each from bit 0.
void IceraBootArea::CalculateParity(const uint8_t* bytes, int length, uint32_t* out) {
  // Parity byte i is bits 8i.. of the register.
  uint8_t p[7] = {};
  // With no input the register stays 0 and both output words are 0.
  if (length > 0) ParityCode().Encode(bytes, size_t(length), Bch::kLsbFirst, p, Bch::kLsbFirst);
  out[0] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  out[1] = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16;
}

// The builders work on pages in the byte order the target reads. On a 16-bit bus they call this
// before and after their work, so a call left out of such a pair would hand on a page in the wrong
// order.
void IceraBootArea::SwapIfX16(uint8_t* page) {
  if (m_dev_width == 16) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
}

// Initialize gives a partition without a usable start setting the start Npg(), which makes it
// count as unused here.
bool IceraBootArea::InUse(int p) const {
  return m_fs_start[p] < Npg() && m_fs_blocks[p] != 0;
}

// Returns -1 for a negative block and for one in a gap between partitions. The start is compared
// before the subtraction, so the unsigned difference cannot wrap.
int IceraBootArea::FindFSPartition(int block) const {
  if (block < 0) return -1;
  for (int i = 0; i < kPartitions; ++i)
    if (InUse(i) && m_fs_start[i] <= uint32_t(block) && uint32_t(block) - m_fs_start[i] < m_fs_blocks[i]) return i;
  return -1;
}

// The image's blocks, cut off where the reserve of m_blk_bad_max blocks at the device end begins.
// A device of 1024 blocks with 20 allowed bad blocks and a full image gives 1004; a reserve as
// large as the device gives 0.
uint32_t IceraBootArea::Npg() const {
  const uint32_t room = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
  return m_img_blocks < room ? m_img_blocks : room;
}

// Settings are read over defaults and checked in dependency order: header limit, page geometry,
// partitions, then the end of the boot code. The block selection near the end relies on these
// checks having passed.
void IceraBootArea::Initialize() {
  dbgprintf("%s::Initialize ()\n", m_class);
  dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n", int(m_mainarea_sz_bytes),
            int(m_spare_sz_bytes), int(m_page_sz_bytes));
  BadBlockMgr::Initialize();
  // Asking for the code here builds its tables before the first page needs them, so a lack of
  // memory shows up at setup.
  if (m_bch4 && !ParityCode().Ready()) BBRaise(553, __LINE__, kFile, "No enough memory for the 52-bit parity tables");
  m_size_words[0] = m_dev_blocks - m_blk_bad_max;
  m_size_words[1] = m_blk_bad_max;
  m_size_words[2] = 0;
  m_size_words[3] = m_img_blocks - m_blk_bad_max;

  m_dwNumHeaderCpy = 4;
  m_dwMaxBBallowedWithinHeaderArea = 0;
  m_dwBootCodeBlocks = 1;
  m_dwBootCodeCopies = 4;
  m_dwImageFSStartBlock = 16;
  m_flashapi_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
  m_flashapi_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
  m_flashapi_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
  m_flashapi_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[0], &m_dwImageFSStartBlock);
  // The limit is compared in signed 64-bit arithmetic, so a header count of 0 gives -1 and is
  // refused instead of wrapping to a huge allowance. With 4 copies, 2 bad ones are accepted and 3
  // are not.
  m_flashapi_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
  // At least two header copies stay good.
  if (int64_t(m_dwMaxBBallowedWithinHeaderArea) >= int64_t(m_dwNumHeaderCpy) - 1)
    BBRaise(553, __LINE__, kFile, "Too many BB allowed in header area!");
  // One bitmap bit per block in the main area; a code per 528-byte chunk in
  // the spare area, the last chunk ending with its own code.
  const uint32_t chunks = m_page_sz_bytes / kChunk;
  // A page of 2048 + 64 bytes passes: 2112 is exactly 4 chunks of 528, their codes take 16 * 4 =
  // 64 spare bytes, and the bitmap has room for 16384 blocks. BitmapPage and PageCode write within
  // the page on the strength of this check.
  if (uint64_t(m_dev_blocks) > 8ull * m_mainarea_sz_bytes || chunks == 0 || chunks * kChunk != m_page_sz_bytes ||
      16 * chunks > m_spare_sz_bytes)
    BBRaise(553, __LINE__, kFile, "The ICERA header and bitmap pages do not fit pages of %u + %u bytes for %u blocks",
            unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes), unsigned(m_dev_blocks));

  const uint32_t npg = NumBlocksProgGet();
  for (int i = 0; i < kPartitions; ++i) {
    uint32_t v = 0;
    if (i == 0) {
      m_fs_start[0] = m_dwImageFSStartBlock;
    } else {
      // A later start counts only when it lies above the one before and below npg. Once a
      // partition stays at npg no later one can meet that, so the used partitions come first and
      // their starts ascend.
      m_fs_start[i] = npg;
      if (m_flashapi_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[i], &v) && m_fs_start[i - 1] < v && v < npg)
        m_fs_start[i] = v;
    }
    const uint32_t room = m_fs_start[i] < npg ? npg - m_fs_start[i] : 0;
    m_fs_blocks[i] = room;
    // A count that is missing, 0 or not below the room leaves the partition running up to npg. If
    // another used partition follows, the overlap check below then raises, so all but the last
    // used partition need their own count.
    if (m_flashapi_p->SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[i], &v) && v != 0 && v < room) m_fs_blocks[i] = v;
  }
  for (int i = 0; i < kPartitions; ++i) {
    m_fs_bb_max[i] = m_blk_bad_max;
    if (!InUse(i)) continue;
    for (int k = 0; k < kPartitions; ++k) {
      // Since the starts ascend, the first match is the direct successor, and the loop can stop
      // there.
      if (!(m_fs_start[k] < npg && m_fs_start[k] > m_fs_start[i])) continue;
      const uint64_t end = uint64_t(m_fs_start[i]) + m_fs_blocks[i];
      if (m_fs_start[k] < end) {
        dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", i,
                  int(m_fs_start[i]), int(m_fs_blocks[i]), int(m_fs_start[k] - int64_t(end)));
        dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", k, int(m_fs_start[k]));
        BBRaise(553, __LINE__, kFile, "FS partition settings overlapped!");
      }
      // The gap up to the next partition is the allowance: start 16 with 100 data blocks ends at
      // 116, so a next start of 120 leaves 4. The last used partition keeps m_blk_bad_max from
      // above.
      m_fs_bb_max[i] = m_fs_start[k] - uint32_t(end);
      break;
    }
  }
  // Computed in 64 bits so that large settings cannot wrap past the check on the next line. Once
  // that check holds, the value fits the 32-bit casts below.
  const uint64_t bootEnd = uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
  if (m_dwImageFSStartBlock < bootEnd) BBRaise(553, __LINE__, kFile, "Filesystem start block error");
  // The program selection below walks up to F: it must lie on the device.
  if (m_dwImageFSStartBlock > m_dev_blocks)
    BBRaise(553, __LINE__, kFile, "%s = %u lies beyond the device's %u blocks", SPNAMEs_FILESYSTEMPRTs_START_BLK[0],
            unsigned(m_dwImageFSStartBlock), unsigned(m_dev_blocks));
  // With the defaults the boot code ends at 4 + 1 * 4 = 8 and the filesystem starts at 16, which
  // leaves 8 blocks for skipping bad ones.
  m_boot_bb_max = m_dwImageFSStartBlock - uint32_t(bootEnd);

  for (int i = 0; i < kDuts; ++i)
    for (uint8_t** p : {&m_header_page[i], &m_bitmap_page[i], &m_ecc_page[i]}) {
      // A repeated Initialize keeps the buffers it already has.
      if (!*p) *p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
      if (!*p) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    }

  // Blocks 8 to 15 in the default layout hold no image data of their own; they are the room boot
  // code moves into when blocks before them are bad. The gaps behind the partitions are deselected
  // next for the same reason.
  for (uint32_t b = uint32_t(bootEnd); b < m_dwImageFSStartBlock; ++b) m_flashapi_p->BlockEnableSet(1, b, 0);
  for (uint32_t b = m_dwImageFSStartBlock; b < npg; ++b)
    if (FindFSPartition(int(b)) < 0) m_flashapi_p->BlockEnableSet(1, b, 0);
  for (auto& n : m_bad_blk_listed) n = 0;
  if (m_dev_blocks < m_img_blocks) BBRaise(553, __LINE__, kFile, "Image blks exceed device blks");
  m_flashapi_p->BlockEnableCommit();
  // One byte per block, in which bit i stands for socket i.
  if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
  if (!m_BadBlockInfo_p) ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");

  dbgprintf("%s:\n", m_class);
  dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", int(m_dwNumHeaderCpy),
            int(m_dwMaxBBallowedWithinHeaderArea));
  dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
            int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(m_dwImageFSStartBlock));
  for (int i = 0; i < kPartitions; ++i)
    if (InUse(i))
      dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", i, int(m_fs_start[i]),
                int(m_fs_blocks[i]), int(m_fs_bb_max[i]));
}

// Header copies stay at their own block even when it is bad; PageDataGet deals with that case. For
// the rest, the skip is given the start of the range the block belongs to, so bad blocks in one
// range do not shift the next.
void IceraBootArea::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  if (logical < m_dwNumHeaderCpy) {
    for (int i = 0; i < kDuts; ++i) phys[i] = logical;
  } else if (logical < m_dwImageFSStartBlock) {
    BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
  } else {
    const int p = FindFSPartition(int(logical));
    // A block in a gap belongs to no partition and falls back to the first filesystem start.
    BlockNumTranslate_Skip(logical, phys, p >= 0 ? m_fs_start[p] : m_dwImageFSStartBlock);
  }
}

// Returns 1 when the base does or when SocketFail returns 0, which also ends the walk over the
// sockets. A socket is reported for its header area first, then for the boot area, and for
// partitions only when both are within bounds.
int IceraBootArea::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return 1;
  int r = 0;
  for (int i = 0; i < kDuts && !r; ++i) {
    const BB_LIST_ENTRY* list = m_bad_blk_list[i];
    const uint32_t n = m_bad_blk_listed[i];
    uint32_t header = 0, boot = 0, fs[kPartitions] = {};
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t q = list[j].block;
      if (q < m_dwNumHeaderCpy)
        ++header;
      else if (q < m_dwImageFSStartBlock)
        ++boot;
      // The window counted is the data blocks plus the allowance, since skipped data lands in that
      // gap. As long as the bad blocks do not exceed the allowance, enough good blocks remain for
      // the data. For a last partition from 16 to 1003 with 20 allowed, the window reaches block
      // 1023.
      for (int p = 0; p < kPartitions; ++p)
        if (InUse(p) && q >= m_fs_start[p] && q - m_fs_start[p] < uint64_t(m_fs_blocks[p]) + m_fs_bb_max[p]) ++fs[p];
    }
    const int skt = int(SocketNumChange(uint32_t(i) + 1));
    char text[128];
    auto fail = [&] {
      if (SocketFail(i, text) == 0) r = 1;
    };
    if (header > m_dwMaxBBallowedWithinHeaderArea) {
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                    int(header), skt, int(m_dwMaxBBallowedWithinHeaderArea));
      fail();
    } else if (boot > m_boot_bb_max) {
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                    int(boot), skt, int(m_boot_bb_max));
      fail();
    } else {
      for (int p = 0; p < kPartitions && !r; ++p)
        if (InUse(p) && fs[p] > m_fs_bb_max[p]) {
          std::snprintf(text, sizeof text,
                        "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                        int(fs[p]), p, skt, int(m_fs_bb_max[p]));
          fail();
        }
    }
  }
  return r;
}

// Values as 32-bit little-endian words in the order the target reads the
// page: checksum at 0, D at 16, the copy index at 20, the first block of
// boot copies 0-3 at 24 + 4k ("4bit ECC": the last block of copy 3 at 56).
void IceraBootArea::HeaderPage(int dut, uint32_t copy, const uint32_t (*boot)[kDuts]) {
  uint8_t* h = m_header_page[dut];
  // The page was copied from the image in device order, so it is turned to target order for the
  // fields and back at the end.
  SwapIfX16(h);
  PutLe32(h + 16, m_dev_blocks);
  PutLe32(h + 20, copy);
  for (int k = 0; k < 4; ++k) PutLe32(h + 24 + 4 * k, boot[k][dut]);
  if (m_bch4) PutLe32(h + 56, boot[4][dut]);
  // Covers bytes 4 to 59, which leaves out the checksum word itself but takes in the word at 56,
  // so it has to come after all the other fields.
  PutLe32(h, CalculateChecksumI4(h + 4, 56));
  SwapIfX16(h);
}

// Bit q mod 8 of main byte q / 8 for every listed block q; spare 0xFF.
void IceraBootArea::BitmapPage(int dut) {
  uint8_t* b = m_bitmap_page[dut];
  std::memset(b, 0, m_mainarea_sz_bytes);
  std::memset(b + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
  for (uint32_t j = 0; j < m_bad_blk_listed[dut]; ++j) {
    const uint32_t q = m_bad_blk_list[dut][j].block;
    // Block 19, for example, sets bit 3 of byte 2.
    if (q / 8 < m_mainarea_sz_bytes) b[q / 8] |= uint8_t(1u << (q % 8));
  }
  SwapIfX16(b);
}

// Chunk s's code at spare 16s + 8: "BBM ICERA" 16 bits, its own bytes taken
// as 0; "4bit ECC" the 52-bit parity as two little-endian words, the last
// chunk leaving out its own 8 bytes and covering the codes before it.
void IceraBootArea::PageCode(uint8_t* page) const {
  // The chunks run straight through main and spare area, so the last one also covers codes of
  // earlier chunks. With 2048 + 64 bytes, chunk 3 spans 1584 to 2111 and the codes lie at 2056,
  // 2072, 2088 and 2104. The ascending order is therefore required: the last code must see the
  // earlier ones already in place.
  const uint32_t chunks = m_page_sz_bytes / kChunk;
  for (uint32_t s = 0; s < chunks; ++s) {
    uint8_t* at = page + m_mainarea_sz_bytes + 16 * s + 8;
    if (m_bch4) {
      uint32_t out[2];
      CalculateParity(page + kChunk * s, int(s + 1 == chunks ? kChunk - 8 : kChunk), out);
      PutLe32(at, out[0]);
      PutLe32(at + 4, out[1]);
    } else {
      at[0] = at[1] = 0;
      const uint32_t e = mphalnand_ECCCalculate(page + kChunk * s, kChunk);
      at[0] = uint8_t(e);
      at[1] = uint8_t(e >> 8);
    }
  }
}

// Changes the page while checking. The 4-bit variant recomputes the codes in place and leaves them
// there, so the caller must reload the page if it needs the bytes as read; scratch must then hold
// a whole spare area. The other variant puts each stored code back and does not use scratch.
bool IceraBootArea::PageCodeOk(uint8_t* page, uint8_t* scratch, int dut, int index) const {
  uint8_t* spare = page + m_mainarea_sz_bytes;
  if (m_bch4) {
    std::memcpy(scratch, spare, m_spare_sz_bytes);
    PageCode(page);
    return std::memcmp(scratch, spare, m_spare_sz_bytes) == 0;
  }
  const uint32_t chunks = m_page_sz_bytes / kChunk;
  for (uint32_t s = 0; s < chunks; ++s) {
    uint8_t* at = spare + 16 * s + 8;
    const uint32_t stored = at[0] | uint32_t(at[1]) << 8;
    // The code was computed with its own bytes at 0, which matters for the last chunk because it
    // contains them.
    at[0] = at[1] = 0;
    const uint32_t real = mphalnand_ECCCalculate(page + kChunk * s, kChunk);
    // Later chunks were coded with this code in place.
    at[0] = uint8_t(stored);
    at[1] = uint8_t(stored >> 8);
    if (real != stored) {
      if (!m_mismatch_told) {
        dbgprintf("%s::BB_TableAnalyzeResult pageindex = #%d\n", m_class, index);
        dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", dut, unsigned(s),
                  int(m_mainarea_sz_bytes + 16 * s + 8), int(kChunk * s));
        dbgprintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(stored), unsigned(real));
      }
      return false;
    }
  }
  return true;
}

void IceraBootArea::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                ImagePageInfo& info) {
  // The disturb blank check asks for every block; beyond the program walk
  // there is no image page, and every socket checks the block.
  if (block >= m_dwNumHeaderCpy && block >= NumBlocksProgGet() && m_dwMaxBBallowedWithinHeaderArea) {
    // One page serves all sockets here, so without it there is nothing to compare against.
    if (!info.beg_data_p) BBRaise(40, __LINE__, kFile, nullptr);
    mode = DATA_MODE_COMMON;
    for (int i = 0; i < kDuts; ++i) data[i] = info.beg_data_p;
    return;
  }
  // Has to run first, because page 0 is built over the image page it leaves in data[0].
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
  if (block >= m_dwNumHeaderCpy) return;
  if (page <= 1) {
    if (page == 0) {
      uint32_t boot[5][kDuts];
      // The header names physical blocks, which differ between sockets with different bad blocks,
      // so the first logical block of each copy is translated for all sockets at once.
      for (uint32_t k = 0; k < 4; ++k) BlockNumTranslate_Skip(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks, boot[k], m_dwNumHeaderCpy);
      // With two blocks per copy the copies start at logical 4, 6, 8 and 10, and this is block 11.
      // Row 4 is filled and read only in the 4-bit variant.
      if (m_bch4) BlockNumTranslate_Skip(m_dwNumHeaderCpy + 4 * m_dwBootCodeBlocks - 1, boot[4], m_dwNumHeaderCpy);
      for (int i = 0; i < kDuts; ++i) {
        // Image bytes that HeaderPage does not overwrite remain in the header.
        std::memcpy(m_header_page[i], data[0], m_page_sz_bytes);
        HeaderPage(i, block, boot);
      }
    } else {
      for (int i = 0; i < kDuts; ++i) BitmapPage(i);
    }
    mode = DATA_MODE_PER_DUT;
    for (int i = 0; i < kDuts; ++i) {
      uint8_t* e = m_ecc_page[i];
      std::memcpy(e, page == 0 ? m_header_page[i] : m_bitmap_page[i], m_page_sz_bytes);
      // The codes are computed over the target's byte order, then the coded page goes back to
      // device order.
      SwapIfX16(e);
      PageCode(e);
      SwapIfX16(e);
      // The caller gets the member buffer itself, which the next header or bitmap page overwrites,
      // as does BB_TableAnalyzeResult.
      data[i] = e;
    }
  }
  // A tolerated bad header block is written on no page.
  if (m_dwMaxBBallowedWithinHeaderArea)
    for (int i = 0; i < kDuts; ++i)
      if (BlockListed(i, block)) {
        // From page 2 on the mode is still the one the base chose, so it must become per socket
        // before a single socket can go without data.
        mode = DATA_MODE_PER_DUT;
        data[i] = nullptr;
      }
}

// Clears what the table read gathers over its calls, so marks and valid copies of an earlier read
// do not leak into the next.
int IceraBootArea::BB_InitialHandleBBMark() {
  m_last_table_page = -1;
  if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  for (auto& v : m_copy_valid) v = 0;
  m_mismatch_told = false;
  return 1;
}

// Index n asks for page 1, the bitmap, of header copy n; 0 ends the walk after the last copy.
int IceraBootArea::BB_TableQueryPage(int index, int& block, int& page) {
  if (index < 0 || uint32_t(index) >= m_dwNumHeaderCpy) return 0;
  block = index;
  page = 1;
  return 1;
}

// A copy whose code fails counts as absent; the table holds when every
// active socket has at least one sound copy (BB_GetBadBlockInfo).
int IceraBootArea::BB_TableAnalyzeResult(int index, uint16_t** pages) {
  if (index < 0 || uint32_t(index) >= m_dwNumHeaderCpy || !pages || !m_BadBlockInfo_p) return 0;
  uint8_t* scratch = nullptr;
  if (m_bch4) {
    scratch = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_spare_sz_bytes));
    if (!scratch) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
  }
  const uint16_t active = ActiveDUTMaskGet();
  for (int i = 0; i < kDuts; ++i) {
    // An active socket without a page gains no valid copy here, and if that holds for all its
    // copies BB_GetBadBlockInfo refuses the table.
    if (!(active & (1u << i)) || !pages[i]) continue;
    uint8_t* e = m_ecc_page[i];
    auto load = [&] {
      BBTable_Flexmemcpy(e, reinterpret_cast<uint8_t*>(pages[i]), 0, 0);
      SwapIfX16(e);
    };
    load();
    // A copy whose code fails is left out; the first mismatch is told.
    if (!PageCodeOk(e, scratch, i, index)) {
      if (!m_mismatch_told) m_flashapi_p->EvtLogWrite("BB_TableAnalyzeResult ECC mismatch!\n");
      // Set only after PageCodeOk has had its chance to print, so the details and the event-log
      // line both appear for the first mismatch and not again until the next reset.
      m_mismatch_told = true;
      continue;
    }
    // The check may have rewritten the codes in the buffer, so the page is fetched again.
    load();
    // The marks of all valid copies are ORed together, so a block marked in any one of them counts
    // as bad. Bit 3 of byte 2 on socket 1 sets bit 1 of entry 19.
    for (uint32_t j = 0; j < m_mainarea_sz_bytes && 8ull * j < m_dev_blocks; ++j)
      for (uint32_t k = 0; k < 8 && 8 * j + k < m_dev_blocks; ++k)
        if (e[j] & (1u << k)) m_BadBlockInfo_p[8 * j + k] |= uint8_t(1u << i);
    ++m_copy_valid[i];
  }
  if (scratch) m_flashapi_p->MemFree(scratch);
  m_last_table_page = index;
  return 1;
}

int IceraBootArea::BB_GetBadBlockInfo(uint8_t* scanTable) {
  // The table is complete only when the last header copy was the one analysed last; a read that
  // stopped early returns 0.
  if (!scanTable || !m_BadBlockInfo_p || m_last_table_page != int32_t(m_dwNumHeaderCpy) - 1) return 0;
  const uint16_t active = ActiveDUTMaskGet();
  for (int i = 0; i < kDuts; ++i)
    if ((active & (1u << i)) && !m_copy_valid[i]) return 0;  // its copies' mismatch told already
  // scanTable must have room for one byte per device block.
  std::memcpy(scanTable, m_BadBlockInfo_p, m_dev_blocks);
  return 1;
}
