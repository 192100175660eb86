#include "core/KVAlgorithm.h"

#include <new>

#include "core/FlashAlg64.h"
#include "core/LM_Phapi.h"
#include "platform/ose.h"

using namespace AlgorithmTypes;

KVAlgorithm::KVAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : KVAlgorithm(parms, pins, ALGO_TYPE_DEFAULT, PROG_API_GENERIC) {}

KVAlgorithm::KVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType)
    : m_progApi(nullptr), m_devParms(parms), m_devPins(pins), m_type(type), m_apiType(apiType) {
  for (auto& a : m_addr) a = 0;
  dbgprintf("KVAlgorithm Constructed\n");
}

void KVAlgorithm::ProgApiPtrSet(ProgAPI* p) {
  m_progApi = p;
  if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(p));
}

void KVAlgorithm::Initialize() {
  if (!m_progApi || m_apiType != PROG_API_FLASH) return;
  FlashProgAPI* api = static_cast<FlashProgAPI*>(m_progApi);
  m_addr[HOST_BASE] = api->BaseAddrGet();
  m_addr[GANG0] = api->GangSktBaseAddrGet();
  m_addr[BASE1] = api->BaseAddrGet();
  m_addr[GANG1] = api->GangSktBaseAddrGet();
  m_addr[BASE2] = api->BaseAddrGet();
  m_addr[GANG2] = api->GangSktBaseAddrGet();
  m_addr[COMPARE] = api->CompareBaseAddrGet();
  m_addr[COMPARE_MASK] = api->AuxBaseAddrGet();
  dbgprintf("KVAlgorithm Initialized\n");
}

int KVAlgorithm::PowerUp() {
  if (!m_progApi || !m_devParms) return 0;
  m_progApi->PowerSupply1Set(m_devParms->Supply1, 1);
  m_progApi->PowerSupply2Set(m_devParms->Supply2, 1);
  m_progApi->PowerSupply3Set(m_devParms->Supply3, 1);
  return 0;
}

void KVAlgorithm::PowerDown() {
  if (!m_progApi) return;
  m_progApi->PowerSupply1Set(0, 1);
  m_progApi->PowerSupply2Set(0, 1);
  m_progApi->PowerSupply3Set(0, 1);
}

void FlashAlg::ProgApiPtrSet(ProgAPI* p) {
  KVAlgorithm::ProgApiPtrSet(p);
  m_flashApi = static_cast<FlashProgAPI*>(p);
}

int NotProvided(const char* file, unsigned short line) {
  theLM_Phapi.ExceptionThrow(33, line, file, nullptr);
  return 0;
}

bool AlgImagePaging::IsSupported(ALG_SUPPORT_QUERY_E q, void** out) {
  if (out) *out = nullptr;
  return q == ALG_QUERY_BASIC;
}

size_t KVViewOffset() {
  // Pointer arithmetic on storage of the right size; no object is needed.
  alignas(FlashAlg64) static unsigned char probe[sizeof(FlashAlg64)];
  FlashAlg64* obj = reinterpret_cast<FlashAlg64*>(probe);
  return static_cast<size_t>(reinterpret_cast<unsigned char*>(static_cast<FlashAlg*>(obj)) - probe);
}

void KVAlgorithm::AlgorithmDestruct(KVAlgorithm* a) {
  if (!a) return;
  uint32_t type = a->AlgoTypeGet() & 0xFFFFu;
  switch (type) {
    case ALGO_TYPE_3:
    case ALGO_TYPE_4:
      delete a;
      break;
    case ALGO_TYPE_STDNAND:
    case ALGO_TYPE_8:
    case ALGO_TYPE_9: {
      auto* obj = reinterpret_cast<AlgImagePaging*>(reinterpret_cast<unsigned char*>(a) - KVViewOffset());
      if (a->TypeWordGet() & kInAlignedBuf) {
        dbgprintf("KVAlg Destruct: manual delete from LM_Phapi buffer\n");
        obj->Destruct(0);
        LM_Phapi::AlignedBufFree(obj);
      } else {
        obj->Destruct(AlgImagePaging::kReleaseToHeap);
      }
      break;
    }
    case ALGO_TYPE_6:
      reinterpret_cast<AlgImagePaging*>(reinterpret_cast<unsigned char*>(a) - KVViewOffset())
          ->Destruct(AlgImagePaging::kReleaseToHeap);
      break;
    default:
      break;
  }
}
