// "Mixed style Multiple Partition": up to 16 partitions ("QMP Partition n
// Start/End/Length", n from 1, all optional), each with its own bad-block
// style:
//   0 "None"         data block b on device block b - data start + start; a
//                    bad block gets no data on that socket
//   1 "skip bb"      forward skip from the partition start
//   2 "BB map skip"  data in the partition's last Length blocks, reverse skip
//                    from the partition end
//   3 "BB map none"  as 0
// The data blocks of style 2 and 3 partitions carry a copy of the socket's
// bad-block table in their first pages, in 528-byte chunks with
// Reed-Solomon parity over GF(2^10); at power-up the scheme can read the
// table back instead of a mark scan (TABLE style). A read job reads the
// data blocks back as they lie (table pages included) and nothing of the
// blocks without data.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/ecc/BinaryGaloisField.h"
#include "bbm/ecc/ReedSolomon.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
 public:
  static constexpr uint32_t kPartitions = 16;
  static constexpr uint32_t kNone = kPartitions;  // FindPartition: no partition
  static constexpr uint32_t kChunk = 528;          // table chunk bytes
  static constexpr uint32_t kChunkData = 512;      // entries of 2048 blocks
  static constexpr uint32_t kParityBytes = 10;     // 8 symbols of 10 bits
  static constexpr uint32_t kParityAt = 518;

  BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_MixedStyleMPF() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MixedStyleMPF>(params); }

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  // Image blocks that no partition's image holds: not programmed.
  bool UnplacedRuleGet(uint32_t block, UnplacedRule* rule) override {
    if (!m_block_part_p || block >= NumBlocksProgGet() || m_block_part_p[block] != kNone) return false;
    *rule = {block, "in no partition's image"};
    return true;
  }
  void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  // Styles 0 and 3 keep block numbers: a socket's bad block gets no data there.
  const char* SocketDropRuleGet(uint32_t block, int dut) override;
  void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
  void NewDevicesNotify() override;
  int BadBlocksReadNotify() override;
  int BBMDisturbBlankCheck() override;
  BBMARK_STYLE_E BB_QueryStyle() override;
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
  int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
  int BB_GetBadBlockInfo(uint8_t* scanTable) override;

  // Slot 44: the reverse skip. phys[k] = the block reached counting
  // `d`'s place downward from `end` over socket k's good blocks; 40 when it
  // falls below block 0 on an active socket.
  virtual void Skip_Rev(uint32_t d, uint32_t* phys, uint32_t end);

  // The partition whose image blocks hold `block` (kNone when none).
  uint32_t FindPartition(uint32_t block) const;
  int IsPartitionUsed(uint32_t n) const;
  // The ten parity bytes of a chunk's 512 data bytes: r0..r7 as an 80-bit
  // little-endian bit string, r_k in bits 10k .. 10k+9.
  void ChunkParity(const uint8_t* data, uint8_t* parity) const;
  uint32_t TablePagesPerCopy() const { return m_BBTablepagesPerBlock; }

 private:
  struct Partition {
    uint32_t data_start;  // first image block of the data (start unless shifted by NO PADDING)
    uint32_t start, end, length, style, max_bb;
    bool no_padding;
  };
  bool Used(const Partition& p) const { return p.start != 0xFFFFFFFFu && p.length != 0 && p.length != 0xFFFFFFFFu; }
  // The first image block of the partition's data and the device block it
  // goes to before any skipping.
  uint32_t ImageFirst(const Partition& p) const;
  uint32_t DeviceFirst(const Partition& p) const { return p.style == 2 ? p.end - p.length + 1 : p.start; }
  void ReadPartitions();
  void CheckPartitions();
  void LogPartitions();
  void BuildLookup();
  // The first used partition of style 2 or 3 (kNone when none).
  uint32_t FirstMapPartition() const;
  // Logical block seen by program and separate verify: block 0 and the last
  // table block trade places so that the table block goes first.
  bool Exchanging();
  uint32_t Exchanged(uint32_t logical);
  // The socket's table chunks of table page `page` (entries and parity),
  // built once per scan.
  const uint8_t* TableChunks(int dut, uint32_t page);
  void BuildTableChunks(int dut, uint32_t page, uint8_t* out) const;
  void* HostAlloc(uint32_t bytes, const char* what);

  Partition m_part[kPartitions];
  uint8_t* m_table_buf_p[kDuts] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_BBTablepages = 0;
  uint32_t m_BBTablepagesPerBlock = 0;
  int32_t m_bbt_found[kDuts] = {-1, -1, -1, -1};
  uint8_t* m_BadBlockInfo_p = nullptr;
  BinaryGaloisField m_gf;
  ReedSolomonEncoder m_rs;
  uint32_t m_bb_mark_location = 0;
  uint16_t m_bbmarkmask = 0xFF00;
  int32_t m_bbmap_blk = -1;
  uint8_t* m_page_buf_p = nullptr;
  uint32_t m_chunks = 0;              // 528-byte chunks per page
  uint8_t* m_block_part_p = nullptr;  // per logical block: its partition or kNone
  uint8_t* m_chunk_cache_p = nullptr; // per socket and table page: chunks x (512 + 10) bytes
  uint8_t* m_chunk_valid_p = nullptr; // per socket and table page: built since the scan
  int m_disturb = -1;                 // BBMDisturbBlankCheck, decided once
};
