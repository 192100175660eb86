#include "bbm/schemes/bbt/ImxBootArea.h"

#include <cstdio>
#include <cstring>

#include "bbm/schemes/bbt/ecc/Imx51Bch.h"
#include "bbm/schemes/skip/SkipPages.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}  // namespace

namespace imxboot {

uint32_t EntryOffset(uint32_t j, uint32_t shift) {
  const uint32_t o = 96 + 48 * j;
  return o <= 512 ? o : o + shift;
}

Parse ParseBootStructure(const uint8_t* area, size_t bytes, uint32_t shift, uint32_t forwardEnd, uint32_t bootFirst,
                         uint32_t blocks, Entry* out, uint32_t* badEntry) {
  if (bytes < EntryOffset(kEntries - 1, shift) + 12) return Parse::Short;
  // DPS signature: the word 0x400DB1B1, little-endian.
  static const uint8_t kDps[4] = {0xB1, 0xB1, 0x0D, 0x40};
  if (std::memcmp(area, kDps, 4) != 0) return Parse::Signature;
  for (uint32_t j = 0; j < kEntries; ++j) {
    const uint32_t o = EntryOffset(j, shift);
    out[j].type = skippages::GetLe32(area + o + 4);
    out[j].block = skippages::GetLe32(area + o + 8);
  }
  for (uint32_t j = 0; j < kEntries; ++j) {
    if (out[j].type == kUnusedType) continue;
    const uint32_t b = out[j].block;
    if (b < forwardEnd || (b >= bootFirst && b < blocks)) continue;
    if (badEntry) *badEntry = j;
    return Parse::Block;
  }
  return Parse::Ok;
}

bool BadtSignature(const uint8_t* page) { return std::memcmp(page, "BADT", 4) == 0; }

void BuildBadtPage(const uint8_t* image, uint32_t pageBytes, const BadBlockMgr::BB_LIST_ENTRY* list, uint32_t n,
                   const Imx51Bch& code, uint8_t* out) {
  if (out != image) std::memmove(out, image, pageBytes);
  // Bytes 4..7 the count, from 8 on the blocks, little-endian words.
  skippages::PutLe32(out + 4, n);
  const uint32_t kept = n < kBadtMaxBlocks ? n : kBadtMaxBlocks;
  for (uint32_t i = 0; i < kept; ++i) skippages::PutLe32(out + 8 + 4 * i, list[i].block);
  code.EncodeKept(out, out + kBadtCoded);
}

}  // namespace imxboot

ImxBootArea::ImxBootArea(BB_SCHEME_CTOR_PARAMS, const Variant& v) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_variant(v) {
  m_main_bytes = m_page_size * m_dev_word_size;
  m_spare_bytes = m_spare_size * m_dev_word_size;
  m_page_bytes = m_main_bytes + m_spare_bytes;
  m_block_bytes = m_page_bytes * m_pages_per_blk;
  m_area_bytes = v.pages * m_page_bytes;
}

ImxBootArea::~ImxBootArea() {
  for (auto& map : m_blk_map) {
    if (map) m_flashapi_p->MemFree(map);
    map = nullptr;
  }
}

void ImxBootArea::HostSelect(uint32_t first, uint32_t end, int on) {
  for (uint32_t b = first; b < end; ++b) m_flashapi_p->BlockEnableSet(1, b, on);
}

void ImxBootArea::AreaInitialize() {
  const uint32_t n = m_dev_blocks;
  // Logical block N - max - 4 (its place goes into the structure) must exist
  // below the boot area.
  if (m_blk_bad_max + kAreaBlocks + 1 > n || m_variant.pages > m_pages_per_blk)
    BBRaise(553, __LINE__, kFile, "%s: %u blocks with up to %u bad leave no room for the boot area", m_variant.className,
            n, m_blk_bad_max);
  for (auto& map : m_blk_map) {
    if (!map) map = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(n * 4u));
    if (!map) BBRaise(553, __LINE__, kFile, "No Enough memory allocated\n");
    std::memset(map, 0xFF, n * 4u);  // no block until the power-up places them
  }
  SelectBlocks();
  m_flashapi_p->BlockEnableCommit();

  // The work space holds the area image and one copy per socket.
  void* ws = nullptr;
  const uint64_t room = m_flashapi_p->WorkSpaceGet(&ws);
  m_work_p = static_cast<uint8_t*>(ws);
  const uint64_t need = uint64_t(m_area_bytes) * (kDuts + 1);
  if (!m_work_p || room < need)
    BBRaise(545, __LINE__, kFile, "Work Space not large enough: %llu bytes, %llu needed",
            static_cast<unsigned long long>(room), static_cast<unsigned long long>(need));
  const uint64_t at = uint64_t(n - kAreaBlocks) * m_block_bytes;
  void* dst = m_work_p;
  if (at > 0xFFFFFFFFu || m_flashapi_p->ImageDataRead(uint32_t(at), &dst, m_area_bytes) < m_area_bytes || !dst)
    BBRaise(552, __LINE__, kFile, "The image holds no boot area at block %u", n - kAreaBlocks);
  if (dst != m_work_p) std::memmove(m_work_p, dst, m_area_bytes);

  uint32_t bad = 0;
  switch (imxboot::ParseBootStructure(m_work_p, m_area_bytes, m_variant.entryShift, ForwardEnd(), BootFirst(), n,
                                      m_boot_entry, &bad)) {
    case imxboot::Parse::Ok: break;
    case imxboot::Parse::Signature:
      SignatureWrong();
      BBRaise(40, __LINE__, kFile, nullptr);  // the members' answers raise themselves
    case imxboot::Parse::Short:
      BBRaise(552, __LINE__, kFile, "The boot area of %u bytes cannot hold the boot structure", m_area_bytes);
    case imxboot::Parse::Block:
      BBRaise(552, __LINE__, kFile, "Boot structure entry %u names block %u, which has no place on the device", bad,
              m_boot_entry[bad].block);
  }
}

