// The simulated programmer: host object, board and the load module's
// process, started and handshaken with as the host firmware does it.
#pragma once
#include <memory>
#include <string>

#include "core/FlashAlg64.h"
#include "platform/ose.h"
#include "platform/sim_bus.h"
#include "sim/sim_host.h"

namespace sim {

class Programmer {
 public:
  explicit Programmer(std::unique_ptr<simbus::Bus> board);
  ~Programmer();

  // Starts the module's main process and completes the signal-3 handshake.
  // Returns false when no algorithm object came back.
  bool Start(uint32_t timeoutMs = 5000);
  // Whether the last Start got any answer (an answer may carry NULL).
  bool StartReplied() const { return m_replied; }
  // Signal 4: the module destroys its object and acknowledges.
  bool Destroy(uint32_t timeoutMs = 5000);
  // Ends the module's process (it never ends by itself).
  void Shutdown();

  SimHost& Host() { return m_host; }
  simbus::Bus* Board() { return m_board.get(); }
  KVAlgorithm* Alg() { return m_alg; }
  AlgImagePaging* Paging();
  ose::PROCESS ModuleProcess() const { return m_module; }

 private:
  SimHost m_host;
  std::unique_ptr<simbus::Bus> m_board;
  ose::PROCESS m_module = 0;
  KVAlgorithm* m_alg = nullptr;
  bool m_replied = false;
};

// Sends a signal and waits for the reply with the given number; the reply's
// second word, or NULL on time-out.
void* SendAndWait(ose::PROCESS to, uint32_t signo, void* word1, uint32_t size, uint32_t replyNo,
                  uint32_t timeoutMs, bool* gotReply);

}  // namespace sim
