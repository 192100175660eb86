// "Skip SG BBT MPF V2": the SG "BBT" table in its second version over up to
// 16 partitions. Against version 1: the header's size word is the map's
// size in bytes (N / 4) with 64 zero bytes before the 0xFF, every table
// page is laid out in BCH-18 sectors as the target's controller reads it,
// pages 2 and 3 of each table block repeat pages 0 and 1 (the "2PBBT"
// variant writes pages 0 and 1 only), and the blocks without data are
// switched off gap by gap. At power-up, with "bad block detection" set, a
// device that carries a table gives its bad blocks from it; a fresh device
// among reprogrammed ones fails its socket.
#pragma once
#include "bbm/schemes/bbt/SgBbtBase.h"
#include "bbm/schemes/bbt/SgBbtReadBack.h"
#include "bbm/schemes/bbt/ecc/Bch18.h"

class BBMgr_Skip_SG_BBT_MPF_V2 : public SgBbtMpf {
 public:
  BBMgr_Skip_SG_BBT_MPF_V2(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_Skip_SG_BBT_MPF_V2() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_SG_BBT_MPF_V2>(params); }

  void Initialize() override;
  int BadBlocksReadNotify() override;
  BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override;
  int BB_TableAnalyzeResult(int index, uint16_t** pages) override;
  int BB_TableGetNumPages() override { return SgBbtReadBack::kPages; }
  int BB_GetBadBlockInfo(uint8_t* scan) override;

 protected:
  uint32_t SizeWord() const override { return (2 * m_dev_blocks) >> 3; }
  void SealPage(uint8_t* page) override;

  const char* m_dtor_line = "BBMgr_Skip_SG_BBT_MPF_V2: dtor\n";

 private:
  uint8_t* m_bb_scan = nullptr;
  SgBbtReadBack m_read_back;
  Bch18 m_bch;
  bool m_host_stop = false;  // the host answered 0 to a read-back failure
};
