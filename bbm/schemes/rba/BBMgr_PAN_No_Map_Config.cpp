// "PAN No Map Config style": the PAN boot area with a settable allowance of
// bad blocks in it. A socket over the allowance fails alone; the allowance
// never exceeds the reserve, so a socket the reserve cannot serve is always
// one of those.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/PanBootArea.h"
#include "platform/ose.h"

class BBMgrPAN_No_Map_Config : public PanBootArea {
 public:
  BBMgrPAN_No_Map_Config(BB_SCHEME_CTOR_PARAMS) : PanBootArea(BB_SCHEME_CTOR_ARGS), m_boot_bad_allowed(m_boot_rsv) {}
  ~BBMgrPAN_No_Map_Config() override { dbgprintf("BBMgrPAN_No_Map_Config: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrPAN_No_Map_Config>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    // An allowance above the reserve would let through a socket the reserve
    // cannot serve: it is held to R.
    uint32_t allowed = 0;
    m_boot_bad_allowed = m_boot_rsv;
    if (m_flashapi_p->SFValueGet("# of Allowable Bad Blocks in Boot Area", &allowed) && allowed < m_boot_rsv)
      m_boot_bad_allowed = allowed;
    DeselectFromReserve();
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int k = 0; k < kDuts; ++k) {
      const uint32_t n = ListedInRange(k, 0, m_boot_blocks - 1);
      if (n > m_boot_bad_allowed) {
        char text[80];
        std::snprintf(text, sizeof text, "Too many bad blocks in Boot Storage Area of SKT%d (%u bad blks)", 4 - k, n);
        if (SocketFail(k, text) == 0) result = 1;
      }
      // Over the reserve only when over the allowance too: that socket has
      // failed above and keeps the identity map.
      BuildMap(k);
    }
    return result;
  }

 private:
  uint32_t m_boot_bad_allowed;
};

BB_SCHEME_REGISTER("PAN No Map Config style", 0xA9, BBMgrPAN_No_Map_Config::Construct);
