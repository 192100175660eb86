// What the i.MX31 and i.MX51 boot-area schemes share: the image skipped from
// block 0, the last four logical blocks on each socket's four highest good
// blocks (counted down from the top), and in the first pages of each of
// those blocks a per-socket copy of the boot structure read from image block
// N - 4, its block numbers rewritten to the socket's physical blocks and its
// controller spare code computed anew. The members add their header words,
// their code and (i.MX51) their own pages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

class Imx51Bch;

namespace imxboot {

constexpr uint32_t kEntries = 16;
constexpr uint32_t kUnusedType = 0x000000FFu;
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

struct Entry {
  uint32_t type;
  uint32_t block;
};

// Byte offset of entry j in the area: 96 + 48j, plus `shift` once that
// passes 512.
uint32_t EntryOffset(uint32_t j, uint32_t shift);

enum class Parse { Ok, Short, Signature, Block };

// Reads the boot structure at the start of `area` (`bytes` long): the DPS
// signature B1 B1 0D 40 at bytes 0..3, then the 16 entries {type at o + 4,
// block at o + 8}, little-endian. An entry in use must name a block with a
// place on every socket: below `forwardEnd` (the skip-placed blocks) or in
// [bootFirst, blocks). `badEntry` gets the entry index of a Block answer.
Parse ParseBootStructure(const uint8_t* area, size_t bytes, uint32_t shift, uint32_t forwardEnd, uint32_t bootFirst,
                         uint32_t blocks, Entry* out, uint32_t* badEntry);

// The i.MX51 BADT page: "BADT" at bytes 0..3, the bad-block count at 4..7,
// the listed blocks from byte 8 (little-endian 32-bit words; at most
// kBadtMaxBlocks, the words end at byte 523), the first 14 bytes of the
// controller's t = 8 code over bytes 0..523 at 524..537; every other byte
// (and a signature byte the image lacks) as in the image's page, which is
// `pageBytes` (at least 538) long. Answers whether the image's page carries
// the signature.
constexpr uint32_t kBadtMaxBlocks = 129;
constexpr uint32_t kBadtCoded = 524;
bool BadtSignature(const uint8_t* page);
void BuildBadtPage(const uint8_t* image, uint32_t pageBytes, const BadBlockMgr::BB_LIST_ENTRY* list, uint32_t n,
                   const Imx51Bch& code, uint8_t* out);

}  // namespace imxboot

class ImxBootArea : public BBMgr_Skip {
 public:
  static constexpr uint32_t kAreaBlocks = 4;

  struct Variant {
    const char* className;
    uint32_t pages;       // A: pages of the boot area in each boot block
    uint32_t entryShift;  // E
  };

  ImxBootArea(BB_SCHEME_CTOR_PARAMS, const Variant& v);
  ~ImxBootArea() override;

  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  using BBMgr_Skip::BlockNumTranslate;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;
  int BadBlocksReadNotify() override;

  // Little-endian 32-bit words of the work space.
  uint32_t GetWordOutOfWorkspace(uint32_t offset) const;
  void PutWordIntoWorkspace(uint32_t word, uint32_t offset);
  bool CompareWordOutOfWorkspace(uint32_t word, uint32_t offset) const;

 protected:
  // The common part of Initialize after the base one and the member's own
  // geometry check: maps, work space, the area image and its structure.
  void AreaInitialize();
  // The host's program selection of the member (before the commit).
  virtual void SelectBlocks() = 0;
  // A wrong DPS signature in the image: raises.
  [[noreturn]] virtual void SignatureWrong() = 0;
  // The member's fields and code in the socket's patched copy.
  virtual void FinishCopy(int dut, uint8_t* copy) = 0;
  // The member's check of a socket after its maps and copy (null: fine).
  virtual const char* SocketCheck(int /*dut*/, char* /*text*/, size_t /*len*/) { return nullptr; }

  uint8_t* Copy(int dut) const { return m_work_p + uint64_t(m_area_bytes) * uint32_t(dut + 1); }
  uint32_t ForwardEnd() const { return m_dev_blocks - m_blk_bad_max; }
  uint32_t BootFirst() const { return m_dev_blocks - kAreaBlocks; }
  void HostSelect(uint32_t first, uint32_t end, int on);

  const Variant m_variant;
  uint32_t m_main_bytes;
  uint32_t m_spare_bytes;
  uint32_t m_page_bytes;
  uint32_t m_block_bytes;
  uint32_t m_area_bytes = 0;  // S
  uint32_t* m_blk_map[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  imxboot::Entry m_boot_entry[imxboot::kEntries] = {};
  uint8_t* m_work_p = nullptr;
};
