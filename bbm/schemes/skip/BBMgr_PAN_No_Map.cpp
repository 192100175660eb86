// "PAN No Map style": a boot area sized by the device geometry; its good
// blocks stay in place and each bad block of its data area is replaced by a
// good block taken from the top of the boot area, so no map is stored.
#include <cstdio>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/PanBootArea.h"
#include "platform/ose.h"

class BBMgrPAN_No_Map : public PanBootArea {
 public:
  BBMgrPAN_No_Map(BB_SCHEME_CTOR_PARAMS) : PanBootArea(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgrPAN_No_Map() override { dbgprintf("BBMgrPAN_No_Map: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgrPAN_No_Map>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    DeselectFromReserve();
  }

  int BadBlocksReadNotify() override {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (int k = 0; k < kDuts; ++k) {
      const uint32_t n = m_bad_blk_listed[k];
      if (n > m_boot_rsv) {
        // The reserve cannot replace them all: the socket fails and keeps
        // the identity map, which nothing is placed through.
        char text[64];
        std::snprintf(text, sizeof text, "Too many bad blocks in SKT%d (%d bad blks)", 4 - k, n);
        if (SocketFail(k, text) == 0) result = 1;
        Identity(k);
        continue;
      }
      BuildMap(k);  // n <= R: the reserve always suffices
    }
    return result;
  }
};

BB_SCHEME_REGISTER("PAN No Map style", 0x7F, BBMgrPAN_No_Map::Construct);
