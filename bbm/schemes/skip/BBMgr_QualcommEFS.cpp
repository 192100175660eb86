#include "bbm/schemes/skip/BBMgr_QualcommEFS.h"

#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }

const char* BBMgr_QualcommEFS::SocketCheck(int dut, char* text, size_t len) {
  if (BlockListed(dut, m_dev_fs_start)) {
    std::snprintf(text, len, "Device FS Start block is bad on DUT %d.", SocketNumChange(static_cast<uint32_t>(dut) + 1));
    return text;
  }
  return PaddingCheck(dut, text, len);
}

BB_SCHEME_REGISTER("Qualcomm MSM6100 EFS style", 0x9, BBMgr_QualcommEFS::Construct);
