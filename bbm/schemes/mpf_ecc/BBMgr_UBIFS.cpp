// "UBIFS Multiple Partition Style": the UBI header frame with the UBI page
// of entry i copied from the header block at the page stride; image pages
// are programmed as they are, and a last extra block past the image area
// folds onto the device's last block (programmed through logical block 0).
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/mpf_ecc/UbiHeaderFrame.h"

class BBMgr_UBIFSMPF : public BBMgr_UbiHeaderFrame {
 public:
  explicit BBMgr_UBIFSMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiHeaderFrame(BB_SCHEME_CTOR_ARGS, kPolicy) {}
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return PlaceScheme<BBMgr_UBIFSMPF>(p); }

 private:
  static constexpr UbiPolicy kPolicy{"BBMgr_UBIFSMPF", "BBMgr_UBIFSMPF: dtor\n", UbiPolicy::kCopyPage, false, true,
                                     false, ubi_ec::Layout::kBigEndian, ubi_ec::Ecc::kBch4, UbiPolicy::kUbifsTexts};
};

BB_SCHEME_REGISTER("UBIFS Multiple Partition Style", 0x11A, BBMgr_UBIFSMPF::Construct);
