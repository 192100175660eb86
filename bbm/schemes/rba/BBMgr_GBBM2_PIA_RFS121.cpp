// "Samsung GBBM2.2 For PIA File": the six-control-block design with the
// probed partition list, no EPIA page, one map sector a map, LOCKPCHD naming
// the LPCB itself, read jobs over the control blocks and a 4-byte code in
// the spare of large control pages.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/Gbbm22Frame.h"
#include "bbm/schemes/rba/RbaCodes.h"
#include "platform/ose.h"

class BBMgr_GBBM2_PIA_RFS121 : public Gbbm22Frame {
 public:
  explicit BBMgr_GBBM2_PIA_RFS121(BB_SCHEME_CTOR_PARAMS)
      : Gbbm22Frame(BB_SCHEME_CTOR_ARGS, Variant{5, false, true, true, false, 0x11000u}) {
    dbgprintf("BBMgr_GBBM2_PIA_RFS121::ctor\n");
  }
  ~BBMgr_GBBM2_PIA_RFS121() override { dbgprintf("BBMgr_GBBM2_PIA_RFS121: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_GBBM2_PIA_RFS121>(params); }

 private:
  void LargeSpareCode(const uint8_t* main, uint8_t* spare) const override { PiaGetEcc(main, spare); }
};

BB_SCHEME_REGISTER("Samsung GBBM2.2 For PIA File", 0x4D, BBMgr_GBBM2_PIA_RFS121::Construct);
