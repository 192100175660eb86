#include "bbm/schemes/skip/BBMgr_EMP_SDKR2A.h"

#include <cstdio>

#include "bbm/EccGen3.h"
#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
// One code per spare word from the first: words 0, 1 and 5 are marks, all
// three marked for a bad block.
const uint16_t kMarks[] = {BadBlockMgr::SBM_LOBYTE_ALL, BadBlockMgr::SBM_LOBYTE_ALL, BadBlockMgr::SBM_NONE,
                           BadBlockMgr::SBM_NONE,       BadBlockMgr::SBM_NONE,       BadBlockMgr::SBM_LOBYTE_ALL,
                           BadBlockMgr::SBM_END};
constexpr uint32_t kMarkBytes = 18;
}  // namespace

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
  dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
  if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
  m_special_bbmark_p = nullptr;
}

void BBMgr_EMP_SDKR2A::Initialize() {
  BadBlockMgr::Initialize();
  if (m_special_bbmark_p) return;
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    BBRaise(553, __LINE__, kFile, "device\tdata width specified niether 16\tnor\t8!?");
  auto* codes = static_cast<uint16_t*>(SkipHostAlloc(m_flashapi_p, kMarkBytes, "bad-block mark array", __LINE__, kFile));
  for (uint32_t i = 0; i < kMarkBytes / 2; ++i) codes[i] = i < sizeof kMarks / sizeof kMarks[0] ? kMarks[i] : static_cast<uint16_t>(SBM_END);
  m_special_bbmark_p = codes;
}

int BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
  int result = BadBlockMgr::BadBlocksReadNotify();
  if (result) return result;
  // The loader's two fixed blocks; a bad block 0 the host let pass in the
  // base check is named here once more.
  for (int k = 0; k < kDuts; ++k)
    for (uint32_t i = 0; i < m_bad_blk_listed[k]; ++i) {
      const uint32_t b = m_bad_blk_list[k][i].block;
      if (b > 1) continue;
      char text[48];
      std::snprintf(text, sizeof text, b == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                    k + 1);
      if (SocketFail(k, text, 0) == 0) result = 1;
    }
  return result;
}

void BBMgr_EMP_SDKR2A::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                   ImagePageInfo& info) {
  mode = DATA_MODE_COMMON;
  BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

void BBMgr_EMP_SDKR2A::LLCalculateECC512(const uint8_t* data, uint8_t* ecc) { EccPack(EccParity512(data), true, ecc); }

void BBMgr_EMP_SDKR2A::SwapBuff(uint8_t* buffer, uint32_t length) {
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    uint8_t t = buffer[i];
    buffer[i] = buffer[i + 1];
    buffer[i + 1] = t;
  }
}

BB_SCHEME_REGISTER("EMP File System for SDKR2A", 0x92, BBMgr_EMP_SDKR2A::Construct);
