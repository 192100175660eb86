#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER("QMP v2.1 Enhance", 0x10A, BBMgr_QualcommMPF_21::Construct);
