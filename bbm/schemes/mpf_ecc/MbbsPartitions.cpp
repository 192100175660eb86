/*
 * Reads the numbered partition settings and, after each bad-block scan, rebuilds the
 * logical-to-physical maps socket by socket. The bad tables must be allocated before that, since
 * the scan hook returns without mapping while the first map or table is absent. The hook marks the
 * listed blocks in one byte table per socket, then calls MapSocket. Of the two group mappers, one
 * keeps good blocks at their own numbers and the other maps partition by partition after counting
 * the bad blocks.
 */
#include "bbm/schemes/mpf_ecc/MbbsPartitions.h"

#include <cstdio>
#include <cstring>

#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_MbbsBase::~BBMgr_MbbsBase() {
  for (auto& t : m_bad_tab) {
    if (t) m_flashapi_p->MemFree(t);
    t = nullptr;
  }
}

// The text sits in one member buffer that the next call overwrites, so use the pointer before
// asking for another name.
const char* BBMgr_MbbsBase::SizeName(uint32_t i) {
  std::snprintf(m_size_name, sizeof m_size_name, "ALG_MBBS: Partition %u Size", i);
  return m_size_name;
}

void BBMgr_MbbsBase::ReadMbbsPartitions(bool debug) {
  PartitionsAllocate(kPartitions);
  for (uint32_t i = 0; i < m_num_parts; ++i) {
    MPFPartition& p = Part(i);
    char name[48];
    uint32_t start = 0, length = 0, size = 0;
    std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", i);
    // All three settings are needed: once one is not found, the later ones are not read and the
    // partition counts as unused.
    bool used = m_flashapi_p->SFValueGet(name, &start) != 0;
    std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", i);
    used = used && m_flashapi_p->SFValueGet(name, &length) != 0;
    used = used && m_flashapi_p->SFValueGet(SizeName(i), &size) != 0;
    if (!used) {
      p.start = p.end = p.length = p.size = MPFPartition::kUnused;
    } else {
      if (length > size) BBRaise(553, __LINE__, kFile, "Partition size too small for data.");
      // From partition 1 on: a partition after one not in use, or starting
      // inside the previous one, overlaps.
      if (i >= 1) {
        // The reserved size counts here, not the data length: start 10 with size 5 takes blocks
        // 10..14, so the next partition may start at 15 but not at 14.
        const MPFPartition& q = m_parts[i - 1];
        if (!q.Used() || uint64_t(q.start) + q.size > start) BBRaise(553, __LINE__, kFile, "Partition overlap.");
      }
      if (uint64_t(start) + size > m_dev_blocks)
        TableRefuse(__LINE__, kFile, SizeName(i), "blocks %u + %u run past the device's %u blocks", start, size, m_dev_blocks);
      p.start = start;
      p.length = length;
      p.size = size;
      // Size 0: the partition has no block (end below start); the group
      // rules look at the size before the end.
      p.end = start + size - 1;
    }
    if (debug)
      dbgprintf("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", int(i), p.start, p.length, p.size);
  }
}

uint32_t BBMgr_MbbsBase::ReadBbs(uint32_t j) {
  char name[40];
  std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", j);
  uint32_t v = j;
  m_flashapi_p->SFValueGet(name, &v);
  // Past the last partition: the group takes every partition from its first.
  return v < kPartitions ? v : kPartitions;
}

void BBMgr_MbbsBase::BadTablesAllocate() {
  for (auto& t : m_bad_tab) {
    if (!t) t = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
    if (!t) BBRaise(553, __LINE__, kFile, "Out of host memory for the bad block tables");
  }
}

int BBMgr_MbbsBase::BadBlocksReadNotify() {
  const int r = BadBlockMgr::BadBlocksReadNotify();
  if (r != 0 || !Map(0) || !m_bad_tab[0]) return r;
  m_blk_map.Clear();
  int result = 0;
  for (int d = 0; d < kDuts; ++d) {
    std::memset(m_bad_tab[d], 0, m_dev_blocks);
    for (uint32_t k = 0; k < m_bad_blk_listed[d]; ++k)
      if (m_bad_blk_list[d][k].block < m_dev_blocks) m_bad_tab[d][m_bad_blk_list[d][k].block] = 1;
    // A failing socket does not end the loop; the others still get their maps.
    if (MapSocket(d)) result = 1;
  }
  return result;
}

const char* BBMgr_MbbsBase::SocketDropRuleGet(uint32_t block, int dut) {
  // A null result means either that the block is mapped or that it lies in no used partition.
  if (Mapped(dut, block)) return nullptr;
  for (uint32_t a = 0; a < m_num_parts; ++a)
    if (m_parts[a].Used() && block >= m_parts[a].start && block <= m_parts[a].end) return GroupDropWhy(a);
  return nullptr;
}

int BBMgr_MbbsBase::PartitionFail(int dut, uint32_t i) {
  return FailSocket(dut, ShortageFormat(), int(i), int(SocketNumChange(uint32_t(dut) + 1)));
}

int BBMgr_MbbsBase::MapGroupInPlace(int dut, uint32_t first, uint32_t last, uint32_t run) {
  uint32_t* map = Map(dut);
  for (uint32_t a = first; a <= last && a < m_num_parts; ++a) {
    const MPFPartition& p = m_parts[a];
    if (!p.Used()) continue;
    const uint64_t end = uint64_t(p.start) + p.size;  // one past the partition
    // Run 0 makes the whole partition one run. Each run needs a good block: start 100, size 8, run
    // 4 gives 100..103 and 104..107; if the second is all bad the partition fails, with the first
    // run's entries left in the map.
    const uint64_t step = run ? run : p.size;
    bool ok = p.size != 0 && step != 0;
    for (uint64_t g = p.start; ok && g < end; g += step) {
      bool any = false;
      for (uint64_t b = g; b < g + step && b < m_dev_blocks; ++b) {
        map[b] = Good(dut, b) ? uint32_t(b) : BBBlockMaps::kUnmapped;
        any = any || Good(dut, b);
      }
      ok = any;
    }
    if (!ok) return PartitionFail(dut, a);
  }
  return 0;
}

int BBMgr_MbbsBase::MapGroupSkip(int dut, uint32_t first) {
  int r = 0;
  for (uint32_t a = first; a < m_num_parts; ++a) {
    MPFPartition& p = m_parts[a];
    if (!p.Used() || p.size == 0) continue;
    p.bad[dut] = ListedInRange(dut, p.start, p.end);
    // A failed check sets the result, yet the partition is still mapped and the loop goes on,
    // whereas MapGroupInPlace stops at its first failure.
    if (PartitionCheck(dut, a)) r = 1;
    MapRunInside(dut, p.start, p.end);
  }
  return r;
}
