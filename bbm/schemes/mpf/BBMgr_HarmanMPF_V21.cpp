#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition V2.1", 0xA7, BBMgr_QualcommMPF::Construct);
