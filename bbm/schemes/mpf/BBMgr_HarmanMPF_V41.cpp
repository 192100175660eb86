#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER("Harman Multiple Partition v4.1", 0x126, BBMgr_QualcommMPF::Construct);
