/*
 * Puts a board on the simulated bus, runs the load module in its own simulated process and talks
 * to it by signals. Start hands over the host object and keeps the algorithm object that comes
 * back; Destroy has the module drop it, and Shutdown then kills the process. The bus attachment
 * and the wrapper's host pointer are global state, so two programmers cannot be in use side by
 * side.
 */
#include "sim/programmer.h"

#include <cstring>

#include "core/LM_Phapi.h"
#include "lm/lm_alg.h"
#include "platform/ose_sim.h"
#include "sim/board.h"
#include "sim/board_map.h"

namespace sim {

void* SendAndWait(ose::PROCESS to, uint32_t signo, void* word1, uint32_t size, uint32_t replyNo,
                  uint32_t timeoutMs, bool* gotReply) {
  SIGNAL* s = ose::alloc(size, signo);
  // Destroy sends just the signal number, which leaves no room for a second word, so word1 is
  // written only if the size covers it.
  if (size >= sizeof(s->progApi)) s->progApi.api = static_cast<ProgAPI*>(word1);
  ose::send(&s, to);
  const ose::SIGSELECT sel[] = {1, replyNo};
  SIGNAL* r = ose_sim::receive_w_tmo(timeoutMs, sel);
  // A null result can mean a time-out or an answer that carries NULL; gotReply tells the two
  // apart.
  if (gotReply) *gotReply = r != nullptr;
  if (!r) return nullptr;
  void* w = nullptr;
  if (ose::sigsize(&r) >= sizeof(r->algorithm)) w = r->algorithm.alg;
  ose::free_buf(&r);
  return w;
}

// Each programmer loads the module afresh: the wrapper forgets the host
// object of an earlier one.
static void ForgetHost() {
  LM_Phapi::m_flashapi_p = nullptr;
  LM_Phapi::m_initialized = false;
}

Programmer::Programmer(std::unique_ptr<simbus::Bus> board) : m_board(std::move(board)) {
  ForgetHost();
  simbus::attach(m_board.get());
  simbus::set_immr(board::kImmr);
  if (auto* b = dynamic_cast<sim::Board*>(m_board.get()))
    m_host.pinSink = [b](int pin, int level) { b->HostPinLevelSet(pin, level); };
}

Programmer::~Programmer() {
  // Comes first because the module still needs the board on the bus while it destroys its object.
  Shutdown();
  ForgetHost();
  simbus::attach(nullptr);
}

bool Programmer::Start(uint32_t timeoutMs) {
  m_host.ApplySockets();
  // A second Start repeats the handshake with the process that is already running.
  if (!m_module) m_module = ose_sim::create_process("5812047E", [] { lm_alg_main(); });
  m_replied = false;
  void* alg = SendAndWait(m_module, kSigAlgorithm, static_cast<ProgAPI*>(&m_host), sizeof(SIGNAL::progApi),
                          kSigAlgorithm, timeoutMs, &m_replied);
  m_alg = static_cast<KVAlgorithm*>(alg);
  return m_alg != nullptr;
}

bool Programmer::Destroy(uint32_t timeoutMs) {
  if (!m_module) return false;
  bool got = false;
  SendAndWait(m_module, kSigDestroy, nullptr, sizeof(uint32_t), kSigDestroy, timeoutMs, &got);
  if (got) m_alg = nullptr;
  return got;
}

void Programmer::Shutdown() {
  if (!m_module) return;
  if (m_alg) Destroy();
  ose_sim::kill_process(m_module);
  m_module = 0;
}

AlgImagePaging* Programmer::Paging() {
  if (!m_alg) return nullptr;
  // m_alg points at a view inside the larger object, so stepping back by the view's offset gives
  // the object's start.
  return reinterpret_cast<AlgImagePaging*>(reinterpret_cast<unsigned char*>(m_alg) - KVViewOffset());
}

}  // namespace sim
