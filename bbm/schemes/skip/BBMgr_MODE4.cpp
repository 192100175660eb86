// "Techsonic Mode4 style": the table page with a one-byte count.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/BBMgr_TechsonicTable.h"

class BBMgr_MODE4 : public BBMgr_TechsonicTable {
 public:
  static constexpr Style kStyle = {"NAND128MMODE4", 1, false, "BBMgr_MODE4: dtor\n"};
  BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS) : BBMgr_TechsonicTable(kStyle, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MODE4>(params); }
};

BB_SCHEME_REGISTER("Techsonic Mode4 style", 0x35, BBMgr_MODE4::Construct);
