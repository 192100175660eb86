// "GBBM v2.2 for SMD Image Format": the six-control-block design with the
// partition list of "NumOfPartEntry", the EPIA page, two map sectors and a
// stored 3-byte code in every composite chunk.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/gbbm/Gbbm22Frame.h"
#include "platform/ose.h"

class BBMgr_GBBM22_SMDImageFormat : public Gbbm22Frame {
 public:
  explicit BBMgr_GBBM22_SMDImageFormat(BB_SCHEME_CTOR_PARAMS)
      : Gbbm22Frame(BB_SCHEME_CTOR_ARGS, Variant{7, true, false, false, false, 0x11000u}) {
    dbgprintf("BBMgr_GBBM22_SMDImageFormat::ctor\n");
  }
  ~BBMgr_GBBM22_SMDImageFormat() override { dbgprintf("BBMgr_GBBM22_SMDImageFormat: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_GBBM22_SMDImageFormat>(params); }
};

BB_SCHEME_REGISTER("GBBM v2.2 for SMD Image Format", 0x5F, BBMgr_GBBM22_SMDImageFormat::Construct);
