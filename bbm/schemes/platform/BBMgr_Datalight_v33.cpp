#include "bbm/schemes/platform/BBMgr_Datalight_v33.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

BBMgrDatalight_v33::~BBMgrDatalight_v33() { dbgprintf("BBMgrDatalight_v33: dtor\n"); }

BB_SCHEME_REGISTER("Datalight FlashFX Pro 3.3", 0xCE, BBMgrDatalight_v33::Construct);
