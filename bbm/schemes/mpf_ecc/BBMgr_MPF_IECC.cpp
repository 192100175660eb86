// "MPF IECC": the multi-partition NFC frame without any table, for devices
// whose on-chip ECC is on from "Internal ECC Starting Block #" upward. Every
// used partition (the last one too) is skip-mapped and has its first Length
// blocks selected; pages carry the image as it is. Nothing is read back, so
// the scheme answers the default mark style: a table style without table
// pages would fail every socket with "bad block detection" = 1.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/bbt/GmpfNfcFrame.h"
#include "platform/ose.h"

class BBMgr_MPF_IECC : public GmpfNfcFrame {
 public:
  using GmpfNfcFrame::GmpfNfcFrame;
  ~BBMgr_MPF_IECC() override { dbgprintf("BBMgr_MPF_IECC: dtor\n"); }
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_MPF_IECC>(p); }

  void Initialize() override {
    m_debug_level = DebugLevelRead();
    m_iecc_start_blk = 0;  // absent: every block under on-chip ECC
    m_flashapi_p->SFValueGet("Internal ECC Starting Block #", &m_iecc_start_blk);
    Log("BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%u dbg:%u", __DATE__, __TIME__, m_iecc_start_blk,
        m_debug_level);
    GmpfNfcFrame::Initialize();
  }
  // All four DUTs from the configured block up.
  int QueryExpOnChipECCState(int block) override { return uint32_t(block) >= m_iecc_start_blk ? 0xF : 0; }

 protected:
  const Member& Config() const override {
    static const Member m = Make();
    return m;
  }

 private:
  static Member Make() {
    Member m = NoTableRow(BB_SOURCE);
    m.listInPlace = true;
    return m;
  }

  uint32_t m_iecc_start_blk = 0;
};

BB_SCHEME_REGISTER("MPF IECC", 0x101, BBMgr_MPF_IECC::Construct);
