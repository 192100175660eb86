// "Skip bad blocks MLC3": the skip placement; during a program operation a
// page whose image data (main and spare) is all 0xFF is left erased.
#include <cstring>
#include <new>

#include "bbm/SchemeFrame.h"
#include "bbm/schemes/skip/SkipFamily.h"
#include "platform/ose.h"

namespace {
const char* const kFile = BB_SRC_FILE;
constexpr uint32_t kProgramOp = 3;
}  // namespace

class BBMgr_Skip_MLC3 : public BBSkipMLCBase {
 public:
  BBMgr_Skip_MLC3(BB_SCHEME_CTOR_PARAMS) : BBSkipMLCBase(BB_SCHEME_CTOR_ARGS) {
    m_ff_page = new (std::nothrow) uint8_t[m_page_sz_bytes];
    if (!m_ff_page) BBRaise(545, __LINE__, kFile, "Not enough memory for a page (%u bytes)", m_page_sz_bytes);
    std::memset(m_ff_page, 0xFF, m_page_sz_bytes);
  }
  ~BBMgr_Skip_MLC3() override {
    delete[] m_ff_page;
    m_ff_page = nullptr;
    dbgprintf("BBMgr_Skip_MLC3: dtor\n");
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return PlaceScheme<BBMgr_Skip_MLC3>(params); }

 protected:
  bool PageLeftOut(uint32_t block, uint32_t page, const uint8_t* data) override {
    const uint32_t* op = m_flashapi_p->CurrentOpGet();
    if (!op || op[0] != kProgramOp || std::memcmp(data, m_ff_page, m_page_sz_bytes) != 0) return false;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
    return true;
  }

 private:
  uint8_t* m_ff_page = nullptr;
};

BB_SCHEME_REGISTER("Skip bad blocks MLC3", 0x8B, BBMgr_Skip_MLC3::Construct);
