// "BBM_Reserve_BBT": the PXA3xx NR relocation table of the Monahans family
// (pool of R blocks at the device end, replacements by rank, the table in
// the last page of block 0 with the optional 6-byte code per sector), for
// boot ROMs that also need block 4015 good.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/platform/MonahansNr.h"

namespace {
const char* const kFile = BB_SRC_FILE;
}  // namespace

class BBMgr_Reserve_BBT : public MonahansNrBase {
 public:
  // The boot ROM's debug texts name this class after its Atmel sibling.
  BBMgr_Reserve_BBT(BB_SCHEME_CTOR_PARAMS) : MonahansNrBase(BB_SCHEME_CTOR_ARGS, "BBMgr_Monahans_AtmelECC", BB_SOURCE) {
    m_reserved_blks = 80;
  }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_Reserve_BBT>(p); }

  void Initialize() override {
    // The table's entries are 16-bit words, 0xFFFF meaning no replacement
    // (other bus widths are refused when the scheme is constructed).
    if (m_dev_blocks > 0xFFFFu)
      BBRaise(553, __LINE__, kFile, "Too many blocks for the 16-bit entries of the BB table");
    MonahansNrBase::Initialize();
  }

 protected:
  void TablePageCode(uint8_t* page) override { Code6Byte(page); }

  int ScanChecks() override {
    constexpr uint32_t kBootBlock = 4015;
    int result = 0;
    for (int i = 0; i < kDuts; ++i) {
      bool bad = false;
      for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) bad = bad || m_bad_blk_list[i][k].block == kBootBlock;
      if (!bad) continue;
      char text[48];
      std::snprintf(text, sizeof text, "Block 4015 is bad on Skt%d \n", int(SocketNumChange(uint32_t(i) + 1)));
      m_flashapi_p->EvtLogWrite(text);  // logged twice: once here, once with the report
      if (SocketFail(i, text) == 0) result = 1;
    }
    return result;
  }
};

BB_SCHEME_REGISTER("BBM_Reserve_BBT", 0x11E, BBMgr_Reserve_BBT::Construct);
