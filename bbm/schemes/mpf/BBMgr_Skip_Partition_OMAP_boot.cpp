#include "bbm/schemes/mpf/BBMgr_Skip_Partition_OMAP_boot.h"

#include "bbm/SchemeFrame.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}

BBMgr_SkipMPF_OMAP::~BBMgr_SkipMPF_OMAP() {
  dbgprintf(m_boot_copies ? "BBMgr_SkipMPF_OMAP: dtor\n" : "BBMgr_SkipMPF_No_OMAP: dtor\n");
}

void BBMgr_SkipMPF_OMAP::Initialize() {
  BadBlockMgr::Initialize();
  ReadPartitions();
  if (m_boot_copies && m_num_parts > 0) {
    // Partition 1's Length is read and set aside: all its blocks but the
    // last, which stays free as its reserve, carry the boot block.
    MPFPartition& p = Part(0);
    if (p.end < p.start) TableRefuse(__LINE__, kFile, SettingName(0, kEnd), "%u is below the partition's start %u", p.end, p.start);
    p.length = p.size - 1;
  }
  CheckTable();
  // Reserve tails and the blocks outside every partition off: those have
  // no place on the device (their translation is unmapped).
  SelectProgramBlocks();
  if (m_boot_copies && m_num_parts > 0)
    for (uint32_t b = Part(0).start; b < Part(0).end; ++b) m_flashapi_p->BlockEnableSet(1, b, 1);
  m_flashapi_p->BlockEnableCommit();
  MapsAllocate();
  if (m_boot_copies) BootBlockRead();
}

int BBMgr_SkipMPF_OMAP::BadBlocksReadNotify() {
  if (m_boot_copies && m_boot_buf_p) BootBlockRead();
  return BBMgr_SkipMPF::BadBlocksReadNotify();
}

void BBMgr_SkipMPF_OMAP::BootBlockRead() {
  const uint64_t bytes = uint64_t(m_page_bytes) * m_pages_per_blk;
  void* ws = nullptr;
  const uint32_t room = m_flashapi_p->WorkSpaceGet(&ws);
  if (!ws || room < bytes)
    BBRaise(545, __LINE__, kFile, "Host work space of %u bytes cannot hold the boot block of %u bytes", room,
            unsigned(bytes));
  m_boot_buf_p = static_cast<uint8_t*>(ws);
  const uint32_t got = m_flashapi_p->ImageDataRead(0, &ws, static_cast<uint32_t>(bytes));
  if (got != bytes)
    BBRaise(553, __LINE__, kFile, "The image holds %u bytes of the %u-byte boot block", got, unsigned(bytes));
}

void BBMgr_SkipMPF_OMAP::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                     ImagePageInfo& info) {
  if (!m_boot_copies || m_num_parts == 0 || block > Part(0).end || !m_boot_buf_p) {
    BBMgr_SkipMPF::PageDataGet(block, page, mode, data, info);
    return;
  }
  if (page >= m_pages_per_blk) BBRaise(40, __LINE__, kFile, nullptr);
  mode = DATA_MODE_PER_DUT;
  for (int k = 0; k < kDuts; ++k) data[k] = m_boot_buf_p + uint64_t(page) * m_page_sz_bytes;
}

BB_SCHEME_REGISTER("Skip with Partition style", 0x78, BBMgr_SkipMPF_OMAP::Construct);
