// The ICERA modem's boot area: H header copies (page 0 the header with the
// device size, the copy index and the boot-code blocks, page 1 the socket's
// bad-block bitmap, both with a spare-area code per 528-byte chunk), K
// boot-code copies of B blocks, then up to five file-system partitions with
// their spare blocks. At power-up the bitmaps can be read back in place of
// the mark scan. The two schemes differ in the chunk code (16-bit column and
// line parity, or the 52-bit parity of a 4-bit BCH code) and in a fifth
// header word.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class IceraBootArea : public BadBlockMgr {
 public:
  static constexpr int kPartitions = 5;
  static constexpr uint32_t kChunk = 528;

  ~IceraBootArea() override;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return Npg(); }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                   ImagePageInfo& info) override;
  int BadBlocksReadNotify() override;
  int BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea ? 1 : 0; }
  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
  int BB_TableGetNumPages() override { return int(m_dwNumHeaderCpy); }
  int BB_GetBadBlockInfo(uint8_t* scanTable) override;

  // Header copies the image does not reach (it is shorter than the header
  // area) are built from an erased template: programmed first, whatever the
  // host's window covers.
  uint32_t OwnLogicalBlockCount() override { return m_dwNumHeaderCpy - FirstHeaderBeyondImage(); }
  uint32_t OwnLogicalBlockGet(uint32_t index) override {
    return index < OwnLogicalBlockCount() ? FirstHeaderBeyondImage() + index : 0xFFFFFFFFu;
  }

  int FindFSPartition(int block) const;
  // The boot area's spare blocks after the boot code copies, and file
  // system blocks outside every file system partition: not programmed.
  // A bad header block the settings tolerate gets nothing; the other copies serve.
  const char* SocketDropRuleGet(uint32_t block, int dut) override {
    if (block >= m_dwNumHeaderCpy || !m_dwMaxBBallowedWithinHeaderArea || !BlockListed(dut, block)) return nullptr;
    return "tolerated bad header block left out";
  }
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    const uint64_t bootEnd = uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (block >= bootEnd && block < m_dwImageFSStartBlock) {
      *rule = {m_dwImageFSStartBlock - 1, "boot area spares after the boot code"};
      return true;
    }
    if (block < m_dwImageFSStartBlock || block >= m_dev_blocks || FindFSPartition(int(block)) >= 0) return false;
    *rule = {block, "outside every file system partition"};
    return true;
  }
  // The header checksum: per four bytes b0 b1 b2 b3, b1 * 65536 + b0 * 256 + b2,
  // folded to 16 bits and complemented.
  static uint32_t CalculateChecksumI4(const uint8_t* bytes, int length);
  // The 16-bit chunk code: the column parity of the XOR of all bytes in bits
  // 0-3, the XOR of the indices of odd-parity bytes from bit 4.
  static uint32_t mphalnand_ECCCalculate(const uint8_t* chunk, uint32_t length);
  // The 52-bit register over bytes as 32-bit little-endian words, each from
  // its least significant bit: out[0] the low 32 bits, out[1] the high 20.
  static void CalculateParity(const uint8_t* bytes, int length, uint32_t* out);

 protected:
  IceraBootArea(BB_SCHEME_CTOR_PARAMS, const char* className, bool bch4);

 private:
  uint32_t Npg() const;  // min(image blocks, D - bad max)
  uint32_t FirstHeaderBeyondImage() {
    uint32_t n = 0;
    while (n < m_dwNumHeaderCpy && ImageReaches(n)) ++n;
    return n;
  }
  // Codes of pages 0 and 1, on a page in the byte order the target reads.
  void PageCode(uint8_t* page) const;
  // False at the first chunk whose code fails; the 16-bit code tells the
  // chunk's debug lines.
  bool PageCodeOk(uint8_t* page, uint8_t* scratch, int dut, int index) const;
  void HeaderPage(int dut, uint32_t copy, const uint32_t (*boot)[kDuts]);
  void BitmapPage(int dut);
  bool InUse(int p) const;
  void SwapIfX16(uint8_t* page);

  const char* m_class;
  const bool m_bch4;
  uint32_t m_size_words[4] = {};  // D - bad max, bad max, 0, image - bad max
  int32_t m_last_table_page = -1;
  uint8_t* m_BadBlockInfo_p = nullptr;
  uint32_t m_dwNumHeaderCpy = 4;
  uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
  uint32_t m_dwBootCodeBlocks = 1;
  uint32_t m_dwBootCodeCopies = 4;
  uint32_t m_dwImageFSStartBlock = 16;
  uint32_t m_fs_start[kPartitions] = {};
  uint32_t m_fs_blocks[kPartitions] = {};
  uint32_t m_fs_bb_max[kPartitions] = {};
  uint32_t m_boot_bb_max = 0;
  uint8_t* m_header_page[kDuts] = {};
  uint8_t* m_bitmap_page[kDuts] = {};
  uint8_t* m_ecc_page[kDuts] = {};
  uint8_t m_copy_valid[kDuts] = {};  // per DUT, the bitmap copies read back with a sound code
  bool m_mismatch_told = false;      // a power-up's scan tells its first code mismatch only
};
