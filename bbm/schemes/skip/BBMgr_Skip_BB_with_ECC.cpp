// "Skip Bad Blocks with ECC": another name for "Skip Bad Blocks".
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"

BB_SCHEME_REGISTER("Skip Bad Blocks with ECC", 0x12B, BBMgr_Skip::Construct);
