// "Skip with Specail Bad Block Mark": the skip placement; a block is bad on
// a socket only when spare words 0, 5 and the job's "Bad Block Marker
// Offset" are all marked there.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kCodes = 32;  // the last one is the end code
}  // namespace

class BBMgr_Skip_BBMark : public BBSkipCopy {
 public:
  BBMgr_Skip_BBMark(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Skip_BBMark() override {
    dbgprintf("BBMgr_Skip_BBMark: dtor\n");
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_BBMark>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_special_bbmark_p) return;  // built once
    uint32_t offset = 0, masks = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &offset, __LINE__, kFile);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    // A position past the array's last mark entry would overwrite its end
    // code or lie outside it.
    if (offset >= kCodes - 1)
      BBRaise(553, __LINE__, kFile, "Invalid setting for \"Bad Block Marker Offset\": %u (0 to %u)", offset, kCodes - 2);
    uint16_t code;
    if (m_dev_word_size == 1) {
      code = SBM_LOBYTE_ALL;
    } else if (m_dev_word_size == 2) {
      // Any other value would leave no mark position, every block good.
      static const uint16_t kByMask[] = {SBM_WORD_ALL, SBM_LOBYTE_ALL, SBM_HIBYTE_ALL};
      if (masks > 2) BBRaise(553, __LINE__, kFile, "Invalid setting for \"Bad Block Mark Masks\": %u (0, 1 or 2)", masks);
      code = kByMask[masks];
    } else {
      BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    }
    auto* codes = static_cast<uint16_t*>(
        SkipHostAlloc(m_flashapi_p, kCodes * sizeof(uint16_t), "bad-block mark array", __LINE__, kFile));
    for (uint32_t i = 0; i < kCodes; ++i) codes[i] = SBM_NONE;
    codes[0] = codes[5] = codes[offset] = code;
    codes[kCodes - 1] = SBM_END;
    m_special_bbmark_p = codes;
  }
  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

 private:
  uint16_t* m_special_bbmark_p = nullptr;
};

BB_SCHEME_REGISTER("Skip with Specail Bad Block Mark", 0x3C, BBMgr_Skip_BBMark::Construct);
