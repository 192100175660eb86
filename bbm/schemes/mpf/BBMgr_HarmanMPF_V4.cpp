#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition v4", 0x124, BBMgr_QualcommMPF::Construct);
