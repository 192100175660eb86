#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition V3 Qoros", 0x100, BBMgr_QualcommMPF::Construct);
