// "Skip with Atmel BBM Largepage": another name for "Skip Bad Blocks".
#include "bbm/BBMgr_Skip.h"
#include "bbm/SchemeFrame.h"

BB_SCHEME_REGISTER("Skip with Atmel BBM Largepage", 0xB5, BBMgr_Skip::Construct);
