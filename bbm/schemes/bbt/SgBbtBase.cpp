#include "bbm/schemes/bbt/SgBbtBase.h"

#include <cstdio>
#include <cstring>

#include "bbm/schemes/bbt/SgChunkCode.h"
#include "bbm/schemes/bbt/TwoBitTable.h"
#include "bbm/schemes/skip/SkipPages.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint8_t kSignature[4] = {0x42, 0x42, 0x54, 0x00};  // "BBT" 00
}  // namespace

template <class Base>
SgBbtBase<Base>::SgBbtBase(BB_SCHEME_CTOR_PARAMS) : Base(BB_SCHEME_CTOR_ARGS) {
  m_main_bytes = this->m_page_size * this->m_dev_word_size;
  m_spare_bytes = this->m_spare_size * this->m_dev_word_size;
  m_page_bytes = m_main_bytes + m_spare_bytes;
  m_block_bytes = m_page_bytes * this->m_pages_per_blk;
  // The chunk codes take 16 spare bytes.
  if (this->m_page_size != 2048 || m_spare_bytes < 16) this->BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
  this->m_bb_mark_offset = 48;
}

template <class Base>
void SgBbtBase<Base>::InitializeV1(char* line, size_t size) {
  this->BadBlockMgr::Initialize();
  m_hw_ecc = 0;
  this->SFValueGetPrivate("Hardware ECC", &m_hw_ecc, __LINE__, kFile);
  std::snprintf(line, size, "ECC config for BBT %d \n", int(m_hw_ecc));
  this->m_flashapi_p->EvtLogWrite(line);
  if (!MapFits(m_main_bytes))
    this->BBRaise(553, __LINE__, kFile, "Not supported NAND GEOMETRY: %u blocks do not fit one map page",
                  this->m_dev_blocks);
}

template <class Base>
void SgBbtBase<Base>::SealPage(uint8_t* page) {
  if (m_hw_ecc == 0) sgbbt::PutChunkCodes(page, m_main_bytes);
}

template <class Base>
bool SgBbtBase<Base>::MapFits(uint32_t bytes) const {
  return twobit::StreamBytes(this->m_dev_blocks) <= bytes;
}

template <class Base>
void SgBbtBase<Base>::WorkSpaceTake(const char* prefix) {
  void* ws = nullptr;
  const uint64_t room = this->m_flashapi_p->WorkSpaceGet(&ws);
  m_work_space_p = static_cast<uint8_t*>(ws);
  if (!m_work_space_p || room < uint64_t(16) * m_page_bytes) {
    m_work_space_p = nullptr;
    this->BBRaise(545, __LINE__, kFile, "%sWork Space not large enough, check Database !!!", prefix);
  }
}

template <class Base>
uint8_t* SgBbtBase<Base>::TablePage(int dut, uint32_t which) const {
  return m_work_space_p + (uint64_t(4) * uint32_t(dut) + which) * m_page_bytes;
}

template <class Base>
void SgBbtBase<Base>::NewDevicesNotify() {
  Base::NewDevicesNotify();
  if (!m_work_space_p) return;
  for (int s = 0; s < BadBlockMgr::kDuts; ++s) {
    std::memset(TablePage(s, 0), 0xFF, 4u * m_page_bytes);
    std::memset(TablePage(s, 0), 0x00, m_hdr_zeros);
    std::memset(TablePage(s, 2), 0x00, m_hdr_zeros);
  }
}

template <class Base>
void SgBbtBase<Base>::PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
  const uint32_t n = this->m_dev_blocks;
  if (!m_work_space_p || block + 2 < n || block >= n || page >= m_table_pages) {
    Base::PageDataGet(block, page, mode, data, info);
    return;
  }
  // Block N - 1 carries copy 0 (H0, M0), block N - 2 copy 1 (H1, M1).
  const uint32_t which = (block == n - 1 ? 0 : 2) + page % 2;
  mode = BadBlockMgr::DATA_MODE_PER_DUT;
  for (int s = 0; s < BadBlockMgr::kDuts; ++s) data[s] = TablePage(s, which);
}

