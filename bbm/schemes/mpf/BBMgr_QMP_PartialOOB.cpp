#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER("QMP with Partial OOB Region", 0x125, BBMgr_QualcommMPF_21::Construct);
