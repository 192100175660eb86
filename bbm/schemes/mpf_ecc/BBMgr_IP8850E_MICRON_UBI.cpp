// "HUMAX IP8855E Ubi Style": the UBI header frame with big-endian
// erase-counter pages it builds, BCH-8 spare parity, and per socket a
// zero-block page in page 0 of device block 0 that says where partitions 1
// and 2 start on that socket.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"

class BBMgr_IP8855E_MICRON_UBI : public BBMgr_UbiHeaderFrame {
 public:
  explicit BBMgr_IP8855E_MICRON_UBI(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiHeaderFrame(BB_SCHEME_CTOR_ARGS, kPolicy) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_IP8855E_MICRON_UBI>(p); }

 private:
  static constexpr UbiPolicy kPolicy{"BBMgr_IP8855E_MICRON_UBI", "BBMgr_HUMAXUBI: dtor\n", UbiPolicy::kBuilt, true,
                                     false, true, ubi_ec::Layout::kBigEndian, ubi_ec::Ecc::kBch8, UbiPolicy::kIp8855Texts};
};

BB_SCHEME_REGISTER("HUMAX IP8855E Ubi Style", 0xFD, BBMgr_IP8855E_MICRON_UBI::Construct);
