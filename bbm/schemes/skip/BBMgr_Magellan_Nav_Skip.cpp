// "Magellan Navigation large blocks": the skip placement; the bad-block mark
// is the sixth spare byte of the page.
#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kCodes = 64;
constexpr uint32_t kMarkWord = 5;
}  // namespace

class BBMgr_Magellan_Nav_Skip : public BBSkipCopy {
 public:
  BBMgr_Magellan_Nav_Skip(BB_SCHEME_CTOR_PARAMS) : BBSkipCopy(BB_SCHEME_CTOR_ARGS) {}
  ~BBMgr_Magellan_Nav_Skip() override {
    dbgprintf("BBMgr_Magellan_Nav_Skip: dtor\n");
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Magellan_Nav_Skip>(params); }

  void Initialize() override {
    if (m_dev_word_size != 1) BBRaise(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
    if (!m_special_bbmark_p) {
      auto* codes = static_cast<uint16_t*>(
          SkipHostAlloc(m_flashapi_p, kCodes * sizeof(uint16_t), "bad-block mark array", __LINE__, kFile));
      // One code per spare byte: only byte 5 is a mark.
      for (uint32_t i = 0; i < kCodes; ++i) codes[i] = SBM_NONE;
      codes[kMarkWord] = SBM_LOBYTE_ALL;
      codes[kCodes - 1] = SBM_END;
      m_special_bbmark_p = codes;
    }
    BadBlockMgr::Initialize();
  }
  int HasSpecialBBmark() override { return 1; }
  uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

 private:
  uint16_t* m_special_bbmark_p = nullptr;
};

BB_SCHEME_REGISTER("Magellan Navigation large blocks", 0x96, BBMgr_Magellan_Nav_Skip::Construct);
