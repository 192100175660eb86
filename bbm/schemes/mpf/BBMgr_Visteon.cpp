#include "bbm/schemes/mpf/BBMgr_Visteon.h"

#include "bbm/SchemeFrame.h"
#include "platform/ose.h"

// Its line comes from m_dtor_text, which the UBI variant clears.
BBMgr_Visteon::~BBMgr_Visteon() = default;

BB_SCHEME_REGISTER("BBM_Visteon", 0x109, BBMgr_Visteon::Construct);
