#include "lm/lm_alg.h"

#include "core/FlashAlg64.h"
#include "stdnand/StdNand.h"
#include "platform/ose.h"

namespace {

KVAlgorithm* g_alg = nullptr;

const ose::SIGSELECT kSelAlgorithm[] = {1, kSigAlgorithm};
const ose::SIGSELECT kSelAny[] = {0};

void Reply(SIGNAL** received, uint32_t no, uint32_t size, KVAlgorithm* alg) {
  SIGNAL* out = ose::alloc(size, no);
  if (no == kSigAlgorithm) out->algorithm.alg = alg;
  ose::send(&out, ose::sender(received));
}

// A signal 3 must carry the host object; anything shorter or NULL is refused.
bool ValidProgApiSignal(SIGNAL** sig) {
  if (ose::sigsize(sig) < sizeof((*sig)->progApi)) return false;
  return (*sig)->progApi.api != nullptr;
}

}  // namespace

KVAlgorithm* LmAlgObjectGet() { return g_alg; }

void LmAlgInit() {
  g_alg = AlgoCreate();
  if (!g_alg) {
    dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
  } else {
    for (;;) {
      SIGNAL* sig = ose::receive(kSelAlgorithm);
      if (!ValidProgApiSignal(&sig)) {
        dbgprintf("LmAlgInit(): Refused malformed signal 3\n");
        ose::free_buf(&sig);
        continue;
      }
      dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
      try {
        g_alg->ProgApiPtrSet(sig->progApi.api);
      } catch (...) {
        // Reported to the host through its error operation already.
      }
      Reply(&sig, kSigAlgorithm, sizeof(sig->algorithm), g_alg);
      dbgprintf("LmAlgInit():  Sent ptr to KVAlgorithm.\n");
      ose::free_buf(&sig);
      break;
    }
  }
  for (;;) {
    SIGNAL* sig = ose::receive(kSelAny);
    if (sig->sigNo == kSigDestroy) {
      if (g_alg) {
        KVAlgorithm* alg = g_alg;
        g_alg = nullptr;
        try {
          KVAlgorithm::AlgorithmDestruct(alg);
        } catch (...) {
          // Reported through the host's error operation; still acknowledged.
        }
      }
      Reply(&sig, kSigDestroy, sizeof(uint32_t), nullptr);
    } else if (sig->sigNo == kSigAlgorithm && !g_alg && ValidProgApiSignal(&sig)) {
      // No object could be built: say so rather than leave the host waiting.
      dbgprintf("LmAlgInit(): No algorithm object\n");
      Reply(&sig, kSigAlgorithm, sizeof(sig->algorithm), nullptr);
    } else {
      dbgprintf("LmAlgInit(): Received unknown signal\n");
    }
    ose::free_buf(&sig);
  }
}

extern "C" void lm_alg_main() {
  LmAlgInit();
  ose::stop_current();
}
