#include "bbm/schemes/mpf/BBMgr_HarmanMPF.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

BBMgr_HarmanMPF::~BBMgr_HarmanMPF() = default;

BB_SCHEME_REGISTER("Harman Multiple Partition style", 0xBE, BBMgr_HarmanMPF::Construct);
