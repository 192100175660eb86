// "Skip SG BBT MPF V2 2PBBT": "Skip SG BBT MPF V2" with the table in pages 0
// and 1 of each table block only; pages 2 on carry the image.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/BBMgr_Skip_SG_BBT_MPF_V2.h"

class BBMgr_Skip_SG_BBT_MPF_V2_2PBBT : public BBMgr_Skip_SG_BBT_MPF_V2 {
 public:
  BBMgr_Skip_SG_BBT_MPF_V2_2PBBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip_SG_BBT_MPF_V2(BB_SCHEME_CTOR_ARGS) {
    m_table_pages = 2;
    m_dtor_line = "BBMgr_Skip_SG_BBT_MPF_V2_2PBBT: dtor\n";
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_SG_BBT_MPF_V2_2PBBT>(params); }
};

BB_SCHEME_REGISTER("Skip SG BBT MPF V2 2PBBT", 0x12F, BBMgr_Skip_SG_BBT_MPF_V2_2PBBT::Construct);
