// "Generic MPF NFC IMX25 BBT": the earlier form of the i.MX35 design. The
// tables are always built; the device's last four logical blocks go to the
// four highest good blocks of the last partition;
// pages 1.. of the two table blocks are programmed erased; only the sectors
// that hold stream bytes get the code, which counts bits 0..5 of byte 519
// as ones. Its diagnostics go to the debug port whatever the level.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "bbm/schemes/bbt/ecc/ImxNfcReedSolomon.h"
#include "platform/ose.h"

class BBMgr_GMPF_NFC_IMX25_BBT : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_GMPF_NFC_IMX25_BBT() override { dbgprintf("BBMgr_GMPF_NFC_IMX25_BBT: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_GMPF_NFC_IMX25_BBT>(p); }

 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }

 private:
  static Member Make() {
    // As the i.MX35 row, for devices of up to 4096 blocks.
    Member m = Row(BB_SOURCE, nullptr, {2112, 512, 512, 528, 4096}, imxnfc::kSectorBytes, imxnfc::kParityAt,
                   imxnfc::kParityBytes);
    m.bbtSetting = false;
    m.tableAreaBlocks = 4;
    m.maxMove = 4;
    m.readBack = true;
    m.erasedTablePages = true;
    m.swapBeforeCode = true;
    m.ownBlockItself = true;
    m.listings = false;
    m.shortage = "Not enough blocks in part %d on DUT%d \n";
    m.tableShort = "Too many bad (%d) blocks in part %d on DUT%d";
    m.sizeText = "Partition length exceeds part size.";
    m.lines = Member::kDebugPortLines;
    m.pageLine = 1;
    return m;
  }

 protected:
  void SectorCode(const uint8_t* page, uint8_t* out, uint32_t offset) const override {
    imxnfc::ParityImx25(page, out, offset);
    dbgprintf("ECC : %2X %2X %2X %2X %2X %2X %2X %2X %2X \n", out[0], out[1], out[2], out[3], out[4], out[5], out[6],
              out[7], out[8]);
  }
  const uint8_t* SignatureCode(bool mirror) const override {
    return mirror ? imxnfc::kMirrorSignatureCode : imxnfc::kMainSignatureCode;
  }
  // Sector 0, and sector 1 whenever the stream reaches it (more than 512
  // bytes: beyond 2048 blocks).
  uint32_t CodedSectors() const override { return twobit::StreamBytes(m_dev_blocks) > 512 ? 2 : 1; }
  // The factory mark at byte (x16: word) 0, or 5 on small x8 pages, and at
  // "Bad Block Marker Offset" (bytes; a x16 word = offset / 2).
  void MarkArrayFill(uint16_t* mark) override {
    const char* const kOffset = "Bad Block Marker Offset";
    const uint32_t d = (m_dev_word_size == 1 && m_page_size == 512) ? 5 : 0;
    uint32_t offset = d;
    m_flashapi_p->SFValueGet(kOffset, &offset);
    if (m_dev_word_size == 1) {
      MarkSet(mark, d, SBM_LOBYTE_ALL, kOffset);
      MarkSet(mark, offset, SBM_LOBYTE_ALL, kOffset);
    } else if (m_dev_word_size == 2) {
      MarkSet(mark, 0, SBM_WORD_ALL, kOffset);
      MarkSet(mark, offset / 2, SBM_WORD_ALL, kOffset);
    } else {
      BBRaise(553, __LINE__, BB_SRC_FILE, "device data width specified niether 16 nor 8!?");
    }
  }
};

BB_SCHEME_REGISTER("Generic MPF NFC IMX25 BBT", 0xFC, BBMgr_GMPF_NFC_IMX25_BBT::Construct);
