#include "bbm/schemes/mpf/BBMgr_Visteon.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

BBMgr_Visteon::~BBMgr_Visteon() { dbgprintf("BBMgr_Visteon: dtor\n"); }

BB_SCHEME_REGISTER("BBM_Visteon", 0x109, BBMgr_Visteon::Construct);