template <class Base>
int SgBbtBase<Base>::PlaceTables(int dut, uint32_t* map, uint32_t lastData) {
  const uint32_t n = this->m_dev_blocks;
  const uint64_t top = this->KthGoodBelow(dut, n, 0);
  const uint64_t second = this->KthGoodBelow(dut, n, 1);
  // Data on a table block would lose its first two pages to the table.
  if (second == BadBlockMgr::kNoGoodBlock || (lastData != kNoBlock && second <= lastData)) {
    char text[96];
    std::snprintf(text, sizeof text, "No room for the BBT blocks above the data on DUT%u",
                  BadBlockMgr::SocketNumChange(uint32_t(dut) + 1));
    return this->SocketFail(dut, text) == 0 ? 1 : 0;
  }
  map[n - 1] = uint32_t(top);
  map[n - 2] = uint32_t(second);
  BuildTables(dut);
  return 0;
}

template <class Base>
void SgBbtBase<Base>::BuildTables(int dut) {
  for (uint32_t copy = 0; copy < 2; ++copy) {
    // Header: "BBT" 00, 0, copy number, size word, bad-block count; 32-bit
    // little-endian words.
    uint8_t* h = TablePage(dut, 2 * copy);
    std::memcpy(h, kSignature, 4);
    skippages::PutLe32(h + 4, 0);
    skippages::PutLe32(h + 8, copy);
    skippages::PutLe32(h + 12, SizeWord());
    skippages::PutLe32(h + 16, this->m_bad_blk_listed[dut]);
  }
  // Map: block b's pair in byte b / 4, 11 good, 00 bad; copy 1's the same.
  uint8_t* m0 = TablePage(dut, 1);
  uint8_t* m1 = TablePage(dut, 3);
  for (uint32_t i = 0; i < this->m_bad_blk_listed[dut]; ++i) {
    const uint32_t b = this->m_bad_blk_list[dut][i].block;
    if (b >= this->m_dev_blocks) continue;
    m0[b / 4] &= twobit::BadMask(b);
    m1[b / 4] = m0[b / 4];
  }
  for (uint32_t which = 0; which < 4; ++which) SealPage(TablePage(dut, which));
}

template class SgBbtBase<BBMgr_Skip>;
template class SgBbtBase<BBMgr_PartitionBase<BBMgr_Skip>>;

// ---- partitions ----

void SgBbtMpf::PartitionsRead() {
  PartitionsAllocate(kPartitions);
  for (uint32_t i = 0; i < kPartitions; ++i) {
    PartitionRead(i);
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u Attribute", i + 1);
    uint32_t attribute = 0;
    SFValueGetPrivate(name, &attribute, __LINE__, kFile);
    // End is the partition's last block: N would pass the check above and
    // fail the power-up's mapping.
    if (Partition(i).Used() && Partition(i).end >= m_dev_blocks)
      BBRaise(553, __LINE__, kFile, "Partition End Address exceeds device size.");
  }
  RequireInDevice();
  RequireSound();
  // Logical N - 2 and N - 1 are the table blocks: data there would be lost
  // under the table pages.
  for (uint32_t i = 0; i < kPartitions; ++i) {
    const MPFPartition& p = Partition(i);
    if (p.Used() && p.length && p.DataEnd() > m_dev_blocks - 2)
      TableRefuse(__LINE__, kFile, SettingName(i, kLength), "data reaches the BBT blocks %u and %u", m_dev_blocks - 2,
                  m_dev_blocks - 1);
  }
}

int SgBbtMpf::PartitionCheck(int dut, uint32_t i) {
  if (!PartitionShort(dut, i)) return 0;
  m_failed = uint8_t(m_failed | 1u << dut);
  std::snprintf(m_msg_buf, sizeof m_msg_buf, "Not enough blocks in partition %d on DUT%d \n", int(i),
                int(SocketNumChange(uint32_t(dut) + 1)));
  return SocketFail(dut, m_msg_buf) == 0 ? 1 : 0;
}

int SgBbtMpf::BadBlocksReadNotify() {
  int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0) return r;
  m_failed = 0;
  r = MapBlocks();
  for (int s = 0; s < kDuts; ++s) {
    if (m_failed & (1u << s)) continue;
    uint32_t* map = Map(s);
    uint32_t lastData = kNoBlock;
    for (uint32_t l = 0; l < m_dev_blocks; ++l)
      if (HasData(l) && map[l] != kNoBlock && (lastData == kNoBlock || map[l] > lastData)) lastData = map[l];
    if (PlaceTables(s, map, lastData)) r = 1;
  }
  return r;
}
