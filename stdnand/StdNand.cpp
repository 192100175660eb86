#include "stdnand/StdNand.h"

#include <new>

#include "core/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

namespace {
const char kFile[] = "stdnand.cpp";
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 uint32_t lim1, uint32_t lim2, uint32_t lim3, uint32_t lim4, uint32_t lim5,
                 bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sects, ALGO_TYPE_STDNAND, PROG_API_FLASH),
      m_params(params),
      m_limits{lim1, lim2, lim5, lim3, lim4},
      m_bUse8BitBadBlockMarking(use8BitBBMarking) {}

StdNand::~StdNand() {}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                            StdNandParamsPins* params, uint32_t lim1, uint32_t lim2,
                            uint32_t lim3, uint32_t lim4, uint32_t lim5, bool use8BitBBMarking) {
  void* mem = LM_Phapi::AlignedBufGet(sizeof(StdNand));
  if (!mem) return nullptr;
  StdNand* obj = new (mem) StdNand(parms, pins, sects, params, lim1, lim2, lim3, lim4, lim5,
                                   use8BitBBMarking);
  obj->MarkInAlignedBuf();
  return obj;
}

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
  if (out) *out = nullptr;
  if (q == ALG_QUERY_BASIC) return true;
  if (q == ALG_QUERY_ZF) {
    if (!m_nand_api_p) ExcErrorMsg(552, __LINE__, kFile, "no NAND engine driver");
    return false;
  }
  return false;
}

int StdNand::Protect() {
  dbgprintf("StdNand::Protect()\n");
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::VerifySecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::ReadSecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::SwitchToDie(uint32_t, uint32_t*) { return 0; }
