// "Techsonic Mode5 style": the table page with a two-byte count; the table
// block is selected for programming and erasing.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/BBMgr_TechsonicTable.h"

class BBMgr_MODE5 : public BBMgr_TechsonicTable {
 public:
  static constexpr Style kStyle = {"NAND002GMODE5", 2, true, "BBMgr_MODE5: dtor\n"};
  BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS) : BBMgr_TechsonicTable(kStyle, BB_SCHEME_CTOR_ARGS) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_MODE5>(params); }
};

BB_SCHEME_REGISTER("Techsonic Mode5 style", 0x48, BBMgr_MODE5::Construct);
