// "H4XX UBIFS Style": the UBI header frame with the UBI page of entry i
// copied from the header block at a 2112-byte stride; a blank page 0 of a
// UBI data block takes it.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"

class BBMgr_H4XX_UBIFS : public BBMgr_UbiHeaderFrame {
 public:
  explicit BBMgr_H4XX_UBIFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiHeaderFrame(BB_SCHEME_CTOR_ARGS, kPolicy) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_H4XX_UBIFS>(p); }

 private:
  static constexpr UbiPolicy kPolicy{"BBMgr_H4XX_UBIFS", "BBMgr_H4XX_UBIFS: dtor\n", UbiPolicy::kCopy2112, true,
                                     false, false, ubi_ec::Layout::kBigEndian, ubi_ec::Ecc::kBch4};
};

BB_SCHEME_REGISTER("H4XX UBIFS Style", 0x104, BBMgr_H4XX_UBIFS::Construct);
