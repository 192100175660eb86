#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("MP with MX6 BCH ECC", 0x128, BBMgr_QualcommMPF::Construct);
