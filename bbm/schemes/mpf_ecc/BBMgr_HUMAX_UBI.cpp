// "HUMAX UBI Style": the UBI header frame with erase-counter pages it builds
// itself, every 32-bit word least significant byte first, BCH-4 spare
// parity; a blank page 0 of a UBI data block takes the UBI page.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"

class BBMgr_HUMAXUBI : public BBMgr_UbiHeaderFrame {
 public:
  explicit BBMgr_HUMAXUBI(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiHeaderFrame(BB_SCHEME_CTOR_ARGS, kPolicy) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_HUMAXUBI>(p); }

 private:
  static constexpr UbiPolicy kPolicy{"BBMgr_HUMAXUBI", "BBMgr_HUMAXUBI: dtor\n", UbiPolicy::kBuilt, true, false,
                                     false, ubi_ec::Layout::kReversedGroups, ubi_ec::Ecc::kBch4};
};

BB_SCHEME_REGISTER("HUMAX UBI Style", 0xFA, BBMgr_HUMAXUBI::Construct);