void ImxBootArea::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
  // A logical block without a place (between the data and the boot area)
  // is never programmed; it names the device's block of its own number,
  // never an address past the device, and is not read (PageDataGetRead).
  for (int s = 0; s < kDuts; ++s) {
    const uint32_t p = logical < m_dev_blocks && m_blk_map[s] ? m_blk_map[s][logical] : imxboot::kUnmapped;
    phys[s] = p < m_dev_blocks ? p : logical;
  }
}

void ImxBootArea::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
  if (block >= ForwardEnd() && block < BootFirst()) {
    data = nullptr;
    return;
  }
  BadBlockMgr::PageDataGetRead(block, page, data, info);
}

void ImxBootArea::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  if (block >= BootFirst() && block < m_dev_blocks && page < m_variant.pages && m_work_p) {
    // Every boot block carries the socket's copy in its first pages.
    mode = DATA_MODE_PER_DUT;
    for (int s = 0; s < kDuts; ++s) data[s] = Copy(s) + uint64_t(page) * m_page_bytes;
    return;
  }
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

void ImxBootArea::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  if (!m_work_p) return;
  for (int s = 0; s < kDuts; ++s) std::memcpy(Copy(s), m_work_p, m_area_bytes);
}

int ImxBootArea::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  const uint32_t n = m_dev_blocks;
  const uint32_t forwardEnd = ForwardEnd();
  for (int s = 0; s < kDuts; ++s) {
    std::memset(m_blk_map[s], 0xFF, n * 4u);
    SkipMapRange(s, m_blk_map[s], 0, forwardEnd - 1, 0);
  }
  // The highest logical block below the boot area that the job programs:
  // its block must lie below the socket's boot blocks.
  uint32_t topData = forwardEnd < BootFirst() ? forwardEnd : BootFirst();
  while (topData > 0 && !m_flashapi_p->BlockEnableGet(1, topData - 1)) --topData;

  int result = 0;
  char text[96];
  for (int s = 0; s < kDuts; ++s) {
    const uint32_t socket = SocketNumChange(uint32_t(s) + 1);
    // Logical N - 1 - i on the i-th good block counted down from the top.
    bool placed = true;
    for (uint32_t i = 0; i < kAreaBlocks; ++i) {
      const uint64_t c = KthGoodBelow(s, n, i);
      placed = placed && c != kNoGoodBlock;
      m_blk_map[s][n - 1 - i] = placed ? uint32_t(c) : imxboot::kUnmapped;
    }
    const char* why = nullptr;
    if (!placed) {
      std::snprintf(text, sizeof text, "Not enough good blocks for the boot area on SKT%u", socket);
      why = text;
    } else if (topData > 0 && m_blk_map[s][topData - 1] >= m_blk_map[s][BootFirst()]) {
      std::snprintf(text, sizeof text, "Image block %u reaches the boot area on SKT%u", topData - 1, socket);
      why = text;
    }
    if (!why) {
      // The socket's copy: physical blocks in place of the image's logical
      // ones, little-endian 32-bit words of page 0: offset 52 the block of
      // logical N - max - 4, 68 the listed bad blocks, o(j) + 8 entry j's.
      uint8_t* copy = Copy(s);
      skippages::PutLe32(copy + 52, m_blk_map[s][forwardEnd - kAreaBlocks]);
      skippages::PutLe32(copy + 68, m_bad_blk_listed[s]);
      for (uint32_t j = 0; j < imxboot::kEntries; ++j)
        if (m_boot_entry[j].type != imxboot::kUnusedType)
          skippages::PutLe32(copy + imxboot::EntryOffset(j, m_variant.entryShift) + 8,
                             m_blk_map[s][m_boot_entry[j].block]);
      FinishCopy(s, copy);
      why = SocketCheck(s, text, sizeof text);
    }
    if (why && SocketFail(s, why) == 0) result = 1;
  }
  return result;
}

uint32_t ImxBootArea::GetWordOutOfWorkspace(uint32_t offset) const { return skippages::GetLe32(m_work_p + offset); }

void ImxBootArea::PutWordIntoWorkspace(uint32_t word, uint32_t offset) { skippages::PutLe32(m_work_p + offset, word); }

bool ImxBootArea::CompareWordOutOfWorkspace(uint32_t word, uint32_t offset) const {
  return GetWordOutOfWorkspace(offset) == word;
}
