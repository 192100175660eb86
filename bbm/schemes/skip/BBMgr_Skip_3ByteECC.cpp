// "Skip With 3 ByteECC": another name for "Skip Bad Blocks".
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"

BB_SCHEME_REGISTER("Skip With 3 ByteECC", 0x116, BBMgr_Skip::Construct);
