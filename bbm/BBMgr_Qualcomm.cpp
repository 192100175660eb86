#include "bbm/BBMgr_Qualcomm.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

BB_SCHEME_REGISTER("Qualcomm MSM6100 style", 0x6, BBMgr_Qualcomm::Construct);
